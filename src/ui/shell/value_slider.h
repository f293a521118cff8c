// A continuous slider over a real range. QSlider holds integers; this one keeps the value it was
// given, so a value reads back exactly as set (0.85 stays 0.85) while the handle shows the
// nearest of SLIDER_STEPS positions. A drag by the user sets the value from the handle position.
// Main thread only.
#pragma once

#include <QSlider>

namespace velmora {

inline constexpr int SLIDER_STEPS = 1000;

class ValueSlider : public QSlider {
  Q_OBJECT
public:
  ValueSlider(double minimum, double maximum, double value, QWidget* parent = nullptr);

  /// Sets the value, limited to the range; emits value_changed only when it changed.
  void set_value(double value);
  double value() const { return value_; }
  double minimum_value() const { return min_; }
  double maximum_value() const { return max_; }

signals:
  /// The value changed, by set_value or by the user.
  void value_changed(double value);

private:
  void from_position(int position);
  int position_of(double value) const;

  double min_;
  double max_;
  double value_;
  bool setting_ = false;
};

}  // namespace velmora
