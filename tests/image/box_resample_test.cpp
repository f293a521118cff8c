/*
 * Checks box_resize and to_grey against means worked by hand and against a slow reference. Small
 * grey rows fix exact results, rounding and the refused sizes. A large pseudo-random colour image
 * then goes through several reductions, and area_average recomputes a few of the resulting pixels
 * in double precision for comparison. The last tests show that channels do not mix and that grey
 * uses weighted luma.
 */
#include "image/box_resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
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
  // In the three-to-two row each output pixel covers 1.5 source pixels: (0 × 1 + 90 × 0.5) / 1.5 =
  // 30 and (90 × 0.5 + 180 × 1) / 1.5 = 150. The mean of 0 and 1 is 0.5, which must round up to 1.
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
  // A side of zero in the source or in the target is an error, not an empty result.
  EXPECT_THROW((void)box_resize(grey(0, 0, {}), 1, 1), std::invalid_argument);
  EXPECT_THROW((void)box_resize(grey(1, 1, {0}), 0, 1), std::invalid_argument);
}

/// Exact area average of output pixel (ox, oy), channel c, in double precision.
double area_average(const RgbImage& image, int out_w, int out_h, int ox, int oy, int c) {
  const double sx = static_cast<double>(image.width) / out_w;
  const double sy = static_cast<double>(image.height) / out_h;
  double sum = 0.0, area = 0.0;
  // Starts at the first row touched, even partly, and ends before the rounded-up lower edge. The
  // min keeps a floating-point excess in that edge from reading past the last row.
  for (int y = static_cast<int>(oy * sy); y < std::min(image.height, static_cast<int>(std::ceil((oy + 1) * sy))); ++y) {
    // Height of the overlap between source row y and the output pixel, 1 for a row that is fully
    // covered and less at a cut edge.
    const double wy = std::min(y + 1.0, (oy + 1) * sy) - std::max<double>(y, oy * sy);
    for (int x = static_cast<int>(ox * sx); x < std::min(image.width, static_cast<int>(std::ceil((ox + 1) * sx))); ++x) {
      const double wx = std::min(x + 1.0, (ox + 1) * sx) - std::max<double>(x, ox * sx);
      sum += wx * wy * image.at(x, y)[c];
      area += wx * wy;
    }
  }
  return sum / area;
}

TEST(BoxResize, MatchesTheExactAreaAverageWithinOneLevel) {
  // Every reduction path: few rows per output row (16-bit fixed point, fixed taps), many rows
  // (floats), and the fingerprint sizes. Tolerance: one grey level.
  RgbImage image(1080, 2340);
  std::uint32_t seed = 12345;
  for (auto& v : image.pixels) {
    // Unsigned overflow wraps, so the fixed seed gives the same image on each run. The top byte is
    // taken because the low bits of such a generator repeat quickly.
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<std::uint8_t>(seed >> 24);
  }
  struct Row {
    const char* name;
    int w, h;
  };
  const std::vector<Row> rows = {{"analysis image", 332, 720}, {"halved", 540, 1170},
                                 {"signature", 16, 16},        {"difference hash", 9, 8},
                                 {"wide only", 100, 2340}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const RgbImage out = box_resize(image, row.w, row.h);
    // The first and last pixels test the edge handling, the middle one an ordinary position.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {row.w / 2, row.h / 3}, {row.w - 1, row.h - 1}}) {
      for (int c = 0; c < 3; ++c) {
        EXPECT_LE(std::abs(out.at(x, y)[c] - area_average(image, row.w, row.h, x, y, c)), 1.0)
            << "pixel " << x << "," << y << " channel " << c;
      }
    }
  }
}

TEST(BoxResize, ColourChannelsStaySeparate) {
  RgbImage image(2, 1);
  image.at(0, 0)[0] = 0;
  image.at(1, 0)[0] = 200;  // red channel only differs
  const RgbImage out = box_resize(image, 1, 1);
  // A new image starts white, so green and blue stay 255 while red becomes (0 + 200) / 2 = 100.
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
