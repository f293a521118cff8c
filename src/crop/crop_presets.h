// The crop presets shown in the preset pop-up and accepted by the command line: an ordered table
// from preset name to CropConfig field overrides. The first entry changes nothing and is the
// default selection.
//
// Constant data and pure functions; any thread; nothing throws.
#pragma once

#include <string>
#include <vector>

#include "core/records.h"

namespace velmora {

struct CropPreset {
  std::string name;
  Json overrides;  ///< CropConfig field name → value
};

/// The table in display order.
const std::vector<CropPreset>& PRESETS();
/// The preset names in display order.
std::vector<std::string> preset_names();

/// A copy of `config` with the named preset's overrides set; keys that are not CropConfig fields
/// are skipped; an unknown name gives an unchanged copy. `config` itself is never modified.
CropConfig apply_preset(const CropConfig& config, const std::string& name);

}  // namespace velmora
