/*
 * Checks the item search in three steps: splitting a query into tokens, matching items against all
 * tokens, and summing up the hits by subject. Results are positions in the item list, so the
 * expected numbers depend on the order in batch().
 */
#include "records/item_search.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

ShotItem shot(const std::string& name, const std::string& subject, const std::string& kind, double amount,
              const std::string& merchant = {}) {
  ShotItem item;
  item.path = "/src/" + name;
  item.subject = subject;
  item.kind = kind;
  item.amount = amount;
  item.merchant = merchant;
  return item;
}

// The amounts 100 and 100.01 stand on either side of the strict comparison 金额>100.
std::vector<ShotItem> batch() {
  return {
      shot("a.png", "餐费", "微信账单", 35),
      shot("b.png", "餐费", "支付宝账单", 120.5),
      shot("c.png", "交通费", "支付宝账单", 300),
      shot("D_Taxi.PNG", "", "滴滴行程单", 100, "Didi Chuxing"),
      shot("e.png", "餐费加班", "微信账单", 100.01, "海底捞"),
  };
}

TEST(ItemSearch, TokensSplitAtAsciiAndFullWidthBlanksAndCommas) {
  EXPECT_EQ(search_tokens("  科目:餐费\u3000金额>100，taxi\t x "),
            (std::vector<std::string>{"科目:餐费", "金额>100", "taxi", "x"}));
  EXPECT_TRUE(search_tokens(" \u3000，").empty());
}

TEST(ItemSearch, EveryTokenMustMatch) {
  struct Case {
    const char* query;
    std::vector<int> hits;
  };
  // Subject and kind match on a part of the text, so 科目:加班 finds 餐费加班, and plain words ignore
  // case. An amount condition without a readable number filters nothing out.
  const std::vector<Case> cases = {
      {"科目:餐费 金额>100", {1, 4}},
      {"科目：餐费　金额＞100", {1, 4}},
      {"科目:餐费，金额>100", {1, 4}},
      {"类型:支付宝", {1, 2}},
      {"类型：微信 科目:加班", {4}},
      {"金额>100", {1, 2, 4}},
      {"金额>abc", {0, 1, 2, 3, 4}},
      {"金额>", {0, 1, 2, 3, 4}},
      {"金额>1e9", {}},
      {"taxi", {3}},
      {"DIDI", {3}},
      {"海底捞", {4}},
      {"账单 交通", {2}},
      {"科目:住宿", {}},
      {"", {0, 1, 2, 3, 4}},
  };
  const std::vector<ShotItem> items = batch();
  for (const Case& c : cases) EXPECT_EQ(search_items(items, c.query), c.hits) << c.query;
}

TEST(ItemSearch, HitGroupsLargestFirstAtMostFour) {
  std::vector<ShotItem> items = batch();
  // Equal counts keep the order of first appearance, and an empty subject is counted as 未归类. In
  // the second call 住宿 is the fifth group and is dropped.
  EXPECT_EQ(search_hit_groups(items, {0, 1, 2, 3}), "餐费 2 张 · 交通费 1 张 · 未归类 1 张");
  items.push_back(shot("f.png", "住宿", "", 1));
  items.push_back(shot("g.png", "交通费", "", 1));
  EXPECT_EQ(search_hit_groups(items, {0, 1, 2, 3, 4, 5, 6}), "餐费 2 张 · 交通费 2 张 · 未归类 1 张 · 餐费加班 1 张");
}

}  // namespace
}  // namespace velmora
