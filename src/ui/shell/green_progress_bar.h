// The footer's progress bar: a rounded track and a rounded accent fill from the left, the value's
// share of the width (0 … 1), or a quarter of it while busy without a value. Main thread only.
#pragma once

#include <QWidget>

namespace velmora {

class GreenProgressBar : public QWidget {
public:
  explicit GreenProgressBar(QWidget* parent = nullptr);
  /// Changes the value (limited to 0 … 1) only when it moves by more than 0.002.
  void set_value(double value);
  double value() const { return value_; }
  void set_busy(bool busy);
  bool busy() const { return busy_; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  double value_ = 0.0;
  bool busy_ = false;
};

}  // namespace velmora
