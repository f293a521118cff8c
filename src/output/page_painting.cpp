/*
 * Turns planned pages into a PDF, page images or single cropped pictures. For a PDF, the
 * screenshots of one page are loaded and compressed in parallel, then drawn in plan order on a
 * painter that converts millimetres from the top-left corner into PDF operators in points from the
 * bottom-left. The painter collects operators, pictures and invisible text side by side, and all
 * three go to the PDF builder together, because an operator names its picture by its place in the
 * picture list. Page images share the preloading but are drawn by `render_page`; cropped pictures
 * are loaded and saved one after another.
 */
#include "output/page_painting.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <exception>
#include <map>

#include "core/json_values.h"
#include "core/logging.h"
#include "core/parallel_tasks.h"
#include "core/text_utf8.h"
#include "core/tunables.h"
#include "crop/form_template.h"
#include "layout/grid_geometry.h"
#include "layout/page_planning.h"
#include "output/text_raster.h"
#include "image/image_saving.h"
#include "output/qr_image.h"
#include "ocr/line_positions.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

const char* const NOTHING_TO_EXPORT = "没有可导出的截图（先选文件夹，或勾选至少一张截图）";

// Operators are written with a fixed number of decimals, independent of the locale.
std::string num(double v, int decimals) { return format_fixed(v, decimals); }

// PDF colour components run from 0 to 1, so 255 becomes 1.000 and 60 becomes 0.235. RG sets the
// stroke colour only, which is enough because just outlines and lines use it; labels arrive as
// pictures.
std::string rgb_stroke(Rgb c) {
  return num(c[0] / 255.0, 3) + " " + num(c[1] / 255.0, 3) + " " + num(c[2] / 255.0, 3) + " RG";
}

// "PNG" in any letter case gives .png; any other string, even an empty one, gives .jpg. The
// lower-case result matters, since `save_export_image` picks the encoder by comparing the
// extension with ".png".
std::string ext_for(const std::string& format) {
  std::string f = format;
  std::transform(f.begin(), f.end(), f.begin(), [](unsigned char ch) { return std::toupper(ch); });
  return f == "PNG" ? ".png" : ".jpg";
}

// The encoder follows the extension, so name and content agree. Callers must use the returned
// path, which can differ from `path` when `existing` asks for a numbered name.
fs::path save_export_image(const RgbImage& image, const fs::path& path, OnExisting existing) {
  ImageEncodeOptions o;
  o.png_compression = 9;
  o.jpeg_quality = JPEG_QUALITY;
  return atomic_save_image(image, path, path.extension() == ".png" ? "PNG" : "JPEG", o, existing);
}

// One file that cannot be written is reported and the others go on.
void report_failure(const ImageExportOptions& options, const fs::path& target, const std::exception& error) {
  const std::string name = target.filename().string();
  if (options.on_failure) options.on_failure(name, error.what());
  else get_logger("export")->warn("未能写入 {}：{}", name, error.what());
}

// Pads to two digits so that names sort in page order up to 99: 7 gives 07, 12 stays 12 and 100
// stays 100.
std::string two_digits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// Height of a recognised line's invisible run, as a share of its detected box: boxes of
// neighbouring lines may touch, the runs must not overlap.
constexpr double LINE_RUN_SHARE = 0.7;

