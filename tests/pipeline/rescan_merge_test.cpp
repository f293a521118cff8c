/*
 * Checks how new images enter a project and how earlier work survives a rescan. The merge tests
 * build old and fresh items, let merge_item_state copy state from the old list into the fresh one
 * in place, matched by path, and then compare fields. The drop and save tests work on real files
 * in temporary directories and look at names, contents and what is left behind. The last tests go
 * through a saved project file, from which keep_manual_state takes the old items before it merges
 * them into the scanned ones.
 */
#include "pipeline/rescan_merge.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "core/atomic_output.h"
#include "core/locations.h"
#include "core/logging.h"
#include "core/project_file.h"
#include "image/image_loading.h"
#include "image/image_saving.h"
#include "test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Sets rect equal to auto_rect, so the item looks like one whose crop nobody has touched. Tests
// then change just the fields they are about, and a second call with the same path gives an equal
// item to compare with.
ShotItem item_at(const std::string& path) {
  ShotItem item;
  item.path = path;
  item.width = 1080;
  item.height = 2340;
  item.rect = RatioRect{0.1, 0.2, 0.9, 0.8};
  item.auto_rect = item.rect;
  return item;
}

// Flushes the logger before reading, so that a message still waiting in it can be found. Any one
// of the last 50 lines may match, so the text has to be distinctive enough not to occur in lines
// from other tests.
bool log_has(const std::string& text) {
  get_logger("pipeline")->flush();
  for (const auto& line : recent_lines(50))
    if (line.find(text) != std::string::npos) return true;
  return false;
}

TEST(MergeItemState, KeepsHandWorkOfFilesThatRemain) {
  ShotItem kept = item_at("/src/a.png");
  kept.rect = RatioRect{0.05, 0.1, 0.95, 0.7};
  kept.manual = true;
  kept.scale = 0.5;
  kept.pin_frame = PinFrame{0, 1, 2};
  kept.slot_hint = 7;
  kept.group = 1;
  kept.subject = "差旅费";
  kept.enabled = false;
  kept.rotate_deg = 90;
  ShotItem gone = item_at("/src/gone.png");
  // Hand work on a vanished file has nowhere to go. gone.png and new.png both stand second in
  // their lists, so a merge that went by position instead of path would wrongly mark new.png.
  gone.manual = true;

  // The rescan: a.png remains, gone.png vanished, new.png arrived.
  std::vector<ShotItem> fresh{item_at("/src/a.png"), item_at("/src/new.png")};
  // The result counts matches: two old and two fresh items share just /src/a.png, which gives 1.
  EXPECT_EQ(merge_item_state({kept, gone}, fresh), 1);
  ASSERT_EQ(fresh.size(), 2u);
  const ShotItem& a = fresh[0];
  EXPECT_EQ(a.rect, kept.rect);
  EXPECT_TRUE(a.manual);
  EXPECT_DOUBLE_EQ(a.scale, 0.5);
  EXPECT_EQ(a.pin_frame, kept.pin_frame);
  EXPECT_EQ(a.slot_hint, 7);
  EXPECT_EQ(a.group, 1);
  EXPECT_EQ(a.subject, "差旅费");
  EXPECT_FALSE(a.enabled);
  EXPECT_EQ(a.rotate_deg, 90);
  EXPECT_EQ(fresh[1], item_at("/src/new.png")) << "a new file gets no old state";
}

// With two old items for one path, the state of the last one stands. The count is still 1, because
// it goes by the fresh items that found an old one, not by the old items used.
TEST(MergeItemState, ALaterOldItemOfTheSamePathWins) {
  ShotItem first = item_at("/src/a.png");
  first.subject = "早";
  ShotItem second = item_at("/src/a.png");
  second.subject = "晚";
  std::vector<ShotItem> fresh{item_at("/src/a.png")};
  EXPECT_EQ(merge_item_state({first, second}, fresh), 1);
  EXPECT_EQ(fresh[0].subject, "晚");
}

