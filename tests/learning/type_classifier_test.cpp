#include "learning/type_classifier.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TypeFeatures shape(int w, int h) {
  TypeFeatures f;
  f.width = w;
  f.height = h;
  f.aspect = h ? static_cast<double>(w) / h : 0.0;
  f.is_phone = f.aspect <= 0.66 && h >= 1000 && w >= 480;
  f.is_long = f.aspect <= 0.42 && h >= 2000;
  f.is_landscape = w > 1.05 * h;
  f.size_class = std::to_string(w) + "x" + std::to_string(h);
  return f;
}

TypeFeatures branded(TypeFeatures f, const char* brand, double share) {
  f.brand = brand;
  f.brand_share = share;
  return f;
}

TypeFeatures darkened(TypeFeatures f) {
  f.dark = true;
  return f;
}

TEST(TypeClassifier, RulesNameAndScore) {
  struct Row {
    const char* name;
    TypeFeatures features;
    const char* expected;
    double score;
  };
  const Row rows[] = {
      {"WeChat green on 1 % of the pixels", branded(shape(1080, 2340), "微信支付", 0.01), "微信支付", 0.64},
      {"dark WeChat screenshot", darkened(branded(shape(1080, 2340), "微信支付", 0.01)), "微信支付（深色）", 0.64},
      {"Alipay blue, capped score", branded(shape(1170, 2532), "支付宝", 0.2), "支付宝", 0.95},
      {"brand share at the limit is not enough", branded(shape(1080, 2340), "支付宝", 0.008), "其他渠道", 0.5},
      {"bank red names online banking", branded(shape(1080, 2340), "银联/银行", 0.01), "企业网银", 0.54},
      {"JD red never names a type", branded(shape(1080, 2340), "京东/其他", 0.3), "其他渠道", 0.5},
      {"landscape without brand", shape(1920, 1080), "企业网银", 0.9},
      {"landscape wins the score over a brand", branded(shape(1920, 1080), "微信支付", 0.05), "微信支付", 0.9},
      {"long statement", shape(1125, 3000), "长截图·明细列表", 0.85},
      {"phone-shaped without colour", shape(1080, 2340), "其他渠道", 0.5},
      {"small square picture", shape(600, 600), "其他渠道", 0.4},
  };
  for (const auto& row : rows) {
    const TypeGuess guess = classify(row.features);
    EXPECT_EQ(guess.name, row.expected) << row.name;
    EXPECT_DOUBLE_EQ(guess.score, row.score) << row.name;
    EXPECT_EQ(classify_name(row.features), row.expected) << row.name;
  }
}

TEST(TypeClassifier, FingerprintBucketsSizeAndAddsASaturatedHue) {
  struct Row {
    const char* name;
    int w, h;
    double hue, sat;
    const char* expected;
  };
  const Row rows[] = {
      {"green WeChat band", 1080, 2340, 148.7, 0.9, "1088x2368·H150"},
      {"no coloured band", 969, 318, 210.0, 0.05, "960x320"},
      {"saturation 0.12 exactly gives no hue", 969, 318, 210.0, 0.12, "960x320"},
      {"hue 145 rounds half to even", 1080, 2340, 145.0, 0.5, "1088x2368·H140"},
      {"96 and 160 both give 128", 96, 160, 0, 0, "128x128"},
  };
  for (const auto& row : rows) {
    TypeFeatures f = shape(row.w, row.h);
    f.band_hue = row.hue;
    f.band_sat = row.sat;
    EXPECT_EQ(fingerprint(f), row.expected) << row.name;
  }
}

TEST(TypeClassifier, BucketPx) {
  EXPECT_EQ(bucket_px(96), 128);
  EXPECT_EQ(bucket_px(160), 128);
  EXPECT_EQ(bucket_px(32), 0);
  EXPECT_EQ(bucket_px(1080), 1088);
  EXPECT_EQ(bucket_px(NAN), 0);
}

TEST(TypeClassifier, BucketFingerprint) {
  struct Row {
    const char* input;
    const char* expected;
  };
  const Row rows[] = {
      {"969x318·H210", "960x320·H210"}, {"969x318", "960x320"},   {" 1170 × 2532", "1152x2560"},
      {"1170X2532abc", "1152x2560abc"}, {"手机账单", "手机账单"}, {"20x20", "20x20"},
      {"", ""},                         {"123456x20", "123456x20"},
  };
  for (const auto& row : rows) EXPECT_EQ(bucket_fingerprint(row.input), row.expected) << row.input;
}

TEST(TypeClassifier, ProfileEntryRenamesAndRaisesScore) {
  const TypeFeatures f = branded(shape(1080, 2340), "微信支付", 0.01);
  const std::string fp = fingerprint(f);
  const Json profile = {{fp, {{"name", "差旅报销单"}}}};
  const TypeGuess guess = classify(f, &profile);
  EXPECT_EQ(guess.name, "差旅报销单");
  EXPECT_DOUBLE_EQ(guess.score, 0.69);
  const Json unnamed = {{fp, Json::object()}};
  EXPECT_EQ(classify(f, &unnamed).name, "微信支付");
  const Json other = {{"1x1", {{"name", "x"}}}};
  EXPECT_DOUBLE_EQ(classify(f, &other).score, 0.64);
  const Json capped = {{"1920x1088", {{"name", ""}}}};
  EXPECT_DOUBLE_EQ(classify(shape(1920, 1080), &capped).score, 0.95);
}

TEST(TypeClassifier, TypeFamily) {
  struct Row {
    const char* input;
    const char* expected;
  };
  const Row rows[] = {
      {"微信支付（深色）", "微信支付"},
      {"微信支付·账单详情", "微信支付"},
      {"  支付宝 【测试】 (x) ", "支付宝"},
      {"招商银行回单", "招商银行回单"},
      {"（深色）", "（深色）"},
      {"·abc", "·abc"},
      {"a|b", "a"},
      {"甲・乙", "甲"},
      {"", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(type_family(row.input), row.expected) << row.input;
}

}  // namespace
}  // namespace velmora
