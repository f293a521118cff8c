/*
 * Checks how an expense subject is guessed for a screenshot item and how the user's choices
 * survive in a JSON file. Guessing searches the merchant and the file name for keywords, with user
 * rules tried before the built-in table. remember() stores a keyword rule, and a later
 * apply_guesses() on the same path picks it up, so the file is the only link between the calls.
 * Tests that touch the file work in their own temporary folder, which keeps stored rules from
 * leaking between them.
 */
#include "learning/expense_subjects.h"

#include <gtest/gtest.h>
#include <algorithm>

#include "core/atomic_output.h"
#include "core/json_values.h"
#include "test_support.h"

namespace velmora {
namespace {

ShotItem shot(const std::string& file, const std::string& merchant = "", const std::string& kind = "") {
  ShotItem it;
  it.path = "/in/" + file;
  it.merchant = merchant;
  it.kind = kind;
  return it;
}

std::vector<std::string> defaults() { return {DEFAULT_SUBJECTS.begin(), DEFAULT_SUBJECTS.end()}; }

TEST(ExpenseSubjects, Guesses) {
  // The empty keyword stands first: an empty string is found in any text, so without the skip 办公费
  // would win for the rows that have no subject yet.
  const SubjectRules user{{"", "办公费"}, {"老王", "采购/材料"}, {"加油", "差旅费"}};
  struct Row {
    const char* name;
    ShotItem item;
    std::string expected;
  };
  // The merchant alone would give 交通费, as the last check of this test shows, so 通讯费 can only come
  // from the subject already set.
  ShotItem chosen = shot("a.png", "中国石化加油站");
  chosen.subject = "通讯费";
  // "老王加油" contains two user keywords, and the order of the rule list decides: 采购/材料 is listed
  // before 差旅费.
  const Row rows[] = {
      {"a subject already set stays", chosen, "通讯费"},
      {"user rules come first, empty keywords are skipped", shot("a.png", "老王五金店"), "采购/材料"},
      {"the first matching user rule wins", shot("a.png", "老王加油"), "采购/材料"},
      {"built-in rules in table order: hotel before food", shot("a.png", "酒店餐厅"), "差旅费"},
      {"the file name is searched too", shot("滴滴出行.png"), "交通费"},
      {"ETC in capitals matches", shot("a.png", "ETC 通行"), "交通费"},
      {"etc in small letters does not", shot("a.png", "etc 通行"), ""},
      {"a bank type without keywords", shot("a.png", "某公司", "银联/银行·回单"), "备用金/其他"},
      {"nothing known", shot("IMG_1.png", "某公司", "微信支付"), ""},
  };
  for (const auto& r : rows) EXPECT_EQ(guess(r.item, user), r.expected) << r.name;
  EXPECT_EQ(guess(shot("a.png", "中国石化加油站")), "交通费") << "without user rules the built-ins decide";
}

TEST(ExpenseSubjects, MissingOrBrokenFileGivesTheDefaults) {
  testing::TempDir dir;
  EXPECT_EQ(subjects(dir / "subjects.json"), defaults());
  EXPECT_TRUE(rules(dir / "subjects.json").empty());
  testing::write_file(dir / "bad.json", "{broken");
  EXPECT_EQ(subjects(dir / "bad.json"), defaults());
  testing::write_file(dir / "odd.json", R"({"rules": ["x"], "subjects": ["车辆维修费", 3, "餐费"]})");
  EXPECT_TRUE(rules(dir / "odd.json").empty()) << "rules that are not an object";
  // The number 3 is dropped, the two strings keep their stored order, and 餐费 is not repeated when
  // the defaults follow.
  auto expected = std::vector<std::string>{"车辆维修费", "餐费"};
  for (const auto& d : defaults())
    if (d != "餐费") expected.push_back(d);
  EXPECT_EQ(subjects(dir / "odd.json"), expected) << "stored first, then the missing defaults";
}

TEST(ExpenseSubjects, AddAndRemove) {
  testing::TempDir dir;
  const auto file = dir / "subjects.json";
  EXPECT_TRUE(add_subject("车间使用", file));
  EXPECT_FALSE(add_subject("车间使用", file)) << "already stored";
  EXPECT_FALSE(add_subject("  ", file)) << "blank";
  EXPECT_FALSE(add_subject("餐费", file)) << "defaults are stored from the start";
  EXPECT_EQ(subjects(file).back(), "车间使用");
  // Stores a rule that points to the added subject, so the removal below can show what happens to
  // such rules.
  remember(shot("a.png", "车间小卖部"), "车间使用", file);
  EXPECT_FALSE(remove_subject("餐费", file)) << "a default subject";
  EXPECT_FALSE(remove_subject("", file));
  EXPECT_FALSE(remove_subject("没有这个", file));
  EXPECT_TRUE(remove_subject("车间使用", file));
  EXPECT_EQ(subjects(file), defaults());
  // Removal edits the subject list alone, so a stored rule can name a subject the list no longer
  // holds.
  EXPECT_EQ(rules(file), (SubjectRules{{"车间小卖部", "车间使用"}})) << "rules pointing to it stay";
  const auto stored = parse_json(testing::read_file(file));
  EXPECT_NE(testing::read_file(file).find("\n  \"rules\""), std::string::npos) << "indented by two spaces";
  EXPECT_TRUE(stored["subjects"].is_array());
}

TEST(ExpenseSubjects, RememberedMerchantWinsNextTime) {
  testing::TempDir dir;
  const auto file = dir / "subjects.json";
  std::vector<ShotItem> first{shot("a.png", "  中国石化加油站  ")};
  // Passing std::nullopt instead of rules makes apply_guesses() take them from the file; the
  // second call below gets 办公费, which exists nowhere else. The return value counts the items that
  // received a subject.
  EXPECT_EQ(apply_guesses(first, std::nullopt, file), 1);
  EXPECT_EQ(first[0].subject, "交通费");
  remember(first[0], "办公费", file);
  // The keyword is the merchant without its outer blanks and without its last character. As a
  // shorter piece of the name it is still found in the full merchant of the next item.
  EXPECT_EQ(rules(file), (SubjectRules{{"中国石化加油", "办公费"}}));
  std::vector<ShotItem> next{shot("b.png", "中国石化加油站"), shot("c.png")};
  EXPECT_EQ(apply_guesses(next, std::nullopt, file), 1) << "c.png has nothing to go by";
  EXPECT_EQ(next[0].subject, "办公费");
  EXPECT_EQ(next[1].subject, "");
  remember(next[0], "交通费", file);
  EXPECT_EQ(rules(file), (SubjectRules{{"中国石化加油", "交通费"}})) << "a rule for the same keyword is replaced";
}

TEST(ExpenseSubjects, RememberFallsBackToIdeographsOfTheFileName) {
  struct Row {
    const char* name;
    ShotItem item;
    SubjectRules expected;
  };
  const Row rows[] = {
      {"a one-character merchant uses the cleaned file name", shot("IMG_20240101_车辆维修发票.png", "王"),
       {{"车辆维修发票", "采购/材料"}}},
      {"Latin letters and digits only store no rule", shot("IMG_1234.png"), {}},
      {"a file name of one character stores no rule", shot("车.png"), {}},
  };
  for (const auto& r : rows) {
    // A new folder for each row, or the rule stored by the first row would show up in the rows
    // that expect none.
    testing::TempDir dir;
    remember(r.item, "采购/材料", dir / "subjects.json");
    EXPECT_EQ(rules(dir / "subjects.json"), r.expected) << r.name;
    EXPECT_EQ(subjects(dir / "subjects.json"), defaults()) << r.name << ": a default subject is not added twice";
  }
}

TEST(ExpenseSubjects, NewSubjectsJoinTheListAndBlankOnesAreIgnored) {
  testing::TempDir dir;
  const auto file = dir / "subjects.json";
  remember(shot("a.png", "修车铺"), "车辆维修费", file);
  // Index 8 is the ninth place, and at() throws if the list did not grow that far.
  EXPECT_EQ(subjects(file).at(8), "车辆维修费");
  // A blank subject leaves no rule behind, so the count stays at the one rule stored for the first
  // merchant.
  remember(shot("a.png", "另一家店"), " ", file);
  EXPECT_EQ(rules(file).size(), 1u);
}

TEST(ExpenseSubjects, FailedSavePrintsOneLineAndTheResultStands) {
  testing::TempDir dir;
  const auto file = dir / "subjects.json";
  std::filesystem::create_directories(file / "keep");  // a folder in the file's place cannot be replaced
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(add_subject("车间使用", file)) << "the operation's own result stands";
  const std::string out = ::testing::internal::GetCapturedStdout();
  // rfind() with start position 0 matches only at the beginning, which makes this a prefix test.
  EXPECT_EQ(out.rfind("保存科目规则失败：", 0), 0u) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_TRUE(std::filesystem::is_directory(file / "keep")) << "what was there stays";
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "subjects.json" / "keep"));
  // The text goes to a temporary file before it replaces the target, so a failed replacement has
  // to remove that file too.
  EXPECT_TRUE(find_leftover_temp_files(dir.path()).empty());
}

}  // namespace
}  // namespace velmora
