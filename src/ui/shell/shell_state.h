// The window shell's working state: which tab shows, the column widths and whether alignment acts
// on every frame. Main thread only.
#pragma once

#include <string>

namespace velmora {

inline constexpr int LEFT_W = 288;
inline constexpr int RIGHT_W = 322;

struct ShellState {
  /// "page" while the print-preview tab shows, "crop" while the crop tab shows.
  std::string mode = "page";
  int left_w = LEFT_W;
  int right_w = RIGHT_W;
  /// The settings column's width as last chosen with its divider; `right_w` is this or less.
  int right_w_wanted = RIGHT_W;
  /// Alignment acts on every frame that holds images.
  bool align_all = false;
};

}  // namespace velmora
