// Long runs of flat rows (each row equal to the one above it, within a little noise) hold no text:
// the empty space below a receipt, a plain header, the gap between two cards. Text detection
// costs the same for every pixel, so it leaves such runs out of its input, and the boxes it finds
// are moved back to the rows they came from.
//
// Works on the detector's own scaled copy, so the rows kept are exactly the rows it would have
// seen; a run keeps a margin of flat rows next to each row with content, so every line still has
// blank space around it. Nothing here throws.
#pragma once

#include <vector>

namespace velmora {

/// Rows [from, from + rows) of the source, placed at row `to` of the shortened copy.
struct RowSpan {
  int from = 0;
  int to = 0;
  int rows = 0;
};

/// The spans of an image worth detecting text in, top to bottom and back to back in the
/// shortened copy, whose height is a multiple of `align`. `pixels` holds `height` rows of
/// `width` interleaved RGB values (0..255). One span over every row when nothing is worth leaving
/// out.
std::vector<RowSpan> rows_with_content(const std::vector<float>& pixels, int width, int height, int align);

/// Source row of row `y` of the shortened copy, moved by the span holding row `anchor` of the
/// copy, so that all corners of one box move together.
double source_row(const std::vector<RowSpan>& spans, double anchor, double y);

}  // namespace velmora
