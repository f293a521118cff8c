// Saving and loading the project file (".vmproj.json"): UTF-8 JSON, 2-space indent, non-ASCII
// written as is. Saving goes through the atomic output; loading is tolerant of bad values.
#pragma once

#include <filesystem>

#include "core/records.h"

namespace velmora {

/// The project-file text of `project`.
std::string project_file_text(const Project& project);
/// Writes the project file atomically. Throws on a write failure.
void save_project(const Project& project, const std::filesystem::path& path);
/// Reads a project file. Throws std::runtime_error when the file is missing or not JSON.
Project load_project(const std::filesystem::path& path);

}  // namespace velmora
