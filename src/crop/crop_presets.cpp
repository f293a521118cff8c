/*
 * Keeps a fixed table of partial settings and lays the chosen entry over a caller's configuration
 * through its map form, so settings the entry does not name keep the caller's values.
 */
#include "crop/crop_presets.h"

#include <utility>

namespace velmora {

namespace {

struct Preset {
  std::string name;
  Json overrides;
};

const std::vector<Preset>& presets() {
  static const std::vector<Preset> table = {
      {"通用（推荐）", Json::object()},
      {"微信 / 支付宝账单：只留核心信息",
       {{"trim_top_chrome", true},
        {"trim_bottom_sparse", true},
        {"force_status_bar", true},
        {"status_ratio", 0.06},
        {"chrome_height_gain", 1.2},
        {"max_chrome_ratio", 0.34},
        {"pad_px", 6}}},
      {"保守：只去掉四周空白",
       {{"trim_top_chrome", false}, {"trim_bottom_sparse", false}, {"force_status_bar", false}, {"pad_px", 4}}},
      {"深色模式截图",
       {{"ink_tol", 30}, {"row_thr", 0.05}, {"col_thr", 0.025}, {"trim_top_chrome", true}, {"force_status_bar", true}}},
      {"长截图（微信/支付宝明细）",
       {{"trim_top_chrome", true}, {"trim_bottom_sparse", false}, {"max_chrome_ratio", 0.12}, {"status_ratio", 0.03}}},
  };
  return table;
}

}  // namespace

const std::vector<std::string>& crop_preset_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const auto& p : presets()) n.push_back(p.name);
    return n;
  }();
  return names;
}

// Presets add to what is already set rather than starting from defaults: the fourth-from-top order
// of the table plays no part, and the third entry does not name status_ratio, so a 0.06 left by
// the second stays.
CropConfig apply_preset(const CropConfig& config, const std::string& name) {
  for (const auto& p : presets()) {
    if (p.name != name) continue;
    // Lay the overrides over the configuration's own map; unknown keys are skipped by the reader.
    Json map = config.to_dict();
    // A key the map lacks is dropped here, so a misspelt override has no effect and raises no
    // error.
    for (const auto& [k, v] : p.overrides.items())
      if (map.contains(k)) map[k] = v;
    return CropConfig::from_dict(map);
  }
  return config.copy();
}

}  // namespace velmora
