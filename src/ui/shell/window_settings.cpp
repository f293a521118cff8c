/*
 * Turns the project and the window switches into one JSON object and back. save_settings() builds
 * the object with settings_json() and hands the text to an atomic write; load_settings() parses
 * the file and lets apply_settings() work on copies, which replace the caller's objects once
 * nothing has thrown. Both catch std::exception, print the reason and return false.
 */
#include "ui/shell/window_settings.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "core/atomic_output.h"
#include "core/json_values.h"
#include "core/locations.h"

namespace velmora {

std::filesystem::path settings_file() { return app_support_dir() / "settings.json"; }

Json settings_json(const Project& project, const WindowSwitches& switches) {
  Json out = Json::object();
  out["defaults_version"] = SETTINGS_DEFAULTS_VERSION;
  out["src_dir"] = project.src_dir;
  out["out_dir"] = project.out_dir;
  out["pdf_name"] = project.pdf_name;
  out["auto_rename"] = switches.auto_rename;
  out["auto_rename_prompted"] = switches.auto_rename_prompted;
  if (!switches.last_folder.empty()) out["last_folder"] = switches.last_folder;
  out["crop"] = project.crop.to_dict();
  out["layout"] = project.layout.to_dict();
  return out;
}

bool save_settings(const Project& project, const WindowSwitches& switches, const std::filesystem::path& path) {
  try {
    std::filesystem::create_directories(path.parent_path());
    // The replace handler puts U+FFFD in place of bytes that are not UTF-8; the strict default
    // would throw and the whole save would fail.
    const std::string text =
        settings_json(project, switches).dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    atomic_write_text(path, text);
    return true;
  } catch (const std::exception& error) {
    std::cout << "保存设置失败：" << error.what() << std::endl;
    return false;
  }
}

namespace {

// Yields nothing when the key is absent or holds another JSON type, so the caller's value_or()
// also covers, say, the string "true" where a boolean belongs.
template <typename T>
std::optional<T> value_of(const Json& settings, const char* key) {
  const auto it = settings.find(key);
  if (it == settings.end()) return std::nullopt;
  if constexpr (std::is_same_v<T, bool>) {
    if (it->is_boolean()) return it->template get<bool>();
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (it->is_string()) return it->template get<std::string>();
  } else {
    if (it->is_number()) return it->template get<T>();
  }
  return std::nullopt;
}

}  // namespace

void apply_settings(const Json& settings, Project& project, WindowSwitches& switches) {
  if (!settings.is_object()) throw std::runtime_error("设置文件不是 JSON 对象");
  project.out_dir = value_of<std::string>(settings, "out_dir").value_or("");
  if (auto name = value_of<std::string>(settings, "pdf_name"); name && !name->empty()) project.pdf_name = *name;
  switches.auto_rename = value_of<bool>(settings, "auto_rename").value_or(true);
  switches.auto_rename_prompted = value_of<bool>(settings, "auto_rename_prompted").value_or(false);
  switches.last_folder = value_of<std::string>(settings, "last_folder").value_or("");
  if (switches.last_folder.empty()) switches.last_folder = value_of<std::string>(settings, "src_dir").value_or("");
  if (auto it = settings.find("crop"); it != settings.end() && it->is_object()) {
    project.crop = CropConfig::from_dict(*it);
  }
  if (auto it = settings.find("layout"); it != settings.end() && it->is_object()) {
    project.layout = LayoutConfig::from_dict(*it);
    // Has to follow from_dict(), whose result replaces the whole layout, session fields included.
    reset_session_layout(project.layout);
  }
  // Runs after the layout was read, so it overrides the page number and caption stored in an older
  // file: version 1, or a missing one counted as 0, is below 2, while a file with version 2 keeps
  // what it stored.
  if (value_of<double>(settings, "defaults_version").value_or(0) < SETTINGS_DEFAULTS_VERSION) {
    project.layout.page_number = false;
    project.layout.caption = "none";
  }
}

bool load_settings(Project& project, WindowSwitches& switches, const std::filesystem::path& path) {
  // With an error_code, exists() reports a failed lookup as false instead of throwing outside the
  // try block.
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return false;
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("无法打开 " + path.string());
    std::stringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) throw std::runtime_error("无法读取 " + path.string());
    const Json settings = parse_json(buffer.str());
    // Applied to copies first, so that a bad file leaves every default in place.
    Project next = project;
    WindowSwitches next_switches = switches;
    apply_settings(settings, next, next_switches);
    project = std::move(next);
    switches = next_switches;
    return true;
  } catch (const std::exception& error) {
    std::cout << "读取设置失败（已用默认值）：" << error.what() << std::endl;
    return false;
  }
}

}  // namespace velmora
