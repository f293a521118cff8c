/*
 * Draws the page column and what lies over it (lock and split buttons, selection, drag ghost,
 * flash) and tells which of these a point hits. The setters store state; those that change the
 * page layout call `relayout_pages()`, which rebuilds `geometry_`, while the others only ask for a
 * repaint. Painting and `hit_at()` both derive placements and buttons anew from `plans_` and
 * `geometry_` on each call, so what is drawn and what can be grabbed agree. Placements point into
 * `plans_`, so one must not be kept across `set_plans()` or `clear()`. A single timer drives
 * flashes and lock shakes and stops once neither is running.
 */
#include "ui/canvas/page_view.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>
#include <QPixmap>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "core/records.h"
#include "ui/shell/theme.h"

namespace velmora {

namespace {

// Any state other than "ok" and "warn", an empty one included, gives red.
const QColor& flash_colour(const std::string& state) {
  if (state == "ok") return theme::FLASH_OK_BLUE();
  if (state == "warn") return theme::PURE_YELLOW();
  return theme::WECHAT_RED();
}

// Takes the colour by value, so the shared constants below keep their own alpha; the clamp keeps
// computed opacities within the range Qt accepts.
QColor with_alpha(QColor colour, double alpha) {
  colour.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
  return colour;
}

QColor grey(double level, double alpha = 1.0) { return theme::rgba(level, level, level, alpha); }

// These colours are function-local statics: each is built on first use, and the returned reference
// stays valid for the rest of the run.
const QColor& DROP_BLUE() {
  static const QColor c = theme::rgba(0.22, 0.62, 1.0);
  return c;
}
const QColor& BADGE_BLUE() {
  static const QColor c = theme::rgba(0.1, 0.46, 0.9, 0.92);
  return c;
}
const QColor& FRAME_BLUE() {
  static const QColor c = theme::rgba(0.2, 0.55, 0.98);
  return c;
}
const QColor& GHOST_LINE() {
  static const QColor c = theme::rgba(0.18, 0.47, 0.9, 0.95);
  return c;
}
const QColor& MERGED_ORANGE() {
  static const QColor c = theme::rgba(0.95, 0.62, 0.16, 0.95);
  return c;
}
const QColor& BUTTON_DARK() {
  static const QColor c = grey(0.16, 0.9);
  return c;
}

/// A soft drop shadow under a page: black 0.65 at the edge fading over 8 points, 2 points down.
void draw_shadow(QPainter& p, const QRectF& page) {
  const QRectF base = page.translated(0, 2);
  p.setPen(Qt::NoPen);
  // The rounded rectangles overlap, so their alphas add up towards the page: a point 8 out lies
  // under the faintest one only (about 0.015), one at the edge under all eight. The callers then
  // fill the page white over the middle.
  for (int k = 8; k >= 1; --k) {
    p.setBrush(theme::rgba(0, 0, 0, 0.65 * 0.18 * (1.0 - (k - 1) / 8.0)));
    p.drawRoundedRect(base.adjusted(-k, -k, k, k), k, k);
  }
}

/// A padlock drawn into `box`: a rounded body and a shackle, open with its left leg lifted.
void draw_padlock(QPainter& p, const QRectF& box, bool closed) {
  const double cx = box.center().x();
  const QRectF body(box.left() + 1, box.top() + box.height() * 0.46, box.width() - 2, box.height() * 0.54);
  const double half = box.width() * 0.26;
  // For a 12 point box an open lock lifts the shackle by 2.4, which puts its top 1.6 above the
  // box.
  const double lift = closed ? 0.0 : box.height() * 0.2;
  const double top = box.top() + 0.8 - lift;
  QPainterPath shackle;
  shackle.moveTo(cx + half, body.top());
  shackle.lineTo(cx + half, top + half);
  // The arc starts at the right end of its circle, where the line above stopped, and runs
  // counter-clockwise over the top to the left end, so the path needs no joining segment.
  shackle.arcTo(QRectF(cx - half, top, 2 * half, 2 * half), 0, 180);
  // A closed shackle reaches the body on both sides. Open, the left leg ends short: in a 12 point
  // box 2.4 + 0.96 = 3.36 above the body, while the right leg still touches it.
  shackle.lineTo(cx - half, closed ? body.top() : body.top() - lift - box.height() * 0.08);
  QPen pen(Qt::white, std::max(1.2, box.width() * 0.14));
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawPath(shackle);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRoundedRect(body, 1.6, 1.6);
}

/// A sheet, whole or cut in two halves, drawn landscape and turned a quarter to the left.
void draw_split_symbol(QPainter& p, const QRectF& box, bool merged) {
  // The rotation and the moved origin must not leak into later drawing, hence the save and restore
  // around the symbol.
  p.save();
  p.translate(box.center());
  p.rotate(-90);
  const QRectF sheet(-box.width() / 2, -box.height() * 0.36, box.width(), box.height() * 0.72);
  p.setPen(QPen(Qt::white, 1.4));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(sheet, 1.5, 1.5);
  // The line is vertical in the turned coordinates and so appears as a horizontal cut across an
  // upright sheet on the screen.
  if (!merged) p.drawLine(QPointF(0, sheet.top()), QPointF(0, sheet.bottom()));
  p.restore();
}

}  // namespace

PageView::PageView(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(false);
  // Integer division gives 33 ms a tick. The timer is not started here but by `flash_canvas()` and
  // `shake_lock()`.
  anim_timer_.setInterval(1000 / 30);
  QObject::connect(&anim_timer_, &QTimer::timeout, this, [this] { tick(); });
  long_press_.setSingleShot(true);
  long_press_.setInterval(2000);
  QObject::connect(&long_press_, &QTimer::timeout, this, [this] { long_pressed(); });
  setMouseTracking(true);  // for the cursor over images and handles
  setFocusPolicy(Qt::ClickFocus);
  // Gives `geometry_` a page size from the start, so that the placeholder can be drawn before any
  // pages arrive.
  relayout_pages();
}

// --- handing over -----------------------------------------------------------------------------

void PageView::set_pages(std::vector<QImage> pages, std::vector<QString> labels) {
  pages_ = std::move(pages);
  labels_ = std::move(labels);
  // The cache runs parallel to `pages_` and is checked by size only, so it must be emptied here:
  // new images at an unchanged page size would otherwise show the old pixmaps.
  scaled_pages_.assign(pages_.size(), QPixmap());
  relayout_pages();
}

void PageView::set_plans(std::vector<PagePlan> plans, PageMm page_mm, std::optional<LayoutConfig> layout,
                         std::shared_ptr<const Project> snapshot) {
  // The old plans go before the snapshot they point into.
  plans_ = std::move(plans);
  snapshot_ = std::move(snapshot);
  // Falls back to 210 × 297 unless both sides are above 0; a NaN side fails the comparison too.
  page_mm_ = page_mm.w > 0 && page_mm.h > 0 ? page_mm : PageMm{};
  layout_ = std::move(layout);
  relayout_pages();
}

void PageView::set_zone_bands(std::vector<ZoneBand> bands, std::vector<QString> names) {
  // Bands affect buttons and overlays but not the page rectangles, so a repaint is enough.
  bands_ = std::move(bands);
  band_names_ = std::move(names);
  update();
}

// Drops the content and everything that refers to it. The lock map, zone bands, page size, zoom
// and a running flash are kept.
void PageView::clear() {
  pages_.clear();
  labels_.clear();
  scaled_pages_.clear();
  plans_.clear();
  snapshot_.reset();
  selected_.reset();
  selected_frame_.reset();
  drag_state.reset();
  resize_state.reset();
  long_press_.stop();
  own_scales_.clear();
  hover_ = {};
  relayout_pages();
}

void PageView::enable_drop() { setAcceptDrops(true); }

double PageView::page_width_px() const { return geometry_.page_w; }

// Item and frame selection exclude each other. Passing no path clears both, because the frame is
// reset in either case.
void PageView::set_selected(std::optional<std::string> path) {
  selected_ = std::move(path);
  selected_frame_.reset();
  update();
}

// Unlike `set_selected()`, passing nothing here leaves a selected item alone.
void PageView::set_selected_frame(std::optional<std::pair<int, int>> frame) {
  selected_frame_ = frame;
  if (frame) selected_.reset();
  update();
}

void PageView::set_drop_hover(DropHover hover) {
  hover_ = hover;
  update();
}

void PageView::set_zoom(double zoom) {
  // `std::clamp` would let a NaN through into every page rectangle; infinities are refused as well
  // rather than clamped.
  if (!std::isfinite(zoom)) return;
  // The same fraction of the content height stays at the centre of the visible area.
  QScrollArea* area = scroll_area();
  const double visible_h = visible_size().height();
  const double before = std::max(1.0, geometry_.view.height());
  // Has to be read before `relayout_pages()` replaces the geometry. With scroll value 300, visible
  // height 600 and content 2000 the fraction is 0.3; if the content grows to 4000, the new value
  // is 0.3 × 4000 − 300 = 900.
  const double fraction = area ? (area->verticalScrollBar()->value() + visible_h / 2) / before : 0.0;
  zoom_ = std::clamp(zoom, canvas::ZOOM_MIN, canvas::ZOOM_MAX);
  relayout_pages();
  if (area) scroll_to_y(fraction * geometry_.view.height() - visible_h / 2);
}

// --- geometry -----------------------------------------------------------------------------------

QScrollArea* PageView::scroll_area() const {
  // A scroll area holds its widget inside a viewport, so the area is the grandparent. Null means
  // the view stands on its own, which switches sizing to the fallback width and turns the
  // scrolling methods into no-ops.
  QWidget* viewport = parentWidget();
  auto* area = viewport ? qobject_cast<QScrollArea*>(viewport->parentWidget()) : nullptr;
  return area && area->widget() == this ? area : nullptr;
}

QSizeF PageView::visible_size() const {
  if (QScrollArea* area = scroll_area()) {
    // Measured as if the vertical scroll bar were always there: the page width must not depend on
    // whether the pages it sizes need a scroll bar, or the two would chase each other.
    const int frame = 2 * area->frameWidth();
    const int bar = area->verticalScrollBar() ? area->verticalScrollBar()->sizeHint().width() : 0;
    return QSizeF(std::max(0, area->width() - frame - bar), std::max(0, area->height() - frame));
  }
  // Outside a scroll area the last width given to `relayout_pages()` counts, or the widget's own
  // width if none was given.
  return QSizeF(fallback_width_ > 0 ? fallback_width_ : width(), height());
}

// A width of 0 or less leaves the remembered one in force. The geometry is rebuilt from scratch
// each time, so the shift below never adds up over several calls.
void PageView::relayout_pages(int width) {
  if (width > 0) fallback_width_ = width;
  geometry_ = canvas_geometry(visible_size(), page_mm_, page_count(), zoom_);
  if (scroll_area()) {
    const QSize need(static_cast<int>(std::ceil(geometry_.view.width())),
                     static_cast<int>(std::ceil(geometry_.view.height())));
    // Changing the minimum size can resize the widget, and `resizeEvent()` comes back here;
    // setting it only when it differs ends that loop. The sizes are rounded up so that no fraction
    // of a point is cut off.
    if (minimumSize() != need) setMinimumSize(need);
  }
  // Centred in the view, which the scroll area may have made wider than the pages need.
  x_shift_ = std::max(0.0, (this->width() - geometry_.view.width()) / 2);
  // From here on the page rectangles are in widget coordinates, the same ones that painting and
  // pointer positions use.
  for (QRectF& page : geometry_.pages) page.translate(x_shift_, 0);
  update();
}

void PageView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout_pages();
}

