/*
 * Works in user space measured in millimetres: `render_page` maps the page box onto a pixel
 * surface once, and each draw function adds its object's offset and CTM between a save and a
 * restore, so objects can't disturb each other. Objects are painted in list order on white, and
 * the seals follow because they multiply with what is already there. Fonts and pictures come
 * through the caller's FontSet and MediaCache, which stay usable after the call. Pixels are copied
 * out once the last seal is down.
 */
#include "ofd/ofd_page_render.h"

#include <cmath>
#include <memory>

#include <cairo.h>

#include "core/logging.h"
#include "core/text_utf8.h"
#include "image/image_loading.h"
#include "ofd/ofd_error.h"
#include "ofd/ofd_path_data.h"
#include "ofd/ofd_text_code.h"

namespace velmora::ofd {

namespace {

constexpr double MM_PER_INCH = 25.4;
// Page sides beyond this are no document anyone prints.
constexpr double MAX_PAGE_MM = 5000.0;
// Pictures shown at least this many device pixels per picture pixel are drawn with hard edges
// (QR codes and bi-level scans stay sharp); smaller ones are smoothed.
constexpr double SHARP_UPSCALE = 2.0;
// Bold text is emulated by an outline of this share of the em where the face has no bold.
constexpr double BOLD_OUTLINE = 0.03;

using Cairo = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;
using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

void set_color(cairo_t* cr, const Color& c) {
  cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.alpha / 255.0);
}

// The translation is issued first, so a point goes through the CTM and then the boundary offset:
// with a boundary at (10, 20) and a CTM that doubles, (3, 4) becomes (6, 8) and lands at (16, 28).
// The change stays on the context, so callers wrap it in a save and restore.
void apply(cairo_t* cr, const Box& boundary, const Ctm& ctm) {
  cairo_translate(cr, boundary.x, boundary.y);
  cairo_matrix_t m;
  cairo_matrix_init(&m, ctm.a, ctm.b, ctm.c, ctm.d, ctm.e, ctm.f);
  // A degenerate map would put cairo into an error state that stops all further drawing.
  if (std::abs(ctm.a * ctm.d - ctm.b * ctm.c) > 1e-12) cairo_transform(cr, &m);
}

/// An SVG-style elliptical arc from the current point, as cairo arcs.
void arc_to(cairo_t* cr, double rx, double ry, double angle_deg, bool large, bool sweep, double x, double y) {
  double x0 = 0.0, y0 = 0.0;
  // With no current point there is nothing to arc from, so the end point just starts a subpath.
  if (!cairo_has_current_point(cr)) {
    cairo_move_to(cr, x, y);
    return;
  }
  cairo_get_current_point(cr, &x0, &y0);
  rx = std::abs(rx);
  ry = std::abs(ry);
  // A flat ellipse or a zero-length chord has no usable centre, and the divisions by the radii
  // below would blow up, so a straight line stands in.
  if (rx < 1e-9 || ry < 1e-9 || (std::abs(x - x0) < 1e-12 && std::abs(y - y0) < 1e-12)) {
    cairo_line_to(cr, x, y);
    return;
  }
  const double phi = angle_deg * M_PI / 180.0;
  const double cp = std::cos(phi), sp = std::sin(phi);
  // Half the chord, turned back by the rotation so that the ellipse's axes lie along x and y for
  // the centre calculation.
  const double dx = (x0 - x) / 2.0, dy = (y0 - y) / 2.0;
  const double x1 = cp * dx + sp * dy, y1 = -sp * dx + cp * dy;
  const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  // Above 1 the radii are too short to reach both ends, so both grow by the same factor. From (0,
  // 0) to (4, 0) with radii 1, x1 is -2 and lambda 4; the radii become 2 and the centre falls on
  // the midpoint (2, 0).
  if (lambda > 1.0) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  // Rounding can push the numerator just below zero after the radii were enlarged; the clamp keeps
  // NaN out of the path.
  double coef = den > 0.0 ? std::sqrt(std::max(0.0, num / den)) : 0.0;
  // Two ellipses fit the end points, one on each side of the chord; the pair of flags selects
  // which centre is used.
  if (large == sweep) coef = -coef;
  const double cx1 = coef * rx * y1 / ry, cy1 = -coef * ry * x1 / rx;
  const double cx = cp * cx1 - sp * cy1 + (x0 + x) / 2.0, cy = sp * cx1 + cp * cy1 + (y0 + y) / 2.0;
  const double t1 = std::atan2((y1 - cy1) / ry, (x1 - cx1) / rx);
  double t2 = std::atan2((-y1 - cy1) / ry, (-x1 - cx1) / rx);
  // `atan2` gives angles between -π and π, so the end angle is shifted by a full turn when it lies
  // on the wrong side of the start. A sweep from 170° to -170° becomes 170° to 190°, a 20° arc
  // rather than one of 340°.
  if (sweep && t2 < t1) t2 += 2 * M_PI;
  if (!sweep && t2 > t1) t2 -= 2 * M_PI;
  // The arc is traced as a unit circle under a temporary matrix. Cairo transforms points as they
  // are added, so restoring the matrix leaves the ellipse in place, while later commands and the
  // line width use the object's own space again.
  cairo_matrix_t saved;
  cairo_get_matrix(cr, &saved);
  cairo_translate(cr, cx, cy);
  cairo_rotate(cr, phi);
  cairo_scale(cr, rx, ry);
  if (sweep) cairo_arc(cr, 0.0, 0.0, 1.0, t1, t2);
  else cairo_arc_negative(cr, 0.0, 0.0, 1.0, t1, t2);
  cairo_set_matrix(cr, &saved);
}

// Indexes `args` without checking sizes; it relies on `parse_path_data` having stored the full
// number of arguments for each command.
void trace_path(cairo_t* cr, const std::vector<PathCommand>& commands) {
  cairo_new_path(cr);
  double qx = 0.0, qy = 0.0;
  for (const PathCommand& c : commands) {
    const auto& a = c.args;
    switch (c.op) {
      case 'M': cairo_move_to(cr, a[0], a[1]); break;
      case 'L':
        if (cairo_has_current_point(cr)) cairo_line_to(cr, a[0], a[1]);
        else cairo_move_to(cr, a[0], a[1]);
        break;
      case 'Q':
        // A quadratic curve as the cubic with the same shape.
        if (!cairo_has_current_point(cr)) cairo_move_to(cr, a[0], a[1]);
        // From (0, 0) with control point (3, 3) and end (6, 0), the cubic's control points come
        // out as (2, 2) and (4, 2).
        cairo_get_current_point(cr, &qx, &qy);
        cairo_curve_to(cr, qx + 2.0 / 3.0 * (a[0] - qx), qy + 2.0 / 3.0 * (a[1] - qy), a[2] + 2.0 / 3.0 * (a[0] - a[2]),
                       a[3] + 2.0 / 3.0 * (a[1] - a[3]), a[2], a[3]);
        break;
      case 'B':
        // A curve with no point to start from begins at its own first control point.
        if (!cairo_has_current_point(cr)) cairo_move_to(cr, a[0], a[1]);
        cairo_curve_to(cr, a[0], a[1], a[2], a[3], a[4], a[5]);
        break;
      case 'A': arc_to(cr, a[0], a[1], a[2], a[3] != 0.0, a[4] != 0.0, a[5], a[6]); break;
      // Closing moves the current point back to the start of the subpath, so a following L or B
      // continues from there.
      case 'C': cairo_close_path(cr); break;
      default: break;
    }
  }
}

void draw_path(cairo_t* cr, const PathObject& p) {
  cairo_save(cr);
  apply(cr, p.boundary, p.ctm);
  trace_path(cr, parse_path_data(p.data));
  // Filling comes first and keeps the path, so the outline is stroked from the same path and lies
  // over the fill's edge.
  if (p.fill && p.fill_color.alpha > 0) {
    set_color(cr, p.fill_color);
    cairo_set_fill_rule(cr, p.even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_fill_preserve(cr);
  }
  if (p.stroke && p.stroke_color.alpha > 0 && p.line_width > 0.0) {
    set_color(cr, p.stroke_color);
    // The width is in user space with the CTM applied, so an object scaled by 2 gets lines twice
    // as thick.
    cairo_set_line_width(cr, p.line_width);
    cairo_stroke_preserve(cr);
  }
  // The path is not part of the state that save and restore cover; left in place it would stay on
  // the context for the next object.
  cairo_new_path(cr);
  cairo_restore(cr);
}

void draw_text(cairo_t* cr, const TextObject& t, FontSet& fonts) {
  if (!t.fill && !t.stroke) return;
  cairo_save(cr);
  apply(cr, t.boundary, t.ctm);
  cairo_matrix_t font_matrix;
  // Horizontal scaling goes into the font matrix, so it narrows the glyphs without moving their
  // start points: size 4 with hscale 0.5 gives glyphs 2 wide and 4 high per em. Zero or negative
  // values count as 1.
  cairo_matrix_init_scale(&font_matrix, t.size * (t.hscale > 0.0 ? t.hscale : 1.0), t.size);
  // With y pointing down, the top of a glyph has negative y, so a negative shear moves it right: a
  // point one em above the baseline shifts by 0.2 em.
  if (t.italic) font_matrix.xy = -0.2 * t.size;
  const AdvanceOf advance = [&](char32_t code, double size) { return fonts.advance(t.font, code) * size; };
  for (const TextCode& code : t.codes) {
    for (const PlacedChar& ch : place_chars(code.text, code.x, code.y, code.dx, code.dy, t.size, advance)) {
      // Blanks and control characters are dropped after placement, so the characters behind them
      // keep their positions.
      if (ch.code == U' ' || ch.code == U'\t' || ch.code < 0x20) continue;
      // The face is looked up for each character, so one character without a face is left out
      // while the rest of the run is drawn.
      cairo_font_face_t* face = fonts.face_for(t.font, ch.code);
      if (!face) continue;
      cairo_set_font_face(cr, face);
      cairo_set_font_matrix(cr, &font_matrix);
      cairo_glyph_t* glyphs = nullptr;
      int count = 0;
      // Cairo allocates the glyph array because `glyphs` starts as null, hence the
      // `cairo_glyph_free` below; on failure it leaves nothing to free.
      if (cairo_scaled_font_text_to_glyphs(cairo_get_scaled_font(cr), ch.x, ch.y, ch.text.data(),
                                           static_cast<int>(ch.text.size()), &glyphs, &count, nullptr, nullptr,
                                           nullptr) != CAIRO_STATUS_SUCCESS)
        continue;
      if (t.fill) {
        set_color(cr, t.fill_color);
        cairo_show_glyphs(cr, glyphs, count);
      }
      const bool bold = t.weight >= 700;
      if (t.stroke || bold) {
        cairo_glyph_path(cr, glyphs, count);
        // An explicit stroke wins over the bold emulation: its colour and width are used even at
        // weight 700 or more. Bold alone outlines in the fill colour, 0.15 mm wide at size 5.
        set_color(cr, t.stroke ? t.stroke_color : t.fill_color);
        cairo_set_line_width(cr, t.stroke ? t.line_width : t.size * BOLD_OUTLINE);
        cairo_stroke(cr);
      }
      cairo_glyph_free(glyphs);
    }
  }
  cairo_restore(cr);
}

Surface surface_of(const RgbImage& image) {
  Surface s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.width, image.height), cairo_surface_destroy);
  // The failed surface is returned as it is; the caller must check its status before drawing from
  // it.
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return s;
  cairo_surface_flush(s.get());
  unsigned char* data = cairo_image_surface_get_data(s.get());
  // Rows are stepped by the stride in bytes, which cairo chooses and which need not be taken as
  // the width times 4. A pixel is one native 32-bit value with red in bits 16 to 23, so the shifts
  // hold on either byte order.
  const int stride = cairo_image_surface_get_stride(s.get());
  for (int y = 0; y < image.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    const std::uint8_t* src = image.at(0, y);
    for (int x = 0; x < image.width; ++x, src += 3)
      row[x] = (std::uint32_t{src[0]} << 16) | (std::uint32_t{src[1]} << 8) | std::uint32_t{src[2]};
  }
  // Cairo has to be told about pixels written behind its back, or it may go on using older
  // contents.
  cairo_surface_mark_dirty(s.get());
  return s;
}

