// Building blocks of content detection shared by the auto-crop detector, the size-template guard
// and the long-screenshot split: the reduced analysis image, its background colour, the content
// mask, row and column profiles, smoothing, sustained bounds and bands.
//
// Rows are numbered from 0 at the top ("above" = smaller row number). Rounding is half to even.
// Pure functions, no shared state, any thread. `to_array` throws std::invalid_argument for an
// empty image; nothing else throws.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/tunables.h"
#include "image/rgb_image.h"

namespace velmora {

/// Per-pixel content flags of an analysis image (1 = content), rows top to bottom.
struct ContentMask {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bits;
};

/// A half-open run of rows [start, end) that holds content.
struct Band {
  int start = 0;
  int end = 0;
  int height() const { return end - start; }
  bool operator==(const Band&) const = default;
};

/// Analysis-image size for a full-resolution size: unchanged when the longer side is at most
/// `max_side`, else each side × max_side ÷ longer side, rounded half to even, at least 1.
std::pair<int, int> analysis_size(int width, int height, int max_side = ANALYSIS_MAX_SIDE);

/// The analysis image: `image` box-reduced to `analysis_size` (a copy when already small enough).
RgbImage to_array(const RgbImage& image, int max_side = ANALYSIS_MAX_SIDE);

/// Most frequent colour on a sampling grid of about 200 000 pixels, quantised channel-wise by
/// `quant` (ties: the smallest key R×10000+G×100+B), as the mean of the unquantised samples that
/// carry it. White for an empty image.
std::array<double, 3> estimate_background(const RgbImage& analysis, int quant = BACKGROUND_QUANT);

/// Content where the largest absolute channel difference from `background` exceeds `tolerance`.
ContentMask content_mask(const RgbImage& analysis, const std::array<double, 3>& background, double tolerance);

/// Fraction of content pixels in each row / each column.
std::vector<double> row_profile(const ContentMask& mask);
std::vector<double> column_profile(const ContentMask& mask);

/// Centred moving average over `window` samples with zeros outside (an even window covers
/// window/2 samples before the centre and window/2 − 1 after). The window is capped at the
/// profile length; a window of 1 or a profile of 2 samples or fewer is returned unchanged.
std::vector<double> smooth_profile(const std::vector<double>& profile, int window);

/// (first, last + 1) of the positions strictly above `threshold` that start `run` consecutive such
/// positions (run clamped to 1..length; the last start's run is included). Absent when none.
std::optional<std::pair<int, int>> sustained_bounds(const std::vector<double>& smoothed, double threshold, int run);

/// Bands of a smoothed row profile: a row is blank at or below `gap_threshold`; `min_gap` blank
/// rows close a band at the first blank row; shorter blank runs stay inside; a band still open at
/// the end closes at the profile length.
std::vector<Band> find_bands(const std::vector<double>& smoothed, double gap_threshold, int min_gap);

/// Mean of the band's smoothed values above `gap_threshold` (0 when none).
double band_density(const std::vector<double>& smoothed, Band band, double gap_threshold);
/// 80th percentile of the band's smoothed values, linear between ranks (0 for an empty band).
double band_peak(const std::vector<double>& smoothed, Band band);

/// Full-resolution height ÷ width at least 1.55, height at least 1000 and width at least 480.
bool is_phone_screenshot(int width, int height);

/// Round half to even, as every rule of the detector rounds.
int round_even(double value);

}  // namespace velmora
