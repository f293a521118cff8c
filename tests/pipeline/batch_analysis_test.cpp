/*
 * Runs whole folder scans on generated files in temporary directories and checks what is analysed,
 * restored from the cache, reported as progress or listed as failed. Many tests read
 * analysis_decode_count() before and after a scan: no difference means that every item came from
 * the scan cache, and a difference of n means n decodes. Text recognition is off through no_ocr()
 * except in the last test, which needs it and skips itself when it is not installed.
 */
#include "pipeline/batch_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <sys/time.h>

#include <cairo.h>

#include "fixtures/ofd_fixtures.h"
#include "fixtures/synthetic_shots.h"
#include "fields/amount_cache.h"
#include "ocr/text_recognition.h"
#include "pipeline/item_analysis.h"
#include "pipeline/scan_cache.h"
#include "learning/learning_profile.h"
#include "pipeline/fresh_scan_cache.h"
#include "test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::SyntheticShot;
using testing::ShotStyle;

// Records each progress report of a run. The function from fn() captures this object's address, so
// the object must stay in place until the run ends. Some tests also use the size of done as their
// condition for stopping.
struct Progress {
  std::vector<std::string> labels;
  std::vector<int> done;
  ProgressFn fn() {
    return [this](int d, int, const std::string& label) {
      done.push_back(d);
      labels.push_back(label);
    };
  }
};

// Default options apart from text recognition, so results do not depend on whether it is
// installed.
BatchOptions no_ocr() {
  BatchOptions options;
  options.use_text_recognition = false;
  return options;
}

/// Writes `count` small screenshots of mixed styles; returns their names.
std::vector<std::string> write_folder(const fs::path& dir, int count) {
  // Styles repeat every four files: shot_05 gets index 5 % 4 = 1, alipay. The two-digit numbers
  // make name order equal creation order, which tests rely on when they address items by index.
  const ShotStyle styles[] = {ShotStyle::wechat, ShotStyle::alipay, ShotStyle::bank, ShotStyle::other};
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "shot_%02d.png", i);
    testing::write_shot(dir / name, {styles[i % 4], 360, 780, false, i});
    names.push_back(name);
  }
  return names;
}

