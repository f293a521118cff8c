/*
 * Checks the stored form of recognised lines: one row per line with left, top, right and bottom in
 * ten-thousandths, then the text. The same layout and scale must hold in both directions, so a
 * line that is encoded and decoded comes back with its place and text.
 */
#include "ocr/line_positions.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Top and bottom are not kept as such: 0.2 and 0.25 become centre 0.225 and height 0.05, from
// which the encoder must regain 2000 and 2500.
OcrLine line(std::string text, double left, double top, double right, double bottom) {
  OcrLine l;
  l.text = std::move(text);
  l.left = left;
  l.right = right;
  l.center = (top + bottom) / 2.0;
  l.height = bottom - top;
  return l;
}

TEST(LinePositions, StoredFormRoundTrips) {
  const OcrLines lines = {line("交易单号 4200001234567890", 0.1, 0.2, 0.9, 0.25), line("¥-35.00", 0.3, 0.5, 0.7, 0.6)};
  const std::string stored = encode_line_positions(lines);
  EXPECT_EQ(stored, "1000 2000 9000 2500 交易单号 4200001234567890\n3000 5000 7000 6000 ¥-35.00\n");
  const OcrLines back = decode_line_positions(stored);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].text, lines[0].text);
  EXPECT_NEAR(back[0].left, 0.1, 1e-9);
  EXPECT_NEAR(back[0].right, 0.9, 1e-9);
  EXPECT_NEAR(back[1].center, 0.55, 1e-9);
  EXPECT_NEAR(back[1].height, 0.1, 1e-9);
}

TEST(LinePositions, UnplacedLinesAndDamagedRowsAreLeftOut) {
  struct Row {
    const char* name;
    std::string stored;
    std::size_t lines;
  };
  const Row rows[] = {
      {"empty", "", 0},
      {"no text", "1 2 3 4 \n", 0},
      {"three numbers only", "1 2 3 x\n", 0},
      {"right edge before left", "50 2 30 4 a\n", 0},
      {"one good row among bad ones", "garbage\n10 20 30 40 ok\n1 2\n", 1},
      {"no final line feed", "10 20 30 40 ok", 1},
  };
  // A bad row costs only itself.
  for (const Row& r : rows) EXPECT_EQ(decode_line_positions(r.stored).size(), r.lines) << r.name;
  EXPECT_EQ(encode_line_positions({line("no width known", 0, 0.1, 0, 0.2)}), "");
}

}  // namespace
}  // namespace velmora
