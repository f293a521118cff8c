/*
 * Crops, scales and turns decoded images. Cuts and quarter turns copy bytes between buffers and
 * lose nothing; scaling and odd angles go through libvips, entering by to_vips and returning
 * through normalise_to_rgb and to_rgb_image. fit_into and make_thumb only work out a size and
 * leave the resampling to resize_exact, while crop_and_turn cuts first and turns the result
 * afterwards. Computed sides stay at 1 pixel or more, because resize_exact refuses smaller
 * targets.
 */
#include "image/image_ops.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "image/image_loading.h"
#include "image/vips_bridge.h"

namespace velmora {

namespace {

// nearbyint rounds half to even in the default rounding mode, so 2.5 gives 2. The floor of 1 keeps
// thin images alive: side 3 at scale 0.1 rounds to 0 and becomes 1.
int scaled_side(int side, double scale) {
  return std::max(1, static_cast<int>(std::nearbyint(side * scale)));
}

/// Copies the rectangle [x0, x1) × [y0, y1) (already inside the image).
RgbImage cut(const RgbImage& image, int x0, int y0, int x1, int y1) {
  RgbImage out;
  out.width = x1 - x0;
  out.height = y1 - y0;
  out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 3);
  const std::size_t row = out.stride();
  for (int y = y0; y < y1; ++y) {
    std::copy_n(image.at(x0, y), row, out.pixels.data() + static_cast<std::size_t>(y - y0) * row);
  }
  return out;
}

/// Exact quarter turns, pixel by pixel.
RgbImage quarter_turns(const RgbImage& image, int quarters) {
  // Brings negative counts into 0..3, since % keeps the sign in C++: -1 becomes 3.
  quarters = ((quarters % 4) + 4) % 4;
  if (quarters == 0) return image;
  const int w = image.width;
  const int h = image.height;
  RgbImage out;
  out.width = quarters == 2 ? w : h;
  out.height = quarters == 2 ? h : w;
  out.pixels.resize(image.pixels.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int nx = x, ny = y;
      // With w = 3 and h = 2 the output is 2 × 3, and source pixel (0, 0) lands at (1, 0), the top
      // right corner.
      if (quarters == 1) {  // clockwise: top row becomes the right column
        nx = h - 1 - y;
        ny = x;
      } else if (quarters == 2) {
        nx = w - 1 - x;
        ny = h - 1 - y;
      } else {
        nx = y;
        ny = w - 1 - x;
      }
      std::copy_n(image.at(x, y), 3, out.at(nx, ny));
    }
  }
  return out;
}

}  // namespace

RgbImage resize_exact(const RgbImage& image, int width, int height) {
  if (image.empty()) throw std::invalid_argument("resize_exact: empty image");
  if (width < 1 || height < 1) throw std::invalid_argument("resize_exact: target below 1 pixel");
  if (width == image.width && height == image.height) return image;
  const double hs = static_cast<double>(width) / image.width;
  const double vs = static_cast<double>(height) / image.height;
  // Judged by area, so one kernel serves both axes even when one side grows and the other shrinks:
  // half the width at double the height gives 1.0 and uses Lanczos.
  const bool shrinking = hs * vs <= 1.0;
  vips::VImage v = to_vips(image).resize(
      hs, vips::VImage::option()->set("vscale", vs)->set("kernel", shrinking ? VIPS_KERNEL_LANCZOS3 : VIPS_KERNEL_LINEAR));
  // libvips rounds each side itself; pin it to the size asked for.
  if (v.width() != width || v.height() != height) {
    // A side that came out short is filled by repeating the edge pixels, and a surplus is cut off
    // at the right or bottom.
    v = v.embed(0, 0, std::max(width, v.width()), std::max(height, v.height()),
                vips::VImage::option()->set("extend", VIPS_EXTEND_COPY))
            .crop(0, 0, width, height);
  }
  return to_rgb_image(normalise_to_rgb(v));
}

RgbImage crop_and_turn(RgbImage image, PixelBox box, bool rotate_landscape, int extra_rotation) {
  if (image.empty()) throw std::invalid_argument("crop_and_turn: empty image");
  const int w = image.width;
  const int h = image.height;
  // The left and top edges are settled first because they bound the other two. With w = 100, a box
  // from 150 to 120 gives left 99 and right 100, so at least one pixel survives.
  const int left = std::clamp(box.x0, 0, w - 1);
  const int top = std::clamp(box.y0, 0, h - 1);
  const int right = std::clamp(box.x1, left + 1, w);
  const int bottom = std::clamp(box.y1, top + 1, h);
  // A whole-image crop takes the pixels over instead of copying them.
  RgbImage out = (left == 0 && top == 0 && right == w && bottom == h) ? std::move(image) : cut(image, left, top, right, bottom);
  // The test looks at the cut, not the source image, and runs before the extra rotation; a square
  // cut is not turned.
  if (rotate_landscape && out.width > out.height) out = quarter_turns(out, 1);
  if (extra_rotation != 0) out = rotate_clockwise(out, extra_rotation);
  return out;
}

RgbImage cropped_image(const std::filesystem::path& path, PixelBox box, bool rotate_landscape,
                       int extra_rotation) {
  return crop_and_turn(load_image(path), box, rotate_landscape, extra_rotation);
}

RgbImage fit_into(RgbImage image, int box_width, int box_height, bool allow_enlarging) {
  box_width = std::max(1, box_width);
  box_height = std::max(1, box_height);
  if (image.width <= 0 || image.height <= 0) return image;
  double scale = std::min(static_cast<double>(box_width) / image.width, static_cast<double>(box_height) / image.height);
  if (!allow_enlarging) scale = std::min(scale, 1.0);
  // A near fit skips resampling, so the result may slightly exceed the box: 1005 pixels in a box
  // of 1000 gives 0.995 and stays 1005.
  if (std::abs(scale - 1.0) < 0.01) return image;
  return resize_exact(image, scaled_side(image.width, scale), scaled_side(image.height, scale));
}

RgbImage make_thumb(const RgbImage& image, int longest) {
  longest = std::max(1, longest);
  const int side = std::max(image.width, image.height);
  if (image.empty() || side <= longest) return image;
  const double scale = static_cast<double>(longest) / side;
  // Capping both sides at longest keeps rounding from exceeding it; 4000 × 3000 at 160 gives 160 ×
  // 120.
  return resize_exact(image, std::min(longest, scaled_side(image.width, scale)),
                      std::min(longest, scaled_side(image.height, scale)));
}

RgbImage rotate_clockwise(const RgbImage& image, int degrees) {
  if (image.empty()) throw std::invalid_argument("rotate_clockwise: empty image");
  // Maps negative and multi-turn angles into 0..359: -90 becomes 270, which is three exact quarter
  // turns.
  degrees = ((degrees % 360) + 360) % 360;
  if (degrees % 90 == 0) return quarter_turns(image, degrees / 90);
  const vips::VImage turned = to_vips(image).rotate(
      static_cast<double>(degrees), vips::VImage::option()->set("background", std::vector<double>{255.0, 255.0, 255.0}));
  return to_rgb_image(normalise_to_rgb(turned));
}

}  // namespace velmora
