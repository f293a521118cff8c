/*
 * Checks the profile that remembers, per screenshot fingerprint, how the user corrects the
 * automatic crop. Corrections are averaged into an offset that applies after two samples or a
 * confirmation, while a whole crop can also be remembered for one exact picture size and layout.
 * The same entries hold the type name, the paths seen and the number of actions. Nearly all
 * functions change a Json object passed in by the caller; only load_profile() and save_profile()
 * touch the disk, and loading also rewrites older keys and counts. Rectangles and offsets are
 * ordered left, top, right, bottom, as fractions of the picture.
 */
#include "learning/learning_profile.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/json_values.h"
#include "test_support.h"

namespace velmora {
namespace {

// Both sizes are multiples of 64 and the hue a multiple of ten, so bucketing leaves the key
// unchanged and the tests can read profile[FP] directly.
constexpr const char* FP = "1088x2368·H150";

void expect_rect_near(const std::optional<RatioRect>& got, const RatioRect& want, const std::string& what) {
  // ASSERT leaves only this helper, which is enough to keep the loop from reading an empty
  // optional; the calling test goes on.
  ASSERT_TRUE(got.has_value()) << what;
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR((*got)[i], want[i], 1e-9) << what << " edge " << i;
}

TEST(LearningProfile, CorrectionsAverageIntoTheOffset) {
  Json profile = Json::object();
  const RatioRect automatic{0.0, 0.1, 1.0, 0.9};
  EXPECT_TRUE(learn_from_adjustment(profile, FP, automatic, RatioRect{0.0, 0.1, 1.0, 0.86}));
  EXPECT_TRUE(learn_from_adjustment(profile, FP, automatic, RatioRect{0.0, 0.1, 1.0, 0.88}));
  // The corrections are 0.86 - 0.9 = -0.04 and 0.88 - 0.9 = -0.02, with a mean of -0.03.
  EXPECT_NEAR(profile[FP]["offset"][3].get<double>(), -0.03, 1e-9);
  EXPECT_EQ(profile[FP]["samples"].get<int>(), 2);
  EXPECT_TRUE(learn_from_adjustment(profile, FP, automatic, RatioRect{0.0, 0.1, 1.0, 0.81}));
  // The stored mean is weighted by its samples: (2 * -0.03 - 0.09) / 3 = -0.05. Averaging just the
  // old mean and the new value would give -0.06.
  EXPECT_NEAR(profile[FP]["offset"][3].get<double>(), -0.05, 1e-9);
  EXPECT_EQ(profile[FP]["samples"].get<int>(), 3);
}

TEST(LearningProfile, AWildCorrectionIsNotLearned) {
  Json profile = Json::object();
  const RatioRect automatic{0.0, 0.1, 1.0, 0.9};
  ASSERT_TRUE(learn_from_adjustment(profile, FP, automatic, RatioRect{0.0, 0.1, 1.0, 0.86}));
  // The whole profile is compared at the end, so a refused call may not even create an entry or
  // raise a counter.
  const Json before = profile;
  // The left edge moves by 0.25, too far for a habit. The next calls fail for other reasons: no
  // change, no automatic crop and no fingerprint.
  EXPECT_FALSE(learn_from_adjustment(profile, FP, automatic, RatioRect{0.25, 0.1, 1.0, 0.9}));
  EXPECT_FALSE(learn_from_adjustment(profile, FP, automatic, automatic));
  EXPECT_FALSE(learn_from_adjustment(profile, FP, std::nullopt, automatic));
  EXPECT_FALSE(learn_from_adjustment(profile, "", automatic, RatioRect{0.0, 0.1, 1.0, 0.86}));
  EXPECT_EQ(profile, before);
}

TEST(LearningProfile, OffsetNeedsTwoSamplesOrAConfirmation) {
  Json profile = Json::object();
  learn_from_adjustment(profile, FP, RatioRect{0, 0, 1, 1}, RatioRect{0, 0.02, 1, 1});
  EXPECT_FALSE(offset_for(profile, FP));
  // The sample count is still one here; the confirmation alone makes the offset usable.
  confirm_kind(profile, FP);
  const auto offset = offset_for(profile, FP);
  ASSERT_TRUE(offset);
  EXPECT_NEAR((*offset)[1], 0.02, 1e-9);
}

TEST(LearningProfile, NegligibleOrHugeOffsetsAreNotApplied) {
  struct Row {
    const char* name;
    double edge;
    bool applied;
  };
  const Row rows[] = {
      {"0.001 on every edge is noise", 0.001, false},
      {"0.0015 is just enough", 0.0015, true},
      {"0.2 is the largest accepted", 0.2, true},
      {"0.21 stored by hand is refused", 0.21, false},
  };
  for (const auto& row : rows) {
    // The entry is written by hand because learning would not store such values. Three samples
    // satisfy the sample rule, so only the size of the offset decides.
    Json profile = {{FP, {{"offset", {row.edge, row.edge, row.edge, row.edge}}, {"samples", 3}}}};
    EXPECT_EQ(offset_for(profile, FP).has_value(), row.applied) << row.name;
  }
}

TEST(LearningProfile, ApplyOffsetKeepsTheRectangleInsideAndOpen) {
  struct Row {
    const char* name;
    RatioRect rect;
    CropOffset offset;
    RatioRect expected;
  };
  // First row: 0.93 + 0.05 = 0.98 is held at 0.95, and the bottom is then pushed to 1.0 to keep a
  // height of 0.05. Last row: 0.52 - 0.1 = 0.42 would lie left of the left edge, so the right edge
  // becomes 0.5 + 0.05 = 0.55.
  const Row rows[] = {
      {"top pushed past the limit", {0.0, 0.93, 1.0, 0.95}, {0, 0.05, 0, 0}, {0.0, 0.95, 1.0, 1.0}},
      {"plain move", {0.1, 0.1, 0.9, 0.9}, {-0.05, 0.02, 0.05, -0.1}, {0.05, 0.12, 0.95, 0.8}},
      {"left below zero", {0.01, 0.0, 0.5, 0.5}, {-0.1, 0, 0, 0}, {0.0, 0.0, 0.5, 0.5}},
      {"right collapses onto left", {0.5, 0.0, 0.52, 1.0}, {0, 0, -0.1, 0}, {0.5, 0.0, 0.55, 1.0}},
  };
  for (const auto& row : rows) expect_rect_near(apply_offset(row.rect, row.offset), row.expected, row.name);
}

TEST(LearningProfile, RememberedCropNeedsSameSizeAndLayout) {
  Json profile = Json::object();
  const RatioRect automatic{0.02, 0.1, 0.98, 0.8};
  // The key holds the bucketed size, so the true 1170 by 2532 pixels are passed separately. They
  // are what later tells pictures in one bucket apart.
  ASSERT_TRUE(remember_crop(profile, "1152x2560·H150", RatioRect{0.05, 0.12, 0.95, 0.7}, 1170, 2532, "微信支付",
                            automatic));
  ShotItem item;
  item.fingerprint = "1152x2560·H150";
  item.width = 1170;
  item.height = 2532;
  item.auto_rect = automatic;
  expect_rect_near(crop_for_item(profile, item), {0.05, 0.12, 0.95, 0.7}, "same size and layout");

  ShotItem other_size = item;
  // 1179 and 2556 also round to 1152 and 2560, so the fingerprint matches and only the exact size
  // can refuse the crop.
  other_size.width = 1179;
  other_size.height = 2556;
  EXPECT_FALSE(crop_for_item(profile, other_size)) << "same bucket, other size";

  ShotItem other_layout = item;
  other_layout.auto_rect = RatioRect{0.02, 0.13, 0.98, 0.8};
  EXPECT_FALSE(crop_for_item(profile, other_layout)) << "automatic crop 0.03 off";

  ShotItem close_layout = item;
  // The top edge is 0.015 away from the remembered 0.1, inside the 0.02 that same_layout() allows.
  close_layout.auto_rect = RatioRect{0.02, 0.115, 0.98, 0.8};
  EXPECT_TRUE(crop_for_item(profile, close_layout)) << "within the slack";
}

TEST(LearningProfile, InvalidCropsAreRejected) {
  Json profile = Json::object();
  // A crop only 0.05 wide is refused, although apply_offset() may leave a rectangle that narrow.
  EXPECT_FALSE(remember_crop(profile, FP, RatioRect{0.5, 0.5, 0.55, 0.9}));
  EXPECT_FALSE(remember_crop(profile, FP, RatioRect{0.0, 0.0, NAN, 1.0}));
  EXPECT_FALSE(remember_crop(profile, FP, std::nullopt));
  // The rectangle has to be checked before the entry is created, or the refused calls would leave
  // empty entries behind.
  EXPECT_TRUE(profile.empty());
  // Edges outside 0 to 1 are pulled back to the border, and the rest is rounded to five decimals.
  expect_rect_near(clean_rect(RatioRect{-0.2, 0.1234567, 1.4, 0.9}), {0.0, 0.12346, 1.0, 0.9}, "clamped and rounded");
}

TEST(LearningProfile, ResetKeepsTheRememberedCrop) {
  Json profile = Json::object();
  // Two equal corrections give two samples, so an offset would apply here if it were not reset.
  learn_from_adjustment(profile, FP, RatioRect{0, 0, 1, 1}, RatioRect{0, 0.05, 1, 1});
  learn_from_adjustment(profile, FP, RatioRect{0, 0, 1, 1}, RatioRect{0, 0.05, 1, 1});
  remember_crop(profile, FP, RatioRect{0.1, 0.1, 0.9, 0.9}, 1080, 2340);
  reset_kind(profile, FP);
  EXPECT_FALSE(offset_for(profile, FP));
  // No automatic crop was passed to remember_crop(), and a missing one matches any layout, so the
  // size is what has to agree.
  ShotItem item;
  item.fingerprint = FP;
  item.width = 1080;
  item.height = 2340;
  expect_rect_near(crop_for_item(profile, item), {0.1, 0.1, 0.9, 0.9}, "after reset");
}

TEST(LearningProfile, SeenPathsAreUniqueAndBounded) {
  Json profile = Json::object();
  // The repeated path and the empty one do not count, which leaves 2. The key becomes 960x320
  // because 969 / 64 = 15.1 rounds to 15 and 318 / 64 = 4.97 rounds to 5.
  EXPECT_EQ(note_seen(profile, "969x318", std::vector<std::string>{"/a.png", "/b.png", "/a.png", ""}, "支付宝"), 2);
  EXPECT_TRUE(profile.contains("960x320")) << "fingerprints are bucketed";
  EXPECT_EQ(note_seen(profile, "960x320", std::vector<std::string>{"/b.png"}), 0);
  EXPECT_EQ(note_seen(profile, "960x320"), 1) << "no paths counts one sighting";
  EXPECT_EQ(profile["960x320"]["count"].get<int>(), 0) << "sightings are not actions";
  EXPECT_EQ(profile["960x320"]["name"].get<std::string>(), "支付宝");
  std::vector<std::string> many;
  for (int i = 0; i < 450; ++i) many.push_back("/p" + std::to_string(i));
  note_action(profile, "960x320", many);
  const Json& seen = profile["960x320"]["seen"];
  // Two old paths and 450 new ones exceed the limit. The oldest go first, so /p50 to /p449 remain,
  // 400 in all.
  ASSERT_EQ(seen.size(), MAX_SEEN_PATHS);
  EXPECT_EQ(seen.back().get<std::string>(), "/p449");
  EXPECT_EQ(seen.front().get<std::string>(), "/p50");
  // The earlier call counted as one action despite its 450 paths, so this is the second.
  EXPECT_EQ(note_action(profile, "960x320"), 2);
  EXPECT_EQ(note_seen(profile, ""), 0);
}

TEST(LearningProfile, RenamedFilesStayTheFilesSeen) {
  Json profile = Json::object();
  note_seen(profile, "960x320", std::vector<std::string>{"/a.png", "/b.png", "/n.png"});
  profile["400x800"] = {{"seen", {"/c.png"}}};
  profile["__meta"] = {{"seen", {"/a.png"}}};
  // The result 2 comes from /a.png and /c.png; /x.png was never seen and adds nothing.
  EXPECT_EQ(rename_seen(profile, {{"/a.png", "/n.png"}, {"/c.png", "/d.png"}, {"/x.png", "/y.png"}}), 2);
  // The new name takes the place of /a.png, and the /n.png further back is dropped, so the list
  // stays free of duplicates.
  EXPECT_EQ(profile["960x320"]["seen"], Json({"/n.png", "/b.png"})) << "the new name is kept once";
  EXPECT_EQ(profile["400x800"]["seen"], Json({"/d.png"}));
  EXPECT_EQ(profile["__meta"]["seen"], Json({"/a.png"})) << "metadata is left alone";
  // The renamed file met again is no new sighting.
  EXPECT_EQ(note_seen(profile, "960x320", std::vector<std::string>{"/n.png"}), 0);
}

TEST(LearningProfile, RenamingReplacesTheNameAndCountsAnAction) {
  Json profile = Json::object();
  note_seen(profile, "969x318", std::nullopt, "支付宝");
  // The result is the entry's action count. It starts at 1 because the sighting above did not
  // raise it.
  EXPECT_EQ(rename_kind(profile, "969x318", "企业网银", std::vector<std::string>{"/x/a.png"}), 1);
  EXPECT_EQ((*entry_for(profile, "969x318"))["name"], "企业网银") << "the name given first is replaced";
  EXPECT_EQ((*entry_for(profile, "969x318"))["seen"].back(), "/x/a.png");
  // Without a fingerprint or a new name nothing is changed and no action is counted.
  EXPECT_EQ(rename_kind(profile, "", "企业网银"), 0);
  EXPECT_EQ(rename_kind(profile, "969x318", ""), 0);
  EXPECT_EQ((*entry_for(profile, "969x318"))["name"], "企业网银");
}

TEST(LearningProfile, EntryForTriesTheExactKeyFirst) {
  // Both size keys belong to the same bucket. 971x320 has no entry of its own and falls back to
  // 960x320, while metadata is refused even when its key is asked for exactly.
  Json profile = {{"969x318", {{"name", "exact"}}}, {"960x320", {{"name", "bucket"}}}, {"__meta", {{"name", "x"}}}};
  ASSERT_TRUE(entry_for(profile, "969x318"));
  EXPECT_EQ((*entry_for(profile, "969x318"))["name"], "exact");
  EXPECT_EQ((*entry_for(profile, "971x320"))["name"], "bucket");
  EXPECT_FALSE(entry_for(profile, "__meta"));
  EXPECT_FALSE(entry_for(profile, ""));
}

TEST(LearningProfile, SurvivesARestartThroughTheFile) {
  testing::TempDir dir;
  const auto path = dir / "ai_profile.json";
  Json profile = Json::object();
  remember_crop(profile, FP, RatioRect{0.1, 0.2, 0.9, 0.8}, 1080, 2340, "微信支付");
  note_action(profile, FP, std::vector<std::string>{"/x/一.png"});
  save_profile(profile, path);
  const Json loaded = load_profile(path);
  // Loading tidies keys and counts, so equality also shows that a profile written by these
  // functions passes through that step unchanged.
  EXPECT_EQ(loaded, profile);
  EXPECT_NE(testing::read_file(path).find("一.png"), std::string::npos) << "non-ASCII kept as is";
  EXPECT_NE(testing::read_file(path).find("\n  \""), std::string::npos) << "two-space indent";
}

TEST(LearningProfile, DamagedOrForeignFilesLoadEmpty) {
  testing::TempDir dir;
  struct Row {
    const char* name;
    const char* text;
  };
  const Row rows[] = {{"not JSON", "{oops"}, {"an array", "[1, 2]"}, {"empty", ""}};
  for (const auto& row : rows) {
    testing::write_file(dir / "p.json", row.text);
    EXPECT_TRUE(load_profile(dir / "p.json").empty()) << row.name;
  }
  EXPECT_TRUE(load_profile(dir / "missing.json").empty());
  // One unusable value costs only its own entry; the rest of the file is still loaded.
  testing::write_file(dir / "p.json", R"({"960x320": 5, "1088x2368": {"name": "微信支付"}})");
  const Json loaded = load_profile(dir / "p.json");
  EXPECT_FALSE(loaded.contains("960x320")) << "non-map values dropped";
  EXPECT_TRUE(loaded.contains("1088x2368"));
}

TEST(LearningProfile, LoadingMergesSizesIntoBuckets) {
  testing::TempDir dir;
  // Both keys round to 960x320, and neither entry has count_action, the mark that its count means
  // actions.
  const Json file = {
      {"969x318", {{"name", "甲"}, {"count", 3}, {"seen", {"/a", "/b"}}, {"samples", 1}, {"offset", {0, 0.01, 0, 0}}}},
      {"971x320",
       {{"name", "乙"}, {"count", 2}, {"seen", {"/b", "/c"}}, {"samples", 4}, {"offset", {0, 0.03, 0, 0}},
        {"last_seen", "2024-01-02 10:00"}}},
  };
  testing::write_file(dir / "p.json", dump_json(file));
  const Json loaded = load_profile(dir / "p.json");
  ASSERT_EQ(loaded.size(), 1u);
  const Json& e = loaded["960x320"];
  EXPECT_EQ(e["seen"], Json({"/a", "/b", "/c"}));
  EXPECT_EQ(e["samples"], 4);
  // The offset comes whole from the entry with 4 samples. A weighted mean of both would be (0.01 +
  // 4 * 0.03) / 5 = 0.026.
  EXPECT_EQ(e["offset"][1], 0.03);
  EXPECT_EQ(e["name"], "乙");
  EXPECT_EQ(e["count"], 0) << "old counts counted sightings";
  // The mark is set on loading, so counts collected from now on are kept by the next load.
  EXPECT_EQ(e["count_action"], true);
}

TEST(LearningProfile, LoadingSplitsCompositeKeysAndRenamesOldTypes) {
  testing::TempDir dir;
  // The first two keys hold a type name with a size in brackets: the size becomes the key, 1080
  // rounding to 1088, and the name moves into the entry. The third has no size, so its key stays
  // and only the old type name is replaced.
  const Json file = {
      {"微信支付·账单详情〔1088x2368·H150〕", {{"count", 1}, {"count_action", true}}},
      {"横屏截图（深色）（1920×1080）", {{"name", "x"}}},
      {"手机账单", {{"name", "手机账单"}}},
  };
  testing::write_file(dir / "p.json", dump_json(file));
  const Json loaded = load_profile(dir / "p.json");
  ASSERT_TRUE(loaded.contains("1088x2368·H150"));
  EXPECT_EQ(loaded["1088x2368·H150"]["name"], "微信支付");
  EXPECT_EQ(loaded["1088x2368·H150"]["count"], 1) << "action counts kept";
  ASSERT_TRUE(loaded.contains("1920x1088"));
  // The name in the key wins over the stored "x", and the dark suffix survives the renaming.
  EXPECT_EQ(loaded["1920x1088"]["name"], "企业网银（深色）");
  EXPECT_EQ(loaded["手机账单"]["name"], "其他渠道");
}

TEST(LearningProfile, CountsOfThisVersionSurviveARestart) {
  testing::TempDir dir;
  Json profile = Json::object();
  // note_action() has to mark the entry as counting actions, or loading would set the 2 back to 0.
  note_action(profile, FP);
  note_action(profile, FP);
  save_profile(profile, dir / "p.json");
  EXPECT_EQ(load_profile(dir / "p.json")[FP]["count"], 2);
}

TEST(LearningProfile, LegacyNamesMoveToTheItemsFingerprints) {
  // The first two keys are type names instead of fingerprints. The items link the two: one has a
  // fingerprint field, the other carries it in brackets in its kind.
  Json profile = {{"微信支付", {{"count", 2}, {"samples", 2}, {"offset", {0, 0.01, 0, 0}}}},
                  {"支付宝（深色）", {{"count", 1}}},
                  {FP, {{"name", "微信支付"}, {"count", 1}}}};
  ShotItem wechat;
  wechat.fingerprint = FP;
  wechat.kind = "微信支付";
  ShotItem alipay;
  alipay.kind = "支付宝（深色）〔1152x2560·H210〕";
  const std::vector<ShotItem> items{wechat, alipay};
  const auto result = migrate_legacy_names(profile, &items);
  EXPECT_EQ(result.moved, 2);
  EXPECT_FALSE(profile.contains("微信支付"));
  EXPECT_EQ(profile[FP]["samples"], 2) << "merged; the learned side wins";
  // Counts are added when entries merge, 2 + 1 = 3, unlike the samples, which come from the side
  // that learned.
  EXPECT_EQ(profile[FP]["count"], 3);
  ASSERT_TRUE(profile.contains("1152x2560·H210"));
  EXPECT_EQ(profile["1152x2560·H210"]["migrated_from"], "支付宝（深色）");
  // The old keys are gone after the first run, so the call may be repeated without counting
  // anything twice.
  EXPECT_EQ(migrate_legacy_names(profile, &items).moved, 0) << "a second run moves nothing";
}

TEST(LearningProfile, FingerprintFromKind) {
  EXPECT_EQ(fingerprint_from_kind("微信支付〔1088x2368·H150〕"), "1088x2368·H150");
  // The multiplication sign becomes x, but the size is not bucketed here. Brackets without a size,
  // as in the next case, give an empty result.
  EXPECT_EQ(fingerprint_from_kind("支付宝（1170×2532）"), "1170x2532");
  EXPECT_EQ(fingerprint_from_kind("微信支付（深色）"), "");
  EXPECT_EQ(fingerprint_from_kind(""), "");
}

TEST(LearningProfile, SameLayout) {
  EXPECT_TRUE(same_layout(std::nullopt, RatioRect{0, 0, 1, 1}));
  // In double arithmetic 1 - 0.98 comes out slightly above 0.02, so the comparison has to leave
  // room for rounding at the limit.
  EXPECT_TRUE(same_layout(RatioRect{0, 0, 1, 1}, RatioRect{0.02, 0, 1, 0.98}));
  EXPECT_FALSE(same_layout(RatioRect{0, 0, 1, 1}, RatioRect{0.021, 0, 1, 1}));
}

}  // namespace
}  // namespace velmora