QSize PageView::sizeHint() const {
  return {static_cast<int>(std::ceil(geometry_.view.width())), static_cast<int>(std::ceil(geometry_.view.height()))};
}

QRectF PageView::placeholder_rect() const {
  if (!geometry_.pages.empty()) return geometry_.pages.front();
  // `geometry_.page_w` and `page_h` are set even with no pages; the rectangle is centred by hand
  // because there is no page for `relayout_pages()` to shift.
  const double view_w = std::max<double>(width(), geometry_.view.width());
  return {(view_w - geometry_.page_w) / 2, canvas::PAGE_MARGIN, geometry_.page_w, geometry_.page_h};
}

std::vector<ZoneBand> PageView::zone_bands() const { return bands_.empty() ? default_zone_bands() : bands_; }

std::vector<PlacementRect> PageView::placement_rects() const {
  return velmora::placement_rects(plans_, geometry_.pages, page_mm_);
}

std::vector<FrameBox> PageView::lock_buttons() const {
  return lock_button_rects(plans_, geometry_.pages, zone_bands());
}

std::vector<FrameBox> PageView::split_buttons() const {
  // Split buttons only make sense when the controller said the pages have two halves.
  return bands_.size() >= 2 ? split_button_rects(plans_, geometry_.pages, bands_) : std::vector<FrameBox>{};
}

