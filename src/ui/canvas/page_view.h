// The page canvas: the preview pages one below the other on the dark canvas, each with its label
// under it, lock buttons left of every frame and split buttons right of every page; the selected
// image or frame; the drop-target band; the flash tint with its pill. Without pages it shows one
// white placeholder page.
//
// The canvas decides nothing about the layout: it turns points into (page, frame, slot) through
// page_canvas_geometry.h and reports gestures through the callbacks below, which name items by
// path so that undo, scans and deletes never leave it holding a freed item. It keeps alive the
// project snapshot its plans point into. It owns the lock map; the controller reads copies.
//
// Drawing lives in page_view.cpp, the gestures (mouse, keys, zoom, cursors, drops from outside) in
// page_view_gestures.cpp.
//
// Main thread only. Drawing swallows its own failures; nothing here throws to the caller.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/canvas/page_canvas_geometry.h"

class QPainter;
class QScrollArea;

namespace velmora {

struct Project;

class PageView : public QWidget {
public:
  explicit PageView(QWidget* parent = nullptr);

  // --- what the controller hands over -------------------------------------------------------------
  /// Page images and their labels ("第 %d 页").
  void set_pages(std::vector<QImage> pages, std::vector<QString> labels);
  /// The plans of those pages, the page size in mm, the layout (for total texts) and the project
  /// snapshot the plans point into (kept alive here).
  void set_plans(std::vector<PagePlan> plans, PageMm page_mm, std::optional<LayoutConfig> layout,
                 std::shared_ptr<const Project> snapshot);
  /// Vertical extents of the frames as fractions of the page height, and the frames' names; an
  /// empty list means (0, 0.48) and (0.52, 1).
  void set_zone_bands(std::vector<ZoneBand> bands, std::vector<QString> names = {});
  /// Drops pages, plans and the selection; the placeholder page shows again.
  void clear();
  bool has_pages() const { return !pages_.empty() || !plans_.empty(); }
  /// Accepts dropped files and image data.
  void enable_drop();
  /// The current page width in points (the preview resolution is chosen from it).
  double page_width_px() const;
  /// Selects the item with this path (none: no item); clears a frame selection.
  void set_selected(std::optional<std::string> path);
  /// Selects frame `zone` of `page` (no item is selected then); absent clears it.
  void set_selected_frame(std::optional<std::pair<int, int>> frame);
  /// Scrolls so that the item's cell is centred vertically (never above 0).
  void scroll_to_item(const std::string& path);
  /// Scrolls so that the page's top is 20 points below the top of the visible area; a negative
  /// index means the last page.
  void scroll_to_page(int index);
  /// Tints the canvas background for `seconds` (absent: 0.35 for "ok", 1.2 otherwise) with an
  /// optional text in a pill at the top: "ok" blue, "warn" yellow, anything else red.
  void flash_canvas(const std::string& state, const std::string& text = {}, std::optional<double> seconds = {});
  /// The frame's lock button shakes for 0.7 seconds.
  void shake_lock(int page, int zone);
  /// Lays the pages out again for the visible size (the argument is used when the canvas is not
  /// inside a scroll area).
  void relayout_pages(int width = 0);

  // --- the lock map -------------------------------------------------------------------------------
  const ZoneLocks& locks() const { return locks_; }
  void set_frame_locked(int page, int zone, bool locked);
  std::vector<int> locked_pages_for_zone(int zone) const;
  bool is_zone_locked(int zone) const;
  bool is_frame_locked(int page, int zone) const;

  /// What a press at a point meets first: the selected item's corner handle, a lock button or a
  /// split button (both with a grown hit area), a frame total, an image, or empty paper.
  struct Hit {
    enum Kind { handle, lock, split, total, placement, empty } kind = empty;
    int page = -1;  ///< −1 outside every page
    int zone = -1;
    std::optional<Corner> corner;        ///< handle
    std::optional<PlacementRect> place;  ///< handle, placement
  };
  Hit hit_at(QPointF point) const;
  /// Toggles a frame's lock as its button does: redraws and reports the new state to `onLock`.
  void toggle_lock(int page, int zone);
  /// The flash or a shake is still animating.
  bool animating() const { return anim_timer_.isActive(); }

  // --- what the drawing and the next gestures read ------------------------------------------------
  int page_count() const { return static_cast<int>(std::max(pages_.size(), plans_.size())); }
  const std::vector<PagePlan>& plans() const { return plans_; }
  PageMm page_mm() const { return page_mm_; }
  double zoom() const { return zoom_; }
  /// Sets the canvas zoom (clamped to 0.5 … 4), lays the pages out again and keeps the same
  /// fraction of the content height at the centre of the visible area.
  void set_zoom(double zoom);
  /// Page rectangles in this view's coordinates.
  const std::vector<QRectF>& page_rects() const { return geometry_.pages; }
  /// The placeholder page (no pages), else the first page.
  QRectF placeholder_rect() const;
  std::vector<ZoneBand> zone_bands() const;
  std::vector<PlacementRect> placement_rects() const;
  std::vector<FrameBox> lock_buttons() const;
  std::vector<FrameBox> split_buttons() const;
  std::vector<FrameBox> total_boxes() const;
  /// The selected item's image rectangle and placement, when it is on a page.
  std::optional<PlacementRect> selected_placement() const;
  /// The selected item may be resized: not full-bleed and not in a locked frame.
  bool selected_resizable() const;
  /// The item's scale as the canvas knows it: the one it set itself after a corner drag nobody
  /// listened to, else the planned item's.
  double item_scale(const PlacementRect& where) const;
  /// The cursor for a pointer resting at a point: diagonal resize over a handle of the resizable
  /// selected item, an open hand over an image, else an arrow.
  Qt::CursorShape cursor_at(QPointF point) const;
  /// Zooms what lies under the point: over an image that image (selected, reported to `onZoom`),
  /// elsewhere the whole canvas (then `onCanvasZoom`).
  void zoom_at(QPointF point, double factor);
  /// The long press on an image is pending.
  bool long_press_pending() const { return long_press_.isActive(); }
  const std::optional<std::string>& selected() const { return selected_; }
  const std::optional<std::pair<int, int>>& selected_frame() const { return selected_frame_; }

