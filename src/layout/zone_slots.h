// Frames (zones) of a page and the flat slot list.
//
// A page is split into an upper and a lower frame by a cut line, so that a printed sheet can be
// cut in two and each half filed under its own expense subject. All cells of all frames of all
// pages form one flat list of slots, numbered page by page, upper frame (row-major) before lower
// frame. Items are packed into that list so that an item the user dragged into a cell stays in
// that cell, enlarged items cover two or four cells, full-bleed items (e-invoices) take a whole
// frame and locked frames take no automatically placed items. This file also decides where newly
// dropped files land.
//
// Group rule used throughout planning (`planning_group`): group 0 is the upper frame and any other
// value the lower frame; when the page has no lower frame (two halves off, or a form template
// area), every item is planned in the upper frame and its stored group is left alone.
//
// Pure functions; `set_frozen_grid` and `drop_slot_assignments` change only what they are given.
// Safe from any thread on distinct arguments. Nothing here throws.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/records.h"
#include "core/tunables.h"
#include "layout/grid_geometry.h"

namespace velmora {

/// A rectangle in mm from the page's top-left corner.
struct MmRect {
  double x = 0.0;
  double y = 0.0;
  double w = 0.0;
  double h = 0.0;
  bool operator==(const MmRect&) const = default;
};

/// The frames of a page: upper, lower (height 0 when the page has no lower frame), cut line.
struct ZoneRects {
  MmRect upper;
  MmRect lower;
  std::optional<double> cut_y;
};

/// (page, frame) of a frame.
using ZoneKey = std::pair<int, int>;
/// Locked frames; a frame missing from the map is unlocked.
using ZoneLocks = std::map<ZoneKey, bool>;
/// A pair of values for the (upper, lower) frames of one page.
using FramePair = std::pair<int, int>;

/// True when `page` is in `page_merged` (the user removed that page's cut line).
bool _page_merged(const LayoutConfig& config, int page);
/// Frame rectangles inside the margins and the title and page-number strips. With a usable
/// `template_area` the page has one frame there; with `two_halves` off or a merged page (when a
/// page index is given) one frame over the whole area; else two halves around a gutter.
ZoneRects zone_rects(const LayoutConfig& config, std::optional<int> page = std::nullopt);
/// True when the pages have a lower frame of non-zero height.
bool has_lower_frame(const LayoutConfig& config);
/// Frame an item is planned in: 0, or 1 for any non-zero group when a lower frame exists.
int planning_group(const ShotItem& item, const LayoutConfig& config);

/// Indexes of the items taking part in the layout (enabled, with a crop) in flow order: with sort
/// "manual" all by (order, name); otherwise the upper frame's items sorted, then the lower's.
std::vector<std::size_t> flow_sequence(std::span<const ShotItem> items, const LayoutConfig& config);

/// Frozen (columns, rows) of a frame: the first matching group of `frozen_frames`, each value
/// clamped to the 1..8 the controls allow; absent when the frame is not frozen.
std::optional<std::pair<int, int>> frozen_grid_of(const LayoutConfig& config, int page, int zone);
/// Removes every frozen grid of the frame and, when `grid` is given, appends it.
void set_frozen_grid(LayoutConfig& config, int page, int zone, std::optional<std::pair<int, int>> grid);

/// 1.0 for an absent or non-finite value, else clamped to ZONE_SCALE_MIN..ZONE_SCALE_MAX.
double zone_scale_of(std::optional<double> value);
/// Raw `zone_scale` entry of the frame (page × 2 + zone); 1.0 when the list is shorter.
double zone_scale_at(const LayoutConfig& config, int page, int zone);
/// The item's scale clamped to ITEM_SCALE_MIN..ITEM_SCALE_MAX; not a number → 1.
double item_scale(const ShotItem& item);
/// Cells the item wants: FULL_ZONE for full-bleed, (2, 2) from scale 1.5, (2, 1) from 1.2.
std::pair<int, int> item_span(const ShotItem& item);

/// Upper and lower grids of a page, each chosen from its own group's (non-full-bleed) items so
/// that a frame with 2 items is not shrunk by 10 in the other frame.
std::pair<Geometry, Geometry> _zone_pair_geometry(const LayoutConfig& config,
                                                  std::span<const ShotItem* const> normal_items, int page);

// --- the flat slot list --------------------------------------------------------------------------

/// Slot-list entry of an empty slot; `MERGED` (tunables.h) marks a covered slot; any value ≥ 0 is
/// the `id` of the item in that slot.
inline constexpr int EMPTY_SLOT = -1;
using SlotList = std::vector<int>;

/// Capacities and columns of each page's (upper, lower) frames. A page past the end of a list
/// uses its last entry; an empty list means (1, 1).
struct SlotLayout {
  std::vector<FramePair> caps_by_page;
  std::vector<FramePair> cols_by_page;
};

/// What packing needs of one item of the flow sequence.
struct SlotRequest {
  int id = 0;                    // written into the slot list, ≥ 0
  int group = 0;                 // 0 upper; any other value lower
  std::optional<int> hint;       // flat slot the item was dragged to
  std::pair<int, int> span{1, 1};  // item_span
  bool full_bleed = false;
};
/// Request of an item with its own group, hint and span.
SlotRequest slot_request(const ShotItem& item, int id);

/// Packs the sequence into the flat slot list of `total_slots` slots (grown as needed): hinted
/// items first (larger spans first) at their hints, the rest in sequence order into the first
/// free slot of their frame; locked frames take no automatically placed item. Every request is
/// placed exactly once. When no frame of the repeated last page can take a group (capacity 0),
/// its items go to the other frame instead of growing the list forever.
SlotList pack_slots(const std::vector<SlotRequest>& sequence, int total_slots, const SlotLayout& layout,
                    const ZoneLocks& locks);

/// Items already in a frame and whether a full-bleed item takes it.
struct FrameFill {
  int count = 0;
  bool full = false;
  bool operator==(const FrameFill&) const = default;
};
using FrameFills = std::map<ZoneKey, FrameFill>;

/// Where n newly dropped files should go.
struct DropRequest {
  int page = 0;            // drop page
  int zone = 0;            // dropped frame
  int count = 0;           // new items
  bool spill = true;       // overflow into the next frame (on) or the same frame of the next page
  int zones_per_page = 2;  // 1 when pages have a single frame
  std::vector<bool> full;  // full-bleed flag per new item; missing entries count as false
};
/// A slot in a frame: (page, frame, slot in the frame).
struct DropTarget {
  int page = 0;
  int zone = 0;
  int slot = 0;
  bool operator==(const DropTarget&) const = default;
};
/// (page, frame, slot) for each new item, updating `per_box` as items are assigned. The search
/// gives up when no page past the known ones could take an item (for instance capacity 0 with
/// spill off); the list is then shorter than `count` and the rest are placed automatically.
std::vector<DropTarget> drop_slot_assignments(const DropRequest& request, std::span<const FramePair> caps_by_page,
                                              FrameFills& per_box, const ZoneLocks& locks);

}  // namespace velmora