std::vector<FrameBox> PageView::total_boxes() const {
  return frame_total_boxes(plans_, geometry_.pages, page_mm_, layout_ ? &*layout_ : nullptr, this);
}

// Gives the first placement in plan order whose item has the selected path. A path that no current
// plan contains stays selected but yields nothing, so no outline or handles appear. A returned
// placement has a non-null `placement` and `item`, which callers rely on.
std::optional<PlacementRect> PageView::selected_placement() const {
  if (!selected_) return std::nullopt;
  for (const PlacementRect& r : placement_rects())
    if (r.placement && r.placement->item && r.placement->item->path == *selected_) return r;
  return std::nullopt;
}

bool PageView::selected_resizable() const {
  const auto where = selected_placement();
  return where && !where->placement->item->full_bleed && !is_frame_locked(where->page, where->zone);
}

// --- the lock map -------------------------------------------------------------------------------

void PageView::set_frame_locked(int page, int zone, bool locked) {
  // Changes the map without calling `onLock`; only `toggle_lock()` reports a change. Unlocking
  // stores false rather than removing the entry.
  locks_[{page, zone}] = locked;
  update();
}
std::vector<int> PageView::locked_pages_for_zone(int zone) const { return velmora::locked_pages_for_zone(locks_, zone); }
bool PageView::is_zone_locked(int zone) const { return velmora::is_zone_locked(locks_, zone); }
bool PageView::is_frame_locked(int page, int zone) const { return velmora::is_frame_locked(locks_, page, zone); }

