/*
 * Checks that a crop remembered for one pixel size is stored under a text key, found again and put
 * on other screenshots of exactly that size. The tests follow that path: key and rectangle are
 * normalized, templates go to a map or a JSON file, and applying one to an item may adjust its
 * edges against the automatic crop and the pixels. Tests pass their own map or temporary file,
 * except the one for the remembered size, which shares the default file and so deletes it first
 * and forgets its entry at the end. Drawn images with known ink positions make the expected edges
 * computable.
 */
#include "crop/size_templates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "fixtures/image_fixtures.h"
#include "core/json_values.h"
#include "crop/auto_crop.h"
#include "phone_screenshot.h"
#include "test_support.h"

namespace velmora {
namespace {

using namespace size_templates;
using testing::TempDir;

// A null map together with no path sends remember() to the default sizes file; a test that must
// not touch it passes one of the two.
RememberOptions remember_with(int count, SizeTemplateMap* map = nullptr, OptionalPath path = std::nullopt) {
  RememberOptions options;
  options.count = count;
  options.templates = map;
  options.path = std::move(path);
  return options;
}

// Leaves the automatic crop unset and the manual flag at its default, so a test that depends on
// either sets it afterwards.
ShotItem item_of(int w, int h, std::optional<RatioRect> rect = std::nullopt, const std::string& path = "") {
  ShotItem item;
  item.width = w;
  item.height = h;
  item.rect = rect;
  item.path = path;
  return item;
}

TEST(SizeKey, NumbersAndTexts) {
  struct Row {
    const char* name;
    std::string got;
    std::string expected;
  };
  // Both .5 widths are exact in binary, so they are true ties: 1263.5 goes up to 1264 and 1262.5
  // down to 1262, where rounding halves away from zero would give 1263. An empty key stands for an
  // unusable size.
  const std::vector<Row> rows = {
      {"plain", size_key(1264, 2800), "1264x2800"},
      {"half rounds to even (up)", size_key(1263.5, 2800), "1264x2800"},
      {"half rounds to even (down)", size_key(1262.5, 2800), "1262x2800"},
      {"zero width", size_key(0, 2800), ""},
      {"negative", size_key(-5, 10), ""},
      {"not a number", size_key(std::nan(""), 10), ""},
      {"text with spaces and times sign", size_key("1264 × 2800"), "1264x2800"},
      {"text with x", size_key("1264x2800"), "1264x2800"},
      {"text with capital X", size_key("1264X2800"), "1264x2800"},
      {"text with asterisk", size_key("1264*2800"), "1264x2800"},
      {"text with full-width asterisk", size_key("1264＊2800"), "1264x2800"},
      {"text without separator", size_key("12642800"), ""},
      {"text with a word", size_key("wide x 2800"), ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.got, row.expected);
  }
}

TEST(NormalizeRect, ClampedAndRoundedOrInvalid) {
  struct Row {
    const char* name;
    Json value;
    std::optional<RatioRect> expected;
  };
  // The minimum size is 0.01 per side. With left 0.5 and right 0.3 the left edge stays and the
  // right one moves to 0.51. A top of 2 is clamped to 0.99, not 1, so that a bottom of 1 still
  // leaves that 0.01.
  const std::vector<Row> rows = {
      {"inverted edges open to the minimum size", Json::array({0.5, 0.2, 0.3, 0.1}), RatioRect{0.5, 0.2, 0.51, 0.21}},
      {"out of range clamped", Json::array({-1, 2, 5, 5}), RatioRect{0, 0.99, 1, 1}},
      {"six decimals", Json::array({0.12345678, 0, 1, 1}), RatioRect{0.123457, 0, 1, 1}},
      {"three numbers", Json::array({0, 0, 1}), std::nullopt},
      {"text inside", Json::array({0, "0", 1, 1}), std::nullopt},
      {"boolean inside", Json::array({0, true, 1, 1}), std::nullopt},
      {"not a list", Json("0,0,1,1"), std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(normalize_rect(row.value), row.expected);
  }
}

TEST(LoadTemplates, TolerantRead) {
  TempDir dir;
  const auto file = dir / "sizes.json";
  EXPECT_TRUE(load_templates(file).empty());  // missing file: nothing said

  testing::write_file(file, "{ not json");
  ::testing::internal::CaptureStderr();
  // Broken JSON also gives an empty map, but with a message on stderr. Capturing starts after the
  // missing-file case, so the text found below comes from this call.
  EXPECT_TRUE(load_templates(file).empty());
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("读取尺寸模板失败（忽略）："), std::string::npos);

  testing::write_file(file, R"({"version": 1, "future": true, "sizes": {
      "1170x2532": {"rect": [0.5, 0.2, 0.3, 0.1], "kind": "微信支付", "count": "7", "extra": 1},
      "100x100": {"rect": [0, 0, 1]},
      "200x200": "not a map",
      "300x300": {"rect": [0.1, 0.1, 0.9, 0.9], "count": "many", "name": 5}}})");
  // One bad entry costs only itself: the three-number rectangle and the plain string are dropped
  // and the other two stay. Within a kept entry the fields are converted leniently, so count "7"
  // becomes 7, "many" becomes 0 and the number 5 becomes the name "5". Unknown keys do no harm.
  const SizeTemplateMap map = load_templates(file);
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at("1170x2532").rect, (RatioRect{0.5, 0.2, 0.51, 0.21}));
  EXPECT_EQ(map.at("1170x2532").kind, "微信支付");
  EXPECT_EQ(map.at("1170x2532").count, 7);
  EXPECT_EQ(map.at("300x300").count, 0);
  EXPECT_EQ(map.at("300x300").name, "5");
}

