/*
 * Checks the automatic crop, which scales a screenshot down, looks for its content and returns the
 * edges as ratios of the image size. Most tests draw an image with known edges, run the detection
 * and compare the result in analysis pixels, while the diagnostic JSON shows which cuts were made.
 * The rest cover presets, the trimming of blank rows, use from several threads and the batch run.
 * Images up to 720 pixels tall map one to one; a 1170 × 2532 screenshot becomes 333 × 720.
 */
#include "crop/auto_crop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/image_fixtures.h"
#include "crop/crop_analysis.h"
#include "image/image_loading.h"
#include "phone_screenshot.h"
#include "test_support.h"

namespace velmora {
namespace {

/// Rectangle edges in analysis pixels.
struct Edges {
  double left, top, right, bottom;
};

Edges in_analysis_pixels(const RatioRect& r, int w, int h) { return {r[0] * w, r[1] * h, r[2] * w, r[3] * h}; }

TEST(DetectRectRatios, PhoneScreenshotsLandOnTheirContent) {
  for (const bool dark : {false, true}) {
    for (const auto& [W, H] : testing::common_phone_sizes()) {
      const std::string name = std::to_string(W) + "x" + std::to_string(H) + (dark ? " dark" : " white");
      SCOPED_TRACE(name);
      testing::PhoneSyntheticShot desc;
      desc.width = W;
      desc.height = H;
      desc.dark = dark;
      const auto shot = testing::make_phone_screenshot(desc);
      CropConfig config;
      // The preset comes back as a changed copy, so it has to be assigned.
      if (dark) config = apply_preset(config, "深色模式截图");
      Json diag;
      const RatioRect rect = detect_rect_ratios(shot.image, config, &diag);
      const auto [w, h] = analysis_size(W, H);
      // The two scales differ slightly because the analysis size is whole pixels: 333 / 1170 is
      // 0.2846, but 720 / 2532 is 0.2844.
      const double sx = static_cast<double>(w) / W;
      const double sy = static_cast<double>(h) / H;
      // The default padding of 8 is in full-size pixels and is scaled with the height: 8 * 720 /
      // 2532 = 2.27, which rounds to 2.
      const int pad = static_cast<int>(std::nearbyint(8.0 * h / H));
      // The content box in analysis pixels (outer edges), padded.
      const Edges want{std::floor(shot.content.x0 * sx) - pad, std::floor(shot.content.y0 * sy) - pad,
                       std::ceil(shot.content.x1 * sx) + pad, std::ceil(shot.content.y1 * sy) + pad};
      const Edges got = in_analysis_pixels(rect, w, h);
      EXPECT_NEAR(got.left, want.left, 1.0) << diag.dump();
      EXPECT_NEAR(got.top, want.top, 1.0) << diag.dump();
      EXPECT_NEAR(got.right, want.right, 1.0) << diag.dump();
      EXPECT_NEAR(got.bottom, want.bottom, 1.0) << diag.dump();
    }
  }
}

TEST(DetectRectRatios, UniformImageGivesTheInsetFallback) {
  Json diag;
  const RatioRect rect = detect_rect_ratios(RgbImage(1000, 1000, 200, 200, 200), CropConfig{}, &diag);
  // With nothing to find, the whole image is used less 7 analysis pixels on each side, so the far
  // edges lie at 720 - 7 = 713.
  EXPECT_EQ(rect, (RatioRect{7.0 / 720, 7.0 / 720, 713.0 / 720, 713.0 / 720}));
  EXPECT_EQ(diag["fallback"], true);
  EXPECT_EQ(diag["size"], Json::array({720, 720}));
}

TEST(DetectRectRatios, StatusBarStripIsCutFromPhoneScreenshots) {
  // Content from the very first row down: only the forced strip moves the top.
  RgbImage image(1170, 2532);
  for (int y = 0; y < 2000; y += 60) testing::draw_text_line(image, 100, y, 1070, y + 40, {0, 0, 0});
  CropConfig config;
  config.trim_top_chrome = false;
  Json diag;
  const RatioRect rect = detect_rect_ratios(image, config, &diag);
  EXPECT_EQ(diag["size"], Json::array({333, 720}));
  EXPECT_EQ(diag["status_cut"][1], 40);
  // The strip ends at row 40 and the padding of 2 rows may reach back into it, which gives 38.
  EXPECT_GE(rect[1], 38.0 / 720);

  config.force_status_bar = false;
  // With the strip switched off the content starts in row 0 again, so the top edge goes back to
  // the image edge.
  EXPECT_LT(detect_rect_ratios(image, config)[1], 2.0 / 720);
}

TEST(DetectRectRatios, NonPhoneImageKeepsItsTop) {
  RgbImage image(1000, 1400);
  for (int y = 10; y < 1300; y += 60) testing::draw_text_line(image, 100, y, 900, y + 40, {0, 0, 0});
  Json diag;
  const RatioRect rect = detect_rect_ratios(image, CropConfig{}, &diag);
  // At 1000 × 1400 the image is too wide for a phone screenshot, so no status strip is taken off.
  // The first text row is 10 * 720 / 1400, about 5, and a top edge under 10 shows that it is still
  // inside.
  EXPECT_FALSE(diag.contains("status_cut"));
  EXPECT_LT(rect[1] * 720, 10.0);
}

TEST(DetectRectRatios, SingleBandIsKeptWhole) {
  RgbImage image(1170, 2532, 255, 255, 255);
  image.fill_rect(200, 800, 970, 1400, 40, 40, 40);
  Json diag;
  const RatioRect rect = detect_rect_ratios(image, CropConfig{}, &diag);
  const auto got = in_analysis_pixels(rect, 333, 720);
  // The band is the only content, so a step that took it for a bar or a footer would leave
  // nothing. Each step writes its key when it cuts, so missing keys show that none did.
  EXPECT_FALSE(diag.contains("top_chrome_cut"));
  EXPECT_FALSE(diag.contains("bottom_chrome_cut"));
  EXPECT_FALSE(diag.contains("sparse_cut"));
  EXPECT_FALSE(diag.contains("footer_cut"));
  EXPECT_NEAR(got.top, 800.0 * 720 / 2532 - 2, 1.0);
  // The tolerance is wider at the bottom than at the top, because smoothing can add a row below
  // the content.
  EXPECT_NEAR(got.bottom, 1400.0 * 720 / 2532 + 2, 1.5);
}

TEST(DetectRectRatios, StackedBottomBarsAreAllRemoved) {
  // Block, then two thin bars inside the last 4.5 % of the height, each at most 3 % tall.
  RgbImage image(1170, 2532, 255, 255, 255);
  image.fill_rect(200, 600, 970, 1500, 40, 40, 40);
  image.fill_rect(100, 2440, 1070, 2460, 40, 40, 40);
  image.fill_rect(300, 2500, 870, 2515, 40, 40, 40);
  Json diag;
  const RatioRect rect = detect_rect_ratios(image, CropConfig{}, &diag);
  EXPECT_TRUE(diag.contains("bottom_chrome_cut")) << diag.dump();
  // The block ends at row 426.5, plus 2 rows of padding. If just the lowest bar were removed, the
  // edge would stay near row 701, under the upper bar.
  EXPECT_NEAR(rect[3] * 720, 1500.0 * 720 / 2532 + 2, 1.5);
}

TEST(DetectRectRatios, SparseLinesBelowTheBlockAreCut) {
  RgbImage image(1170, 2532, 255, 255, 255);
  for (int y = 500; y < 1200; y += 70) testing::draw_text_line(image, 100, y, 1070, y + 40, {0, 0, 0});
  // A dotted line: about 5 % of each row is ink.
  for (int x = 100; x < 1070; x += 80) image.fill_rect(x, 1400, x + 4, 1440, 0, 0, 0);
  Json diag;
  const RatioRect rect = detect_rect_ratios(image, CropConfig{}, &diag);
  ASSERT_TRUE(diag.contains("sparse_cut")) << diag.dump();
  // The last text line starts at 1130 and ends at 1170, so the edge belongs there and not at the
  // dotted line, which ends at 1440.
  EXPECT_NEAR(rect[3] * 720, 1170.0 * 720 / 2532 + 2, 1.5) << diag.dump();
  CropConfig keep;
  keep.trim_bottom_sparse = false;
  // The same image with the step switched off keeps the dotted line, so the cut above comes from
  // this step and no other.
  EXPECT_NEAR(detect_rect_ratios(image, keep)[3] * 720, 1440.0 * 720 / 2532 + 2, 1.5);
}

TEST(DetectRectRatios, BlankRowsUnderTheStatusStripAreTrimmed) {
  RgbImage image(1170, 2532, 255, 255, 255);
  testing::draw_text_line(image, 80, 40, 300, 80, {0, 0, 0});  // clock in the status bar
  image.fill_rect(100, 352, 1070, 1500, 0, 0, 0);              // content from row 100
  Json diag;
  const RatioRect rect = detect_rect_ratios(image, CropConfig{}, &diag);
  // The clock starts at 40 * 720 / 2532 = 11.4, so the cut runs from row 11, the first with ink,
  // to the end of the strip at row 40.
  EXPECT_EQ(diag["status_cut"], Json::array({11, 40})) << diag.dump();
  // The blank rows go from the end of the strip to row 96, four rows before the content at row
  // 100. The padding of 2 then moves the edge up to 94.
  EXPECT_EQ(diag["top_blank_cut"], Json::array({40, 96})) << diag.dump();
  EXPECT_DOUBLE_EQ(rect[1] * 720, 94.0);
}

TEST(DetectRectRatios, PaddingIsInFullResolutionPixels) {
  // 1080 × 2400 is analysed at 324 × 720: pad_px 8 is round(2.4) = 2 analysis rows.
  RgbImage image(1080, 2400, 255, 255, 255);
  image.fill_rect(108, 600, 972, 1200, 0, 0, 0);  // rows 180..360, columns 32.4..291.6
  CropConfig config;
  config.force_status_bar = false;
  Json diag;
  const RatioRect rect = detect_rect_ratios(image, config, &diag);
  // The end is exclusive: the content ends at row 360 and smoothing adds one more.
  EXPECT_EQ(diag["row_bounds"], Json::array({180, 361}));
  EXPECT_DOUBLE_EQ(rect[1] * 720, 178.0);
  config.pad_px = 0;
  // Without padding the edge is the first content row itself, so the 178 above is 180 less 2.
  EXPECT_DOUBLE_EQ(detect_rect_ratios(image, config)[1] * 720, 180.0);
}

TEST(DetectRectRatios, NarrowResultIsWidenedToTheMinimumSide) {
  struct Row {
    const char* name;
    int x0, x1;  // of a 30-pixel-wide dark column on a 400 × 720 image
    double left, right;
  };
  // Column smoothing over 2 columns adds one column on the right: bounds (x0, x1 + 1).
  const std::vector<Row> rows = {
      {"centred", 185, 215, 176, 224},
      {"at the left edge stays inside", 0, 30, 0, 48},
      {"at the right edge stays inside", 370, 400, 352, 400},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RgbImage image(400, 720, 255, 255, 255);
    image.fill_rect(row.x0, 100, row.x1, 600, 0, 0, 0);
    CropConfig config;
    config.pad_px = 0;
    const RatioRect rect = detect_rect_ratios(image, config);
    // The minimum is 48 columns. In the centred row the bounds 185 and 216 have their middle at
    // 200.5, which gives 176 to 224. In the left row the same step would start below 0, so the
    // window is moved to 0 to 48 and keeps its width.
    EXPECT_DOUBLE_EQ(rect[0] * 400, row.left);
    EXPECT_DOUBLE_EQ(rect[2] * 400, row.right);
  }
}

TEST(DetectRectRatios, SmallImageNeverGetsAResultWiderThanItself) {
  // At 30 pixels wide the image is narrower than the 48-column minimum, so the widened result has
  // to stop at the image edges.
  RgbImage image(30, 20, 255, 255, 255);
  image.fill_rect(10, 5, 20, 15, 0, 0, 0);
  const RatioRect rect = detect_rect_ratios(image, CropConfig{});
  EXPECT_DOUBLE_EQ(rect[0], 0.0);
  EXPECT_DOUBLE_EQ(rect[2], 1.0);
  EXPECT_DOUBLE_EQ(rect[1], 0.0);
  EXPECT_DOUBLE_EQ(rect[3], 1.0);
}

TEST(DetectRectRatios, WorkersAtOnceAgreeWithOneAtATime) {
  testing::TempDir dir;
  std::vector<std::string> files;
  for (const bool dark : {false, true}) {
    testing::PhoneSyntheticShot desc;
    desc.dark = dark;
    files.push_back((dir / (dark ? "dark.png" : "white.png")).string());
    testing::save_with(testing::make_phone_screenshot(desc).image, files.back(), "png");
  }
  std::vector<RatioRect> alone;
  // The dark file is read with the default settings too. Its crop need not be good here, as the
  // test asks only for the same result each time.
  for (const auto& f : files) alone.push_back(detect_rect_ratios(load_image(f), CropConfig{}));
  // Each worker has its own list, and the outer vector gets its full size before the threads
  // start, so no lock is needed.
  std::vector<std::vector<RatioRect>> together(4);
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    // The worker number is captured by value, because the loop changes it while the threads are
    // running.
    workers.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        for (const auto& f : files) together[t].push_back(detect_rect_ratios(load_image(f), CropConfig{}));
      }
    });
  }
  for (auto& w : workers) w.join();
  for (const auto& results : together) {
    // Three rounds over two files give six results, so the remainder of the index by 2 picks the
    // file to compare with.
    ASSERT_EQ(results.size(), 6u);
    for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], alone[i % 2]);
  }
}

