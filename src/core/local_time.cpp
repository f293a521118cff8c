/*
 * Turns the current clock reading into local-zone text.
 */
#include "core/local_time.h"

#include <ctime>

namespace velmora {

std::string local_time_text(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
  // Text over 63 bytes makes n 0, so the result is empty.
  return std::string(buf, n);
}

}  // namespace velmora
