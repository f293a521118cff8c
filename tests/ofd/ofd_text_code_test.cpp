/*
 * Checks the two steps that position OFD text. Advance lists, where "g count value" stands for a
 * repeated value, are expanded into plain numbers, and characters are then placed by walking along
 * such lists. Limits and malformed input are part of the contract: output stops at the given
 * maximum, and values read before an error are kept.
 */
#include "ofd/ofd_text_code.h"

#include <gtest/gtest.h>

namespace velmora::ofd {
namespace {

TEST(OfdTextCode, AdvancesExpandTheirRepeats) {
  struct Row {
    const char* name;
    const char* text;
    std::size_t max;
    std::vector<double> want;
  };
  const std::vector<Row> rows = {
      {"plain list", "1.5 2 2.5", 10, {1.5, 2, 2.5}},
      {"a repeat", "g 3 1.5875", 10, {1.5875, 1.5875, 1.5875}},
      {"repeats and plain values mixed", "1 g 2 3 4 g 1 5", 10, {1, 3, 3, 4, 5}},
      {"negative jumps back", "g 2 2.5 -67.5", 10, {2.5, 2.5, -67.5}},
      {"a huge repeat is cut at the limit", "g 100000000000 1", 4, {1, 1, 1, 1}},
      {"a malformed repeat ends reading", "2 g x 1", 10, {2}},
      {"a fractional count is malformed", "g 2.5 1", 10, {}},
      {"empty", "", 10, {}},
  };
  for (const Row& row : rows) EXPECT_EQ(parse_deltas(row.text, row.max), row.want) << row.name;
}

TEST(OfdTextCode, CharactersArePlacedByTheirAdvancesThenByTheirOwnWidth) {
  // Two advances serve four characters: 10 + 3 = 13, then 13 + 1.5 = 14.5. The list is then used
  // up, so the digit 5 adds half of the size 3.0 and the last character starts at 16.
  const auto placed = place_chars("年05月", 10.0, 4.0, {3.0, 1.5}, {}, 3.0);
  ASSERT_EQ(placed.size(), 4u);
  EXPECT_EQ(placed[0].text, "年");
  EXPECT_DOUBLE_EQ(placed[0].x, 10.0);
  EXPECT_DOUBLE_EQ(placed[1].x, 13.0);
  EXPECT_DOUBLE_EQ(placed[2].x, 14.5);
  EXPECT_DOUBLE_EQ(placed[3].x, 16.0) << "past the advances: an ASCII digit moves half an em";
  EXPECT_DOUBLE_EQ(placed[3].y, 4.0);
}

TEST(OfdTextCode, VerticalAdvancesMoveToTheNextLine) {
  // One gap between two characters uses one entry of both lists: x goes back by 5 while y goes
  // down by 4.5.
  const auto placed = place_chars("ab", 0.0, 0.0, {-5.0}, {4.5}, 4.0);
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_DOUBLE_EQ(placed[1].x, -5.0);
  EXPECT_DOUBLE_EQ(placed[1].y, 4.5);
}

}  // namespace
}  // namespace velmora::ofd