// The map is updated before the callback runs, so `onLock` already sees the new state through
// `is_frame_locked()`.
void PageView::toggle_lock(int page, int zone) {
  const bool locked = !is_frame_locked(page, zone);
  set_frame_locked(page, zone, locked);
  if (onLock) onLock(page, zone, locked);
}

// The order of the tests decides what wins where targets overlap: resize handles, lock, split,
// frame total, placement, then the bare page. For a point outside every page `page` is -1 and the
// kind keeps its default.
PageView::Hit PageView::hit_at(QPointF point) const {
  Hit hit;
  if (const auto where = selected_placement(); where && selected_resizable()) {
    const double g = canvas::SELECT_GROW;
    // Tests the corners of the outline that `draw_selection()` draws, 3 points outside the image:
    // an image corner at (100, 100) is grabbed around (97, 97).
    if (const auto corner = corner_at(where->image.adjusted(-g, -g, g, g), point)) {
      hit.kind = Hit::handle;
      hit.page = where->page, hit.zone = where->zone, hit.corner = corner, hit.place = where;
      return hit;
    }
  }
  // The grown rectangle makes a 24 point button answer over 44 points each way.
  if (const auto box = box_at(lock_buttons(), point, canvas::BUTTON_HIT_GROW)) {
    hit.kind = Hit::lock, hit.page = box->page, hit.zone = box->zone;
    return hit;
  }
  if (const auto box = box_at(split_buttons(), point, canvas::BUTTON_HIT_GROW)) {
    hit.kind = Hit::split, hit.page = box->page;
    return hit;
  }
  // Tested before placements so that a total overlapping an image can still be clicked; it gets no
  // extra margin.
  if (const auto box = box_at(total_boxes(), point)) {
    hit.kind = Hit::total, hit.page = box->page, hit.zone = box->zone;
    return hit;
  }
  const std::vector<PlacementRect> places = placement_rects();
  if (const auto place = placement_at(places, point)) {
    hit.kind = Hit::placement, hit.page = place->page, hit.zone = place->zone, hit.place = place;
    return hit;
  }
  // `value_or(-1)` marks a point between or beside the pages, and the frame is looked up only when
  // a page was found.
  hit.page = page_at(point, geometry_.pages).value_or(-1);
  if (hit.page >= 0) hit.zone = zone_at(point, geometry_.pages, plans_, zone_bands()).value_or(-1);
  return hit;
}

// --- scrolling ----------------------------------------------------------------------------------

void PageView::scroll_to_y(double y) {
  try {
    QScrollArea* area = scroll_area();
    if (!area) return;
    // The scroll range follows this view's size, which may still wait for a layout pass.
    if (height() < minimumHeight()) resize(std::max(width(), minimumWidth()), minimumHeight());
    // The scroll bar limits the value to its range, which is why the size had to be brought up to
    // date first: a stale, shorter range would cut the target off.
    area->verticalScrollBar()->setValue(static_cast<int>(std::lround(std::max(0.0, y))));
  } catch (...) {
  }
}

