/*
 * Asks lock questions of a map from page and frame number to a flag: which pages lock a frame,
 * whether one frame is locked, and whether a whole planned page is. A missing entry counts the
 * same as false.
 */
#include "layout/frame_locks.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Fills in just the page index and the frame indices; the number of zones is what tells a
// single-frame page from a two-frame one.
PagePlan page(int index, int frames) {
  PagePlan plan;
  plan.index = index;
  for (int z = 0; z < frames; ++z) {
    ZonePlan zone;
    zone.index = z;
    plan.zones.push_back(zone);
  }
  return plan;
}

// Keys are page, then frame: frame 1 is locked on pages 0 and 2, while page 3 has an entry saying
// unlocked.
const ZoneLocks LOCKS{{{2, 1}, true}, {{0, 1}, true}, {{1, 0}, false}, {{3, 1}, false}};

TEST(FrameLocks, PagesLockingAFrame) {
  EXPECT_EQ(locked_pages_for_zone(LOCKS, 1), (std::vector<int>{0, 2})) << "ascending, unlocked entries left out";
  EXPECT_TRUE(locked_pages_for_zone(LOCKS, 0).empty());
  EXPECT_TRUE(is_zone_locked(LOCKS, 1));
  EXPECT_FALSE(is_zone_locked(LOCKS, 0)) << "an entry saying unlocked locks nothing";
}

TEST(FrameLocks, OneFrame) {
  EXPECT_TRUE(is_frame_locked(LOCKS, 2, 1));
  EXPECT_FALSE(is_frame_locked(LOCKS, 1, 0));
  EXPECT_FALSE(is_frame_locked(LOCKS, 7, 0)) << "missing from the map";
}

TEST(FrameLocks, WholePage) {
  struct Row {
    const char* name;
    ZoneLocks locks;
    PagePlan plan;
    bool locked;
  };
  const Row rows[] = {
      {"one of two frames locked", LOCKS, page(0, 2), false},
      {"both frames locked", {{{0, 0}, true}, {{0, 1}, true}}, page(0, 2), true},
      {"a single-frame page with frame 0 locked", {{{1, 0}, true}}, page(1, 1), true},
      {"a single-frame page with frame 0 unlocked", LOCKS, page(1, 1), false},
      {"another page's locks do not count", {{{0, 0}, true}, {{0, 1}, true}}, page(1, 2), false},
  };
  for (const Row& row : rows) EXPECT_EQ(page_locked(row.locks, row.plan), row.locked) << row.name;
}

}  // namespace
}  // namespace velmora
