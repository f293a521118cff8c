/*
 * Pins down the numeric edges of the crop analysis helpers: scaled sizes, background colour,
 * content mask, profile smoothing, sustained runs, blank-separated bands and the phone screenshot
 * check. The inputs are tiny hand-made images and profiles, so the expected values can be worked
 * out on paper. Ranges are half-open, [first, end), and most tests loop over a table whose row
 * name is traced on failure.
 */
#include "crop/crop_analysis.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmora {
namespace {

// The shorter side is scaled by 720 / longer side, so 1170 × 2532 gives 1170 × 720 / 2532 = 332.7,
// hence 333. Images already within 720 keep their size, and a side that would round to 0 is held
// at 1.
TEST(AnalysisSize, LongerSideBecomes720HalvesToEven) {
  struct Row {
    const char* name;
    int w, h, out_w, out_h;
  };
  const std::vector<Row> rows = {
      {"phone screenshot", 1170, 2532, 333, 720}, {"square", 1000, 1000, 720, 720},
      {"already small", 700, 300, 700, 300},      {"landscape", 2400, 1080, 720, 324},
      {"very thin keeps one pixel", 1, 5000, 1, 720},
      {"500.5 rounds down to even", 1001, 1440, 500, 720},
      {"501.5 rounds up to even", 1003, 1440, 502, 720},
      {"1264 x 2800", 1264, 2800, 325, 720},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(analysis_size(row.w, row.h), std::make_pair(row.out_w, row.out_h));
  }
}

TEST(EstimateBackground, MostFrequentQuantisedColourWins) {
  RgbImage image(10, 10, 250, 250, 250);
  // 30 dark pixels against 70 light ones, so the light bin wins by count.
  image.fill_rect(0, 0, 10, 3, 20, 20, 20);
  auto bg = estimate_background(image);
  EXPECT_DOUBLE_EQ(bg[0], 250.0);
  // Mean of the unquantised samples of the winning bin: 240 and 250 share bin 15.
  RgbImage mixed(10, 10, 240, 240, 240);
  mixed.fill_rect(0, 0, 10, 5, 250, 250, 250);
  bg = estimate_background(mixed);
  EXPECT_DOUBLE_EQ(bg[1], 245.0);
  // Equal counts: the smaller key wins.
  RgbImage tie(2, 1, 200, 200, 200);
  tie.fill_rect(1, 0, 2, 1, 10, 10, 10);
  EXPECT_DOUBLE_EQ(estimate_background(tie)[2], 10.0);
  // An image without pixels yields white instead of dividing by a zero count.
  EXPECT_DOUBLE_EQ(estimate_background(RgbImage{})[0], 255.0);
}

TEST(ContentMask, StrictlyAboveTheTolerance) {
  // One channel differing is enough: the second pixel changes only channel 2 and the third only
  // channel 0.
  RgbImage image(3, 1, 255, 255, 255);
  image.at(1, 0)[2] = 229;  // difference 26: not content at tolerance 26
  image.at(2, 0)[0] = 228;  // difference 27: content
  const ContentMask mask = content_mask(image, {255, 255, 255}, 26);
  EXPECT_EQ(mask.bits, (std::vector<std::uint8_t>{0, 0, 1}));
}

TEST(SmoothProfile, CentredWindowWithZerosOutside) {
  struct Row {
    const char* name;
    std::vector<double> in;
    int k;
    std::vector<double> out;
  };
  // The sum is divided by the full window even where it hangs over an edge: {3, 3, 3} with the
  // window capped at 3 starts with (0 + 3 + 3) / 3 = 2. A two-sample profile comes back as it was,
  // although a window of 2 would otherwise give {0.5, 3}.
  const std::vector<Row> rows = {
      {"odd window", {0, 3, 0, 0}, 3, {1, 1, 1, 0}},
      {"even window covers one before the centre", {0, 4, 0, 0}, 2, {0, 2, 2, 0}},
      {"window of one", {1, 2, 3}, 1, {1, 2, 3}},
      {"two samples unchanged", {1, 5}, 2, {1, 5}},
      {"window capped at the length", {3, 3, 3}, 9, {2, 3, 2}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto got = smooth_profile(row.in, row.k);
    ASSERT_EQ(got.size(), row.out.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], row.out[i], 1e-12) << i;
  }
}

TEST(SustainedBounds, RunsOfAtLeastTheMinimum) {
  using Bounds = std::optional<std::pair<int, int>>;
  struct Row {
    const char* name;
    std::vector<double> in;
    int run;
    Bounds expected;
  };
  // The result reaches from the start of the first qualifying run to the end of the last, so lower
  // samples between them are included: spikes at 1 and 3 give [1, 4).
  const std::vector<Row> rows = {
      {"run of one", {0, 1, 0, 1, 0}, 1, std::pair{1, 4}},
      {"isolated spikes ignored", {1, 0, 1, 1, 1, 0, 1}, 2, std::pair{2, 5}},
      {"threshold itself is not above", {0.5, 0.5}, 1, std::nullopt},
      {"nothing above", {0, 0, 0}, 2, std::nullopt},
      {"run longer than the profile is clamped", {1, 1}, 9, std::pair{0, 2}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(sustained_bounds(row.in, 0.5, row.run), row.expected);
  }
}

TEST(FindBands, BlankGapsOfTheMinimumLengthSplit) {
  struct Row {
    const char* name;
    std::vector<double> in;
    std::vector<Band> expected;
  };
  // Gap threshold 0.1, minimum gap 2.
  const std::vector<Row> rows = {
      {"two bands", {0, 1, 1, 0, 0, 1, 0, 0}, {{1, 3}, {5, 6}}},
      {"short gap stays inside", {1, 0, 1, 0, 0}, {{0, 3}}},
      {"open band closes at the end", {0, 0, 1, 1, 0}, {{2, 5}}},
      {"all blank", {0, 0.1, 0}, {}},
  };
  // A trailing gap shorter than the minimum is not trimmed: in {0, 0, 1, 1, 0} the single blank at
  // the end stays in the band, giving [2, 5). A value equal to the threshold counts as blank.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(find_bands(row.in, 0.1, 2), row.expected);
  }
}

TEST(BandMeasures, DensityAndEightiethPercentile) {
  const std::vector<double> rows = {0.0, 0.2, 0.4, 0.0, 1.0, 0.6};
  // Rows at or below the threshold are left out of the mean: (0.2 + 0.4) / 2 = 0.3, not 0.6 / 3.
  EXPECT_NEAR(band_density(rows, {0, 3}, 0.1), 0.3, 1e-12);
  EXPECT_DOUBLE_EQ(band_density(rows, {0, 1}, 0.1), 0.0);
  // Sorted 0, 0, 0.2, 0.4, 0.6, 1.0: rank 0.8 × 5 = 4 → 0.6.
  EXPECT_NEAR(band_peak(rows, {0, 6}), 0.6, 1e-12);
  // Sorted 0, 0.2, 0.4: rank 1.6 → 0.2 + 0.6 × 0.2.
  EXPECT_NEAR(band_peak(rows, {0, 3}), 0.32, 1e-12);
  EXPECT_DOUBLE_EQ(band_peak(rows, {2, 2}), 0.0);
}

TEST(IsPhoneScreenshot, RatioAndMinimumSize) {
  struct Row {
    const char* name;
    int w, h;
    bool expected;
  };
  // The two size rows pass the ratio test (999 / 600 = 1.67, 2000 / 479 = 4.2), so they can fail
  // only on the minimum height or width.
  const std::vector<Row> rows = {
      {"iPhone", 1170, 2532, true},      {"ratio 1.4", 1000, 1400, false},
      {"ratio exactly 1.55", 1000, 1550, true}, {"too short", 600, 999, false},
      {"too narrow", 479, 2000, false},  {"zero", 0, 0, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(is_phone_screenshot(row.w, row.h), row.expected);
  }
}

}  // namespace
}  // namespace velmora
