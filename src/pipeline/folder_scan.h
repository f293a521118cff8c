// Turning a folder into fresh items (path, size, time; nothing decoded) and the content digest of
// a file (MD5, 32 lowercase hex digits) that duplicates and the amount cache key on.
//
// Never throws: a missing folder gives no items, an unreadable file an item with "文件不可读".
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/records.h"

namespace velmora {

/// Whether sub-folders are searched: never, always, or only when the folder holds no image.
enum class Recursion { No, Yes, Auto };

/// Whether the name's extension is one of the supported ones (case ignored).
bool is_image_file(const std::string& name);
/// One new item per supported, non-hidden file of the folder.
std::vector<ShotItem> scan_folder(const std::filesystem::path& folder, Recursion recursive);
/// One new item per path, in the given order, with size and modification time.
std::vector<ShotItem> make_items(const std::vector<std::filesystem::path>& paths);
/// MD5 of the file's bytes as 32 lowercase hex digits; empty when it cannot be read.
std::string file_digest(const std::filesystem::path& path);
/// Digest → path for the items (only those whose size is in `sizes`, when given).
std::map<std::string, std::string> existing_digests(const std::vector<ShotItem>& items,
                                                    const std::set<std::int64_t>& sizes = {});

}  // namespace velmora
