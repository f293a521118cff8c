// Drawing, hit testing and dragging of the crop view. A drag works on the crop it started with:
// every movement is measured from the press, so rounding never accumulates.
#include "ui/crop_editor/crop_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "ui/shell/theme.h"
#include "ui/shell/ui_text.h"

namespace velmora {

// The first letter gives the row (t, m, b) and the second the column (l, c, r); crop_handle_point
// and drag_crop read them by position. The order is also the search order of crop_hit.
const std::vector<std::string>& crop_handles() {
  static const std::vector<std::string> handles{"tl", "tc", "tr", "ml", "mr", "bl", "bc", "br"};
  return handles;
}

// Fits the picture into the view with a margin of 10, centred and in proportion. For bounds of 420
// × 320 at the origin and 1000 × 2000 pixels, the inner area is 400 × 300, the scale 0.15, and the
// result 150 × 300 at (135, 10).
QRectF crop_image_rect(const QRectF& bounds, QSize pixel_size) {
  const QRectF inner(bounds.x() + 10, bounds.y() + 10, std::max(10.0, bounds.width() - 20),
                     std::max(10.0, bounds.height() - 20));
  // Without a pixel size there is no proportion to keep, and the divisions below would be by zero.
  if (pixel_size.width() <= 0 || pixel_size.height() <= 0) return inner;
  const double scale = std::min(inner.width() / pixel_size.width(), inner.height() / pixel_size.height());
  const double w = pixel_size.width() * scale;
  const double h = pixel_size.height() * scale;
  return {inner.x() + (inner.width() - w) / 2, inner.y() + (inner.height() - h) / 2, w, h};
}

// The crop holds left, top, right and bottom as fractions of the picture. Width and height are at
// least 2, so a tiny crop can still be seen.
QRectF crop_rect_in_view(const QRectF& image_rect, const RatioRect& crop) {
  const double x0 = image_rect.x() + crop[0] * image_rect.width();
  const double y0 = image_rect.y() + crop[1] * image_rect.height();
  const double x1 = image_rect.x() + crop[2] * image_rect.width();
  const double y1 = image_rect.y() + crop[3] * image_rect.height();
  return {x0, y0, std::max(2.0, x1 - x0), std::max(2.0, y1 - y0)};
}

// Letters other than the edge letters fall through to the centre: "tc" is the middle of the top
// edge, "ml" the middle of the left one.
QPointF crop_handle_point(const QRectF& rect, const std::string& handle) {
  const double x = handle[1] == 'l' ? rect.left() : handle[1] == 'r' ? rect.right() : rect.center().x();
  const double y = handle[0] == 't' ? rect.top() : handle[0] == 'b' ? rect.bottom() : rect.center().y();
  return {x, y};
}

// Returns a handle name, "move" inside the crop or an empty string outside. Handles are tested
// first, so they can be grabbed from slightly outside too; where they crowd together on a small
// crop, the first in the list wins.
std::string crop_hit(const QRectF& crop_rect, QPointF point) {
  for (const std::string& handle : crop_handles()) {
    const QPointF at = crop_handle_point(crop_rect, handle);
    if (std::abs(point.x() - at.x()) <= CROP_HIT_DISTANCE && std::abs(point.y() - at.y()) <= CROP_HIT_DISTANCE) {
      return handle;
    }
  }
  return crop_rect.contains(point) ? "move" : std::string();
}

// Computes the crop from its state at the press and the total movement, in fractions. A move keeps
// the size and stops at the border: 0.2 to 0.6 moved right by 0.7 ends at 0.6 to 1.0.
RatioRect drag_crop(const std::string& mode, const RatioRect& start, double dx, double dy) {
  auto [left, top, right, bottom] = start;
  if (mode == "move") {
    const double width = right - left;
    const double height = bottom - top;
    left = std::min(std::max(0.0, left + dx), 1 - width);
    top = std::min(std::max(0.0, top + dy), 1 - height);
    return {left, top, left + width, top + height};
  }
  // The lines below read two letters, so any other mode leaves the crop unchanged.
  if (mode.size() != 2) return start;
  // Each named edge stops at the picture's border and at CROP_MIN_RATIO from the opposite edge, so
  // a drag cannot turn the crop inside out. The letters c and m move nothing.
  if (mode[1] == 'l') left = std::min(std::max(0.0, left + dx), right - CROP_MIN_RATIO);
  if (mode[1] == 'r') right = std::max(std::min(1.0, right + dx), left + CROP_MIN_RATIO);
  if (mode[0] == 't') top = std::min(std::max(0.0, top + dy), bottom - CROP_MIN_RATIO);
  if (mode[0] == 'b') bottom = std::max(std::min(1.0, bottom + dy), top + CROP_MIN_RATIO);
  return {left, top, right, bottom};
}

// Clamps each edge on its own, so unlike a dragged move, a nudge against the border shrinks the
// crop: 0.1 to 0.5 nudged by -0.2 becomes 0 to 0.3, as long as CROP_MIN_RATIO is smaller than
// that.
RatioRect nudge_crop(const RatioRect& crop, double dx, double dy) {
  const double left = std::clamp(crop[0] + dx, 0.0, 1.0);
  const double top = std::clamp(crop[1] + dy, 0.0, 1.0);
  // The inner min keeps the lower bound at 1 or less, as std::clamp requires.
  const double right = std::clamp(crop[2] + dx, std::min(1.0, left + CROP_MIN_RATIO), 1.0);
  const double bottom = std::clamp(crop[3] + dy, std::min(1.0, top + CROP_MIN_RATIO), 1.0);
  return {left, top, right, bottom};
}

CropView::CropView(QWidget* parent) : QWidget(parent) {
  setCursor(Qt::CrossCursor);
  // Arrow keys reach the view only while it has the focus.
  setFocusPolicy(Qt::StrongFocus);
  // Movements arrive only while a button is held, so mouseMoveEvent sees no hovering.
  setMouseTracking(false);
}

// The image may be a shrunk preview; pixel_size is the original's size, which sets the proportions
// and the labels.
void CropView::setImage_px_(const QImage& image, QSize pixel_size) {
  image_ = image;
  pixel_size_ = pixel_size;
  update();
}

// Setting a crop from outside does not call on_change. It also forgets a press outside the crop,
// so the release that follows does not count as a click there.
void CropView::setCrop_(const RatioRect& crop) {
  crop_ = crop;
  outside_press_.reset();
  update();
}

QRectF CropView::imageRect() const { return crop_image_rect(QRectF(rect()), pixel_size_); }

QRectF CropView::cropRectView() const { return crop_rect_in_view(imageRect(), crop_); }

void CropView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), theme::BG_CANVAS());
  if (image_.isNull()) {
    QFont font = p.font();
    font.setPointSizeF(13);
    p.setFont(font);
    p.setPen(QColor::fromRgbF(0.62f, 0.62f, 0.62f));
    p.drawText(QPointF(24, 24 + QFontMetricsF(font).ascent()),
               QStringLiteral("← 从左边选择一张截图，这里会显示裁剪预览"));
    return;
  }
  const QRectF image_rect = imageRect();
  // A soft shadow: a few widening translucent outlines under the picture.
  p.setPen(Qt::NoPen);
  // Drawn from the widest to the narrowest, so the layers add up towards the picture; the alpha
  // itself rises from 16 at i = 6 to 42 at i = 1.
  for (int i = 6; i >= 1; --i) {
    p.setBrush(QColor(0, 0, 0, 128 / (i + 2)));
    p.drawRoundedRect(image_rect.adjusted(-i, -i + 1, i, i + 1), i, i);
  }
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(image_rect, image_);
  const QRectF crop = cropRectView();
  const QColor shade(0, 0, 0, int(0.55 * 255));
  // The upper and lower bands span the full width and the side bands only the crop's height, so
  // none overlap and the shade stays even.
  p.fillRect(QRectF(image_rect.left(), image_rect.top(), image_rect.width(), crop.top() - image_rect.top()), shade);
  p.fillRect(QRectF(image_rect.left(), crop.bottom(), image_rect.width(), image_rect.bottom() - crop.bottom()), shade);
  p.fillRect(QRectF(image_rect.left(), crop.top(), crop.left() - image_rect.left(), crop.height()), shade);
  p.fillRect(QRectF(crop.right(), crop.top(), image_rect.right() - crop.right(), crop.height()), shade);
  p.setPen(QPen(QColor(255, 255, 255, 64), 0.5));
  for (int i = 1; i <= 2; ++i) {
    const double x = crop.left() + crop.width() * i / 3;
    const double y = crop.top() + crop.height() * i / 3;
    p.drawLine(QPointF(x, crop.top()), QPointF(x, crop.bottom()));
    p.drawLine(QPointF(crop.left(), y), QPointF(crop.right(), y));
  }
  const QColor line = active_ ? theme::CROP_LINE_ACTIVE() : theme::CROP_LINE();
  p.setPen(QPen(line, 2));
  p.setBrush(Qt::NoBrush);
  p.drawRect(crop);
  p.setPen(QPen(line, 1));
  p.setBrush(Qt::white);
  for (const std::string& handle : crop_handles()) {
    const QPointF at = crop_handle_point(crop, handle);
    p.drawRect(QRectF(at.x() - CROP_HANDLE_SIZE / 2, at.y() - CROP_HANDLE_SIZE / 2, CROP_HANDLE_SIZE, CROP_HANDLE_SIZE));
  }
  if (pixel_size_.width() > 0 && pixel_size_.height() > 0) {
    // The size in original pixels: a crop from 0.25 to 0.75 of a picture 1000 wide reads 500.
    const int w = int(std::lround((crop_[2] - crop_[0]) * pixel_size_.width()));
    const int h = int(std::lround((crop_[3] - crop_[1]) * pixel_size_.height()));
    QFont font = p.font();
    font.setPointSizeF(11);
    p.setFont(font);
    const QString text = qs(printf_text("%d × %d px", w, h));
    const QFontMetricsF metrics(font);
    const QSizeF size(metrics.horizontalAdvance(text) + 12, metrics.height() + 4);
    // The badge sits above the crop but no higher than 2 from the view's top, so it slides into a
    // crop that touches the edge.
    const QRectF badge(crop.left(), std::max(2.0, crop.top() - size.height() - 4), size.width(), size.height());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, int(0.62 * 255)));
    p.drawRoundedRect(badge, 4, 4);
    p.setPen(Qt::white);
    p.drawText(badge, Qt::AlignCenter, text);
    font.setPointSizeF(10.5);
    p.setFont(font);
    p.setPen(QColor::fromRgbF(0.75f, 0.75f, 0.75f));
    // An image filling the height leaves only the 10-point margin below it: the label moves up
    // onto the picture's edge rather than being cut by the view's bottom.
    const QFontMetricsF label_metrics(font);
    const double label_top = std::min(image_rect.bottom() + 4, height() - label_metrics.height() - 2);
    p.drawText(QPointF(image_rect.left() + 4, label_top + label_metrics.ascent()),
               qs(printf_text("原图 %d × %d", pixel_size_.width(), pixel_size_.height())));
  }
}