// Sets access and modification time to a whole second, so tests control the difference exactly
// instead of depending on when the files were written.
void set_mtime(const fs::path& path, long seconds) {
  const struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

using BatchAnalysisTest = testing::FreshScanCache;

// The limit is clamped to the range 1 to 4, and an unknown processor count of 0 is treated as two.
// Fewer than three items stay on the calling thread. The count is not cut down to the number of
// items: three items on eight processors still give four workers.
TEST(BatchAnalysis, WorkerCount) {
  struct Row {
    const char* name;
    std::size_t to_do;
    unsigned processors;
    bool parallel;
    int limit;
    int workers;
  };
  const Row rows[] = {
      {"three items on eight processors", 3, 8, true, 4, 4},
      {"two items run on the caller", 2, 8, true, 4, 1},
      {"one processor", 10, 1, true, 4, 1},
      {"two processors", 10, 2, true, 4, 2},
      {"unknown processor count", 10, 0, true, 4, 2},
      {"parallel switched off", 10, 8, false, 4, 1},
      {"caller's limit", 10, 8, true, 3, 3},
      {"a limit above four is still four", 10, 8, true, 9, 4},
      {"a limit below one is one", 10, 8, true, 0, 1},
  };
  for (const auto& row : rows)
    EXPECT_EQ(analysis_worker_count(row.to_do, row.processors, row.parallel, row.limit), row.workers) << row.name;
}

TEST_F(BatchAnalysisTest, ARescanOfAnUnchangedFolderDecodesNothing) {
  testing::TempDir dir;
  write_folder(dir.path(), 10);
  // The counter runs on through the whole process, so only differences between two readings mean
  // anything.
  const std::uint64_t start = analysis_decode_count();
  const auto [first, first_failed] = scan_and_detect(dir.path(), CropConfig{}, Recursion::No, no_ocr());
  EXPECT_TRUE(first_failed.empty());
  EXPECT_EQ(analysis_decode_count() - start, 10u);
  // Fatal, because without a saved file the second scan would have nothing to restore.
  ASSERT_TRUE(fs::exists(scan_cache_file()));

  load_scan_cache().forget();  // as after a restart: the file is read again
  Progress progress;
  BatchOptions options = no_ocr();
  options.progress = progress.fn();
  const std::uint64_t before = analysis_decode_count();
  const auto [second, second_failed] = scan_and_detect(dir.path(), CropConfig{}, Recursion::No, options);
  EXPECT_EQ(analysis_decode_count(), before) << "every item restored from the scan cache";
  EXPECT_TRUE(second_failed.empty());
  // A run served wholly from the cache sends just the summary report and none per item.
  ASSERT_EQ(progress.labels.size(), 1u);
  EXPECT_EQ(progress.labels[0], "命中缓存 10 张，需要处理 0 张");
  ASSERT_EQ(second.size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(second[i].rect, first[i].rect) << first[i].path;
    EXPECT_EQ(second[i].kind, first[i].kind) << first[i].path;
    EXPECT_EQ(second[i].fingerprint, first[i].fingerprint) << first[i].path;
    EXPECT_EQ(second[i].phash, first[i].phash) << first[i].path;
    EXPECT_EQ(second[i].digest, first[i].digest) << first[i].path;
  }
}

TEST_F(BatchAnalysisTest, TouchingOneFileReanalysesOnlyThatFile) {
  testing::TempDir dir;
  const auto names = write_folder(dir.path(), 6);
  // Gives all files the same known time before the first scan, so that the later change to one
  // file is the only difference.
  for (const auto& name : names) set_mtime(dir / name, 1700000000);
  scan_and_detect(dir.path(), CropConfig{}, Recursion::No, no_ocr());

  // One second later, with content and size unchanged: the modification time alone must be enough
  // to make the entry stale.
  set_mtime(dir / names[2], 1700000001);
  Progress progress;
  BatchOptions options = no_ocr();
  options.progress = progress.fn();
  const std::uint64_t before = analysis_decode_count();
  const auto [items, failed] = scan_and_detect(dir.path(), CropConfig{}, Recursion::No, options);
  EXPECT_EQ(analysis_decode_count() - before, 1u);
  // The first report sums up the cache hits and the second follows the one analysed file. Its
  // count includes the hits: 5 + 1 = 6.
  ASSERT_EQ(progress.labels.size(), 2u);
  EXPECT_EQ(progress.labels[0], "命中缓存 5 张，需要处理 1 张");
  EXPECT_EQ(progress.done[1], 6);
}

TEST_F(BatchAnalysisTest, CropParametersInTheSignatureMissEveryEntry) {
  testing::TempDir dir;
  write_folder(dir.path(), 3);
  scan_and_detect(dir.path(), CropConfig{}, Recursion::No, no_ocr());

  CropConfig min_side;
  min_side.min_side_px = 10;
  std::uint64_t before = analysis_decode_count();
  scan_and_detect(dir.path(), min_side, Recursion::No, no_ocr());
  EXPECT_EQ(analysis_decode_count(), before) << "min_side_px is not part of the signature";

  CropConfig pad;
  // The padding does belong to the signature, so the entries stored under the default value no
  // longer match and all three files are decoded again.
  pad.pad_px = 12;
  before = analysis_decode_count();
  scan_and_detect(dir.path(), pad, Recursion::No, no_ocr());
  EXPECT_EQ(analysis_decode_count() - before, 3u);
}

TEST_F(BatchAnalysisTest, ACorruptCacheFileStartsEmptyWithOneConsoleLine) {
  testing::TempDir dir;
  write_folder(dir.path(), 3);
  // The text breaks off inside a JSON string, so parsing the file has to fail.
  testing::write_file(scan_cache_file(), "{\"v18|broken");
  ::testing::internal::CaptureStdout();
  const std::uint64_t before = analysis_decode_count();
  const auto [items, failed] = scan_and_detect(dir.path(), CropConfig{}, Recursion::No, no_ocr());
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_EQ(out.rfind("读取扫描缓存失败（已重置）：", 0), 0u) << out;
  EXPECT_EQ(analysis_decode_count() - before, 3u);
  EXPECT_TRUE(failed.empty());
  EXPECT_EQ(load_scan_cache().size(), 3u) << "the next save replaced the damaged file";
}

TEST_F(BatchAnalysisTest, UnreadableFilesAreListedAndLeftOutWhileTheRunFinishes) {
  testing::TempDir dir;
  write_folder(dir.path(), 17);
  // Three kinds of damage: text under a picture name, an empty file, and 100 bytes of 0xff.
  testing::write_file(dir / "bad_a.png", "not a picture");
  testing::write_file(dir / "bad_b.jpg", "");
  testing::write_file(dir / "bad_c.webp", std::string(100, '\xff'));
  for (const bool parallel : {true, false}) {
    // Both the copy in memory and the file must go. Otherwise the second round would restore the
    // 17 good items and no longer test the sequential path in full.
    load_scan_cache().forget();
    std::error_code ec;
    fs::remove(scan_cache_file(), ec);
    BatchOptions options = no_ocr();
    options.parallel = parallel;
    Progress progress;
    options.progress = progress.fn();
    auto [items, failed] = scan_and_detect(dir.path(), CropConfig{}, Recursion::No, options);
    ASSERT_EQ(items.size(), 20u);
    // Sorted because the order of the failures is not part of what is checked here.
    std::sort(failed.begin(), failed.end());
    EXPECT_EQ(failed, (std::vector<std::string>{"bad_a.png", "bad_b.jpg", "bad_c.webp"})) << parallel;
    int ok = 0;
    for (const auto& item : items) {
      if (item.name().rfind("bad_", 0) == 0) {
        EXPECT_EQ(item.note.rfind("读取失败：", 0), 0u) << item.note;
        EXPECT_GT(item.note.size(), std::string("读取失败：").size()) << "the error's message follows";
        EXPECT_FALSE(item.rect);
        EXPECT_FALSE(item.ok()) << "left out of layout";
      } else {
        EXPECT_TRUE(item.ok()) << item.name() << ": " << item.note;
        ++ok;
      }
    }
    EXPECT_EQ(ok, 17);
    // With no cache hits there is no summary report, so 17 good and 3 bad files give exactly 20
    // reports.
    EXPECT_EQ(progress.done.size(), 20u) << "progress after every item";
    EXPECT_EQ(load_scan_cache().size(), 17u) << "failures are not cached";
  }
}

TEST_F(BatchAnalysisTest, ADamagedOfdIsNamedAndTheRestOfTheBatchIsRead) {
  testing::TempDir dir;
  write_folder(dir.path(), 3);
  testing::OfdInvoiceSample sample;
  sample.texts = {{10, 10, "发票号码：12345678"}, {10, 20, "价税合计 ¥35.00"}};
  sample.seal_other = true;
  testing::write_ofd(dir / "good.ofd", sample);
  const std::string bytes = testing::zip_bytes(testing::ofd_invoice_entries(sample));
  // A zip file ends with its directory's end record of at least 22 bytes, so cutting off 40 bytes
  // removes it and the archive cannot be opened normally.
  testing::write_file(dir / "bad.ofd", bytes.substr(0, bytes.size() - 40));
  // The argument is 64 * 1,048,576 = 67,108,864.
  testing::write_file(dir / "bomb.ofd", testing::ofd_bomb_bytes(64u << 20));
  auto [items, failed] = scan_and_detect(dir.path(), CropConfig{}, Recursion::No, no_ocr());
  ASSERT_EQ(items.size(), 6u);
  std::sort(failed.begin(), failed.end());
  EXPECT_EQ(failed, (std::vector<std::string>{"bad.ofd", "bomb.ofd"}));
  for (const auto& item : items) {
    if (item.name() == "bad.ofd" || item.name() == "bomb.ofd") {
      // The note carries the general failure prefix, then the OFD message with the file's own
      // name, and then the reason.
      EXPECT_EQ(item.note.rfind("读取失败：无法读取 OFD：" + item.name() + "：", 0), 0u) << item.note;
      EXPECT_TRUE(item.failed());
    } else if (item.name() == "good.ofd") {
      EXPECT_EQ(item.note, "未绘制签章") << "a remark, not a failure";
      EXPECT_TRUE(item.ok());
      EXPECT_DOUBLE_EQ(item.amount, 35.0);
    } else {
      EXPECT_TRUE(item.ok()) << item.name() << ": " << item.note;
    }
  }
}

TEST_F(BatchAnalysisTest, ParallelAndSequentialRunsAgree) {
  testing::TempDir dir;
  write_folder(dir.path(), 8);
  BatchOptions sequential = no_ocr();
  sequential.parallel = false;
  const auto [one, one_failed] = scan_and_detect(dir.path(), CropConfig{}, Recursion::No, sequential);
  // Clears memory and file so that the parallel run analyses everything itself instead of
  // returning the sequential run's results.
  load_scan_cache().forget();
  fs::remove(scan_cache_file());
  const auto [many, many_failed] = scan_and_detect(dir.path(), CropConfig{}, Recursion::No, no_ocr());
  // Compares whole items position by position, so parallel results must come back in folder order,
  // whatever order the workers finish in.
  EXPECT_EQ(one, many);
}

TEST_F(BatchAnalysisTest, StopEndsASequentialRunBeforeTheNextItem) {
  testing::TempDir dir;
  write_folder(dir.path(), 5);
  BatchOptions options = no_ocr();
  options.parallel = false;
  Progress progress;
  options.progress = progress.fn();
  // Turns true once two reports have arrived, so items 0 and 1 are analysed and item 2 is the
  // first one left alone.
  options.stop = [&] { return progress.done.size() >= 2; };
  const auto [items, failed] = scan_and_detect(dir.path(), CropConfig{}, Recursion::No, options);
  EXPECT_EQ(progress.done.size(), 2u);
  EXPECT_TRUE(items[1].rect);
  EXPECT_FALSE(items[2].rect) << "not analysed after the stop";
  // Items skipped by a stop stay in the list without a rectangle and do not count as failures.
  EXPECT_TRUE(failed.empty());
}

TEST_F(BatchAnalysisTest, StopInTheParallelRunCollectsNoFurtherResults) {
  testing::TempDir dir;
  write_folder(dir.path(), 12);
  BatchOptions options = no_ocr();
  Progress progress;
  options.progress = progress.fn();
  options.stop = [&] { return progress.done.size() >= 1; };
  const auto [items, failed] = scan_and_detect(dir.path(), CropConfig{}, Recursion::No, options);
  EXPECT_EQ(progress.done.size(), 1u);
  // Counts rectangles instead of reports, because workers may still finish items they had begun
  // when the stop came. The upper bound allows for the one collected result plus one item in
  // progress per worker.
  const auto analysed = std::count_if(items.begin(), items.end(), [](const ShotItem& i) { return i.rect.has_value(); });
  EXPECT_GE(analysed, 1);
  EXPECT_LE(analysed, 1 + MAX_ANALYSIS_WORKERS) << "items not yet started are left alone";
}

TEST_F(BatchAnalysisTest, TheProfileHearsWhichTypesWereSeen) {
  testing::TempDir dir;
  // The first two shots share style and size and should fall under one profile entry; the third
  // differs in both and gets its own.
  testing::write_shot(dir / "a.png", {ShotStyle::wechat, 1080, 2340, false, 1});
  testing::write_shot(dir / "b.png", {ShotStyle::wechat, 1080, 2340, false, 2});
  testing::write_shot(dir / "c.png", {ShotStyle::alipay, 1170, 2532, false, 3});
  Json profile = Json::object();
  BatchOptions options = no_ocr();
  // The run writes its sightings through this pointer, so the profile must outlive the scan.
  options.profile = &profile;
  const auto [items, failed] = scan_and_detect(dir.path(), CropConfig{}, Recursion::No, options);
  const Json* wechat = entry_for(profile, items[0].fingerprint);
  ASSERT_TRUE(wechat);
  EXPECT_EQ((*wechat)["name"], "微信支付");
  EXPECT_EQ((*wechat)["seen"].size(), 2u);
  EXPECT_EQ((*wechat)["count"], 0) << "sightings are not user actions";
  ASSERT_TRUE(entry_for(profile, items[2].fingerprint));

  // A taught crop applies to cache hits too.
  const RatioRect user{0.05, 0.1, 0.95, 0.5};
  // This changes the profile that the pointer wechat refers into, so do not use that pointer after
  // this call.
  remember_crop(profile, items[0].fingerprint, user, 1080, 2340, "微信支付", items[0].auto_rect);
  const auto [again, again_failed] = scan_and_detect(dir.path(), CropConfig{}, Recursion::No, options);
  EXPECT_TRUE(again[0].learned);
  // The crop was taught on item 0 but reaches item 1 too, since both belong to the same type. Item
  // 2 has another type and keeps its own result.
  EXPECT_TRUE(again[1].learned);
  EXPECT_EQ(again[0].rect, user);
  EXPECT_FALSE(again[2].learned);
}

TEST_F(BatchAnalysisTest, OnlyFilterAndRedetectOfManualItems) {
  testing::TempDir dir;
  write_folder(dir.path(), 4);
  // Listing and analysis are called separately here, so the test can edit items between the steps.
  auto items = scan_folder(dir.path(), Recursion::No);
  BatchOptions options = no_ocr();
  options.only = [](const ShotItem& item) { return item.name() != "shot_01.png"; };
  analyze_items(items, CropConfig{}, options);
  EXPECT_TRUE(items[0].rect);
  EXPECT_FALSE(items[1].rect);

  items[2].manual = true;
  items[2].rect = RatioRect{0.2, 0.2, 0.8, 0.8};
  // Differs from item 2 only in lacking the manual mark. The made-up rectangle would be replaced
  // if this item were detected again.
  items[3].rect = RatioRect{0.3, 0.3, 0.7, 0.7};
  redetect(items, CropConfig{}, true, nullptr, no_ocr());
  EXPECT_NE(items[2].rect, (RatioRect{0.2, 0.2, 0.8, 0.8})) << "manual item detected again";
  EXPECT_EQ(items[3].rect, (RatioRect{0.3, 0.3, 0.7, 0.7})) << "others untouched";
}

// A white screenshot with a large amount and a status line, written as PNG.
void write_amount_shot(const fs::path& path, const std::string& amount) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 720, 400);
  cairo_t* cr = cairo_create(surface);
  // A new cairo surface starts out black in this format, so the white background has to be painted
  // before any text.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  // The status line is Chinese, so the font needs CJK glyphs for recognition to have something to
  // read.
  cairo_select_font_face(cr, "Noto Sans CJK SC", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 72);
  cairo_move_to(cr, 200, 160);
  cairo_show_text(cr, amount.c_str());
  cairo_set_font_size(cr, 28);
  cairo_move_to(cr, 40, 300);
  cairo_show_text(cr, "当前状态  支付成功");
  // The context holds its own reference to the surface; the pixels are freed only when both have
  // been released.
  cairo_destroy(cr);
  ASSERT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(surface);
}

