#include "image/box_resample.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <utility>

namespace velmora {

namespace {

/// For each output index: the first source index and the weights of the consecutive sources it
/// covers, summing to 1.
struct AxisWeights {
  std::vector<int> first;
  std::vector<int> count;
  std::vector<float> weights;  // count[i] entries per output index, packed
  std::vector<int> offset;
};

AxisWeights axis_weights(int source, int target) {
  AxisWeights axis;
  axis.first.resize(static_cast<std::size_t>(target));
  axis.count.resize(static_cast<std::size_t>(target));
  axis.offset.resize(static_cast<std::size_t>(target));
  const double scale = static_cast<double>(source) / target;
  for (int o = 0; o < target; ++o) {
    const double lo = o * scale;
    const double hi = std::min<double>(source, (o + 1) * scale);
    int first = static_cast<int>(std::floor(lo));
    int last = std::min(source - 1, static_cast<int>(std::ceil(hi)) - 1);
    first = std::clamp(first, 0, source - 1);
    last = std::max(last, first);
    axis.first[static_cast<std::size_t>(o)] = first;
    axis.count[static_cast<std::size_t>(o)] = last - first + 1;
    axis.offset[static_cast<std::size_t>(o)] = static_cast<int>(axis.weights.size());
    double total = 0.0;
    const std::size_t start = axis.weights.size();
    for (int s = first; s <= last; ++s) {
      const double w = std::max(0.0, std::min<double>(s + 1, hi) - std::max<double>(s, lo));
      axis.weights.push_back(static_cast<float>(w));
      total += w;
    }
    if (total <= 0.0) {  // enlarging: the output pixel lies inside one source pixel
      axis.weights[start] = 1.0f;
      total = 1.0;
    }
    for (std::size_t i = start; i < axis.weights.size(); ++i) {
      axis.weights[i] = static_cast<float>(axis.weights[i] / total);
    }
  }
  return axis;
}

std::uint8_t to_level(float v) { return static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f)); }

/// Fixed-point scale of the row weights in the narrow path: 256 × 255 still fits 16 bits.
constexpr int ROW_ONE = 256;
/// Up to this many source rows per output row the 16-bit path keeps enough precision (every
/// weight is then at least 1/8 of a row, quantised to 1/256).
constexpr int NARROW_ROWS = 8;
/// Most taps per output column of the unrolled horizontal pass.
constexpr int MAX_TAPS = 6;

/// acc += weight × line, sample by sample; the restrict qualifiers let the compiler vectorise.
void accumulate_row(float* __restrict acc, const std::uint8_t* __restrict line, float weight, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) acc[i] += weight * static_cast<float>(line[i]);
}
void accumulate_row16(std::uint16_t* __restrict acc, const std::uint8_t* __restrict line, std::uint16_t weight,
                      std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) acc[i] = static_cast<std::uint16_t>(acc[i] + weight * line[i]);
}

/// Row weights as integers summing exactly to ROW_ONE (largest remainders round up).
std::vector<std::uint16_t> fixed_weights(const float* w, int count) {
  std::vector<std::uint16_t> out(static_cast<std::size_t>(count));
  std::vector<std::pair<double, int>> rest;
  int total = 0;
  for (int k = 0; k < count; ++k) {
    const double exact = static_cast<double>(w[k]) * ROW_ONE;
    out[static_cast<std::size_t>(k)] = static_cast<std::uint16_t>(std::floor(exact));
    total += out[static_cast<std::size_t>(k)];
    rest.emplace_back(exact - std::floor(exact), k);
  }
  std::sort(rest.begin(), rest.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = 0; total < ROW_ONE && i < rest.size(); ++i, ++total) ++out[static_cast<std::size_t>(rest[i].second)];
  return out;
}

