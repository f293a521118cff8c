// Tunable constants of layout, export, imaging and atomic output, gathered in one place and
// grouped by the risk of changing them, plus the report of effective values with per-machine
// overrides from "配置文件/defaults.json" in the app-support folder.
//
// The constants are the built-in values; the override file changes only what `effective` and
// `describe` report. Reading the override file never throws.
#pragma once

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace velmora {

// layout geometry
inline constexpr double ZONE_HEADER_MM = 4.4;
inline constexpr double AUTO_TARGET_DPI = 220.0;
inline constexpr double MIN_CONTENT_MM = 12.0;
inline constexpr double AUTO_MIN_DISPLAY_MM = 19.0;
inline constexpr double AUTO_MIN_ROW_MM = 43.0;
inline constexpr double MAX_WHITE_RATIO = 0.2;
inline constexpr int MAX_AUTO_COLS = 5;
inline constexpr int MAX_AUTO_ROWS = 3;
inline constexpr int MAX_EXPLICIT_COLS = 8;
inline constexpr int MAX_EXPLICIT_ROWS = 8;
inline constexpr double ZONE_SCALE_MIN = 0.4;
inline constexpr double ZONE_SCALE_MAX = 2.0;
inline constexpr double WIDE_ASPECT = 1.45;
// export
inline constexpr int TEXT_STRIP_DPI = 600;
inline constexpr int JPEG_QUALITY = 92;
// imaging
inline constexpr int PDF_RENDER_DPI = 200;
inline constexpr int SIGNATURE_SIDE = 16;
inline constexpr int ANALYSIS_MAX_SIDE = 720;
inline constexpr int BACKGROUND_QUANT = 16;
// atomic
inline constexpr const char* TEMP_PREFIX = ".velmora_tmp_";
inline constexpr int NAMING_INDEX_START = 2;

// Fixed layout constants, never overridden.
inline constexpr int ALIGN_STEP_MIN = 1;
inline constexpr int ALIGN_STEP_MAX = 5;
inline constexpr const char* ALIGN_KEYS[] = {"center", "left", "right", "top", "bottom", "_"};
/// Grid marker: the whole frame is one cell.
inline constexpr std::pair<int, int> FULL_ZONE{-1, -1};
/// Slot-list marker for a slot taken by a merged cell.
inline constexpr int MERGED = -2;

/// True when `key` is one of ALIGN_KEYS.
bool is_align_key(const std::string& key);

/// Built-in values of one group ("layout", "export", "imaging", "atomic") in table order;
/// an unknown name gives an empty object.
nlohmann::ordered_json builtin_group(const std::string& group);
/// The override file's object, or an empty object when missing, unreadable or not an object.
nlohmann::ordered_json user_overrides();
/// The group's built-in values with the override file's object for it laid over them.
nlohmann::ordered_json effective(const std::string& group);
/// Multi-line report of every effective value, overridden ones marked " *覆盖*".
std::string describe();

}  // namespace velmora
