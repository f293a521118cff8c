/*
 * Draws on a cairo surface of 32-bit pixels and converts to and from packed three-byte RGB. Boxes
 * and text go through the cairo context, while pasting and reading back work on the pixel memory
 * directly and so must first flush what cairo still holds. Drawing, measuring and shortening text
 * share the same font lookup and UTF-8 cleaning, so a measured width matches what is drawn.
 */
#include "output/text_raster.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/text_utf8.h"
#include "output/cjk_fonts.h"

namespace velmora {

RasterCanvas::RasterCanvas(int width, int height, Rgb bg) : width_(std::max(1, width)), height_(std::max(1, height)) {
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
  // cairo reports failure through an error surface, not a null pointer. It is destroyed here
  // because the destructor does not run when a constructor throws.
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface_);
    throw std::bad_alloc();
  }
  cr_ = cairo_create(surface_);
  cairo_set_source_rgb(cr_, bg[0] / 255.0, bg[1] / 255.0, bg[2] / 255.0);
  cairo_paint(cr_);
}

RasterCanvas::~RasterCanvas() {
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

void RasterCanvas::paste(const RgbImage& image, int x, int y) {
  if (image.empty()) return;
  cairo_surface_flush(surface_);
  unsigned char* data = cairo_image_surface_get_data(surface_);
  const int stride = cairo_image_surface_get_stride(surface_);
  // Clips the target box to the canvas. An image 10 pixels wide pasted at x = -3 fills columns 0
  // to 6, read from source column 3 onwards.
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  const int x1 = std::min(width_, x + image.width), y1 = std::min(height_, y + image.height);
  for (int py = y0; py < y1; ++py) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(py) * stride);
    const std::uint8_t* src = image.at(x0 - x, py - y);
    for (int px = x0; px < x1; ++px, src += 3)
      row[px] = 0xFF000000u | (std::uint32_t(src[0]) << 16) | (std::uint32_t(src[1]) << 8) | src[2];
  }
  // Tells cairo that the pixels changed behind its back, so that it does not go on using anything
  // it cached.
  cairo_surface_mark_dirty(surface_);
}

void RasterCanvas::fill(int x0, int y0, int x1, int y1, Rgb c) {
  if (x1 <= x0 || y1 <= y0) return;
  cairo_set_source_rgb(cr_, c[0] / 255.0, c[1] / 255.0, c[2] / 255.0);
  cairo_rectangle(cr_, x0, y0, x1 - x0, y1 - y0);
  cairo_fill(cr_);
}

void RasterCanvas::outline(int x0, int y0, int x1, int y1, int w, Rgb c) {
  if (x1 <= x0 || y1 <= y0 || w <= 0) return;
  // Caps the thickness at half the box, rounded up, so no bar leaves the box: a box 5 wide with w
  // = 4 gets bars of 3, which together cover it.
  w = std::min({w, (x1 - x0 + 1) / 2, (y1 - y0 + 1) / 2});
  fill(x0, y0, x1, y0 + w, c);
  fill(x0, y1 - w, x1, y1, c);
  fill(x0, y0, x0 + w, y1, c);
  fill(x1 - w, y0, x1, y1, c);
}

int RasterCanvas::text(std::string_view text, int pixel_size, double x, double y, Rgb c, TextAnchor anchor) {
  if (text.empty() || pixel_size < 1) return 0;
  const auto font = get_font(pixel_size);
  const std::string t = valid_utf8(text);
  const int w = text_width(t, font);
  if (!font) return w;
  cairo_font_extents_t fe;
  cairo_scaled_font_extents(font->get(), &fe);
  double left = x;
  if (anchor == TextAnchor::TopCenter || anchor == TextAnchor::Middle) left = x - w / 2.0;
  if (anchor == TextAnchor::TopRight) left = x - w;
  // Middle centres the ascent and descent around y: with ascent 16 and descent 4 the baseline is y
  // + 6, and the line spans y - 10 to y + 10.
  const double baseline = anchor == TextAnchor::Middle ? y + (fe.ascent - fe.descent) / 2.0 : y + fe.ascent;
  cairo_save(cr_);
  cairo_set_scaled_font(cr_, font->get());
  cairo_set_source_rgb(cr_, c[0] / 255.0, c[1] / 255.0, c[2] / 255.0);
  cairo_move_to(cr_, left, baseline);
  cairo_show_text(cr_, t.c_str());
  cairo_restore(cr_);
  return w;
}

RgbImage RasterCanvas::image() {
  cairo_surface_flush(surface_);
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  const int stride = cairo_image_surface_get_stride(surface_);
  RgbImage out;
  out.width = width_;
  out.height = height_;
  out.pixels.resize(static_cast<std::size_t>(width_) * height_ * 3);
  std::uint8_t* dst = out.pixels.data();
  for (int y = 0; y < height_; ++y) {
    // Rows are found by the stride, since cairo may pad them beyond width × 4 bytes.
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    for (int x = 0; x < width_; ++x) {
      const std::uint32_t p = row[x];
      *dst++ = static_cast<std::uint8_t>(p >> 16);
      *dst++ = static_cast<std::uint8_t>(p >> 8);
      *dst++ = static_cast<std::uint8_t>(p);
    }
  }
  return out;
}

int text_pixel_width(std::string_view text, int pixel_size) { return text_width(valid_utf8(text), get_font(pixel_size)); }

std::string fit_text(std::string_view text, int pixel_size, double max_px) {
  const auto font = get_font(pixel_size);
  if (text_width(valid_utf8(text), font) <= max_px) return std::string(text);
  // Cutting whole code points never splits a multi-byte character. At two characters the cutting
  // stops, even if the result is still wider than max_px.
  std::u32string u = to_u32(text);
  while (u.size() > 2 && text_width(to_utf8(u) + "…", font) > max_px) u.pop_back();
  return to_utf8(u) + "…";
}

}  // namespace velmora