// These fields describe the file as this scan found it, so the fresh value stands even where it is
// empty. Otherwise a read failure noted last time would still be shown after the file was read
// well, and a duplicate mark could outlive its twin.
TEST(MergeItemState, ScanResultsAreNotCarried) {
  ShotItem old = item_at("/src/a.png");
  old.txn = "old txn";
  old.note = "读取失败：旧";
  old.dup = 2;
  old.size_bytes = 10;
  ShotItem now = item_at("/src/a.png");
  now.txn = "new txn";
  now.size_bytes = 20;
  std::vector<ShotItem> fresh{now};
  merge_item_state({old}, fresh);
  EXPECT_EQ(fresh[0].txn, "new txn");
  EXPECT_EQ(fresh[0].note, "");
  EXPECT_EQ(fresh[0].dup, 0);
  EXPECT_EQ(fresh[0].size_bytes, 20);
}

// For these fields the old value goes first and the fresh one fills the gap, the reverse of the
// money fields, where a fresh reading goes first.
TEST(MergeItemState, KindFingerprintAndSizeComeFromTheOldItemWhenKnown) {
  ShotItem old = item_at("/src/a.png");
  old.kind = "微信支付";
  old.kind_score = 0.9;
  old.fingerprint = "1088x2368";
  old.width = 1170;
  old.height = 2532;
  ShotItem now = item_at("/src/a.png");
  now.width = 0;
  now.height = 0;
  std::vector<ShotItem> fresh{now};
  merge_item_state({old}, fresh);
  EXPECT_EQ(fresh[0].kind, "微信支付");
  EXPECT_DOUBLE_EQ(fresh[0].kind_score, 0.9);
  EXPECT_EQ(fresh[0].fingerprint, "1088x2368");
  EXPECT_EQ(fresh[0].width, 1170);
  EXPECT_EQ(fresh[0].height, 2532);

  // The other direction: the old item has neither a kind nor a width, so the kind and the width of
  // 800 found by the fresh scan have to survive the merge.
  ShotItem unknown = item_at("/src/a.png");
  unknown.width = 0;
  ShotItem classified = item_at("/src/a.png");
  classified.kind = "支付宝";
  classified.width = 800;
  fresh = {classified};
  merge_item_state({unknown}, fresh);
  EXPECT_EQ(fresh[0].kind, "支付宝");
  EXPECT_EQ(fresh[0].width, 800);
}

struct MoneyCase {
  std::string name;
  double old_amount;
  std::string old_text;
  double old_signed;
  std::string old_digest;
  double new_amount;
  double new_signed;
  std::string new_digest;
  double expect_amount;
  double expect_signed;
  // True when the amount text and its confidence must come from the old item together with the
  // amount.
  bool expect_fallback;
};

