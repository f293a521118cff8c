/*
 * Keeps a real value beside the integer position of QSlider. set_value() stores the exact value
 * and moves the handle while setting_ is true, so the valueChanged handler does not write the
 * rounded position back; other handle moves reach from_position().
 */
#include "ui/shell/value_slider.h"

#include <algorithm>
#include <cmath>

namespace velmora {

ValueSlider::ValueSlider(double minimum, double maximum, double value, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), min_(minimum), max_(std::max(minimum, maximum)), value_(minimum) {
  setRange(0, SLIDER_STEPS);
  setSingleStep(SLIDER_STEPS / 100);
  setPageStep(SLIDER_STEPS / 10);
  connect(this, &QSlider::valueChanged, this, [this](int position) {
    if (!setting_) from_position(position);
  });
  set_value(value);
}

int ValueSlider::position_of(double value) const {
  if (max_ <= min_) return 0;
  // With a range of 0.4 to 2.0, the value 0.85 gives 0.45 / 1.6 * 1000 = 281.25, hence position
  // 281.
  return int(std::lround((value - min_) / (max_ - min_) * SLIDER_STEPS));
}

void ValueSlider::set_value(double value) {
  if (!std::isfinite(value)) return;
  value = std::clamp(value, min_, max_);
  const bool changed = value != value_;
  value_ = value;
  setting_ = true;
  setValue(position_of(value));
  setting_ = false;
  if (changed) emit value_changed(value_);
}

void ValueSlider::from_position(int position) {
  const double value = min_ + (max_ - min_) * double(position) / SLIDER_STEPS;
  if (position_of(value_) == position) return;  // the handle still shows the exact value
  value_ = std::clamp(value, min_, max_);
  emit value_changed(value_);
}

}  // namespace velmora