// The screenshot's recognised lines as invisible text over its picture, where the picture shows
// them. Only an upright picture gets them: a turned one would need turned text.
void add_recognised_lines(PagePainter& painter, const Placement& p, const RgbImage& image) {
  // `p.item` is set here, because `paint_plan` calls this only after the item's picture has been
  // loaded.
  const ShotItem& item = *p.item;
  if (item.text_lines.empty() || item.width <= 0 || item.height <= 0 || item.rotate_deg % 360 != 0) return;
  const auto box = item.crop_box_px();
  if (!box || box->width() <= 0 || box->height() <= 0) return;
  // The mapping below takes one picture pixel for one pixel of the crop box. For a picture with
  // other dimensions the lines would land in the wrong places, so it gets none.
  if (image.width != box->width() || image.height != box->height()) return;
  // Millimetres on the page per crop pixel: a box 1000 px wide that is drawn 50 mm wide gives
  // 0.05.
  const double sx = p.img_w / box->width();
  const double sy = p.img_h / box->height();
  std::vector<std::array<double, 4>> placed;
  // Positions are fractions of the whole uncropped screenshot. They are scaled to its pixels
  // first, clipped to the crop box, and only then moved and scaled onto the page.
  for (const OcrLine& line : decode_line_positions(item.text_lines)) {
    const double cy = line.center * item.height;
    // A line whose centre was cropped away is left out; one whose centre is still visible is kept
    // and cut at the box's edges.
    if (cy < box->y0 || cy > box->y1) continue;
    const double x0 = std::max<double>(line.left * item.width, box->x0);
    const double x1 = std::min<double>(line.right * item.width, box->x1);
    // A line of height 0.02 on a 2000 px high screenshot has a 40 px box, so `half` is 40 × 0.7 /
    // 2 = 14 px and the run is 28 px high around the same centre.
    const double half = line.height * item.height * LINE_RUN_SHARE / 2.0;
    const double y0 = std::max<double>(cy - half, box->y0);
    const double y1 = std::min<double>(cy + half, box->y1);
    if (x1 <= x0 || y1 <= y0) continue;
    const std::array<double, 4> r{p.img_x + (x0 - box->x0) * sx, p.img_y + (y0 - box->y0) * sy, (x1 - x0) * sx,
                                  (y1 - y0) * sy};
    // Boxes collide when they overlap in both directions. The strict comparisons let boxes that
    // merely touch pass, and in a collision the line placed first stays.
    const bool overlaps = std::any_of(placed.begin(), placed.end(), [&](const std::array<double, 4>& q) {
      return r[0] < q[0] + q[2] && q[0] < r[0] + r[2] && r[1] < q[1] + q[3] && q[1] < r[1] + r[3];
    });
    if (overlaps) continue;
    placed.push_back(r);
    painter.add_text(line.text, r[0], r[1], r[2], r[3]);
  }
}

/// A page's screenshots, loaded beforehand on every core, with their PDF streams when asked for.
struct Preloaded {
  // `loader_of` finds an entry by this address, so the items must not move while their page is
  // being painted.
  const ShotItem* item = nullptr;
  std::shared_ptr<const RgbImage> image;
  // Holds a failure from a worker until the painter asks for this screenshot, so it costs only
  // that one its picture.
  std::exception_ptr error;
  // The encoding that `stream` was made for; `with_streams` checks it before reusing the bytes.
  bool lossless = true;
  std::shared_ptr<const std::string> stream;
};
using PreloadedPage = std::shared_ptr<const std::vector<Preloaded>>;

/// Loads every screenshot of `plan` through `loader` on every core; with `lossless` given, each
/// one's PDF stream is made there too, as the painter will draw it. A stream that cannot be made
/// is left to the PDF builder, which then reports the error.
PreloadedPage preload(const PagePlan& plan, const ImageLoader& loader, std::optional<bool> lossless) {
  auto page = std::make_shared<std::vector<Preloaded>>();
  if (!loader) return page;
  for (const auto& zone : plan.zones)
    for (const auto& p : zone.placements)
      if (p.item) page->push_back({p.item, nullptr, nullptr, lossless.value_or(true), nullptr});
  // The list is complete before the tasks start and each task writes only its own entry, so
  // entries neither move nor need a lock.
  run_parallel(page->size(), worker_threads(0), [&](std::size_t i) {
    Preloaded& entry = (*page)[i];
    try {
      entry.image = loader(*entry.item);
    } catch (...) {
      entry.error = std::current_exception();
      return;
    }
    // Without `lossless`, as for page images, only the pixels are wanted. A null or empty picture
    // has nothing to encode.
    if (!lossless || !entry.image || entry.image->empty()) return;
    try {
      entry.stream = std::make_shared<const std::string>(pdf_image_stream(PdfImage{entry.image, entry.lossless, nullptr}));
    } catch (...) {
    }
  });
  return page;
}