TEST(DetectRectPx, RatiosTimesTheFullSize) {
  testing::PhoneSyntheticShot desc;
  const auto shot = testing::make_phone_screenshot(desc);
  const RatioRect r = detect_rect_ratios(shot.image, CropConfig{});
  const PixelBox box = detect_rect_px(shot.image, CropConfig{});
  // The default test screenshot is 1170 × 2532. Pixels come from the ratios by rounding, halves to
  // even, so both functions must agree exactly.
  EXPECT_EQ(box.x0, static_cast<int>(std::nearbyint(r[0] * 1170)));
  EXPECT_EQ(box.y1, static_cast<int>(std::nearbyint(r[3] * 2532)));
}

TEST(ApplyPreset, OverridesOnACopy) {
  CropConfig base;
  // An unusual padding shows which presets set their own: the general and dark ones leave 11 in
  // place, while the bill preset changes it to 6.
  base.pad_px = 11;
  const CropConfig before = base;
  struct Row {
    const char* name;
    std::function<bool(const CropConfig&)> check;
  };
  const std::vector<Row> rows = {
      {"通用（推荐）", [](const CropConfig& c) { return c.pad_px == 11 && c.status_ratio == 0.055; }},
      {"微信 / 支付宝账单：只留核心信息",
       [](const CropConfig& c) {
         return c.status_ratio == 0.06 && c.chrome_height_gain == 1.2 && c.max_chrome_ratio == 0.34 && c.pad_px == 6;
       }},
      {"保守：只去掉四周空白",
       [](const CropConfig& c) { return !c.trim_top_chrome && !c.trim_bottom_sparse && !c.force_status_bar && c.pad_px == 4; }},
      {"深色模式截图", [](const CropConfig& c) { return c.ink_tol == 30 && c.row_thr == 0.05 && c.pad_px == 11; }},
      {"长截图（微信/支付宝明细）",
       [](const CropConfig& c) { return !c.trim_bottom_sparse && c.max_chrome_ratio == 0.12 && c.status_ratio == 0.03; }},
      {"no such preset", [&](const CropConfig& c) { return c == before; }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(row.check(apply_preset(base, row.name)));
    // A preset must not write to the settings it was given, and a name that is not known gives
    // them back unchanged.
    EXPECT_EQ(base, before);
  }
  EXPECT_EQ(crop_preset_names().size(), 5u);
  EXPECT_EQ(crop_preset_names().front(), "通用（推荐）");
}

TEST(TrimBlankRect, OnlyTheBottomMovesUpPastBlankRows) {
  RgbImage image(720, 720, 255, 255, 255);
  image.fill_rect(100, 100, 600, 300, 0, 0, 0);
  CropConfig config;
  struct Row {
    const char* name;
    std::optional<RatioRect> rect;
    bool trim_blank;
    std::optional<RatioRect> expected;
    int cut;
  };
  // The image is 720 rows tall, so the ratios stand for whole rows. The content ends at row 300; a
  // bottom at 600 moves up to 305, which cuts 295 rows, while one at 250 is inside the content and
  // stays.
  const RatioRect loose{0.1, 0.1, 0.9, 600.0 / 720};
  const RatioRect tight{0.1, 0.1, 0.9, 250.0 / 720};
  const std::vector<Row> rows = {
      {"blank rows below content are trimmed", loose, true, RatioRect{0.1, 0.1, 0.9, 305.0 / 720}, 295},
      {"no blank rows at the bottom", tight, true, tight, 0},
      {"switched off", loose, false, loose, 0},
      {"absent rectangle", std::nullopt, true, std::nullopt, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    config.trim_blank = row.trim_blank;
    const auto [rect, cut] = trim_blank_rect(image, config, row.rect);
    EXPECT_EQ(rect, row.expected);
    EXPECT_EQ(cut, row.cut);
  }
  config.trim_blank = true;
  // An image without pixels has no rows to look at, so nothing is cut.
  EXPECT_EQ(trim_blank_rect(RgbImage{}, config, loose).second, 0);
}

TEST(DetectAll, FailuresAreRecordedAndTheBatchGoesOn) {
  testing::TempDir dir;
  testing::PhoneSyntheticShot desc;
  desc.width = 1080;
  desc.height = 2340;
  testing::save_with(testing::make_phone_screenshot(desc).image, dir / "good.png", "png");
  testing::write_file(dir / "bad.jpg", "not an image");
  std::vector<ShotItem> items(3);
  items[0].path = (dir / "good.png").string();
  // The old mark and note are there to show that a successful detection clears them.
  items[0].manual = true;
  items[0].note = "old";
  items[1].path = (dir / "bad.jpg").string();
  // A failed read has to drop this rectangle, or an old crop would seem to belong to a file that
  // cannot be opened.
  items[1].rect = RatioRect{0, 0, 1, 1};
  items[2].path = (dir / "missing.png").string();
  std::vector<std::string> labels;
  const auto failed =
      detect_all(items, CropConfig{}, [&](int done, int total, const std::string& label) {
        labels.push_back(std::to_string(done) + "/" + std::to_string(total) + " " + label);
      });
  EXPECT_EQ(failed, (std::vector<std::string>{"bad.jpg", "missing.png"}));
  // Progress counts from 1 and also moves on for files that fail, so it reaches the total.
  EXPECT_EQ(labels, (std::vector<std::string>{"1/3 good.png", "2/3 bad.jpg", "3/3 missing.png"}));
  EXPECT_EQ(items[0].width, 1080);
  EXPECT_EQ(items[0].height, 2340);
  EXPECT_TRUE(items[0].rect.has_value());
  // The detected rectangle is stored twice, so the automatic one is still known after the other
  // has been changed.
  EXPECT_EQ(items[0].rect, items[0].auto_rect);
  EXPECT_FALSE(items[0].manual);
  EXPECT_TRUE(items[0].note.empty());
  EXPECT_EQ(items[1].note.rfind("读取失败：", 0), 0u);
  EXPECT_FALSE(items[1].rect.has_value());

  int asked = 0;
  std::vector<ShotItem> again(2);
  again[0].path = items[0].path;
  again[1].path = items[0].path;
  // The first question is answered no and the second yes, so the run stops after one item and the
  // second is left as it was. The empty progress callback is allowed.
  detect_all(again, CropConfig{}, {}, [&] { return ++asked > 1; });
  EXPECT_TRUE(again[0].rect.has_value());
  EXPECT_FALSE(again[1].rect.has_value());
}

}  // namespace
}  // namespace velmora
