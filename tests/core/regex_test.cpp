/*
 * Checks the regular expression wrapper and the helpers that turn captured digits into numbers.
 * Patterns work on Unicode characters while match offsets count UTF-8 bytes, and several tests use
 * Chinese text to keep the two apart. Captured digits may come from other scripts, so they go
 * through the helpers, which give no value where the text is not a finite number.
 */
#include "core/regex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora {
namespace {

TEST(Regex, DigitClassCoversFullWidthDigitsInUnicodeMode) {
  const Regex re(R"((\d+)\.(\d{2}))");
  const auto m = re.search("金额 １２.５０ 元");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->str(1), "１２");
  EXPECT_EQ(m->str(2), "５０");
  EXPECT_EQ(captured_decimal(m->str(1), m->str(2)), 12.5);
}

TEST(Regex, SpaceClassCoversIdeographicSpace) {
  const Regex re(R"(a\sb)");
  EXPECT_TRUE(re.contains("a\u3000b"));
}

TEST(Regex, LookAheadWorks) {
  const Regex re(R"(\d{2}(?!\d))");
  const auto m = re.search("12345.678");
  ASSERT_TRUE(m);
  // The pairs 12, 23 and 34 are each followed by another digit, so the first pair that passes is
  // 45, before the dot.
  EXPECT_EQ(m->str(), "45");
}

TEST(Regex, UnsetGroupIsAbsentAndOffsetsAreBytes) {
  const Regex re(R"(元(\d)?(x)?)");
  const auto m = re.search("一元9");
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->has(1));
  EXPECT_FALSE(m->has(2));
  // An unset group also reads as empty text, so has() is what tells it from a group that matched
  // nothing.
  EXPECT_EQ(m->str(2), "");
  // The first character takes bytes 0 to 2, so the match starts at 3. It covers another three-byte
  // character and the digit: 3 + 3 + 1 = 7.
  EXPECT_EQ(m->begin(), 3u);
  EXPECT_EQ(m->end(), 7u);
}

TEST(Regex, FindAllIsLeftToRightAndAdvancesPastEmptyMatches) {
  const Regex digits(R"(\d+)");
  std::vector<std::string> got;
  for (const auto& m : digits.find_all("a1b22c333")) got.push_back(m.str());
  EXPECT_EQ(got, (std::vector<std::string>{"1", "22", "333"}));
  const Regex empty(R"(x*)");
  // Two characters have three places for an empty match: before, between and after. Stepping by
  // bytes would give seven and split characters.
  EXPECT_EQ(empty.find_all("中文").size(), 3u);
}

TEST(Regex, MatchWholeNeedsTheWholeText) {
  const Regex re(R"([A-Za-z0-9\s\-]{4,})");
  EXPECT_TRUE(re.match_whole("4200 0012-34"));
  EXPECT_FALSE(re.match_whole("4200 号码"));
  EXPECT_TRUE(re.contains("4200 号码"));
}

TEST(Regex, InvalidUtf8IsSearchedInCleanedForm) {
  const Regex re(R"(\d+)");
  // The literal is in two parts because "\xff12" would be read as one long hex escape.
  const std::string bad = std::string("ab\xff") + "12";
  const auto m = re.search(bad);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->str(), "12");
  EXPECT_EQ(re.find_all(bad).size(), 1u);
}

TEST(Regex, BadPatternIsAProgrammingError) { EXPECT_THROW(Regex("(unclosed"), std::logic_error); }

TEST(Regex, MovedRegexStillSearches) {
  Regex a(R"(\d)");
  Regex b = std::move(a);
  EXPECT_TRUE(b.contains("x1"));
}

struct DigitRow {
  const char* name;
  std::string integer;
  std::string fraction;
  std::optional<double> expected;
};

TEST(CapturedDigits, ConvertEveryDecimalDigitAndNeverYieldNanOrInfinity) {
  // A double ends near 1.8e308, so 400 digits would convert to infinity.
  const std::string huge(400, '9');
  const std::vector<DigitRow> rows = {
      {"ascii digits", "1280", "50", 1280.5},
      {"full-width digits", "１２８０", "", 1280.0},
      {"arabic-indic digits", "\u0661\u0662", "", 12.0},
      {"mathematical bold digits", "\U0001D7CF", "", 1.0},
      {"a comma is not a digit", "1,280", "", std::nullopt},
      {"empty integer part", "", "50", std::nullopt},
      {"a letter in the fraction", "12", "5O", std::nullopt},
      {"400 nines overflow to absent", huge, "", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto got = captured_decimal(row.integer, row.fraction);
    EXPECT_EQ(got.has_value(), row.expected.has_value());
    if (got && row.expected) {
      EXPECT_DOUBLE_EQ(*got, *row.expected);
    }
    if (got) {
      EXPECT_TRUE(std::isfinite(*got));
    }
  }
}

TEST(CapturedDigits, IntegerConversion) {
  // A leading zero does not switch to octal, where 9 would be no digit.
  EXPECT_EQ(captured_integer("０９"), 9);
  EXPECT_EQ(captured_integer(""), std::nullopt);
  EXPECT_EQ(captured_integer("99999999999999999999999"), std::nullopt);
  EXPECT_EQ(decimal_digit_value(U'x'), -1);
  EXPECT_EQ(decimal_digit_value(U'\uFF19'), 9);
  EXPECT_EQ(decimal_digit_value(U'\u0669'), 9);
  // U+066A comes right after the Arabic-Indic nine and is a percent sign, so this checks the upper
  // end of the digit range.
  EXPECT_EQ(decimal_digit_value(U'\u066A'), -1);
}

}  // namespace
}  // namespace velmora