TEST_F(BatchAnalysisTest, ASecondScanReadsEveryAmountFromTheAmountCache) {
  if (!available()) GTEST_SKIP() << "text recognition not installed (scripts/setup.sh)";
  testing::TempDir dir;
  const std::vector<std::string> amounts = {"-35.00", "-128.50", "-9.90"};
  // The files are named a0, a1 and a2, so the scanned items line up with the amounts by index.
  for (std::size_t i = 0; i < amounts.size(); ++i) write_amount_shot(dir / ("a" + std::to_string(i) + ".png"), amounts[i]);

  // Shared by both scans through a pointer in the options, so its counters add up over the whole
  // test.
  AmountCache cache;
  BatchOptions options;
  options.amount_cache = &cache;
  const auto [first, first_failed] = scan_and_detect(dir.path(), CropConfig{}, Recursion::No, options);
  ASSERT_TRUE(first_failed.empty());
  EXPECT_EQ(cache.recognitions(), 3u);
  std::vector<double> read;
  for (const auto& item : first) read.push_back(item.amount);
  // The minus sign of the payment is dropped: "-35.00" is read as 35.00.
  EXPECT_EQ(read, (std::vector<double>{35.00, 128.50, 9.90}));

  // Without the scan cache every item is analysed again; the amounts come from the amount cache.
  fs::remove(scan_cache_file());
  load_scan_cache().forget();
  const auto [second, second_failed] = scan_and_detect(dir.path(), CropConfig{}, Recursion::No, options);
  ASSERT_TRUE(second_failed.empty());
  EXPECT_EQ(cache.recognitions(), 3u) << "no text recognition ran on the second scan";
  // Over both scans the counters show three recognitions from the first and three hits from the
  // second, one of each per picture.
  EXPECT_EQ(cache.hits(), 3u);
  for (std::size_t i = 0; i < second.size(); ++i) EXPECT_EQ(second[i].amount, first[i].amount) << second[i].path;
}

}  // namespace
}  // namespace velmora
