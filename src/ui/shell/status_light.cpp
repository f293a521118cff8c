/*
 * Paints the state kept by the last set_state call: the setter only schedules a repaint, and the
 * paint handler looks the colour up again each time.
 */
#include "ui/shell/status_light.h"

#include <QPainter>

#include "ui/shell/theme.h"

namespace velmora {

StatusLight::StatusLight(QWidget* parent) : QWidget(parent) { resize(16, 16); }

void StatusLight::set_state(const std::string& state) {
  state_ = state;
  update();
}

void StatusLight::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor colour = theme::light_color(state_);
  const QRectF dot = QRectF(rect()).adjusted(2, 2, -2, -2);
  // Comparing colours instead of names leaves unknown states without a glow too. At 16 × 16 the
  // dot is 12 wide and its glow 15, so both fit.
  const bool idle = theme::light_color(state_) == theme::light_color("idle");
  if (!idle) {
    QColor glow = colour;
    glow.setAlphaF(0.30f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(dot.adjusted(-1.5, -1.5, 1.5, 1.5));
  }
  painter.setBrush(colour);
  painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.16f), 1.0));
  painter.drawEllipse(dot);
}

}  // namespace velmora
