/*
 * Turns a screenshot into the numbers the type rules read. `features` takes the shape flags from
 * the full-size image, then shrinks it and measures colours and bands on the thumbnail, which
 * bounds the work for large pictures. The background colour is found first because the darkness
 * flag, the band count and the fallback for an empty top band all depend on it. The helpers only
 * read the image they are given.
 */
#include "learning/type_features.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "image/box_resample.h"

namespace velmora {

namespace {

double round_to(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::nearbyint(value * scale) / scale;
}

// Hue is a circle: 350 and 10 are 20 degrees apart, not 340. The reds need this, since the two red
// brand colours lie on either side of 0.
double hue_distance(double a, double b) {
  const double d = std::fabs(a - b);
  return std::min(d, 360.0 - d);
}

// `row_end` is exclusive. A range without pixels gives black instead of dividing by zero.
std::array<double, 3> mean_color(const RgbImage& image, int row_begin, int row_end) {
  double sum[3] = {0, 0, 0};
  std::size_t n = 0;
  for (int y = row_begin; y < row_end; ++y)
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p = image.at(x, y);
      for (int c = 0; c < 3; ++c) sum[c] += p[c];
      ++n;
    }
  if (n == 0) return {0, 0, 0};
  return {sum[0] / n, sum[1] / n, sum[2] / n};
}

/// Mean real colour of the most frequent 16-level colour class (smallest class key on a tie).
std::array<double, 3> background_color(const RgbImage& image) {
  std::map<int, std::pair<std::size_t, std::array<double, 3>>> classes;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p = image.at(x, y);
      // Each channel is reduced to 0..15, so the factors 100 and 10000 keep the three levels from
      // running into each other: (250, 245, 241) and pure white both give 151515.
      const int key = (p[0] / 16) * 10000 + (p[1] / 16) * 100 + p[2] / 16;
      // A new class starts with count and sums at zero, because the map value-initialises it.
      auto& slot = classes[key];
      ++slot.first;
      for (int c = 0; c < 3; ++c) slot.second[c] += p[c];
    }
  const std::pair<std::size_t, std::array<double, 3>>* best = nullptr;
  for (const auto& [key, slot] : classes)  // ascending keys: the first maximum is the smallest key
    if (!best || slot.first > best->first) best = &slot;
  // An image without pixels is taken to have a white background.
  if (!best || best->first == 0) return {255, 255, 255};
  const double n = static_cast<double>(best->first);
  return {best->second[0] / n, best->second[1] / n, best->second[2] / n};
}

int count_bands(const RgbImage& image, const std::array<double, 3>& bg, const CropConfig& crop) {
  // With `row_thr` 0.1 a row needs more than 4 % differing pixels, so at least 6 of 144; below
  // 0.05 the floor of 2 % takes over.
  const double min_share = std::max(0.02, 0.4 * crop.row_thr);
  int bands = 0;
  bool inside = false;
  for (int y = 0; y < image.height; ++y) {
    int differing = 0;
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p = image.at(x, y);
      double diff = 0;
      // The largest channel difference decides, so a change in one channel alone can count as ink.
      for (int c = 0; c < 3; ++c) diff = std::max(diff, std::fabs(p[c] - bg[c]));
      if (diff > crop.ink_tol) ++differing;
    }
    const bool content = differing > min_share * image.width;
    // A band is counted where it starts, so one that reaches the last row is included; a single
    // quiet row splits a band in two.
    if (content && !inside) ++bands;
    inside = content;
  }
  return bands;
}

/// Share of sampled pixels (every third row and column) that are strong and near each brand hue.
std::array<double, BRAND_COLORS.size()> brand_shares(const RgbImage& image) {
  std::array<double, BRAND_COLORS.size()> brand_hue{};
  for (std::size_t i = 0; i < BRAND_COLORS.size(); ++i) {
    const auto& rgb = BRAND_COLORS[i].rgb;
    brand_hue[i] = rgb_to_hsv(rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0)[0];
  }
  std::array<std::size_t, BRAND_COLORS.size()> hits{};
  std::size_t sampled = 0;
  for (int y = 0; y < image.height; y += 3)
    for (int x = 0; x < image.width; x += 3) {
      ++sampled;
      const std::uint8_t* p = image.at(x, y);
      const auto hsv = rgb_to_hsv(p[0] / 255.0, p[1] / 255.0, p[2] / 255.0);
      // Greyish and dark pixels have no reliable hue. They were already counted in `sampled`, so
      // the shares refer to the whole picture and not to its coloured part.
      if (hsv[1] <= 0.35 || hsv[2] <= 0.3) continue;
      // One pixel may count for several brands: the two reds have hues of about 350 and 3, so a
      // strong red usually hits both.
      for (std::size_t i = 0; i < BRAND_COLORS.size(); ++i)
        if (hue_distance(hsv[0], brand_hue[i]) < 26.0) ++hits[i];
    }
  std::array<double, BRAND_COLORS.size()> shares{};
  for (std::size_t i = 0; i < shares.size(); ++i)
    shares[i] = sampled ? static_cast<double>(hits[i]) / static_cast<double>(sampled) : 0.0;
  return shares;
}

}  // namespace