  /// Drop target while files or an item are dragged over the canvas (set by the gestures).
  struct DropHover {
    std::optional<int> zone;
    std::optional<int> page;
  };
  void set_drop_hover(DropHover hover);
  /// An item dragged across the canvas, once the pointer has moved.
  struct DragState {
    std::string item;
    int origin_page = 0, origin_zone = 0, origin_slot = 0;
    QPointF point;
    std::optional<int> target_page, target_zone, target_slot;
    bool moved = false;
    QSizeF ghost;
  };
  std::optional<DragState> drag_state;
  /// A corner drag of the selected item.
  struct ResizeState {
    std::string item;
    QPointF anchor;
    double start_distance = 8.0;
    double start_scale = 1.0;
    double live_scale = 1.0;
    double scale = 1.0;  ///< the item's scale the pointer asks for now
    QRectF live_base;
    QRectF live_box;
  };
  std::optional<ResizeState> resize_state;

  // --- gestures, reported to the controller (each may be empty) ----------------------------------
  std::function<void(int zone, const std::vector<std::string>& paths, const std::vector<QByteArray>& blobs,
                     bool force_new_page, std::optional<int> page)>
      onDrop;
  std::function<void(const std::string& item, int page, int zone, std::optional<int> slot, double dx_mm,
                     double dy_mm)>
      onMove;
  std::function<void(const std::string& item, bool focus_crop)> onSelect;
  std::function<void(const std::string& item)> onPreviewClick;
  std::function<void(const std::string& item, int dx, int dy)> onNudge;
  std::function<void(const std::string& item, QPoint global_pos, int page)> onContext;
  std::function<void(int page, int zone)> onEditTotal;
  std::function<void(const std::string& item, double factor)> onZoom;
  std::function<void(const std::string& item)> onResizeStart;
  std::function<void(const std::string& item, double scale, bool live)> onResize;
  std::function<void(const std::string& item)> onResetScale;
  std::function<void()> onDelete;
  std::function<void(const std::string& item, QRectF cell)> onLongPress;
  std::function<void()> onEmptyClick;
  std::function<void()> onCanvasZoom;
  std::function<void(int page, int zone, bool locked)> onLock;
  std::function<void(int page, int zone)> onLockHint;
  std::function<void(std::optional<int> page)> onDropMiss;
  std::function<void(int page)> onSplitToggle;
  std::function<QImage(const std::string& item)> thumb_for;

  QSize sizeHint() const override;

protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  using Clock = std::chrono::steady_clock;
  double seconds_since(Clock::time_point t) const;
  QScrollArea* scroll_area() const;
  QSizeF visible_size() const;
  void scroll_to_y(double y);
  void tick();

  void press(QPointF point, bool double_click);
  void drag_to(QPointF point);
  void resize_to(QPointF point);
  void release();
  void long_pressed();
  /// Drop target of a dragged item at a point: (page, zone, slot).
  void retarget(QPointF point);
  /// Repaints only this box, grown by 6 points.
  void update_box(const QRectF& box);
  QRectF ghost_rect() const;
  /// A frame's band on its page, where the drop target is drawn.
  std::optional<QRectF> band_rect(int page, int zone) const;
  /// What a resize repaints: the selection with its handles around `box`, 30 points up for the badge.
  QRectF resize_damage(const QRectF& box) const;

  void draw_placeholder(QPainter& p);
  void draw_page(QPainter& p, int index);
  void draw_drop_band(QPainter& p, int index);
  void draw_lock_button(QPainter& p, const FrameBox& box);
  void draw_split_button(QPainter& p, const FrameBox& box);
  void draw_live_resize(QPainter& p);
  void draw_selection(QPainter& p);
  void draw_selected_frame(QPainter& p);
  void draw_ghost(QPainter& p);
  void draw_flash(QPainter& p, const QRect& visible);
  /// The item's part of its page image, or a null image.
  QImage item_picture(const PlacementRect& where) const;

  std::vector<QImage> pages_;
  std::vector<QPixmap> scaled_pages_;  ///< the pages at their drawn size
  std::vector<QString> labels_;
  std::vector<PagePlan> plans_;
  PageMm page_mm_;
  std::optional<LayoutConfig> layout_;
  std::shared_ptr<const Project> snapshot_;
  std::vector<ZoneBand> bands_;
  std::vector<QString> band_names_;
  ZoneLocks locks_;
  std::optional<std::string> selected_;
  std::optional<std::pair<int, int>> selected_frame_;
  DropHover hover_;
  double zoom_ = 1.0;
  int fallback_width_ = 0;
  CanvasGeometry geometry_;
  double x_shift_ = 0.0;

  QTimer anim_timer_;
  std::string flash_state_;
  QString flash_text_;
  std::optional<Clock::time_point> flash_start_;
  Clock::time_point flash_end_{};
  std::map<std::pair<int, int>, Clock::time_point> shakes_;

  QTimer long_press_;
  QPointF press_point_;
  /// Scales set by corner drags when nobody listens to `onResize`; the plans' snapshot is shared
  /// and never written.
  std::map<std::string, double> own_scales_;
};

}  // namespace velmora
