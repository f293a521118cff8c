// Synthetic phone payment screenshots for the auto-crop tests: status bar, navigation bar, a
// content card (merchant logo and name, large amount, detail lines), sparse footer links and a
// home indicator, in a white or a dark theme, at any pixel size. The generator knows the true
// content rectangle: the bounding box of the card's ink.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/records.h"
#include "image/rgb_image.h"

namespace velmora::testing {

struct PhoneSyntheticShot {
  int width = 1170;
  int height = 2532;
  bool dark = false;
  int detail_lines = 6;
  bool footer_links = true;
  bool home_indicator = true;
};

struct PhoneShot {
  RgbImage image;
  PixelBox content;  ///< bounding box of the card's ink, full-resolution pixels
};

PhoneShot make_phone_screenshot(const PhoneSyntheticShot& desc);

/// Draws a line of square "glyphs" (hollow boxes with a middle stroke) filling [x0, x1) × [y0, y1)
/// exactly: the first glyph starts at x0 and the last ends at x1.
void draw_text_line(RgbImage& image, int x0, int y0, int x1, int y1, const std::array<std::uint8_t, 3>& ink);

/// The five common phone screen sizes (width, height).
const std::vector<std::pair<int, int>>& common_phone_sizes();

}  // namespace velmora::testing
