/*
 * Reports the tunable constants by group, with values from the override file laid over them. Each
 * report starts from a fresh ordered object made by builtin_group and merges in what
 * user_overrides read, so the constants themselves stay as compiled. Trouble with the file ends as
 * an empty object, which leaves the built-in values showing.
 */
#include "core/tunables.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/json_values.h"
#include "core/locations.h"

namespace velmora {

using OJson = nlohmann::ordered_json;

namespace {
// Section order of describe; a group added to builtin_group must be named here too to be reported.
const char* const GROUPS[] = {"layout", "export", "imaging", "atomic"};

std::string value_text(const OJson& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_float()) return format_double(v.get<double>());
  if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
  return dump_json(v, -1);
}
}  // namespace

bool is_align_key(const std::string& key) {
  return std::any_of(std::begin(ALIGN_KEYS), std::end(ALIGN_KEYS), [&](const char* k) { return key == k; });
}

OJson builtin_group(const std::string& group) {
  OJson g = OJson::object();
  if (group == "layout") {
    g["zone_header_mm"] = ZONE_HEADER_MM;
    g["auto_target_dpi"] = AUTO_TARGET_DPI;
    g["min_content_mm"] = MIN_CONTENT_MM;
    g["auto_min_display_mm"] = AUTO_MIN_DISPLAY_MM;
    g["auto_min_row_mm"] = AUTO_MIN_ROW_MM;
    g["max_white_ratio"] = MAX_WHITE_RATIO;
    g["max_auto_cols"] = MAX_AUTO_COLS;
    g["max_auto_rows"] = MAX_AUTO_ROWS;
    g["max_explicit_cols"] = MAX_EXPLICIT_COLS;
    g["max_explicit_rows"] = MAX_EXPLICIT_ROWS;
    g["zone_scale_min"] = ZONE_SCALE_MIN;
    g["zone_scale_max"] = ZONE_SCALE_MAX;
    g["wide_aspect"] = WIDE_ASPECT;
  } else if (group == "export") {
    g["text_strip_dpi"] = TEXT_STRIP_DPI;
    g["jpeg_quality"] = JPEG_QUALITY;
  } else if (group == "imaging") {
    g["pdf_render_dpi"] = PDF_RENDER_DPI;
    g["signature_side"] = SIGNATURE_SIDE;
    g["analysis_max_side"] = ANALYSIS_MAX_SIDE;
    g["background_quant"] = BACKGROUND_QUANT;
  } else if (group == "atomic") {
    g["temp_prefix"] = TEMP_PREFIX;
    g["naming_index_start"] = NAMING_INDEX_START;
  }
  return g;
}

OJson user_overrides() {
  try {
    std::ifstream in(app_support_dir() / "配置文件" / "defaults.json", std::ios::binary);
    if (!in) return OJson::object();
    std::ostringstream ss;
    ss << in.rdbuf();
    OJson j = parse_json(ss.str());
    return j.is_object() ? j : OJson::object();
  } catch (...) {
    // Whatever is thrown while finding, reading or parsing the file counts as having no overrides.
    return OJson::object();
  }
}

namespace {
// An entry that is not an object, such as "layout": 5, counts as no override for that group.
OJson override_for(const OJson& overrides, const std::string& group) {
  auto it = overrides.find(group);
  return it != overrides.end() && it->is_object() ? *it : OJson::object();
}

// A known key is replaced in its place and a new one goes to the end: {"jpeg_quality": 80} for
// export gives 80 and leaves text_strip_dpi at 600.
OJson effective_with(const OJson& overrides, const std::string& group) {
  OJson g = builtin_group(group);
  const OJson over = override_for(overrides, group);
  for (const auto& [k, v] : over.items()) g[k] = v;
  return g;
}
}  // namespace

OJson effective(const std::string& group) { return effective_with(user_overrides(), group); }

std::string describe() {
  // Read once, so that every section and its marks come from the same file contents.
  const OJson overrides = user_overrides();
  std::vector<std::string> lines;
  for (const char* group : GROUPS) {
    const OJson over = override_for(overrides, group);
    lines.push_back(std::string("[") + group + "]" + (over.empty() ? "" : "（有用户覆盖）"));
    OJson eff = effective_with(overrides, group);
    std::vector<std::string> keys;
    for (const auto& [k, v] : eff.items()) keys.push_back(k);
    std::sort(keys.begin(), keys.end());
    for (const auto& k : keys) {
      std::string key = k;
      // Lines up the equals signs: max_white_ratio has 15 characters and gets 7 blanks. Lookups
      // below must use the unpadded k.
      if (key.size() < 22) key.append(22 - key.size(), ' ');
      lines.push_back("   " + key + " = " + value_text(eff[k]) + (over.contains(k) ? " *覆盖*" : ""));
    }
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

}  // namespace velmora
