/*
 * Checks the planner's building blocks one by one: frame rectangles, flow order, frozen grids,
 * scales, slot packing, drop targets and grid choice. Most of them share one linear numbering in
 * which a page's upper frame comes before its lower frame and pages follow one another. Packing
 * turns requests in flow order into such a list, and the helpers at the end translate between that
 * list, placed items and drop positions. Most tests are tables, where a row edits a fresh
 * configuration or gives plain input and its name is printed on failure.
 */
#include "layout/zone_slots.h"

#include <gtest/gtest.h>

#include "layout/page_plan.h"
#include "layout_fixtures.h"

namespace velmora {
namespace {

using testing::portrait;
using testing::shot;

// Short names let the expected slot lists read like the grid. E is a free cell, and M is a cell
// covered by the span of an item that starts in another cell.
constexpr int E = EMPTY_SLOT;
constexpr int M = MERGED;

// Two 3 × 2 frames per page.
SlotLayout six_and_six() { return {{{6, 6}}, {{3, 3}}}; }

SlotRequest req(int id, int group = 0, std::optional<int> hint = std::nullopt, std::pair<int, int> span = {1, 1},
                bool full = false) {
  // A full-bleed request replaces whatever span was passed, which is why callers can leave it as
  // {}.
  return {id, group, hint, full ? FULL_ZONE : span, full};
}

TEST(ZoneRects, Frames) {
  struct Row {
    const char* name;
    void (*edit)(LayoutConfig&);
    std::optional<int> page;
    // A lower frame of height 0 means that the page has one frame; such a row expects no cut line
    // either.
    MmRect upper, lower;
    std::optional<double> cut;
  };
  // The A4 rows share margins of 9 mm left, right and top, with the frames ending at 289 mm. That
  // leaves 280 mm, or 135 + 10 + 135 with the gutter, and the cut lies at 9 + 135 + 5 = 149.
  const Row rows[] = {
      {"default A4 portrait: two halves around a 10 mm gutter", [](LayoutConfig&) {}, std::nullopt,
       {9, 9, 192, 135}, {9, 154, 192, 135}, 149.0},
      {"without halves one frame fills the page", [](LayoutConfig& c) { c.two_halves = false; }, std::nullopt,
       {9, 9, 192, 280}, {9, 9, 192, 0}, std::nullopt},
      {"a merged page is one frame", [](LayoutConfig& c) { c.page_merged = {1}; }, 1, {9, 9, 192, 280},
       {9, 9, 192, 0}, std::nullopt},
      {"other pages keep their cut line", [](LayoutConfig& c) { c.page_merged = {1}; }, 0, {9, 9, 192, 135},
       {9, 154, 192, 135}, 149.0},
      {"a form template area is the single frame",
       [](LayoutConfig& c) { c.template_area = {15, 60, 180, 200}; }, std::nullopt, {15, 60, 180, 200},
       {9, 9, 192, 0}, std::nullopt},
      {"a template area 8 mm high is ignored", [](LayoutConfig& c) { c.template_area = {15, 60, 180, 8}; },
       std::nullopt, {9, 9, 192, 135}, {9, 154, 192, 135}, 149.0},
      {"a template area with three numbers is ignored", [](LayoutConfig& c) { c.template_area = {15, 60, 180}; },
       std::nullopt, {9, 9, 192, 135}, {9, 154, 192, 135}, 149.0},
      {"a title pushes the frames down",
       [](LayoutConfig& c) {
         c.title = "T";
         // The size is in points and the line height is 1.6 times that, which gives the 5 mm. The
         // top moves to 9 + 7.5 = 16.5, each half becomes (272.5 - 10) / 2 = 131.25, and the cut
         // lies at 16.5 + 131.25 + 5 = 152.75.
         c.title_size = 72.0 / 25.4 * 5.0 / 1.6;  // a strip of 5 + 2.5 mm
       },
       std::nullopt, {9, 16.5, 192, 131.25}, {9, 157.75, 192, 131.25}, 152.75},
      {"margins below 0 count as 0", [](LayoutConfig& c) { c.margin_left = c.margin_right = -5; }, std::nullopt,
       {0, 9, 210, 135}, {0, 154, 210, 135}, 149.0},
  };
  for (const Row& row : rows) {
    LayoutConfig c;
    row.edit(c);
    const ZoneRects r = zone_rects(c, row.page);
    auto near = [](const MmRect& a, const MmRect& b) {
      return std::abs(a.x - b.x) < 1e-9 && std::abs(a.y - b.y) < 1e-9 && std::abs(a.w - b.w) < 1e-9 &&
             std::abs(a.h - b.h) < 1e-9;
    };
    EXPECT_TRUE(near(r.upper, row.upper)) << row.name << ": upper " << r.upper.x << "," << r.upper.y << ","
                                          << r.upper.w << "," << r.upper.h;
    EXPECT_TRUE(near(r.lower, row.lower)) << row.name << ": lower " << r.lower.x << "," << r.lower.y << ","
                                          << r.lower.w << "," << r.lower.h;
    // Stops here on a mismatch, because the check below reads both values.
    ASSERT_EQ(r.cut_y.has_value(), row.cut.has_value()) << row.name;
    if (r.cut_y) {
      EXPECT_NEAR(*r.cut_y, *row.cut, 1e-9) << row.name;
    }
  }
}

TEST(FlowSequence, UpperItemsThenLowerItems) {
  std::vector<ShotItem> items = {shot("d", 10, 10, 1), shot("c", 10, 10, 0), shot("b", 10, 10, 7),
                                 shot("a", 10, 10, 0), shot("x", 10, 10, 0), shot("y", 10, 10, 0)};
  // These two must be missing from each sequence below, one for being disabled and the other for
  // having no crop.
  items[4].enabled = false;
  items[5].rect.reset();
  LayoutConfig c;
  // Upper items by name are a (3) and c (1), followed by lower items b (2) and d (0).
  EXPECT_EQ(flow_sequence(items, c), (std::vector<std::size_t>{3, 1, 2, 0})) << "group 7 counts as lower";
  c.two_halves = false;
  EXPECT_EQ(flow_sequence(items, c), (std::vector<std::size_t>{3, 2, 1, 0})) << "one frame: one sorted run";
  c.two_halves = true;
  c.sort = "manual";
  // Manual order ignores this too: the orders still rise as 1, 2, 3, 3. Items 1 and 3 tie at 3 and
  // come out with "a" before "c".
  c.reverse = true;
  items[0].order = 1;
  items[1].order = 3;
  items[2].order = 2;
  items[3].order = 3;
  EXPECT_EQ(flow_sequence(items, c), (std::vector<std::size_t>{0, 2, 3, 1})) << "manual ignores groups";
}

TEST(PlanningGroup, AnyNonZeroGroupIsTheLowerFrame) {
  LayoutConfig c;
  EXPECT_EQ(planning_group(shot("a", 1, 1, 0), c), 0);
  EXPECT_EQ(planning_group(shot("a", 1, 1, 1), c), 1);
  EXPECT_EQ(planning_group(shot("a", 1, 1, -3), c), 1);
  c.two_halves = false;
  EXPECT_EQ(planning_group(shot("a", 1, 1, 1), c), 0);
  c.two_halves = true;
  // A usable template area makes the page a single frame even while two halves are on.
  c.template_area = {10, 10, 100, 100};
  EXPECT_EQ(planning_group(shot("a", 1, 1, 1), c), 0);
}

TEST(FrozenGrids, ReadAndWrite) {
  LayoutConfig c;
  // Four numbers make a group of page, frame, columns, rows. Page 0's lower frame appears twice,
  // and the final 5 starts a group that is never completed.
  c.frozen_frames = {0, 1, 4, 2, 2, 0, 99, 0, 0, 1, 3, 3, 5};
  EXPECT_EQ(frozen_grid_of(c, 0, 1), std::make_pair(4, 2)) << "the first match wins";
  // 99 columns become 8 and 0 rows become 1.
  EXPECT_EQ(frozen_grid_of(c, 2, 0), std::make_pair(8, 1)) << "clamped to what the controls allow";
  EXPECT_EQ(frozen_grid_of(c, 1, 0), std::nullopt);
  EXPECT_EQ(frozen_grid_of(c, 5, 0), std::nullopt) << "a trailing incomplete group is ignored";
  // Writing removes both entries for the frame, appends the new one at the end and drops the
  // incomplete tail. The 99 and 0 of the other frame stay as stored, since clamping happens on
  // reading.
  set_frozen_grid(c, 0, 1, std::make_pair(3, 3));
  EXPECT_EQ(c.frozen_frames, (std::vector<int>{2, 0, 99, 0, 0, 1, 3, 3}));
  // An empty value deletes the entry, which hands the frame's grid back to automatic planning.
  set_frozen_grid(c, 2, 0, std::nullopt);
  EXPECT_EQ(c.frozen_frames, (std::vector<int>{0, 1, 3, 3}));
}

TEST(Scales, ZoneAndItemScales) {
  EXPECT_DOUBLE_EQ(zone_scale_of(std::nullopt), 1.0);
  // Frame scales are held between 0.4 and 2.0, while a missing value or NaN counts as 1.0.
  EXPECT_DOUBLE_EQ(zone_scale_of(0.1), 0.4);
  EXPECT_DOUBLE_EQ(zone_scale_of(3.0), 2.0);
  EXPECT_DOUBLE_EQ(zone_scale_of(std::nan("")), 1.0);
  LayoutConfig c;
  // Indexed as page × 2 + frame, so page 1 reads entries 2 and 3. Page 2 would start at entry 4,
  // past the end, and falls back to 1.0, as a negative page does.
  c.zone_scale = {1.0, 1.0, 0.7, 3.0};
  EXPECT_DOUBLE_EQ(zone_scale_at(c, 1, 0), 0.7);
  EXPECT_DOUBLE_EQ(zone_scale_at(c, 1, 1), 3.0) << "unclamped";
  EXPECT_DOUBLE_EQ(zone_scale_at(c, 2, 0), 1.0);
  EXPECT_DOUBLE_EQ(zone_scale_at(c, -1, 0), 1.0);

  struct Row {
    const char* name;
    double scale;
    bool full;
    std::pair<int, int> span;
  };
  // The span steps up at 1.2 and at 1.5. The value 1.19 shows that the first limit is not rounded,
  // and NaN must not reach a comparison that would widen the item.
  const Row rows[] = {
      {"normal", 1.0, false, {1, 1}},       {"just below 1.2", 1.19, false, {1, 1}},
      {"1.2 spans two columns", 1.2, false, {2, 1}}, {"1.5 spans a 2 × 2 block", 1.5, false, {2, 2}},
      {"above the maximum", 9.0, false, {2, 2}},      {"not a number", std::nan(""), false, {1, 1}},
      {"full-bleed takes the frame", 1.0, true, FULL_ZONE},
  };
  for (const Row& row : rows) {
    ShotItem it = portrait(0);
    it.scale = row.scale;
    it.full_bleed = row.full;
    EXPECT_EQ(item_span(it), row.span) << row.name;
  }
  ShotItem it = portrait(0);
  it.scale = 0.01;
  EXPECT_DOUBLE_EQ(item_scale(it), 0.12);
}

TEST(PackSlots, Cases) {
  struct Row {
    const char* name;
    std::vector<SlotRequest> seq;
    // The starting length of the slot list, which grows when items do not fit or a hint reaches
    // beyond it.
    int total;
    SlotLayout layout;
    ZoneLocks locks;
    SlotList expected;
  };
  // In the expected lists the position is the linear slot and the value is the request id; slots 0
  // to 5 are the upper frame in two rows of three. Larger spans go first: with a two-column item
  // hinted at 0 and a single one at 1, the larger takes 0 and 1 and the other moves to 2. The hint
  // limit is total + items: 12 + 1 = 13, so hint 14 is ignored while 12 extends the list to 13
  // entries.
  const Row rows[] = {
      {"items fill their own frame in order", {req(0), req(1, 1), req(2)}, 12, six_and_six(), {},
       {0, 2, E, E, E, E, 1, E, E, E, E, E}},
      {"a duplicate hint loses to the earlier item", {req(0, 0, 4), req(1, 0, 4)}, 12, six_and_six(), {},
       {1, E, E, E, 0, E, E, E, E, E, E, E}},
      {"a group other than 0 or 1 goes to the lower frame", {req(0, 7)}, 12, six_and_six(), {},
       {E, E, E, E, E, E, 0, E, E, E, E, E}},
      {"a 1.5 item in the last column takes the cell below", {req(0, 0, 2, {2, 2})}, 12, six_and_six(), {},
       {E, E, 0, E, E, M, E, E, E, E, E, E}},
      {"a 1.5 item in the last column and row takes one cell", {req(0, 0, 5, {2, 2})}, 12, six_and_six(), {},
       {E, E, E, E, E, 0, E, E, E, E, E, E}},
      {"a 1.5 item with room takes a 2 × 2 block", {req(0, 0, 0, {2, 2}), req(1)}, 12, six_and_six(), {},
       {0, M, 1, M, M, E, E, E, E, E, E, E}},
      {"a 1.2 item automatically takes two columns", {req(0), req(1, 0, std::nullopt, {2, 1}), req(2)}, 12,
       six_and_six(), {}, {0, 1, M, 2, E, E, E, E, E, E, E, E}},
      {"a larger span is placed first", {req(0, 0, 1), req(1, 0, 0, {2, 1})}, 12, six_and_six(), {},
       {1, M, 0, E, E, E, E, E, E, E, E, E}},
      {"a full-bleed item fills its frame with merged cells", {req(0, 1, std::nullopt, {}, true)}, 12,
       six_and_six(), {}, {E, E, E, E, E, E, 0, M, M, M, M, M}},
      {"a full-bleed hint into a taken frame goes to the next empty frame, on a new page",
       {req(0, 0, 0), req(1, 0, 3, {}, true)}, 12, six_and_six(), {},
       {0, E, E, E, E, E, E, E, E, E, E, E, 1, M, M, M, M, M, E, E, E, E, E, E}},
      {"a locked frame takes no automatic item but keeps its hinted one", {req(0, 0, 2), req(1)}, 12,
       six_and_six(), {{{0, 0}, true}}, {E, E, 0, E, E, E, E, E, E, E, E, E, 1, E, E, E, E, E, E, E, E, E, E, E}},
      {"an unlocked entry in the lock map is no lock", {req(0)}, 12, six_and_six(), {{{0, 0}, false}},
       {0, E, E, E, E, E, E, E, E, E, E, E}},
      {"a hint past total + items is ignored", {req(0, 0, 14)}, 12, six_and_six(), {},
       {0, E, E, E, E, E, E, E, E, E, E, E}},
      {"a hint just inside total + items extends the list", {req(0, 0, 12)}, 12, six_and_six(), {},
       {E, E, E, E, E, E, E, E, E, E, E, E, 0}},
      {"a hinted item whose cell is taken takes the first empty slot of that frame",
       {req(0, 0, 1, {2, 1}), req(1, 0, 2)}, 12, six_and_six(), {}, {1, 0, M, E, E, E, E, E, E, E, E, E}},
      {"more items than slots grow the list by one page", {req(0), req(1), req(2)}, 2, {{{1, 1}}, {{1, 1}}}, {},
       {0, E, 1, E, 2, E}},
      {"a lower frame of capacity 0 sends its items to the upper frame", {req(0, 1), req(1, 1)}, 2,
       {{{2, 0}}, {{2, 1}}}, {}, {0, 1}},
      {"no capacities means one slot per frame", {req(0), req(1, 1)}, 0, {}, {}, {0, 1}},
  };
  for (const Row& row : rows) EXPECT_EQ(pack_slots(row.seq, row.total, row.layout, row.locks), row.expected) << row.name;
}

// Mixes groups from -1 to 3, colliding hints, four block shapes and full-bleed items, so that
// requests often lose their wanted cell. Losing it may move a request but must never drop or
// repeat it.
TEST(PackSlots, EveryRequestIsPlacedOnce) {
  std::vector<SlotRequest> seq;
  for (int i = 0; i < 200; ++i)
    seq.push_back(req(i, i % 5 - 1, (i % 7 == 0) ? std::optional<int>(i * 3 % 50) : std::nullopt,
                      {1 + i % 2, 1 + (i / 3) % 2}, i % 11 == 0));
  // The second lock lies on page 2, beyond the two pages whose capacities are given, so it matters
  // once the list has grown.
  const ZoneLocks locks = {{{0, 0}, true}, {{2, 1}, true}};
  const SlotList slots = pack_slots(seq, 24, {{{6, 6}, {4, 9}}, {{3, 3}, {2, 3}}}, locks);
  std::vector<int> seen(seq.size(), 0);
  // Free and merged cells are negative markers, so ids are counted at their starting cell alone.
  for (int v : slots)
    if (v >= 0) ++seen[static_cast<std::size_t>(v)];
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], 1) << "request " << i;
}

