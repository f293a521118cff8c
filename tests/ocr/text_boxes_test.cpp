#include "ocr/text_boxes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace velmora {
namespace {

// A probability map with filled axis-aligned rectangles [x0, x1] × [y0, y1] at probability p.
struct Blob {
  int x0, y0, x1, y1;
  float p;
};

std::vector<float> map_with(int w, int h, const std::vector<Blob>& blobs) {
  std::vector<float> map(static_cast<std::size_t>(w) * h, 0.0f);
  for (const Blob& b : blobs) {
    for (int y = b.y0; y <= b.y1; ++y) {
      for (int x = b.x0; x <= b.x1; ++x) map[static_cast<std::size_t>(y) * w + x] = b.p;
    }
  }
  return map;
}

TEST(TextBoxes, OneBoxPerRegionGrownByTheUnclipDistance) {
  // A 40 × 10 kernel (centres 10..49, 20..29: 39 × 9 between centres).
  const auto map = map_with(100, 60, {{10, 20, 49, 29, 0.9f}});
  const auto boxes = text_boxes_from_map(map, 100, 60);
  ASSERT_EQ(boxes.size(), 1u);
  const double w = 39, h = 9;
  const double grow = w * h * 1.5 / (2 * (w + h));
  EXPECT_NEAR(boxes[0].width(), w + 2 * grow, 1e-6);
  EXPECT_NEAR(boxes[0].height(), h + 2 * grow, 1e-6);
  EXPECT_NEAR(boxes[0].score, 0.9, 1e-6);
  // Top-left corner first, top edge horizontal.
  EXPECT_NEAR(boxes[0].xy[0], 10 - grow, 1e-6);
  EXPECT_NEAR(boxes[0].xy[1], 20 - grow, 1e-6);
  EXPECT_NEAR(boxes[0].xy[3], boxes[0].xy[1], 1e-9);
}

TEST(TextBoxes, FiltersByThresholdsAndSize) {
  struct Row {
    const char* name;
    std::vector<Blob> blobs;
    std::size_t expected;
  };
  const std::vector<Row> rows = {
      {"two separate lines", {{5, 5, 60, 14, 0.9f}, {5, 30, 60, 39, 0.8f}}, 2},
      {"below the binary threshold is background", {{5, 5, 60, 14, 0.25f}}, 0},
      {"weak region below the box threshold", {{5, 5, 60, 14, 0.5f}}, 0},
      {"thinner than the minimum side", {{5, 5, 60, 6, 0.9f}}, 0},
      {"a single pixel", {{5, 5, 5, 5, 0.9f}}, 0},
      {"empty map", {}, 0},
  };
  for (const Row& row : rows) {
    const auto map = map_with(80, 50, row.blobs);
    EXPECT_EQ(text_boxes_from_map(map, 80, 50).size(), row.expected) << row.name;
  }
}

TEST(TextBoxes, DiagonalNeighboursAreOneRegion) {
  TextBoxOptions options;
  options.box_threshold = 0.0f;  // the joined shape fills its rectangle poorly
  const auto touching = map_with(80, 50, {{5, 5, 20, 14, 0.9f}, {21, 15, 40, 24, 0.9f}});
  EXPECT_EQ(text_boxes_from_map(touching, 80, 50, options).size(), 1u);
  const auto apart = map_with(80, 50, {{5, 5, 20, 14, 0.9f}, {22, 15, 40, 24, 0.9f}});
  EXPECT_EQ(text_boxes_from_map(apart, 80, 50, options).size(), 2u);
}

TEST(TextBoxes, DilationJoinsSpeckledTextToItsLine) {
  // A strong line whose left end came out as isolated dots, as large bold digits sometimes do
  // at the fast level: no dot touches another or the line until the map is grown.
  auto map = map_with(100, 40, {{30, 10, 90, 21, 0.9f}});
  for (int y = 10; y <= 20; y += 2) {
    for (int x = 10; x <= 28; x += 2) map[static_cast<std::size_t>(y) * 100 + x] = 0.9f;
  }
  TextBoxOptions plain;
  const auto without = text_boxes_from_map(map, 100, 40, plain);
  ASSERT_EQ(without.size(), 1u);
  TextBoxOptions dilated;
  dilated.dilate = true;
  const auto with = text_boxes_from_map(map, 100, 40, dilated);
  ASSERT_EQ(with.size(), 1u);
  EXPECT_LT(with[0].xy[0], without[0].xy[0] - 10) << "the speckled start belongs to the box";
}

TEST(TextBoxes, MalformedMapGivesNothing) {
  EXPECT_TRUE(text_boxes_from_map({0.9f, 0.9f}, 10, 10).empty());
  EXPECT_TRUE(text_boxes_from_map({}, 0, 0).empty());
}

TEST(MinAreaBox, FitsRotatedRectangles) {
  // Corners of a 40 × 10 rectangle rotated by 10 degrees about (50, 50).
  const double a = 10.0 * M_PI / 180.0;
  std::vector<std::array<double, 2>> points;
  for (const auto& [dx, dy] : std::vector<std::pair<double, double>>{{-20, -5}, {20, -5}, {20, 5}, {-20, 5}, {0, 0}}) {
    points.push_back({50 + dx * std::cos(a) - dy * std::sin(a), 50 + dx * std::sin(a) + dy * std::cos(a)});
  }
  const TextBox box = min_area_box(points);
  EXPECT_NEAR(box.width(), 40, 1e-6);
  EXPECT_NEAR(box.height(), 10, 1e-6);
  // The top edge runs to the right and down by the rotation angle.
  EXPECT_NEAR(std::atan2(box.xy[3] - box.xy[1], box.xy[2] - box.xy[0]), a, 1e-6);
}

TEST(MinAreaBox, TallBoxKeepsItsHorizontalTopEdge) {
  const TextBox box = min_area_box({{0, 0}, {10, 0}, {10, 30}, {0, 30}});
  EXPECT_NEAR(box.width(), 10, 1e-9);
  EXPECT_NEAR(box.height(), 30, 1e-9);
  EXPECT_NEAR(box.xy[0], 0, 1e-9);
  EXPECT_NEAR(box.xy[1], 0, 1e-9);
}

}  // namespace
}  // namespace velmora
