/*
 * Turns a screenshot into numbers that cropping rules can compare. The most common colour of the
 * reduced copy becomes the background, and pixels far from it are flagged 1 in a mask. Row and
 * column profiles give the flagged share of each line, and their smoothed form feeds the searches
 * for bounds, bands, density and peak. Each stage takes the previous result as an argument, so
 * positions stay in analysis pixels until a caller scales them back.
 */
#include "crop/crop_analysis.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "image/box_resample.h"

namespace velmora {

namespace {

/// Target number of background samples.
constexpr double BACKGROUND_SAMPLES = 200000.0;

}  // namespace

// nearbyint follows the current rounding mode; in the default mode a tie goes to the even
// neighbour, so 2.5 gives 2 and 3.5 gives 4.
int round_even(double value) { return static_cast<int>(std::nearbyint(value)); }

std::pair<int, int> analysis_size(int width, int height, int max_side) {
  const int longer = std::max(width, height);
  if (longer <= max_side || longer <= 0) return {width, height};
  const double scale = static_cast<double>(max_side) / longer;
  // With max_side 1200, 1080×2400 has scale 0.5 and becomes 540×1200. A 1×5000 strip would round
  // to a width of 0 (from 0.24), so the floor of 1 keeps a column to work on.
  return {std::max(1, round_even(width * scale)), std::max(1, round_even(height * scale))};
}

RgbImage to_array(const RgbImage& image, int max_side) {
  if (image.empty()) throw std::invalid_argument("to_array: empty image");
  const auto [w, h] = analysis_size(image.width, image.height, max_side);
  return box_resize(image, w, h);
}

std::array<double, 3> estimate_background(const RgbImage& analysis, int quant) {
  const int w = analysis.width;
  const int h = analysis.height;
  if (analysis.empty()) return {255.0, 255.0, 255.0};
  quant = std::max(1, quant);
  // The step applies in both directions, hence the square root: 1600×2000 pixels are 16 times the
  // target, so every 4th row and every 4th column is sampled.
  const int step = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(h) * w / BACKGROUND_SAMPLES)));
  const int levels = 255 / quant + 1;
  // Bins in the order of the key R×10000+G×100+B (each quantised level is below 100), so the
  // lowest index among equal counts is the smallest key. Per-level tables spare the divisions.
  std::array<std::array<std::uint32_t, 256>, 3> part{};
  for (int v = 0; v < 256; ++v) {
    const auto q = static_cast<std::uint32_t>(v / quant);
    part[0][v] = q * static_cast<std::uint32_t>(levels * levels);
    part[1][v] = q * static_cast<std::uint32_t>(levels);
    part[2][v] = q;
  }
  const auto bins = static_cast<std::size_t>(levels) * levels * levels;
  std::vector<std::uint32_t> counts(bins, 0);
  std::vector<std::array<std::uint64_t, 3>> sums(bins, {0, 0, 0});
  for (int y = 0; y < h; y += step) {
    const std::uint8_t* p = analysis.at(0, y);
    for (int x = 0; x < w; x += step, p += 3 * step) {
      const std::uint32_t bin = part[0][p[0]] + part[1][p[1]] + part[2][p[2]];
      ++counts[bin];
      sums[bin][0] += p[0];
      sums[bin][1] += p[1];
      sums[bin][2] += p[2];
    }
  }
  std::size_t best = 0;
  for (std::size_t i = 1; i < bins; ++i) {
    if (counts[i] > counts[best]) best = i;
  }
  if (counts[best] == 0) return {255.0, 255.0, 255.0};
  // Averaging the raw samples removes the coarseness of the bin: with quant 16 the top bin covers
  // 240 to 255, yet a page of plain 250 still yields 250.
  const double n = counts[best];
  return {static_cast<double>(sums[best][0]) / n, static_cast<double>(sums[best][1]) / n,
          static_cast<double>(sums[best][2]) / n};
}

ContentMask content_mask(const RgbImage& analysis, const std::array<double, 3>& background, double tolerance) {
  ContentMask mask;
  if (analysis.empty()) return mask;
  mask.width = analysis.width;
  mask.height = analysis.height;
  // max(|dr|, |dg|, |db|) > tol exactly when one channel's difference exceeds it: one table per
  // channel answers that for every level.
  std::array<std::array<std::uint8_t, 256>, 3> over{};
  for (int c = 0; c < 3; ++c) {
    // With background 250.4 and tolerance 26, level 224 differs by 26.4 and is content, while 225
    // differs by 25.4 and is not. The background stays fractional here; rounding it first could
    // flip such border levels.
    for (int v = 0; v < 256; ++v) over[c][v] = std::abs(v - background[c]) > tolerance ? 1 : 0;
  }
  const std::size_t n = static_cast<std::size_t>(mask.width) * static_cast<std::size_t>(mask.height);
  mask.bits.resize(n);
  const std::uint8_t* p = analysis.pixels.data();
  // Reads the pixels as one unbroken run of three bytes each, so rows must lie back to back
  // without padding.
  for (std::size_t i = 0; i < n; ++i, p += 3) {
    mask.bits[i] = over[0][p[0]] | over[1][p[1]] | over[2][p[2]];
  }
  return mask;
}