void CropView::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  if (image_.isNull()) return;
  const QPointF point = event->position();
  const std::string hit = crop_hit(cropRectView(), point);
  // A press outside starts no drag; it is only remembered, and the release decides whether it was
  // a click.
  if (hit.empty()) {
    outside_press_ = point;
    mode_.clear();
    active_ = false;
    return;
  }
  outside_press_.reset();
  press_point_ = point;
  mode_ = hit;
  drag_start_ = point;
  // Both the drag computation and the commit need the crop as it was at the press.
  crop_at_start_ = crop_;
  active_ = true;
  update();
}

void CropView::mouseMoveEvent(QMouseEvent* event) {
  const QPointF point = event->position();
  if (outside_press_) {
    if (std::abs(point.x() - outside_press_->x()) > CROP_CLICK_SLOP ||
        std::abs(point.y() - outside_press_->y()) > CROP_CLICK_SLOP) {
      // Once the pointer has strayed, the press is dropped for good: coming back does not restore
      // the click, and active_ is false, so no drag begins either.
      outside_press_.reset();
    }
    return;
  }
  if (!active_ || mode_.empty()) return;
  const QRectF image_rect = imageRect();
  if (image_rect.width() < 1 || image_rect.height() < 1) return;
  // View distances become fractions of the drawn picture: 100 across a picture drawn 400 wide is
  // 0.25.
  crop_ = drag_crop(mode_, crop_at_start_, (point.x() - drag_start_.x()) / image_rect.width(),
                    (point.y() - drag_start_.y()) / image_rect.height());
  update();
  if (on_change) on_change(crop_, true);
}