/// A loader that answers the preloaded screenshots (a failed load fails again with the same
/// error) and anything else through `loader`.
ImageLoader loader_of(PreloadedPage page, ImageLoader loader) {
  // The closure owns the page and the original loader, so it may outlive the call that made it. A
  // copy of an item has another address, is not found and goes through `loader`.
  return [page = std::move(page), loader = std::move(loader)](const ShotItem& item) -> std::shared_ptr<const RgbImage> {
    for (const Preloaded& entry : *page) {
      if (entry.item != &item) continue;
      if (entry.error) std::rethrow_exception(entry.error);
      return entry.image;
    }
    return loader(item);
  };
}

/// The painted images with the streams made beforehand for them.
std::vector<PdfImage> with_streams(std::vector<PdfImage> images, const PreloadedPage& page) {
  // Pictures are matched by address, so text strips and the template, which were not preloaded,
  // keep a null stream and are encoded by the builder. The flag has to match as well, because the
  // builder derives the filter name from it and JPEG bytes under a Flate filter would be
  // unreadable.
  for (PdfImage& image : images)
    for (const Preloaded& entry : *page)
      if (entry.stream && entry.image == image.image && entry.lossless == image.lossless) {
        image.stream = entry.stream;
        break;
      }
  return images;
}

}  // namespace

// An A4 page of 210 × 297 mm becomes about 595.28 × 841.89 pt.
std::pair<double, double> page_points(const LayoutConfig& config) {
  const auto [w, h] = config.page_mm();
  return {w * PT, h * PT};
}

TextStrip text_strip(const std::string& text_in, double size_pt, Rgb color, Rgb background,
                     std::optional<double> max_width_mm) {
  // Points become pixels at the strip's resolution: 10 pt at 600 dpi is 10 / 72 × 600 = 83.3,
  // rounded to 83. Tiny sizes stop at 6 px.
  const int px = std::max(6, static_cast<int>(std::nearbyint(size_pt / 72.0 * TEXT_STRIP_DPI)));
  std::string text = text_in;
  // The limit applies to the glyphs: 50 mm allows 50 / 25.4 × 600 = 1181 px. The margins come on
  // top, so the strip itself may be a little wider.
  if (max_width_mm) text = fit_text(text, px, *max_width_mm / 25.4 * TEXT_STRIP_DPI);
  const int margin = std::max(1, px / 8);
  // At 83 px the margin is 10 px on each side and the height is 120 + 10 = 130 px. The lower
  // bounds keep the canvas from being empty even when the text has no width.
  const int w = std::max(2, text_pixel_width(text, px) + 2 * margin);
  const int h = std::max(3, static_cast<int>(std::nearbyint(px * 1.45)) + margin);
  RasterCanvas canvas(w, h, background);
  canvas.text(text, px, w / 2, h / 2, color, TextAnchor::Middle);
  TextStrip strip;
  strip.image = std::make_shared<const RgbImage>(canvas.image());
  // The size is computed back from whole pixels rather than from `size_pt`, so the strip is drawn
  // at exactly its own resolution: 130 px give 5.50 mm.
  strip.width_mm = w / static_cast<double>(TEXT_STRIP_DPI) * 25.4;
  strip.height_mm = h / static_cast<double>(TEXT_STRIP_DPI) * 25.4;
  strip.text = text;
  strip.text_width_mm = text_pixel_width(text, px) / static_cast<double>(TEXT_STRIP_DPI) * 25.4;
  return strip;
}

PagePainter::PagePainter(double width_pt, double height_pt, Rgb background)
    : width_(width_pt), height_(height_pt), background_(background) {}

