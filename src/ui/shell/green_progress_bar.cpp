/*
 * Both setters store their state and request a repaint only when it really changes, and the paint
 * handler works out the fill from that state on each pass.
 */
#include "ui/shell/green_progress_bar.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/shell/theme.h"

namespace velmora {

GreenProgressBar::GreenProgressBar(QWidget* parent) : QWidget(parent) {}

void GreenProgressBar::set_value(double value) {
  value = std::clamp(value, 0.0, 1.0);
  // The comparison is with the stored value, so small steps add up: from 0.500, 0.501 is dropped
  // but 0.503 is taken.
  if (std::abs(value - value_) <= 0.002) return;
  value_ = value;
  update();
}

void GreenProgressBar::set_busy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  update();
}

void GreenProgressBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const QRectF track(rect());
  const double radius = track.height() / 2.0;
  painter.setBrush(theme::BORDER_SOFT());
  painter.drawRoundedRect(track, radius, radius);
  // Busy at value 0 on a 200-pixel track fills 50 pixels; as soon as the value is above 0, its
  // real share is used.
  const double share = (busy_ && value_ <= 0.0) ? 0.25 : value_;
  const double fill = track.width() * share;
  if (fill < 0.5) return;
  painter.setBrush(theme::ACCENT());
  painter.drawRoundedRect(QRectF(track.left(), track.top(), fill, track.height()), radius, radius);
}

}  // namespace velmora
