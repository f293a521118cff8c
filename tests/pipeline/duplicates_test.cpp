/*
 * Exercises mark_duplicates and split_confirmed_duplicates on items built in memory, with no image
 * files behind them. Each test sets just the evidence it is about: a digest, a transaction number,
 * or an amount with a picture signature. Marking writes dup and dup_group into the items, may
 * clear enabled, and returns groups, counts and a report text. Splitting then works from those
 * marks alone, which is why one test can set them by hand.
 */
#include "pipeline/duplicates.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "core/base64.h"

namespace velmora {
namespace {

// The default size is the same for all items, so size cannot decide which copy is kept unless a
// test passes its own. Digest, transaction number and signature are left for the test to fill in.
ShotItem item(const std::string& name, std::int64_t size = 100) {
  ShotItem it;
  it.path = "/in/" + name;
  it.size_bytes = size;
  it.rect = RatioRect{0, 0, 1, 1};
  return it;
}

// Raises the first `bump` of 256 equal bytes by one, so two signatures of the same base differ by
// bump/256: 41 gives 0.160 and 51 gives 0.199. `bump` must not exceed 256, or the loop writes past
// the end, and a base of 255 would wrap to 0.
std::string sig_of(std::uint8_t base, int bump = 0) {
  std::vector<std::uint8_t> s(256, base);
  for (int i = 0; i < bump; ++i) s[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(base + 1);
  return base64_encode(s);
}

TEST(Duplicates, ThreeCopiesKeepTheLargestThenNaturalOrder) {
  // IMG_3 loses on size, 50 against 100. The other two tie, and natural order reads the numbers,
  // so 2 comes before 10, where a plain string comparison would put IMG_10 first.
  std::vector<ShotItem> items = {item("IMG_10.png"), item("IMG_2.png"), item("IMG_3.png", 50)};
  for (auto& it : items) it.digest = "d1";
  const auto r = mark_duplicates(items, true);
  ASSERT_EQ(r.groups.size(), 1u);
  EXPECT_EQ(r.groups[0].level, 2);
  EXPECT_EQ(r.groups[0].count(), 3);
  EXPECT_EQ(r.duplicates, 3);
  EXPECT_TRUE(items[1].enabled) << "IMG_2 sorts before IMG_10";
  EXPECT_FALSE(items[0].enabled);
  EXPECT_FALSE(items[2].enabled);
  EXPECT_NE(r.text.find("查重完成：3 张里发现 确认重复 3 张。1) 文件内容完全相同 ×3（确认：IMG_10、IMG_2、IMG_3）"),
            std::string::npos)
      << r.text;
  EXPECT_NE(r.text.find("每组只留一张（IMG_2），另外 2 张已自动取消勾选"), std::string::npos) << r.text;
}

TEST(Duplicates, WithoutApplyNothingChanges) {
  std::vector<ShotItem> items = {item("a.png"), item("b.png")};
  // The shared transaction number is the only link here, since neither item has a digest or a
  // signature.
  items[0].txn = items[1].txn = "420000";
  const auto r = mark_duplicates(items, false);
  EXPECT_TRUE(items[0].enabled && items[1].enabled);
  EXPECT_EQ(r.groups.at(0).reason, "同一笔交易（交易单号相同）");
  EXPECT_NE(r.text.find("另外 1 张已自动取消勾选"), std::string::npos) << r.text;
}

TEST(Duplicates, PictureRules) {
  struct Row {
    const char* name;
    double amount_a, amount_b;
    std::string txn_a, txn_b;
    int bump;  // grey levels differing by one in `bump` of 256 bytes: distance bump/256
    int expected_dup;
  };
  // An amount of 0 means that none was read. The bumps sit on either side of two limits: 41/256 =
  // 0.160 is below 0.18, 51/256 = 0.199 lies between 0.18 and 0.27, and 100/256 = 0.39 is above
  // both.
  const Row rows[] = {
      {"identical pictures, only the amount known", 35, 35, "", "", 0, 1},
      {"identical pictures, only one side read", 35, 0, "", "", 0, 1},
      {"identical pictures of which nothing was read are no suspects", 0, 0, "", "", 0, 0},
      {"distance 0.16 is the same picture", 35, 35, "", "", 41, 1},
      {"different transaction numbers are never suspects", 0, 0, "1", "2", 0, 0},
      {"amounts 5 yuan apart are not compared", 30, 35, "", "", 0, 0},
      {"borderline 0.2 with no model is no duplicate", 35, 35, "", "", 51, 0},
      {"beyond the borderline", 35, 35, "", "", 100, 0},
  };
  for (const auto& r : rows) {
    std::vector<ShotItem> items = {item("a.png"), item("b.png")};
    items[0].amount = r.amount_a;
    items[1].amount = r.amount_b;
    items[0].txn = r.txn_a;
    items[1].txn = r.txn_b;
    items[0].sig = sig_of(100);
    items[1].sig = sig_of(100, r.bump);
    const auto res = mark_duplicates(items, true);
    EXPECT_EQ(items[1].dup, r.expected_dup) << r.name;
    // A dup of 1 marks a suspect, which stays ticked even with apply on; unticking is kept for
    // confirmed duplicates, as in the digest test above.
    EXPECT_TRUE(items[0].enabled && items[1].enabled) << r.name << ": suspects are never unticked";
    if (r.expected_dup == 1) {
      EXPECT_NE(res.text.find("红框标出来的就是重复项"), std::string::npos) << res.text;
    }
  }
}

TEST(Duplicates, BorderlinePairsArePutToTheModel) {
  struct Row {
    const char* name;
    std::optional<double> answer;
    bool fails;
    int expected_dup;
  };
  const Row rows[] = {
      {"a confident yes makes a suspect", 0.8, false, 1},
      {"exactly 0.7 is not enough", 0.7, false, 0},
      {"no answer is no duplicate", std::nullopt, false, 0},
      {"a failing model is no duplicate and does not stop the check", std::nullopt, true, 0},
  };
  for (const auto& r : rows) {
    std::vector<ShotItem> items = {item("a.png"), item("b.png")};
    items[0].amount = items[1].amount = 35;
    items[0].merchant = "咖啡";
    items[0].sig = sig_of(100);
    items[1].sig = sig_of(100, 51);  // distance 0.2: above 0.18, within 0.27
    std::vector<std::pair<Json, std::string>> asked;
    const auto model = [&](const Json& state, const std::string& question) -> std::optional<double> {
      // The question is recorded before the throw, so the failing row also counts as asked exactly
      // once.
      asked.emplace_back(state, question);
      if (r.fails) throw std::runtime_error("run failed");
      return r.answer;
    };
    const auto res = mark_duplicates(items, true, model);
    EXPECT_EQ(items[1].dup, r.expected_dup) << r.name;
    // Suspects are counted as items, not pairs, so one pair gives 2.
    EXPECT_EQ(res.suspects, r.expected_dup == 1 ? 2 : 0) << r.name;
    ASSERT_EQ(asked.size(), 1u) << r.name;
    EXPECT_EQ(asked[0].second, "这两条记录是同一笔交易吗？");
    // Comparing the dumped text pins the key order and the number format as well as the values.
    // The merchant is set on the first item only, which shows that items[0] is sent as "a", and
    // that empty fields are sent as empty strings rather than left out.
    EXPECT_EQ(asked[0].first.dump(),
              R"({"a":{"amount":35.0,"txn":"","merchant":"咖啡","when":"","kind":""},)"
              R"("b":{"amount":35.0,"txn":"","merchant":"","when":"","kind":""}})")
        << r.name;
  }
}

TEST(Duplicates, ClearCasesNeverAskTheModel) {
  for (int bump : {0, 100}) {  // distance 0 (same picture) and 0.39 (beyond the borderline)
    std::vector<ShotItem> items = {item("a.png"), item("b.png")};
    items[0].amount = items[1].amount = 35;
    items[0].sig = sig_of(100);
    items[1].sig = sig_of(100, bump);
    int calls = 0;
    // This model would say yes with full confidence, so only the call counter can show that it was
    // not consulted.
    mark_duplicates(items, true, [&](const Json&, const std::string&) -> std::optional<double> {
      ++calls;
      return 1.0;
    });
    EXPECT_EQ(calls, 0) << "bump " << bump;
  }
}

TEST(Duplicates, ItemsWithANoteKeepTheirMarks) {
  std::vector<ShotItem> items = {item("a.png"), item("b.png"), item("c.png")};
  items[2].note = "读取失败：x";
  items[2].dup = 1;
  items[2].dup_group = 9;
  const auto r = mark_duplicates(items);
  // The item with a note is left out of the total, so three items count as 2, and its old group
  // number 9 survives the new run.
  EXPECT_EQ(r.total, 2);
  EXPECT_EQ(items[2].dup, 1);
  EXPECT_EQ(items[2].dup_group, 9);
  EXPECT_EQ(r.text, "查重完成：2 张里没有发现重复，可以放心导出。");
}

// A copy of one voucher's file and a re-screenshot of the same payment: all three are one payment.
TEST(Duplicates, DigestAndTransactionLinksAreFollowedTransitively) {
  // orig and copy share digest d1, orig and again share T1, but copy and again have nothing in
  // common. They land in one group only because both links pass through orig.
  std::vector<ShotItem> items = {item("orig.png", 300), item("copy.png", 300), item("again.png", 200)};
  items[0].digest = items[1].digest = "d1";
  items[2].digest = "d2";
  items[0].txn = "T1";
  items[2].txn = "T1";
  const auto r = mark_duplicates(items, true);
  ASSERT_EQ(r.groups.size(), 1u);
  EXPECT_EQ(r.groups[0].count(), 3);
  // The split reads the marks left by mark_duplicates, so it has to come after that call.
  const auto [kept, dropped] = split_confirmed_duplicates(items);
  EXPECT_EQ(kept, std::vector<std::size_t>{1}) << "equal sizes: copy.png comes first in name order";
  EXPECT_EQ(dropped.size(), 2u);
}

TEST(Duplicates, SplitKeepsLoneSurvivorsAndSuspects) {
  // A confirmed mark alone does not drop an item: group 1 has a single member left, and dropping
  // it would lose the payment altogether. Group 2 has two members, but they are only suspects, so
  // both stay.
  std::vector<ShotItem> items = {item("a.png"), item("b.png"), item("c.png")};
  items[0].dup = 2;
  items[0].dup_group = 1;  // its partner was deleted
  items[1].dup = 1;
  items[1].dup_group = 2;
  items[2].dup = 1;
  items[2].dup_group = 2;
  const auto [kept, dropped] = split_confirmed_duplicates(items);
  EXPECT_EQ(kept.size(), 3u);
  EXPECT_TRUE(dropped.empty());
}

}  // namespace
}  // namespace velmora
