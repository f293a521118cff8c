#include "ocr/line_extension.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

struct Block {
  int x0, x1;  // columns [x0, x1) of a glyph between rows 40 and 80, drawn as strokes
};

RgbImage page_with(const std::vector<Block>& glyphs) {
  RgbImage image(600, 120);
  for (const Block& g : glyphs)
    for (int y = 40; y < 80; ++y)
      for (int x = g.x0; x < g.x1; ++x)
        // Strokes 3 px wide every 8 px, and always one at the glyph's last column: like text,
        // less than half of a line is ink.
        if ((x - g.x0) % 8 < 3 || x == g.x1 - 1)
          for (int c = 0; c < 3; ++c) image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3 + c] = 20;
  return image;
}

OcrTextBox box(double left, double right, double top = 36, double bottom = 84) {
  OcrTextBox b;
  b.corners[0] = {left, top};
  b.corners[1] = {right, top};
  b.corners[2] = {right, bottom};
  b.corners[3] = {left, bottom};
  return b;
}

double left_of(const OcrTextBox& b) { return std::min(b.corners[0].x, b.corners[3].x); }
double right_of(const OcrTextBox& b) { return std::max(b.corners[1].x, b.corners[2].x); }

TEST(LineExtension, FollowsGlyphsTheDetectorLeftOut) {
  struct Row {
    std::string name;
    std::vector<Block> glyphs;
    std::vector<OcrTextBox> boxes;
    double left, right;  // expected edges of the first box
  };
  // Box height 48: a gap of up to 14 px continues the line, 7 px of padding are kept. Only an
  // edge that cuts through a glyph is followed.
  const std::vector<Row> rows = {
      {"lost first glyphs are taken in", {{100, 130}, {140, 170}, {180, 260}}, {box(182, 264)}, 93, 264},
      {"lost last glyph is taken in", {{100, 180}, {190, 220}}, {box(96, 176)}, 96, 227},
      {"a wide gap ends the line", {{100, 130}, {160, 260}}, {box(162, 264)}, 153, 264},
      {"a neighbouring line keeps its ink", {{100, 130}, {140, 260}}, {box(142, 264), box(96, 134)}, 134, 264},
      {"a box ending in blank margin is whole", {{100, 130}, {140, 260}}, {box(136, 264)}, 136, 264},
      {"nothing outside: the box stays", {{180, 260}}, {box(176, 264)}, 176, 264},
  };
  for (const auto& row : rows) {
    auto boxes = row.boxes;
    extend_lines_over_ink(page_with(row.glyphs), boxes);
    EXPECT_NEAR(left_of(boxes[0]), row.left, 1.0) << row.name;
    EXPECT_NEAR(right_of(boxes[0]), row.right, 1.0) << row.name;
    EXPECT_DOUBLE_EQ(boxes[0].corners[0].y, 36) << row.name << ": never moved vertically";
  }
}

TEST(LineExtension, RotatedOrTinyBoxesAndEmptyImagesAreLeftAlone) {
  const RgbImage image = page_with({{100, 130}, {140, 260}});
  std::vector<OcrTextBox> boxes{box(136, 264)};
  boxes[0].corners[1].y = 10;  // top edge rising 26 px over 128: too steep
  const auto before = boxes[0];
  extend_lines_over_ink(image, boxes);
  EXPECT_DOUBLE_EQ(boxes[0].corners[0].x, before.corners[0].x);

  std::vector<OcrTextBox> tiny{box(136, 264, 58, 63)};
  extend_lines_over_ink(image, tiny);
  EXPECT_DOUBLE_EQ(tiny[0].corners[0].x, 136);

  std::vector<OcrTextBox> any{box(0, 10)};
  extend_lines_over_ink(RgbImage{}, any);
  EXPECT_DOUBLE_EQ(any[0].corners[1].x, 10);
}

TEST(LineExtension, AWiderReadingOnlyCountsWhenItAddsTheCharactersOfANumber) {
  struct Row {
    const char* original;
    const char* widened;
    bool kept;
  };
  const Row rows[] = {
      {",630.71", "-2,630.71", true},        // the lost sign and thousands
      {"630.71", "-¥2,630.71", true},
      {"35.4", "35.47元", true},
      {"3,568.68", "-8,568.68", true},       // the cut "8" had been read as "3"
      {"35.41", "35.47元", true},
      {"3,568.68", "-8,568.08", false},      // more than the edge digit changed
      {"A568.68", "-8,568.68", false},       // only a digit at the edge may be replaced
      {"-35.47", "−35.47", false},           // a changed reading, not an addition
      {"南京青舍文化传播有限公司", "東南京青舍文化传播有限公司業", false},  // an icon read as a character
      {"12.00", "口12.00", false},
      {"12.00", "12.00", false},             // nothing added
      {"12.00", "12.50", false},
      {"", "12.00", false},
  };
  for (const Row& row : rows)
    EXPECT_EQ(widened_text_continues(row.original, row.widened), row.kept) << row.original << " -> " << row.widened;
}

}  // namespace
}  // namespace velmora