// PDF draws an image into a unit square that starts at the bottom-left, so the matrix scales it to
// the box and moves it to the box's lower edge. On a page 841.89 pt high, y = 10 and h = 50 give
// 841.89 - 60 × 72 / 25.4 = 671.81 pt.
void PagePainter::draw_image(std::shared_ptr<const RgbImage> image, double x, double y, double w, double h,
                             bool lossless) {
  if (!image || image->empty() || w <= 0 || h <= 0) return;
  // Must equal the picture's place in `images_`, since the builder names a page's images /Im0,
  // /Im1 and so on in list order. Removing or reordering pictures after drawing would make
  // operators show the wrong ones.
  const std::size_t index = images_.size();
  images_.push_back(PdfImage{std::move(image), lossless, nullptr});
  // q and Q enclose the matrix change so that it does not carry over to the next operator.
  parts_.push_back("q " + num(w * PT, 4) + " 0 0 " + num(h * PT, 4) + " " + num(x * PT, 4) + " " +
                   num(height_ - (y + h) * PT, 4) + " cm /Im" + std::to_string(index) + " Do Q");
}

// The label becomes a picture on the painter's background colour, so the visible text needs no
// font in the PDF. `y` is the strip's top; `x` is its right edge, its centre or, for any other
// `align`, its left edge.
void PagePainter::draw_text(const std::string& text, double size_pt, double x, double y, Rgb color,
                            const std::string& align, std::optional<double> max_width_mm) {
  if (text.empty()) return;
  const TextStrip s = text_strip(text, size_pt, color, background_, max_width_mm);
  if (align == "right") x -= s.width_mm;
  else if (align == "center") x -= s.width_mm / 2.0;
  draw_image(s.image, x, y, s.width_mm, s.height_mm, true);
  if (text_layer_ && s.text_width_mm > 0) {
    // The glyphs sit centred in the strip; the invisible run covers them one em high, so the
    // runs of neighbouring labels never overlap where their strips' margins do.
    const double em_mm = size_pt * 25.4 / 72.0;
    // At 10 pt the em is 3.53 mm, so in a strip 5.50 mm high the run begins 0.99 mm below the top.
    add_text(s.text, x + (s.width_mm - s.text_width_mm) / 2.0, y + (s.height_mm - em_mm) / 2.0, s.text_width_mm,
             em_mm);
  }
}

void PagePainter::add_text(const std::string& text, double x, double y, double w, double h) {
  // Written as `!(w > 0)` so that NaN is turned away too, which `w <= 0` would let through.
  if (!text_layer_ || text.empty() || !(w > 0) || !(h > 0)) return;
  // The font's ascent is 0.8 em and its descent 0.2 em: the baseline lies 0.2 em above the box's
  // bottom, so the run covers exactly the box.
  const double size = h * PT;
  // A box 4 mm high gives a size of 11.34 pt and a baseline 2.27 pt above its lower edge.
  text_.push_back(PdfTextRun{text, x * PT, height_ - (y + h) * PT + 0.2 * size, size, w * PT});
}

// The box is in millimetres but `line_width` is in points. The stroke is centred on the outline,
// so half of it lies outside the box.
void PagePainter::draw_rect(double x, double y, double w, double h, Rgb color, double line_width) {
  parts_.push_back("q " + num(line_width, 3) + " w " + rgb_stroke(color) + " " + num(x * PT, 4) + " " +
                   num(height_ - (y + h) * PT, 4) + " " + num(w * PT, 4) + " " + num(h * PT, 4) + " re S Q");
}

void PagePainter::draw_line(double x0, double y0, double x1, double y1, Rgb color, double line_width, double dash,
                            double gap) {
  const std::string dash_op = dash != 0.0 ? "[" + num(dash * PT, 2) + " " + num(gap * PT, 2) + "] 0 d " : "[] 0 d ";
  parts_.push_back("q " + num(line_width, 3) + " w " + rgb_stroke(color) + " " + dash_op + num(x0 * PT, 4) + " " +
                   num(height_ - y0 * PT, 4) + " m " + num(x1 * PT, 4) + " " + num(height_ - y1 * PT, 4) + " l S Q");
}

// The parts keep the order of the drawing calls, and that order decides what covers what on the
// page.
std::string PagePainter::content() const {
  std::string out;
  for (const auto& p : parts_) out += p + "\n";
  return out.empty() ? "\n" : out;
}

