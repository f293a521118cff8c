// The canvas gestures' working state between one report and the next: lock warnings given, frames
// scaled automatically, zoom-undo coalescing, the corner drag in progress, and the full-screen
// window. Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>

class QTimer;

namespace velmora {

struct CanvasState {
  /// Frames (page, frame) whose lock warning was shown in this run.
  std::map<std::pair<int, int>, bool> lock_warnings_given;
  /// Frame numbers (2 × page + frame) whose 0.85 scale was set automatically.
  std::set<int> auto_scaled_frames;
  /// The time source of zoom-undo coalescing; tests replace it.
  std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };
  /// When the zoom undo step was recorded; another zoom within 1.2 s adds none.
  std::optional<std::chrono::steady_clock::time_point> zoom_undo_at;
  /// Set by a corner drag that starts with the item at its frame's height ceiling.
  bool resize_at_ceiling = false;
  /// The item's scale when the corner drag began: the release applies any change from it, also
  /// one the live steps already wrote onto the item.
  std::optional<double> resize_start_scale;
  /// Re-renders the preview 0.25 s after the last pinch step.
  QTimer* zoom_timer = nullptr;
  /// The full-screen window while it shows.
  QPointer<QWidget> fullscreen_window;
};

}  // namespace velmora
