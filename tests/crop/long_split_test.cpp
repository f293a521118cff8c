/*
 * Exercises the splitting of one tall screenshot with several payments into one strip per payment.
 * Recognised lines yield amount spans, the midpoints between neighbouring amounts become cuts,
 * plan_split moves those cuts into blank gaps and turns them into row ranges, and split_image
 * writes the ranges as files. Most tests inject canned lines in place of recognition, so the
 * results do not depend on an installed engine; the last one runs the real engine on a drawn
 * statement.
 */
#include "crop/long_split.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "output/text_raster.h"
#include "image/image_loading.h"
#include "image/image_saving.h"
#include "ocr/text_recognition.h"
#include "test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using Ranges = std::vector<std::pair<int, int>>;
using testing::TempDir;

// y is a fraction of the image height, not a row, so the same lines fit an image of any size.
OcrLine amount_line(const std::string& text, double y) { return {text, 0.95, 0.03, y}; }

// The returned reader ignores its path and owns a copy of the lines, so it may outlive the
// argument it was built from.
TextLineReader lines_are(OcrLines lines) {
  return [lines](const fs::path&) { return lines; };
}

// 100 × 500, white, with three blocks of content drawn over 40 % of the width: rows [100, 170),
// [190, 300) and [330, 450). Blank gaps of 20 and 30 rows lie near the amounts' midpoints.
RgbImage three_blocks() {
  RgbImage image(100, 500);
  image.fill_rect(10, 100, 50, 170, 30, 30, 30);
  image.fill_rect(10, 190, 50, 300, 30, 30, 30);
  image.fill_rect(10, 330, 50, 450, 30, 30, 30);
  return image;
}

// Amount lines at 0.2, 0.502 and 0.8: midpoints 0.351 and 0.651. The search windows (±0.06) are
// rows [145, 205) and [295, 355); their longest blank runs are 170..190 and 300..330, whose
// middles, rows 180 and 315, become the cuts.
const OcrLines THREE_AMOUNTS = {amount_line("¥12.00", 0.2), {"交易单号 4200001234", 0.95, 0.03, 0.3},
                                amount_line("¥34.50", 0.502), amount_line("56.00元", 0.8)};

fs::path write_png(const fs::path& path, const RgbImage& image) {
  atomic_save_image(image, path);
  return path;
}

TEST(DetectParts, CutsBetweenAmountLines) {
  // The file need not exist, as the reader never opens it.
  const auto found = detect_parts("unused.png", lines_are(THREE_AMOUNTS));
  ASSERT_EQ(found.spans.size(), 3u) << "the order number line is no amount";
  // (0.2 + 0.502) / 2 = 0.351 and (0.502 + 0.8) / 2 = 0.651. These are raw midpoints; the shift
  // into blank gaps happens later, in plan_split.
  EXPECT_EQ(found.cuts, (std::vector<double>{0.351, 0.651}));
  EXPECT_EQ(summarize(found.spans), "¥12.00、¥34.50、56.00元");
}

TEST(DetectParts, RecognitionFailuresFindNothing) {
  // An exception from the reader must not escape; it ends in the same empty result as a page
  // without text.
  const auto thrown = detect_parts("x.png", [](const fs::path&) -> OcrLines { throw std::runtime_error("boom"); });
  EXPECT_TRUE(thrown.cuts.empty());
  EXPECT_TRUE(thrown.spans.empty());
  const auto silent = detect_parts("x.png", lines_are({}));
  EXPECT_TRUE(silent.cuts.empty());
  EXPECT_TRUE(silent.spans.empty());
}

TEST(PlanSplit, Cases) {
  struct Row {
    const char* name;
    RgbImage image;
    OcrLines lines;
    std::optional<Ranges> expected;
  };
  // With no content at all, the position of a cut depends only on its search window.
  const RgbImage blank(100, 500);
  const std::vector<Row> rows = {
      {"three amounts cut in the blank gaps near their midpoints", three_blocks(), THREE_AMOUNTS,
       Ranges{{0, 180}, {180, 315}, {315, 500}}},
      {"one amount is one transaction", three_blocks(), {amount_line("¥12.00", 0.2)}, std::nullopt},
      {"an amount and its sign read 0.05 apart are one transaction", three_blocks(),
       {amount_line("¥12.00", 0.2), amount_line("12.00", 0.25)}, std::nullopt},
      // On a blank page each window is one blank run, so a cut moves to its window's middle:
      // cuts 0.2, 0.4, 0.6 stay put; the fourth cut (0.8) is never used.
      {"five cards give only four parts", blank,
       {amount_line("1.00", 0.1), amount_line("2.00", 0.3), amount_line("3.00", 0.5), amount_line("4.00", 0.7),
        amount_line("5.00", 0.9)},
       Ranges{{0, 100}, {100, 200}, {200, 300}, {300, 500}}},
      // The cut at 0.05 moves to row 28 (window 0..55): a first strip of 28 rows, below 6 %.
      {"a strip under 6 % of the height abandons the split", blank,
       {amount_line("1.00", 0.01), amount_line("2.00", 0.09)}, std::nullopt},
      {"no recognised line", three_blocks(), {}, std::nullopt},
  };
  // The rows also fence in the distance at which amounts merge: 0.05 apart counts as one
  // transaction, while 0.08 apart (0.01 and 0.09) is still two and is rejected only for its thin
  // strip, 28 rows where 6 % of 500 is 30.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const fs::path path = write_png(dir / "shot.png", row.image);
    EXPECT_EQ(plan_split(path, row.image.width, row.image.height, lines_are(row.lines)), row.expected);
  }
}