// The lists are emptied together so that the next picture is /Im0 again. Page size, background and
// the text layer setting stay.
void PagePainter::clear() {
  images_.clear();
  parts_.clear();
  text_.clear();
}

// Paints from back to front: template, title, zone names with their pictures, totals, cut line and
// footer. The totals have a loop of their own after all pictures, so no zone's picture can cover
// them.
std::vector<const ShotItem*> paint_plan(PagePainter& painter, const PagePlan& plan, const LayoutConfig& cfg,
                                        const ImageLoader& loader) {
  std::vector<const ShotItem*> skipped;
  const auto [page_w, page_h] = cfg.page_mm();
  const bool lossless = cfg.lossless;
  // The template is optional: when loading it fails, the page is painted without it. A resolution
  // of zero or less falls back to 150 dpi.
  if (!cfg.template_path.empty()) {
    try {
      if (auto tpl = cached_template(cfg.template_path, cfg.template_dpi > 0 ? cfg.template_dpi : 150))
        painter.draw_image(tpl, 0, 0, page_w, page_h, false);
    } catch (...) {
    }
  }
  if (!plan.title.empty())
    painter.draw_text(plan.title, cfg.title_size, page_w / 2.0, std::max(0.0, cfg.margin_top), {30, 30, 30}, "center",
                      page_w - 20.0);
  for (const auto& zone : plan.zones) {
    if (zone.h <= 0) continue;
    if (!zone.name.empty() && cfg.show_zone_names)
      painter.draw_text(zone.name, 7.5, zone.x, zone.y + 0.3, {45, 45, 45}, "left", zone.w);
    for (const auto& p : zone.placements) {
      std::shared_ptr<const RgbImage> img;
      try {
        if (p.item && loader) img = loader(*p.item);
      } catch (...) {
        img = nullptr;
      }
      // A failed load, a null item and a missing loader all end here. The outline fills the whole
      // cell, and the entry added to `skipped` may be null, so callers have to check it.
      if (!img || img->empty()) {
        painter.draw_rect(p.cell_x, p.cell_y, p.cell_w, p.cell_h, {220, 120, 120}, 0.6);
        skipped.push_back(p.item);
        continue;
      }
      painter.draw_image(img, p.img_x, p.img_y, p.img_w, p.img_h, lossless);
      add_recognised_lines(painter, p, *img);
      if (cfg.border) painter.draw_rect(p.img_x, p.img_y, p.img_w, p.img_h, cfg.border_color, 0.4);
      // The caption is centred under the picture, but its length is limited by the cell, which may
      // be wider.
      if (p.has_caption && !p.label.empty())
        painter.draw_text(p.label, cfg.caption_size, p.img_x + p.img_w / 2.0, p.caption_y, {70, 70, 70}, "center",
                          p.cell_w);
    }
  }
  for (const auto& zone : plan.zones) {
    const auto [text, note] = zone_total_text(zone, cfg);
    if (text.empty()) continue;
    // The total ends at the zone's right edge. The note starts at the left in three quarters of
    // its size and is cut at 60% of the zone's width, which leaves the right part to the total.
    painter.draw_text(text, cfg.total_size, zone.x + zone.w, zone.y + zone.h - 5.6, {25, 25, 25}, "right");
    if (!note.empty())
      painter.draw_text(note, 0.75 * cfg.total_size, zone.x, zone.y + zone.h - 5.4, {150, 120, 80}, "left",
                        0.6 * zone.w);
  }
  if (plan.cut_y && cfg.cut_line) {
    // The line stops short of both page edges by 30% of the left margin: a 10 mm margin leaves 3
    // mm.
    const double m = 0.3 * std::max(0.0, cfg.margin_left);
    painter.draw_line(m, *plan.cut_y, page_w - m, *plan.cut_y, {180, 180, 180}, 0.28, 2.2, 1.8);
  }
  // With a bottom margin of 10 mm the footer's top lies 5 + 3.6 = 8.6 mm above the page's lower
  // edge.
  if (cfg.page_number && !plan.footer.empty())
    painter.draw_text(plan.footer, 8.0, page_w / 2.0, page_h - 0.5 * std::max(0.0, cfg.margin_bottom) - 3.6,
                      {110, 110, 110}, "center");
  return skipped;
}

