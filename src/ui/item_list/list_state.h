// The item list's working state: the current row, the items a context menu acts on, and the
// switches that keep a selection the program makes from moving the canvas or opening a source
// image. Main thread only.
#pragma once

#include <string>
#include <vector>

namespace velmora {

struct ListState {
  /// List row of the current item, −1 for none.
  int current = -1;
  /// Paths of the items the list context menu acts on.
  std::vector<std::string> menu_targets;
  /// Set while the program changes the selection: the canvas does not scroll, no source image opens.
  bool canvas_scroll_suppressed = false;
  bool magnifier_suppressed = false;
  /// Left and right mouse-downs anywhere in the application; counted for the list's handler.
  int global_clicks = 0;
};

}  // namespace velmora
