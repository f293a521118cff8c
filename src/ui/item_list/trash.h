// Moving one file to the freedesktop Trash.
#pragma once

#include <string>

namespace velmora {

/// Moves `path` (its real bytes, valid UTF-8 or not) to the Trash. True with `result` = where the
/// Trash put it; false with `result` = the reason.
bool trash_file(const std::string& path, std::string& result);

}  // namespace velmora
