// The page canvas's gestures: press, drag and release of images, corner resizing, the long press,
// keys, zoom by Ctrl-wheel and pinch, cursors, and files or image data dropped from outside.
// Everything is reported through the callbacks; the canvas itself only moves its ghost, its live
// box and its selection.
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "ui/canvas/canvas_drop.h"
#include "ui/canvas/page_view.h"

namespace velmora {

namespace {

/// Growth of every repainted box during drags and resizes.
constexpr double DAMAGE_GROW = 6;
/// Room above a resized box for the percentage badge.
constexpr double BADGE_ROOM = 30;
/// Half the side of the square over a corner handle that shows the resize cursor.
constexpr double HANDLE_CURSOR_HALF = 9;
constexpr double LONG_PRESS_MS = 2000;
// The minus key uses the reciprocal, so one step up and one step down multiply to exactly the
// starting scale: 1.1 × (1 / 1.1) = 1.
constexpr double KEY_ZOOM = 1.1;
/// Canvas zoom per degree of Ctrl-wheel turn: one 15-degree notch zooms by 18 %.
constexpr double WHEEL_ZOOM_PER_DEGREE = 0.012;
/// A pinch smaller than this factor is a stray reading, not a gesture.
constexpr double PINCH_MIN_FACTOR = 0.2;

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// The slot is left out on purpose: the drop band covers a whole frame, so moving between slots of
// one frame needs no band repaint.
bool same_target(const PageView::DragState& a, std::optional<int> page, std::optional<int> zone) {
  return a.target_page == page && a.target_zone == zone;
}

}  // namespace

// --- repaint boxes ------------------------------------------------------------------------------

void PageView::update_box(const QRectF& box) {
  // ghost_rect() returns an empty box while nothing is dragged; grown by 6 points it would still
  // repaint a 12 by 12 square at the origin.
  if (box.isEmpty()) return;
  // toAlignedRect() rounds outwards, so fractional edges stay inside the repainted area.
  update(box.adjusted(-DAMAGE_GROW, -DAMAGE_GROW, DAMAGE_GROW, DAMAGE_GROW).toAlignedRect());
}

// The ghost is centred on the pointer and stays empty until the drag has passed its threshold, so
// callers can repaint it without asking first.
QRectF PageView::ghost_rect() const {
  if (!drag_state || !drag_state->moved || drag_state->ghost.isEmpty()) return {};
  const QSizeF g = drag_state->ghost;
  return {drag_state->point.x() - g.width() / 2, drag_state->point.y() - g.height() / 2, g.width(), g.height()};
}

// Fractions of the page height become view coordinates: band (0.52, 1) on a page with top 20 and
// height 1000 starts at 540 and is 480 high. An index outside the laid-out pages or the page's
// bands gives nothing.
std::optional<QRectF> PageView::band_rect(int page, int zone) const {
  if (page < 0 || page >= static_cast<int>(geometry_.pages.size())) return std::nullopt;
  // Geometry and plans are bounded separately, so a laid-out page may have no plan; page_bands()
  // then gets a null plan together with the general bands.
  const PagePlan* plan = page < static_cast<int>(plans_.size()) ? &plans_[static_cast<std::size_t>(page)] : nullptr;
  const std::vector<ZoneBand> bands = page_bands(plan, zone_bands());
  if (zone < 0 || zone >= static_cast<int>(bands.size())) return std::nullopt;
  const QRectF r = geometry_.pages[static_cast<std::size_t>(page)];
  const ZoneBand band = bands[static_cast<std::size_t>(zone)];
  return QRectF(r.left(), r.top() + band.first * r.height(), r.width(), (band.second - band.first) * r.height());
}

QRectF PageView::resize_damage(const QRectF& box) const {
  // The outline sits 3 points outside the image and the handles stick out half their width more.
  const double g = canvas::SELECT_GROW + canvas::HANDLE / 2;
  return box.adjusted(-g, -g - BADGE_ROOM, g, g);
}

// --- scale and cursor ---------------------------------------------------------------------------

double PageView::item_scale(const PlacementRect& where) const {
  // Both pointers are followed unchecked, so `where` must come from the current plans. An entry in
  // own_scales_ wins over the planned scale for as long as it exists.
  const std::string& path = where.placement->item->path;
  if (const auto it = own_scales_.find(path); it != own_scales_.end()) return it->second;
  return where.placement->item->scale;
}

Qt::CursorShape PageView::cursor_at(QPointF point) const {
  // Handles are tested before images because the handle squares overlap the image's corners;
  // otherwise the open hand would win there.
  if (const auto where = selected_placement(); where && selected_resizable()) {
    const double g = canvas::SELECT_GROW;
    // The same outline growth as in press(), so the cursor changes around the corners from which a
    // resize is measured.
    const QRectF box = where->image.adjusted(-g, -g, g, g);
    for (Corner c : {Corner::top_left, Corner::top_right, Corner::bottom_left, Corner::bottom_right}) {
      const QPointF at = corner_point(box, c);
      const QRectF square(at.x() - HANDLE_CURSOR_HALF, at.y() - HANDLE_CURSOR_HALF, 2 * HANDLE_CURSOR_HALF,
                          2 * HANDLE_CURSOR_HALF);
      if (square.contains(point))
        return c == Corner::top_left || c == Corner::bottom_right ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    }
  }
  const std::vector<PlacementRect> places = placement_rects();
  return placement_at(places, point) ? Qt::OpenHandCursor : Qt::ArrowCursor;
}

// --- mouse --------------------------------------------------------------------------------------

void PageView::mousePressEvent(QMouseEvent* event) {
  // Key events go to the focused widget, so without this the nudge, zoom and delete keys would not
  // follow a click on an image.
  setFocus(Qt::MouseFocusReason);
  if (event->button() == Qt::RightButton) {
    const Hit hit = hit_at(event->position());
    if (hit.kind == Hit::placement && hit.place) {
      // The path is copied before anything is called, because a listener may replace the plans
      // that the hit's placement pointer leads into.
      const std::string item = hit.place->placement->item->path;
      set_selected(item);
      if (onContext) onContext(item, event->globalPosition().toPoint(), hit.page);
    }
    event->accept();
    return;
  }
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  press(event->position(), false);
  event->accept();
}

void PageView::mouseDoubleClickEvent(QMouseEvent* event) {
  // A quick second click of another button counts as an ordinary press, so a fast double
  // right-click still reaches the context callback.
  if (event->button() != Qt::LeftButton) return mousePressEvent(event);
  press(event->position(), true);
  event->accept();
}

// Starts at most one gesture: a corner resize, or a pending drag that later turns into a click, a
// drag or a long press. Buttons, totals and empty paper are dealt with at once and leave no state
// for release().
void PageView::press(QPointF point, bool double_click) {
  if (plans_.empty()) return;
  // State left from an earlier press is cleared first, so that a press whose release never arrived
  // cannot mix with this one.
  long_press_.stop();
  drag_state.reset();
  resize_state.reset();
  press_point_ = point;
  const Hit hit = hit_at(point);
  switch (hit.kind) {
    case Hit::handle: {
      const double g = canvas::SELECT_GROW;
      const QRectF box = hit.place->image.adjusted(-g, -g, g, g);
      ResizeState state;
      state.item = hit.place->placement->item->path;
      // The anchor is the opposite corner of the selection outline, not of the image, and stays
      // fixed for the whole drag; every later distance is measured from it.
      state.anchor = corner_point(box, opposite(*hit.corner));
      // The floor of 8 points keeps the starting distance away from zero on tiny images, where the
      // scale would jump at the slightest movement.
      state.start_distance = std::max(8.0, distance(point, state.anchor));
      // Taken through item_scale(), so a second drag continues from a scale the canvas set itself
      // and not from the older planned one.
      state.start_scale = item_scale(*hit.place);
      state.scale = state.start_scale;
      state.live_base = hit.place->image;
      state.live_box = hit.place->image;
      resize_state = state;
      // The argument comes from the local copy, so it stays valid even if the listener clears
      // resize_state.
      if (onResizeStart) onResizeStart(state.item);
      return;
    }
    case Hit::lock: toggle_lock(hit.page, hit.zone); return;
    case Hit::split:
      if (onSplitToggle) onSplitToggle(hit.page);
      return;
    case Hit::total:
      if (onEditTotal) onEditTotal(hit.page, hit.zone);
      return;
    case Hit::empty:
      // Cleared here as well because a press outside every frame, where page or zone is −1, only
      // passes an absent frame on.
      selected_.reset();
      if (hit.page >= 0 && hit.zone >= 0) set_selected_frame(std::pair{hit.page, hit.zone});
      else set_selected_frame(std::nullopt);
      try {
        if (onEmptyClick) onEmptyClick();
      } catch (...) {
      }
      return;
    case Hit::placement: break;
  }
  const PlacementRect& place = *hit.place;
  const std::string item = place.placement->item->path;
  set_selected(item);
  // Returning before a drag state exists means the release after a double-click finds nothing to
  // do and reports no further single click.
  if (double_click) {
    if (onSelect) onSelect(item, true);
    return;
  }
  // `moved` is still false here. drag_to() sets it past the threshold; if release() comes first
  // the press was a click, and if the timer fires first it was a long press.
  DragState state;
  state.item = item;
  state.origin_page = place.page;
  state.origin_zone = place.zone;
  state.origin_slot = place.slot;
  state.point = point;
  state.ghost = ghost_size(place.image.size());
  drag_state = state;
  long_press_.start();
}

// Runs only for a press that has neither moved nor ended. Dropping the drag state makes the later
// release silent, so a long press is not also reported as a click.
void PageView::long_pressed() {
  if (!drag_state || drag_state->moved) return;
  const std::string item = drag_state->item;
  drag_state.reset();
  // The cell is looked up by path in the current layout; it stays empty if the item is no longer
  // placed, and the last match counts if there are several.
  QRectF cell;
  for (const PlacementRect& r : placement_rects())
    if (r.placement->item->path == item) cell = r.cell;
  if (onLongPress) onLongPress(item, cell);
}

void PageView::mouseMoveEvent(QMouseEvent* event) {
  const QPointF point = event->position();
  if (resize_state) resize_to(point);
  else if (drag_state) drag_to(point);
  else {
    try {
      const Qt::CursorShape shape = cursor_at(point);
      // Setting the cursor only on a change avoids needless work on every mouse move.
      if (cursor().shape() != shape) setCursor(shape);
    } catch (...) {
      unsetCursor();
    }
  }
  event->accept();
}

// Requires an active resize_state. `state` refers into that optional, so it must not be touched
// after a listener has reset it.
void PageView::resize_to(QPointF point) {
  ResizeState& state = *resize_state;
  const QRectF before = state.live_box;
  // Computed from the values at the press, not from the previous move, so rounding does not add up
  // over a long drag.
  state.scale = resize_scale(state.start_scale, state.start_distance, distance(point, state.anchor));
  // Without a listener the canvas keeps the scale itself, rounded to three decimals: 1.23456 is
  // stored as 1.235.
  if (onResize) onResize(state.item, state.scale, true);
  else own_scales_[state.item] = std::round(state.scale * 1000) / 1000;
  if (!resize_state) return;  // a listener may have ended the gesture
  state.live_scale = live_factor(state.scale, state.start_scale);
  state.live_box = live_box(state.live_base, state.anchor, state.live_scale);
  // The previous box is repainted too, otherwise shrinking would leave the old outline and badge
  // behind.
  update_box(resize_damage(before));
  update_box(resize_damage(state.live_box));
  update_box(resize_damage(state.live_base));
}

void PageView::drag_to(QPointF point) {
  DragState& state = *drag_state;
  // The threshold counts only until it is first passed; bringing the pointer back to the press
  // point does not turn a drag into a click again.
  if (!state.moved && distance(point, press_point_) < canvas::DRAG_THRESHOLD) return;
  long_press_.stop();
  // Must be read before `moved` and `point` change. On the first move it is empty, and
  // update_box() skips it.
  const QRectF old_ghost = ghost_rect();
  const std::optional<int> old_page = state.moved ? state.target_page : std::nullopt;
  const std::optional<int> old_zone = state.moved ? state.target_zone : std::nullopt;
  state.moved = true;
  state.point = point;
  retarget(point);
  update_box(old_ghost);
  update_box(ghost_rect());
  if (!same_target(state, old_page, old_zone)) {
    if (old_page && old_zone)
      if (const auto band = band_rect(*old_page, *old_zone)) update_box(*band);
    if (state.target_page && state.target_zone)
      if (const auto band = band_rect(*state.target_page, *state.target_zone)) update_box(*band);
  }
}

void PageView::retarget(QPointF point) {
  DragState& state = *drag_state;
  // Cleared first, so a point that meets no frame leaves no target and release() reports a miss.
  state.target_page.reset(), state.target_zone.reset(), state.target_slot.reset();
  const std::vector<PlacementRect> places = placement_rects();
  // Cells of other items come first, so dropping on an image aims at that image's slot; gaps, free
  // places and the item's own cell fall through to the slot grid below.
  for (const PlacementRect& r : places) {
    if (!r.cell.contains(point)) continue;
    if (r.placement->item->path == state.item) break;  // over itself: its own cell on the grid
    state.target_page = r.page, state.target_zone = r.zone, state.target_slot = r.slot;
    return;
  }
  if (const auto hit = point_to_slot(point, plans_, geometry_.pages, page_mm_)) {
    state.target_page = hit->page, state.target_zone = hit->zone, state.target_slot = hit->slot;
  }
}

void PageView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  // The button may come up at a point no move event reported, so the target is worked out once
  // more. An unmoved press is left alone and remains a click.
  if (drag_state && drag_state->moved) {
    drag_state->point = event->position();
    retarget(event->position());
  }
  release();
  event->accept();
}