std::array<double, 3> rgb_to_hsv(double r, double g, double b) {
  const double mx = std::max({r, g, b});
  const double mn = std::min({r, g, b});
  const double d = mx - mn;
  double h = 0.0;
  if (d > 0) {
    // Between -60 and 60 here; the negative half is brought into range below. Grey skips the block
    // and keeps hue 0.
    if (mx == r) h = std::fmod(60.0 * (g - b) / d, 360.0);
    else if (mx == g) h = 60.0 * (b - r) / d + 120.0;
    else h = 60.0 * (r - g) / d + 240.0;
    if (h < 0) h += 360.0;
    // A tiny negative hue plus 360 can round to exactly 360, which must become 0.
    if (h >= 360.0) h -= 360.0;
  }
  const double s = mx > 0 ? d / mx : 0.0;
  return {h, s, mx};
}

TypeFeatures features(const RgbImage& image, const CropConfig& crop) {
  TypeFeatures f;
  if (image.empty()) return f;
  f.width = image.width;
  f.height = image.height;
  f.size_class = std::to_string(f.width) + "x" + std::to_string(f.height);
  f.aspect = f.height > 0 ? round_to(static_cast<double>(f.width) / f.height, 4) : 0.0;
  // Uses the aspect already rounded to 4 decimals, so borderline sizes are judged by the same
  // value that is reported.
  f.is_phone = f.aspect <= 0.66 && f.height >= 1000 && f.width >= 480;
  f.is_long = is_long_size(f.width, f.height);
  f.is_landscape = f.width > 1.05 * f.height;

  RgbImage small;
  const double scale = static_cast<double>(ANALYSIS_SIDE) / std::max(image.width, image.height);
  if (scale < 1.0) {
    // 1000x2000 becomes 160x320. The minimum of 1 matters for very thin pictures: at 10x4000 the
    // width would come out as 0.8 and floor to 0.
    const int w = std::max(1, static_cast<int>(std::floor(image.width * scale)));
    const int h = std::max(1, static_cast<int>(std::floor(image.height * scale)));
    small = box_resize(image, w, h);
  }
  const RgbImage& thumb = scale < 1.0 ? small : image;

  const auto bg = background_color(thumb);
  f.dark = (bg[0] + bg[1] + bg[2]) / 3.0 / 255.0 < 0.38;

  // For a thumbnail 320 high this takes rows 16 to 50. Very low ones can give an empty range
  // (height 5: 0 to 0), and the background then stands in for the band.
  const int band_begin = static_cast<int>(std::floor(0.05 * thumb.height));
  const int band_end = std::max(static_cast<int>(std::floor(0.06 * thumb.height)),
                                static_cast<int>(std::floor(0.16 * thumb.height)));
  const auto band = band_end > band_begin ? mean_color(thumb, band_begin, band_end) : bg;
  const auto band_hsv = rgb_to_hsv(band[0] / 255.0, band[1] / 255.0, band[2] / 255.0);
  f.band_hue = round_to(band_hsv[0], 1);
  f.band_sat = round_to(band_hsv[1], 3);

  const auto shares = brand_shares(thumb);
  std::size_t best = 0;
  // Strictly greater, so the earlier table entry wins a tie.
  for (std::size_t i = 1; i < shares.size(); ++i)
    if (shares[i] > shares[best]) best = i;
  f.brand_share = round_to(shares[best], 4);
  // The limit is tested on the unrounded share: 0.00396 is reported as 0.004 and still leaves the
  // brand empty.
  f.brand = shares[best] < 0.004 ? std::string() : std::string(BRAND_COLORS[best].key);

  f.bands = count_bands(thumb, bg, crop);
  return f;
}

}  // namespace velmora
