/*
 * Feeds small hand-built item lists and configurations to the page planner and checks which page,
 * frame and cell each item lands in, together with totals, footers and statistics. A typical test
 * builds items, edits a LayoutConfig, plans, and then reads the result by frame index or by item
 * index. The item vector is both input and output: planning rewrites hints from pins, and
 * placements point back into the vector, so it must stay alive and unmoved while plans are read.
 * Locking goes first, because it writes the pins and the frozen grid that the next planning run
 * relies on. A seeded random test closes the set.
 */
#include "layout/page_planning.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "core/money.h"
#include "layout_fixtures.h"

namespace velmora {
namespace {

using testing::landscape;
using testing::portrait;
using testing::portraits;
using testing::shot;

// (page, frame) of every placed item, by item index; absent when not placed.
std::map<std::size_t, std::pair<int, int>> where(const std::vector<PagePlan>& plans) {
  // An item placed twice would overwrite its own entry here, so the map's size proves that items
  // were placed but not that they were placed once. The property test at the end counts placements
  // for that reason.
  std::map<std::size_t, std::pair<int, int>> out;
  for (const auto& plan : plans)
    for (const auto* p : plan.placements()) out[p->item_index] = {p->page, p->zone};
  return out;
}

// Searches by the frame's own index and not by its position in the vector, since a merged page can
// hold a single frame. The result refers into the plan, so the plan must outlive it.
const ZonePlan& zone_of(const PagePlan& plan, int index) {
  for (const auto& z : plan.zones)
    if (z.index == index) return z;
  // Throwing makes a missing frame fail the test at once instead of returning a dangling
  // reference.
  throw std::logic_error("no such frame");
}

TEST(PlanLayout, NoTakingPartItemsGiveNoPages) {
  std::vector<ShotItem> items = portraits(2);
  // One item drops out by its switch and the other by its missing crop; an item needs both to take
  // part.
  items[0].enabled = false;
  items[1].rect.reset();
  EXPECT_TRUE(plan_layout(items, {}).empty());
  std::vector<ShotItem> none;
  EXPECT_TRUE(plan_layout(none, {}).empty());
}

TEST(PlanLayout, TwentyPortraitCropsOnTwoPages) {
  std::vector<ShotItem> items = portraits(20);
  // The upper frame offers 5 × 3 = 15 cells, so 20 items split into 15 and 5. Page two keeps the
  // capacity of 5 × 3 but uses a grid of 5 × 1, which is why cap_cols and cap_rows are checked
  // apart from cols and rows.
  const auto plans = plan_layout(items, {});
  ASSERT_EQ(plans.size(), 2u);
  for (const auto& plan : plans) {
    const ZonePlan& upper = zone_of(plan, 0);
    EXPECT_EQ(std::make_pair(upper.cap_cols, upper.cap_rows), std::make_pair(5, 3)) << "page " << plan.index;
    EXPECT_EQ(upper.slots, 15);
    // The items belong to group 0, so the five that overflow go to the next page's upper frame and
    // leave the lower frame empty.
    EXPECT_TRUE(zone_of(plan, 1).placements.empty());
    ASSERT_TRUE(plan.cut_y.has_value());
    // Halfway across the gutter between the upper frame's end at 144 mm and the lower frame's
    // start at 154 mm.
    EXPECT_DOUBLE_EQ(*plan.cut_y, 149.0);
  }
  EXPECT_EQ(plans[0].count(), 15);
  EXPECT_EQ(plans[1].count(), 5);
  EXPECT_EQ(std::make_pair(zone_of(plans[1], 0).cols, zone_of(plans[1], 0).rows), std::make_pair(5, 1));
  EXPECT_EQ(plans[0].footer, "第 1 页 / 共 2 页");
  EXPECT_EQ(plans[1].footer, "第 2 页 / 共 2 页");
  // Items keep their flow order: p000 first in the first cell.
  EXPECT_EQ(zone_of(plans[0], 0).placements[0].item_index, 0u);
  // Page two starts with item 15, so its fifth placement is item 15 + 4 = 19.
  EXPECT_EQ(zone_of(plans[1], 0).placements[4].item_index, 19u);
}

TEST(PlanLayout, HintOnALaterPageKeepsTheEmptyPageBefore) {
  std::vector<ShotItem> items = portraits(1);
  // With 5 × 3 cells a frame has 15 slots and a page 30. Hint 40 is therefore slot 40 - 30 = 10 of
  // page 1's upper frame, and page 0 has to stay, although empty, to keep that position.
  items[0].slot_hint = 40;
  LayoutConfig c;
  c.cols = 5;
  c.rows = 3;
  const auto plans = plan_layout(items, c);
  ASSERT_EQ(plans.size(), 2u);
  EXPECT_EQ(plans[0].count(), 0);
  ASSERT_EQ(plans[1].count(), 1);
  const Placement* p = plans[1].placements()[0];
  EXPECT_EQ(p->zone, 0);
  EXPECT_EQ(p->zone_slot, 10);
}

TEST(PlanLayout, BlankAndMaximumPages) {
  struct Row {
    const char* name;
    int items;
    int blank;
    int max_pages;
    std::vector<int> counts;  // placements per page
  };
  // The limit applies before blank pages are added. Twenty items with a limit of one page leave
  // five unplaced, but one blank page behind the cut gives those five a place again, hence 15 and
  // 5. A page that was asked for as blank survives even when it stays empty.
  const Row rows[] = {
      {"one blank page is added at the end and kept", 3, 1, 0, {3, 0}},
      {"trailing empty pages go without blank pages", 3, 0, 0, {3}},
      {"max_pages 1 cuts the document", 20, 0, 1, {15}},
      {"a blank page after a cut page takes the slots that follow", 20, 1, 1, {15, 5}},
      {"a negative blank count is none", 3, -4, 0, {3}},
  };
  for (const Row& row : rows) {
    std::vector<ShotItem> items = portraits(row.items);
    LayoutConfig c;
    c.blank_pages = row.blank;
    c.max_pages = row.max_pages;
    std::vector<int> counts;
    for (const auto& plan : plan_layout(items, c)) counts.push_back(plan.count());
    EXPECT_EQ(counts, row.counts) << row.name;
  }
}

TEST(PlanLayout, MergedPageHoldsItsWholePageCells) {
  // Frozen frames of 4 × 2 and 5 × 1 (8 + 5 cells) on a page whose whole-page grid has 7 × 2 = 14.
  std::vector<ShotItem> items = portraits(9, 0);
  // The 9 + 5 = 14 items fill the whole-page grid exactly. Adding up the frozen cells would give
  // 13 and push the last item onto a second page.
  for (int i = 0; i < 5; ++i) items.push_back(portrait(100 + i, 1));
  LayoutConfig c;
  c.cols = 7;
  c.rows = 2;
  // Read in fours as page, frame, columns, rows.
  c.frozen_frames = {0, 0, 4, 2, 0, 1, 5, 1};
  c.page_merged = {0};
  const auto plans = plan_layout(items, c);
  ASSERT_EQ(plans.size(), 1u);
  ASSERT_EQ(plans[0].zones.size(), 1u);
  EXPECT_EQ(plans[0].zones[0].slots, 14);
  EXPECT_EQ(plans[0].count(), 14);
  EXPECT_FALSE(plans[0].cut_y.has_value());
}

TEST(PlanLayout, MergedPagePrintsOneTotal) {
  std::vector<ShotItem> items = portraits(3);
  // An amount with no sign set counts as money spent, so this item adds -12. The next one adds
  // +3.5, the net is -8.5, and the text prints it without the minus. The third item has no amount
  // and makes up the note.
  items[0].amount = 12;
  items[1].amount = 3.5;
  items[1].signed_ = 3.5;
  LayoutConfig c;
  c.page_merged = {0};
  const auto plans = plan_layout(items, c);
  ASSERT_EQ(plans.size(), 1u);
  const ZonePlan& z = plans[0].zones.back();
  EXPECT_EQ(z.total_text, "合计 8.50 元");
  EXPECT_EQ(z.total_note, "1 张未识别金额");
  EXPECT_FALSE(z.suppress_total);
}

// A full-bleed item needs a frame of its own, so the page keeps two frames despite the merge
// setting. It still loses its cut line and prints one sum, 100 + 20, under the last frame while
// the first frame's total is suppressed.
TEST(PlanLayout, MergedPageWithInvoiceKeepsTwoFramesSpacedEvenly) {
  std::vector<ShotItem> items = {shot("a_invoice", 1400, 2000), portrait(1, 1)};
  items[0].full_bleed = true;
  items[0].amount = 100;
  items[1].amount = 20;
  LayoutConfig c;
  c.page_merged = {0};
  const auto plans = plan_layout(items, c);
  ASSERT_EQ(plans.size(), 1u);
  ASSERT_EQ(plans[0].zones.size(), 2u);
  EXPECT_FALSE(plans[0].cut_y.has_value());
  EXPECT_TRUE(plans[0].zones[0].suppress_total);
  EXPECT_EQ(plans[0].zones[1].total_text, "合计 120 元");
  const Placement& top = plans[0].zones[0].placements.at(0);
  const Placement& bottom = plans[0].zones[1].placements.at(0);
  // The merged area runs from 9 mm to 9 + 280 = 289 mm, so these are the gaps above the first
  // image and below the last one.
  const double top_margin = top.img_y - 9.0;
  const double bottom_margin = 289.0 - (bottom.img_y + bottom.img_h);
  EXPECT_NEAR(top_margin, bottom_margin, 1e-6) << "even vertical spacing";
  EXPECT_GE(bottom_margin, 6.0 - 1e-9) << "room for the total line";
}

TEST(PlanLayout, FullFrameInvoiceTakesAWholeFrame) {
  std::vector<ShotItem> items = {shot("a_invoice", 1400, 2000), portrait(1), portrait(2)};
  items[0].full_bleed = true;
  const auto plans = plan_layout(items, {});
  const auto at = where(plans);
  EXPECT_EQ(at.at(0), std::make_pair(0, 0));
  EXPECT_EQ(at.at(1), std::make_pair(1, 0)) << "the invoice's frame takes nothing else";
  const Placement& inv = zone_of(plans[0], 0).placements.at(0);
  // A 1400 × 2000 image scaled to the frame's 135 mm height is 94.5 mm wide, well within 192 mm,
  // so the height is the limit that applies.
  EXPECT_NEAR(inv.img_h, 135.0, 1e-9);
}

TEST(PlanLayout, GroupsGoToTheirFrames) {
  // Any group other than 0 plans into the lower frame, including values outside 0 and 1 such as 7
  // and -1.
  std::vector<ShotItem> items = {portrait(0, 0), portrait(1, 1), portrait(2, 7), portrait(3, -1)};
  const auto at = where(plan_layout(items, {}));
  EXPECT_EQ(at.at(0), std::make_pair(0, 0));
  EXPECT_EQ(at.at(1), std::make_pair(0, 1));
  EXPECT_EQ(at.at(2), std::make_pair(0, 1)) << "group 7 is planned in the lower frame";
  EXPECT_EQ(at.at(3), std::make_pair(0, 1));
}

TEST(PlanLayout, SingleFramePagesPlaceEveryGroup) {
  struct Row {
    const char* name;
    void (*edit)(LayoutConfig&);
  };
  const Row rows[] = {
      {"two halves off", [](LayoutConfig& c) { c.two_halves = false; }},
      {"a form template area", [](LayoutConfig& c) { c.template_area = {15, 60, 180, 200}; }},
  };
  for (const Row& row : rows) {
    std::vector<ShotItem> items = {portrait(0, 1), portrait(1, 0), portrait(2, 1)};
    // The hint and the pin below both aim at the lower frame, which has height 0 on a single-frame
    // page. Following either would place an item where nothing is drawn, so planning has to bring
    // both back into frame 0.
    items[2].slot_hint = 9;  // inside the lower frame's slots, which are not drawn here
    items[0].pin_frame = PinFrame{0, 1, 0};
    LayoutConfig c;
    row.edit(c);
    const auto plans = plan_layout(items, c);
    const auto at = where(plans);
    ASSERT_EQ(at.size(), 3u) << row.name;
    for (const auto& [idx, place] : at) EXPECT_EQ(place.second, 0) << row.name << ": item " << idx;
    // Folding the groups into one frame happens for planning alone; writing it back would lose the
    // split once two halves are used again.
    EXPECT_EQ(items[0].group, 1) << "the stored group is left alone";
    for (const auto& plan : plans) EXPECT_FALSE(plan.cut_y.has_value()) << row.name;
  }
}

TEST(PlanLayout, DamagedProjectValuesStayBounded) {
  struct Row {
    const char* name;
    void (*edit)(LayoutConfig&, std::vector<ShotItem>&);
    // An upper bound on the page count, so a row passes with fewer pages. Without the limits, a
    // hint of 2000000000 or that many pages would exhaust memory before the check is reached.
    std::size_t max_pages;
  };
  const Row rows[] = {
      {"a huge slot hint is ignored", [](LayoutConfig&, std::vector<ShotItem>& it) { it[0].slot_hint = 2000000000; }, 1},
      {"a pin on a far page is ignored",
       [](LayoutConfig&, std::vector<ShotItem>& it) { it[0].pin_frame = PinFrame{1000000, 0, 0}; }, 1},
      {"huge blank pages are clamped", [](LayoutConfig& c, std::vector<ShotItem>&) { c.blank_pages = 100000000; },
       1 + MAX_BLANK_PAGES},
      {"a huge frozen grid is clamped to 8 × 8",
       [](LayoutConfig& c, std::vector<ShotItem>&) { c.frozen_frames = {0, 0, 100000, 100000}; }, 1},
      {"a huge page limit does nothing", [](LayoutConfig& c, std::vector<ShotItem>&) { c.max_pages = 2000000000; }, 1},
  };
  for (const Row& row : rows) {
    std::vector<ShotItem> items = portraits(3);
    LayoutConfig c;
    row.edit(c, items);
    const auto plans = plan_layout(items, c);
    EXPECT_LE(plans.size(), row.max_pages) << row.name;
    // Ignoring or clamping a bad value must not drop the item that carried it.
    EXPECT_EQ(where(plans).size(), 3u) << row.name;
  }
  std::vector<ShotItem> items = portraits(3);
  LayoutConfig c;
  c.frozen_frames = {0, 0, 100000, 100000};
  // Both grid sides are cut to 8, giving 8 × 8 = 64 slots. The temporary plans live until the end
  // of this statement, which is long enough to read the number.
  EXPECT_EQ(zone_of(plan_layout(items, c)[0], 0).slots, 64);
}

TEST(PlanLayout, PinsRewriteHintsInPlace) {
  std::vector<ShotItem> items = portraits(4);
  // The pin names page 0, lower frame, cell 1. It wins over the item's group 0 and over the hint
  // 999: planning turns it into a linear slot, the upper frame's slot count plus 1, and stores
  // that in the item.
  items[3].pin_frame = PinFrame{0, 1, 1};
  items[3].slot_hint = 999;
  const auto plans = plan_layout(items, {});
  const int upper = zone_of(plans[0], 0).slots;
  ASSERT_TRUE(items[3].slot_hint.has_value());
  EXPECT_EQ(*items[3].slot_hint, upper + 1);
  EXPECT_EQ(where(plans).at(3), std::make_pair(0, 1));
}

TEST(PlanLayout, LockedFrameKeepsItsItemsAndGrid) {
  std::vector<ShotItem> items = portraits(3);
  LayoutConfig c;
  // Locking writes each item's cell as both pin and hint and records the frame's grid as one group
  // of four numbers. The lock map is separate and has to be passed to the planner by the caller.
  ASSERT_TRUE(lock_zone(c, items, 0, 0));
  const ZoneLocks locks = {{{0, 0}, true}};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(items[i].pin_frame.has_value());
    EXPECT_EQ(*items[i].pin_frame, (PinFrame{0, 0, i}));
    EXPECT_EQ(items[i].slot_hint, i);
  }
  ASSERT_EQ(c.frozen_frames.size(), 4u);
  const std::vector<int> frozen = c.frozen_frames;

