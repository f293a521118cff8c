// Where a point in mm falls on a planned page: the frame and the slot of its capacity grid, the
// cell of a slot and a point's offset from that cell's centre, and the frames' vertical bands as
// fractions of the page height. The page canvas asks these to turn a pointer into (frame, slot).
//
// The capacity grid, not the drawn grid, is used: a frame holding two images in a 3 × 2 grid is
// drawn 2 × 1 but still offers the cells below them.
//
// Pure functions on plain records; any thread. Nothing here throws.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "core/records.h"
#include "layout/page_plan.h"
#include "layout/zone_slots.h"

namespace velmora {

/// (frame index, slot in the frame).
struct FrameSlot {
  int zone = 0;
  int slot = 0;
  bool operator==(const FrameSlot&) const = default;
};

/// (columns, rows) of the frame's capacity grid, or of its drawn grid when it has none; each ≥ 1.
std::pair<int, int> capacity_grid(const ZonePlan& zone);
/// The cell of `slot` (clamped to the grid) on the capacity grid: the frame's width and its height
/// below the header divided evenly, without gaps.
MmRect capacity_cell(const ZonePlan& zone, int slot);
/// The frame of positive height holding the point (x, y in mm from the page's top-left corner) and
/// the slot under it, at most the frame's capacity − 1; absent outside every frame.
std::optional<FrameSlot> slot_at_mm(const PagePlan& plan, double x, double y);
/// The point's offset (dx, dy) in mm from the centre of `slot`'s cell, so that a dropped image
/// lands where it was let go.
std::pair<double, double> slot_offset_mm(const ZonePlan& zone, int slot, double x, double y);

/// A frame's vertical extent (top, bottom) as fractions of the page height.
using ZoneBand = std::pair<double, double>;
/// The upper and lower frames' bands when the pages have two halves, else one band (0, 1).
std::vector<ZoneBand> frame_bands(const LayoutConfig& layout);

}  // namespace velmora
