/*
 * Checks how amounts written in Chinese capital numerals are found in text and turned into
 * numbers. A table drives upper_amount_from_text, which goes through the runs in a text and
 * returns the first with a usable value. The other tests call its building blocks directly: the
 * fragment check, the integer and fraction values, and the test for capital characters.
 */
#include "fields/capital_amount.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {

struct Row {
  const char* name;
  std::string text;
  std::optional<double> expected;
};

TEST(CapitalAmount, FindsTheFirstUsableRunInText) {
  // Units multiply the digit before them, and 万 and 亿 multiply the whole section so far: 玖万肆仟 is 9
  // × 10000 + 4 × 1000 = 94000. A leading 拾 without a digit counts as ten.
  const std::vector<Row> rows = {
      {"thousands with jiao and zheng", "壹仟叁佰柒拾柒圆伍角整", 1377.5},
      {"a run that begins with a unit still has a value", "拾柒圆伍角整", 17.5},
      {"wan closes a section", "玖万肆仟圆整", 94000},
      {"ling holds the place after wan", "壹拾万零叁佰元整", 100300},
      {"yi multiplies what came before", "壹亿贰仟万元", 120000000},
      {"jiao and fen", "壹佰零伍元陆角柒分", 105.67},
      {"everyday liang counts as two", "两佰元", 200},
      {"fen without jiao", "叁元零伍分", 3.05},
      {"traditional forms", "貳萬參仟圓整", 23000},
      {"the simplified variant of 叁", "叁拾参圆柒角捌分", 33.78},
      {"a missing digit before jiao counts as zero", "伍元角", 5},
      {"no yuan character is no candidate", "叁仟伍佰", std::nullopt},
      {"zero yuan is skipped", "零元", std::nullopt},
      {"everyday shi is not part of the pattern", "十五元", std::nullopt},
      {"digit zeros are found but worth nothing", "00元", std::nullopt},
      {"above the maximum is skipped", "壹拾亿零壹元", std::nullopt},
      {"exactly the maximum is accepted", "壹拾亿元", 1000000000},
      {"a later run is taken when the first is worthless", "零元整 合计 伍拾元整", 50},
      {"the first usable run wins", "人民币叁拾元整 另付肆拾元", 30},
      {"runs of a thousand yi are not a number", std::string(3000, ' ') + "玖" + [] {
         std::string s;
         // Each 亿 multiplies by 10^8, so sixty of them would reach 10^480, beyond the range of a
         // double. The result must be no amount, not infinity.
         for (int i = 0; i < 60; ++i) s += "亿";
         return s;
       }() + "元", std::nullopt},
      {"empty text", "", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto got = upper_amount_from_text(row.text);
    ASSERT_EQ(got.has_value(), row.expected.has_value());
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *row.expected);
    }
  }
}

// A run that opens with a unit such as 拾 or 万 has probably lost the digits before it.
TEST(CapitalAmount, FragmentStartsWithAUnit) {
  EXPECT_TRUE(is_upper_fragment("拾柒圆伍角整"));
  EXPECT_TRUE(is_upper_fragment("万元整"));
  EXPECT_FALSE(is_upper_fragment("壹仟叁佰柒拾柒圆伍角整"));
  EXPECT_FALSE(is_upper_fragment(""));
}

TEST(CapitalAmount, CandidateNeedsAYuanCharacterAndSplitsAtTheFirst) {
  EXPECT_EQ(upper_candidate_value("叁仟伍佰"), std::nullopt);
  EXPECT_EQ(upper_candidate_value("伍元伍元"), 5.0);  // the second 元 is ignored in the fraction
  EXPECT_DOUBLE_EQ(upper_fraction_value(U"伍角陆分"), 0.56);
  // The U prefix passes whole code points, so each numeral is one element.
  EXPECT_DOUBLE_EQ(upper_integer_value(U"拾伍"), 15);
}

TEST(CapitalAmount, UpperCharDetection) {
  EXPECT_FALSE(has_upper_char("人民币（大写）"));
  EXPECT_FALSE(has_upper_char("交易成功"));
  // A single 元 is enough, even without any numeral beside it.
  EXPECT_TRUE(has_upper_char("金额：元"));
}

}  // namespace
}  // namespace velmora