void PageView::scroll_to_item(const std::string& path) {
  for (const PlacementRect& r : placement_rects()) {
    if (r.placement && r.placement->item && r.placement->item->path == path) {
      // Centred when the whole cell fits, else its top a little below the canvas's top edge.
      const double visible_h = visible_size().height();
      const QRectF box = r.cell.united(r.image);
      // With 600 points visible, a box 500 tall is centred (500 + 72 fits), while one 560 tall has
      // its top placed 36 below the edge.
      if (box.height() + 2 * canvas::SCROLL_MARGIN <= visible_h) scroll_to_y(box.center().y() - visible_h / 2);
      else scroll_to_y(box.top() - canvas::SCROLL_MARGIN);
      return;
    }
  }
}

void PageView::scroll_to_page(int index) {
  const auto& pages = geometry_.pages;
  if (pages.empty()) return;
  // Any negative index means the last page; an index past the end is ignored. The 20 points
  // subtracted below leave some canvas showing above the page.
  if (index < 0) index = static_cast<int>(pages.size()) - 1;
  if (index >= static_cast<int>(pages.size())) return;
  scroll_to_y(pages[static_cast<std::size_t>(index)].top() - 20);
}

// --- animation ----------------------------------------------------------------------------------

double PageView::seconds_since(Clock::time_point t) const {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// A new flash replaces a running one. An absent, zero or negative length falls back to the default
// for the state.
void PageView::flash_canvas(const std::string& state, const std::string& text, std::optional<double> seconds) {
  const double length = seconds && *seconds > 0 ? *seconds : default_flash_seconds(state);
  flash_state_ = state;
  flash_text_ = QString::fromStdString(text);
  flash_start_ = Clock::now();
  flash_end_ = *flash_start_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(length));
  anim_timer_.start();
  update();
}

void PageView::shake_lock(int page, int zone) {
  // Shaking the same button again overwrites its start time and so restarts the movement.
  shakes_[{page, zone}] = Clock::now();
  anim_timer_.start();
  update();
}

// Expired animations are removed before the check for remaining ones, so the timer stops on the
// tick that ends the last of them. The update afterwards still paints the resting state once.
void PageView::tick() {
  std::erase_if(shakes_, [this](const auto& entry) { return seconds_since(entry.second) > canvas::SHAKE_SECONDS; });
  if (flash_start_ && Clock::now() >= flash_end_) flash_start_.reset();
  if (!flash_start_ && shakes_.empty()) anim_timer_.stop();
  update();
}

// --- drawing ------------------------------------------------------------------------------------

void PageView::paintEvent(QPaintEvent* event) {
  // Exceptions are caught here so that none passes through Qt's event handling; the rest of that
  // repaint is then skipped.
  try {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(rect(), theme::BG_CANVAS());
    double opacity = 0.0;
    if (flash_start_) {
      // `start` holds the time elapsed and `end` the flash's whole length, so `flash_opacity()`
      // works on a clock that is 0 when the flash begins.
      const double start = seconds_since(*flash_start_);
      const double end = std::chrono::duration<double>(flash_end_ - *flash_start_).count();
      opacity = flash_opacity(flash_state_, 0.0, end, start);
      // The tint goes on before the pages and so colours only the canvas around them; the text is
      // drawn last, over everything.
      if (opacity > 0.01) p.fillRect(rect(), with_alpha(flash_colour(flash_state_), opacity));
    }
    if (!has_pages()) {
      draw_placeholder(p);
    } else {
      // Only the pages in the repainted area: a long batch has up to 24 of them.
      const QRectF dirty = QRectF(event->rect()).adjusted(-12, -12, 12, 12 + canvas::LABEL_H);
      for (int i = 0; i < page_count(); ++i)
        if (dirty.intersects(geometry_.pages[static_cast<std::size_t>(i)])) draw_page(p, i);
      for (const FrameBox& box : lock_buttons()) draw_lock_button(p, box);
      for (const FrameBox& box : split_buttons()) draw_split_button(p, box);
      // Must come before the selection, because it paints white over the item's area and would
      // wipe out the outline and handles.
      draw_live_resize(p);
      if (selected_) draw_selection(p);
      else draw_selected_frame(p);
      draw_ghost(p);
    }
    if (flash_start_ && opacity > 0.02 && !flash_text_.isEmpty()) {
      p.setOpacity(std::min(1.0, opacity));
      // A view drawn off screen (a snapshot) has no visible region: centre on the whole view.
      const QRect visible = visibleRegion().boundingRect();
      draw_flash(p, visible.isEmpty() ? rect() : visible);
      p.setOpacity(1.0);
    }
  } catch (...) {
  }
}

