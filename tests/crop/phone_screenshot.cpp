/*
 * Draws a synthetic payment screenshot and reports the rectangle its card content occupies, so
 * that crop results can be compared with a known answer. Positions are fractions of the width or
 * height, which lets one layout serve any phone size. Text is imitated by rows of box-shaped
 * glyphs, so no font is needed. While the card is drawn, the box of each inked item is collected,
 * and their union becomes the expected content.
 */
#include "phone_screenshot.h"

#include <algorithm>
#include <cmath>

namespace velmora::testing {

namespace {

using Colour = std::array<std::uint8_t, 3>;

void fill(RgbImage& image, int x0, int y0, int x1, int y1, const Colour& c) {
  image.fill_rect(x0, y0, x1, y1, c[0], c[1], c[2]);
}

// A pixel belongs to the disc when its centre, hence the + 0.5, lies within r. Bounds are tested
// per pixel because image.at is written to directly, so a disc partly outside the image is
// clipped.
void fill_disc(RgbImage& image, int cx, int cy, int r, const Colour& c) {
  for (int y = cy - r; y < cy + r; ++y) {
    for (int x = cx - r; x < cx + r; ++x) {
      const double dx = x + 0.5 - cx;
      const double dy = y + 0.5 - cy;
      if (dx * dx + dy * dy <= static_cast<double>(r) * r && x >= 0 && y >= 0 && x < image.width && y < image.height) {
        std::uint8_t* p = image.at(x, y);
        p[0] = c[0];
        p[1] = c[1];
        p[2] = c[2];
      }
    }
  }
}

struct Box {
  int x0, y0, x1, y1;
};

}  // namespace

// Fills the box with outlined squares that have a middle bar, as tall as the line. An empty or
// inverted box draws nothing. For a box 468 wide and 101 high, stroke is 16, gap 20 and count 488
// / 121 = 4; the pitch is 367 / 3 = 122.3, so the last glyph starts at 367 and ends at 468.
void draw_text_line(RgbImage& image, int x0, int y0, int x1, int y1, const Colour& ink) {
  const int h = y1 - y0;
  if (h <= 0 || x1 <= x0) return;
  const int stroke = std::max(2, h / 6);
  const int gap = std::max(2, h / 5);
  const int count = std::max(1, (x1 - x0 + gap) / (h + gap));
  // Spread the glyphs so the line ends exactly at x1.
  const double pitch = count > 1 ? static_cast<double>(x1 - x0 - h) / (count - 1) : 0.0;
  for (int i = 0; i < count; ++i) {
    // A lone glyph is stretched over the whole width, so the ink reaches x1 in that case too.
    const int gx0 = count > 1 ? x0 + static_cast<int>(std::lround(i * pitch)) : x0;
    const int gx1 = std::min(x1, count > 1 ? gx0 + h : x1);
    fill(image, gx0, y0, gx0 + stroke, y1, ink);               // left
    fill(image, gx1 - stroke, y0, gx1, y1, ink);               // right
    fill(image, gx0, y0, gx1, y0 + stroke, ink);               // top
    fill(image, gx0, y1 - stroke, gx1, y1, ink);               // bottom
    const int mid = y0 + h / 2 - stroke / 2;
    fill(image, gx0, mid, gx1, mid + stroke, ink);             // middle
  }
}

PhoneShot make_phone_screenshot(const PhoneSyntheticShot& desc) {
  const int W = desc.width;
  const int H = desc.height;
  const Colour page = desc.dark ? Colour{17, 17, 17} : Colour{237, 237, 237};
  const Colour card = desc.dark ? Colour{30, 30, 30} : Colour{255, 255, 255};
  const Colour ink = desc.dark ? Colour{214, 214, 214} : Colour{25, 25, 25};
  const Colour faint = desc.dark ? Colour{140, 140, 140} : Colour{120, 120, 120};
  const Colour accent = Colour{7, 193, 96};

  // Rounding happens once per edge, so items given the same fraction share exactly the same pixel.
  auto X = [W](double f) { return static_cast<int>(std::lround(f * W)); };
  auto Y = [H](double f) { return static_cast<int>(std::lround(f * H)); };

  PhoneShot shot;
  shot.image = RgbImage(W, H, page[0], page[1], page[2]);
  RgbImage& img = shot.image;

  // Status bar: clock at the left, signal and battery at the right.
  draw_text_line(img, X(0.07), Y(0.014), X(0.17), Y(0.028), ink);
  fill(img, X(0.76), Y(0.016), X(0.80), Y(0.027), ink);
  fill(img, X(0.82), Y(0.016), X(0.90), Y(0.027), ink);
  // Navigation bar: back arrow and a centred title.
  fill(img, X(0.05), Y(0.060), X(0.07), Y(0.078), ink);
  draw_text_line(img, X(0.40), Y(0.061), X(0.60), Y(0.077), ink);

  // The card and its ink.
  fill(img, X(0.04), Y(0.090), X(0.96), Y(0.090 + 0.10 + 0.035 * desc.detail_lines + 0.25), card);
  // Only items on the card are recorded. The status bar, navigation bar, footer and home indicator
  // are drawn as well but must not widen the expected content.
  std::vector<Box> ink_boxes;
  // Merchant logo and name.
  const int logo_r = Y(0.032);
  const int logo_cx = X(0.50);
  const int logo_top = Y(0.105);
  fill_disc(img, logo_cx, logo_top + logo_r, logo_r, accent);
  ink_boxes.push_back({logo_cx - logo_r, logo_top, logo_cx + logo_r, logo_top + 2 * logo_r});
  draw_text_line(img, X(0.36), Y(0.178), X(0.64), Y(0.192), ink);
  ink_boxes.push_back({X(0.36), Y(0.178), X(0.64), Y(0.192)});
  // The large amount.
  draw_text_line(img, X(0.30), Y(0.205), X(0.70), Y(0.245), ink);
  ink_boxes.push_back({X(0.30), Y(0.205), X(0.70), Y(0.245)});
  // Detail lines: label at the left, value right-aligned.
  double y = 0.285;
  for (int i = 0; i < desc.detail_lines; ++i, y += 0.035) {
    draw_text_line(img, X(0.08), Y(y), X(0.26), Y(y + 0.014), faint);
    // Value starts cycle through 0.50, 0.55 and 0.60 while the right edge stays at 0.92, giving a
    // ragged left edge.
    const double value_start = 0.50 + 0.05 * (i % 3);
    draw_text_line(img, X(value_start), Y(y), X(0.92), Y(y + 0.014), ink);
    // One box spans label and value, including the blank between them.
    ink_boxes.push_back({X(0.08), Y(y), X(0.92), Y(y + 0.014)});
  }

  // Sparse footer links and the home indicator.
  if (desc.footer_links) {
    draw_text_line(img, X(0.42), Y(0.86), X(0.58), Y(0.872), faint);
    draw_text_line(img, X(0.38), Y(0.90), X(0.62), Y(0.912), faint);
  }
  if (desc.home_indicator) fill(img, X(0.33), Y(0.976), X(0.67), Y(0.981), ink);

  // The logo is recorded unconditionally, so front() is valid even with zero detail lines. At 1170
  // × 2532 with six detail lines the union is 94, 266, 1076, 1200: the sides and bottom come from
  // the detail lines, the top from the logo.
  Box all = ink_boxes.front();
  for (const Box& b : ink_boxes) {
    all.x0 = std::min(all.x0, b.x0);
    all.y0 = std::min(all.y0, b.y0);
    all.x1 = std::max(all.x1, b.x1);
    all.y1 = std::max(all.y1, b.y1);
  }
  shot.content = {all.x0, all.y0, all.x1, all.y1};
  return shot;
}

const std::vector<std::pair<int, int>>& common_phone_sizes() {
  // Static storage keeps the returned reference valid after the call.
  static const std::vector<std::pair<int, int>> sizes = {
      {1170, 2532}, {1179, 2556}, {1290, 2796}, {1080, 2400}, {1080, 2340}};
  return sizes;
}

}  // namespace velmora::testing