/// Draws `image` onto the unit square of the current user space.
void draw_unit_picture(cairo_t* cr, const RgbImage& image, cairo_operator_t op) {
  if (image.empty()) return;
  Surface s = surface_of(image);
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return;
  cairo_save(cr);
  // The clip is what bounds the picture: the paint below covers the whole clip area, and with
  // padded edges it would otherwise smear the border pixels over the page.
  cairo_rectangle(cr, 0.0, 0.0, 1.0, 1.0);
  cairo_clip(cr);
  cairo_scale(cr, 1.0 / image.width, 1.0 / image.height);
  // How many device pixels one picture pixel covers decides smoothing.
  double ux = 1.0, uy = 0.0;
  // At 200 dpi a 30 mm wide picture covers about 236 device pixels: one of 100 pixels gets 2.36
  // each and hard edges, one of 300 gets 0.79 and is smoothed.
  cairo_user_to_device_distance(cr, &ux, &uy);
  const double upscale = std::hypot(ux, uy);
  cairo_set_source_surface(cr, s.get(), 0.0, 0.0);
  cairo_pattern_set_filter(cairo_get_source(cr), upscale >= SHARP_UPSCALE ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
  // Repeats the border pixels outwards, so smoothing at the rim does not blend with transparency.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_set_operator(cr, op);
  cairo_paint(cr);
  cairo_restore(cr);
}

void draw_image(cairo_t* cr, const ImageObject& i, MediaCache& media) {
  const auto picture = media.get(i.resource);
  // A picture the cache does not deliver is left out without failing the page.
  if (!picture) return;
  cairo_save(cr);
  apply(cr, i.boundary, i.ctm);
  draw_unit_picture(cr, *picture, CAIRO_OPERATOR_OVER);
  cairo_restore(cr);
}

/// A seal is stamped: its white paper leaves the page as it is and its ink darkens what is under
/// it, as a stamp on paper does (the picture has lost its transparency by now).
void draw_seal(cairo_t* cr, const SealPicture& seal) {
  if (seal.image.empty()) return;
  // The smaller ratio fits the whole picture into the boundary without distortion, and the
  // translation centres it. A 100 × 100 picture in a 40 × 20 boundary gets scale 0.2, so it is 20
  // × 20 with 10 mm free on the left and right.
  const double scale = std::min(seal.boundary.w / seal.image.width, seal.boundary.h / seal.image.height);
  const double w = seal.image.width * scale, h = seal.image.height * scale;
  cairo_save(cr);
  cairo_translate(cr, seal.boundary.x + (seal.boundary.w - w) / 2.0, seal.boundary.y + (seal.boundary.h - h) / 2.0);
  cairo_scale(cr, w, h);
  draw_unit_picture(cr, seal.image, CAIRO_OPERATOR_MULTIPLY);
  cairo_restore(cr);
}

RgbImage to_rgb(cairo_surface_t* surface) {
  // Drawing still pending must reach the memory before it is read directly.
  cairo_surface_flush(surface);
  const int w = cairo_image_surface_get_width(surface);
  const int h = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  RgbImage out(w, h);
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    std::uint8_t* dst = out.at(0, y);
    for (int x = 0; x < w; ++x, dst += 3) {
      dst[0] = static_cast<std::uint8_t>(row[x] >> 16);
      dst[1] = static_cast<std::uint8_t>(row[x] >> 8);
      dst[2] = static_cast<std::uint8_t>(row[x]);
    }
  }
  return out;
}

}  // namespace

