// Questions asked of the lock map (page, frame) → locked, which the page canvas owns and the
// planner and the drop logic read: which pages lock a frame, whether a frame or a whole page is
// locked. A frame missing from the map is unlocked.
//
// Pure functions; any thread. Nothing here throws.
#pragma once

#include <vector>

#include "layout/page_plan.h"
#include "layout/zone_slots.h"

namespace velmora {

/// Pages on which frame `zone` is locked, ascending.
std::vector<int> locked_pages_for_zone(const ZoneLocks& locks, int zone);
/// Frame `zone` is locked on some page.
bool is_zone_locked(const ZoneLocks& locks, int zone);
bool is_frame_locked(const ZoneLocks& locks, int page, int zone);
/// Every frame of the page is locked (frame 0 alone for a single-frame page): files dropped there
/// go to a new page.
bool page_locked(const ZoneLocks& locks, const PagePlan& plan);

}  // namespace velmora
