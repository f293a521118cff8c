// The 16 × 16 status light of the footer: a circle in the colour of its state ("idle", "busy",
// "ok", "warn", "error"; anything else shows idle), with a soft glow for every state but idle.
// Main thread only.
#pragma once

#include <QWidget>
#include <string>

namespace velmora {

class StatusLight : public QWidget {
public:
  explicit StatusLight(QWidget* parent = nullptr);
  void set_state(const std::string& state);
  const std::string& state() const { return state_; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  std::string state_ = "idle";
};

}  // namespace velmora
