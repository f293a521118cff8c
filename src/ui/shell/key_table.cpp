/*
 * Key and mouse events are turned into the callbacks here. A left press stores the row and starts
 * the timer; if the timer fires it sets a flag, and the release stops the timer and reports a
 * click only when the flag is still clear. The base class sees left-button events first, so the
 * selection is up to date before a click is reported.
 */
#include "ui/shell/key_table.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace velmora {

KeyTable::KeyTable(QWidget* parent) : QTableView(parent) {
  long_press_timer_.setSingleShot(true);
  long_press_timer_.setInterval(LONG_PRESS_MS);
  QObject::connect(&long_press_timer_, &QTimer::timeout, this, [this] {
    long_press_fired_ = true;
    if (on_long_press && press_row_ >= 0) on_long_press(press_row_);
  });
}

void KeyTable::set_highlighted(std::set<int> rows) {
  highlighted_ = std::move(rows);
  // The cells are drawn on the viewport, so updating the table widget itself would not repaint
  // them.
  viewport()->update();
}

bool KeyTable::row_marked(int row) const {
  if (highlighted_.count(row)) return true;
  return selectionModel() && model() && selectionModel()->isRowSelected(row, QModelIndex());
}

void KeyTable::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
    if (on_delete) on_delete();
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

void KeyTable::mousePressEvent(QMouseEvent* event) {
  // The row is -1 when the pointer is below or beside the cells.
  const int row = indexAt(event->position().toPoint()).row();
  if (event->button() == Qt::RightButton) {
    if (row >= 0 && on_right_click) {
      on_right_click(row, event->globalPosition().toPoint());
      // The base class is skipped here, so a reported right click leaves the selection as it was.
      event->accept();
      return;
    }
    QTableView::mousePressEvent(event);
    return;
  }
  QTableView::mousePressEvent(event);
  if (event->button() != Qt::LeftButton) return;
  press_row_ = row;
  long_press_fired_ = false;
  long_press_timer_.start();
}

void KeyTable::mouseReleaseEvent(QMouseEvent* event) {
  QTableView::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) return;
  long_press_timer_.stop();
  const bool modified = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
  // The pressed row is reported, even if the pointer was released over another one; the row count
  // is checked again because the model may have shrunk in between.
  const int row = press_row_;
  press_row_ = -1;
  if (long_press_fired_ || modified || row < 0 || !model() || row >= model()->rowCount()) return;
  if (on_click) on_click(row);
}

}  // namespace velmora