// A side of 210 mm at 200 dpi is 1653.54 pixels and gives 1653.
int page_pixels(double mm, int dpi) { return std::max(1, static_cast<int>(std::floor(mm * dpi / MM_PER_INCH))); }

RgbImage render_page(const PageRenderInput& input) {
  // A missing pointer is a caller's mistake, so it is reported as a logic error rather than as a
  // bad document. `seals` may be null.
  if (!input.page || !input.fonts || !input.media) throw std::logic_error("render_page: incomplete input");
  const LoadedPage& page = *input.page;
  const Box& box = page.box;
  // Written as a negated comparison so that NaN sides are refused too.
  if (input.dpi <= 0 || !(box.w > 0.0) || !(box.h > 0.0) || box.w > MAX_PAGE_MM || box.h > MAX_PAGE_MM)
    throw OfdError("页面尺寸无效");
  const int width = page_pixels(box.w, input.dpi);
  const int height = page_pixels(box.h, input.dpi);
  // The product is formed in 64 bits, since two large sides could overflow an int.
  if (static_cast<std::int64_t>(width) * height > DECODE_PIXEL_REFUSE) throw OfdError("页面过大");
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), cairo_surface_destroy);
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) throw OfdError("无法分配页面图像");
  // The exact scale is kept although the sides are rounded down, so lengths stay true and a
  // fraction of a pixel at the right and bottom edges is cut off.
  const double scale = input.dpi / MM_PER_INCH;
  auto context = [&] {
    Cairo made(cairo_create(surface.get()), cairo_destroy);
    cairo_scale(made.get(), scale, scale);
    // Issued after the scale, so the offset is in millimetres; it brings the box's top-left corner
    // to pixel (0, 0).
    cairo_translate(made.get(), -box.x, -box.y);
    return made;
  };
  Cairo cr = context();
  cairo_set_source_rgb(cr.get(), 1.0, 1.0, 1.0);
  cairo_paint(cr.get());
  for (const PageObject& object : page.objects) {
    if (const auto* t = std::get_if<TextObject>(&object)) draw_text(cr.get(), *t, *input.fonts);
    else if (const auto* p = std::get_if<PathObject>(&object)) draw_path(cr.get(), *p);
    else if (const auto* i = std::get_if<ImageObject>(&object)) draw_image(cr.get(), *i, *input.media);
    // An object that puts cairo into an error state (absurd numbers) is lost alone: drawing goes
    // on with a fresh context on the same surface.
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
      get_logger("ofd")->debug("object left out of the page: {}", cairo_status_to_string(cairo_status(cr.get())));
      cr = context();
    }
  }
  if (input.seals)
    for (const SealPicture& seal : *input.seals)
      if (seal.page_id == page.id) draw_seal(cr.get(), seal);
  // The drawing context is released before the pixels are read; the surface itself lives until the
  // function returns.
  cr.reset();
  return to_rgb(surface.get());
}

}  // namespace velmora::ofd
