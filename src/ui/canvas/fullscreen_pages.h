// The full-screen page viewer: every page one under another at one scale on black, in a borderless
// window over the primary screen, closed by a click, Escape, Return or keypad Enter.
//
// Main thread only. The pages arrive already shrunk to their shown size.
#pragma once

#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <vector>

namespace velmora {

/// Resolution the full-screen pages are drawn at before they are shrunk to their shown size.
inline constexpr int FULLSCREEN_DPI = 280;
/// Points between two pages.
inline constexpr int FULLSCREEN_GAP = 20;

/// The primary screen's geometry, or 1440 × 900 at the origin when there is no screen.
QRect fullscreen_geometry();
/// The one scale of all pages: min(1, (width − 60) ÷ widest, (height − 80) ÷ tallest), each
/// available size at least 200; 1 for an empty page size.
double fullscreen_scale(QSize screen, int widest, int tallest);

class FullscreenPages : public QWidget {
  Q_OBJECT
public:
  /// A black, borderless window titled "A4 全屏预览" at `geometry` showing `pages` unscaled,
  /// centred horizontally, 20 points apart, centred vertically when they fit. Deletes itself on close.
  FullscreenPages(const std::vector<QPixmap>& pages, QRect geometry, QWidget* parent = nullptr);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace velmora
