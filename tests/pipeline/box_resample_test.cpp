/*
 * Checks box_resize and to_grey on images of one to four pixels, so every expected byte can be
 * worked out by hand. Grey cases run from a table that compares size and pixels, while the colour
 * cases go through RgbImage.
 */
#include "pipeline/box_resample.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmora {
namespace {

GreyImage grey(int w, int h, std::vector<std::uint8_t> pixels) { return GreyImage{w, h, std::move(pixels)}; }

TEST(BoxResize, EachOutputPixelIsTheMeanOfTheAreaItCovers) {
  struct Row {
    const char* name;
    GreyImage in;
    int w, h;
    std::vector<std::uint8_t> expected;
  };
  // With three pixels made into two, each output covers 1.5 inputs: (0 + 0.5 × 90) / 1.5 = 30 and
  // (0.5 × 90 + 180) / 1.5 = 150. The mean of 0 and 1 is 0.5, which must round up to 1.
  const std::vector<Row> rows = {
      {"halving pairs", grey(4, 1, {0, 100, 200, 50}), 2, 1, {50, 125}},
      {"three to two weighs the shared pixel by half", grey(3, 1, {0, 90, 180}), 2, 1, {30, 150}},
      {"rows and columns", grey(2, 2, {0, 100, 200, 100}), 1, 1, {100}},
      {"rounding to nearest", grey(2, 1, {0, 1}), 1, 1, {1}},
      {"enlarging repeats", grey(1, 1, {77}), 3, 2, {77, 77, 77, 77, 77, 77}},
      {"same size is a copy", grey(2, 1, {5, 6}), 2, 1, {5, 6}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const GreyImage out = box_resize(row.in, row.w, row.h);
    EXPECT_EQ(out.width, row.w);
    EXPECT_EQ(out.height, row.h);
    EXPECT_EQ(out.pixels, row.expected);
  }
  EXPECT_THROW((void)box_resize(grey(0, 0, {}), 1, 1), std::invalid_argument);
  EXPECT_THROW((void)box_resize(grey(1, 1, {0}), 0, 1), std::invalid_argument);
}

TEST(BoxResize, ColourChannelsStaySeparate) {
  RgbImage image(2, 1);
  image.at(0, 0)[0] = 0;
  image.at(1, 0)[0] = 200;  // red channel only differs
  const RgbImage out = box_resize(image, 1, 1);
  // Only the first channel was written, so the 255s also rely on a new RgbImage starting white.
  EXPECT_EQ(out.pixels, (std::vector<std::uint8_t>{100, 255, 255}));
}

TEST(ToGrey, Luma601) {
  RgbImage image(3, 1);
  image.fill_rect(0, 0, 1, 1, 255, 0, 0);
  image.fill_rect(1, 0, 2, 1, 0, 255, 0);
  image.fill_rect(2, 0, 3, 1, 10, 20, 30);
  // 0.299 × 255 = 76.2; 0.587 × 255 = 149.7; 2.99 + 11.74 + 3.42 = 18.15
  EXPECT_EQ(to_grey(image).pixels, (std::vector<std::uint8_t>{76, 150, 18}));
}

}  // namespace
}  // namespace velmora
