// Filling one frame of one page: from the frame's rectangle, its capacity grid and its slice of
// the flat slot list, build the frame's `ZonePlan` with one `Placement` per item. The drawn grid
// is narrowed to the cells actually used, a lone e-invoice gets the whole frame, frames that mix
// full-bleed and ordinary items are stacked, mixed landscape and portrait crops flow in rows, the
// per-item and per-frame size factors apply, images grow when the frame would be more than 20 %
// white, and the block of images finally moves to the frame's alignment.
//
// Pure functions, safe from any thread; nothing here throws.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/records.h"
#include "layout/grid_geometry.h"
#include "layout/page_plan.h"
#include "layout/zone_slots.h"

namespace velmora {

/// Everything `_build_zone` needs to know about one frame.
struct FrameInput {
  int index = 0;                 // frame index: 0 upper, 1 lower
  std::string name;              // frame name, trimmed
  MmRect rect;                   // frame rectangle
  Geometry grid;                 // capacity grid
  int capacity = 0;              // slots the frame owns in the flat slot list
  std::vector<int> slots;        // local slots: EMPTY_SLOT, MERGED, or an index into `items`
  int page = 0;                  // page index
  std::string align = "center";  // alignment key (align_of_frame)
  bool locked = false;           // a locked frame ignores its size factor
};

/// The frame's plan; placements refer to `items[slot value]`.
ZonePlan _build_zone(const FrameInput& frame, std::span<const ShotItem> items, const LayoutConfig& config);

/// Alignment key of a frame: the non-empty per-frame value, else the document value for the
/// frame index, else "center".
std::string align_of_frame(const LayoutConfig& config, int page, int zone);
/// Step 1..5 of a stepped alignment move: per-frame value, else document value, else 5; a value
/// that is not a number counts as 5.
int align_step_of_frame(const LayoutConfig& config, int page, int zone);
/// Origin of a stepped move: per-frame value, else document value, else "_"; a value outside
/// ALIGN_KEYS (a corner key, for instance) becomes "_" (no origin).
std::string align_from_of_frame(const LayoutConfig& config, int page, int zone);

/// Sum of the image areas ÷ max(1, frame area).
double zone_fill(const ZonePlan& zone);

}  // namespace velmora
