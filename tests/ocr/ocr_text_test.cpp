/*
 * Checks the text side of amount finding, from single characters up to the places where a picture
 * is cut. Look-alike characters are first turned into digits and stops, then the two money
 * patterns read a value from a line. On top of these, lines are ruled out by words, size,
 * confidence and geometry to give amount spans, and the centres of the spans decide the cuts
 * between transactions. The tests follow that order, so the first failure usually lies nearest the
 * cause.
 */
#include "ocr/ocr_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {

TEST(NormalizeOcrDigits, ReplacesLookAlikesCharacterForCharacter) {
  struct Row {
    const char* name;
    std::string input;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"letters O o Q read as zero", "O.5o元Q", "0.50元0"},
      {"small L, capital i and bar read as one", "l2I|", "1211"},
      {"S s B Z z", "SsBZz", "55822"},
      {"full-width and ideographic stops become full stops", "1．2。3·4∙5", "1.2.3.4.5"},
      {"full-width and ideographic commas become commas", "1，280、00", "1,280,00"},
      {"ideographic space becomes a space", "¥\u300035.00", "¥ 35.00"},
      {"Chinese text and other letters stay", "支付成功 abc", "支付成功 abc"},
      {"empty stays empty", "", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(normalize_ocr_digits(row.input), row.expected) << row.name;
  }
}

TEST(NormalizeOcrDigits, InvalidUtf8IsReplacedNotThrown) {
  // The explicit length makes the input exactly two bytes. The letter is still converted, and the
  // byte 0xFF, which can't occur in UTF-8, comes out as one replacement character.
  EXPECT_EQ(normalize_ocr_digits(std::string("O\xff", 2)), "0\uFFFD");
}

// Shared by the tests of both money patterns. An empty value means that no match is expected, and
// the text is then not compared.
struct MoneyRow {
  const char* name;
  std::string line;
  std::optional<double> value;
  std::string text;  // whole match as found (untrimmed)
};

// The value has no sign: "-35.00" gives 35.0 while the matched text keeps the minus. The text also
// keeps a space taken in before the digits, as in " 99.90".
TEST(MoneyDecimal, MatchesTwoDecimalAmountsOnly) {
  const std::vector<MoneyRow> rows = {
      {"signed expense", "-35.00", 35.0, "-35.00"},
      {"minus sign and yuan sign", "−¥ 12.30", 12.3, "−¥ 12.30"},
      {"plus sign", "+88.00", 88.0, "+88.00"},
      {"comma grouping", "1,280.00", 1280.0, "1,280.00"},
      {"full-width yuan sign", "￥1,234,567.89", 1234567.89, "￥1,234,567.89"},
      {"full-width digits", "１２.５０", 12.5, "１２.５０"},
      {"date does not match", "2026-09-11", std::nullopt, ""},
      {"time does not match", "07:46:38", std::nullopt, ""},
      {"third decimal rules the match out", "12345.678", std::nullopt, ""},
      {"one decimal is not enough", "12.5", std::nullopt, ""},
      {"found inside a line", "支付金额 99.90 元整", 99.9, " 99.90"},
      {"order number without a decimal tail", "4200001234567890", std::nullopt, ""},
  };
  for (const MoneyRow& row : rows) {
    const auto m = find_money_decimal(row.line);
    // Stops here on a mismatch, since the lines below dereference both optionals.
    ASSERT_EQ(m.has_value(), row.value.has_value()) << row.name;
    if (!m) continue;
    EXPECT_DOUBLE_EQ(m->value, *row.value) << row.name;
    EXPECT_EQ(m->text, row.text) << row.name;
    EXPECT_FALSE(m->yuan) << row.name;
  }
}

TEST(MoneyYuan, MatchesAmountsFollowedByYuan) {
  const std::vector<MoneyRow> rows = {
      {"one decimal", "1280.5元", 1280.5, "1280.5元"},
      {"no decimals", "共 12 元", 12.0, " 12 元"},
      {"two decimals with comma grouping", "-1,280.00元", 1280.0, "-1,280.00元"},
      {"normalised letters", normalize_ocr_digits("O.5O元"), 0.5, "0.50元"},
      {"without yuan no match", "35.00", std::nullopt, ""},
      {"yuan without digits", "人民币元", std::nullopt, ""},
  };
  for (const MoneyRow& row : rows) {
    const auto m = find_money_yuan(row.line);
    ASSERT_EQ(m.has_value(), row.value.has_value()) << row.name;
    if (!m) continue;
    EXPECT_DOUBLE_EQ(m->value, *row.value) << row.name;
    EXPECT_EQ(m->text, row.text) << row.name;
    // The flag tells which pattern matched: set here, clear for amounts found by their two
    // decimals.
    EXPECT_TRUE(m->yuan) << row.name;
  }
}

TEST(MoneyValue, OverflowingDigitsAreNoAmount) {
  // 400 nines lie far above the largest double, about 1.8e308, so the digits match the pattern but
  // have no finite value. Both finders must then report no amount instead of infinity.
  const std::string huge(400, '9');
  EXPECT_FALSE(find_money_decimal(huge + ".00"));
  EXPECT_FALSE(find_money_yuan(huge + "元"));
}

