/*
 * Pins down how scan results are remembered between runs. An item is turned into a key and a JSON
 * entry, and a later scan can fill an item from that entry instead of analysing the image again.
 * The tests with the fixture work on the one cache that load_scan_cache hands out by reference and
 * save_scan_cache writes, so storing, saving and loading again depend on their order. The
 * remaining tests need no cache file.
 */
#include "pipeline/scan_cache.h"

#include <gtest/gtest.h>

#include "core/json_values.h"
#include "pipeline/fresh_scan_cache.h"
#include "test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// rect and auto_rect differ on purpose, so a test can tell which of the two was stored or
// restored. The modification time has a fraction, which the key test needs.
ShotItem analysed(const std::string& path) {
  ShotItem item;
  item.path = path;
  item.mtime = 1700000000.75;
  item.size_bytes = 1234;
  item.width = 1080;
  item.height = 2340;
  item.auto_rect = RatioRect{0.0, 0.1, 1.0, 0.8};
  item.rect = RatioRect{0.0, 0.12, 1.0, 0.78};
  item.kind = "微信支付";
  item.kind_score = 0.64;
  item.fingerprint = "1088x2368·H150";
  item.amount = 35.5;
  item.amount_text = "35.50";
  item.signed_ = -35.5;
  item.txn = "4200001234";
  item.digest = "0123456789abcdef0123456789abcdef";
  // Lies above the largest signed 64-bit number, so the round trip through JSON also covers the
  // upper half of the range.
  item.phash = 0xfedcba9876543210ULL;
  item.sig = "AAEC";
  item.note = "stale";
  return item;
}

using ScanCacheTest = testing::FreshScanCache;

TEST(CropSignature, DefaultsAndWhichFieldsCount) {
  // Pins the text character by character: bars between the fields, True and False for flags, and
  // 0.0 with its decimal.
  EXPECT_EQ(crop_signature_text(CropConfig{}),
            "26|0.055|0.025|0.003|0.008|True|0.05|1.3|0.3|True|0.055|True|0.11|0.15|True|0.01|4|8|0.0|False");
  EXPECT_EQ(crop_signature(CropConfig{}).size(), 10u);
  CropConfig pad;
  pad.pad_px = 9;
  EXPECT_NE(crop_signature(pad), crop_signature(CropConfig{}));
  // All four fields are changed at once and the signature stays the same, so these do not count
  // towards it, while pad_px above does.
  CropConfig min_side;
  min_side.min_side_px = 10;
  min_side.trim_top_blank = false;
  min_side.blank_top_max = 0.5;
  min_side.blank_top_frac = 0.1;
  EXPECT_EQ(crop_signature(min_side), crop_signature(CropConfig{}));
}

TEST(CropSignature, KeyUsesWholeSecondsAndSize) {
  ShotItem item = analysed("/p/a.png");
  // The time 1700000000.75 is cut to 1700000000, not rounded up. Two times within the same second
  // therefore give the same key.
  EXPECT_EQ(scan_cache_key(item, "abc"), "v19|/p/a.png|1700000000|1234|abc");
  ShotItem same_second = item;
  same_second.mtime = 1700000000.1;
  EXPECT_EQ(scan_cache_key(same_second, "abc"), scan_cache_key(item, "abc"));
  ShotItem next_second = item;
  next_second.mtime = 1700000001.0;
  EXPECT_NE(scan_cache_key(next_second, "abc"), scan_cache_key(item, "abc"));
}

