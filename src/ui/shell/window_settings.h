// The window's own settings file, "settings.json" in the app-support folder: one JSON object in
// UTF-8 (non-ASCII as is), indented by 2 spaces, rewritten whole.
//
// No Qt here: reading and writing are plain functions over the project and the two window
// switches, so they are tested without a display. Nothing here throws.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/records.h"

namespace velmora {

/// Written as `defaults_version`; files below it get the newer layout defaults on reading.
inline constexpr int SETTINGS_DEFAULTS_VERSION = 2;

/// app support / "settings.json".
std::filesystem::path settings_file();

/// The window switches kept beside the project's settings.
struct WindowSwitches {
  bool auto_rename = true;
  bool auto_rename_prompted = false;
  /// The folder last chosen or opened, where the next folder chooser starts; written as
  /// `last_folder`, read from it or, in files without it, from `src_dir`.
  std::string last_folder;
};

/// The settings object of `project` and `switches`.
Json settings_json(const Project& project, const WindowSwitches& switches);
/// Writes the settings atomically; false after printing "保存设置失败：…" when that fails.
bool save_settings(const Project& project, const WindowSwitches& switches,
                   const std::filesystem::path& path = settings_file());

/// Applies a settings object: `out_dir` (empty when missing), `pdf_name` (only when not empty),
/// both switches, `crop` and `layout` when they are maps (then the session layout fields are
/// reset); a `defaults_version` below 2 or missing turns page numbers off and captions to "none".
/// `src_dir` is not opened: the window always starts without a source folder; it only tells where
/// a folder chooser starts when `last_folder` is missing.
void apply_settings(const Json& settings, Project& project, WindowSwitches& switches);
/// Reads and applies the file. A missing file changes nothing; a file that cannot be read or
/// parsed changes nothing and prints "读取设置失败（已用默认值）：…". True when applied.
bool load_settings(Project& project, WindowSwitches& switches, const std::filesystem::path& path = settings_file());

}  // namespace velmora
