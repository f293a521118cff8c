// The measurements behind screenshot types, taken on a thumbnail of at most ANALYSIS_SIDE pixels:
// background colour and brightness, the top band's colour, the share of each brand colour among
// every third pixel, and the number of content bands.
//
// Pure functions without shared state, safe on several analysis workers at once. Nothing here
// throws: an empty image gives zero features.
#pragma once

#include <array>

#include "core/records.h"
#include "image/rgb_image.h"
#include "learning/type_classifier.h"

namespace velmora {

/// Hue (degrees, [0, 360)), saturation and value of an RGB triple with components in 0..1
/// (hexcone model; red wins ties, then green).
std::array<double, 3> rgb_to_hsv(double r, double g, double b);

/// Measures `image`. `ink_tol` and `row_thr` come from `crop`.
TypeFeatures features(const RgbImage& image, const CropConfig& crop = {});

}  // namespace velmora
