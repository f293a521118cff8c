/*
 * Paints planned pages onto RGB canvases. The plan gives positions in millimetres, which are
 * rounded to pixels at the layout's dpi, and the crops come from a loader the caller supplies.
 * Painting order decides what stays visible: background, form template, title, frames with their
 * crops, then totals, cut line and footer on top. Previews take the same path and shrink the
 * finished page when a box is given. A crop or template that fails to load is absorbed here
 * instead of ending the page.
 */
#include "layout/page_rendering.h"

#include <algorithm>
#include <cmath>

#include "core/money.h"
#include "core/text_utf8.h"
#include "crop/form_template.h"
#include "output/text_raster.h"
#include "image/image_cache.h"
#include "image/image_ops.h"

namespace velmora {

namespace {

constexpr Rgb TITLE{30, 30, 30}, ZONE_NAME{45, 45, 45}, ZONE_RULE{220, 220, 220}, MISSING{220, 120, 120},
    CAPTION{70, 70, 70}, DUP_CONFIRMED{225, 40, 40}, DUP_SUSPECT{240, 140, 30}, PHOTO{235, 160, 20},
    TOTAL{25, 25, 25}, TOTAL_NOTE{150, 120, 80}, CUT{185, 185, 185}, PAGE_NO{110, 110, 110};

// One point is 1/72 inch, so 12 pt is 4.23 mm and becomes 25 px at 150 dpi.
int pt_px(double pt, double dpi) { return mm_to_px(pt * 25.4 / 72.0, dpi); }

// Folds an unset loader, a null result and any exception into null, which leaves render_page a
// single test for a missing crop.
std::shared_ptr<const RgbImage> try_load(const ImageLoader& loader, const ShotItem& item) {
  try {
    return loader ? loader(item) : nullptr;
  } catch (...) {
    return nullptr;
  }
}

// The dashes start and end at 30 % of the side margins, so a 10 mm margin leaves 3 mm free at the
// paper edge. At 300 dpi a dash is 26 px and a gap 21 px. The 3 px minimum keeps the pattern
// visible at low dpi and the loop step above zero; the last dash is cut off at x1.
void draw_cut_line(RasterCanvas& c, const LayoutConfig& cfg, double page_w_mm, double cut_y, double dpi) {
  const int y = mm_to_px(cut_y, dpi);
  const int x0 = mm_to_px(0.3 * std::max(0.0, cfg.margin_left), dpi);
  const int x1 = mm_to_px(page_w_mm - 0.3 * std::max(0.0, cfg.margin_right), dpi);
  const int dash = std::max(3, mm_to_px(2.2, dpi)), gap = std::max(3, mm_to_px(1.8, dpi));
  // Truncation keeps the line at 1 px below 640 dpi.
  const int lw = std::max(1, static_cast<int>(dpi / 320));
  for (int x = x0; x < x1; x += dash + gap) c.fill(x, y, std::min(x + dash, x1), y + lw, CUT);
}

}  // namespace

// nearbyint rounds halves to even only while the default floating-point rounding mode is set.
int mm_to_px(double mm, double dpi) { return static_cast<int>(std::nearbyint(mm * dpi / 25.4)); }

std::pair<int, int> page_pixel_size(const LayoutConfig& config) {
  const auto [w, h] = config.page_mm();
  return {mm_to_px(w, config.dpi), mm_to_px(h, config.dpi)};
}

// The returned function holds the raw cache pointer, so a non-null cache must outlive it.
ImageLoader default_loader(ImageCache* cache, bool rotate) {
  return [cache, rotate](const ShotItem& item) -> std::shared_ptr<const RgbImage> {
    const auto box = item.crop_box_px();
    // When render_page does the loading, try_load catches this and the cell is drawn as missing.
    if (!box) throw std::runtime_error("没有裁剪框: " + item.path);
    return load_cropped_cached(cache, item.path, item.mtime, *box, rotate, item.rotate_deg);
  };
}

// The first rule that fits wins: custom text, suppression, the plan's ready-made text, then a
// computed sum. Only the computed sum needs at least two placements. Three placements of which two
// were read, with a total of -120, print the amount without its sign and the note "1 张未识别金额".
std::pair<std::string, std::string> zone_total_text(const ZonePlan& zone, const LayoutConfig& config) {
  if (zone.index >= 0 && zone.index < 2) {
    // Custom text wins even over suppress_total and switched-off totals; text that is empty after
    // stripping falls through to the rules below.
    const std::string custom = strip_chars(config.zone_total_text[static_cast<std::size_t>(zone.index)]);
    if (!custom.empty()) return {custom, ""};
  }
  if (zone.suppress_total) return {"", ""};
  if (!zone.total_text.empty() && config.show_totals) return {zone.total_text, zone.total_note};
  if (!config.show_totals || zone.placements.empty()) return {"", ""};
  if (zone.placements.size() == 1) return {"", ""};
  const int unread = static_cast<int>(zone.placements.size()) - zone.read_count;
  return {"合计 " + format_money(std::fabs(zone.total)) + " 元", unread > 0 ? std::to_string(unread) + " 张未识别金额" : ""};
}

RgbImage render_page(const PagePlan& plan, const LayoutConfig& cfg, const ImageLoader& loader, bool mark_duplicates,
                     bool enlarge) {
  // Fallback for a zero or negative dpi. Sizes below must use this value, not cfg.dpi, to stay in
  // the canvas's scale.
  const double dpi = cfg.dpi > 0 ? cfg.dpi : 600;
  const auto [page_w_mm, page_h_mm] = cfg.page_mm();
  RasterCanvas c(mm_to_px(page_w_mm, dpi), mm_to_px(page_h_mm, dpi), cfg.bg_color);

  // Pasted first because it is stretched over the whole canvas and would cover anything drawn
  // before it.
  if (!cfg.template_path.empty()) {
    try {
      if (auto tpl = cached_template(cfg.template_path, cfg.template_dpi > 0 ? cfg.template_dpi : 150))
        c.paste(resize_exact(*tpl, c.width(), c.height()), 0, 0);
    } catch (...) {
      // a template that cannot be drawn leaves the page plain
    }
  }
  if (!plan.title.empty())
    c.text(plan.title, std::max(10, pt_px(cfg.title_size, dpi)), c.width() / 2.0, mm_to_px(std::max(0.0, cfg.margin_top), dpi),
           TITLE, TextAnchor::TopCenter);

  // border_width counts pixels at 150 dpi, so 2 becomes 8 px at 600 dpi. With the border off b is
  // still 1, because the outline of a missing crop needs it.
  const int b = cfg.border ? std::max(1, static_cast<int>(std::nearbyint(cfg.border_width * dpi / 150.0))) : 1;
  const int caption_px = std::max(9, pt_px(cfg.caption_size, dpi));
  for (const auto& zone : plan.zones) {
    if (zone.h <= 0) continue;
    if (!zone.name.empty() && cfg.show_zone_names) {
      c.text(zone.name, std::max(10, pt_px(7.5, dpi)), mm_to_px(zone.x, dpi), mm_to_px(zone.y + 0.4, dpi), ZONE_NAME,
             TextAnchor::TopLeft);
      if (zone.header_h > 0) {
        const int y = mm_to_px(zone.y + zone.header_h - 0.6, dpi);
        c.fill(mm_to_px(zone.x, dpi), y, mm_to_px(zone.x + zone.w, dpi), y + 1, ZONE_RULE);
      }
    }
    for (const auto& p : zone.placements) {
      const auto img = p.item ? try_load(loader, *p.item) : nullptr;
      if (!img || img->empty()) {
        c.outline(mm_to_px(p.cell_x, dpi), mm_to_px(p.cell_y, dpi), mm_to_px(p.cell_x + p.cell_w, dpi),
                  mm_to_px(p.cell_y + p.cell_h, dpi), b, MISSING);
        // A missing crop gets neither caption nor duplicate mark, since both are placed by the
        // size of the fitted image.
        continue;
      }
      // The result can be smaller than the planned box, so border, caption and mark below use its
      // own size. The minimum of 1 keeps tiny boxes from rounding to zero pixels.
      const RgbImage fitted = fit_into(*img, std::max(1, mm_to_px(p.img_w, dpi)), std::max(1, mm_to_px(p.img_h, dpi)), enlarge);
      const int x = mm_to_px(p.img_x, dpi), y = mm_to_px(p.img_y, dpi);
      c.paste(fitted, x, y);
      if (cfg.border) c.outline(x, y, x + fitted.width, y + fitted.height, b, cfg.border_color);
      if (p.has_caption && !p.label.empty()) {
        const std::string label = fit_text(p.label, caption_px, mm_to_px(p.cell_w, dpi));
        c.text(label, caption_px, x + fitted.width / 2.0, mm_to_px(p.caption_y, dpi), CAPTION, TextAnchor::TopCenter);
      }
      // The mark is grown by its own thickness t on each side, 5 px at 300 dpi, to lie around the
      // crop. A duplicate outranks a photo: dup of 2 or more is red, another non-zero value
      // orange, and the photo colour needs dup 0.
      if (mark_duplicates && p.item) {
        const int t = std::max(2, static_cast<int>(std::nearbyint(dpi / 55.0)));
        const bool dup = p.item->dup != 0;
        if (dup || p.item->photo)
          c.outline(x - t, y - t, x + fitted.width + t, y + fitted.height + t, t,
                    dup ? (p.item->dup >= 2 ? DUP_CONFIRMED : DUP_SUSPECT) : PHOTO);
      }
    }
  }
  // A second pass, so that totals land on top of the crops of all frames. The sum at the right and
  // the note at the left start about 4.6 mm above the frame's bottom; for 50 px text the note is
  // 36 px high and sits 6 px lower.
  for (const auto& zone : plan.zones) {
    const auto [text, note] = zone_total_text(zone, cfg);
    if (text.empty()) continue;
    const int s = std::max(10, pt_px(cfg.total_size, dpi));
    const int top = mm_to_px(zone.y + zone.h - 4.6, dpi);
    c.text(text, s, mm_to_px(zone.x + zone.w, dpi), top, TOTAL, TextAnchor::TopRight);
    if (!note.empty())
      c.text(note, std::max(9, static_cast<int>(0.72 * s)), mm_to_px(zone.x, dpi), top + static_cast<int>(0.12 * s),
             TOTAL_NOTE, TextAnchor::TopLeft);
  }
  if (plan.cut_y && cfg.cut_line) draw_cut_line(c, cfg, page_w_mm, *plan.cut_y, dpi);
  // With a 10 mm bottom margin the text starts 7.5 mm above the page edge.
  if (cfg.page_number && !plan.footer.empty())
    c.text(plan.footer, std::max(9, pt_px(8, dpi)), c.width() / 2.0,
           c.height() - mm_to_px(std::max(0.0, cfg.margin_bottom) * 0.5 + 2.5, dpi), PAGE_NO, TextAnchor::TopCenter);
  return c.image();
}

std::vector<RgbImage> build_preview_pages(std::span<const PagePlan> plans, const LayoutConfig& config,
                                          const ImageLoader& loader, const ProgressFn& progress, int fit_width,
                                          int fit_height) {
  std::vector<RgbImage> pages;
  const int n = static_cast<int>(plans.size());
  pages.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    RgbImage page = render_page(plans[static_cast<std::size_t>(i)], config, loader, false);
    if (fit_width > 0 && fit_height > 0) page = fit_into(std::move(page), fit_width, fit_height);
    pages.push_back(std::move(page));
    // Reported after the page is stored and counted from 1, so the last call has both numbers
    // equal; an empty plan makes no call.
    if (progress) progress(i + 1, n, "预览第 " + std::to_string(i + 1) + " / " + std::to_string(n) + " 页");
  }
  return pages;
}

}  // namespace velmora
