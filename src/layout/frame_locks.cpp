/*
 * Answers lock questions by lookup or scan of the (page, frame) map, where an entry set to false
 * counts as unlocked, like an absent one.
 */
#include "layout/frame_locks.h"

#include <algorithm>

namespace velmora {

std::vector<int> locked_pages_for_zone(const ZoneLocks& locks, int zone) {
  std::vector<int> pages;
  for (const auto& [key, locked] : locks)
    if (locked && key.second == zone) pages.push_back(key.first);
  // The map is ordered by (page, frame), so the pages come ascending and once each.
  return pages;
}

bool is_zone_locked(const ZoneLocks& locks, int zone) {
  return std::any_of(locks.begin(), locks.end(),
                     [zone](const auto& entry) { return entry.second && entry.first.second == zone; });
}

bool is_frame_locked(const ZoneLocks& locks, int page, int zone) {
  const auto it = locks.find({page, zone});
  return it != locks.end() && it->second;
}

bool page_locked(const ZoneLocks& locks, const PagePlan& plan) {
  // A plan with no frames takes this branch too; `all_of` over an empty list would report such a
  // page as locked.
  if (plan.zones.size() <= 1) return is_frame_locked(locks, plan.index, 0);
  return std::all_of(plan.zones.begin(), plan.zones.end(),
                     [&](const ZonePlan& zone) { return is_frame_locked(locks, plan.index, zone.index); });
}

}  // namespace velmora
