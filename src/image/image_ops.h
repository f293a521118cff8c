// Geometry on decoded images: crop-and-turn for the layout and the exports, fitting into a box,
// thumbnails and rotation. Resampling: Lanczos when shrinking, bilinear when enlarging.
//
// Pure functions, no shared state; any thread. Throws: `cropped_image` lets ImageError through
// from loading; the others throw std::invalid_argument only for an empty image where one is
// required, and vips::VError if libvips fails.
#pragma once

#include <filesystem>

#include "core/records.h"
#include "image/rgb_image.h"

namespace velmora {

/// `box` clamped to the image (left 0..w−1, top 0..h−1, right left+1..w, bottom top+1..h) and
/// cut out; then turned 90° clockwise when `rotate_landscape` is set and the cut is wider than
/// tall; then turned `extra_rotation` degrees clockwise (canvas grows, new corners white).
RgbImage crop_and_turn(RgbImage image, PixelBox box, bool rotate_landscape, int extra_rotation);

/// `load_image(path)` followed by `crop_and_turn`.
RgbImage cropped_image(const std::filesystem::path& path, PixelBox box, bool rotate_landscape,
                       int extra_rotation);

/// `image` scaled to fit box_width × box_height (sides raised to at least 1), never enlarged
/// unless `allow_enlarging`. Returned unchanged when a side is 0 or the scale is within 0.01 of 1.
/// New sides: max(1, side × scale rounded half to even).
RgbImage fit_into(RgbImage image, int box_width, int box_height, bool allow_enlarging = false);

/// A copy shrunk (Lanczos) so its longest side is at most `longest`; never enlarged.
RgbImage make_thumb(const RgbImage& image, int longest = 160);

/// `image` turned `degrees` clockwise; multiples of 90 are exact, other angles grow the canvas to
/// fit and fill the new corners with white.
RgbImage rotate_clockwise(const RgbImage& image, int degrees);

/// `image` resampled to exactly width × height (Lanczos down, bilinear up).
RgbImage resize_exact(const RgbImage& image, int width, int height);

}  // namespace velmora
