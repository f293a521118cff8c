// One recognised text line, the only thing recognition hands to the readers above it.
#pragma once

#include <string>
#include <vector>

namespace velmora {

/// Text of one detected line with the recogniser's confidence (0..1), the box height as a
/// fraction of the image height and the box's vertical centre as a fraction from the top; the
/// box's left and right edges as fractions of the image width (both 0 when unknown).
struct OcrLine {
  std::string text;
  double confidence = 0.0;
  double height = 0.0;
  double center = 0.0;
  double left = 0.0;
  double right = 0.0;
};

using OcrLines = std::vector<OcrLine>;

}  // namespace velmora
