/*
 * Checks text recognition from an image file to ordered lines, first in parts and then as a whole.
 * Scaling, reading order and image loading are tested without models; the other tests draw text
 * with cairo, run the real models and look for known strings in the result, and they are skipped
 * where no models are installed. The whole-route tests compare substrings and rough positions,
 * since the exact reading depends on font and model. Decoded images can be shared per thread, so a
 * test that shares one has to forget it before it ends.
 */
#include "ocr/text_recognition.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "ocr/ocr_text.h"
#include "fixtures/image_fixtures.h"
#include "test_support.h"

namespace velmora {
namespace {

struct TextRow {
  std::string text;
  double size;  // font size in pixels
  double x;
  double y;  // baseline
};

// A white screenshot-like image with black text lines, written as PNG.
void render_png(const std::filesystem::path& path, int width, int height, const std::vector<TextRow>& rows) {
  // ASSERT_EQ below returns without a value on failure, so this helper has to be void.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  // The sample texts are mostly Chinese, so the font must have those glyphs for the models to have
  // something to read.
  cairo_select_font_face(cr, "Noto Sans CJK SC", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  for (const TextRow& row : rows) {
    cairo_set_font_size(cr, row.size);
    cairo_move_to(cr, row.x, row.y);
    cairo_show_text(cr, row.text.c_str());
  }
  cairo_destroy(cr);
  // Drawing is finished once the context is destroyed; the surface has its own reference and must
  // live until the file is written.
  ASSERT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(surface);
}

// The line feed after each text keeps a search from matching across two lines.
std::string joined(const OcrLines& lines) {
  std::string all;
  for (const OcrLine& line : lines) all += line.text + "\n";
  return all;
}

TEST(RecognitionSize, ScalesOnlyLargerImages) {
  struct Row {
    const char* name;
    int w, h, max_side;
    std::pair<int, int> expected;
  };
  // The longer side is brought down to the maximum and the other follows in proportion: 1080 × 900
  // / 2340 is 415.4, giving 415. For the strip, 10 × 900 / 100000 is 0.09, which is raised to 1
  // because an image can't have a side of zero.
  const std::vector<Row> rows = {
      {"phone screenshot", 1080, 2340, 900, {415, 900}},
      {"small image unchanged", 800, 600, 900, {800, 600}},
      {"exactly the maximum unchanged", 900, 400, 900, {900, 400}},
      {"landscape", 2000, 1000, 900, {900, 450}},
      {"very long strip keeps one pixel", 10, 100000, 900, {1, 900}},
  };
  for (const Row& row : rows) EXPECT_EQ(recognition_size(row.w, row.h, row.max_side), row.expected) << row.name;
}

OcrTextBox box(std::string text, double left, double top, double right, double bottom) {
  OcrTextBox b;
  b.text = std::move(text);
  b.confidence = 0.9;
  b.corners[0] = {left, top};
  b.corners[1] = {right, top};
  b.corners[2] = {right, bottom};
  b.corners[3] = {left, bottom};
  return b;
}

TEST(ReadingOrder, RowsTopToBottomThenLeftToRight) {
  struct Row {
    const char* name;
    std::vector<OcrTextBox> boxes;
    std::vector<std::string> expected;
  };
  // Rows are formed by vertical position, not by the order of detection. Centres at 128 and 120
  // with boxes 40 px high share a row, so the left one comes first; centres at 170 and 120 don't,
  // so the upper one comes first although it lies further left or right.
  const std::vector<Row> rows = {
      {"label and value on one row, value detected first",
       {box("高雨萱", 600, 100, 800, 140), box("收款方", 40, 102, 200, 138), box("交易成功", 300, 20, 500, 60)},
       {"交易成功", "收款方", "高雨萱"}},
      {"slightly lower value still joins the row",
       {box("值", 500, 108, 600, 148), box("名", 40, 100, 140, 140)},
       {"名", "值"}},
      {"next row starts a new row",
       {box("b", 500, 150, 600, 190), box("a", 40, 100, 140, 140)},
       {"a", "b"}},
      {"empty text dropped", {box("", 0, 0, 10, 10), box("x", 0, 20, 10, 30)}, {"x"}},
  };
  for (const Row& row : rows) {
    const OcrLines lines = lines_in_reading_order(row.boxes, 1000);
    std::vector<std::string> texts;
    for (const auto& l : lines) texts.push_back(l.text);
    EXPECT_EQ(texts, row.expected) << row.name;
  }
}

TEST(ReadingOrder, HeightAndCentreAreFractionsOfTheImageHeight) {
  const OcrLines lines = lines_in_reading_order({box("-35.00", 100, 300, 500, 400)}, 1000);
  ASSERT_EQ(lines.size(), 1u);
  // 300 to 400 in an image 1000 high gives a height of 100 / 1000 and a centre of 350 / 1000.
  // Amount finding relies on these fractions, so it works alike for all image sizes.
  EXPECT_DOUBLE_EQ(lines[0].height, 0.1);
  EXPECT_DOUBLE_EQ(lines[0].center, 0.35);
  EXPECT_DOUBLE_EQ(lines[0].confidence, 0.9);
}

TEST(TextRecognition, UnreadableFilesGiveNoLines) {
  testing::TempDir dir;
  testing::write_file(dir / "empty.png", "");
  testing::write_file(dir / "junk.png", "not an image at all");
  // Empty, junk and missing files all end in an empty result and not in an exception, so a caller
  // can't tell them from a picture without text.
  EXPECT_TRUE(recognize_lines(dir / "empty.png").empty());
  EXPECT_TRUE(recognize_lines_at(dir / "junk.png").empty());
  EXPECT_TRUE(recognize_lines(dir / "missing.png").empty());
  EXPECT_FALSE(load_rgb_image(dir / "junk.png"));
  // A header announcing 60,000 × 60,000 pixels is refused before decoding, as the image loader
  // refuses it: no lines and no attempt to decode.
  testing::write_file(dir / "bomb.png", testing::forged_png(60000, 60000));
  EXPECT_FALSE(load_rgb_image(dir / "bomb.png"));
  EXPECT_TRUE(recognize_lines(dir / "bomb.png").empty());
}

TEST(TextRecognition, LoadsImagesUprightAsRgb) {
  testing::TempDir dir;
  render_png(dir / "a.png", 64, 32, {});
  const auto image = load_rgb_image(dir / "a.png");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 64);
  EXPECT_EQ(image->height, 32);
  // Exactly three bytes per pixel, 6144 in all, with no padding at the end of a row. Code that
  // computes offsets from width alone depends on this.
  ASSERT_EQ(image->pixels.size(), 64u * 32u * 3u);
  EXPECT_EQ(image->pixels[0], 255);
}

// Runs both models on a generated screenshot: the whole route from file to lines.
TEST(TextRecognition, ReadsAnAmountFromAGeneratedScreenshot) {
  // Missing models skip the test, but once they are there a missing runtime is a failure;
  // otherwise a wrongly linked build would pass unnoticed.
  if (!find_ocr_model_dir()) GTEST_SKIP() << "OCR models not installed (scripts/setup.sh)";
  ASSERT_TRUE(ocr_runtime_linked()) << "models are installed but this build has no ONNX Runtime";
  ASSERT_TRUE(available());

  testing::TempDir dir;
  const auto path = dir / "shot.png";
  render_png(path, 720, 560,
             {{"微信支付", 30, 40, 60},
              {"-35.00", 72, 200, 200},
              {"当前状态  支付成功", 28, 40, 320},
              {"商户全称  便利店", 28, 40, 400},
              {"支付时间  2026年9月11日 07:46:38", 28, 40, 480}});

  const OcrLines lines = recognize_lines_at(path);
  const std::string all = joined(lines);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(all.find("35.00"), std::string::npos) << all;
  EXPECT_NE(all.find("支付"), std::string::npos) << all;

  // Reading order and geometry: the amount is the tallest line and sits above the status line.
  const auto amount = std::find_if(lines.begin(), lines.end(), [](const OcrLine& l) {
    return l.text.find("35.00") != std::string::npos;
  });
  ASSERT_NE(amount, lines.end());
  for (const OcrLine& l : lines) {
    EXPECT_GE(l.confidence, 0.0);
    EXPECT_LE(l.confidence, 1.0);
    EXPECT_LE(l.height, amount->height + 1e-9) << l.text;
  }
  // The baseline is at 200 and digits of a 72 px font rise about 50 px above it, so their middle
  // is near 175. The tolerance of 0.05 is 28 px here.
  EXPECT_NEAR(amount->center, 175.0 / 560.0, 0.05);
  EXPECT_GT(amount->confidence, 0.8);
  // Within a row the order is left to right, so a later line may have a slightly higher centre;
  // 0.03 allows about 17 px for that.
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_LE(lines[i - 1].center, lines[i].center + 0.03);

  // The primitives above recognition find it as the one large amount line.
  const auto spans = amount_spans(lines);
  // The date and time have no amount with two decimals, so a second span would mean a misreading
  // or a line split wrongly.
  ASSERT_EQ(spans.size(), 1u) << all;
  EXPECT_DOUBLE_EQ(spans[0].value, 35.0);
}

// Setup writes copies of both models with their element-wise steps folded into the
// convolutions; they must read exactly what the originals read.
TEST(TextRecognition, FoldedModelsReadWhatTheOriginalsRead) {
  const auto models = find_ocr_model_dir();
  if (!models) GTEST_SKIP() << "OCR models not installed (scripts/setup.sh)";
  // Both folded files are required, as otherwise the second engine could not be said to run folded
  // models and the comparison would prove little.
  if (!std::filesystem::exists(*models / OCR_DET_FOLDED_FILE) || !std::filesystem::exists(*models / OCR_REC_FOLDED_FILE))
    GTEST_SKIP() << "setup did not write the folded models (python3-onnx missing)";
  ASSERT_TRUE(ocr_runtime_linked());
  testing::TempDir dir;
  const auto path = dir / "shot.png";
  render_png(path, 720, 900,
             {{"微信支付", 30, 40, 60},
              {"-1,234.56", 72, 160, 200},
              {"当前状态  支付成功", 28, 40, 320},
              {"商户全称  深圳市便利店有限公司", 28, 40, 400},
              {"交易单号  4200001234567890123456", 24, 40, 480},
              {"支付时间  2026年9月11日 07:46:38", 28, 40, 560}});
  const auto image = load_rgb_image(path);
  ASSERT_TRUE(image);
  OcrEngineOptions original;
  // Only this engine turns the folded copies off; the second one below is built with default
  // options, which use them.
  original.folded_models = false;
  const auto plain = OcrEngine(*models, original).run(*image, OCR_MAX_SIDE);
  const auto folded = OcrEngine(*models).run(*image, OCR_MAX_SIDE);
  // Six lines are drawn and at least five must be read, because two empty results would also agree
  // with each other.
  ASSERT_GE(plain.size(), 5u);
  ASSERT_EQ(folded.size(), plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(folded[i].text, plain[i].text);
    // Text must be identical, while confidence and corners get a small margin: folding changes the
    // order of floating-point steps and so the last digits.
    EXPECT_NEAR(folded[i].confidence, plain[i].confidence, 1e-3) << plain[i].text;
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(folded[i].corners[k].x, plain[i].corners[k].x, 0.5) << plain[i].text;
      EXPECT_NEAR(folded[i].corners[k].y, plain[i].corners[k].y, 0.5) << plain[i].text;
    }
  }
}

// A folded copy the runtime cannot load (a damaged or half-written file) must not take text
// recognition away: the original model reads instead.
TEST(TextRecognition, AnUnloadableFoldedModelLeavesTheOriginalInCharge) {
  const auto models = find_ocr_model_dir();
  if (!models) GTEST_SKIP() << "OCR models not installed (scripts/setup.sh)";
  ASSERT_TRUE(ocr_runtime_linked());
  testing::TempDir dir;
  // Builds a model directory with working originals, linked instead of copied, beside folded files
  // that can't be loaded. The installed models stay untouched.
  for (const char* name : {OCR_DET_MODEL_FILE, OCR_REC_MODEL_FILE, OCR_KEYS_FILE})
    std::filesystem::create_symlink(*models / name, dir / name);
  for (const char* name : {OCR_DET_FOLDED_FILE, OCR_REC_FOLDED_FILE}) testing::write_file(dir / name, "not a model");
  const auto path = dir / "shot.png";
  render_png(path, 480, 200, {{"￥128.50", 48, 40, 80}, {"交易成功", 28, 40, 160}});
  const auto image = load_rgb_image(path);
  ASSERT_TRUE(image);
  std::string all;
  for (const OcrTextBox& box : OcrEngine(dir.path()).run(*image, OCR_MAX_SIDE)) all += box.text + "\n";
  EXPECT_NE(all.find("128.50"), std::string::npos) << all;
}

TEST(TextRecognition, LinesAcrossLongBlankGapsKeepTheirPlaces) {
  if (!find_ocr_model_dir()) GTEST_SKIP() << "OCR models not installed (scripts/setup.sh)";
  ASSERT_TRUE(available());
  // Detection leaves the blank runs out; every line must still come back at its own height.
  testing::TempDir dir;
  const auto path = dir / "tall.png";
  render_png(path, 720, 2400,
             {{"微信支付", 30, 40, 60}, {"-35.00", 72, 200, 1000}, {"交易单号 4200001234567890", 28, 40, 2300}});
  const OcrLines lines = recognize_lines_at(path);
  const std::string all = joined(lines);
  // Turns the centre back into pixels of the 2400 px image. The -1 for a text that wasn't found
  // lies outside every tolerance below, so a lost line fails the check as a misplaced one does.
  const auto centre_of = [&](const std::string& text) {
    for (const OcrLine& l : lines)
      if (l.text.find(text) != std::string::npos) return l.center * 2400;
    return -1.0;
  };
  EXPECT_NEAR(centre_of("微信"), 50, 20) << all;
  EXPECT_NEAR(centre_of("35.00"), 975, 30) << all;
  EXPECT_NEAR(centre_of("4200001234567890"), 2290, 20) << all;
}

TEST(TextRecognition, ConcurrentCallsAgree) {
  if (!find_ocr_model_dir()) GTEST_SKIP() << "OCR models not installed (scripts/setup.sh)";
  ASSERT_TRUE(available());
  testing::TempDir dir;
  const auto path = dir / "shot.png";
  render_png(path, 480, 200, {{"￥128.50", 48, 40, 80}, {"交易成功", 28, 40, 160}});
  // The reading made alone is the reference. It must not be empty, or four failed runs would count
  // as agreement.
  const std::string expected = joined(recognize_lines(path));
  ASSERT_FALSE(expected.empty());
  std::vector<std::future<std::string>> runs;
  for (int i = 0; i < 4; ++i) {
    // The async policy forces a separate thread for each call; the default could run them one by
    // one inside get(). Capturing the path by reference is fine because each future is waited for
    // before it goes out of scope.
    runs.push_back(std::async(std::launch::async, [&] { return joined(recognize_lines(path)); }));
  }
  for (auto& run : runs) EXPECT_EQ(run.get(), expected);
}

TEST(TextRecognition, SharedDecodeStandsForTheFileUntilItChangesOrIsForgotten) {
  if (!find_ocr_model_dir()) GTEST_SKIP() << "OCR models not installed (scripts/setup.sh)";
  ASSERT_TRUE(available());
  testing::TempDir dir;
  const auto path = dir / "shot.png";
  render_png(path, 480, 200, {{"￥128.50", 48, 40, 80}});
  // Differs from the file on purpose: the file holds an amount and this image holds nothing, so
  // the result shows which of the two was read.
  const auto blank = std::make_shared<const RgbImage>(480, 200);
  // A blank decode shared for the file is what both levels read.
  share_decoded_image(path, blank);
  EXPECT_TRUE(recognize_lines(path).empty());
  EXPECT_TRUE(recognize_lines(path, OCR_MAX_SIDE, true).empty());
  forget_decoded_image();
  // The amount reappears although the file is the same, which proves that the share and not the
  // file had emptied the result.
  EXPECT_NE(joined(recognize_lines(path)).find("128.50"), std::string::npos);
  // A file changed after the share is decoded again.
  share_decoded_image(path, blank);
  // The new picture has the same path and size, so neither of these can serve to notice the
  // change.
  render_png(path, 480, 200, {{"交易成功 ￥77.00", 40, 20, 80}});
  EXPECT_NE(joined(recognize_lines(path)).find("77.00"), std::string::npos);
  // Another thread never sees this thread's shared image.
  share_decoded_image(path, blank);
  // The share is still in force on this thread while the other one reads the file and finds the
  // text.
  const std::string elsewhere = std::async(std::launch::async, [&] { return joined(recognize_lines(path)); }).get();
  EXPECT_NE(elsewhere.find("77.00"), std::string::npos);
  // Tests run one after another on this thread, so the share is dropped here and not left to the
  // next one.
  forget_decoded_image();
}

TEST(TextRecognition, AccurateLevelAlsoReads) {
  if (!find_ocr_model_dir()) GTEST_SKIP() << "OCR models not installed (scripts/setup.sh)";
  testing::TempDir dir;
  const auto path = dir / "shot.png";
  render_png(path, 1200, 300, {{"转账金额 1,280.00元", 40, 60, 160}});
  // The recogniser often emits a full-width comma; the digit normalisation undoes it.
  const std::string all = normalize_ocr_digits(joined(recognize_lines(path, OCR_MAX_SIDE, true)));
  EXPECT_NE(all.find("1,280.00"), std::string::npos) << all;
}

}  // namespace
}  // namespace velmora