// A click outside the crop calls on_enter alone. After a press inside, on_commit comes first and
// on_click follows if the pointer ended close to where it was pressed.
void CropView::mouseReleaseEvent(QMouseEvent* event) {
  if (outside_press_) {
    outside_press_.reset();
    if (on_enter) on_enter();
    return;
  }
  // The drag state is cleared before the callbacks run, so they find the view at rest.
  const bool was_active = active_;
  active_ = false;
  mode_.clear();
  update();
  if (was_active && on_commit) on_commit(crop_, crop_at_start_);
  if (press_point_) {
    const QPointF d = event->position() - *press_point_;
    press_point_.reset();
    // Comparing squares gives the straight-line distance without a root.
    if (d.x() * d.x() + d.y() * d.y() < CROP_CLICK_SLOP * CROP_CLICK_SLOP && on_click) on_click();
  }
}

// Left and right change the item, up and down nudge the crop by 1 pixel, or 10 with Shift. Without
// an image, and for other keys, the base class handles the event.
void CropView::keyPressEvent(QKeyEvent* event) {
  if (image_.isNull()) return QWidget::keyPressEvent(event);
  const int step = event->modifiers() & Qt::ShiftModifier ? 10 : 1;
  switch (event->key()) {
    case Qt::Key_Left:
      if (on_previous) on_previous();
      return;
    case Qt::Key_Right:
      if (on_next) on_next();
      return;
    case Qt::Key_Down:
      // The y axis points downwards, so Down is a positive step.
      if (on_nudge) on_nudge(0, step);
      return;
    case Qt::Key_Up:
      if (on_nudge) on_nudge(0, -step);
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (on_enter) on_enter();
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

}  // namespace velmora
