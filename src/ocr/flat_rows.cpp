#include "ocr/flat_rows.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace velmora {
namespace {

// Largest difference of one value between two rows that still counts as the same row: the noise
// of a JPEG or of a gentle gradient, far below the contrast of text.
constexpr float FLAT_TOLERANCE = 8.0f;

bool same_row(const float* a, const float* b, std::size_t values) {
  for (std::size_t i = 0; i < values; ++i)
    if (std::abs(a[i] - b[i]) > FLAT_TOLERANCE) return false;
  return true;
}

struct Cut {
  int from, to;  // rows [from, to) left out
};

}  // namespace

std::vector<RowSpan> rows_with_content(const std::vector<float>& pixels, int width, int height, int align) {
  if (width <= 0 || height <= 0 || pixels.size() < static_cast<std::size_t>(width) * height * 3) {
    return {RowSpan{0, 0, std::max(0, height)}};
  }
  align = std::max(1, align);
  // Margin kept next to content, and the shortest run worth shortening, scaled with the width
  // like the text itself (about a line's height, and three of them).
  const int margin = std::max(4, static_cast<int>(std::lround(width * 0.03)));
  const int shortest = 3 * margin;
  const std::size_t stride = static_cast<std::size_t>(width) * 3;
  const auto row = [&](int y) { return pixels.data() + y * stride; };
  std::vector<Cut> cuts;
  int y = 1;
  while (y < height) {
    if (!same_row(row(y), row(y - 1), stride)) {
      ++y;
      continue;
    }
    const int first = y - 1;
    while (y < height && same_row(row(y), row(y - 1), stride)) ++y;
    if (y - first < shortest) continue;  // rows [first, y) are flat
    // A margin on each side that touches content; the image's own edges need none.
    const Cut cut{first == 0 ? 0 : first + margin, y == height ? height : y - margin};
    if (cut.to - cut.from >= margin) cuts.push_back(cut);
  }
  // The copy's height stays a multiple of `align`: the last cuts give rows back.
  int cut_rows = 0;
  for (const Cut& c : cuts) cut_rows += c.to - c.from;
  for (int excess = cut_rows % align; excess > 0 && !cuts.empty();) {
    Cut& c = cuts.back();
    const int back = std::min(excess, c.to - c.from);
    // Rows go back on the content side: below a top cut, above the others.
    if (c.from == 0) c.to -= back;
    else c.from += back;
    excess -= back;
    if (c.from == c.to) cuts.pop_back();
  }
  if (cut_rows >= height) cuts.clear();  // nothing but flat rows: keep them all
  std::vector<RowSpan> spans;
  int from = 0, to = 0;
  for (const Cut& c : cuts) {
    if (c.from > from) spans.push_back({from, to, c.from - from});
    to += c.from - from;
    from = c.to;
  }
  if (height > from) spans.push_back({from, to, height - from});
  return spans;
}

double source_row(const std::vector<RowSpan>& spans, double anchor, double y) {
  if (spans.empty()) return y;
  // The last span starting at or above the anchor.
  const auto it =
      std::upper_bound(spans.begin(), spans.end(), anchor, [](double a, const RowSpan& s) { return a < s.to; });
  const RowSpan& s = it == spans.begin() ? spans.front() : *std::prev(it);
  return y + (s.from - s.to);
}

}  // namespace velmora
