/*
 * Checks how a learning profile, a JSON object keyed by screenshot fingerprint, turns into history
 * rows, type groups and the Chinese texts built from them. The tests fill a profile in memory,
 * mostly through one small helper, and pass it to the function in question; they share no state,
 * so their order does not matter. Texts are compared literally, so a changed word, separator or
 * list limit in the learning code fails here.
 */
#include "learning/learning_history.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// An empty name leaves the key out altogether, which is how a test reaches the fallback to the
// fingerprint. The default offset of zeros means a crop equal to the automatic one.
Json entry(const std::string& name, int count, int samples, const std::string& last_seen,
           CropOffset offset = {0, 0, 0, 0}) {
  Json e = Json::object();
  if (!name.empty()) e["name"] = name;
  e["count"] = count;
  e["samples"] = samples;
  e["last_seen"] = last_seen;
  e["offset"] = Json::array({offset[0], offset[1], offset[2], offset[3]});
  return e;
}

// Six keys give four rows, because a value that is not an object is skipped just like the
// metadata.
TEST(LearningHistory, RowsSkipMetadataAndSortLatestFirst) {
  Json profile = Json::object();
  profile["__meta"] = Json{{"version", 3}};
  profile["640x1344"] = entry("", 2, 0, "");
  profile["1088x2368·H150"] = entry("微信支付", 3, 1, "2026-10-19 07:50");
  profile["1152x2560"] = entry("支付宝", 5, 0, "2026-10-19 07:50");
  profile["odd"] = "not an entry";
  Json confirmed = entry("企业网银", 1, 1, "2026-10-01 09:00");
  // Confirmation makes up for a missing second sample: 微信支付 also has one sample but does not count
  // as applied.
  confirmed["confirmed"] = true;
  profile["1024x768"] = confirmed;
  const auto rows = history_rows(profile);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].kind, "支付宝") << "same stamp: larger count first";
  EXPECT_EQ(rows[1].kind, "微信支付");
  EXPECT_EQ(rows[2].kind, "企业网银");
  EXPECT_TRUE(rows[2].applied) << "confirmed";
  EXPECT_FALSE(rows[1].applied) << "one sample";
  EXPECT_EQ(rows[3].kind, "640x1344") << "no name: the fingerprint; no stamp sorts last";
}

TEST(LearningHistory, ACountIsTheFilesSeenOrTheActionsWhicheverIsMore) {
  Json profile = Json::object();
  profile["a"] = Json{{"name", "微信支付"}, {"count", 0}, {"seen", {"/x/1.png", "/x/2.png", "/x/3.png"}}};
  profile["b"] = Json{{"name", "工行回单"}, {"count", 5}, {"seen", {"/x/4.png"}}};
  profile["c"] = Json{{"name", "支付宝"}, {"seen", "not a list"}};
  const auto rows = history_rows(profile);
  ASSERT_EQ(rows.size(), 3u);
  // No entry has a stamp, so rows are matched by name, not position. "a" gets max(0, 3) = 3, "b"
  // max(5, 1) = 5, and "c", without a usable list or count, 0.
  for (const auto& row : rows) {
    const int expected = row.kind == "微信支付" ? 3 : row.kind == "工行回单" ? 5 : 0;
    EXPECT_EQ(row.count, expected) << row.kind;
  }
  EXPECT_EQ(learning_types_lines(profile)[0], "工行回单 5 张");
}

TEST(LearningHistory, FamiliesFormOneGroup) {
  Json profile = Json::object();
  profile["1088x2368·H150"] = entry("微信支付", 3, 0, "2026-10-18 10:00");
  profile["1152x2560"] = entry("微信支付（深色）", 4, 2, "2026-10-19 07:50");
  profile["1088x2432"] = entry("支付宝·账单详情", 2, 0, "2026-10-20 08:00");
  const auto groups = type_summary_rows(profile);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].label, "微信支付");
  EXPECT_EQ(groups[0].count, 7);
  EXPECT_EQ(groups[0].samples, 2);
  EXPECT_TRUE(groups[0].applied);
  EXPECT_EQ(groups[0].last_seen, "2026-10-19 07:50");
  ASSERT_EQ(groups[0].variants.size(), 2u);
  EXPECT_EQ(groups[0].variants[0].kind, "微信支付（深色）") << "variants by count";
  EXPECT_EQ(groups[0].fingerprints.size(), 2u);
  // This group has the newer stamp yet comes second: groups are ordered by count, 7 before 2,
  // unlike the rows.
  EXPECT_EQ(groups[1].label, "支付宝·账单详情") << "a single entry keeps its full name";
  EXPECT_EQ(groups[1].kind, "支付宝");
}

TEST(LearningHistory, Cuts) {
  struct Row {
    const char* name;
    CropOffset offset;
    std::vector<std::string> expected;
  };
  // Offsets are fractions in the order left, top, right, bottom. A cut is a positive value on the
  // left or top and a negative one on the right or bottom; 0.025 shows as 2%, not 3%.
  const Row rows[] = {
      {"top moved down, bottom moved up", {0, 0.012, 0, -0.39}, {"顶部多切 1%", "底部多切 39%"}},
      {"edges moved outwards cut nothing", {-0.01, 0, 0.01, 0}, {}},
      {"left and right moved in", {0.05, 0, -0.025, 0}, {"左侧多切 5%", "右侧多切 2%"}},
      {"below the threshold", {0.003, 0.0029, -0.003, -0.001}, {}},
  };
  for (const auto& r : rows) EXPECT_EQ(offset_cuts(r.offset), r.expected) << r.name;
}