TEST(MergeItemState, MoneyFallback) {
  // The old money comes back only if this scan read no amount, the old item had an amount or an
  // amount text, and the digests do not differ. In the last row 20.0 with digest abc meets an
  // unread file with digest def, so the result is 0.0 and not 20.0. Two empty digests do not
  // prevent the fallback.
  const std::vector<MoneyCase> cases{
      {"amount read last time but not now comes back with its direction", 35.0, "35.00", 35.0, "", 0.0, 0.0, "",
       35.0, 35.0, true},
      {"amount read both times keeps the new reading", 35.0, "35.00", -35.0, "", 12.5, 12.5, "", 12.5, 12.5, false},
      {"an amount text alone is enough to fall back", 0.0, "¥0.00", 0.0, "", 0.0, 0.0, "", 0.0, 0.0, true},
      {"nothing read either time stays empty", 0.0, "", 0.0, "", 0.0, 0.0, "", 0.0, 0.0, false},
      {"same content digest still falls back", 20.0, "20", -20.0, "abc", 0.0, 0.0, "abc", 20.0, -20.0, true},
      {"a replaced file does not inherit the old voucher's amount", 20.0, "20", -20.0, "abc", 0.0, 0.0, "def", 0.0,
       0.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShotItem old = item_at("/src/money.png");
    old.amount = c.old_amount;
    old.amount_text = c.old_text;
    old.amount_conf = 0.9;
    old.signed_ = c.old_signed;
    old.digest = c.old_digest;
    ShotItem now = item_at("/src/money.png");
    now.amount = c.new_amount;
    now.signed_ = c.new_signed;
    now.digest = c.new_digest;
    std::vector<ShotItem> fresh{now};
    // The match by path is counted in every row, including the replaced file whose money is not
    // taken over.
    EXPECT_EQ(merge_item_state({old}, fresh), 1);
    EXPECT_DOUBLE_EQ(fresh[0].amount, c.expect_amount);
    EXPECT_DOUBLE_EQ(fresh[0].signed_, c.expect_signed);
    // The text alone cannot tell in the row where nothing was read, since both texts are empty
    // there. The confidence of 0.9, set just on the old item, settles it.
    EXPECT_EQ(fresh[0].amount_text == c.old_text && fresh[0].amount_conf == 0.9, c.expect_fallback);
  }
}

TEST(MergeItemState, ATimeReadLastTimeButNotNowComesBack) {
  struct Case {
    std::string old_when, old_digest, new_when, new_digest, expect;
  };
  // The time follows the same rule as the money: an unread time is filled from the old item when
  // the digest is unchanged, a new reading wins, and a changed digest leaves the time empty.
  for (const Case& c : std::vector<Case>{{"2026-10-18 09:00", "abc", "", "abc", "2026-10-18 09:00"},
                                         {"2026-10-18 09:00", "abc", "2026-10-19 10:00", "abc", "2026-10-19 10:00"},
                                         {"2026-10-18 09:00", "abc", "", "def", ""}}) {
    ShotItem old = item_at("/src/a.png");
    old.when = c.old_when;
    old.digest = c.old_digest;
    ShotItem now = item_at("/src/a.png");
    now.when = c.new_when;
    now.digest = c.new_digest;
    std::vector<ShotItem> fresh{now};
    merge_item_state({old}, fresh);
    EXPECT_EQ(fresh[0].when, c.expect) << c.new_when << " / " << c.new_digest;
  }
}

// The fresh item has no amount and the old one has 9.0, so the fallback applies. The message names
// the file without its folder.
TEST(MergeItemState, LogsTheCountAndTheMoneyFallbackNames) {
  ShotItem old = item_at("/src/回退金额.png");
  old.amount = 9.0;
  old.signed_ = -9.0;
  std::vector<ShotItem> fresh{item_at("/src/回退金额.png")};
  merge_item_state({old}, fresh);
  EXPECT_TRUE(log_has("重扫搬移：1 张沿用旧状态（其中金额兜底：回退金额.png）"));
}

TEST(CleanDropStem, Rules) {
  // Markers, stamps and numbers are stripped from the front repeatedly. The third row loses
  // 拖入_20260911_164120_, then 拖入-20260911-164121-2-, and 发票 is left. A marker at the end stays, as
  // in 账单拖入, and a stem with nothing left becomes 微信拖入.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"拖入_20260911_164120_01_账单", "账单"},
      {"拖入20260911164120账单", "账单"},
      {"拖入_20260911_164120_拖入-20260911-164121-2-发票", "发票"},
      {"微信图片", "微信拖入"},
      {"微信图片_账单", "账单"},
      {"微信截图-午饭", "午饭"},
      {"拖入", "微信拖入"},
      {"  _账单-  ", "账单"},
      {"账单拖入", "账单拖入"},
      {"", "微信拖入"},
  };
  for (const auto& [in, expected] : cases) EXPECT_EQ(clean_drop_stem(in), expected) << in;
}

