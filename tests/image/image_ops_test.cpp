/*
 * Tests the cropping, turning and scaling steps applied to loaded images. For crops and quarter
 * turns the source image stores each pixel's own coordinates as its colour, so one probe proves
 * where a result pixel came from. The scaling tests use flat colours and mainly check the sides,
 * since fit_into, make_thumb and resize_exact differ in how they choose the size.
 */
#include "image/image_ops.h"

#include <gtest/gtest.h>

#include <vector>

#include "fixtures/image_fixtures.h"
#include "image/image_loading.h"
#include "test_support.h"

namespace velmora {
namespace {

using testing::colour_distance;

/// Image whose pixel (x, y) is (x, y, 7) so every position is recognisable (sides below 256).
RgbImage coordinates(int w, int h) {
  RgbImage image(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = image.at(x, y);
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = 7;
    }
  }
  return image;
}

TEST(CropAndTurn, BoxIsClampedAndTurned) {
  struct Row {
    const char* name;
    PixelBox box;
    bool landscape;
    int extra;
    int width, height;
    int probe_x, probe_y;     // a pixel of the result ...
    int source_x, source_y;   // ... and where it comes from in the 100 × 50 source
  };
  // The right and bottom edges of a box are exclusive, so {10, 5, 30, 25} gives 20 × 20. A
  // clockwise turn moves the source's top-left pixel to the top right, here (49, 0). The automatic
  // turn comes first and the extra angle adds to it, so 90 more makes a half turn and that pixel
  // ends at (99, 49).
  const std::vector<Row> rows = {
      {"box larger than the image gives the whole image", {-10, -10, 5000, 5000}, false, 0, 100, 50, 99, 49, 99, 49},
      {"inner box", {10, 5, 30, 25}, false, 0, 20, 20, 0, 0, 10, 5},
      {"empty box keeps one pixel", {40, 20, 40, 20}, false, 0, 1, 1, 0, 0, 40, 20},
      {"box outside clamps to the last pixel", {500, 500, 600, 600}, false, 0, 1, 1, 0, 0, 99, 49},
      {"landscape crop turns clockwise", {0, 0, 100, 50}, true, 0, 50, 100, 49, 0, 0, 0},
      {"portrait crop is not turned", {0, 0, 20, 40}, true, 0, 20, 40, 0, 0, 0, 0},
      {"landscape turn then extra 90 gives the width back", {0, 0, 100, 50}, true, 90, 100, 50, 99, 49, 0, 0},
      {"extra 180", {0, 0, 100, 50}, false, 180, 100, 50, 0, 0, 99, 49},
      {"extra -90 is anticlockwise", {0, 0, 100, 50}, false, -90, 50, 100, 0, 99, 0, 0},
  };
  const RgbImage source = coordinates(100, 50);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const RgbImage out = crop_and_turn(source, row.box, row.landscape, row.extra);
    ASSERT_EQ(out.width, row.width);
    ASSERT_EQ(out.height, row.height);
    // No tolerance, because quarter turns move pixels without blending them.
    EXPECT_EQ(colour_distance(out, row.probe_x, row.probe_y, {row.source_x, row.source_y, 7}), 0);
  }
}

TEST(CropAndTurn, OddAngleGrowsTheCanvasWithWhiteCorners) {
  const RgbImage source(40, 20, 0, 0, 0);
  const RgbImage out = rotate_clockwise(source, 45);
  // At 45 degrees a 40 × 20 image needs (40 + 20) × 0.707, about 42 pixels, on each side.
  EXPECT_GT(out.width, 40);
  EXPECT_GT(out.height, 20);
  EXPECT_LE(colour_distance(out, 0, 0, {255, 255, 255}), 2);
  EXPECT_LE(colour_distance(out, out.width / 2, out.height / 2, {0, 0, 0}), 2);
}

