/*
 * Checks how placed text objects become runs, reading text and searchable lines. The pages are
 * built directly as LoadedPage values of 200 by 100, with no archive or XML, so each expected
 * position can be worked out from the numbers in the test.
 */
#include "ofd/ofd_page_text.h"

#include <gtest/gtest.h>

namespace velmora::ofd {
namespace {

// The boundary starts one size above the baseline and the code sits one size below that, so the
// two add up to the wanted baseline: for 50 and size 4, 46 + 4.
TextObject text_at(double x, double baseline, const std::string& text, double size = 4.0, std::vector<double> dx = {}) {
  TextObject t;
  t.boundary = {x, baseline - size, 100.0, size * 1.5};
  t.size = size;
  t.codes.push_back({0.0, size, text, std::move(dx), {}});
  return t;
}

LoadedPage page_of(std::vector<PageObject> objects) {
  LoadedPage page;
  page.box = {0, 0, 200, 100};
  page.objects = std::move(objects);
  return page;
}

TEST(OfdPageText, RowsReadTopToBottomAndLeftToRight) {
  // Drawn in an order unlike reading: values before labels, the lower row first.
  const LoadedPage page = page_of({text_at(60, 50, "壹佰圆整"), text_at(10, 20.5, "发票号码："), text_at(10, 50, "价税合计"),
                                   text_at(40, 20, "12345678"), text_at(90, 50.3, "¥"), text_at(92, 50.3, "100.00")});
  // A space stands for a visible gap. 价税合计 ends at 10 + 4 × 4 = 26, far from 60, and gets one. The
  // yuan sign at 90 is an em wide and reaches past the figures at 92, so it gets none.
  EXPECT_EQ(page_reading_text(page), "发票号码： 12345678\n价税合计 壹佰圆整 ¥100.00")
      << "baselines a little apart share a row; a sign touching its figures reads as one word";
}

TEST(OfdPageText, ACodeOnSeveralLinesGivesSeveralRuns) {
  // Six characters have five steps. The third goes back by 4, from c at 4 to d at 0, and down by
  // 5, which starts a second run at baseline 10 + 5 = 15.
  TextObject t = text_at(10, 10, "abcdef", 4.0, {2, 2, -4, 2, 2});
  t.codes[0].dy = {0, 0, 5, 0, 0};
  const auto runs = page_text_runs(page_of({t}));
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].text, "abc");
  EXPECT_EQ(runs[1].text, "def");
  EXPECT_DOUBLE_EQ(runs[1].baseline, 15.0);
}

TEST(OfdPageText, PlacedLinesAreFractionsOfThePage) {
  const OcrLines lines = page_text_lines(page_of({text_at(20, 50, "合计"), text_at(30, 50, "¥5.00"), text_at(150, 50, "远处")}));
  // 合计 ends at 28 and the next run starts at 30, near enough to join; the one at 150 is not. The
  // joined line ends at 30 + 4 + 8 = 42, or 0.21 of the width.
  ASSERT_EQ(lines.size(), 2u) << "near runs join, a far one stands alone";
  EXPECT_EQ(lines[0].text, "合计 ¥5.00");
  EXPECT_NEAR(lines[0].left, 0.1, 1e-9);
  EXPECT_NEAR(lines[0].right, (30 + 4.0 + 4 * 2.0) / 200.0, 1e-9) << "the yuan sign an em, four ASCII characters half";
  // The line reaches from 0.88 of the size above the baseline to 0.12 below it, here 46.48 to
  // 50.48, so its centre is 0.4848 of the page height.
  EXPECT_NEAR(lines[0].center, (50 - 4 * 0.88 + 50 + 4 * 0.12) / 2 / 100.0, 1e-9);
  EXPECT_NEAR(lines[0].height, 0.04, 1e-9);
  EXPECT_EQ(lines[1].text, "远处");
}

TEST(OfdPageText, TurnedTextIsPlacedThroughItsMatrix) {
  TextObject t = text_at(10, 10, "章");
  t.ctm = {0, 1, -1, 0, 0, 0};  // a quarter turn: the baseline point (0, 4) goes to (-4, 0)
  const auto runs = page_text_runs(page_of({t}));
  ASSERT_EQ(runs.size(), 1u);
  // The turned point is added to the boundary's corner (10, 6): 10 - 4 gives left 6, and 6 + 0
  // gives baseline 6.
  EXPECT_DOUBLE_EQ(runs[0].left, 6.0);
  EXPECT_DOUBLE_EQ(runs[0].baseline, 6.0);
}

}  // namespace
}  // namespace velmora::ofd
