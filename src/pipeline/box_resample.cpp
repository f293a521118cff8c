/*
 * Resizes images by area averaging and converts RGB to grey. For each axis a table lists which
 * source samples an output position covers and how much each counts; the resize applies the table
 * for the rows, then the one for the columns, with floats in between. The RGB and grey versions
 * differ only in their checks and in the number of channels they pass on.
 */
#include "pipeline/box_resample.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace velmora {

namespace {

/// For each output index: the first source index and the weights of the consecutive sources it
/// covers, summing to 1.
struct AxisWeights {
  std::vector<int> first;
  std::vector<int> count;
  std::vector<float> weights;  // count[i] entries per output index, packed
  // Where the weights of an output index start in `weights`.
  std::vector<int> offset;
};

// Example with source 5 and target 2: each output covers 2.5 sources. Output 0 spans 0 to 2.5, so
// sources 0, 1 and 2 overlap by 1, 1 and 0.5, which become 0.4, 0.4 and 0.2. Output 1 takes
// sources 2, 3 and 4 with 0.2, 0.4 and 0.4. Both arguments must be at least 1, which
// resize_samples checks first.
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
    // `hi` is exclusive: a span ending exactly at 4 has source 3 as its last, while one ending at
    // 4.2 still touches source 4.
    int last = std::min(source - 1, static_cast<int>(std::ceil(hi)) - 1);
    first = std::clamp(first, 0, source - 1);
    last = std::max(last, first);
    axis.first[static_cast<std::size_t>(o)] = first;
    axis.count[static_cast<std::size_t>(o)] = last - first + 1;
    axis.offset[static_cast<std::size_t>(o)] = static_cast<int>(axis.weights.size());
    double total = 0.0;
    const std::size_t start = axis.weights.size();
    for (int s = first; s <= last; ++s) {
      // The length that source sample [s, s + 1) shares with the span [lo, hi).
      const double w = std::max(0.0, std::min<double>(s + 1, hi) - std::max<double>(s, lo));
      axis.weights.push_back(static_cast<float>(w));
      total += w;
    }
    if (total <= 0.0) {  // enlarging: the output pixel lies inside one source pixel
      axis.weights[start] = 1.0f;
      total = 1.0;
    }
    // Dividing by the total makes the weights sum to 1, so an evenly coloured area keeps its value
    // at any scale.
    for (std::size_t i = start; i < axis.weights.size(); ++i) {
      axis.weights[i] = static_cast<float>(axis.weights[i] / total);
    }
  }
  return axis;
}

/// Interleaved 8-bit samples with `channels` per pixel, reduced separably: rows first (whole rows
/// at a time, which vectorises), then columns on the already shorter image.
std::vector<std::uint8_t> resize_samples(const std::uint8_t* src, int width, int height, int channels,
                                         int out_w, int out_h) {
  if (width <= 0 || height <= 0 || out_w <= 0 || out_h <= 0) {
    throw std::invalid_argument("box_resize: empty image or target");
  }
  const std::size_t row_len = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
  const AxisWeights rows = axis_weights(height, out_h);
  // Already has the target height but still the source width. Floats avoid rounding twice.
  std::vector<float> mid(static_cast<std::size_t>(out_h) * row_len, 0.0f);
  for (int o = 0; o < out_h; ++o) {
    float* acc = mid.data() + static_cast<std::size_t>(o) * row_len;
    const int first = rows.first[static_cast<std::size_t>(o)];
    const int count = rows.count[static_cast<std::size_t>(o)];
    const float* w = rows.weights.data() + rows.offset[static_cast<std::size_t>(o)];
    for (int k = 0; k < count; ++k) {
      const std::uint8_t* line = src + static_cast<std::size_t>(first + k) * row_len;
      const float wk = w[k];
      for (std::size_t i = 0; i < row_len; ++i) acc[i] += wk * static_cast<float>(line[i]);
    }
  }
  const AxisWeights cols = axis_weights(width, out_w);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(out_w) * static_cast<std::size_t>(out_h) *
                                static_cast<std::size_t>(channels));
  for (int y = 0; y < out_h; ++y) {
    const float* line = mid.data() + static_cast<std::size_t>(y) * row_len;
    std::uint8_t* dst = out.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(out_w) * channels;
    for (int x = 0; x < out_w; ++x) {
      const int first = cols.first[static_cast<std::size_t>(x)];
      const int count = cols.count[static_cast<std::size_t>(x)];
      const float* w = cols.weights.data() + cols.offset[static_cast<std::size_t>(x)];
      for (int c = 0; c < channels; ++c) {
        float sum = 0.0f;
        // Points at channel c of the first covered pixel; steps of `channels` then stay within
        // that channel.
        const float* p = line + static_cast<std::size_t>(first) * channels + c;
        for (int k = 0; k < count; ++k) sum += w[k] * p[static_cast<std::size_t>(k) * channels];
        // Adding 0.5 before the truncating cast rounds to nearest, and the clamp keeps a full 255,
        // now 255.5, from leaving the range of a byte.
        const float v = std::clamp(sum + 0.5f, 0.0f, 255.0f);
        dst[static_cast<std::size_t>(x) * channels + c] = static_cast<std::uint8_t>(v);
      }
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
  // The pixel count is checked as well, because the resampling reads through a bare pointer and
  // relies on width × height samples being there.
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
    // The weights add up to 1000 and the 500 rounds to nearest. Pure red gives (76245 + 500) /
    // 1000 = 76, and white stays 255.
    out.pixels[i] = static_cast<std::uint8_t>((p[0] * 299u + p[1] * 587u + p[2] * 114u + 500u) / 1000u);
  }
  return out;
}

}  // namespace velmora
