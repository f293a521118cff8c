/*
 * Draws synthetic payment screenshots and small hand-painted images, measures them with features()
 * and compares the outcome with known values. The measurements then go to classify(), which gives
 * a name and a score, or to fingerprint(), which gives a text key built from size and header hue.
 * On the hand-painted images the expected numbers follow from the rectangles, so a changed
 * sampling step or band position shows up there. rgb_to_hsv() is checked on its own.
 */
#include "learning/type_features.h"

#include <gtest/gtest.h>

#include "fixtures/synthetic_shots.h"
#include "learning/type_classifier.h"

namespace velmora {
namespace {

using testing::SyntheticShot;
using testing::ShotStyle;

TEST(TypeFeatures, GeneratedScreenshotsAreClassifiedByTheRules) {
  struct Row {
    const char* name;
    SyntheticShot shot;
    const char* expected;
    // Both bounds are inclusive, so a row with equal bounds, such as 0.95 and 0.95, pins the
    // score.
    double min_score;
    double max_score;
  };
  const Row rows[] = {
      {"WeChat-Pay-like bill", {ShotStyle::wechat, 1080, 2340, false, 1}, "微信支付", 0.6, 0.95},
      {"WeChat-Pay-like bill, dark", {ShotStyle::wechat, 1080, 2340, true, 2}, "微信支付（深色）", 0.6, 0.95},
      {"WeChat-Pay-like bill, other phone", {ShotStyle::wechat, 1242, 2688, false, 3}, "微信支付", 0.6, 0.95},
      {"Alipay-like bill", {ShotStyle::alipay, 1170, 2532, false, 4}, "支付宝", 0.95, 0.95},
      {"Alipay-like bill, dark", {ShotStyle::alipay, 1170, 2532, true, 5}, "支付宝（深色）", 0.95, 0.95},
      {"bank receipt on a phone", {ShotStyle::bank, 1080, 2340, false, 6}, "企业网银", 0.52, 0.9},
      {"bank receipt page, landscape", {ShotStyle::bank, 1600, 1000, false, 7}, "企业网银", 0.9, 0.9},
      {"long statement", {ShotStyle::long_list, 1125, 3000, false, 8}, "长截图·明细列表", 0.85, 0.85},
      {"other screenshot", {ShotStyle::other, 1080, 2340, false, 9}, "其他渠道", 0.5, 0.5},
      {"other screenshot, dark", {ShotStyle::other, 1080, 2340, true, 10}, "其他渠道（深色）", 0.5, 0.5},
      {"small other picture", {ShotStyle::other, 300, 300, false, 11}, "其他渠道", 0.4, 0.4},
  };
  for (const auto& row : rows) {
    const TypeFeatures f = features(testing::make_shot(row.shot));
    const TypeGuess guess = classify(f);
    EXPECT_EQ(guess.name, row.expected) << row.name << " (brand " << f.brand << " " << f.brand_share << ")";
    EXPECT_GE(guess.score, row.min_score) << row.name;
    EXPECT_LE(guess.score, row.max_score) << row.name;
    EXPECT_EQ(f.width, row.shot.width) << row.name;
    EXPECT_EQ(f.dark, row.shot.dark) << row.name;
  }
}

TEST(TypeFeatures, FingerprintsAgreeForOneAppAndSizeAndDifferAcrossSizes) {
  const auto fp = [](SyntheticShot shot) { return fingerprint(features(testing::make_shot(shot))); };
  const std::string a = fp({ShotStyle::wechat, 1080, 2340, false, 21});
  // These two shots differ in the last field alone, which must not reach the key.
  EXPECT_EQ(a, fp({ShotStyle::wechat, 1080, 2340, false, 22}));
  // rfind() with position 0 tests for a prefix. The key rounds each side to the nearest multiple
  // of 64: 1080 / 64 = 16.9 gives 17 * 64 = 1088, and 2340 / 64 = 36.6 gives 37 * 64 = 2368.
  EXPECT_EQ(a.rfind("1088x2368", 0), 0u) << a;
  EXPECT_NE(a, fp({ShotStyle::wechat, 1242, 2688, false, 21}));
  const std::string blue = fp({ShotStyle::alipay, 1170, 2532, false, 23});
  EXPECT_EQ(blue, fp({ShotStyle::alipay, 1170, 2532, false, 24}));
  EXPECT_EQ(blue.rfind("1152x2560·H2", 0), 0u) << "a blue header adds its hue: " << blue;
  EXPECT_NE(blue, fp({ShotStyle::alipay, 1284, 2778, false, 23}));
}

TEST(TypeFeatures, MeasurementsAgreeWithADirectCount) {
  // 300 × 300 stays unscaled: 100 × 100 sampled pixels, of which the green block covers 10 × 10.
  RgbImage image(300, 300);
  image.fill_rect(0, 0, 30, 30, 7, 193, 96);
  // Each bar is 10 rows high with 20 blank rows before the next, so the bars stay separate when
  // one row in three is sampled.
  for (int band = 0; band < 7; ++band) image.fill_rect(60, 60 + band * 30, 240, 70 + band * 30, 20, 20, 20);
  const TypeFeatures f = features(image);
  EXPECT_EQ(f.brand, "微信支付");
  EXPECT_DOUBLE_EQ(f.brand_share, 0.01);
  EXPECT_EQ(f.bands, 8) << "seven bars and the green block";
  EXPECT_FALSE(f.dark);
  EXPECT_DOUBLE_EQ(f.aspect, 1.0);
  EXPECT_EQ(f.size_class, "300x300");
  EXPECT_DOUBLE_EQ(classify(f).score, 0.64);
}

TEST(TypeFeatures, TopBandColourGivesHueAndSaturation) {
  RgbImage image(100, 100);
  image.fill_rect(0, 0, 100, 20, 22, 119, 255);  // rows 5..15 are the band
  const TypeFeatures f = features(image);
  // Blue is the largest channel: hue = 60 * (4 + (22 - 119) / 233) = 215.02, and saturation = (255
  // - 22) / 255 = 0.9137.
  EXPECT_NEAR(f.band_hue, 215.0, 0.05);
  EXPECT_NEAR(f.band_sat, 0.914, 0.0005);
  // The key holds a coarser hue than the feature: 215 becomes 220.
  EXPECT_EQ(fingerprint(f), "128x128·H220");
}

TEST(TypeFeatures, HsvFollowsTheHexconeModel) {
  struct Row {
    const char* name;
    double r, g, b, h, s, v;
  };
  // In the wrapping row 60 * (0 - 0.2) / 1 = -12, which has to come back as 348. Grey and black
  // have no spread between channels, so their hue must be set to 0 without dividing by that
  // spread.
  const Row rows[] = {
      {"grey has no hue", 0.5, 0.5, 0.5, 0, 0, 0.5},
      {"red", 1, 0, 0, 0, 1, 1},
      {"magenta-ish red wraps", 1, 0, 0.2, 348, 1, 1},
      {"green", 0, 1, 0, 120, 1, 1},
      {"blue", 0, 0, 1, 240, 1, 1},
      {"black", 0, 0, 0, 0, 0, 0},
  };
  for (const auto& row : rows) {
    const auto hsv = rgb_to_hsv(row.r, row.g, row.b);
    EXPECT_NEAR(hsv[0], row.h, 1e-9) << row.name;
    EXPECT_NEAR(hsv[1], row.s, 1e-9) << row.name;
    EXPECT_NEAR(hsv[2], row.v, 1e-9) << row.name;
  }
}

// An image without pixels must give usable zeros and the catch-all name.
TEST(TypeFeatures, EmptyImageGivesZeroFeatures) {
  const TypeFeatures f = features(RgbImage());
  EXPECT_EQ(f.width, 0);
  EXPECT_EQ(f.bands, 0);
  EXPECT_EQ(classify_name(f), "其他渠道");
}

}  // namespace
}  // namespace velmora