void PageView::draw_placeholder(QPainter& p) {
  const QRectF page = placeholder_rect();
  draw_shadow(p, page);
  p.fillRect(page, Qt::white);
  p.setFont(canvas_font(20, true, this));
  p.setPen(grey(0.35));
  const double y = page.top() + page.height() * 0.3;
  p.drawText(QRectF(page.left(), y - 20, page.width(), 40), Qt::AlignCenter, QStringLiteral("从微信 / 本地拖入截图"));
}

// A page whose image is absent or null stays a white sheet with its border, and the drop band and
// label are still drawn.
void PageView::draw_page(QPainter& p, int index) {
  const QRectF page = geometry_.pages[static_cast<std::size_t>(index)];
  draw_shadow(p, page);
  p.fillRect(page, Qt::white);
  if (index < static_cast<int>(pages_.size()) && !pages_[static_cast<std::size_t>(index)].isNull()) {
    // Scaled once per page size, not on every repaint.
    const auto i = static_cast<std::size_t>(index);
    const QSize size = page.size().toSize();
    if (scaled_pages_.size() != pages_.size()) scaled_pages_.assign(pages_.size(), QPixmap());
    // An empty pixmap has size 0 × 0 and never matches a real page, so the first paint fills it; a
    // zoom that changes the rounded page size fills it again.
    if (scaled_pages_[i].size() != size)
      scaled_pages_[i] = QPixmap::fromImage(pages_[i].scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    p.drawPixmap(page, scaled_pages_[i], QRectF(scaled_pages_[i].rect()));
  }
  p.setPen(QPen(theme::rgba(0, 0, 0, 0.22), 1));
  p.setBrush(Qt::NoBrush);
  // Half a point inwards keeps the 1 point line wholly inside the page.
  p.drawRect(page.adjusted(0.5, 0.5, -0.5, -0.5));
  draw_drop_band(p, index);
  if (index < static_cast<int>(labels_.size())) {
    p.setFont(canvas_font(11.5, false, this));
    p.setPen(grey(0.7));
    p.drawText(QRectF(page.left(), page.bottom() + 3, page.width(), canvas::LABEL_H), Qt::AlignHCenter | Qt::AlignTop,
               labels_[static_cast<std::size_t>(index)]);
  }
}

void PageView::draw_drop_band(QPainter& p, int index) {
  std::optional<int> zone = hover_.zone;
  std::optional<int> page = hover_.page;
  // Once a drag inside the canvas has really moved, its target replaces the hover set from
  // outside, even when that target is empty.
  if (drag_state && drag_state->moved) {
    zone = drag_state->target_zone;
    page = drag_state->target_page;
  }
  // Without a frame nothing is drawn; with a frame but no page the band appears on every page.
  if (!zone || (page && *page != index)) return;
  const std::optional<QRectF> band = band_rect(index, *zone);
  if (!band) return;
  const QRectF box = *band;
  p.fillRect(box, with_alpha(DROP_BLUE(), 0.16));
  p.setPen(QPen(with_alpha(DROP_BLUE(), 0.9), 3));
  p.setBrush(Qt::NoBrush);
  p.drawRect(box.adjusted(1.5, 1.5, -1.5, -1.5));
  QString name = *zone < static_cast<int>(band_names_.size()) ? band_names_[static_cast<std::size_t>(*zone)] : QString();
  if (name.isEmpty()) name = *zone == 0 ? QStringLiteral("上框") : QStringLiteral("下框");
  p.setFont(canvas_font(16, true, this));
  p.setPen(Qt::white);
  // `drawText` at a point places the baseline, so the ascent is added to put the top of the text
  // 12 below the band's edge.
  p.drawText(QPointF(box.left() + 14, box.top() + 12 + QFontMetricsF(p.font()).ascent()), QStringLiteral("放到 %1").arg(name));
}

void PageView::draw_lock_button(QPainter& p, const FrameBox& box) {
  // A copy is shifted for the shake; `hit_at()` keeps testing the button's resting place.
  QRectF r = box.rect;
  if (const auto it = shakes_.find({box.page, box.zone}); it != shakes_.end())
    r.translate(shake_offset(seconds_since(it->second)), 0);
  const bool locked = is_frame_locked(box.page, box.zone);
  p.setPen(QPen(grey(locked ? 0.35 : 0.28), 1));
  p.setBrush(locked ? theme::ACCENT() : BUTTON_DARK());
  p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
  draw_padlock(p, r.adjusted(6, 6, -6, -6), locked);
}

void PageView::draw_split_button(QPainter& p, const FrameBox& box) {
  const PagePlan& plan = plans_[static_cast<std::size_t>(box.page)];
  // A plan without a cut line counts as merged, which turns the button orange and leaves the line
  // out of its symbol.
  const bool merged = !plan.cut_y;
  p.setPen(QPen(grey(0.28), 1));
  p.setBrush(merged ? MERGED_ORANGE() : BUTTON_DARK());
  p.drawEllipse(box.rect.adjusted(0.5, 0.5, -0.5, -0.5));
  draw_split_symbol(p, box.rect.adjusted(6, 6, -6, -6), merged);
}

// Cuts the item out of the rendered page image, so the result looks as printed, or is empty when
// that page has no image.
QImage PageView::item_picture(const PlacementRect& where) const {
  if (where.page >= static_cast<int>(pages_.size())) return {};
  const QImage& image = pages_[static_cast<std::size_t>(where.page)];
  const QRectF page = geometry_.pages[static_cast<std::size_t>(where.page)];
  if (image.isNull() || page.width() <= 0) return {};
  // Image pixels per canvas point: a page image 1600 wide shown 400 wide gives 4, so an item 50
  // points from the page's left edge starts at pixel 200.
  const double f = image.width() / page.width();
  const QRect source = QRectF((where.image.left() - page.left()) * f, (where.image.top() - page.top()) * f,
                              where.image.width() * f, where.image.height() * f)
                           .toAlignedRect()
                           .intersected(image.rect());
  return source.isEmpty() ? QImage() : image.copy(source);
}

void PageView::draw_live_resize(QPainter& p) {
  // Up to a change of 0.002 the page image already shows the item as it should be, so nothing is
  // painted over it.
  if (!resize_state || std::fabs(resize_state->live_scale - 1.0) <= 0.002) return;
  const auto where = selected_placement();
  if (!where) return;
  // The union is cleared because the page image still shows the item at its old size; when
  // shrinking, its old edges would otherwise stand out around the new box.
  p.fillRect(where->image.united(resize_state->live_box), Qt::white);
  const QImage picture = item_picture(*where);
  if (!picture.isNull()) p.drawImage(resize_state->live_box, picture);
}

void PageView::draw_selection(QPainter& p) {
  const auto where = selected_placement();
  if (!where) return;
  const double g = canvas::SELECT_GROW;
  const QRectF box = (resize_state ? resize_state->live_box : where->image).adjusted(-g, -g, g, g);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(theme::PICK_LINE(), 1.5));
  p.drawRect(box);
  // Items that fill the page or sit in a locked frame get only the thin outline, without handles
  // or percentage, matching what `hit_at()` lets the pointer grab.
  if (!selected_resizable()) return;
  p.setPen(QPen(theme::PICK_LINE(), 3));
  p.drawRoundedRect(box, 4, 4);
  p.setPen(QPen(theme::PICK_LINE(), 1.5));
  p.setBrush(Qt::white);
  // The handles sit inside the corners of the outline, so that they cover nothing of the
  // neighbouring captions or the frame's total; they are still grabbed within 8 points of a corner.
  const double h = canvas::HANDLE;
  p.drawRect(QRectF(box.left(), box.top(), h, h));
  p.drawRect(QRectF(box.right() - h, box.top(), h, h));
  p.drawRect(QRectF(box.left(), box.bottom() - h, h, h));
  p.drawRect(QRectF(box.right() - h, box.bottom() - h, h, h));
  const double scale = resize_state ? resize_state->scale : item_scale(*where);
  // During a resize the badge always shows. At rest it appears only from a deviation of 0.005, so
  // a scale of 1.004, which would read 100%, gets none.
  if (!resize_state && !(std::fabs(scale - 1.0) >= 0.005)) return;
  const QString text = QString::asprintf("%.0f%%", scale * 100);
  p.setFont(canvas_font(11.5, true, this));
  const QFontMetricsF metrics(p.font());
  const QSizeF size(metrics.horizontalAdvance(text) + 12, metrics.height() + 4);
  // Sits 4 points above the outline, but never higher than 2 points from the view's top, where it
  // may overlap the item instead.
  const QRectF badge(box.center().x() - size.width() / 2, std::max(2.0, box.top() - 4 - size.height()), size.width(),
                     size.height());
  p.setPen(Qt::NoPen);
  p.setBrush(BADGE_BLUE());
  p.drawRoundedRect(badge, 5, 5);
  p.setPen(Qt::white);
  p.drawText(badge, Qt::AlignCenter, text);
}

