#include "ocr/flat_rows.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmora {
namespace {

constexpr int WIDTH = 100;  // a margin of 4 rows (the least), runs of 12 rows and more are cut

// A white image `height` rows high with a dark stripe pattern (like text) in rows [from, to).
std::vector<float> page(int height, const std::vector<std::pair<int, int>>& text) {
  std::vector<float> pixels(static_cast<std::size_t>(WIDTH) * height * 3, 255.0f);
  for (const auto& [from, to] : text)
    for (int y = from; y < to; ++y)
      for (int x = (y % 2) * 3; x < WIDTH; x += 6)
        for (int c = 0; c < 3; ++c) pixels[(static_cast<std::size_t>(y) * WIDTH + x) * 3 + c] = 20.0f;
  return pixels;
}

int kept_rows(const std::vector<RowSpan>& spans) { return spans.empty() ? 0 : spans.back().to + spans.back().rows; }

TEST(FlatRows, LeavesOutLongBlankRunsWithAMargin) {
  struct Case {
    const char* name;
    int height;
    std::vector<std::pair<int, int>> text;
    int align;
    std::vector<RowSpan> expected;
  };
  const std::vector<Case> cases = {
      // Text everywhere: nothing to leave out.
      {"busy", 64, {{0, 64}}, 32, {{0, 0, 64}}},
      // Short gaps (under three margins) stay.
      {"short gaps", 64, {{0, 20}, {30, 64}}, 1, {{0, 0, 64}}},
      // Blank below the text: cut to a margin after it, and back to a multiple of 8.
      {"blank bottom", 64, {{0, 20}}, 8, {{0, 0, 24}}},
      // Blank above: the top goes, a margin before the text stays.
      {"blank top", 64, {{40, 64}}, 8, {{32, 0, 32}}},
      // A gap between two blocks keeps a margin on both sides.
      {"gap", 80, {{0, 20}, {60, 80}}, 1, {{0, 0, 24}, {56, 24, 24}}},
      // Alignment gives rows back to the last cut, on its content side.
      {"aligned gap", 80, {{0, 20}, {60, 80}}, 20, {{0, 0, 36}, {56, 36, 24}}},
      // A blank page is kept whole rather than emptied.
      {"blank", 64, {}, 32, {{0, 0, 64}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto spans = rows_with_content(page(c.height, c.text), WIDTH, c.height, c.align);
    ASSERT_EQ(spans.size(), c.expected.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
      EXPECT_EQ(spans[i].from, c.expected[i].from) << i;
      EXPECT_EQ(spans[i].to, c.expected[i].to) << i;
      EXPECT_EQ(spans[i].rows, c.expected[i].rows) << i;
    }
    EXPECT_EQ(kept_rows(spans) % c.align, 0);
  }
}

TEST(FlatRows, SlightNoiseIsStillFlatButFaintTextIsNot) {
  std::vector<float> pixels = page(64, {{0, 10}});
  // JPEG-like noise of a few levels below the text.
  for (std::size_t i = 10 * WIDTH * 3; i < pixels.size(); i += 7) pixels[i] -= 5.0f;
  EXPECT_EQ(kept_rows(rows_with_content(pixels, WIDTH, 64, 1)), 14);
  // A grey line of text at 40 levels below white, far down.
  for (int x = 0; x < WIDTH; x += 5) pixels[(static_cast<std::size_t>(60) * WIDTH + x) * 3] = 215.0f;
  EXPECT_GT(kept_rows(rows_with_content(pixels, WIDTH, 64, 1)), 14);
}

TEST(FlatRows, RefusesMalformedInput) {
  const auto spans = rows_with_content({}, WIDTH, 10, 1);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].rows, 10);
  EXPECT_EQ(rows_with_content({}, 0, 0, 1).front().rows, 0);
}

TEST(FlatRows, BoxesMoveBackByTheSpanOfTheirMiddle) {
  const std::vector<RowSpan> spans = {{0, 0, 24}, {56, 24, 24}};
  EXPECT_DOUBLE_EQ(source_row(spans, 10, 12), 12);   // first span: unmoved
  EXPECT_DOUBLE_EQ(source_row(spans, 30, 30), 62);   // second span: moved by 32
  // A corner above the join still moves with its box's middle.
  EXPECT_DOUBLE_EQ(source_row(spans, 30, 22), 54);
  EXPECT_DOUBLE_EQ(source_row({}, 5, 7), 7);
}

}  // namespace
}  // namespace velmora