void PageView::release() {
  long_press_.stop();
  if (resize_state) {
    // The state is copied and cleared before the callbacks run, so listeners find the gesture
    // already over. The drag below does the same.
    const ResizeState state = *resize_state;
    resize_state.reset();
    update_box(resize_damage(state.live_box));
    update_box(resize_damage(state.live_base));
    // `live` false marks the final value. Without a listener nothing is lost, as resize_to() has
    // already stored the scale.
    if (onResize) onResize(state.item, state.scale, false);
    return;
  }
  if (!drag_state) return;
  const DragState state = *drag_state;
  drag_state.reset();
  if (!state.moved) {
    if (onSelect) onSelect(state.item, false);
    if (onPreviewClick) onPreviewClick(state.item);
    return;
  }
  update();  // the ghost and the target band go
  if (!state.target_page || !state.target_zone) {
    // The page is present when the pointer was over a page but outside its frames, and absent when
    // it was beside all pages.
    if (onDropMiss) onDropMiss(page_at(state.point, geometry_.pages));
    return;
  }
  const int page = *state.target_page, zone = *state.target_zone;
  // Origin before target: when both frames are locked, the hint goes to the frame the item would
  // leave.
  if (is_frame_locked(state.origin_page, state.origin_zone)) {
    if (onLockHint) onLockHint(state.origin_page, state.origin_zone);
    return;
  }
  if (is_frame_locked(page, zone)) {
    if (onLockHint) onLockHint(page, zone);
    return;
  }
  if (!onMove) return;
  if (!state.target_slot) return onMove(state.item, page, zone, std::nullopt, 0.0, 0.0);
  double dx = 0.0, dy = 0.0;
  const auto& zones = plans_[static_cast<std::size_t>(page)].zones;
  // Searched by `index`, as a zone's number need not be its position in the list. If it is not
  // found, the offsets stay 0.
  const auto frame = std::find_if(zones.begin(), zones.end(), [&](const ZonePlan& z) { return z.index == zone; });
  if (frame != zones.end())
    std::tie(dx, dy) = slot_offset_mm(state.point, geometry_.pages[static_cast<std::size_t>(page)], page_mm_, *frame,
                                      *state.target_slot);
  onMove(state.item, page, zone, state.target_slot, dx, dy);
}