TEST(CroppedImage, LoadsThenCrops) {
  testing::TempDir dir;
  testing::save_with(coordinates(100, 50), dir / "c.png", "png");
  const RgbImage out = cropped_image(dir / "c.png", {10, 5, 30, 25}, false, 0);
  ASSERT_EQ(out.width, 20);
  // Pixel (3, 4) of the crop is (10 + 3, 5 + 4) of the file.
  EXPECT_EQ(colour_distance(out, 3, 4, {13, 9, 7}), 0);
  // The loading error passes through to the caller unchanged.
  EXPECT_THROW((void)cropped_image(dir / "missing.png", {0, 0, 1, 1}, false, 0), ImageError);
}

TEST(FitInto, ScalesIntoTheBox) {
  struct Row {
    const char* name;
    int w, h, box_w, box_h;
    bool enlarge;
    int out_w, out_h;
  };
  // The smaller of the two side ratios decides: 1000 × 500 into 250 × 1000 uses 0.25, not 2. A
  // ratio of 0.995 is close enough to 1 to leave the image alone, so a result can be slightly
  // wider than its box. A box of 0 × 0 counts as 1 × 1, and neither side of the result drops below
  // one pixel.
  const std::vector<Row> rows = {
      {"scale 1 after the limit returns the image", 1000, 500, 1005, 1000, false, 1000, 500},
      {"halved", 1000, 500, 500, 500, false, 500, 250},
      {"narrow box decides", 1000, 500, 250, 1000, false, 250, 125},
      {"within 1 % is unchanged", 1000, 500, 995, 1000, false, 1000, 500},
      {"enlarging when allowed", 100, 50, 300, 300, true, 300, 150},
      {"no enlarging by default", 100, 50, 300, 300, false, 100, 50},
      {"box sides raised to 1", 100, 50, 0, 0, false, 1, 1},
      {"halves round to even", 25, 10, 5, 100, false, 5, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const RgbImage out = fit_into(RgbImage(row.w, row.h, 90, 120, 200), row.box_w, row.box_h, row.enlarge);
    EXPECT_EQ(out.width, row.out_w);
    EXPECT_EQ(out.height, row.out_h);
    EXPECT_LE(colour_distance(out, out.width / 2, out.height / 2, {90, 120, 200}), 1);
  }
  // An empty image comes back empty, so no ratio is taken from a side of zero.
  EXPECT_TRUE(fit_into(RgbImage{}, 10, 10).empty());
}

TEST(MakeThumb, LongestSideAtMostTheLimit) {
  struct Row {
    const char* name;
    int w, h, limit, out_w, out_h;
  };
  // The short side is rounded: 1170 × 160 / 2532 = 73.9 gives 74. Unlike fit_into, the limit is
  // strict, so 161 pixels are reduced although the change is under 1 %.
  const std::vector<Row> rows = {
      {"tall", 1170, 2532, 160, 74, 160},
      {"wide", 2000, 1000, 160, 160, 80},
      {"already small", 100, 60, 160, 100, 60},
      {"one pixel over", 161, 161, 160, 160, 160},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const RgbImage out = make_thumb(RgbImage(row.w, row.h), row.limit);
    EXPECT_EQ(out.width, row.out_w);
    EXPECT_EQ(out.height, row.out_h);
  }
}

TEST(ResizeExact, ShrinkingKeepsFlatColourAndHitsTheSize) {
  // The ratios differ slightly, 3.243 across and 3.25 down, because the requested size is met
  // exactly rather than the proportions kept.
  const RgbImage out = resize_exact(RgbImage(1080, 2340, 30, 60, 90), 333, 720);
  ASSERT_EQ(out.width, 333);
  ASSERT_EQ(out.height, 720);
  EXPECT_LE(colour_distance(out, 0, 0, {30, 60, 90}), 1);
  // The last pixel would show a dark or light edge if the averaging reached beyond the image.
  EXPECT_LE(colour_distance(out, 332, 719, {30, 60, 90}), 1);
}

}  // namespace
}  // namespace velmora
