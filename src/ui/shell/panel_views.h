// The plain views every window region is built from: the top-left-origin container, the panel
// with a background, the rounded status pill and the column divider.
//
// Qt widgets already place children from their top-left corner, y downwards, so `FlippedView` is
// the container the whole window is laid out in by `setGeometry`. Main thread only.
#pragma once

#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>

namespace velmora {

/// A container whose children are placed with setGeometry from its top-left corner.
class FlippedView : public QWidget {
public:
  explicit FlippedView(QWidget* parent = nullptr) : QWidget(parent) {}
};

/// A flipped view that fills its bounds with its background colour when it has one.
class PanelView : public FlippedView {
public:
  explicit PanelView(QWidget* parent = nullptr, std::optional<QColor> background = std::nullopt);
  void set_background(std::optional<QColor> background);
  const std::optional<QColor>& background() const { return background_; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  std::optional<QColor> background_;
};

/// A rounded rectangle (radius min(height / 2, 10)) behind the status text; draws nothing
/// without a fill colour, and a 1-pixel edge when it has a stroke colour.
class PillView : public QWidget {
public:
  explicit PillView(QWidget* parent = nullptr);
  void set_colors(std::optional<QColor> fill, std::optional<QColor> stroke);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  std::optional<QColor> fill_;
  std::optional<QColor> stroke_;
};

/// A thin vertical strip between two columns with a left-right resize cursor. A press remembers
/// the point; every drag reports the horizontal movement since the last report; the release
/// reports the end.
class Divider : public QWidget {
public:
  explicit Divider(QWidget* parent = nullptr, bool draw_line = false);
  std::function<void(int dx)> on_drag;
  std::function<void()> on_drag_end;

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  bool draw_line_;
  bool pressed_ = false;
  int last_x_ = 0;
};

}  // namespace velmora
