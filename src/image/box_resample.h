// Area-average ("box") reduction and grey conversion: the resampling behind the auto-crop's
// analysis image and the two small fingerprints. Each output pixel is the mean of the source area
// it covers, source pixels on its border weighted by the fraction inside, rounded to the nearest
// level.
//
// Pure functions, no shared state. Throws std::invalid_argument for empty input or a target size
// below 1.
#pragma once

#include <cstdint>
#include <vector>

#include "image/rgb_image.h"

namespace velmora {

/// 8-bit grey image, one byte per pixel, rows top to bottom.
struct GreyImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

/// `image` reduced (or stretched) to width × height by area averaging.
RgbImage box_resize(const RgbImage& image, int width, int height);
GreyImage box_resize(const GreyImage& image, int width, int height);

/// Luma of every pixel, L = (299 R + 587 G + 114 B) / 1000 rounded (ITU-R 601-2).
GreyImage to_grey(const RgbImage& image);

}  // namespace velmora