TEST(TakeDroppedPaths, CopiesUnderFreeNamesAndNeverOverwrites) {
  testing::TempDir dir;
  const fs::path src = dir / "src";
  testing::write_file(src / "账单.png", "already here");
  testing::write_file(dir / "d1" / "账单.png", "first");
  testing::write_file(dir / "d2" / "账单.png", "second");
  testing::write_file(dir / "d3" / "拖入_20260911_164120_01_收据.JPG", "third");
  testing::write_file(dir / "d3" / "noext", "fourth");
  ::chmod((dir / "d1" / "账单.png").c_str(), 0640);
  // The fixed time in the past could not come from a copy made now, so finding it on the copy
  // shows that it was carried over, like the mode 0640 set above.
  fs::last_write_time(dir / "d1" / "账单.png", fs::file_time_type(std::chrono::seconds(1700000000)));

  // Six paths go in, among them a missing file and the folder d3. The other four come back in the
  // order they were given.
  const auto taken = take_dropped_paths(
      {dir / "d1" / "账单.png", dir / "missing.png", dir / "d2" / "账单.png", dir / "d3",
       dir / "d3" / "拖入_20260911_164120_01_收据.JPG", dir / "d3" / "noext"},
      src);
  ASSERT_EQ(taken.size(), 4u) << "missing files and folders are skipped";
  // 账单.png is taken in the target folder, so the first copy gets _2. By then that name is taken
  // too, and the second gets _3.
  EXPECT_EQ(taken[0], src / "账单_2.png");
  EXPECT_EQ(taken[1], src / "账单_3.png");
  // The drop stamp is removed from the stem and the extension becomes lower case. The next file
  // has no extension and gets .png.
  EXPECT_EQ(taken[2], src / "收据.jpg");
  EXPECT_EQ(taken[3], src / "noext.png");
  EXPECT_EQ(testing::read_file(src / "账单.png"), "already here");
  EXPECT_EQ(testing::read_file(taken[0]), "first");
  EXPECT_EQ(testing::read_file(taken[1]), "second");
  EXPECT_EQ(fs::status(taken[0]).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(fs::last_write_time(taken[0]), fs::file_time_type(std::chrono::seconds(1700000000)));
  EXPECT_TRUE(find_leftover_temp_files(src).empty());
}

// With no target folder nothing is copied and the given path itself is returned, but missing files
// are still left out.
TEST(TakeDroppedPaths, WithoutFolderTakesFilesWhereTheyLie) {
  testing::TempDir dir;
  testing::write_file(dir / "a.png", "a");
  const auto taken = take_dropped_paths({dir / "a.png", dir / "nope.png"}, std::nullopt);
  EXPECT_EQ(taken, std::vector<fs::path>{dir / "a.png"});
}

// A plain file stands where the target folder should be, so the copy cannot succeed. The dropped
// file is then used from its own place instead of being lost from the result.
TEST(TakeDroppedPaths, AFailedCopyUsesTheDroppedFile) {
  testing::TempDir dir;
  testing::write_file(dir / "a.png", "a");
  testing::write_file(dir / "blocked", "a file where the folder should be");
  const auto taken = take_dropped_paths({dir / "a.png"}, dir / "blocked");
  EXPECT_EQ(taken, std::vector<fs::path>{dir / "a.png"});
}

// Gives a real encoded image. The width of 4, the height of 3 and the blue value of 30 are checked
// again after a saved file is loaded.
std::string tiny_png() {
  RgbImage image(4, 3, 10, 20, 30);
  return encode_image(image, "PNG");
}

// The stem without its "_YYYYMMDD_HHMMSS" stamp and numbering.
std::string stamp_of(const fs::path& path) {
  // Returns the 15 characters that start at the first "_20", without the underscore:
  // 微信拖入_20260911_164120_2 gives 20260911_164120. A stem without "_20" gives an empty string.
  const std::string stem = path.stem().string();
  const auto at = stem.find("_20");
  return at == std::string::npos ? "" : stem.substr(at + 1, 15);
}

TEST(SaveImageData, NamesAndNumbers) {
  testing::TempDir dir;
  const std::string png = tiny_png();
  bool checked = false;
  // Two saves within one second: the second gets "_2". Retried in the rare case that the clock
  // turned to the next second between them.
  for (int attempt = 0; attempt < 3 && !checked; ++attempt) {
    // Every attempt gets an empty folder. Files left from the attempt before could otherwise take
    // the names that this one expects.
    testing::TempDir folder;
    const auto first = save_image_data(png, folder.path(), "拖入");
    const auto second = save_image_data(png, folder.path(), "拖入");
    ASSERT_TRUE(first && second);
    if (stamp_of(*first) != stamp_of(*second)) continue;
    // The name 拖入 is nothing but a drop marker, so the file gets the same substitute name as in
    // the CleanDropStem table.
    EXPECT_EQ(first->filename().string(), "微信拖入_" + stamp_of(*first) + ".png");
    EXPECT_EQ(second->filename().string(), "微信拖入_" + stamp_of(*first) + "_2.png");
    checked = true;
  }
  EXPECT_TRUE(checked);

  const auto saved = save_image_data(png, dir / "new", " a/b:c*?<>|\\\"d ");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->parent_path(), dir / "new");
  EXPECT_EQ(saved->filename().string().substr(0, 5), "abcd_");
  const RgbImage back = load_image(*saved);
  EXPECT_EQ(back.width, 4);
  EXPECT_EQ(back.height, 3);
  EXPECT_EQ(back.at(1, 1)[2], 30);

  // A name of 40 characters is cut to 30 before the underscore and the stamp follow.
  const auto long_name = save_image_data(png, dir.path(), std::string(40, 'x'));
  ASSERT_TRUE(long_name);
  EXPECT_EQ(long_name->filename().string().substr(0, 31), std::string(30, 'x') + "_");
  const auto on_desktop = save_image_data(png, "", "桌面");
  ASSERT_TRUE(on_desktop);
  EXPECT_EQ(on_desktop->parent_path(), desktop_dir());
  // The file lies outside the test's temporary directory, so it has to be removed by hand.
  fs::remove(*on_desktop);
}

