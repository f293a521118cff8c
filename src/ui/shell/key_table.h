// The item list's table: a QTableView that paints marked rows (selected or highlighted) in one
// solid colour and reports the gestures the controller acts on — delete keys, a click, a long
// press (0.8 s) and a right click — each with the row under the pointer.
//
// A click is reported on release, and only when no long press fired, no Shift or Ctrl key is
// held and the row is valid; Shift- and Ctrl-clicks change the selection only. Main thread only.
#pragma once

#include <QTableView>
#include <QTimer>
#include <functional>
#include <set>

namespace velmora {

inline constexpr int LONG_PRESS_MS = 800;

class KeyTable : public QTableView {
public:
  explicit KeyTable(QWidget* parent = nullptr);

  std::function<void()> on_delete;
  std::function<void(int row)> on_click;
  std::function<void(int row)> on_long_press;
  std::function<void(int row, const QPoint& global_pos)> on_right_click;

  /// Rows painted as marked although not selected (the controller's highlight set).
  void set_highlighted(std::set<int> rows);
  const std::set<int>& highlighted() const { return highlighted_; }
  /// True for a selected or highlighted row: its cells are painted solid with white text.
  bool row_marked(int row) const;

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  std::set<int> highlighted_;
  QTimer long_press_timer_;
  int press_row_ = -1;
  bool long_press_fired_ = false;
};

}  // namespace velmora
