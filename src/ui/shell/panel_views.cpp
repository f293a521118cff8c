/*
 * These views keep a little state, repaint themselves when it is set, and draw nothing when the
 * colour or line they need is absent. The divider also turns a press, moves and a release into
 * relative drag reports, using the last global x it saw.
 */
#include "ui/shell/panel_views.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "ui/shell/theme.h"

namespace velmora {

PanelView::PanelView(QWidget* parent, std::optional<QColor> background)
    : FlippedView(parent), background_(std::move(background)) {}

void PanelView::set_background(std::optional<QColor> background) {
  background_ = std::move(background);
  update();
}

void PanelView::paintEvent(QPaintEvent*) {
  if (!background_) return;
  QPainter painter(this);
  painter.fillRect(rect(), *background_);
}

// Clicks on the pill reach whatever lies beneath it.
PillView::PillView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

void PillView::set_colors(std::optional<QColor> fill, std::optional<QColor> stroke) {
  fill_ = std::move(fill);
  stroke_ = std::move(stroke);
  update();
}

void PillView::paintEvent(QPaintEvent*) {
  if (!fill_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A 1-pixel pen is centred on its path, so the half-pixel inset keeps the whole edge inside the
  // widget.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // A widget 16 high gives a box of 15 and a radius of 7.5; one 30 high is limited to 10.
  const double radius = std::min(box.height() / 2.0, 10.0);
  painter.setBrush(*fill_);
  painter.setPen(stroke_ ? QPen(*stroke_, 1.0) : QPen(Qt::NoPen));
  painter.drawRoundedRect(box, radius, radius);
}

Divider::Divider(QWidget* parent, bool draw_line) : QWidget(parent), draw_line_(draw_line) {
  setCursor(Qt::SplitHCursor);
}

void Divider::paintEvent(QPaintEvent*) {
  if (!draw_line_) return;
  QPainter painter(this);
  painter.fillRect(QRect(width() / 2, 0, 1, height()), theme::BORDER_SOFT());
}

void Divider::mousePressEvent(QMouseEvent* event) {
  pressed_ = true;
  // Global coordinates stay steady when the callback moves this divider; local ones would shift
  // along with it.
  last_x_ = int(event->globalPosition().x());
}

void Divider::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_) return;
  const int x = int(event->globalPosition().x());
  const int dx = x - last_x_;
  // Stored before the callback runs, so movement is counted once: presses at 100 and moves to 104
  // and 103 report 4 and -1.
  last_x_ = x;
  if (dx != 0 && on_drag) on_drag(dx);
}

void Divider::mouseReleaseEvent(QMouseEvent*) {
  if (!pressed_) return;
  pressed_ = false;
  if (on_drag_end) on_drag_end();
}

}  // namespace velmora
