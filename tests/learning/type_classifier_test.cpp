/*
 * Checks how a screenshot gets its type from measured features, and how recognised text may
 * overrule that. classify() names a type from brand colour and shape and, given a profile, looks
 * up the picture's fingerprint there for a name chosen by the user. The fingerprint is a size
 * rounded to steps of 64 plus an optional hue, so near-equal pictures share one entry.
 * type_from_text() runs on a type name and the text and returns nothing if the type should stay.
 * No images are read; small helpers build the features by hand.
 */
#include "learning/type_classifier.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Derives the shape flags from the size alone: 1080x2340 has an aspect of 0.46 and is a phone but
// not long, 1125x3000 with 0.375 is both. A height of 0 gives an aspect of 0 instead of a division
// by zero.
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

// Takes the features by value and returns them, so the helpers can be nested within a table row.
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
  // A brand share must exceed 0.008 to name a type, and the score grows with the share up to 0.95.
  // For a landscape picture with a brand the two results mix: the name comes from the brand, the
  // score of 0.9 from the shape.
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
  // The hue is rounded to tens and added only above a saturation of 0.12. Halves go to the even
  // step: 14.5 becomes 14, so 145 gives H140, and 96 / 64 = 1.5 and 160 / 64 = 2.5 both become 2,
  // hence 128.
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
  // 32 / 64 = 0.5 rounds to the even 0.
  EXPECT_EQ(bucket_px(32), 0);
  EXPECT_EQ(bucket_px(1080), 1088);
  // NaN has to be caught before the conversion, because turning it into an int is undefined in
  // C++.
  EXPECT_EQ(bucket_px(NAN), 0);
}

TEST(TypeClassifier, BucketFingerprint) {
  struct Row {
    const char* input;
    const char* expected;
  };
  // Blanks around the sign, × and a capital X are accepted, and whatever follows the size is kept.
  // 20x20 would round to 0x0 and therefore stays as it is, like text that does not begin with a
  // usable size.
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
  // A matching entry adds 0.05 to the 0.64 of the colour rule. The entry for another size further
  // down adds nothing.
  EXPECT_DOUBLE_EQ(guess.score, 0.69);
  const Json unnamed = {{fp, Json::object()}};
  EXPECT_EQ(classify(f, &unnamed).name, "微信支付");
  const Json other = {{"1x1", {{"name", "x"}}}};
  EXPECT_DOUBLE_EQ(classify(f, &other).score, 0.64);
  // An empty name does not replace the type, but the entry still raises the score: 0.9 + 0.05
  // reaches the limit of 0.95.
  const Json capped = {{"1920x1088", {{"name", ""}}}};
  EXPECT_DOUBLE_EQ(classify(shape(1920, 1080), &capped).score, 0.95);
}

TEST(TypeClassifier, TypeFromRecognisedText) {
  struct Row {
    const char* name;
    std::string kind;
    std::string text;
    std::optional<std::string> expected;
  };
  const std::string bank_transfer = "转账结果\n汇款成功\n￥0.98\n对方户名\n尹晶睿\n收款账号\n收款银行\n浦发银行岳麓支行\n付款账户";
  // Words overrule a type that came from colour or shape, or the fallback type, and a dark suffix
  // is carried over. Long statements and names given by the user are left alone whatever the text
  // says. Bank fields do not win where the text also has words belonging to the current type.
  const std::vector<Row> rows = {
      {"a fallback type takes the brand its words name", "其他渠道", "交易单号\n当前状态\n账单服务", "微信支付"},
      {"a fallback type takes a named bank's receipt", "其他渠道", "招商银行 电子回单 金额 ¥35.00", "招行回单"},
      {"a fallback type with receipt words only", "其他渠道", "转账凭证 金额 ¥35.00", "银行回单"},
      {"a fallback type with a bank transfer's fields", "其他渠道", bank_transfer, "银行回单"},
      {"a phone picture of an invoice", "其他渠道", "电子发票\n发票号码：2670\n价税合计（大写）", "电子发票"},
      {"a fallback type without cues stays", "其他渠道", "随便一段文字", std::nullopt},
      {"a landscape photo of a paper invoice", "企业网银", "增值税普通发票\n发票代码 044031800111\nNo 41108527", "电子发票"},
      {"a blue-inked invoice in Alipay's colour", "支付宝", "增值税电子普通发票\n发票号码：33207675\n价税合计", "电子发票"},
      {"a fiscal receipt", "其他渠道", "财政电子票据\n票据代码：33060121\n票据号码：0012345678\n交款人：张三",
       "财政电子票据"},
      {"an invoice stays an invoice", "电子发票", "发票号码：12345678\n价税合计", std::nullopt},
      {"a bank transfer in Alipay's blue", "支付宝", bank_transfer, "银行回单"},
      {"a dark bank transfer in WeChat's green keeps the dark suffix", "微信支付（深色）",
       "交易详情\n转账成功\n收款方户名\n收款账号\n收款银行\n付款账户", "银行回单（深色）"},
      {"a WeChat bill in a blue picture", "支付宝", "账单详情\n当前状态\n收单机构 财付通支付科技有限公司\n账单服务",
       "微信支付"},
      {"a shop's order page in green", "微信支付", "支付结果\n实付款\n￥1.97\n商品总额\n再来一单\n申请开票", "其他渠道"},
      {"the colour's own words keep the type", "支付宝", "计入收支\n对方户名\n收款账号", std::nullopt},
      {"a long statement keeps its type", "长截图·明细列表", bank_transfer, std::nullopt},
      {"a user's own name keeps its type", "报销回执", bank_transfer, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto got = type_from_text(row.kind, row.text);
    // ASSERT ends the whole test at the first mismatch, before an empty result is read; the trace
    // above tells which row it was.
    ASSERT_EQ(got.has_value(), row.expected.has_value());
    if (got) EXPECT_EQ(got->name, *row.expected);
  }
}

TEST(TypeClassifier, TypeFamily) {
  struct Row {
    const char* input;
    const char* expected;
  };
  // The name is cut at the first separator or bracket and trimmed. Where the cut would leave
  // nothing, as with "（深色）" and "·abc", the text stays whole, so a name that is not empty keeps a
  // family to be grouped by.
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
