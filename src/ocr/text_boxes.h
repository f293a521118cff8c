// Text line boxes from the detector's probability map (the post-processing of differentiable
// binarisation): threshold the map, take each connected region, fit its minimum-area rectangle,
// keep it when its mean probability is high enough, grow it back by the unclip distance (the
// detector is trained on shrunk text kernels) and drop boxes that stay too thin.
//
// Pure functions over plain arrays; thread-safe; never throw.
#pragma once

#include <array>
#include <vector>

namespace velmora {

/// A rectangle (possibly rotated) given by its corners: top-left, top-right, bottom-right,
/// bottom-left, in map pixels (pixel centres at integer coordinates).
struct TextBox {
  std::array<double, 8> xy{};  ///< x0 y0 x1 y1 x2 y2 x3 y3
  double score = 0.0;          ///< mean probability inside the rectangle before growing
  double width() const;        ///< length of the top edge
  double height() const;       ///< length of the left edge
};

struct TextBoxOptions {
  float binary_threshold = 0.3f;
  float box_threshold = 0.6f;
  double unclip_ratio = 1.5;
  int min_side = 3;
  int max_candidates = 1000;
  bool dilate = false;  ///< grow the thresholded map by one pixel (joins speckled text)
};

/// Boxes of the regions of `prob` (row-major, `width` × `height`, values 0..1). Each box's top
/// edge is its side nearest to horizontal. Regions are visited in raster order of their first pixel.
std::vector<TextBox> text_boxes_from_map(const std::vector<float>& prob, int width, int height,
                                         const TextBoxOptions& options = {});

/// Minimum-area rectangle around `points` (x, y pairs), corners ordered as in `TextBox`. Fewer
/// than one point gives an all-zero box.
TextBox min_area_box(const std::vector<std::array<double, 2>>& points);

}  // namespace velmora