// --- keys and zoom ------------------------------------------------------------------------------

void PageView::keyPressEvent(QKeyEvent* event) {
  if (!selected_) return QWidget::keyPressEvent(event);
  const std::string item = *selected_;
  // Plus, minus and zero are matched by the typed text, because which key produces them depends on
  // the keyboard layout. The unshifted "=" counts as plus.
  const QString text = event->text();
  const int key = event->key();
  if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
    if (onDelete) onDelete();
  } else if (text == QLatin1String("=") || text == QLatin1String("+")) {
    if (onZoom) onZoom(item, KEY_ZOOM);
  } else if (text == QLatin1String("-") || text == QLatin1String("_")) {
    if (onZoom) onZoom(item, 1.0 / KEY_ZOOM);
  } else if (text == QLatin1String("0")) {
    if (onResetScale) onResetScale(item);
  } else if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down) {
    const int dx = key == Qt::Key_Left ? -1 : key == Qt::Key_Right ? 1 : 0;
    // Steps follow view coordinates, where y grows downwards, so Up is −1.
    const int dy = key == Qt::Key_Up ? -1 : key == Qt::Key_Down ? 1 : 0;
    if (onNudge) onNudge(item, dx, dy);
  } else {
    // Returns before the accept below, so keys without a meaning here travel on to the parent
    // widget.
    return QWidget::keyPressEvent(event);
  }
  event->accept();
}