TEST(LinearSlot, WalksFrameCapacities) {
  std::vector<PagePlan> plans(2);
  for (int p = 0; p < 2; ++p) {
    plans[p].index = p;
    plans[p].zones.resize(2);
    for (int z = 0; z < 2; ++z) {
      plans[p].zones[z].index = z;
      plans[p].zones[z].slots = 6;
    }
  }
  // Page 0 has 12 slots and page 1's upper frame 6, so cell 2 of the lower frame is 12 + 6 + 2 =
  // 20. A cell outside the frame is held at its nearest end: 9 becomes 5, giving 23, and -4
  // becomes 0, giving 12. A page or frame that does not exist gives -1.
  EXPECT_EQ(linear_slot(plans, 1, 1, 2), 20);
  EXPECT_EQ(linear_slot(plans, 1, 1, 9), 23);
  EXPECT_EQ(linear_slot(plans, 1, 0, -4), 12);
  EXPECT_EQ(linear_slot(plans, 2, 0, 0), -1);
  EXPECT_EQ(linear_slot(plans, 0, 2, 0), -1);

  ShotItem a = portrait(1);
  ShotItem b = portrait(2);
  Placement pa;
  pa.item = &a;
  // The placement carries nothing but its item, so the place found below comes from where it sits
  // in the lists. Items are matched by address, and b was never placed.
  plans[1].zones[1].placements = {Placement{}, pa};
  EXPECT_EQ(place_of(plans, &a), (PlaceRef{1, 1, 1}));
  EXPECT_EQ(place_of(plans, &b), std::nullopt);
}