  // New items sorting before and after the locked ones go elsewhere.
  items.insert(items.begin(), shot("a_first", 1424, 2000));
  for (int i = 0; i < 6; ++i) items.push_back(portrait(50 + i));
  const auto plans = plan_layout(items, c, locks);
  const ZonePlan& locked = zone_of(plans[0], 0);
  ASSERT_EQ(locked.placements.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(locked.placements[i].item_index, static_cast<std::size_t>(i + 1));
  EXPECT_EQ(std::make_pair(locked.cap_cols, locked.cap_rows), std::make_pair(frozen[2], frozen[3]));
  // Items turned away by the locked frame must still be placed somewhere.
  EXPECT_EQ(where(plans).size(), items.size());

  // Unlocking clears the pins and the frozen grid but leaves the hints.
  unlock_zone(c, items, 0, 0);
  EXPECT_TRUE(c.frozen_frames.empty());
  for (int i = 1; i <= 3; ++i) {
    EXPECT_FALSE(items[i].pin_frame.has_value());
    EXPECT_EQ(items[i].slot_hint, i - 1) << "the hint stays";
  }
  // Planned without a lock map, the hints 0, 1 and 2 alone hold the three items in the first cells
  // against the item that sorts before them.
  const auto after = plan_layout(items, c);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(zone_of(after[0], 0).placements[i].item_index, static_cast<std::size_t>(i + 1));
}

TEST(PlanLayout, LockingAMissingFrameFails) {
  std::vector<ShotItem> items = portraits(2);
  LayoutConfig c;
  // Two items fill one page at most, so page 3 does not exist.
  EXPECT_FALSE(lock_zone(c, items, 3, 0));
  c.page_merged = {0};
  EXPECT_FALSE(lock_zone(c, items, 0, 1)) << "a page without cut line has no lower frame";
  c.page_merged.clear();
  c.two_halves = false;
  EXPECT_FALSE(lock_zone(c, items, 0, 1)) << "a frame of height 0 cannot be locked";
  // A refused lock must leave no trace, neither a frozen grid nor a pin, or the next plan would
  // follow a lock that was never granted.
  EXPECT_TRUE(c.frozen_frames.empty());
  EXPECT_FALSE(items[0].pin_frame.has_value());
}

TEST(PlanStats, Figures) {
  std::vector<ShotItem> items = portraits(20);
  items.push_back(portrait(30, 1));
  items[0].amount = 10;
  items[20].amount = 4;
  items[20].signed_ = 4;
  // Page 0 holds 15 upper items and the single lower one, which makes the 16 per page; the
  // remaining five go to page 1. Frame counts and totals run over both pages, so frame 0 counts 15
  // + 5 = 20.
  const auto plans = plan_layout(items, {});
  const PlanStats s = plan_stats(plans);
  EXPECT_EQ(s.pages, 2);
  EXPECT_EQ(s.total, 21);
  EXPECT_EQ(s.per_page, 16);
  EXPECT_EQ(s.zone_counts.at(0), 20);
  EXPECT_EQ(s.zone_counts.at(1), 1);
  EXPECT_EQ(std::make_pair(s.cols, s.rows), std::make_pair(5, 3));
  EXPECT_EQ(s.per_half, 15);
  // Negative because the amount has no sign set and counts as spent. It is also the one amount
  // read in frame 0, as zone_read confirms.
  EXPECT_DOUBLE_EQ(s.zone_totals.at(0), -10.0);
  EXPECT_DOUBLE_EQ(s.zone_totals.at(1), 4.0);
  EXPECT_EQ(s.zone_read.at(0), 1);
  // Recomputes the minimum from the placements, so the check does not depend on the exact cell
  // size.
  double lowest = 1e9;
  for (const auto& plan : plans)
    for (const auto* p : plan.placements()) lowest = std::min(lowest, p->native_dpi());
  EXPECT_DOUBLE_EQ(s.min_dpi, lowest);
  EXPECT_GT(s.min_dpi, 220.0);
  const Json j = to_json(s);
  EXPECT_EQ(j["pages"], 2);
  EXPECT_EQ(j["zone_counts"]["1"], 1);
  // Pins the number of keys, so adding or removing a figure in the JSON must be matched here.
  EXPECT_EQ(j.size(), 11u);

  // With no pages there is no lowest resolution, and the figure has to be 0 instead of a leftover
  // starting value.
  const PlanStats empty = plan_stats({});
  EXPECT_EQ(empty.pages, 0);
  EXPECT_EQ(empty.cols, 0);
  EXPECT_DOUBLE_EQ(empty.min_dpi, 0.0);
}

// Random projects: whatever the hints, pins, groups, spans, locks and page settings, every
// taking-part item is placed exactly once, and every frame's total is the signed total of the
// items placed in it.
TEST(PlanLayoutProperty, EveryItemOnceAndTotalsAgree) {
  // The fixed seed makes a failing round repeatable with the same standard library. Adding,
  // removing or reordering a pick call changes the projects that follow.
  std::mt19937 rng(20240501);
  // Both bounds are inclusive, so pick(0, 9) == 0 holds about once in ten.
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 300; ++round) {
    const int n = pick(0, 60);
    std::vector<ShotItem> items;
    for (int i = 0; i < n; ++i) {
      // Up to 60 items draw from 1000 names, so equal names can occur and sorting has to cope with
      // ties. Groups range beyond 0 and 1 on purpose.
      ShotItem it = shot("f" + std::to_string(pick(0, 999)), pick(40, 3000), pick(40, 3000), pick(-2, 3));
      if (pick(0, 9) == 0) it.enabled = false;
      if (pick(0, 12) == 0) it.rect.reset();
      if (pick(0, 3) == 0) it.slot_hint = pick(-5, 120);
      // Replaces an earlier hint by one that may be far beyond the document.
      if (pick(0, 9) == 0) it.slot_hint = pick(0, 2000000000);
      // The ranges include -1 and frame 2, so some pins name no real place and must be ignored
      // without losing the item.
      if (pick(0, 8) == 0) it.pin_frame = PinFrame{pick(-1, 4), pick(-1, 2), pick(-1, 20)};
      if (pick(0, 10) == 0) it.full_bleed = true;
      if (pick(0, 4) == 0) it.scale = std::array<double, 5>{0.5, 1.2, 1.5, 2.0, 7.0}[pick(0, 4)];
      if (pick(0, 6) == 0) it.rotate_deg = 90;
      it.amount = pick(0, 3) == 0 ? 0.0 : pick(1, 100000) / 100.0;
      it.signed_ = std::array<double, 3>{0.0, it.amount, -it.amount}[pick(0, 2)];
      it.order = pick(0, 5);
      items.push_back(it);
    }
    // max_pages is left alone, since a cut document may leave items unplaced and the once-each
    // rule would no longer hold.
    LayoutConfig c;
    c.two_halves = pick(0, 4) != 0;
    if (pick(0, 3) == 0) c.page_merged = {pick(0, 3), pick(0, 3)};
    // Grid sides may fall outside 1 to 8, and the trailing 7 is an incomplete group that has to be
    // skipped.
    if (pick(0, 4) == 0) c.frozen_frames = {pick(0, 2), pick(0, 1), pick(-1, 12), pick(-1, 12), 7};
    if (pick(0, 5) == 0) c.blank_pages = pick(-1, 3);
    if (pick(0, 4) == 0) c.cols = pick(0, 9);
    if (pick(0, 6) == 0) c.rows = pick(0, 9);
    if (pick(0, 8) == 0) c.template_area = {10, 20, 150, 200};
    if (pick(0, 3) == 0) c.sort = "manual";
    if (pick(0, 4) == 0) c.caption = "index_name";
    if (pick(0, 4) == 0) c.zone_align = {"left", "bottom-right"};
    if (pick(0, 5) == 0) c.zone_scale = {0.5, 1.5, 1.0, 2.0};
    ZoneLocks locks;
    // Locks a frame without lock_zone, so it may be locked while nothing is pinned to it, or lie
    // on a page that does not exist.
    if (pick(0, 3) == 0) locks[{pick(0, 2), pick(0, 1)}] = true;
    const std::string ctx = "round " + std::to_string(round);

    const auto plans = plan_layout(items, c, locks);
    std::vector<int> seen(items.size(), 0);
    for (std::size_t p = 0; p < plans.size(); ++p) {
      EXPECT_EQ(plans[p].index, static_cast<int>(p)) << ctx;
      for (const auto& z : plans[p].zones) {
        std::vector<const ShotItem*> in_zone;
        for (const auto& pl : z.placements) {
          ++seen[pl.item_index];
          in_zone.push_back(pl.item);
          // Index and pointer must name the same item, as callers may use either.
          EXPECT_EQ(pl.item, &items[pl.item_index]) << ctx;
          EXPECT_GT(z.h, 0.0) << ctx << ": placed in a frame that is not drawn: " << c.to_dict().dump() << " item "
                              << items[pl.item_index].to_dict().dump();
          EXPECT_TRUE(std::isfinite(pl.img_x) && std::isfinite(pl.img_y) && pl.img_w > 0 && pl.img_h > 0) << ctx;
        }
        // Recomputes the net from the placed items, so a total taken from the group or from the
        // whole page would show up.
        EXPECT_DOUBLE_EQ(z.total, signed_totals(std::span<const ShotItem* const>(in_zone)).net) << ctx;
      }
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
      const bool takes_part = items[i].enabled && items[i].rect.has_value();
      EXPECT_EQ(seen[i], takes_part ? 1 : 0) << ctx << ": item " << i;
    }
    // No pages exactly when no item takes part, even if blank pages were requested.
    const bool any = std::any_of(items.begin(), items.end(), [](const ShotItem& it) { return it.enabled && it.rect; });
    EXPECT_EQ(plans.empty(), !any) << ctx;
  }
}

}  // namespace
}  // namespace velmora