/// Horizontal weights padded to the same number of taps for every output column (the first tap
/// moved left where a column would run past the row), so the inner loop has a fixed length.
struct FixedTaps {
  int taps = 0;
  std::vector<int> first;      // in pixels
  std::vector<float> weights;  // `taps` per output column
};

/// Worth it for reductions by about 2 to 5; absent otherwise.
std::optional<FixedTaps> fixed_taps(const AxisWeights& cols, int width) {
  FixedTaps fixed;
  fixed.taps = *std::max_element(cols.count.begin(), cols.count.end());
  if (fixed.taps < 3 || fixed.taps > MAX_TAPS || width < fixed.taps) return std::nullopt;
  const std::size_t n = cols.first.size();
  const auto t = static_cast<std::size_t>(fixed.taps);
  fixed.first.resize(n);
  fixed.weights.assign(n * t, 0.0f);
  for (std::size_t x = 0; x < n; ++x) {
    const int first = std::min(cols.first[x], width - fixed.taps);
    const int shift = cols.first[x] - first;
    fixed.first[x] = first;
    for (int k = 0; k < cols.count[x]; ++k) {
      fixed.weights[x * t + static_cast<std::size_t>(shift + k)] = cols.weights[static_cast<std::size_t>(cols.offset[x] + k)];
    }
  }
  return fixed;
}

/// One pixel as four float lanes (R, G, B, unused), so that a tap is one vector multiply-add.
typedef float Pixel4 __attribute__((vector_size(16)));

/// RGB row reduced with exactly T taps per output column.
template <int T>
void reduce_rgb_row(const Pixel4* px, const FixedTaps& fixed, int out_w, std::uint8_t* dst) {
  for (int x = 0; x < out_w; ++x) {
    const float* w = fixed.weights.data() + static_cast<std::size_t>(x) * T;
    const Pixel4* p = px + fixed.first[static_cast<std::size_t>(x)];
    Pixel4 sum = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int k = 0; k < T; ++k) sum += w[k] * p[k];
    dst[3 * x] = to_level(sum[0]);
    dst[3 * x + 1] = to_level(sum[1]);
    dst[3 * x + 2] = to_level(sum[2]);
  }
}

/// One row of vertically summed samples reduced along x into `dst`.
template <typename Sample>
void reduce_row(const Sample* acc, int width, float unit, const AxisWeights& cols,
                const std::optional<FixedTaps>& taps, int channels, std::vector<Pixel4>& px, std::uint8_t* dst) {
  const int out_w = static_cast<int>(cols.first.size());
  if (taps && channels == 3) {
    px.resize(static_cast<std::size_t>(width));
    for (int i = 0; i < width; ++i) {
      px[static_cast<std::size_t>(i)] = Pixel4{static_cast<float>(acc[3 * i]), static_cast<float>(acc[3 * i + 1]),
                                               static_cast<float>(acc[3 * i + 2]), 0.0f} * unit;
    }
    switch (taps->taps) {
      case 3: return reduce_rgb_row<3>(px.data(), *taps, out_w, dst);
      case 4: return reduce_rgb_row<4>(px.data(), *taps, out_w, dst);
      case 5: return reduce_rgb_row<5>(px.data(), *taps, out_w, dst);
      default: return reduce_rgb_row<6>(px.data(), *taps, out_w, dst);
    }
  }
  for (int x = 0; x < out_w; ++x) {
    const int first = cols.first[static_cast<std::size_t>(x)];
    const int count = cols.count[static_cast<std::size_t>(x)];
    const float* w = cols.weights.data() + cols.offset[static_cast<std::size_t>(x)];
    const Sample* p = acc + static_cast<std::size_t>(first) * channels;
    for (int c = 0; c < channels; ++c) {
      float sum = 0.0f;
      for (int k = 0; k < count; ++k) sum += w[k] * static_cast<float>(p[static_cast<std::size_t>(k) * channels + c]);
      dst[static_cast<std::size_t>(x) * channels + c] = to_level(sum * unit);
    }
  }
}

