/*
 * Tunes glibc malloc, reads resident memory from /proc and trims the heap once that figure passes
 * a budget. Outside glibc the tuning and trimming do nothing.
 */
#include "core/memory_use.h"

#include <cstdio>

#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace velmora {

namespace {

constexpr int MMAP_THRESHOLD_BYTES = 32 << 20;
constexpr int TRIM_THRESHOLD_BYTES = 256 << 20;
constexpr int ARENAS = 2;

}  // namespace

void tune_allocator() {
#ifdef __GLIBC__
  // Setting this threshold also stops glibc from adjusting it at run time.
  mallopt(M_MMAP_THRESHOLD, MMAP_THRESHOLD_BYTES);
  mallopt(M_TRIM_THRESHOLD, TRIM_THRESHOLD_BYTES);
  mallopt(M_ARENA_MAX, ARENAS);
#endif
}

std::size_t resident_bytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long size = 0, resident = 0;
  const int read = std::fscanf(f, "%lu %lu", &size, &resident);
  std::fclose(f);
  const long page = sysconf(_SC_PAGESIZE);
  // statm counts pages, so 1,000 resident pages of 4,096 bytes give 4,096,000.
  return read == 2 && page > 0 ? static_cast<std::size_t>(resident) * static_cast<std::size_t>(page) : 0;
}

bool release_free_memory(std::size_t budget) {
#ifdef __GLIBC__
  if (resident_bytes() <= budget) return false;
  malloc_trim(0);
  return true;
#else
  (void)budget;
  return false;
#endif
}

}  // namespace velmora
