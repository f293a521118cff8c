// Geometry of the page canvas as plain functions: where the pages, frames, placements, frame
// totals and the lock and split buttons lie in canvas points (origin top-left, y downwards), and
// the reverse questions a pointer asks (which slot, which frame, which button), in canvas terms
// over the mm answers of layout/frame_hits.h. Also the two animation curves (flash opacity,
// lock-button shake).
//
// Main thread only where a font is measured (`frame_total_boxes`); everything else is pure.
// Nothing here throws.
#pragma once

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// The plan records have a member named like Qt's `slots` keyword macro.
#pragma push_macro("slots")
#undef slots
#include "core/records.h"
#include "layout/frame_hits.h"
#include "layout/frame_locks.h"
#include "layout/page_plan.h"
#include "layout/zone_slots.h"
#pragma pop_macro("slots")

class QPaintDevice;

namespace velmora {

namespace canvas {
inline constexpr double PAGE_MARGIN = 14;     ///< above the first page
inline constexpr double PAGE_GAP = 16;        ///< between pages, plus the label strip
inline constexpr double LABEL_H = 18;
inline constexpr double GUTTER = 34;          ///< on each side of the pages
inline constexpr double MIN_PAGE_W = 160;
inline constexpr double BUTTON_D = 24;        ///< lock and split buttons
inline constexpr double BUTTON_OUT = 2;       ///< buttons sit this far outside the page edge
inline constexpr double BUTTON_HIT_GROW = 10;
inline constexpr double HANDLE = 9;           ///< corner handles
inline constexpr double HANDLE_HIT = 8;
inline constexpr double GHOST_SCALE = 0.25;
inline constexpr double GHOST_MIN = 14;
inline constexpr double DRAG_THRESHOLD = 3;
inline constexpr double SELECT_GROW = 3;      ///< selection outline around the image
inline constexpr double SHAKE_SECONDS = 0.7;
inline constexpr double ZOOM_MIN = 0.5;
inline constexpr double ZOOM_MAX = 4.0;
/// Room kept above an item scrolled to (its badge and handles show).
inline constexpr double SCROLL_MARGIN = 36;
}  // namespace canvas

/// Page size in mm.
struct PageMm {
  double w = 210.0;
  double h = 297.0;
};

/// The bands used when the controller gave none.
std::vector<ZoneBand> default_zone_bands();

/// Page rectangles and the size of the view holding them.
struct CanvasGeometry {
  double page_w = 0.0;
  double page_h = 0.0;
  std::vector<QRectF> pages;
  QSizeF view;
};
/// `count` pages one below the other for a visible area and a canvas zoom. With `count` 0 the
/// geometry still has the page size (for the placeholder page) but no rectangles.
CanvasGeometry canvas_geometry(QSizeF visible, PageMm mm, int count, double zoom);

/// Points per mm on a page rectangle.
double page_scale(const QRectF& page, PageMm mm);
/// A rectangle in mm on `page` in canvas points.
QRectF mm_to_canvas(const QRectF& page, PageMm mm, double x, double y, double w, double h);

/// A placement on the canvas.
struct PlacementRect {
  int page = 0;
  int zone = 0;
  int slot = 0;  ///< `zone_slot`
  QRectF cell;   ///< the cell, at least as tall as the image
  QRectF image;  ///< the printed image
  const Placement* placement = nullptr;
};
/// Every placement of every drawn frame (height and cell width above 0), in plan order.
std::vector<PlacementRect> placement_rects(std::span<const PagePlan> plans, std::span<const QRectF> pages, PageMm mm);
/// The first placement whose cell contains the point.
std::optional<PlacementRect> placement_at(std::span<const PlacementRect> rects, QPointF point);

/// (page, frame, slot in the frame).
struct SlotHit {
  int page = 0;
  int zone = 0;
  int slot = 0;
};
/// The slot under the point on the frames' capacity grids, so that a frame holding two images
/// still offers the cells below them; absent outside every frame.
std::optional<SlotHit> point_to_slot(QPointF point, std::span<const PagePlan> plans, std::span<const QRectF> pages,
                                     PageMm mm);

/// The page under the point: its plan index (the drawn index for a page beyond the plans).
std::optional<int> page_at(QPointF point, std::span<const QRectF> pages);
/// The frame bands of one page: the global two for a page with a cut line and two frames,
/// otherwise the whole page.
std::vector<ZoneBand> page_bands(const PagePlan* plan, std::span<const ZoneBand> global);
/// The frame under the point for external drops and frame selection: 0 anywhere without pages;
/// 0 on a page without cut line; else the first global band holding the point, else 0; absent
/// outside every page.
std::optional<int> zone_at(QPointF point, std::span<const QRectF> pages, std::span<const PagePlan> plans,
                           std::span<const ZoneBand> bands);

/// A frame's box on the canvas.
struct FrameBox {
  int page = 0;
  int zone = 0;
  QRectF rect;
};
/// The canvas font at `size` points of the view (device-independent pixels), bold when asked.
QFont canvas_font(double size, bool bold, const QPaintDevice* device = nullptr);
/// The printed total of each frame that has one, only around its text (so clicking the bottom strip
/// beside it does not edit it). Without a configuration the frames' own texts and size 10 are used.
std::vector<FrameBox> frame_total_boxes(std::span<const PagePlan> plans, std::span<const QRectF> pages, PageMm mm,
                                        const LayoutConfig* layout, const QPaintDevice* device = nullptr);
/// One lock button per frame, left of the page, centred on the frame's band.
std::vector<FrameBox> lock_button_rects(std::span<const PagePlan> plans, std::span<const QRectF> pages,
                                        std::span<const ZoneBand> bands);
/// One split button per page with frames, right of the page, centred; none unless two global
/// bands are set. `zone` is unused (0).
std::vector<FrameBox> split_button_rects(std::span<const PagePlan> plans, std::span<const QRectF> pages,
                                         std::span<const ZoneBand> bands);
/// The first box whose rectangle grown by `grow` contains the point.
std::optional<FrameBox> box_at(std::span<const FrameBox> boxes, QPointF point, double grow = 0.0);

// --- resizing and dragging ------------------------------------------------------------------------

/// Corners of a selection rectangle: top-left, top-right, bottom-left, bottom-right.
enum class Corner { top_left, top_right, bottom_left, bottom_right };
QPointF corner_point(const QRectF& rect, Corner corner);
/// The diagonally opposite corner, which stays put while the other is dragged.
Corner opposite(Corner corner);
/// The corner within `radius` of the point (nearest first), if any.
std::optional<Corner> corner_at(const QRectF& rect, QPointF point, double radius = canvas::HANDLE_HIT);
/// The item's new scale for a pointer `distance` from the anchor: start scale × distance ÷
/// max(8, start distance), clamped to ITEM_SCALE_MIN..ITEM_SCALE_MAX.
double resize_scale(double start_scale, double start_distance, double distance);
/// The live factor drawn on the canvas: scale ÷ start scale, clamped to 0.05..6.
double live_factor(double scale, double start_scale);
/// `base` scaled by `factor` with the anchor's sides fixed (left when the anchor lies in the left
/// half, top when it lies in the upper half).
QRectF live_box(const QRectF& base, QPointF anchor, double factor);
/// The drag ghost for an image: a quarter of its size, at least 14 points each way.
QSizeF ghost_size(QSizeF image);
/// A release point's offset in mm from the centre of `slot`'s cell on the frame's capacity grid.
std::pair<double, double> slot_offset_mm(QPointF point, const QRectF& page, PageMm mm, const ZonePlan& zone, int slot);

// --- animation -----------------------------------------------------------------------------------

/// Opacity of a flash at `now` (seconds, same clock as start and end): "ok" holds 0.92 until 35 %
/// of the time and fades; other states fade the same way with two pulses.
double flash_opacity(const std::string& state, double start, double end, double now);
/// Seconds a flash lasts when the caller gives none: 0.35 for "ok", 1.2 otherwise.
double default_flash_seconds(const std::string& state);
/// Horizontal offset of a shaking lock button `t` seconds after the shake started.
double shake_offset(double t);

}  // namespace velmora
