/*
 * Checks the mapping between points on a page, in millimetres, and frame slots, in both
 * directions. plan_layout turns two portraits into one page, capacity_cell gives a slot's
 * rectangle, and slot_at_mm must lead back to the same slot. The capacity grid is used rather than
 * the drawn one, so empty cells can be hit too. Frame bands express the frames as fractions of the
 * page height.
 */
#include "layout/frame_hits.h"

#include <gtest/gtest.h>

#include "layout/page_planning.h"
#include "layout_fixtures.h"

namespace velmora {
namespace {

using testing::portraits;

// Two portraits in frames of 3 × 2: the upper frame draws them side by side but its capacity grid
// keeps all six cells; the lower frame is empty.
struct TwoImages : ::testing::Test {
  void SetUp() override {
    // The grid size must be set before plan_layout reads it. The size checks below also protect
    // upper() and lower(), which index without checking: a fatal failure in SetUp keeps the test
    // body from running.
    layout.cols = 3;
    layout.rows = 2;
    items = portraits(2);
    plans = plan_layout(items, layout);
    ASSERT_EQ(plans.size(), 1u);
    ASSERT_EQ(plans[0].zones.size(), 2u);
  }
  const ZonePlan& upper() const { return plans[0].zones[0]; }
  const ZonePlan& lower() const { return plans[0].zones[1]; }
  LayoutConfig layout;
  std::vector<ShotItem> items;
  std::vector<PagePlan> plans;
};

TEST_F(TwoImages, TheCapacityGridOffersTheCellsBelowTheImages) {
  const auto [cols, rows] = capacity_grid(upper());
  ASSERT_GE(rows, 2) << "the capacity grid has a second row";
  EXPECT_EQ(upper().rows, 1) << "only one row is drawn";
  // The centre of every capacity cell maps back to its slot.
  for (int slot = 0; slot < cols * rows; ++slot) {
    const MmRect cell = capacity_cell(upper(), slot);
    const auto hit = slot_at_mm(plans[0], cell.x + cell.w / 2, cell.y + cell.h / 2);
    ASSERT_TRUE(hit) << "slot " << slot;
    EXPECT_EQ(*hit, (FrameSlot{0, slot})) << "slot " << slot;
  }
  // Just inside the frame's bottom-right corner: the last slot.
  const auto last = slot_at_mm(plans[0], upper().x + upper().w - 0.1, upper().y + upper().h - 0.1);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->slot, upper().capacity() - 1);
}

TEST_F(TwoImages, PointsOutsideTheFramesHaveNoSlot) {
  struct Row {
    const char* name;
    double x, y;
    std::optional<FrameSlot> expected;
  };
  const ZonePlan& u = upper();
  const ZonePlan& l = lower();
  const Row rows[] = {
      {"the left margin", u.x - 1, u.y + 10, std::nullopt},
      {"the gutter between the frames", u.x + 10, (u.y + u.h + l.y) / 2, std::nullopt},
      {"the header strip counts as the first row", u.x + 1, u.y + 0.01, FrameSlot{0, 0}},
      {"the lower frame's first cell", l.x + 1, l.y + l.header_h + 1, FrameSlot{1, 0}},
  };
  for (const Row& row : rows) EXPECT_EQ(slot_at_mm(plans[0], row.x, row.y), row.expected) << row.name;
}

TEST_F(TwoImages, ReleaseOffsetFromTheCellCentre) {
  const MmRect cell = capacity_cell(upper(), 1);
  // The release point is 3 mm right of the centre and 2 mm above it; y grows downwards, so dy is
  // −2.
  const auto [dx, dy] = slot_offset_mm(upper(), 1, cell.x + cell.w / 2 + 3, cell.y + cell.h / 2 - 2);
  EXPECT_NEAR(dx, 3.0, 1e-9);
  EXPECT_NEAR(dy, -2.0, 1e-9);
  // A slot past the grid is its last cell.
  EXPECT_EQ(capacity_cell(upper(), 999), capacity_cell(upper(), upper().capacity() - 1));
}

TEST(CapacityGrid, WithoutACapacityGridTheDrawnGridCounts) {
  ZonePlan zone;
  zone.w = 100;
  zone.h = 60;
  zone.header_h = 0;
  zone.cols = 2;
  zone.rows = 3;
  EXPECT_EQ(capacity_grid(zone), std::make_pair(2, 3));
  // Slot 3 in two columns is column 1, row 1, counted from 0. Cells are 100 / 2 = 50 by 60 / 3 =
  // 20 mm, so its corner is (50, 20).
  EXPECT_EQ(capacity_cell(zone, 3), (MmRect{50, 20, 50, 20}));
  zone.cols = 0;
  zone.rows = 0;
  EXPECT_EQ(capacity_grid(zone), std::make_pair(1, 1)) << "never a grid of zero cells";
}

TEST(FrameBands, FollowTheLayout) {
  LayoutConfig layout;
  const auto two = frame_bands(layout);
  ASSERT_EQ(two.size(), 2u);
  const ZoneRects rects = zone_rects(layout);
  // 297 mm is the height of A4: a frame starting at 9 mm gives 9 / 297 = 0.030. Without two halves
  // the single band covers the whole page, margins included.
  EXPECT_NEAR(two[0].first, rects.upper.y / 297.0, 1e-12);
  EXPECT_NEAR(two[1].second, (rects.lower.y + rects.lower.h) / 297.0, 1e-12);
  EXPECT_LT(two[0].second, two[1].first) << "the gutter lies between the bands";
  layout.two_halves = false;
  EXPECT_EQ(frame_bands(layout), (std::vector<ZoneBand>{{0.0, 1.0}}));
}

}  // namespace
}  // namespace velmora