void PageView::zoom_at(QPointF point, double factor) {
  // Rejects NaN, infinity, zero and negative factors before they can reach a scale.
  if (!std::isfinite(factor) || factor <= 0) return;
  const std::vector<PlacementRect> places = placement_rects();
  for (const PlacementRect& r : places) {
    // Tested against the image, not its cell: a point in the empty margin of a cell zooms the
    // canvas.
    if (!r.image.contains(point)) continue;
    set_selected(r.placement->item->path);
    if (onZoom) onZoom(r.placement->item->path, factor);
    return;
  }
  const double before = zoom_;
  set_zoom(zoom_ * factor);
  // set_zoom() clamps, so at the limit of 4 a factor of 1.1 changes nothing and is not reported.
  if (zoom_ != before && onCanvasZoom) onCanvasZoom();
}

void PageView::wheelEvent(QWheelEvent* event) {
  // Both modifiers count because Qt on macOS reports Command as Control and the Control key as
  // Meta.
  if (!(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) return event->ignore();  // the scroll area scrolls
  const double degrees = event->angleDelta().y() / 8.0;
  // The floor keeps a fast turn usable: −90 degrees would give 1 − 1.08 = −0.08, which zoom_at()
  // ignores, and gives 0.1 instead. A purely horizontal turn has 0 degrees and zooms nothing.
  if (degrees != 0) zoom_at(event->position(), std::max(0.1, 1.0 + degrees * WHEEL_ZOOM_PER_DEGREE));
  event->accept();
}

bool PageView::event(QEvent* event) {
  if (event->type() == QEvent::NativeGesture) {
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    if (gesture->gestureType() == Qt::ZoomNativeGesture) {
      // The gesture delivers a relative change, so 0.05 means a factor of 1.05. A value of −0.9
      // gives 0.1 and is dropped, though the event still counts as handled.
      const double factor = 1.0 + gesture->value();
      if (factor > PINCH_MIN_FACTOR) zoom_at(gesture->position(), factor);
      event->accept();
      return true;
    }
  }
  return QWidget::event(event);
}

// --- drops from outside -------------------------------------------------------------------------

void PageView::dragEnterEvent(QDragEnterEvent* event) {
  // Accepted here so that the moves arrive; each move decides whether this point takes the drop.
  if (event->mimeData() && canvas_accepts(*event->mimeData())) event->accept();
  else event->ignore();
}

void PageView::dragMoveEvent(QDragMoveEvent* event) {
  const QPointF point = event->position();
  const std::optional<int> zone = zone_at(point, geometry_.pages, plans_, zone_bands());
  const std::optional<int> page = page_at(point, geometry_.pages);
  // Moves arrive continuously; the hover is set only when the frame or page under the pointer
  // changes.
  if (zone != hover_.zone || page != hover_.page) set_drop_hover({zone, page});
  if (zone) {
    // Always a copy, so the source application is never told that its files were moved away.
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void PageView::dragLeaveEvent(QDragLeaveEvent* event) {
  set_drop_hover({});
  event->accept();
}

void PageView::dropEvent(QDropEvent* event) {
  const QPointF point = event->position();
  // Worked out again from the drop's own position instead of taken from hover_, which holds the
  // last move.
  const std::optional<int> zone = zone_at(point, geometry_.pages, plans_, zone_bands());
  const std::optional<int> page = page_at(point, geometry_.pages);
  // Cleared before the early returns, so the target band also disappears when the drop is refused.
  set_drop_hover({});
  if (!zone || !event->mimeData()) return event->ignore();
  const CanvasDrop drop = read_canvas_drop(*event->mimeData());
  if (drop.empty()) return event->ignore();
  // A drop on a locked page asks for a new page instead. The bounds test comes first because a
  // page may have no plan; such a page, or none, gives false.
  const bool force_new_page = page && *page < static_cast<int>(plans_.size()) &&
                              page_locked(locks_, plans_[static_cast<std::size_t>(*page)]);
  event->setDropAction(Qt::CopyAction);
  event->accept();
  if (onDrop) onDrop(*zone, drop.paths, drop.blobs, force_new_page, page);
}

}  // namespace velmora