TEST(SaveImageData, BadDataLeavesNothing) {
  testing::TempDir dir;
  EXPECT_FALSE(save_image_data("", dir.path()));
  EXPECT_FALSE(save_image_data("not an image at all", dir.path()));
  // Half of a real PNG still begins like a valid one, so looking at the first bytes would not be
  // enough to reject it.
  std::string cut = tiny_png();
  cut.resize(cut.size() / 2);
  EXPECT_FALSE(save_image_data(cut, dir.path())) << "truncated data";
  EXPECT_FALSE(save_image_data("%PDF-1.4 pretend", dir.path())) << "only image data is saved";
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(KeepManualState, ReusesTheSavedProjectsHandWork) {
  testing::TempDir dir;
  Project saved;
  ShotItem hand = item_at("/src/a.png");
  hand.rect = RatioRect{0.0, 0.25, 1.0, 0.5};
  hand.manual = true;
  hand.scale = 0.75;
  ShotItem detected = item_at("/src/b.png");
  // This crop differs from the scanned one but is not marked manual, which is what decides whether
  // a saved crop is taken over.
  detected.rect = RatioRect{0.3, 0.3, 0.6, 0.6};
  detected.subject = "办公";
  saved.items = {hand, item_at("/src/removed.png"), detected};
  const fs::path file = saved_project_path(dir.path(), "报销");
  EXPECT_EQ(file, dir / "报销.vmproj.json");
  save_project(saved, file);

  std::vector<ShotItem> scanned{item_at("/src/a.png"), item_at("/src/b.png")};
  const KeepManualResult result = keep_manual_state(scanned, file);
  EXPECT_TRUE(result.loaded);
  // removed.png finds no scanned item. b.png is counted although its crop is not taken, since its
  // other state is.
  EXPECT_EQ(result.merged, 2);
  EXPECT_EQ(scanned[0].rect, hand.rect);
  EXPECT_TRUE(scanned[0].manual);
  EXPECT_DOUBLE_EQ(scanned[0].scale, 0.75);
  EXPECT_FALSE(scanned[1].manual);
  EXPECT_EQ(scanned[1].rect, item_at("/src/b.png").rect) << "an unadjusted crop follows this run's detection";
  EXPECT_EQ(scanned[1].subject, "办公") << "other hand work still comes back";
}

TEST(KeepManualState, MissingOrBrokenFileMergesNothing) {
  testing::TempDir dir;
  std::vector<ShotItem> scanned{item_at("/src/a.png")};
  // The call changes the items in place, so a copy is needed to show that both failures leave them
  // alone.
  const auto before = scanned;
  KeepManualResult missing = keep_manual_state(scanned, dir / "none.vmproj.json");
  EXPECT_FALSE(missing.loaded);
  // A missing file is a normal case and gives no error text, while an unreadable one does. Callers
  // can tell the two apart by this.
  EXPECT_TRUE(missing.error.empty());
  testing::write_file(dir / "bad.vmproj.json", "not json");
  KeepManualResult broken = keep_manual_state(scanned, dir / "bad.vmproj.json");
  EXPECT_FALSE(broken.loaded);
  EXPECT_FALSE(broken.error.empty());
  EXPECT_EQ(scanned, before);
}

}  // namespace
}  // namespace velmora
