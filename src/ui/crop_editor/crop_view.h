// The crop editor's view: the current screenshot whole with its crop rectangle drawn over it.
// The rectangle's edges, corners and body are dragged with the mouse; arrows step and nudge.
// The crop is kept as ratios (left, top, right, bottom) of the source image, so the geometry
// below works in ratios and never in preview pixels. Main thread only.
#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/records.h"

namespace velmora {

inline constexpr double CROP_HANDLE_SIZE = 9;
inline constexpr double CROP_HIT_DISTANCE = 10;
/// Smallest crop side, as a fraction of the image.
inline constexpr double CROP_MIN_RATIO = 0.02;
/// A press and release closer than this (in points, both axes) is a click.
inline constexpr double CROP_CLICK_SLOP = 3;

/// The eight handles in hit-test order.
const std::vector<std::string>& crop_handles();
/// Where the image is drawn within `bounds`: the bounds less 10 on each side (at least 10 × 10),
/// the image of `pixel_size` fitted and centred; the whole inner area without a pixel size.
QRectF crop_image_rect(const QRectF& bounds, QSize pixel_size);
/// The crop in view coordinates, at least 2 × 2.
QRectF crop_rect_in_view(const QRectF& image_rect, const RatioRect& crop);
/// The centre of a handle ("tl" … "br") on `rect`.
QPointF crop_handle_point(const QRectF& rect, const std::string& handle);
/// What a press at `point` grabs: a handle within the hit distance, else "move" inside the crop,
/// else empty.
std::string crop_hit(const QRectF& crop_rect, QPointF point);
/// `start` dragged by (dx, dy) ratios in `mode`: "move" keeps the size and stops at the image
/// edges; a handle moves its edges and stops CROP_MIN_RATIO short of the opposite ones.
RatioRect drag_crop(const std::string& mode, const RatioRect& start, double dx, double dy);
/// `crop` shifted whole by (dx, dy) ratios: left and top within 0 … 1, right and bottom within
/// the new left/top + CROP_MIN_RATIO … 1.
RatioRect nudge_crop(const RatioRect& crop, double dx, double dy);

class CropView : public QWidget {
  Q_OBJECT
public:
  explicit CropView(QWidget* parent = nullptr);

  /// The image to show and the source's pixel size; a null image shows the empty hint.
  void setImage_px_(const QImage& image, QSize pixel_size);
  /// Sets the crop and forgets a press outside it.
  void setCrop_(const RatioRect& crop);
  const RatioRect& crop() const { return crop_; }
  bool has_image() const { return !image_.isNull(); }
  /// The picture shown, as given (a preview or a thumbnail standing in for it).
  const QImage& image() const { return image_; }
  QSize pixel_size() const { return pixel_size_; }
  QRectF imageRect() const;
  QRectF cropRectView() const;
  bool dragging() const { return active_; }

  std::function<void(const RatioRect& crop, bool dragging)> on_change;
  std::function<void(const RatioRect& crop, const RatioRect& at_start)> on_commit;
  std::function<void()> on_enter;
  std::function<void()> on_click;
  std::function<void()> on_previous;
  std::function<void()> on_next;
  std::function<void(int dx, int dy)> on_nudge;

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  QImage image_;
  QSize pixel_size_;
  RatioRect crop_{0, 0, 1, 1};
  std::string mode_;
  QPointF drag_start_;
  RatioRect crop_at_start_{0, 0, 1, 1};
  bool active_ = false;
  std::optional<QPointF> outside_press_;
  std::optional<QPointF> press_point_;
};

}  // namespace velmora
