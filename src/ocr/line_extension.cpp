#include "ocr/line_extension.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <string_view>

namespace velmora {
namespace {

// Difference from the line's background above which a pixel counts as ink.
constexpr int INK_CONTRAST = 60;
// Lines thinner than this many pixels are too small to follow reliably.
constexpr double MIN_LINE_HEIGHT = 8.0;

struct Span {
  double left, right, top, bottom;
};

Span span_of(const OcrTextBox& b) {
  Span s{b.corners[0].x, b.corners[0].x, b.corners[0].y, b.corners[0].y};
  for (const auto& c : b.corners) {
    s.left = std::min(s.left, c.x);
    s.right = std::max(s.right, c.x);
    s.top = std::min(s.top, c.y);
    s.bottom = std::max(s.bottom, c.y);
  }
  return s;
}

int luminance(const RgbImage& image, int x, int y) {
  const std::uint8_t* p = image.pixels.data() + (static_cast<std::size_t>(y) * image.width + x) * 3;
  return (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000;
}

// Median luminance of the line's core rows inside the box: text covers far less than half of a
// line, so this is the background the glyphs stand on.
int background_of(const RgbImage& image, int x0, int x1, int y0, int y1) {
  std::vector<int> values;
  const int step = std::max(1, (x1 - x0) / 200);
  for (int y = y0; y <= y1; y += 2)
    for (int x = x0; x <= x1; x += step) values.push_back(luminance(image, x, y));
  if (values.empty()) return 255;
  auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), mid, values.end());
  return *mid;
}

bool column_has_ink(const RgbImage& image, int x, int y0, int y1, int background) {
  int hits = 0;
  for (int y = y0; y <= y1; ++y)
    if (std::abs(luminance(image, x, y) - background) > INK_CONTRAST && ++hits >= 2) return true;
  return false;
}

// Follows ink from `start` in direction `dir` (−1 left, +1 right) up to `limit` (exclusive);
// returns the outermost ink column reached, or `start` when none.
int follow_ink(const RgbImage& image, int start, int dir, int limit, int y0, int y1, int background, int gap) {
  int last_ink = start;
  int blank = 0;
  for (int x = start; x != limit; x += dir) {
    if (column_has_ink(image, x, y0, y1, background)) {
      last_ink = x;
      blank = 0;
    } else if (++blank > gap) {
      break;
    }
  }
  return last_ink;
}

void shift_edge(OcrTextBox& box, int first, int second, double ux, double uy, double distance) {
  box.corners[first].x += ux * distance;
  box.corners[first].y += uy * distance;
  box.corners[second].x += ux * distance;
  box.corners[second].y += uy * distance;
}

}  // namespace

bool widened_text_continues(const std::string& original, const std::string& widened) {
  if (original.empty() || widened.size() <= original.size()) return false;
  static constexpr std::string_view digits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  auto number_chars = [&](std::string_view part, std::initializer_list<std::string_view> extra) {
    std::vector<std::string_view> allowed(std::begin(digits), std::end(digits));
    allowed.insert(allowed.end(), extra.begin(), extra.end());
    while (!part.empty()) {
      bool matched = false;
      for (std::string_view a : allowed) {
        if (part.substr(0, a.size()) == a) {
          part.remove_prefix(a.size());
          matched = true;
          break;
        }
      }
      if (!matched) return false;
    }
    return true;
  };
  auto leading = [&](std::string_view part) {
    return number_chars(part, {"-", "+", "\u2212", "\u00a5", "\uffe5", ",", "."});
  };
  auto trailing = [&](std::string_view part) { return number_chars(part, {",", ".", "\u5143"}); };
  const std::string_view wide(widened);

  const std::size_t at = widened.find(original);
  if (at != std::string::npos) return leading(wide.substr(0, at)) && trailing(wide.substr(at + original.size()));

  // The glyph the edge cut through was read as another digit ("8" cut to "3"): the wider reading
  // may replace that one edge digit, as long as all it brings is the characters of a number.
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  if (original.size() >= 2 && is_digit(original.front())) {
    const std::string_view rest = std::string_view(original).substr(1);
    if (wide.size() > rest.size() && wide.substr(wide.size() - rest.size()) == rest &&
        leading(wide.substr(0, wide.size() - rest.size())))
      return true;
  }
  if (original.size() >= 2 && is_digit(original.back())) {
    const std::string_view rest = std::string_view(original).substr(0, original.size() - 1);
    if (wide.substr(0, rest.size()) == rest && trailing(wide.substr(rest.size()))) return true;
  }
  return false;
}