// Works downwards with a running `y`: heading at 24 mm, first line at 36 mm, then 7 mm per line.
// The code follows 6 mm below that, so after three lines it starts at 36 + 21 + 6 = 63 mm.
void paint_check_page(PagePainter& painter, const LayoutConfig& cfg, const std::vector<std::string>& lines,
                      const std::string& qr_text) {
  const double page_w = cfg.page_mm().first;
  double y = 24.0;
  painter.draw_text("付款凭证 · 校验页", 16.0, page_w / 2.0, y, {25, 25, 25}, "center");
  y += 12.0;
  for (const auto& line : lines) {
    painter.draw_text(line, 10.0, 18.0, y, {55, 55, 55}, "left", page_w - 36.0);
    y += 7.0;
  }
  if (!qr_text.empty()) {
    if (auto qr = qr_image(qr_text, 240)) {
      // Stored lossless, because JPEG would smear the sharp edges that a scanner looks for.
      painter.draw_image(std::make_shared<const RgbImage>(std::move(*qr)), 18.0, y + 6.0, 42.0, 42.0, true);
      painter.draw_text("扫码核对本批指纹", 8.0, 64.0, y + 14.0, {120, 120, 120}, "left", page_w - 90.0);
    }
  }
}

// Planning comes first, so a selection without pages throws before any folder or file is created.
PdfExportResult export_pdf(std::vector<ShotItem>& items, const LayoutConfig& cfg, const fs::path& path,
                           const PdfExportOptions& options) {
  PdfExportResult result;
  result.path = path;
  result.plans = plan_layout(items, cfg);
  if (result.plans.empty()) throw std::runtime_error(NOTHING_TO_EXPORT);
  const ImageLoader loader = default_loader(options.cache, options.rotate);
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  const auto [w_pt, h_pt] = page_points(cfg);
  LayoutConfig paint_cfg = cfg;
  // `use_jpeg` can only switch lossless storage off; it never turns it on for a layout that has it
  // off.
  paint_cfg.lossless = cfg.lossless && !options.use_jpeg;
  int placements = 0;
  std::vector<const ShotItem*> skipped;
  const int n = static_cast<int>(result.plans.size());
  PdfBuilderOptions builder_options;
  builder_options.existing = options.existing;
  result.path = build_pdf(path, [&](PdfBuilder& pdf) {
    for (int i = 0; i < n; ++i) {
      const PagePlan& plan = result.plans[static_cast<std::size_t>(i)];
      PagePainter painter(w_pt, h_pt, cfg.bg_color);
      painter.set_text_layer(options.text_layer);
      // The flag must be the one `paint_plan` uses, or the prepared streams would not match and be
      // made again. `page` lives for one round only, so pictures and streams do not pile up over
      // the whole document.
      const PreloadedPage page = preload(plan, loader, paint_cfg.lossless);
      auto missing = paint_plan(painter, plan, paint_cfg, loader_of(page, loader));
      skipped.insert(skipped.end(), missing.begin(), missing.end());
      placements += plan.count();
      pdf.add_page(w_pt, h_pt, with_streams(painter.images(), page), painter.content(), painter.text_runs());
      painter.clear();
      if (options.progress)
        options.progress(i + 1, n, "正在写入 PDF 第 " + std::to_string(i + 1) + " / " + std::to_string(n) + " 页");
    }
    if (!options.check_lines.empty()) {
      PagePainter painter(w_pt, h_pt, cfg.bg_color);
      painter.set_text_layer(options.text_layer);
      paint_check_page(painter, cfg, options.check_lines, options.qr_text);
      pdf.add_page(w_pt, h_pt, painter.images(), painter.content(), painter.text_runs());
    }
  }, builder_options);
  // The check page counts as a page here, though not in the progress total.
  result.pages = n + (options.check_lines.empty() ? 0 : 1);
  for (const ShotItem* s : skipped)
    if (s) result.skipped.push_back(s->path);
  // Null entries are missing from `result.skipped` but still count as not embedded: 10 placements
  // with 2 skipped give 8 images.
  result.images = placements - static_cast<int>(skipped.size());
  std::error_code ec;
  result.bytes = fs::exists(result.path, ec) ? fs::file_size(result.path, ec) : 0;
  auto log = get_logger("export");
  const std::string file = result.path.filename().string();
  if (!skipped.empty()) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < skipped.size() && i < 5; ++i) names.push_back(skipped[i] ? skipped[i]->name() : "?");
    log->warn("导出 PDF：{}，{} 页 / {} 张，**{} 张未能嵌入**（已画红框占位）：{}", file, result.pages, placements,
              skipped.size(), join(names, "、"));
  } else {
    log->info("导出 PDF：{}，{} 页 / {} 张，无损={}", file, result.pages, placements,
              paint_cfg.lossless ? "True" : "False");
  }
  return result;
}