std::vector<double> row_profile(const ContentMask& mask) {
  std::vector<double> out(static_cast<std::size_t>(mask.height), 0.0);
  if (mask.width <= 0) return out;
  for (int y = 0; y < mask.height; ++y) {
    const std::uint8_t* row = mask.bits.data() + static_cast<std::size_t>(y) * mask.width;
    int count = 0;
    for (int x = 0; x < mask.width; ++x) count += row[x];
    out[static_cast<std::size_t>(y)] = static_cast<double>(count) / mask.width;
  }
  return out;
}

std::vector<double> column_profile(const ContentMask& mask) {
  std::vector<int> counts(static_cast<std::size_t>(mask.width), 0);
  for (int y = 0; y < mask.height; ++y) {
    const std::uint8_t* row = mask.bits.data() + static_cast<std::size_t>(y) * mask.width;
    for (int x = 0; x < mask.width; ++x) counts[static_cast<std::size_t>(x)] += row[x];
  }
  std::vector<double> out(counts.size(), 0.0);
  if (mask.height <= 0) return out;
  for (std::size_t x = 0; x < counts.size(); ++x) out[x] = static_cast<double>(counts[x]) / mask.height;
  return out;
}

std::vector<double> smooth_profile(const std::vector<double>& profile, int window) {
  const int n = static_cast<int>(profile.size());
  window = std::min(window, n);
  if (window <= 1 || n <= 2) return profile;
  std::vector<double> prefix(static_cast<std::size_t>(n) + 1, 0.0);
  for (int i = 0; i < n; ++i) prefix[static_cast<std::size_t>(i) + 1] = prefix[static_cast<std::size_t>(i)] + profile[static_cast<std::size_t>(i)];
  std::vector<double> out(profile.size());
  const int before = window / 2;
  for (int i = 0; i < n; ++i) {
    const int lo = std::max(0, i - before);
    const int hi = std::min(n, i - before + window);
    // Divides by the full window even near the ends, where fewer samples exist: a flat profile of
    // 1.0 with window 5 gives 0.6 at index 0, so content touching an edge looks weaker there.
    out[static_cast<std::size_t>(i)] = (prefix[static_cast<std::size_t>(hi)] - prefix[static_cast<std::size_t>(lo)]) / window;
  }
  return out;
}

std::optional<std::pair<int, int>> sustained_bounds(const std::vector<double>& smoothed, double threshold, int run) {
  const int n = static_cast<int>(smoothed.size());
  if (n == 0) return std::nullopt;
  run = std::clamp(run, 1, n);
  int first_start = -1;
  int last_start = -1;
  int streak = 0;
  for (int i = 0; i < n; ++i) {
    streak = smoothed[static_cast<std::size_t>(i)] > threshold ? streak + 1 : 0;
    // With run 3 and rows 2–6 and 9–10 above the threshold, the starts are 2, 3 and 4 and the
    // result is (2, 7); the two-row streak is too short to extend it. Gaps between the first and
    // last start do not matter.
    if (streak >= run) {
      const int start = i - run + 1;
      if (first_start < 0) first_start = start;
      last_start = start;
    }
  }
  if (first_start < 0) return std::nullopt;
  return std::make_pair(first_start, last_start + run);
}

std::vector<Band> find_bands(const std::vector<double>& smoothed, double gap_threshold, int min_gap) {
  std::vector<Band> bands;
  const int n = static_cast<int>(smoothed.size());
  int start = -1;
  int blank_run = 0;
  for (int i = 0; i < n; ++i) {
    if (smoothed[static_cast<std::size_t>(i)] > gap_threshold) {
      if (start < 0) start = i;
      blank_run = 0;
    } else if (start >= 0) {
      ++blank_run;
      if (blank_run >= min_gap) {
        // The current row is the last of blank_run blanks, so this end is the first of them:
        // content in rows 0–4 with min_gap 3 closes the band at row 7 with end 7 − 3 + 1 = 5.
        bands.push_back({start, i - blank_run + 1});
        start = -1;
        blank_run = 0;
      }
    }
  }
  if (start >= 0) bands.push_back({start, n});
  return bands;
}

double band_density(const std::vector<double>& smoothed, Band band, double gap_threshold) {
  const int n = static_cast<int>(smoothed.size());
  double sum = 0.0;
  int count = 0;
  for (int i = std::max(0, band.start); i < std::min(n, band.end); ++i) {
    const double v = smoothed[static_cast<std::size_t>(i)];
    if (v > gap_threshold) {
      sum += v;
      ++count;
    }
  }
  return count > 0 ? sum / count : 0.0;
}

double band_peak(const std::vector<double>& smoothed, Band band) {
  const int n = static_cast<int>(smoothed.size());
  const int lo = std::max(0, band.start);
  const int hi = std::min(n, band.end);
  if (hi <= lo) return 0.0;
  std::vector<double> values(smoothed.begin() + lo, smoothed.begin() + hi);
  std::sort(values.begin(), values.end());
  // Five values give rank 3.2: the fourth smallest plus 0.2 of the distance to the fifth. A whole
  // rank makes below and above equal, and the interpolation term vanishes.
  const double rank = 0.8 * static_cast<double>(values.size() - 1);
  const auto below = static_cast<std::size_t>(std::floor(rank));
  const auto above = static_cast<std::size_t>(std::ceil(rank));
  return values[below] + (values[above] - values[below]) * (rank - static_cast<double>(below));
}

bool is_phone_screenshot(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  // 1080×2400 passes with a ratio of about 2.22; 1536×2048 fails with 1.33 despite its size.
  return static_cast<double>(height) / width >= 1.55 && height >= 1000 && width >= 480;
}

}  // namespace velmora
