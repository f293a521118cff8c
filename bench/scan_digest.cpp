// Scans a folder with content digests, as the start of every batch does, and prints the files
// per second. Usage: velmora_scan_bench FOLDER [--recursive]
#include <chrono>
#include <cstdio>
#include <cstring>

#include "pipeline/folder_scan.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [--recursive]\n", argv[0]);
    return 2;
  }
  const auto t0 = std::chrono::steady_clock::now();
  auto items = velmora::scan_folder(argv[1], argc > 2 && std::strcmp(argv[2], "--recursive") == 0
                                                 ? velmora::Recursion::Yes
                                                 : velmora::Recursion::Auto);
  std::size_t digests = 0;
  for (auto& it : items)
    if (!(it.digest = velmora::file_digest(it.path)).empty()) ++digests;
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%zu files, %zu digests, %.3f s, %.0f files/s\n", items.size(), digests, s, items.size() / s);
  return 0;
}
