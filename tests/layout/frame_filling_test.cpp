/*
 * Builds single frames with _build_zone and checks where images, cells and captions land, in
 * millimetres on the page. frame() supplies the slots, which hold item indices, empty markers or
 * merged markers, so a slot value has meaning only together with the item list passed beside it.
 * The returned ZonePlan carries both the capacity grid and the grid really drawn, which may be
 * smaller. The last test reads the alignment settings directly, without building a frame.
 */
#include "layout/frame_filling.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/money.h"
#include "layout_fixtures.h"

namespace velmora {
namespace {

using testing::landscape;
using testing::portrait;
using testing::shot;

constexpr int E = EMPTY_SLOT;
constexpr int M = MERGED;
const MmRect UPPER{9, 9, 192, 135};

// A frame of the default A4 upper half with a capacity grid of cols × rows.
FrameInput frame(std::vector<int> slots, int cols = 5, int rows = 3, const LayoutConfig& c = {}) {
  FrameInput f;
  f.rect = UPPER;
  // The footer is taken off here and again inside geometry_for, so with totals on 135 − 6 − 6
  // leaves 123 mm for the rows.
  f.grid = geometry_for(c, cols, rows, UPPER.w, UPPER.h - zone_footer_mm(c));
  f.capacity = cols * rows;
  // Short lists are padded with empty slots: frame({0, 1}) gives 15 slots with items in the first
  // two.
  slots.resize(static_cast<std::size_t>(f.capacity), E);
  f.slots = std::move(slots);
  return f;
}

std::vector<int> first_n(int n) {
  std::vector<int> out;
  for (int i = 0; i < n; ++i) out.push_back(i);
  return out;
}

bool inside(const Placement& p, const MmRect& r, double tol = 1e-6) {
  return p.img_x >= r.x - tol && p.img_y >= r.y - tol && p.img_x + p.img_w <= r.x + r.w + tol &&
         p.img_y + p.img_h <= r.y + r.h + tol;
}

bool overlap(const Placement& a, const Placement& b) {
  // Boxes that merely share an edge do not overlap; they must intrude by more than tol in both
  // directions.
  const double tol = 1e-6;
  return a.img_x + a.img_w > b.img_x + tol && b.img_x + b.img_w > a.img_x + tol && a.img_y + a.img_h > b.img_y + tol &&
         b.img_y + b.img_h > a.img_y + tol;
}

TEST(BuildZone, LoneFullBleedFillsTheFrame) {
  std::vector<ShotItem> items = {shot("invoice", 1400, 2000)};
  items[0].full_bleed = true;
  LayoutConfig c;
  c.caption = "index";
  // Slot 0 holds the item and the other 14 are merged. A full-bleed item alone ignores the footer
  // and the caption: aspect 0.7 at the full 135 mm height gives 94.5 mm width, so x is 9 + 48.75 =
  // 57.75.
  const ZonePlan z = _build_zone(frame({0, M, M, M, M, M, M, M, M, M, M, M, M, M, M}), items, c);
  ASSERT_EQ(z.placements.size(), 1u);
  const Placement& p = z.placements[0];
  EXPECT_DOUBLE_EQ(p.cell_x, 9.0);
  EXPECT_DOUBLE_EQ(p.cell_y, 9.0);
  EXPECT_DOUBLE_EQ(p.cell_w, 192.0);
  EXPECT_DOUBLE_EQ(p.cell_h, 135.0);
  EXPECT_NEAR(p.img_h, 135.0, 1e-9);
  EXPECT_NEAR(p.img_w, 135.0 * 0.7, 1e-9);
  EXPECT_NEAR(p.img_x, 9.0 + (192.0 - 94.5) / 2.0, 1e-9) << "centred, not aligned";
  EXPECT_TRUE(p.label.empty());
  EXPECT_FALSE(p.has_caption);
  EXPECT_EQ(std::make_pair(z.cols, z.rows), std::make_pair(1, 1));
}

TEST(BuildZone, DrawnGridIsNarrowedToTheUsedCells) {
  struct Row {
    const char* name;
    std::vector<int> slots;
    std::string align;
    std::pair<int, int> drawn;
  };
  // Slots 0 to 2 use one row, so the columns shrink to three. Slot 7 lies in the second row, so
  // all five columns stay and just the unused third row goes.
  const Row rows[] = {
      {"three items in slots 0..2 are drawn 3 × 1", {0, 1, 2}, "center", {3, 1}},
      {"items in slots 0 and 7 are drawn 5 × 2", {0, E, E, E, E, E, E, 1}, "center", {5, 2}},
      {"six items in slots 0..5 are drawn 5 × 2", first_n(6), "center", {5, 2}},
      {"a merged cell counts as used", {0, M}, "center", {2, 1}},
      {"other alignments keep the capacity grid", {0, 1, 2}, "top", {5, 3}},
  };
  std::vector<ShotItem> items = testing::portraits(8);
  for (const Row& row : rows) {
    FrameInput f = frame(row.slots);
    f.align = row.align;
    const ZonePlan z = _build_zone(f, items, {});
    EXPECT_EQ(std::make_pair(z.cols, z.rows), row.drawn) << row.name;
    // The capacity values do not follow the drawn grid, so a slot number keeps its meaning however
    // much is narrowed.
    EXPECT_EQ(z.slots, 15) << row.name;
    EXPECT_EQ(std::make_pair(z.cap_cols, z.cap_rows), std::make_pair(5, 3)) << row.name;
  }
}

TEST(BuildZone, NineItemsCloseTheGaps) {
  std::vector<ShotItem> items = testing::portraits(9);
  const ZonePlan z = _build_zone(frame(first_n(9)), items, {});
  EXPECT_EQ(std::make_pair(z.cols, z.rows), std::make_pair(5, 2));
  // With both gaps at zero the cells touch: 192 / 5 = 38.4 mm wide and 129 / 2 = 64.5 mm high, and
  // the step to the next cell is exactly cell_w.
  EXPECT_DOUBLE_EQ(z.gap_x, 0.0);
  EXPECT_DOUBLE_EQ(z.gap_y, 0.0);
  EXPECT_NEAR(z.cell_h, (135.0 - 6.0) / 2.0, 1e-9) << "footer taken off once";
  EXPECT_NEAR(z.cell_w, 192.0 / 5.0, 1e-9);
  ASSERT_EQ(z.placements.size(), 9u);
  EXPECT_NEAR(z.placements[1].cell_x - z.placements[0].cell_x, z.cell_w, 1e-9);
}

TEST(BuildZone, LabelsFollowSlots) {
  std::vector<ShotItem> items = testing::portraits(2);
  LayoutConfig c;
  c.caption = "index";
  // Numbers count slots from 1, not items: with slot 1 empty, the second item sits in slot 2 and
  // is labelled 3.
  const ZonePlan z = _build_zone(frame({0, E, 1}), items, c);
  ASSERT_EQ(z.placements.size(), 2u);
  EXPECT_EQ(z.placements[0].label, "1");
  EXPECT_EQ(z.placements[1].label, "3");
  EXPECT_EQ(z.placements[1].index_in_zone, 3);
  EXPECT_EQ(z.placements[1].zone_slot, 2);
  EXPECT_TRUE(z.placements[1].has_caption);
  const Placement& p = z.placements[0];
  EXPECT_NEAR(p.caption_y, p.img_y + p.img_h + 1.0, 1e-9);
}

TEST(BuildZone, FrameScaleShrinksAndIsNotGrownBack) {
  std::vector<ShotItem> items = testing::portraits(2);
  LayoutConfig c;
  // Entry 0 belongs to the first frame: 0.6 × 123 = 73.8 mm high, and 73.8 × 0.712 = 52.5 mm wide.
  // The enlarging of sparse frames must not undo this.
  c.zone_scale = {0.6, 1.0, 1.0, 1.0};
  const ZonePlan z = _build_zone(frame({0, 1}), items, c);
  ASSERT_EQ(z.placements.size(), 2u);
  const double fit_h = 123.0;  // 2 × 1 grid, footer taken off twice
  EXPECT_NEAR(z.placements[0].img_h, 0.6 * fit_h, 1e-6);
  EXPECT_NEAR(z.placements[0].img_w, 0.6 * fit_h * 0.712, 1e-6);
  FrameInput locked = frame({0, 1});
  locked.locked = true;
  EXPECT_NEAR(_build_zone(locked, items, c).placements[0].img_h, fit_h, 1e-6) << "a locked frame keeps size 1";
}

TEST(BuildZone, SingleItemScaleIsLimitedByThePage) {
  LayoutConfig c;
  c.page = "A5 竖版 (148×210)";
  const ZoneRects r = zone_rects(c);
  // Plans a frame with one item in its first slot and returns that placement. The grid comes from
  // compute_geometry on the item itself, so it suits the item's aspect.
  auto single = [&](ShotItem item) {
    std::vector<ShotItem> items = {std::move(item)};
    FrameInput f;
    f.rect = r.upper;
    f.grid = compute_geometry(c, std::vector<ItemMeta>{item_meta(items[0])}, r.upper.w, r.upper.h);
    f.capacity = f.grid.cols * f.grid.rows;
    f.slots.assign(static_cast<std::size_t>(f.capacity), E);
    f.slots[0] = 0;
    return _build_zone(f, items, c).placements.at(0);
  };
  ShotItem tall = portrait(0);
  const Placement normal = single(tall);
  tall.scale = 2.0;
  const Placement doubled = single(tall);
  EXPECT_NEAR(doubled.img_w, 2.0 * normal.img_w, 1e-6) << "twice the cell fit";
  ShotItem wide = landscape(0);
  wide.scale = 2.0;
  // The limit is the A5 page width, not the frame or the cell. The aspect of 2 is kept, so 148 mm
  // wide means 74 mm high.
  const Placement limited = single(wide);
  EXPECT_NEAR(limited.img_w, 148.0, 1e-6) << "never wider than the page";
  EXPECT_NEAR(limited.img_h, 74.0, 1e-6);
}

TEST(BuildZone, AlignmentMoves) {
  struct Row {
    const char* name;
    std::string align;
    Json from;  // per-frame origin
    Json step;  // per-frame step
    double expected_fraction;  // of the way from centred to the left edge
  };
  const Row rows[] = {
      {"plain left", "left", "_", 5, 1.0},
      {"left from center in step 1 moves one fifth", "left", "center", 1, 0.2},
      {"left from center in step 3", "left", "center", 3, 0.6},
      {"a corner origin is not accepted: plain move", "left", "top-left", 1, 1.0},
      {"a step that is not a number counts as 5", "left", "center", "x", 1.0},
      {"center from left in step 1 moves one fifth away from the left", "center", "left", 1, 0.8},
  };
  std::vector<ShotItem> items = testing::portraits(1);
  for (const Row& row : rows) {
    LayoutConfig c;
    // The key is page:frame, and "_" means no origin. One step covers a fifth of the way: were the
    // centred x 59 mm, step 1 towards the left would give 59 + (9 − 59) × 0.2 = 49 mm.
    c.frame_align_from = Json::object({{"0:0", row.from}});
    c.frame_align_step = Json::object({{"0:0", row.step}});
    FrameInput f = frame({0});
    f.align = row.align;
    const Placement p = _build_zone(f, items, c).placements.at(0);
    const double centred = 9.0 + (192.0 - p.img_w) / 2.0;
    EXPECT_NEAR(p.img_x, centred + (9.0 - centred) * row.expected_fraction, 1e-6) << row.name;
  }
}

TEST(BuildZone, VerticalAlignmentAndOffsets) {
  std::vector<ShotItem> items = testing::portraits(1);
  // Offsets are added after alignment and are not held inside the frame: the right edge ends at
  // 201 + 2 = 203 mm and the bottom at 138 − 1.5 = 136.5 mm.
  items[0].off_x = 2.0;
  items[0].off_y = -1.5;
  FrameInput f = frame({0});
  f.align = "bottom-right";
  const Placement p = _build_zone(f, items, {}).placements.at(0);
  EXPECT_NEAR(p.img_x + p.img_w, 9.0 + 192.0 + 2.0, 1e-6);
  ASSERT_FALSE(p.has_caption);
  EXPECT_NEAR(p.img_y + p.img_h, 9.0 + 135.0 - 6.0 - 1.5, 1e-6) << "above the total strip, then offset";
  LayoutConfig c;
  c.caption = "index";
  const Placement q = _build_zone(f, items, c).placements.at(0);
  // caption_height_mm includes the gap above the text, while caption_y is where the text starts,
  // so the gap must come off first.
  const double caption_text_h = caption_height_mm(c) - c.caption_gap;
  ASSERT_TRUE(q.has_caption);
  EXPECT_NEAR(q.caption_y + caption_text_h, 9.0 + 135.0 - 6.0 - 1.5, 1e-6) << "caption above the total strip, then offset";
  // The cell takes the aligned position without the offset, which leaves the image off_x = 2 mm
  // from the cell's centre.
  EXPECT_NEAR(p.img_x - p.cell_x - (p.cell_w - p.img_w) / 2.0, 2.0, 1e-6) << "the cell is not offset";
}

TEST(BuildZone, CaptionsStayAboveTheTotalStrip) {
  // The total is printed in the frame's footer strip; the caption of the last row must end above.
  struct Row {
    const char* name;
    int count;
    std::string align;
  };
  const Row rows[] = {
      {"twelve centred items (tight frame, the sample run)", 12, "center"},
      {"twelve items aligned to the bottom", 12, "bottom"},
      {"four centred items", 4, "center"},
      {"seven items aligned bottom-left", 7, "bottom-left"},
      {"fifteen centred items", 15, "center"},
  };
  LayoutConfig c;
  c.caption = "index";
  const double caption_text_h = caption_height_mm(c) - c.caption_gap;
  for (const Row& row : rows) {
    std::vector<ShotItem> items;
    for (int i = 0; i < row.count; ++i) items.push_back(shot("s" + std::to_string(i), 1000, 1450));
    // Four columns by three rows hold twelve items; fifteen need a fourth row.
    FrameInput f = frame(first_n(row.count), 4, 3 + (row.count > 12 ? 1 : 0));
    f.align = row.align;
    const ZonePlan z = _build_zone(f, items, c);
    ASSERT_EQ(z.placements.size(), static_cast<std::size_t>(row.count)) << row.name;
    for (const Placement& p : z.placements) {
      ASSERT_TRUE(p.has_caption) << row.name;
      EXPECT_LE(p.caption_y + caption_text_h, z.y + z.h - ZONE_FOOTER_MM + 1e-6) << row.name;
    }
  }
}

TEST(BuildZone, MixedOrientationsFlowInRows) {
  // Mixed aspects are placed in rows of one common height, while numbering still follows the
  // slots. Each placement is compared with the earlier ones, so every pair is tested once for
  // overlap.
  std::vector<ShotItem> items = {landscape(0), portrait(1), portrait(2), landscape(3), portrait(4)};
  LayoutConfig c;
  c.caption = "index";
  const ZonePlan z = _build_zone(frame(first_n(5)), items, c);
  ASSERT_EQ(z.placements.size(), 5u);
  for (std::size_t i = 0; i < z.placements.size(); ++i) {
    const Placement& p = z.placements[i];
    EXPECT_TRUE(inside(p, {9, 9, 192, 135 - 6}, 0.011)) << "placement " << i;  // rows may pass by 0.01 mm
    EXPECT_EQ(p.index_in_zone, static_cast<int>(i) + 1);
    EXPECT_EQ(p.label, std::to_string(i + 1));
    EXPECT_NEAR(p.cell_h, z.placements[0].cell_h, 1e-9) << "rows of equal height";
    for (std::size_t j = 0; j < i; ++j) EXPECT_FALSE(overlap(p, z.placements[j])) << i << " and " << j;
  }
}

TEST(BuildZone, FullBleedWithOthersIsStacked) {
  std::vector<ShotItem> items = {shot("invoice", 1400, 2000), portrait(1)};
  items[0].full_bleed = true;
  // A full-bleed item among others switches the frame to one column with a row for each item: the
  // empty slots 0 and 2 take no row.
  const ZonePlan z = _build_zone(frame({E, 0, E, 1}), items, {});
  EXPECT_EQ(std::make_pair(z.cols, z.rows), std::make_pair(1, 2));
  ASSERT_EQ(z.placements.size(), 2u);
  EXPECT_EQ(z.placements[0].row, 0);
  EXPECT_EQ(z.placements[1].row, 1);
  EXPECT_FALSE(overlap(z.placements[0], z.placements[1]));
}

TEST(BuildZone, SparseFrameGrowsTowardsEightyPercent) {
  std::vector<ShotItem> items = {shot("a", 4000, 1000), shot("b", 4000, 1000)};  // aspect 4
  FrameInput f = frame({0, 1}, 1, 2);
  const ZonePlan z = _build_zone(f, items, {});
  ASSERT_EQ(z.placements.size(), 2u);
  for (const Placement& p : z.placements) {
    EXPECT_LE(p.img_w, p.cell_w + 1e-9) << "never beyond its cell";
    EXPECT_GE(p.img_x, p.cell_x - 1e-9);
  }
  // Width is the limit here: at aspect 4, 192 mm wide means 48 mm high, so the pair takes 96 of
  // the 135 mm and growth stops at the cell width.
  EXPECT_NEAR(z.placements[0].img_w, 192.0, 1e-6) << "as wide as the frame allows";
}

TEST(BuildZone, TotalsAndReadCount) {
  std::vector<ShotItem> items = testing::portraits(4);
  items[0].amount = 10;
  items[1].amount = 5;
  items[1].signed_ = 5;
  items[2].amount = 2.5;
  items[2].signed_ = -2.5;
  const ZonePlan z = _build_zone(frame(first_n(4)), items, {});
  // An amount with no signed value set counts as negative: −10 + 5 − 2.5 = −7.5. The fourth item
  // has no amount, so three were read.
  EXPECT_DOUBLE_EQ(z.total, -7.5);
  EXPECT_EQ(z.read_count, 3);
  EXPECT_DOUBLE_EQ(z.total, signed_totals(std::span<const ShotItem>(items)).net);
}

TEST(BuildZone, SlotValuesThatNameNoItemAreEmpty) {
  std::vector<ShotItem> items = testing::portraits(1);
  const ZonePlan z = _build_zone(frame({0, 7, -9}), items, {});
  EXPECT_EQ(z.placements.size(), 1u);
}

TEST(FrameAlignment, Lookups) {
  LayoutConfig c;
  c.zone_align = {"left", ""};
  c.zone_align_step = {2, 5};
  c.zone_align_from = {"right", "top-left"};
  c.frame_align = Json::object({{"1:0", "bottom"}, {"2:0", ""}});
  // A per-frame entry comes first, then the list entry for the frame number, then a default. Some
  // unusable per-frame values skip the list: "x" on page 3 gives 5, not the 2 set for frame 0, and
  // "top-right" gives "_", not "right". Numeric text such as "3" is accepted.
  c.frame_align_step = Json::object({{"1:0", 9}, {"2:0", "3"}, {"3:0", "x"}});
  c.frame_align_from = Json::object({{"1:0", "top-right"}, {"2:0", "top"}});
  EXPECT_EQ(align_of_frame(c, 1, 0), "bottom");
  EXPECT_EQ(align_of_frame(c, 2, 0), "left") << "an empty per-frame value falls back";
  EXPECT_EQ(align_of_frame(c, 0, 1), "center");
  EXPECT_EQ(align_step_of_frame(c, 1, 0), 5) << "clamped";
  EXPECT_EQ(align_step_of_frame(c, 2, 0), 3);
  EXPECT_EQ(align_step_of_frame(c, 3, 0), 5) << "not a number";
  EXPECT_EQ(align_step_of_frame(c, 0, 0), 2);
  EXPECT_EQ(align_step_of_frame(c, 0, 5), 5);
  EXPECT_EQ(align_from_of_frame(c, 1, 0), "_") << "corner keys are no origin";
  EXPECT_EQ(align_from_of_frame(c, 2, 0), "top");
  EXPECT_EQ(align_from_of_frame(c, 0, 0), "right");
  EXPECT_EQ(align_from_of_frame(c, 0, 1), "_");
}

}  // namespace
}  // namespace velmora
