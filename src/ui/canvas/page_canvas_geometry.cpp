/*
 * Converts between paper millimetres and canvas points, and works out what lies under the pointer.
 * canvas_geometry places the page rectangles; the other page functions take those rectangles
 * together with the plans, matched by index, and stop at the shorter list. Some build lists of
 * boxes for items, totals and buttons, which the hit tests then search. The last group is plain
 * arithmetic for dragging, resizing and short animations. Nothing is remembered between calls, so
 * boxes have to be rebuilt after the plans or page rectangles change.
 */
#include "ui/canvas/page_canvas_geometry.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "layout/page_rendering.h"
#include "ui/shell/theme.h"

namespace velmora {

namespace {

constexpr double MM_PER_POINT = 25.4 / 72.0;

PageMm usable(PageMm mm) {
  // A zero, negative, infinite or NaN size falls back to the default page, which keeps the later
  // divisions by width sound. The negated comparison is what catches NaN, since NaN > 0 is false.
  if (!(mm.w > 0) || !(mm.h > 0) || !std::isfinite(mm.w) || !std::isfinite(mm.h)) return {};
  return mm;
}

// The button lies wholly outside the page, beside its left or right edge, centred on the given
// height.
QRectF button_at(const QRectF& page, bool left, double centre_y) {
  const double x = left ? page.left() - canvas::BUTTON_OUT - canvas::BUTTON_D : page.right() + canvas::BUTTON_OUT;
  return {x, centre_y - canvas::BUTTON_D / 2, canvas::BUTTON_D, canvas::BUTTON_D};
}

}  // namespace

std::vector<ZoneBand> default_zone_bands() { return {{0.0, 0.48}, {0.52, 1.0}}; }

// Stacks the pages in one centred column, all the same size, with room for a label and a gap after
// each. A zoom that is not a positive finite number counts as 1.
CanvasGeometry canvas_geometry(QSizeF visible, PageMm mm, int count, double zoom) {
  mm = usable(mm);
  if (!std::isfinite(zoom) || zoom <= 0) zoom = 1.0;
  CanvasGeometry g;
  g.page_w = std::max(canvas::MIN_PAGE_W, (visible.width() - 2 * canvas::GUTTER) * zoom);
  g.page_h = g.page_w * mm.h / mm.w;
  // When the zoom or the minimum width makes the page wider than the visible area, the view grows
  // with it and keeps a gutter on both sides.
  const double view_w = std::max(visible.width(), g.page_w + 2 * canvas::GUTTER);
  const double x = (view_w - g.page_w) / 2;
  double y = canvas::PAGE_MARGIN;
  for (int i = 0; i < count; ++i) {
    g.pages.emplace_back(x, y, g.page_w, g.page_h);
    y += g.page_h + canvas::PAGE_GAP + canvas::LABEL_H;
  }
  // With no pages, the room of one page is still reserved, so the view keeps a sensible height.
  if (count <= 0) y += g.page_h + canvas::PAGE_GAP + canvas::LABEL_H;
  g.view = QSizeF(view_w, std::max(visible.height(), y));
  return g;
}

// Canvas points per millimetre, taken from the width alone: a 210 mm page drawn 420 wide gives 2.
double page_scale(const QRectF& page, PageMm mm) { return page.width() / usable(mm).w; }

// At scale 2, with the page's corner at (20, 30), the paper point (10, 15) mm lands on (40, 60).
QRectF mm_to_canvas(const QRectF& page, PageMm mm, double x, double y, double w, double h) {
  const double s = page_scale(page, mm);
  return {page.x() + x * s, page.y() + y * s, w * s, h * s};
}

std::vector<PlacementRect> placement_rects(std::span<const PagePlan> plans, std::span<const QRectF> pages, PageMm mm) {
  std::vector<PlacementRect> out;
  for (std::size_t i = 0; i < plans.size() && i < pages.size(); ++i) {
    for (const ZonePlan& zone : plans[i].zones) {
      if (zone.h <= 0 || zone.cell_w <= 0) continue;
      for (const Placement& p : zone.placements) {
        // Each entry keeps a pointer to its placement inside the plans, so the list must not
        // outlive them. The cell is made at least as tall as the image, so an image that overflows
        // its cell downwards can still be hit there.
        out.push_back({static_cast<int>(i), zone.index, p.zone_slot,
                       mm_to_canvas(pages[i], mm, p.cell_x, p.cell_y, p.cell_w, std::max(p.cell_h, p.img_h)),
                       mm_to_canvas(pages[i], mm, p.img_x, p.img_y, p.img_w, p.img_h), &p});
      }
    }
  }
  return out;
}

// Where cells overlap, the earliest in the list wins.
std::optional<PlacementRect> placement_at(std::span<const PlacementRect> rects, QPointF point) {
  for (const PlacementRect& r : rects)
    if (r.cell.contains(point)) return r;
  return std::nullopt;
}

// Reverses mm_to_canvas for the page under the point, then asks the plan for the slot. Once a page
// contains the point the search ends, even if no slot is hit.
std::optional<SlotHit> point_to_slot(QPointF point, std::span<const PagePlan> plans, std::span<const QRectF> pages,
                                     PageMm mm) {
  for (std::size_t i = 0; i < plans.size() && i < pages.size(); ++i) {
    if (!pages[i].contains(point)) continue;
    const double s = page_scale(pages[i], mm);
    const auto hit = slot_at_mm(plans[i], (point.x() - pages[i].x()) / s, (point.y() - pages[i].y()) / s);
    if (!hit) return std::nullopt;
    return SlotHit{static_cast<int>(i), hit->zone, hit->slot};
  }
  return std::nullopt;
}

std::optional<int> page_at(QPointF point, std::span<const QRectF> pages) {
  for (std::size_t i = 0; i < pages.size(); ++i)
    if (pages[i].contains(point)) return static_cast<int>(i);
  return std::nullopt;
}

// Two bands are used only when the page is cut and both the plan and the global list have two;
// otherwise one band covers the whole page.
std::vector<ZoneBand> page_bands(const PagePlan* plan, std::span<const ZoneBand> global) {
  if (plan && plan->cut_y && plan->zones.size() >= 2 && global.size() >= 2) return {global[0], global[1]};
  return {{0.0, 1.0}};
}

// With no pages, or on a page without a cut, the answer is zone 0; a point off every page gives no
// zone. On an 800-point page a point 480 below the top is at 0.6, which the default bands put in
// zone 1. A point in the gap between them, such as 0.5, falls back to zone 0.
std::optional<int> zone_at(QPointF point, std::span<const QRectF> pages, std::span<const PagePlan> plans,
                           std::span<const ZoneBand> bands) {
  if (pages.empty()) return 0;
  const auto page = page_at(point, pages);
  if (!page) return std::nullopt;
  const auto i = static_cast<std::size_t>(*page);
  if (i < plans.size() && !plans[i].cut_y) return 0;
  const double fraction = (point.y() - pages[i].top()) / std::max(1e-9, pages[i].height());
  for (std::size_t b = 0; b < bands.size(); ++b)
    if (fraction >= bands[b].first && fraction <= bands[b].second) return static_cast<int>(b);
  return 0;
}

QFont canvas_font(double size, bool bold, const QPaintDevice* device) {
  QFont font(QString::fromUtf8(theme::font_family()));
  const double dpi = device && device->logicalDpiY() > 0 ? device->logicalDpiY() : 96.0;
  // Canvas sizes are points of the view, i.e. device-independent pixels.
  font.setPointSizeF(std::max(1.0, size) * 72.0 / dpi);
  font.setBold(bold);
  return font;
}

std::vector<FrameBox> frame_total_boxes(std::span<const PagePlan> plans, std::span<const QRectF> pages, PageMm mm,
                                        const LayoutConfig* layout, const QPaintDevice* device) {
  std::vector<FrameBox> out;
  for (std::size_t i = 0; i < plans.size() && i < pages.size(); ++i) {
    const double scale = page_scale(pages[i], mm);
    // The total is printed at `total_size` points of paper: on the canvas that is its size in mm
    // times the canvas's points per mm.
    const double size = std::max(7.0, (layout ? layout->total_size : 10.0) * MM_PER_POINT * scale);
    const QFontMetricsF metrics(canvas_font(size, true, device));
    for (const ZonePlan& zone : plans[i].zones) {
      const std::string text = layout ? zone_total_text(zone, *layout).first : zone.total_text;
      if (text.empty() || zone.h <= 0) continue;
      const double right = pages[i].x() + (zone.x + zone.w) * scale;
      // The box starts 4.6 mm above the zone's bottom edge and runs downwards from there by 1.15
      // text sizes, with 3 points of margin on each side. It is aligned to the zone's right edge.
      const double baseline = pages[i].y() + (zone.y + zone.h - 4.6) * scale;
      const double width = metrics.horizontalAdvance(QString::fromStdString(text));
      out.push_back({static_cast<int>(i), zone.index,
                     QRectF(QPointF(right - width - 3, baseline - 3), QPointF(right + 3, baseline + 1.15 * size + 3))});
    }
  }
  return out;
}

std::vector<FrameBox> lock_button_rects(std::span<const PagePlan> plans, std::span<const QRectF> pages,
                                        std::span<const ZoneBand> bands) {
  std::vector<FrameBox> out;
  for (std::size_t i = 0; i < plans.size() && i < pages.size(); ++i) {
    const std::vector<ZoneBand> own = page_bands(&plans[i], bands);
    for (const ZonePlan& zone : plans[i].zones) {
      // A negative index is raised to 0 before the unsigned cast, which would otherwise turn it
      // into a huge number. An index past the end uses the last band, so a zone on an uncut page
      // gets the whole-page band.
      const ZoneBand band = own[std::min(own.size() - 1, static_cast<std::size_t>(std::max(0, zone.index)))];
      const double centre = pages[i].top() + (band.first + band.second) / 2 * pages[i].height();
      out.push_back({static_cast<int>(i), zone.index, button_at(pages[i], true, centre)});
    }
  }
  return out;
}

// Gives one button per page that has zones, halfway down the right edge, always filed under zone
// 0. Fewer than two global bands means there is nothing to split into, so the list is empty.
std::vector<FrameBox> split_button_rects(std::span<const PagePlan> plans, std::span<const QRectF> pages,
                                         std::span<const ZoneBand> bands) {
  std::vector<FrameBox> out;
  if (bands.size() < 2) return out;
  for (std::size_t i = 0; i < plans.size() && i < pages.size(); ++i) {
    if (plans[i].zones.empty()) continue;
    out.push_back({static_cast<int>(i), 0, button_at(pages[i], false, pages[i].center().y())});
  }
  return out;
}

// grow enlarges the target on every side for the test only; the returned box keeps its drawn size.
std::optional<FrameBox> box_at(std::span<const FrameBox> boxes, QPointF point, double grow) {
  for (const FrameBox& box : boxes)
    if (box.rect.adjusted(-grow, -grow, grow, grow).contains(point)) return box;
  return std::nullopt;
}

QPointF corner_point(const QRectF& rect, Corner corner) {
  switch (corner) {
    case Corner::top_left: return rect.topLeft();
    case Corner::top_right: return rect.topRight();
    case Corner::bottom_left: return rect.bottomLeft();
    case Corner::bottom_right: return rect.bottomRight();
  }
  return rect.topLeft();
}

Corner opposite(Corner corner) {
  switch (corner) {
    case Corner::top_left: return Corner::bottom_right;
    case Corner::top_right: return Corner::bottom_left;
    case Corner::bottom_left: return Corner::top_right;
    case Corner::bottom_right: return Corner::top_left;
  }
  return Corner::bottom_right;
}

// Picks the nearest corner within the radius, counting the radius itself. On a small rectangle
// several corners may be in reach: with distances 8 and 5 and a radius of 10, the second wins.
std::optional<Corner> corner_at(const QRectF& rect, QPointF point, double radius) {
  std::optional<Corner> best;
  double best_d = radius;
  for (Corner c : {Corner::top_left, Corner::top_right, Corner::bottom_left, Corner::bottom_right}) {
    const QPointF d = corner_point(rect, c) - point;
    const double distance = std::hypot(d.x(), d.y());
    if (distance <= best_d) best = c, best_d = distance;
  }
  return best;
}

// The scale follows the ratio of distances: from 1.0, moving from 100 to 150 asks for 1.5 before
// the clamp. The divisor is at least 8, so a drag that begins almost on the reference point does
// not jump. A result that is not finite keeps the start scale.
double resize_scale(double start_scale, double start_distance, double distance) {
  const double scale = start_scale * distance / std::max(8.0, start_distance);
  return std::isfinite(scale) ? std::clamp(scale, ITEM_SCALE_MIN, ITEM_SCALE_MAX) : start_scale;
}

// The factor is relative to the size at the start of the drag: 1.5 from a start of 0.75 stretches
// the drawn box by 2.
double live_factor(double scale, double start_scale) { return std::clamp(scale / std::max(0.01, start_scale), 0.05, 6.0); }

// The edges nearest the anchor stay still while the opposite ones move. For a base from 0 to 100
// with the anchor at 100 and factor 1.5, the width becomes 150 and the left edge moves to -50.
QRectF live_box(const QRectF& base, QPointF anchor, double factor) {
  const double w = base.width() * factor;
  const double h = base.height() * factor;
  const double x = anchor.x() <= base.center().x() ? base.left() : base.right() - w;
  const double y = anchor.y() <= base.center().y() ? base.top() : base.bottom() - h;
  return {x, y, w, h};
}

// Each side has its own minimum, so a very thin image may lose its proportions.
QSizeF ghost_size(QSizeF image) {
  return {std::max(canvas::GHOST_MIN, image.width() * canvas::GHOST_SCALE),
          std::max(canvas::GHOST_MIN, image.height() * canvas::GHOST_SCALE)};
}

std::pair<double, double> slot_offset_mm(QPointF point, const QRectF& page, PageMm mm, const ZonePlan& zone, int slot) {
  const double s = page_scale(page, mm);
  return slot_offset_mm(zone, slot, (point.x() - page.x()) / s, (point.y() - page.y()) / s);
}

// Holds full strength for the first 35% of the time, then fades linearly to zero. At 67.5% the
// fade is 0.5, so an "ok" flash shows at 0.46. Other states also pulse four times between 86% and
// 100% of the fade.
double flash_opacity(const std::string& state, double start, double end, double now) {
  const double progress = std::clamp(1.0 - (end - now) / std::max(0.01, end - start), 0.0, 1.0);
  const double fade = progress <= 0.35 ? 1.0 : std::max(0.0, 1.0 - (progress - 0.35) / 0.65);
  if (state == "ok") return 0.92 * fade;
  return fade * (0.86 + 0.14 * std::fabs(std::sin(progress * 4 * std::numbers::pi)));
}

double default_flash_seconds(const std::string& state) { return state == "ok" ? 0.35 : 1.2; }

// The swing starts at up to 10 points and shrinks linearly, reaching zero at SHAKE_SECONDS and
// staying there.
double shake_offset(double t) {
  if (t < 0) return 0.0;
  return std::sin(t * 42) * 10 * std::max(0.0, 1 - t / canvas::SHAKE_SECONDS);
}

}  // namespace velmora
