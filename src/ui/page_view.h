// The page canvas: the preview pages stacked from the top on the dark canvas, each centred with
// its label "第 %d 页" above it, or a placeholder text without pages; an optional tint flash.
// Main thread only. It keeps alive the project snapshot its plans point into.
#pragma once

#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

namespace velmora {

struct Project;

inline constexpr int PAGE_GAP = 24;
inline constexpr int PAGE_LABEL_H = 22;
inline constexpr int PAGE_SIDE_MARGIN = 24;

class PageView : public QWidget {
public:
  explicit PageView(QWidget* parent = nullptr);
  /// Replaces the pages (with their labels) and the snapshot they were planned from.
  void set_pages(std::vector<QImage> pages, std::vector<QString> labels, std::shared_ptr<const Project> snapshot);
  void clear_pages();
  int page_count() const { return static_cast<int>(pages_.size()); }
  /// The frame of page `index` in this view, for scrolling to it.
  QRect page_rect(int index) const;
  /// Tints the background green ("ok"), yellow ("warn") or red ("error") for `seconds`, with an
  /// optional text in the middle; redrawn at 30 frames a second while it fades.
  void flash(const QString& state, const QString& text, double seconds);
  /// Lays the pages out for the current width and sets the height they need.
  void relayout_pages(int width);
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  std::vector<QImage> pages_;
  std::vector<QString> labels_;
  std::vector<QRect> frames_;
  std::shared_ptr<const Project> snapshot_;
  QTimer flash_timer_;
  QColor flash_colour_;
  QString flash_text_;
  qint64 flash_end_ms_ = 0;
  qint64 flash_length_ms_ = 0;
};

}  // namespace velmora