void extend_lines_over_ink(const RgbImage& image, std::vector<OcrTextBox>& boxes) {
  if (image.empty()) return;
  std::vector<Span> spans;
  spans.reserve(boxes.size());
  for (const auto& b : boxes) spans.push_back(span_of(b));

  for (std::size_t i = 0; i < boxes.size(); ++i) {
    OcrTextBox& box = boxes[i];
    const double run = box.corners[1].x - box.corners[0].x;
    const double rise = box.corners[1].y - box.corners[0].y;
    if (run <= 0 || std::abs(rise) > LINE_MAX_SLOPE * run) continue;
    const Span s = spans[i];
    const double height = s.bottom - s.top;
    if (height < MIN_LINE_HEIGHT) continue;

    // The core rows hold the glyphs' bodies; the box's top and bottom quarter are margin.
    const int y0 = std::clamp(static_cast<int>(std::lround(s.top + 0.25 * height)), 0, image.height - 1);
    const int y1 = std::clamp(static_cast<int>(std::lround(s.bottom - 0.25 * height)), 0, image.height - 1);
    const int left = std::clamp(static_cast<int>(std::floor(s.left)), 0, image.width - 1);
    const int right = std::clamp(static_cast<int>(std::ceil(s.right)) - 1, 0, image.width - 1);
    if (y1 <= y0 || right <= left) continue;

    // Other lines sharing these rows bound the search: ink there is theirs.
    int left_limit = std::max(-1, static_cast<int>(std::floor(s.left - 4 * height)));
    int right_limit = std::min(image.width, static_cast<int>(std::ceil(s.right + 4 * height)));
    for (std::size_t j = 0; j < spans.size(); ++j) {
      if (j == i) continue;
      const Span& o = spans[j];
      if (o.bottom <= y0 || o.top >= y1) continue;
      if (o.right <= s.left) left_limit = std::max(left_limit, static_cast<int>(std::ceil(o.right)));
      if (o.left >= s.right) right_limit = std::min(right_limit, static_cast<int>(std::floor(o.left)));
    }

    const int background = background_of(image, left, right, y0, y1);
    const int gap = std::max(1, static_cast<int>(LINE_GAP_SHARE * height));
    const double pad = LINE_PAD_SHARE * height;
    // Only an edge that cuts through ink was cut short; a box that ends in blank margin is whole,
    // and whatever lies beyond it (an icon, a border, the next column) is not part of the line.
    auto cut_through = [&](int edge) {
      for (int x = std::max(0, edge - 2); x <= std::min(image.width - 1, edge + 2); ++x)
        if (column_has_ink(image, x, y0, y1, background)) return true;
      return false;
    };
    const int new_left = cut_through(left) ? follow_ink(image, left, -1, left_limit, y0, y1, background, gap) : left;
    const int new_right =
        cut_through(right) ? follow_ink(image, right, +1, right_limit, y0, y1, background, gap) : right;

    const double length = std::hypot(run, rise);
    const double ux = run / length, uy = rise / length;
    // The padding never reaches into a neighbouring line or past the image.
    const double grow_left = s.left - std::max({0.0, static_cast<double>(left_limit), new_left - pad});
    const double grow_right = std::min({static_cast<double>(image.width), static_cast<double>(right_limit),
                                        new_right + 1 + pad}) - s.right;
    // Only ink outside the box widens it; the box's own margin is the detector's and stays.
    if (new_left < left && grow_left > 0) shift_edge(box, 0, 3, -ux, -uy, grow_left);
    if (new_right > right && grow_right > 0) shift_edge(box, 1, 2, ux, uy, grow_right);
  }
}

}  // namespace velmora
