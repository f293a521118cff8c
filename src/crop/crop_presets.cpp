#include "crop/crop_presets.h"

namespace velmora {

const std::vector<CropPreset>& PRESETS() {
  static const std::vector<CropPreset> table = {
      {"通用（推荐）", Json::object()},
      {"微信 / 支付宝账单：只留核心信息",
       Json{{"trim_top_chrome", true},
            {"trim_bottom_sparse", true},
            {"force_status_bar", true},
            {"status_ratio", 0.06},
            {"chrome_height_gain", 1.2},
            {"max_chrome_ratio", 0.34},
            {"pad_px", 6}}},
      {"保守：只去掉四周空白",
       Json{{"trim_top_chrome", false}, {"trim_bottom_sparse", false}, {"force_status_bar", false}, {"pad_px", 4}}},
      {"深色模式截图",
       Json{{"ink_tol", 30}, {"row_thr", 0.05}, {"col_thr", 0.025}, {"trim_top_chrome", true}, {"force_status_bar", true}}},
      {"长截图（微信/支付宝明细）",
       Json{{"trim_top_chrome", true}, {"trim_bottom_sparse", false}, {"max_chrome_ratio", 0.12}, {"status_ratio", 0.03}}},
  };
  return table;
}

std::vector<std::string> preset_names() {
  std::vector<std::string> names;
  for (const auto& preset : PRESETS()) names.push_back(preset.name);
  return names;
}

CropConfig apply_preset(const CropConfig& config, const std::string& name) {
  for (const auto& preset : PRESETS()) {
    if (preset.name != name) continue;
    Json fields = config.to_dict();
    for (const auto& [key, value] : preset.overrides.items()) {
      if (fields.contains(key)) fields[key] = value;
    }
    return CropConfig::from_dict(fields);
  }
  return config;
}

}  // namespace velmora
