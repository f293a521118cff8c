// The image overlay of the right column: laid over the settings (never the dock), a neutral grey
// with the image fitted inside less 6 points on each side (never enlarged), a soft shadow and a
// small close cross; a click anywhere calls `on_close`. Main thread only.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>

namespace velmora {

class RightPreview : public QWidget {
public:
  explicit RightPreview(QWidget* parent = nullptr);
  void set_image(QImage image, QString title);
  const QString& title() const { return title_; }
  /// Where the image is drawn for the current size.
  QRect image_rect() const;
  std::function<void()> on_close;

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

private:
  QImage image_;
  QString title_;
};

}  // namespace velmora