TEST(ScanCacheEntry, HoldsTheCropsAndTheCacheFieldsInTableOrder) {
  const Json entry = scan_cache_entry(analysed("/p/a.png"));
  std::vector<std::string> keys;
  // Relies on Json keeping its keys in the order of insertion. The path, time and size are not
  // among them, because the key already holds these, and neither is the note.
  for (const auto& [key, value] : entry.items()) keys.push_back(key);
  const std::vector<std::string> expected{"rect",   "auto_rect",   "width",      "height",      "full_bleed",
                                          "amount", "amount_text", "amount_conf", "amount_alt", "amount_check",
                                          "signed", "txn",         "when",       "merchant",    "text_lines", "kind",
                                          "kind_score", "fingerprint", "size_remembered", "photo", "digest",
                                          "phash",  "sig",         "trim_rev"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(entry["rect"], Json({0.0, 0.12, 1.0, 0.78}));
}

TEST(ScanCacheEntry, RestoreTakesTheAutomaticCropAndEveryField) {
  const ShotItem source = analysed("/p/a.png");
  ShotItem item;
  item.path = source.path;
  // A hit clears the note already on the item and does not bring back the one on the source
  // either.
  item.note = "old note";
  ASSERT_TRUE(restore_from_entry(item, scan_cache_entry(source)));
  EXPECT_EQ(item.rect, source.auto_rect) << "remembered crops are applied anew";
  EXPECT_EQ(item.auto_rect, source.auto_rect);
  EXPECT_EQ(item.width, 1080);
  EXPECT_EQ(item.kind, "微信支付");
  EXPECT_EQ(item.fingerprint, source.fingerprint);
  EXPECT_EQ(item.phash, source.phash);
  EXPECT_EQ(item.signed_, -35.5);
  EXPECT_EQ(item.txn, source.txn);
  EXPECT_TRUE(item.note.empty());
}

TEST(ScanCacheEntry, RestoreMissesAndDefaults) {
  struct Row {
    const char* name;
    const char* entry;
    bool hit;
  };
  // A hit needs an object with four readable numbers in rect and a width other than zero.
  const Row rows[] = {
      {"no rect", R"({"width": 10, "height": 10})", false},
      {"empty rect", R"({"rect": [], "width": 10})", false},
      {"zero width", R"({"rect": [0, 0, 1, 1], "width": 0})", false},
      {"missing width", R"({"rect": [0, 0, 1, 1]})", false},
      {"damaged rect", R"({"rect": [0, "x", 1, 1], "width": 10})", false},
      {"not an object", R"([1, 2])", false},
      {"minimal", R"({"rect": [0, 0, 1, 1], "width": 10})", true},
  };
  for (const auto& row : rows) {
    ShotItem item;
    item.path = "/p/x.png";
    EXPECT_EQ(restore_from_entry(item, parse_json(row.entry)), row.hit) << row.name;
    // The damaged rect row has a usable width of 10, so an item written to before its rect was
    // checked would show up here.
    if (!row.hit) EXPECT_EQ(item.width, 0) << row.name << ": a miss leaves the item untouched";
  }
  ShotItem item;
  // Damaged values do not spoil the hit: the text "12" becomes 12, "bad" and -3 become 0, and a
  // null auto_rect is replaced by rect.
  ASSERT_TRUE(restore_from_entry(
      item, parse_json(R"({"rect": [0, 0, 1, 1], "auto_rect": null, "width": "12", "amount": "bad",
                           "kind": "微信支付〔1088x2368·H150〕", "phash": -3, "photo": null})")));
  EXPECT_EQ(item.width, 12);
  EXPECT_EQ(item.amount, 0.0) << "a value that does not convert gives the default";
  EXPECT_EQ(item.phash, 0u);
  EXPECT_EQ(item.fingerprint, "1088x2368·H150") << "taken from an old-style type name";
  EXPECT_EQ(item.auto_rect, (RatioRect{0, 0, 1, 1}));
}

// An entry made now carries a current trim_rev. One without the field or with 0 still has to be
// trimmed.
TEST(ScanCacheEntry, TrimRevisionMarksCurrentEntries) {
  EXPECT_FALSE(entry_needs_trim(scan_cache_entry(analysed("/p/a.png"))));
  EXPECT_TRUE(entry_needs_trim(parse_json(R"({"rect": [0, 0, 1, 1], "width": 10})")));
  EXPECT_TRUE(entry_needs_trim(parse_json(R"({"trim_rev": 0})")));
}

TEST_F(ScanCacheTest, InsertionsBeyondTheLimitDropTheOldestThousand) {
  ScanCache& cache = load_scan_cache();
  // The 4001st insertion passes the limit of 4000 and drops the 1000 oldest, k0 to k999, which
  // leaves 3001.
  for (int i = 0; i < 4001; ++i) cache.store("k" + std::to_string(i), Json{{"i", i}});
  EXPECT_EQ(cache.size(), 3001u);
  EXPECT_FALSE(cache.find("k999"));
  EXPECT_TRUE(cache.find("k1000"));
  cache.store("k1000", Json{{"i", "again"}});
  EXPECT_EQ(cache.keys().front(), "k1000") << "replacing keeps the entry's age";
  EXPECT_EQ((*cache.find("k1000"))["i"], "again");
}

TEST_F(ScanCacheTest, SavedFileReadsBackInOrderAfterARestart) {
  ScanCache& cache = load_scan_cache();
  // The key starts with v18, while scan_cache_key now makes v19. It is read back all the same, so
  // loading does not sort entries out by version.
  cache.store("v18|/p/二.png|1|2|x", Json{{"kind", "微信支付"}});
  cache.store("a", Json{{"n", 1}});
  save_scan_cache();
  const std::string text = testing::read_file(scan_cache_file());
  EXPECT_EQ(text.find('\n'), std::string::npos) << "no indentation";
  EXPECT_NE(text.find("二.png"), std::string::npos) << "non-ASCII as is";
  // Drops the cache from memory, so that the next load has to read the file as after a restart.
  cache.forget();
  EXPECT_EQ(load_scan_cache().keys(), (std::vector<std::string>{"v18|/p/二.png|1|2|x", "a"}));
}

TEST_F(ScanCacheTest, ADamagedFileStartsEmptyWithOneConsoleLine) {
  testing::write_file(scan_cache_file(), "{\"a\": [1, 2");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(load_scan_cache().size(), 0u);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("读取扫描缓存失败（已重置）：", 0), 0u) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
  // After the reset the cache works as usual, and the next save replaces the damaged file.
  load_scan_cache().store("k", Json{{"n", 1}});
  save_scan_cache();
  EXPECT_EQ(parse_json(testing::read_file(scan_cache_file())), (Json{{"k", {{"n", 1}}}}));
}

// The file is valid JSON but of the wrong kind. Saving writes an object even though the cache is
// empty.
TEST_F(ScanCacheTest, AnArrayFileLoadsEmptyAndIsReplacedByAnObject) {
  testing::write_file(scan_cache_file(), "[1, 2, 3]");
  EXPECT_EQ(load_scan_cache().size(), 0u);
  save_scan_cache();
  EXPECT_TRUE(parse_json(testing::read_file(scan_cache_file())).is_object());
}

// Saving before any load must not create a file, since there is no loaded content to write.
TEST_F(ScanCacheTest, NothingIsWrittenWhenTheCacheWasNeverLoaded) {
  save_scan_cache();
  EXPECT_FALSE(fs::exists(scan_cache_file()));
}

}  // namespace
}  // namespace velmora