TEST(LearningHistory, StatesStampsAndLabels) {
  EXPECT_EQ(learn_state(true, 0), "已学会·自动套用");
  EXPECT_EQ(learn_state(false, 1), "学习中（还需再调 1 次）");
  EXPECT_EQ(learn_state(false, 0), "未学裁剪");
  // Text that is no stamp passes through unchanged, and a date without a time keeps the separating
  // space.
  const std::pair<std::string, std::string> stamps[] = {
      {"2026-10-19 07:50", "10-19 07:50"}, {"", "-- --"}, {"昨天", "昨天"}, {"2026-10-19", "10-19 "}};
  for (const auto& [in, out] : stamps) EXPECT_EQ(short_stamp(in), out) << in;
  HistoryRow row;
  row.kind = "微信支付（深色）";
  row.fingerprint = "1152x2560";
  EXPECT_EQ(variant_label(row, "微信支付"), "微信支付（深色） · 1152x2560");
  row.kind = "微信支付";
  EXPECT_EQ(variant_label(row, "微信支付"), "1152x2560");
  row.fingerprint = "nosize";
  EXPECT_EQ(variant_label(row, "微信支付"), "nosize");
}

TEST(LearningHistory, SideBarText) {
  EXPECT_EQ(history_text(Json::object()), "还没有识别记录：处理过一次后这里会列出见过的截图类型。");
  Json profile = Json::object();
  for (int i = 0; i < 9; ++i) {
    const std::string name = "类型" + std::to_string(i);
    profile[std::to_string(640 + 64 * i) + "x1344"] = entry(name, 20 - i, 0, "2026-10-19 07:50");
  }
  // Replaces the loop's first entry, then adds a second variant of the same type: 20 + 3 = 23. The
  // variant's offset stays out of the line, as it has no samples.
  profile["640x1344"] = entry("类型0", 20, 1, "2026-10-19 07:50");
  profile["640x1408"] = entry("类型0", 3, 0, "2026-10-18 07:50", {0, 0.012, 0, -0.39});
  const std::string text = history_text(profile);
  const std::string expected_first = "10-19 07:50｜类型0 ×23（含 2 种）｜学习中";
  EXPECT_EQ(text.substr(0, expected_first.size()), expected_first) << text;
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    // At the last line `end` is npos and substr clamps the length, so the tail is stored before
    // the loop ends.
    const auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), 9u) << text;
  EXPECT_EQ(lines[7], "…还有 2 类");
  EXPECT_EQ(lines[8], "共 9 类，点击可批改");
  EXPECT_EQ(lines[1], "10-19 07:50｜类型1 ×19｜—");
}

TEST(LearningHistory, SideBarShowsCutsOfATunedVariant) {
  Json profile = Json::object();
  // Two samples make the line show the cuts instead of a learning state.
  profile["1088x2368"] = entry("微信支付", 2, 2, "2026-10-19 07:50", {0, 0.012, 0, -0.39});
  EXPECT_EQ(history_text(profile), "10-19 07:50｜微信支付 ×2｜顶部多切 1%、底部多切 39%\n共 1 类，点击可批改");
}

TEST(LearningHistory, DetailText) {
  Json profile = Json::object();
  EXPECT_EQ(learned_detail_text(profile).rfind("还没有学到任何裁剪习惯。\n\n在「裁剪微调」", 0), 0u);
  // Five tuned variants, of which the text lists the three with the highest counts. One sample in
  // each of several variants does not add up to a learned type, so the heading still asks for one
  // more.
  for (int i = 0; i < 5; ++i)
    profile[std::to_string(1088 + 64 * i) + "x2368"] =
        entry("微信支付", 10 - i, 1, "2026-10-19 07:50", {0, 0.01 * (i + 1), 0, 0});
  // One sample with a zero offset counts as matching the automatic crop; the next entry, without
  // samples, as not learned. The total is 40 + 1 + 1 = 42.
  profile["1000x2000"] = entry("微信支付", 1, 1, "2026-10-19 07:50");
  profile["1000x2064"] = entry("微信支付", 1, 0, "2026-10-19 07:50");
  profile["800x600"] = entry("其他渠道", 1, 0, "2026-10-01 07:50");
  const std::string expected =
      "微信支付 ×42｜学习中（还需再调 1 次）\n"
      "    1088x2368 → 顶部多切 1%（10 张）\n"
      "    1152x2368 → 顶部多切 2%（9 张）\n"
      "    1216x2368 → 顶部多切 3%（8 张）\n"
      "    …还有 2 种也调过\n"
      "    其余：1 种和自动裁剪一致、1 种未学\n"
      "其他渠道 ×1｜未学裁剪\n"
      "    其余：1 种未学";
  EXPECT_EQ(learned_detail_text(profile), expected);
}

TEST(LearningHistory, DialogLines) {
  Json profile = Json::object();
  EXPECT_EQ(learning_headline(profile), "还没有识别记录");
  EXPECT_TRUE(learning_types_lines(profile).empty());
  // Counts run from 8 down to 1, 36 in total. This list stops after six types, one fewer than the
  // side bar.
  for (int i = 0; i < 8; ++i) profile[std::to_string(640 + 64 * i) + "x1344"] = entry("类型" + std::to_string(i), 8 - i, 0, "");
  EXPECT_EQ(learning_headline(profile), "共 8 类 · 36 张");
  const auto lines = learning_types_lines(profile);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "类型0 8 张");
  EXPECT_EQ(lines[6], "…还有 2 类");
}

}  // namespace
}  // namespace velmora