void PageView::draw_selected_frame(QPainter& p) {
  if (!selected_frame_) return;
  const auto [page, zone] = *selected_frame_;
  // The selected frame is kept when new pages are set, so its page may no longer exist.
  if (page < 0 || page >= static_cast<int>(geometry_.pages.size())) return;
  const QRectF rect = geometry_.pages[static_cast<std::size_t>(page)];
  // A page without a plan or with at most one frame is outlined as a whole. Otherwise frame 0 is
  // the upper half and any other the lower, whatever the zone bands say.
  const bool single = page >= static_cast<int>(plans_.size()) || plans_[static_cast<std::size_t>(page)].zones.size() <= 1;
  const QRectF box = single ? rect.adjusted(1, 1, -1, -1)
                     : zone == 0 ? QRectF(rect.left(), rect.top(), rect.width(), rect.height() / 2)
                                 : QRectF(rect.left(), rect.center().y(), rect.width(), rect.height() / 2);
  p.setBrush(with_alpha(FRAME_BLUE(), 0.1));
  p.setPen(QPen(with_alpha(FRAME_BLUE(), 0.85), 2.5));
  p.drawRect(box);
}

// The ghost's content comes from the rendered page if possible, then from `thumb_for`, and failing
// both is a plain white box; the outline is drawn in each case.
void PageView::draw_ghost(QPainter& p) {
  if (!drag_state || !drag_state->moved || drag_state->ghost.isEmpty()) return;
  const QRectF box(drag_state->point.x() - drag_state->ghost.width() / 2, drag_state->point.y() - drag_state->ghost.height() / 2,
                   drag_state->ghost.width(), drag_state->ghost.height());
  QImage picture;
  // There is no early exit, so if the item is placed more than once the last placement supplies
  // the picture.
  for (const PlacementRect& r : placement_rects())
    if (r.placement && r.placement->item && r.placement->item->path == drag_state->item) picture = item_picture(r);
  if (!picture.isNull()) {
    p.setOpacity(0.94);
    p.drawImage(box, picture);
  } else {
    QImage thumb;
    // An exception from the callback is swallowed here, so that it costs only the thumbnail and
    // not the rest of the ghost and the flash text.
    try {
      if (thumb_for) thumb = thumb_for(drag_state->item);
    } catch (...) {
    }
    if (!thumb.isNull()) {
      // A thumbnail of 400 × 200 in a 50 × 50 box becomes 50 × 25, centred in the box.
      const QSizeF fitted = QSizeF(thumb.size()).scaled(box.size(), Qt::KeepAspectRatio);
      p.setOpacity(0.92);
      p.drawImage(QRectF(box.center().x() - fitted.width() / 2, box.center().y() - fitted.height() / 2, fitted.width(),
                         fitted.height()),
                  thumb);
    } else {
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      p.drawRoundedRect(box, 4, 4);
    }
  }
  p.setOpacity(1.0);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(GHOST_LINE(), 2));
  p.drawRoundedRect(box, 4, 4);
}

// The caller has set the painter's opacity, so pill and text fade together. Placing the pill by
// the visible area keeps it in sight however far the canvas is scrolled.
void PageView::draw_flash(QPainter& p, const QRect& visible) {
  p.setFont(canvas_font(13, true, this));
  const QFontMetricsF metrics(p.font());
  const QSizeF size(metrics.horizontalAdvance(flash_text_) + 24, metrics.height() + 12);
  const QRectF pill(visible.center().x() - size.width() / 2, visible.top() + 8, size.width(), size.height());
  p.setPen(Qt::NoPen);
  p.setBrush(flash_colour(flash_state_));
  p.drawRoundedRect(pill, size.height() / 2, size.height() / 2);
  p.setPen(Qt::white);
  p.drawText(pill, Qt::AlignCenter, flash_text_);
}

}  // namespace velmora
