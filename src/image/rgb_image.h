// The one in-memory image form every subsystem passes around: upright, opaque, RGB, 8 bits per
// channel, rows top to bottom, pixels left to right, three bytes (R, G, B) per pixel, no row
// padding. Byte of channel c of pixel (x, y) = pixels[(y * width + x) * 3 + c].
//
// A plain value: copying copies the pixels. Images shared between threads (the image cache) are
// handed out as std::shared_ptr<const RgbImage> and never modified afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  ///< width × height × 3 bytes

  RgbImage() = default;
  /// An image of the given size filled with one colour (white by default).
  RgbImage(int w, int h, std::uint8_t r = 255, std::uint8_t g = 255, std::uint8_t b = 255);

  /// True when either side is 0 (or the pixel buffer does not match the size).
  bool empty() const {
    return width <= 0 || height <= 0 ||
           pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
  }
  /// Bytes per row.
  std::size_t stride() const { return static_cast<std::size_t>(width) * 3; }
  /// Pointer to the first byte (R) of pixel (x, y); no bounds check.
  std::uint8_t* at(int x, int y) { return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3; }
  const std::uint8_t* at(int x, int y) const {
    return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3;
  }
  /// Paints the box [x0, x1) × [y0, y1), clipped to the image, with one colour (test and drawing aid).
  void fill_rect(int x0, int y0, int x1, int y1, std::uint8_t r, std::uint8_t g, std::uint8_t b);

  bool operator==(const RgbImage&) const = default;
};

}  // namespace velmora
