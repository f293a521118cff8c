/*
 * Shows the preview pages in a vertical stack and fades a coloured flash over them. set_pages
 * stores images, labels and snapshot together, relayout_pages turns the image sizes into frames_,
 * and paintEvent draws each page into the frame of the same index. A flash is only a colour and an
 * end time; the timer asks for repaints, and each paint works out the remaining strength from the
 * clock.
 */
#include "ui/page_view.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "core/records.h"
#include "ui/theme.h"

namespace velmora {

PageView::PageView(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(false);
  flash_timer_.setInterval(1000 / 30);
  QObject::connect(&flash_timer_, &QTimer::timeout, this, [this] {
    // The update still follows the stop, and this last repaint removes the tint.
    if (QDateTime::currentMSecsSinceEpoch() >= flash_end_ms_) flash_timer_.stop();
    update();
  });
}

void PageView::set_pages(std::vector<QImage> pages, std::vector<QString> labels, std::shared_ptr<const Project> snapshot) {
  pages_ = std::move(pages);
  labels_ = std::move(labels);
  snapshot_ = std::move(snapshot);
  relayout_pages(width());
  update();
}

void PageView::clear_pages() { set_pages({}, {}, nullptr); }

// An index outside the laid-out pages gives a null rectangle.
QRect PageView::page_rect(int index) const {
  if (index < 0 || index >= static_cast<int>(frames_.size())) return {};
  return frames_[static_cast<std::size_t>(index)];
}

void PageView::relayout_pages(int width) {
  frames_.clear();
  // The floor of 100 keeps pages visible in a very narrow view.
  const int usable = std::max(100, width - 2 * PAGE_SIDE_MARGIN);
  int y = PAGE_GAP;
  for (const QImage& page : pages_) {
    // Pages are shrunk to fit but not enlarged. At width 800, 752 is usable, so a 1504 × 2000 page
    // is halved to 752 × 1000 at x 24, y 46 (gap 24 plus label 22), and y then moves on to 1070. A
    // null image counts as scale 1 and gets a 1 × 1 frame.
    const double scale = page.width() > 0 ? std::min(1.0, double(usable) / page.width()) : 1.0;
    const int w = std::max(1, int(page.width() * scale));
    const int h = std::max(1, int(page.height() * scale));
    y += PAGE_LABEL_H;
    frames_.emplace_back((width - w) / 2, y, w, h);
    y += h + PAGE_GAP;
  }
  const int height = pages_.empty() ? 0 : y;
  if (height > 0 && height != this->height()) setMinimumHeight(height);
  if (pages_.empty()) setMinimumHeight(0);
}

QSize PageView::sizeHint() const {
  return {width(), frames_.empty() ? 200 : frames_.back().bottom() + PAGE_GAP};
}

void PageView::flash(const QString& state, const QString& text, double seconds) {
  // Any state other than "error" or "warn" flashes green.
  flash_colour_ = state == "error" ? theme::rgba(0.95, 0.3, 0.3)
                  : state == "warn" ? theme::rgba(0.98, 0.8, 0.25)
                                    : theme::rgba(0.3, 0.8, 0.4);
  flash_text_ = text;
  // At least 1 ms, because paintEvent divides by this length.
  flash_length_ms_ = std::max<qint64>(1, qint64(seconds * 1000));
  flash_end_ms_ = QDateTime::currentMSecsSinceEpoch() + flash_length_ms_;
  flash_timer_.start();
  update();
}

void PageView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), theme::BG_CANVAS());
  // The loop below indexes frames_ by page, so the two lists must be equally long.
  if (frames_.size() != pages_.size()) relayout_pages(width());
  if (pages_.empty()) {
    painter.setPen(theme::rgba(1, 1, 1, 0.55));
    QFont font = painter.font();
    font.setPixelSize(14);
    painter.setFont(font);
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("还没有可预览的页面——先导入截图"));
  }
  QFont label_font = painter.font();
  label_font.setPixelSize(12);
  painter.setFont(label_font);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    const QRect frame = frames_[i];
    painter.setPen(theme::rgba(1, 1, 1, 0.7));
    painter.drawText(QRect(frame.left(), frame.top() - PAGE_LABEL_H, frame.width(), PAGE_LABEL_H - 4),
                     Qt::AlignLeft | Qt::AlignBottom, i < labels_.size() ? labels_[i] : QString());
    // The shadow goes down before the white sheet, which leaves just its offset edge showing.
    painter.fillRect(frame.adjusted(2, 3, 2, 3), theme::rgba(0, 0, 0, 0.35));
    painter.fillRect(frame, Qt::white);
    painter.drawImage(frame, pages_[i]);
  }
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  if (now < flash_end_ms_) {
    QColor tint = flash_colour_;
    // Fades in a straight line from 0.35 to nothing: halfway through, the alpha is 0.175. Drawn
    // last, the tint lies over the pages too.
    tint.setAlphaF(0.35 * double(flash_end_ms_ - now) / double(flash_length_ms_));
    painter.fillRect(rect(), tint);
    if (!flash_text_.isEmpty()) {
      QFont font = painter.font();
      font.setPixelSize(22);
      font.setBold(true);
      painter.setFont(font);
      painter.setPen(Qt::white);
      painter.drawText(rect(), Qt::AlignCenter, flash_text_);
    }
  }
}

}  // namespace velmora