TEST(DropSlotAssignments, Cases) {
  struct Row {
    const char* name;
    DropRequest request;
    std::vector<FramePair> caps;
    FrameFills per_box;
    ZoneLocks locks;
    std::vector<DropTarget> expected;
  };
  // Maps page and frame to the number of cells in use and whether a full-bleed item occupies the
  // frame.
  const FrameFills five_and_two = {{{0, 0}, {5, false}}, {{0, 1}, {2, false}}};
  // A request holds page, frame, item count, spill switch, frames per page and optional full-bleed
  // flags. With 5 of 6 cells used, the first dropped item takes cell 5 and the rest spill to the
  // lower frame from cell 2. The last capacity pair also serves later pages, so {6, 0} at the end
  // means that no later lower frame can ever accept an item and the search must stop with what it
  // has.
  const Row rows[] = {
      {"spill on fills the lower frame next", {0, 0, 4, true, 2, {}}, {{6, 6}}, five_and_two, {},
       {{0, 0, 5}, {0, 1, 2}, {0, 1, 3}, {0, 1, 4}}},
      {"spill off turns to the same frame of the next page", {0, 0, 4, false, 2, {}}, {{6, 6}}, five_and_two, {},
       {{0, 0, 5}, {1, 0, 0}, {1, 0, 1}, {1, 0, 2}}},
      {"locked frames are passed over", {0, 0, 2, true, 2, {}}, {{6, 6}}, {}, {{{0, 0}, true}, {{0, 1}, true}},
       {{1, 0, 0}, {1, 0, 1}}},
      {"a full-bleed item needs an empty frame; the next item searches on from there", {0, 0, 2, true, 2, {true, false}}, {{6, 6}}, five_and_two, {},
       {{1, 0, 0}, {1, 1, 0}}},
      {"a frame with a full-bleed item takes nothing more", {0, 0, 1, true, 2, {}}, {{6, 6}},
       {{{0, 0}, {1, true}}}, {}, {{0, 1, 0}}},
      {"single-frame pages spill to the next page", {0, 1, 3, true, 1, {}}, {{2, 2}}, {}, {},
       {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}},
      {"capacity 0 with spill off gives up instead of searching forever", {0, 1, 2, false, 2, {}}, {{6, 0}}, {}, {},
       {}},
      {"capacity 0 on later pages only stops once those are reached", {0, 1, 3, false, 2, {}}, {{6, 1}, {6, 0}},
       {}, {}, {{0, 1, 0}}},
  };
  for (const Row& row : rows) {
    // The row is const, so the call gets a local copy of the fills that it can update while
    // assigning.
    FrameFills per_box = row.per_box;
    EXPECT_EQ(drop_slot_assignments(row.request, row.caps, per_box, row.locks), row.expected) << row.name;
  }
}

TEST(ZonePairGeometry, EachFrameFromItsOwnGroup) {
  std::vector<ShotItem> items = testing::portraits(2, 0);
  for (int i = 0; i < 10; ++i) items.push_back(portrait(10 + i, 1));
  std::vector<const ShotItem*> ptrs;
  // Pointers are taken after the vector is complete, because a further push_back could move the
  // items.
  for (const auto& it : items) ptrs.push_back(&it);
  const LayoutConfig c;
  const auto [upper, lower] = _zone_pair_geometry(c, ptrs, 0);
  // Two upper items get 2 × 1 and ten lower items 5 × 2; a grid chosen from all twelve together
  // would give both frames the same shape.
  EXPECT_EQ(std::make_pair(upper.cols, upper.rows), std::make_pair(2, 1));
  EXPECT_EQ(std::make_pair(lower.cols, lower.rows), std::make_pair(5, 2));
  const auto [empty_upper, empty_lower] = _zone_pair_geometry(c, {}, 0);
  EXPECT_EQ(std::make_pair(empty_lower.cols, empty_lower.rows), std::make_pair(2, 1)) << "an empty frame owns 2 slots";
}

}  // namespace
}  // namespace velmora
