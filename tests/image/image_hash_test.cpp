/*
 * Tests the fingerprints used to compare images: a 64-bit hash of brightness steps and a small
 * grey signature, each with its distance function. Striped and half-black images give bits and
 * bytes that can be worked out by hand. A further test takes both fingerprints from a colour image
 * and from its grey copy, and they must agree exactly.
 */
#include "image/image_hash.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmora {
namespace {

/// Nine columns of the given grey levels, each `cell` pixels wide, eight rows of `cell` pixels.
RgbImage columns(const std::vector<int>& levels, int cell) {
  // Nine levels give a grid of 9 × 8 square cells, so a reduction to that size averages only equal
  // pixels and returns the levels unchanged.
  RgbImage image(static_cast<int>(levels.size()) * cell, 8 * cell);
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const auto v = static_cast<std::uint8_t>(levels[i]);
    image.fill_rect(static_cast<int>(i) * cell, 0, static_cast<int>(i + 1) * cell, image.height, v, v, v);
  }
  return image;
}

TEST(PerceptualHash, BitsFollowBrightnessSteps) {
  struct Row {
    const char* name;
    std::vector<int> levels;
    std::uint64_t expected;
  };
  // Nine columns have eight neighbouring pairs, and eight rows of them fill the 64 bits. A bit is
  // set when the right cell is brighter; equal cells give 0. One rise at the left makes each row
  // 10000000, or 0x80.
  const std::vector<Row> rows = {
      {"flat image is all zeros", {100, 100, 100, 100, 100, 100, 100, 100, 100}, 0},
      {"rising left to right is all ones", {0, 10, 20, 30, 40, 50, 60, 70, 80}, ~std::uint64_t{0}},
      {"falling is all zeros", {80, 70, 60, 50, 40, 30, 20, 10, 0}, 0},
      // Only the first pair rises: the top bit of every row byte.
      {"first pair rises", {0, 200, 200, 200, 200, 200, 200, 200, 200}, 0x8080808080808080ull},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(perceptual_hash(columns(row.levels, 4)), row.expected);
    // With one-pixel cells the image is already 9 × 8, so the hash must not depend on the scale.
    EXPECT_EQ(perceptual_hash(columns(row.levels, 1)), row.expected);
  }
  EXPECT_EQ(perceptual_hash(RgbImage{}), 0u);
}

TEST(HashDistance, CountsDifferingBits) {
  EXPECT_EQ(hash_distance(0, 0), 0);
  EXPECT_EQ(hash_distance(0, ~std::uint64_t{0}), 64);
  // 1011 and 0001 differ in 1010, which has two bits set.
  EXPECT_EQ(hash_distance(0b1011, 0b0001), 2);
}

TEST(ImageSignature, GreyBoxReduction) {
  RgbImage image(32, 32, 255, 255, 255);
  image.fill_rect(0, 0, 16, 32, 0, 0, 0);  // left half black
  // Each of the 2 × 2 cells covers 16 × 16 pixels on one side of the edge, so no cell mixes black
  // and white.
  const auto sig = image_signature(image, 2);
  ASSERT_EQ(sig.size(), 4u);
  EXPECT_EQ(sig, (std::vector<std::uint8_t>{0, 255, 0, 255}));
  EXPECT_EQ(image_signature(image).size(), 256u);
  EXPECT_TRUE(image_signature(RgbImage{}).empty());
  EXPECT_TRUE(image_signature(image, 0).empty());
  // Luma weights: pure red is 76, pure green 150, pure blue 29.
  EXPECT_EQ(image_signature(RgbImage(4, 4, 255, 0, 0), 1), std::vector<std::uint8_t>{76});
  EXPECT_EQ(image_signature(RgbImage(4, 4, 0, 255, 0), 1), std::vector<std::uint8_t>{150});
  EXPECT_EQ(image_signature(RgbImage(4, 4, 0, 0, 255), 1), std::vector<std::uint8_t>{29});
}

TEST(ImageFingerprints, FromGreyEqualFromColour) {
  // Colour stripes of unequal widths, so the box reduction weighs partial pixels.
  RgbImage image(37, 23);
  // At the last column, x = 36, red is 252 and green is 75, so neither wraps round.
  for (int x = 0; x < image.width; ++x)
    image.fill_rect(x, 0, x + 1, image.height, static_cast<std::uint8_t>(7 * x), static_cast<std::uint8_t>(255 - 5 * x),
                    static_cast<std::uint8_t>(x % 3 == 0 ? 240 : 20));
  image.fill_rect(0, 10, 37, 13, 0, 0, 0);
  const GreyImage grey = to_grey(image);
  EXPECT_EQ(perceptual_hash(grey), perceptual_hash(image));
  // Keeps the comparison above from passing merely because both hashes are zero.
  EXPECT_NE(perceptual_hash(grey), 0u);
  for (int side : {1, 5, 16}) EXPECT_EQ(image_signature(grey, side), image_signature(image, side)) << side;
  EXPECT_EQ(perceptual_hash(GreyImage{}), 0u);
  EXPECT_TRUE(image_signature(GreyImage{}).empty());
  EXPECT_TRUE(image_signature(grey, 0).empty());
}

TEST(SignatureDistance, MeanAbsoluteDifference) {
  struct Row {
    const char* name;
    std::vector<std::uint8_t> a, b;
    double expected;
  };
  // The second row gives (1 + 0 + 2 + 0) / 4 = 0.75. Signatures that cannot be compared, even two
  // empty ones, get 255, the largest possible difference, so they do not pass for similar.
  const std::vector<Row> rows = {
      {"identical", {1, 2, 3}, {1, 2, 3}, 0.0},
      {"mean of differences", {0, 10, 20, 30}, {1, 10, 18, 30}, 0.75},
      {"different lengths", {1, 2, 3}, {1, 2}, 255.0},
      {"empty", {}, {}, 255.0},
      {"one empty", {1}, {}, 255.0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_DOUBLE_EQ(signature_distance(row.a, row.b), row.expected);
  }
}

}  // namespace
}  // namespace velmora