TEST(PlanSplit, NoSizeOrUnreadableFile) {
  TempDir dir;
  // A zero or negative dimension ends in no split, even though the lines alone would give three
  // parts.
  EXPECT_EQ(plan_split(dir / "shot.png", 0, 500, lines_are(THREE_AMOUNTS)), std::nullopt);
  EXPECT_EQ(plan_split(dir / "shot.png", 100, -1, lines_are(THREE_AMOUNTS)), std::nullopt);
  // Without pixels to search for gaps the midpoints themselves are the cuts.
  EXPECT_EQ(plan_split(dir / "missing.png", 100, 500, lines_are(THREE_AMOUNTS)),
            (Ranges{{0, 176}, {176, 326}, {326, 500}}));
}

TEST(SplitImage, WritesNumberedStripsBesideTheSourceAndNeverOverwrites) {
  TempDir dir;
  const RgbImage image = three_blocks();
  const fs::path source = write_png(dir / "a.png", image);
  // The raw bytes are kept, not the decoded pixels, so even a re-encoding of the source to the
  // same picture would show.
  const std::string before = testing::read_file(source);

  const auto first = split_image(source, std::nullopt, lines_are(THREE_AMOUNTS));
  ASSERT_EQ(first.size(), 3u);
  // Differences between the cuts 0, 180, 315 and 500. Each strip's top is the sum of the heights
  // before it, so no row is lost or doubled.
  const std::vector<int> heights = {180, 135, 185};
  const std::vector<int> tops = {0, 180, 315};
  for (std::size_t i = 0; i < first.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(first[i], dir / ("a_第" + std::to_string(i + 1) + "笔.png"));
    const RgbImage strip = load_image(first[i]);
    EXPECT_EQ(strip.width, 100);
    EXPECT_EQ(strip.height, heights[i]);
    // The strip holds exactly the source's rows.
    for (int y : {0, strip.height / 2, strip.height - 1})
      EXPECT_EQ(0, std::memcmp(strip.at(0, y), image.at(0, tops[i] + y), image.stride())) << "row " << y;
  }

  // The plan is the same as before, so each strip name is already taken and gets the suffix _2.
  const auto second = split_image(source, std::nullopt, lines_are(THREE_AMOUNTS));
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[0], dir / "a_第1笔_2.png");
  EXPECT_EQ(second[2], dir / "a_第3笔_2.png");
  EXPECT_EQ(load_image(first[0]).height, 180) << "the first split's files are untouched";
  EXPECT_EQ(testing::read_file(source), before) << "the source is never changed";
}

TEST(SplitImage, ExtensionsAndTargetFolder) {
  struct Row {
    const char* name;
    std::string source;
    std::string first_strip;
  };
  const std::vector<Row> rows = {
      {"upper-case JPG stays JPEG in lower case", "b.JPG", "b_第1笔.jpg"},
      {"jpeg keeps its spelling", "c.jpeg", "c_第1笔.jpeg"},
      {"a format strips are not written in becomes PNG", "d.gif", "d_第1笔.png"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const fs::path source = dir / row.source;
    atomic_save_image(three_blocks(), source, row.source == "d.gif" ? "GIF" : "");
    // Neither level of the target folder exists yet, so split_image has to create both.
    const auto out = split_image(source, dir / "new" / "folder", lines_are(THREE_AMOUNTS));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], dir / "new" / "folder" / row.first_strip);
    // Only the height is compared, since JPEG does not keep pixels exactly. The middle strip is
    // 315 - 180 = 135 rows, so both cuts still land in the same gaps after lossy compression.
    EXPECT_EQ(load_image(out[1]).height, 135);
  }
}