TEST(FalseWords, RuleLinesOut) {
  struct Row {
    const char* name;
    std::string line;
    bool expected;
  };
  const std::vector<Row> rows = {
      {"order number", "商户单号 12.00", true},  {"balance", "余额 1,000.00", true},
      {"discount", "优惠 -2.00", true},          {"time", "支付时间 2026-09-11", true},
      {"plain amount", "-35.00", false},         {"merchant", "收款方 便利店", false},
  };
  for (const Row& row : rows) EXPECT_EQ(has_false_word(row.line), row.expected) << row.name;
}

OcrLine line(std::string text, double height, double center, double confidence = 0.9) {
  return OcrLine{std::move(text), confidence, height, center};
}

TEST(AmountSpans, FindsLargeAmountLines) {
  struct Row {
    const char* name;
    OcrLines lines;
    std::vector<double> values;
    std::vector<double> ys;
  };
  // Each row isolates one rule. A line gives at most one span: "12.5元 8.00" yields 12.5 and not
  // 8.00. Readings of 35.00 at 0.300 and 0.304 merge into the first, and 10,000,000.00 is still
  // accepted while 20,000,000.00 is not. The balance line is the tallest in its row, yet it must
  // not push out the smaller real amount.
  const std::vector<Row> rows = {
      {"two large amounts sorted by centre",
       {line("-12.50", 0.04, 0.70), line("商品", 0.01, 0.2), line("-35.00", 0.04, 0.30)},
       {35.0, 12.5},
       {0.30, 0.70}},
      {"small text is not an amount line",
       {line("-35.00", 0.04, 0.30), line("手续费 1.00", 0.02, 0.5)},
       {35.0},
       {0.30}},
      {"balance never counts however large", {line("余额 500.00", 0.08, 0.4), line("-35.00", 0.04, 0.3)}, {35.0}, {0.3}},
      {"low confidence ignored", {line("-35.00", 0.04, 0.3, 0.2)}, {}, {}},
      {"empty text ignored", {line("", 0.04, 0.3)}, {}, {}},
      {"same amount read twice counts once",
       {line("-35.00", 0.04, 0.300), line("35.00", 0.04, 0.304)},
       {35.0},
       {0.300}},
      {"yuan pattern tried first", {line("12.5元 8.00", 0.04, 0.4)}, {12.5}, {0.4}},
      {"zero and too large amounts skipped",
       {line("0.00", 0.04, 0.2), line("20,000,000.00", 0.04, 0.5), line("10,000,000.00", 0.04, 0.8)},
       {10000000.0},
       {0.8}},
      {"zero height everywhere gives nothing", {line("-35.00", 0.0, 0.3)}, {}, {}},
      {"non-finite geometry ignored",
       {line("-35.00", std::numeric_limits<double>::quiet_NaN(), 0.3),
        line("-12.00", 0.04, std::numeric_limits<double>::infinity()), line("-8.00", 0.04, 0.6)},
       {8.0},
       {0.6}},
      {"no lines", {}, {}, {}},
  };
  for (const Row& row : rows) {
    const auto spans = amount_spans(row.lines);
    ASSERT_EQ(spans.size(), row.values.size()) << row.name;
    for (std::size_t i = 0; i < spans.size(); ++i) {
      EXPECT_DOUBLE_EQ(spans[i].value, row.values[i]) << row.name << " #" << i;
      EXPECT_DOUBLE_EQ(spans[i].y, row.ys[i]) << row.name << " #" << i;
    }
  }
}

TEST(AmountSpans, KeepsTheTextAsRecognised) {
  // Normalised digits serve only to get the value: "-3S.OO" is read as 35.0, but the span hands on
  // the text unchanged.
  const auto spans = amount_spans({line("-3S.OO", 0.04, 0.3)});
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].text, "-3S.OO");
  EXPECT_DOUBLE_EQ(spans[0].value, 35.0);
  EXPECT_DOUBLE_EQ(spans[0].height, 0.04);
}

TEST(SplitPoints, CutsBetweenDistantAmounts) {
  struct Row {
    const char* name;
    std::vector<double> ys;
    std::vector<double> cuts;
  };
  // A cut is the midpoint of two neighbouring centres after sorting: 0.9, 0.1, 0.5 become 0.1,
  // 0.5, 0.9 and give 0.3 and 0.7. For 0.12345 and 0.56789 the midpoint 0.34567 is rounded to
  // 0.3457. A gap of 0.08 already cuts, one of 0.05 doesn't.
  const std::vector<Row> rows = {
      {"two transactions", {0.30, 0.70}, {0.5}},
      {"close amounts are one transaction", {0.30, 0.35}, {}},
      {"exactly the minimum gap cuts", {0.30, 0.38}, {0.34}},
      {"unsorted input", {0.9, 0.1, 0.5}, {0.3, 0.7}},
      {"midpoint rounded to four decimals", {0.12345, 0.56789}, {0.3457}},
      {"one span no cut", {0.5}, {}},
      {"none", {}, {}},
  };
  for (const Row& row : rows) {
    std::vector<AmountSpan> spans;
    // Value, text and height are the same in every span, so only the centres can make a
    // difference.
    for (double y : row.ys) spans.push_back({1.0, "1.00", y, 0.04});
    const auto cuts = split_points(spans);
    ASSERT_EQ(cuts.size(), row.cuts.size()) << row.name;
    for (std::size_t i = 0; i < cuts.size(); ++i) EXPECT_DOUBLE_EQ(cuts[i], row.cuts[i]) << row.name;
  }
}

}  // namespace
}  // namespace velmora