/// Interleaved 8-bit samples with `channels` per pixel, reduced separably one output row at a
/// time: the source rows it covers are summed into one row (whole rows, which vectorises; in 16-bit
/// fixed point when few rows meet, else in floats), then that row is reduced along x.
std::vector<std::uint8_t> resize_samples(const std::uint8_t* src, int width, int height, int channels,
                                         int out_w, int out_h) {
  if (width <= 0 || height <= 0 || out_w <= 0 || out_h <= 0) {
    throw std::invalid_argument("box_resize: empty image or target");
  }
  const std::size_t row_len = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
  const AxisWeights rows = axis_weights(height, out_h);
  const AxisWeights cols = axis_weights(width, out_w);
  const std::optional<FixedTaps> taps = fixed_taps(cols, width);
  const bool narrow = *std::max_element(rows.count.begin(), rows.count.end()) <= NARROW_ROWS;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(out_w) * static_cast<std::size_t>(out_h) *
                                static_cast<std::size_t>(channels));
  std::vector<float> acc(narrow ? 0 : row_len);
  std::vector<std::uint16_t> acc16(narrow ? row_len : 0);
  std::vector<Pixel4> px;
  for (int y = 0; y < out_h; ++y) {
    const int first_row = rows.first[static_cast<std::size_t>(y)];
    const int row_count = rows.count[static_cast<std::size_t>(y)];
    const float* row_w = rows.weights.data() + rows.offset[static_cast<std::size_t>(y)];
    std::uint8_t* dst = out.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(out_w) * channels;
    if (narrow) {
      std::fill(acc16.begin(), acc16.end(), std::uint16_t{0});
      const std::vector<std::uint16_t> w16 = fixed_weights(row_w, row_count);
      for (int k = 0; k < row_count; ++k) {
        if (w16[static_cast<std::size_t>(k)] == 0) continue;
        accumulate_row16(acc16.data(), src + static_cast<std::size_t>(first_row + k) * row_len,
                         w16[static_cast<std::size_t>(k)], row_len);
      }
      reduce_row(acc16.data(), width, 1.0f / ROW_ONE, cols, taps, channels, px, dst);
    } else {
      std::fill(acc.begin(), acc.end(), 0.0f);
      for (int k = 0; k < row_count; ++k) {
        accumulate_row(acc.data(), src + static_cast<std::size_t>(first_row + k) * row_len, row_w[k], row_len);
      }
      reduce_row(acc.data(), width, 1.0f, cols, taps, channels, px, dst);
    }
  }
  return out;
}

}  // namespace

RgbImage box_resize(const RgbImage& image, int width, int height) {
  if (image.empty()) throw std::invalid_argument("box_resize: empty image");
  if (width == image.width && height == image.height) return image;
  RgbImage out;
  out.width = width;
  out.height = height;
  out.pixels = resize_samples(image.pixels.data(), image.width, image.height, 3, width, height);
  return out;
}

GreyImage box_resize(const GreyImage& image, int width, int height) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) {
    throw std::invalid_argument("box_resize: empty image");
  }
  if (width == image.width && height == image.height) return image;
  GreyImage out;
  out.width = width;
  out.height = height;
  out.pixels = resize_samples(image.pixels.data(), image.width, image.height, 1, width, height);
  return out;
}

GreyImage to_grey(const RgbImage& image) {
  if (image.empty()) throw std::invalid_argument("to_grey: empty image");
  GreyImage out;
  out.width = image.width;
  out.height = image.height;
  const std::size_t n = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  out.pixels.resize(n);
  const std::uint8_t* p = image.pixels.data();
  for (std::size_t i = 0; i < n; ++i, p += 3) {
    out.pixels[i] = static_cast<std::uint8_t>((p[0] * 299u + p[1] * 587u + p[2] * 114u + 500u) / 1000u);
  }
  return out;
}

}  // namespace velmora