TEST(SplitImage, NothingToSplitWritesNothing) {
  TempDir dir;
  const fs::path source = write_png(dir / "one.png", three_blocks());
  EXPECT_TRUE(split_image(source, std::nullopt, lines_are({amount_line("¥12.00", 0.2)})).empty());
  // Counting the folder's entries also catches a leftover temporary file, not just a finished
  // strip.
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1);
  // Here the pixels are needed to write strips, so a missing file throws, while plan_split alone
  // falls back to the midpoints.
  EXPECT_THROW(split_image(dir / "missing.png", std::nullopt, lines_are(THREE_AMOUNTS)), ImageError);
}

TEST(Summarize, Texts) {
  EXPECT_EQ(summarize({}), "没认出金额");
  // The first span is shown by its number, the second by its recognised text, which keeps the
  // currency sign and the trailing zeros.
  EXPECT_EQ(summarize({{12.5, "", 0.1, 0.02}, {30.0, "¥30.00", 0.5, 0.02}}), "12.5、¥30.00");
}

// A bill list of three transaction cards, 1080 × 3360, grey page with white cards; card k spans
// rows [300 + 1000k, 1060 + 1000k) and its text ends about 730 rows below its top.
constexpr int CARD_PITCH = 1000;
// Cards are 760 rows tall at a pitch of 1000, which leaves 240 rows of bare page between them. The
// limits in the recognition test are computed from these two constants, so the drawing and the
// checks move together.
constexpr int FIRST_CARD = 300;

RgbImage long_statement() {
  RasterCanvas c(1080, 3360, {237, 237, 237});
  const Rgb ink{25, 25, 25};
  const Rgb grey{128, 128, 128};
  c.text("账单", 46, 540, 150, ink, TextAnchor::Middle);
  const char* merchants[] = {"瑞幸咖啡", "滴滴出行", "顺丰速运"};
  const char* amounts[] = {"-128.50", "-36.00", "-980.00"};
  for (int k = 0; k < 3; ++k) {
    const int top = FIRST_CARD + k * CARD_PITCH;
    c.fill(30, top, 1050, top + 760, {255, 255, 255});
    c.text(merchants[k], 44, 540, top + 100, ink, TextAnchor::Middle);
    c.text(amounts[k], 110, 540, top + 260, ink, TextAnchor::Middle);
    c.text("交易成功", 36, 540, top + 390, grey, TextAnchor::Middle);
    // The date and order number lines are full of digits but are not amounts; counting one as an
    // amount would break the expected three spans.
    c.text("支付时间 2025-03-0" + std::to_string(k + 1) + " 12:30:00", 38, 80, top + 480, grey, TextAnchor::TopLeft);
    c.text("商品 午餐", 38, 80, top + 580, grey, TextAnchor::TopLeft);
    c.text("交易单号 42000012345678901" + std::to_string(k), 38, 80, top + 680, grey, TextAnchor::TopLeft);
  }
  return c.image();
}

// The whole route on real recognition: the three amounts are read, and each cut lands in the
// blank band between one card's last line and the next card's first line.
TEST(SplitImage, LongStatementWithThreeTransactionsOnRealRecognition) {
  if (!available()) GTEST_SKIP() << "text recognition is not installed";
  TempDir dir;
  const RgbImage image = long_statement();
  const fs::path source = write_png(dir / "statement.png", image);

  const auto found = detect_parts(source);
  ASSERT_EQ(found.spans.size(), 3u) << summarize(found.spans);
  // The card shows -980.00, but the span's value carries no minus sign.
  EXPECT_EQ(found.spans[2].value, 980.0);

  const auto out = split_image(source);
  ASSERT_EQ(out.size(), 3u);
  // Running sum of strip heights; after strip i it equals the row of the cut below that strip.
  int top = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(out[i].filename().string(), "statement_第" + std::to_string(i + 1) + "笔.png");
    const int height = load_image(out[i]).height;
    top += height;
    if (i + 1 < out.size()) {
      const int card = FIRST_CARD + static_cast<int>(i) * CARD_PITCH;
      // For the first card the cut must lie between rows 1040 and 1360. That range takes in the
      // textless bottom 20 rows of the card and the top 60 rows of the next, so the cut need not
      // hit the bare page exactly.
      EXPECT_GT(top, card + 740) << "below the last line of card " << i + 1;
      EXPECT_LT(top, card + CARD_PITCH + 60) << "above the first line of card " << i + 2;
    }
  }
  // The strips together are as tall as the source.
  EXPECT_EQ(top, image.height);
}

}  // namespace
}  // namespace velmora
