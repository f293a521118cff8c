// The local wall-clock time as text, for time stamps in file names and stored records.
// Thread-safe (localtime_r); never throws.
#pragma once

#include <string>

namespace velmora {

/// Local time now, formatted with strftime `format` (default "%Y-%m-%d %H:%M:%S").
std::string local_time_text(const char* format = "%Y-%m-%d %H:%M:%S");

}  // namespace velmora
