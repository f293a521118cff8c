/*
 * The overlay keeps one image and its title, and the image's place is computed from the current
 * size at each paint, so a resize needs no extra work. Painting goes from back to front: grey,
 * shadow, image, cross.
 */
#include "ui/shell/right_preview.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "ui/shell/theme.h"

namespace velmora {

RightPreview::RightPreview(QWidget* parent) : QWidget(parent) {}

void RightPreview::set_image(QImage image, QString title) {
  image_ = std::move(image);
  title_ = std::move(title);
  update();
}

QRect RightPreview::image_rect() const {
  // Returning early also keeps the divisions below from dividing by a zero size.
  if (image_.isNull()) return {};
  const QRect bounds = rect().adjusted(6, 6, -6, -6);
  // For a 212 x 112 widget the bounds are 200 x 100; a 400 x 100 image gets scale 0.5, so 200 x 50
  // at (6, 31).
  const double scale = std::min({1.0, double(bounds.width()) / image_.width(), double(bounds.height()) / image_.height()});
  const int w = std::max(1, int(image_.width() * scale));
  const int h = std::max(1, int(image_.height() * scale));
  return {bounds.left() + (bounds.width() - w) / 2, bounds.top() + (bounds.height() - h) / 2, w, h};
}

void RightPreview::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), theme::rgba(0.776, 0.776, 0.776));
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRect frame = image_rect();
  if (!frame.isNull()) {
    // A soft shadow: a few widening, fading rings under the image.
    for (int i = 5; i >= 1; --i) {
      // The rectangles overlap, so the shade is darkest next to the image; the offset of 2 pushes
      // it downwards.
      painter.fillRect(frame.adjusted(-i, -i + 2, i, i + 2), theme::rgba(0, 0, 0, 0.28 / 5));
    }
    painter.drawImage(frame, image_);
  }
  const QPointF centre(width() - 18, 18);
  QPen pen(theme::rgba(0.25, 0.25, 0.25, 0.9), 2);
  painter.setPen(pen);
  painter.drawLine(centre + QPointF(-5, -5), centre + QPointF(5, 5));
  painter.drawLine(centre + QPointF(-5, 5), centre + QPointF(5, -5));
}

void RightPreview::mousePressEvent(QMouseEvent* event) {
  // Accepting the press keeps it from going on to the parent widget.
  event->accept();
  if (on_close) on_close();
}

}  // namespace velmora