// No pages means an empty result here, not an exception. File numbers follow the plan, so when
// page 2 of 3 cannot be written, _01 and _03 remain.
std::vector<fs::path> export_png_pages(std::vector<ShotItem>& items, const LayoutConfig& cfg, const fs::path& out_dir,
                                       const std::string& prefix, const ImageExportOptions& options) {
  const ImageLoader loader = default_loader(options.cache, options.rotate);
  fs::create_directories(out_dir);
  const auto plans = plan_layout(items, cfg);
  std::vector<fs::path> written;
  const int n = static_cast<int>(plans.size());
  const std::string ext = ext_for(options.format);
  for (int i = 0; i < n; ++i) {
    const fs::path target = out_dir / fit_file_name(prefix, "_" + two_digits(i + 1) + ext);
    try {
      // Page images match the PDF page: crops fill their boxes, enlarged where needed.
      const PagePlan& plan = plans[static_cast<std::size_t>(i)];
      const RgbImage page = render_page(plan, cfg, loader_of(preload(plan, loader, std::nullopt), loader), false, true);
      written.push_back(save_export_image(page, target, options.existing));
    } catch (const std::exception& error) {
      report_failure(options, target, error);
    }
    if (options.progress)
      options.progress(i + 1, n, "正在导出页面图 " + std::to_string(i + 1) + " / " + std::to_string(n));
  }
  return written;
}

std::vector<fs::path> export_cropped_images(const std::vector<ShotItem>& items, const fs::path& out_dir,
                                            const std::string& suffix, const ImageExportOptions& options,
                                            const CropConfig* crop) {
  fs::create_directories(out_dir);
  const ImageLoader loader = default_loader(options.cache, crop ? crop->rotate_landscape : false);
  const std::string ext = ext_for(options.format);
  std::map<std::string, int> used;
  std::vector<fs::path> written;
  const int n = static_cast<int>(items.size());
  for (int i = 0; i < n; ++i) {
    const ShotItem& item = items[static_cast<std::size_t>(i)];
    std::shared_ptr<const RgbImage> img;
    try {
      img = loader(item);
    } catch (...) {
      continue;
    }
    if (!img || img->empty()) continue;
    const std::string stem = clean_filename(item.name());
    // Counts cleaned names, so different names that become equal by cleaning are kept apart as
    // well: the second gets "_2", the third "_3". This covers one run; `options.existing` deals
    // with files already in the folder.
    const int seen = ++used[stem + suffix];
    const fs::path target =
        out_dir / fit_file_name(stem, suffix + (seen == 1 ? "" : "_" + std::to_string(seen)) + ext);
    try {
      written.push_back(save_export_image(*img, target, options.existing));
    } catch (const std::exception& error) {
      report_failure(options, target, error);
    }
    if (options.progress)
      options.progress(i + 1, n, "正在导出单张图 " + std::to_string(i + 1) + " / " + std::to_string(n));
  }
  return written;
}

}  // namespace velmora
