/*
 * Exercises ImageCache and load_cropped_cached, which keeps its results in such a cache. Entries
 * are found by a path plus a list of numbers, and they leave in order of last use when either the
 * entry count or the byte budget is exceeded. The tests fill a small cache, touch chosen entries
 * and then look at what is left, so the order of put and get calls matters.
 */
#include "image/image_cache.h"

#include <gtest/gtest.h>

#include "fixtures/image_fixtures.h"
#include "test_support.h"

namespace velmora {
namespace {

ImageCacheKey key(const std::string& path, double v = 0) { return ImageCacheKey{path, {v}}; }

TEST(ImageCache, LeastRecentlyUsedEntryLeavesFirst) {
  ImageCache cache(2);
  cache.put(key("A"), RgbImage(1, 1));
  cache.put(key("B"), RgbImage(2, 2));
  // This get counts as a use and makes B the oldest entry. Without it the third put would push out
  // A.
  ASSERT_NE(cache.get(key("A")), nullptr);
  cache.put(key("C"), RgbImage(3, 3));
  EXPECT_NE(cache.get(key("A")), nullptr);
  EXPECT_EQ(cache.get(key("B")), nullptr);
  EXPECT_NE(cache.get(key("C")), nullptr);
  EXPECT_EQ(cache.size(), 2u);
}

TEST(ImageCache, ByteBudgetEvictsBeforeTheCountDoes) {
  // Room for 8 entries but only 2 × 10 × 10 × 3 bytes: the third image pushes the first out.
  ImageCache cache(8, 600);
  cache.put(key("A"), RgbImage(10, 10));
  cache.put(key("B"), RgbImage(10, 10));
  // Two images of 10 × 10 × 3 bytes fill the budget exactly, and reaching it evicts nothing.
  EXPECT_EQ(cache.bytes(), 600u);
  cache.put(key("C"), RgbImage(10, 10));
  EXPECT_EQ(cache.get(key("A")), nullptr);
  EXPECT_NE(cache.get(key("B")), nullptr);
  EXPECT_EQ(cache.bytes(), 600u);
  // An image larger than the whole budget is still held, alone, as the most recent.
  cache.put(key("D"), RgbImage(20, 20));
  // D takes 20 × 20 × 3 = 1200 bytes, twice the budget, so B and C both had to go.
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_NE(cache.get(key("D")), nullptr);
  cache.invalidate("D");
  EXPECT_EQ(cache.bytes(), 0u);
}

TEST(ImageCache, PutReplacesTheSameKey) {
  ImageCache cache(2);
  cache.put(key("A"), RgbImage(1, 1));
  cache.put(key("A"), RgbImage(5, 5));
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.get(key("A"))->width, 5);
}

TEST(ImageCache, InvalidateRemovesEveryVariantOfOnePath) {
  ImageCache cache(8);
  cache.put(key("/x/a.png", 1), RgbImage(1, 1));
  cache.put(key("/x/a.png", 2), RgbImage(1, 1));
  cache.put(key("/x/b.png", 1), RgbImage(1, 1));
  // Takes the path alone, so the entries with numbers 1 and 2 both leave.
  cache.invalidate("/x/a.png");
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_NE(cache.get(key("/x/b.png", 1)), nullptr);
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
}

TEST(ImageCache, EvictedImageStaysValidForItsHolder) {
  ImageCache cache(1);
  cache.put(key("A"), RgbImage(3, 3, 1, 2, 3));
  // The cache holds one entry, so the next put evicts A. The pixels must live on through this
  // result.
  const auto held = cache.get(key("A"));
  cache.put(key("B"), RgbImage(1, 1));
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->width, 3);
}

TEST(LoadCroppedCached, AnyChangeOfCropOrRotationMisses) {
  testing::TempDir dir;
  const auto path = dir / "s.png";
  testing::save_with(RgbImage(40, 20, 9, 9, 9), path, "png");
  ImageCache cache(8);
  const auto first = load_cropped_cached(&cache, path, 1.0, {0, 0, 40, 20}, false, 0);
  // Compares the returned pointers, so a second load with equal pixels would not pass.
  EXPECT_EQ(load_cropped_cached(&cache, path, 1.0, {0, 0, 40, 20}, false, 0), first);
  EXPECT_NE(load_cropped_cached(&cache, path, 2.0, {0, 0, 40, 20}, false, 0), first);
  EXPECT_NE(load_cropped_cached(&cache, path, 1.0, {0, 0, 30, 20}, false, 0), first);
  const auto turned = load_cropped_cached(&cache, path, 1.0, {0, 0, 40, 20}, true, 0);
  EXPECT_EQ(turned->width, 20);
  EXPECT_EQ(load_cropped_cached(&cache, path, 1.0, {0, 0, 40, 20}, false, 90)->width, 20);
  // The first call, the two changed arguments and the two turns make five keys; the repeated call
  // added none.
  EXPECT_EQ(cache.size(), 5u);
  // Without a cache the image is loaded and cropped directly.
  EXPECT_EQ(load_cropped_cached(nullptr, path, 1.0, {0, 0, 10, 10}, false, 0)->width, 10);
}

}  // namespace
}  // namespace velmora