TEST(SaveTemplates, WholeFileWithVersionAndTextAsIs) {
  TempDir dir;
  const auto file = dir / "sizes.json";
  SizeTemplateMap map;
  // The initializers follow the field order: rectangle, kind, name, count, time remembered, sample
  // path. Kind and name are both strings, so swapping them would still compile.
  map["1170x2532"] = {{0.1, 0.05, 0.9, 0.6}, "微信支付", "微信支付", 3, "2026-01-02 03:04", "/x/a.png"};
  save_templates(map, file);
  const std::string text = testing::read_file(file);
  EXPECT_NE(text.find("\"version\": 1"), std::string::npos);
  EXPECT_NE(text.find("微信支付"), std::string::npos);
  // The line break and two spaces pin the indented layout of the file.
  EXPECT_NE(text.find("\n  \"sizes\""), std::string::npos);
  EXPECT_EQ(load_templates(file), map);
}

TEST(SizeTemplates, RememberedSizeAppliesToThatSizeOnly) {
  // The default file in the sandboxed app-support folder.
  std::filesystem::remove(sizes_file());
  ShotItem source = item_of(1170, 2532, RatioRect{0.05, 0.08, 0.95, 0.55}, "/batch/a.png");
  source.kind = "微信支付";
  // No map and no path are given, so this writes the default file, which the calls below read back
  // without being handed anything.
  ASSERT_EQ(remember(source, remember_with(12)), std::optional<std::string>("1170x2532"));
  EXPECT_TRUE(std::filesystem::exists(sizes_file()));

  struct Row {
    const char* name;
    int w, h;
    bool applies;
  };
  const std::vector<Row> rows = {
      {"same size", 1170, 2532, true},
      {"one pixel taller", 1170, 2533, false},
      {"one pixel wider", 1171, 2532, false},
      {"another phone", 1179, 2556, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ShotItem next = item_of(row.w, row.h, RatioRect{0, 0, 1, 1});
    // Starts as true so that the loop can see it change: a template that applies clears the
    // learned mark, and a size that does not match leaves both the mark and the rectangle alone.
    next.learned = true;
    EXPECT_EQ(apply_to_item(next), row.applies);
    EXPECT_EQ(next.size_remembered, row.applies);
    EXPECT_EQ(next.learned, !row.applies);
    const RatioRect expected = row.applies ? RatioRect{0.05, 0.08, 0.95, 0.55} : RatioRect{0, 0, 1, 1};
    EXPECT_EQ(next.rect, expected);
  }
  const auto saved = load_templates();
  EXPECT_EQ(saved.at("1170x2532").kind, "微信支付");
  // No name was given to remember(), so the kind serves as the name.
  EXPECT_EQ(saved.at("1170x2532").name, "微信支付");
  EXPECT_EQ(saved.at("1170x2532").count, 12);
  EXPECT_EQ(saved.at("1170x2532").sample, "/batch/a.png");
  // Sixteen characters is the length of a time such as "2026-01-02 03:04", to the minute and
  // without seconds.
  EXPECT_EQ(saved.at("1170x2532").remembered_at.size(), 16u);

  // The first call reports a removal and the second finds nothing left to remove. It also clears
  // the default file of this size for whatever runs later.
  EXPECT_TRUE(forget(1170, 2532));
  EXPECT_FALSE(forget(1170, 2532));
  EXPECT_FALSE(match_template(1170, 2532).has_value());
}

TEST(Remember, NeedsASizeAndARect) {
  SizeTemplateMap map;
  // A zero width yields no key and the next item has no rectangle; either one alone must stop
  // remember() before it adds to the map.
  EXPECT_FALSE(remember(item_of(0, 100, RatioRect{0, 0, 1, 1}), remember_with(0, &map)).has_value());
  EXPECT_FALSE(remember(item_of(100, 100), remember_with(0, &map)).has_value());
  EXPECT_TRUE(map.empty());
}

TEST(Remember, ConcurrentRemembersAllReachTheFile) {
  TempDir dir;
  const auto file = dir / "sizes.json";
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // Takes i by value because the loop changes it while the threads run. The file path is taken
    // by reference, which holds because the threads are joined before it goes out of scope. The 8
    // × 5 sizes are all different, so a write that overwrote another thread's entry would leave
    // fewer than 40.
    threads.emplace_back([i, &file] {
      for (int j = 0; j < 5; ++j) {
        (void)remember(item_of(100 + i, 200 + j, RatioRect{0, 0, 1, 1}), remember_with(0, nullptr, file));
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(load_templates(file).size(), 40u);
}

/// 1264 × 2800 page: detail lines every 40 pixels down to `dense_until`, then two link lines.
RgbImage statement(double dense_until, bool links) {
  RgbImage image(1264, 2800, 255, 255, 255);
  // A line is drawn only if its 24 pixels fit above the limit. For 0.7514 the limit is row 2103
  // and the last line covers 2060 to 2084; for 0.62 it is row 1736 and the last line ends at 1724.
  for (int y = 300; y + 24 <= static_cast<int>(dense_until * 2800); y += 40) {
    testing::draw_text_line(image, 100, y, 1160, y + 24, {30, 30, 30});
  }
  if (links) {
    testing::draw_text_line(image, 500, 1900, 760, 1930, {120, 120, 120});
    testing::draw_text_line(image, 450, 2250, 810, 2280, {120, 120, 120});
  }
  return image;
}

TEST(GuardTemplate, BottomMovesInOnlyAcrossASparseFooter) {
  // On 2800 rows the automatic bottom is about 2104 and the template bottom about 1791. The strip
  // between them decides: dense lines continue through it in the first image, while in the second
  // it holds just the link at 1900 to 1930.
  const RatioRect auto_rect{0.05, 0.08, 0.95, 0.7514};
  const RatioRect tmpl{0.05, 0.08, 0.95, 0.6395};
  struct Row {
    const char* name;
    RgbImage image;
    double bottom;
  };
  const std::vector<Row> rows = {
      {"detail lines run past the template bottom", statement(0.7514, false), 0.7514},
      {"only footer links below the template bottom", statement(0.62, true), 0.6395},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ShotItem item = item_of(1264, 2800, std::nullopt, "/x/s.png");
    item.auto_rect = auto_rect;
    const RatioRect out = guard_template(item, tmpl, &row.image, 8);
    EXPECT_DOUBLE_EQ(out[3], row.bottom);
  }
  // The strips measured directly.
  const RgbImage dense = statement(0.7514, false);
  // 63 and 1201 are the side edges 0.05 and 0.95 of 1264 pixels, rounded. The detail lines cover
  // 24 of every 40 rows, well above the 0.38 limit.
  EXPECT_GT(strip_stats(dense, 63, 0.6395 * 2800, 1201, 0.7514 * 2800, 8).ink_share, 0.38);
  const RgbImage sparse = statement(0.62, true);
  // This strip reaches down to row 2406 to take in both links: 60 rows with ink out of 616. The
  // content check makes sure the low share comes from sparse ink and not from a blank strip.
  const StripStats s = strip_stats(sparse, 63, 0.6395 * 2800, 1201, 0.8595 * 2800, 8);
  EXPECT_TRUE(s.has_content);
  EXPECT_LE(s.ink_share, 0.38);
}

TEST(GuardTemplate, OtherEdgesMoveInOnlyAcrossBlankStrips) {
  RgbImage image(1000, 2000, 255, 255, 255);
  image.fill_rect(100, 300, 900, 1500, 0, 0, 0);  // content block
  image.fill_rect(30, 400, 60, 1400, 0, 0, 0);    // a side mark left of it
  ShotItem item = item_of(1000, 2000, std::nullopt, "/x/g.png");
  item.auto_rect = RatioRect{0.02, 0.1, 0.95, 0.8};
  const RatioRect tmpl{0.08, 0.14, 0.92, 0.8};
  // The strips between the two crops are columns 20 to 80, rows 200 to 280 and columns 920 to 950.
  // Only the first meets ink, the mark at 30 to 60, so only the left edge goes back to the
  // automatic value. Both bottoms are 0.8, so that edge has no strip.
  const RatioRect out = guard_template(item, tmpl, &image, 8);
  EXPECT_DOUBLE_EQ(out[0], 0.02);  // the side mark lies in the left strip
  EXPECT_DOUBLE_EQ(out[1], 0.14);  // blank above the block
  EXPECT_DOUBLE_EQ(out[2], 0.92);  // blank right of the block
  // A template wider than the automatic crop is used unchanged on that edge.
  const RatioRect wide{0.0, 0.05, 1.0, 0.8};
  EXPECT_EQ(guard_template(item, wide, &image, 8), wide);
  // Without an automatic crop or a path the template is used unchanged.
  ShotItem bare = item_of(1000, 2000);
  EXPECT_EQ(guard_template(bare, tmpl, &image, 8), tmpl);
}

TEST(ApplyToItem, TrailingTrimOnlyWithinTheTolerance) {
  RgbImage image(720, 720, 255, 255, 255);
  image.fill_rect(100, 100, 600, 360, 0, 0, 0);
  CropConfig crop;
  struct Row {
    const char* name;
    double bottom;  // template and automatic bottom, analysis rows of 720
    double expected;
  };
  // The ink ends at row 360. From 366 the bottom moves one row to 365 and keeps a little white;
  // from 600, getting that close would cut well over 200 rows, so the bottom stays.
  const std::vector<Row> rows = {
      {"a one-row trim is taken", 366, 365},
      {"a large trim is refused", 600, 600},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SizeTemplateMap map;
    map["720x720"] = {{0.1, 0.1, 0.9, row.bottom / 720}, "", "", 0, "", ""};
    ShotItem item = item_of(720, 720, std::nullopt, "/x/t.png");
    // Equal to the template, so the guard has no strip to judge and a changed bottom can come only
    // from the trim.
    item.auto_rect = RatioRect{0.1, 0.1, 0.9, row.bottom / 720};
    ApplyOptions options;
    options.templates = &map;
    options.crop = &crop;
    options.image = &image;
    ASSERT_TRUE(apply_to_item(item, options));
    // A ratio rounded to six decimals is off by at most 0.00036 of a row here, which the tolerance
    // covers.
    EXPECT_NEAR((*item.rect)[3] * 720, row.expected, 1e-3);
    EXPECT_EQ(item.auto_rect, (RatioRect{0.1, 0.1, 0.9, row.bottom / 720}));
  }
}

TEST(ApplyToItems, RestOfTheBatchWithoutGuard) {
  SizeTemplateMap map;
  map["1170x2532"] = {{0.1, 0.1, 0.9, 0.5}, "", "", 0, "", ""};
  std::vector<ShotItem> items = {
      item_of(1170, 2532, RatioRect{0, 0, 1, 1}, "a"),
      item_of(1170, 2532, RatioRect{0, 0, 1, 1}, "b"),
      item_of(1170, 2532, RatioRect{0.1, 0.1, 0.9, 0.5}, "c"),
      item_of(1170, 2532, RatioRect{0, 0, 1, 1}, "d"),
      item_of(1080, 2340, RatioRect{0, 0, 1, 1}, "e"),
  };
  items[3].manual = true;
  ApplyToItemsOptions options;
  options.templates = &map;
  options.exclude_path = "a";
  // Only b counts: a is excluded by path, c already has the rectangle, d is manual and e has
  // another size.
  EXPECT_EQ(apply_to_items(items, 1170, 2532, options), 1);
  EXPECT_EQ(items[0].rect, (RatioRect{0, 0, 1, 1}));
  EXPECT_TRUE(items[1].size_remembered);
  EXPECT_FALSE(items[2].size_remembered);  // already equal
  EXPECT_FALSE(items[3].size_remembered);  // manual
  options.exclude_path.reset();
  options.only_untouched = false;
  // With the exclusion and the manual protection lifted, a and d change. b and c already have the
  // rectangle and are not counted again.
  EXPECT_EQ(apply_to_items(items, 1170, 2532, options), 2);
  // Counts by size alone, so manual items and items that already match are included.
  EXPECT_EQ(affected(items, "1170x2532"), 4);
  EXPECT_EQ(affected(items, "1080x2340"), 1);
}

TEST(ApplyAll, SkipsManualItemsUnlessAsked) {
  SizeTemplateMap map;
  map["10x20"] = {{0.1, 0.1, 0.9, 0.9}, "", "", 0, "", ""};
  std::vector<ShotItem> items = {item_of(10, 20), item_of(10, 20), item_of(11, 20)};
  items[1].manual = true;
  EXPECT_EQ(apply_all(items, &map), 1);
  // The first item counts again although it got the same rectangle a moment ago, unlike in
  // apply_to_items().
  EXPECT_EQ(apply_all(items, &map, true), 2);
  SizeTemplateMap none;
  EXPECT_EQ(apply_all(items, &none), 0);
}

TEST(Rows, ByCountThenSizeKey) {
  SizeTemplateMap map;
  map["750x1334"] = {{0, 0, 1, 1}, "支付宝", "", 12, "t1", "s1"};
  map["1170x2532"] = {{0, 0, 1, 1}, "微信支付", "微信", 946, "t2", "s2"};
  map["1080x2340"] = {{0, 0, 1, 1}, "", "", 12, "t3", "s3"};
  const auto list = rows(&map);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].size, "1170x2532");
  EXPECT_EQ(list[0].name, "微信");
  // The tie at 12 is broken by comparing the keys as text: "1080x2340" comes before "750x1334"
  // because 1 sorts before 7, though 750 is the smaller width.
  EXPECT_EQ(list[1].size, "1080x2340");
  EXPECT_EQ(list[2].size, "750x1334");
  EXPECT_EQ(list[2].name, "支付宝");  // no name: the kind
}

TEST(SummaryText, UsageOrTwoLinesPerTemplate) {
  SizeTemplateMap empty;
  EXPECT_EQ(summary_text(&empty),
            "还没有按尺寸记过裁剪。\n\n用法：选中一张裁得正好的图 → 点左边「记住尺寸」→ "
            "以后**像素尺寸完全一样**的图（比如同一部手机的微信付款截图）都照这张裁，不再逐张猜。");
  SizeTemplateMap map;
  map["1170x2532"] = {{0.05, 0.0812, 0.95, 0.5}, "微信支付", "微信支付", 3, "2026-01-02 03:04", ""};
  map["10x20"] = {{0, 0, 1, 1}, "", "", 0, "2026-01-01 00:00", ""};
  // An empty name drops the brackets and a count of 0 drops the number of images, but the two
  // spaces after the size remain. Ratios become percentages with one decimal, so 0.0812 prints as
  // 8.1%.
  EXPECT_EQ(summary_text(&map),
            "1170x2532  「微信支付」  · 3 张\n"
            "    框：左 5.0% 上 8.1% 右 95.0% 下 50.0%   2026-01-02 03:04\n"
            "10x20  \n"
            "    框：左 0.0% 上 0.0% 右 100.0% 下 100.0%   2026-01-01 00:00");
}

}  // namespace
}  // namespace velmora
