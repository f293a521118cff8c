// Drawing text and pictures onto raster pages with cairo: the one place that turns text into
// pixels for page images, PDF text strips and invoice cards, and the canvas those are drawn on.
//
// A `RasterCanvas` is used by one thread. Fonts come from cjk_fonts (one FreeType face per thread).
// Nothing here throws except std::bad_alloc for an impossible canvas size.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <cairo.h>

#include "core/records.h"
#include "image/rgb_image.h"

namespace velmora {

/// Where (x, y) sits on the drawn text.
enum class TextAnchor { TopLeft, TopCenter, TopRight, Middle };

/// An RGB drawing surface of a fixed pixel size.
class RasterCanvas {
public:
  RasterCanvas(int width, int height, Rgb background);
  ~RasterCanvas();
  RasterCanvas(const RasterCanvas&) = delete;
  RasterCanvas& operator=(const RasterCanvas&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  cairo_t* context() { return cr_; }

  /// Copies `image` with its top-left corner at (x, y), clipped to the canvas.
  void paste(const RgbImage& image, int x, int y);
  /// Outline whose outer edge is the box [x0, x1) × [y0, y1), `width` pixels thick, inwards.
  void outline(int x0, int y0, int x1, int y1, int width, Rgb color);
  /// Filled box [x0, x1) × [y0, y1).
  void fill(int x0, int y0, int x1, int y1, Rgb color);
  /// Draws one line of text at `pixel_size`; returns its width in pixels.
  int text(std::string_view text, int pixel_size, double x, double y, Rgb color, TextAnchor anchor);
  /// The pixels drawn so far.
  RgbImage image();

private:
  int width_, height_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
};

/// Width in pixels of one line of text at `pixel_size`.
int text_pixel_width(std::string_view text, int pixel_size);
/// The text itself when it fits `max_px`; else cut from the end (keeping at least two characters)
/// until text + "…" fits, with "…" appended.
std::string fit_text(std::string_view text, int pixel_size, double max_px);

}  // namespace velmora
