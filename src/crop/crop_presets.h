// The auto-crop presets: named sets of CropConfig overrides shown in the window's pop-up and
// accepted by the command line's --preset. The first preset changes nothing.
#pragma once

#include <string>
#include <vector>

#include "core/records.h"

namespace velmora {

/// Preset names in table order.
const std::vector<std::string>& crop_preset_names();
/// A copy of `config` with the preset's overrides set; an unknown name gives an unchanged copy.
CropConfig apply_preset(const CropConfig& config, const std::string& name);

}  // namespace velmora
