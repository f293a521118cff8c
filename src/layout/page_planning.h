// Page planning: turns the items and the layout configuration into the list of pages that every
// output uses (preview, page images, PDF, statistics). Items flow in one order (upper frame,
// lower frame, next page), one item per cell, never hidden; an item dragged into a cell stays
// there; a locked frame keeps its items and its grid. Also locking and unlocking of frames and
// the plan statistics. The plan records themselves are in page_plan.h.
//
// Ownership: `plan_layout` does not own items. Placements point into the given item storage
// (`Placement::item`) and carry the item's index in it (`Placement::item_index`); keep the storage
// alive and unresized while the plan is used.
//
// Side effects on items: `plan_layout` rewrites, in place, the `slot_hint` of every taking-part
// item pinned to an existing frame from its `pin_frame`, so later steps and callers see the
// pinned position. `lock_zone`/`unlock_zone` write pins and frozen grids.
//
// Threads: no shared state. Worker threads plan on their own copies of items and configuration.
// Nothing here throws on ordinary input.
#pragma once

#include <map>
#include <span>
#include <vector>

#include "core/records.h"
#include "layout/page_plan.h"
#include "layout/zone_slots.h"

namespace velmora {

/// Upper bound on `blank_pages` honoured by the planner, far above what anyone adds by hand; a
/// damaged project file cannot make the planner build millions of empty pages.
inline constexpr int MAX_BLANK_PAGES = 200;

/// The pages for the taking-part items (enabled, with a crop); empty when none takes part.
/// Slot hints beyond the items' reach (past the slots of pages needed + blank pages + one page
/// per item) are ignored, as are hints and pins into a frame of height 0.
std::vector<PagePlan> plan_layout(std::span<ShotItem> items, const LayoutConfig& config,
                                  const ZoneLocks& locks = {});

/// Pins every item of the frame to its current position (`slot_hint`, `pin_frame`) and freezes
/// the frame's capacity grid. False, changing nothing, when the frame does not exist or has no
/// height (for example the lower frame of a page without cut line).
bool lock_zone(LayoutConfig& config, std::span<ShotItem> items, int page, int zone, const ZoneLocks& locks = {});
/// Removes the frame's frozen grid and the pins of its items; their slot hints stay, so the
/// images stay where they are.
void unlock_zone(LayoutConfig& config, std::span<ShotItem> items, int page, int zone);

/// Statistics of a plan.
struct PlanStats {
  int pages = 0;                      // number of pages
  int total = 0;                      // placements over all pages
  int per_page = 0;                   // placements on the first page
  std::map<int, int> zone_counts;     // frame index → placements over all pages
  double min_dpi = 0.0;               // smallest native_dpi of all placements, 0 without any
  int cols = 0;                       // drawn grid of the first page's first frame, 0 without pages
  int rows = 0;
  int per_half = 0;                   // cols × rows
  std::map<int, double> zone_totals;  // {0, 1} → sum of that frame index's totals (rounded per step)
  std::map<int, int> zone_read;       // {0, 1} → sum of that frame index's read counts
  int spilled = 0;                    // the first page's spilled count
};
PlanStats plan_stats(std::span<const PagePlan> plans);
/// Page numbers (from 1) of the pages at the end of the plan that hold no placement; when every
/// page is empty, the first one is not counted, so that an export keeps one page.
std::vector<int> trailing_empty_pages(std::span<const PagePlan> plans);
/// The statistics as a map with the keys "pages", "total", "per_page", "zone_counts", "min_dpi",
/// "cols", "rows", "per_half", "zone_totals", "zone_read", "spilled" (frame indexes as text keys).
Json to_json(const PlanStats& stats);

}  // namespace velmora
