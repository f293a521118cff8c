/*
 * Checks the arithmetic that turns page settings and image shapes into grids, then the ordering
 * and naming of items. geometry_for divides the height left after the footer into a given grid,
 * while compute_geometry chooses the grid itself from the crops' aspects and pixel widths. The
 * later tests cover sort order, filename cleaning and labels, which do not depend on the grid.
 */
#include "layout/grid_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "layout_fixtures.h"

namespace velmora {
namespace {

using testing::shot;

constexpr double HALF_W = 192.0;   // default A4 portrait frame
constexpr double HALF_H = 135.0;
// Millimetres in one typographic point, about 0.353.
constexpr double PT = 25.4 / 72.0;

std::vector<ItemMeta> same_metas(int count, double aspect, int native_w) {
  // An ItemMeta is width divided by height, then the width in pixels.
  return std::vector<ItemMeta>(static_cast<std::size_t>(count), ItemMeta{aspect, native_w});
}

std::pair<int, int> grid_of(const Geometry& g) { return {g.cols, g.rows}; }

TEST(GridGeometry, StripHeights) {
  struct Row {
    const char* name;
    void (*edit)(LayoutConfig&);
    double (*measure)(const LayoutConfig&);
    double expected;
  };
  // The lambdas capture nothing, so they convert to plain function pointers, and each row edits a
  // fresh LayoutConfig. The caption row works out at 4.84 mm and the title row at 9.27 mm.
  const Row rows[] = {
      {"no caption takes no height", [](LayoutConfig&) {}, caption_height_mm, 0.0},
      {"a caption line is 1.45 lines of its size plus the gap", [](LayoutConfig& c) { c.caption = "index"; },
       caption_height_mm, 7.5 * PT * 1.45 + 1.0},
      {"a negative caption gap counts as 0",
       [](LayoutConfig& c) {
         c.caption = "name";
         c.caption_gap = -3;
       },
       caption_height_mm, 7.5 * PT * 1.45},
      {"a blank title takes no height", [](LayoutConfig& c) { c.title = "  "; }, header_height_mm, 0.0},
      {"a title takes 1.6 lines plus 2.5 mm", [](LayoutConfig& c) { c.title = "报销"; }, header_height_mm,
       12.0 * PT * 1.6 + 2.5},
      {"no page number takes no height", [](LayoutConfig&) {}, footer_height_mm, 0.0},
      {"the page number line is 8 pt", [](LayoutConfig& c) { c.page_number = true; }, footer_height_mm,
       8.0 * PT * 1.6 + 1.5},
      {"zone names are hidden by default", [](LayoutConfig&) {}, zone_header_height_mm, 0.0},
      {"shown zone names take 4.4 mm", [](LayoutConfig& c) { c.show_zone_names = true; }, zone_header_height_mm, 4.4},
      {"blank zone names take nothing",
       [](LayoutConfig& c) {
         c.show_zone_names = true;
         c.zone_names = {" ", ""};
       },
       zone_header_height_mm, 0.0},
      {"no zone header on single-frame pages",
       [](LayoutConfig& c) {
         c.show_zone_names = true;
         c.two_halves = false;
       },
       zone_header_height_mm, 0.0},
      {"totals take a 6 mm footer", [](LayoutConfig&) {}, zone_footer_mm, 6.0},
      {"no totals, no footer", [](LayoutConfig& c) { c.show_totals = false; }, zone_footer_mm, 0.0},
  };
  for (const Row& row : rows) {
    LayoutConfig c;
    row.edit(c);
    EXPECT_NEAR(row.measure(c), row.expected, 1e-9) << row.name;
  }
}

TEST(GridGeometry, DefaultHalfFrameCells) {
  const LayoutConfig c;
  // The caller has taken 6 mm off and geometry_for takes another 6, so 123 mm remain. Two gaps of
  // 3.5 mm leave 116 mm, or 38.67 mm a row; across, four gaps of 3 mm leave 180 mm, or 36 mm a
  // column.
  const Geometry three_rows = geometry_for(c, 1, 3, HALF_W, HALF_H - 6.0);
  EXPECT_NEAR(three_rows.usable_h, 123.0, 1e-9);
  EXPECT_NEAR(three_rows.cell_h, (123.0 - 7.0) / 3.0, 1e-9);
  const Geometry five_cols = geometry_for(c, 5, 1, HALF_W, HALF_H);
  EXPECT_NEAR(five_cols.cell_w, 36.0, 1e-9);
  // compute_geometry takes the footer off twice: the 3 × 5 grid of 15 items has the same cells.
  const auto metas = same_metas(15, 0.712, 3000);
  const Geometry g = compute_geometry(c, metas, HALF_W, HALF_H);
  EXPECT_EQ(grid_of(g), std::make_pair(5, 3));
  EXPECT_NEAR(g.cell_h, (123.0 - 7.0) / 3.0, 1e-9);
  EXPECT_NEAR(g.cell_w, 36.0, 1e-9);
}

TEST(GridGeometry, GeometryForKeepsMinimums) {
  LayoutConfig c;
  c.gap_x = -4;  // negative gaps count as 0
  // Zero columns become one, and the 3 × 2 mm area is raised to 10 × 10. Sharing that among 200
  // rows would leave almost nothing, so the cell height is held at 5 mm even though the rows no
  // longer fit.
  const Geometry g = geometry_for(c, 0, 200, 3.0, 2.0);
  EXPECT_EQ(g.cols, 1);
  EXPECT_EQ(g.rows, 200);
  EXPECT_DOUBLE_EQ(g.usable_w, 10.0);
  EXPECT_DOUBLE_EQ(g.usable_h, 10.0);
  EXPECT_DOUBLE_EQ(g.cell_w, 10.0);
  EXPECT_DOUBLE_EQ(g.cell_h, 5.0);
}

TEST(GridGeometry, GrowthNeverRearrangesEarlierItems) {
  // Entry n − 1 is the grid for n crops. Columns can drop when a row is added, as from 4 × 1 for
  // four crops to 3 × 2 for five. From 13 crops on the grid stays 5 × 3, so 16 or more do not fit
  // in one frame.
  const std::vector<std::pair<int, int>> expected = {{2, 1}, {2, 1}, {3, 1}, {4, 1}, {3, 2}, {3, 2}, {4, 2},
                                                     {4, 2}, {5, 2}, {5, 2}, {4, 3}, {4, 3}, {5, 3}};
  const LayoutConfig c;
  for (int n = 1; n <= 20; ++n) {
    const auto metas = same_metas(n, 0.712, 3000);
    const auto want = n <= 13 ? expected[static_cast<std::size_t>(n - 1)] : std::make_pair(5, 3);
    EXPECT_EQ(grid_of(compute_geometry(c, metas, HALF_W, HALF_H)), want) << n << " portrait crops";
  }
}

TEST(GridGeometry, AutoGridCases) {
  struct Row {
    const char* name;
    int cols, rows;  // LayoutConfig
    std::vector<ItemMeta> metas;
    std::pair<int, int> expected;
  };
  // cols alone is an upper limit, while cols and rows together fix the grid, clamped to 8 each. A
  // grid need not hold all items: twelve crops with cols 3 get 3 × 3, which is nine cells.
  const Row rows[] = {
      {"one portrait crop gets two columns (more columns win the tie)", 0, 0, same_metas(1, 0.712, 3000), {2, 1}},
      {"an empty frame assumes one item of aspect 0.62", 0, 0, {}, {2, 1}},
      {"five portrait crops balance 4 × 2 down to 3 × 2", 0, 0, same_metas(5, 0.71, 3000), {3, 2}},
      {"seven portrait crops stay 4 × 2", 0, 0, same_metas(7, 0.71, 3000), {4, 2}},
      {"cols 3 is a limit, not a value", 3, 0, same_metas(2, 0.712, 3000), {2, 1}},
      {"cols 3 caps the columns of many items", 3, 0, same_metas(12, 0.712, 3000), {3, 3}},
      {"cols and rows set fix the grid, at most 8 × 8", 10, 10, same_metas(3, 0.712, 3000), {8, 8}},
      {"cols and rows set fix the grid", 2, 4, same_metas(30, 0.712, 3000), {2, 4}},
      {"forty wide crops get the largest wide grid", 0, 0, same_metas(40, 2.0, 3000), {5, 8}},
      {"sixty wide crops keep the largest wide grid", 0, 0, same_metas(60, 2.0, 3000), {5, 8}},
      {"an unknown aspect counts as 0.62, not as wide", 0, 0, same_metas(1, 0.0, 0), {2, 1}},
  };
  for (const Row& row : rows) {
    LayoutConfig c;
    c.cols = row.cols;
    c.rows = row.rows;
    EXPECT_EQ(grid_of(compute_geometry(c, row.metas, HALF_W, HALF_H)), row.expected) << row.name;
  }
}

TEST(GridGeometry, WideGrowthIsMonotonic) {
  const LayoutConfig c;
  std::pair<int, int> prev{1, 1};
  for (int n = 1; n <= 45; ++n) {
    const auto g = grid_of(compute_geometry(c, same_metas(n, 2.0, 3000), HALF_W, HALF_H));
    // Capacity must keep up with the count as far as 5 × 8 = 40 cells; beyond that it may stay
    // there.
    EXPECT_GE(g.first * g.second, std::min(n, 40)) << n;
    EXPECT_GE(g.first, prev.first) << n;
    EXPECT_GE(g.second, prev.second) << n;
    EXPECT_LE(g.second, 8) << n;
    prev = g;
  }
}

TEST(GridGeometry, LowResolutionCropsPrintSmallerRatherThanBlurred) {
  // A 600 px wide crop reaches 220 dpi only up to 69 mm wide: in 2 × 1 it would print 87.6 mm
  // wide (174 dpi), so a single such crop gets the 3 × 1 grid (62 mm) instead.
  const LayoutConfig c;
  // At 220 dpi, 600 px give 600 / 220 × 25.4 = 69.3 mm, while 3000 px give 346 mm, so resolution
  // does not limit the second crop.
  EXPECT_EQ(grid_of(compute_geometry(c, same_metas(1, 0.712, 600), HALF_W, HALF_H)), std::make_pair(3, 1));
  EXPECT_EQ(grid_of(compute_geometry(c, same_metas(1, 0.712, 3000), HALF_W, HALF_H)), std::make_pair(2, 1));
}

TEST(GridGeometry, WholePageAllowsMoreRows) {
  const LayoutConfig c;
  // A whole A4 page inside the margins is 192 × 280 mm; 274 mm usable give a row limit of 6.
  const auto whole = compute_geometry(c, same_metas(30, 0.712, 3000), 192.0, 280.0, {30, true, true});
  EXPECT_GT(whole.rows, 3);
  EXPECT_LE(whole.rows, 6);
  // Just the second option differs from the call above; with it false, the limit of three rows
  // holds even in this tall area.
  const auto half = compute_geometry(c, same_metas(30, 0.712, 3000), 192.0, 280.0, {30, false, true});
  EXPECT_LE(half.rows, 3);
}

TEST(GridGeometry, DisplayedSize) {
  struct Row {
    const char* name;
    double cell_w, cell_h, caption_h, aspect;
    std::pair<double, double> expected;
  };
  const Row rows[] = {
      {"a tall image is limited by the height", 40, 50, 0, 0.5, {25, 50}},
      {"a wide image is limited by the width", 40, 50, 0, 2.0, {40, 20}},
      {"the caption is taken off the height", 40, 50, 10, 0.5, {20, 40}},
      {"an unknown aspect fills the cell", 40, 50, 10, 0.0, {40, 40}},
      {"the available height is at least 1 mm", 40, 5, 10, 1.0, {1, 1}},
  };
  // The caption comes off the height first, with at least 1 mm left. The image takes that height
  // unless it would get too wide: at aspect 2, 50 mm high would need 100 mm, so the width is held
  // at 40 and the height becomes 20.
  for (const Row& row : rows) {
    const auto [w, h] = displayed_size(row.cell_w, row.cell_h, row.caption_h, row.aspect);
    EXPECT_NEAR(w, row.expected.first, 1e-9) << row.name;
    EXPECT_NEAR(h, row.expected.second, 1e-9) << row.name;
  }
}

TEST(GridGeometry, ItemMeta) {
  ShotItem it = shot("a", 300, 100);
  EXPECT_EQ(item_meta(it), (ItemMeta{3.0, 300}));
  it.rect.reset();
  EXPECT_EQ(item_meta(it), (ItemMeta{0.6, 0}));
}

TEST(GridGeometry, SuggestCols) {
  LayoutConfig c;
  c.cols = 5;
  const std::vector<ItemMeta> sharp = same_metas(2, 0.7, 300);  // 34.6 mm at 220 dpi
  const std::vector<ItemMeta> none;
  EXPECT_EQ(suggest_cols(c, none, 192.0), 5);
  EXPECT_EQ(suggest_cols(c, sharp, 192.0), 5);  // (192 + 3) ÷ (34.6 + 3) = 5.18
  const std::vector<ItemMeta> wide = same_metas(1, 0.7, 1000);  // 115 mm
  EXPECT_EQ(suggest_cols(c, wide, 192.0), 1);
  EXPECT_EQ(suggest_cols(c, wide, 100.0), 5);  // the zone is narrower than needed: unchanged
  // 0 is not taken as automatic here: five columns would fit, yet the answer is 1.
  c.cols = 0;
  EXPECT_EQ(suggest_cols(c, sharp, 192.0), 1);
}

TEST(ItemOrder, NaturalKeyOrdersDigitRunsByValue) {
  std::vector<std::string> names = {"a10", "A2", "a1", "IMG_10", "IMG_2", "img_002x", "b", ""};
  // Case is ignored and digit runs compare by value, so "IMG_2" and "img_002x" tie on the number
  // and the extra x puts the second one later.
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return natural_key(a) < natural_key(b); });
  const std::vector<std::string> expected = {"", "a1", "A2", "a10", "b", "IMG_2", "img_002x", "IMG_10"};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(natural_key("x").compare(natural_key("x1")), -1);
  EXPECT_EQ(natural_key("File007").compare(natural_key("file7")), 0);
  EXPECT_EQ(natural_key("n99999999999999999999999").compare(natural_key("n100000000000000000000000")), -1);
}

TEST(ItemOrder, SortItems) {
  std::vector<ShotItem> items = {shot("IMG_10", 10, 10), shot("IMG_2", 10, 10), shot("b", 10, 10)};
  items[0].order = 1;
  items[1].order = 2;
  items[2].order = 1;
  items[0].mtime = 30;
  items[1].mtime = 20;
  items[2].mtime = 10;
  items[0].size_bytes = 5;
  items[1].size_bytes = 5;
  items[2].size_bytes = 9;
  struct Row {
    const char* name;
    const char* sort;
    bool reverse;
    std::vector<std::size_t> expected;
  };
  // Results are indices into items. For manual, items 0 and 2 share order 1 and b comes before
  // IMG_10, giving 2, 0, 1. Reversing flips the finished list, ties included: by size, 1, 0, 2
  // becomes 2, 0, 1.
  const Row rows[] = {
      {"by name", "name", false, {2, 1, 0}},
      {"an unknown key sorts by name", "colour", false, {2, 1, 0}},
      {"by name reversed", "name", true, {0, 1, 2}},
      {"manual by order, ties by name", "manual", false, {2, 0, 1}},
      {"by modification time", "mtime", false, {2, 1, 0}},
      {"by size, ties by name", "size", false, {1, 0, 2}},
      {"by size reversed as a whole", "size", true, {2, 0, 1}},
  };
  for (const Row& row : rows) {
    LayoutConfig c;
    c.sort = row.sort;
    c.reverse = row.reverse;
    EXPECT_EQ(sort_items(items, c), row.expected) << row.name;
  }
}

TEST(ItemOrder, CleanFilename) {
  struct Row {
    const char* input;
    const char* expected;
  };
  // Camera and screenshot prefixes are cut with their numbers and dates, and so is the extension.
  // If nothing useful would remain, as with IMG_1234.jpg or __.png, the plain stem is kept.
  const Row rows[] = {
      {"IMG_1234_午餐.jpg", "午餐"},
      {"IMG_1234.jpg", "IMG_1234"},
      {"Screenshot 2024-05-01 at 10.22.31.png", "at 10.22.31"},
      {"Screenshot_2024-05-01_打车.png", "打车"},
      {"微信图片_20240501123456_晚饭.jpg", "晚饭"},
      {"截屏2024-05-01 10.00.00 停车费.png", "停车费"},
      {"屏幕截图 2024-05-01 101010 高铁.png", "高铁"},
      {"2024-05-01_酒店.png", "酒店"},
      {"20240501-加油.jpg", "加油"},
      {"photo_12 咖啡.heic", "咖啡"},
      {"image3-早餐.png", "早餐"},
      {"拖入_3_1_文具.png", "文具"},
      {"img-0042-taxi.JPG", "taxi"},
      {"发票.pdf", "发票"},
      {"__.png", "__"},
  };
  for (const Row& row : rows) EXPECT_EQ(clean_filename(row.input), row.expected) << row.input;
}

TEST(ItemOrder, MakeLabel) {
  const ShotItem it = shot("IMG_1234_午餐", 10, 10);
  struct Row {
    const char* caption;
    bool trim;
    const char* expected;
  };
  // Without trimming, the full file name appears, extension included. An unknown caption value
  // gives the number alone, as "index" does.
  const Row rows[] = {
      {"none", true, ""},
      {"index", true, "3"},
      {"name", true, "午餐"},
      {"name", false, "IMG_1234_午餐.png"},
      {"index_name", true, "3. 午餐"},
      {"name_index", true, "午餐 (3)"},
      {"other", true, "3"},
  };
  for (const Row& row : rows) {
    LayoutConfig c;
    c.caption = row.caption;
    c.filename_trim = row.trim;
    EXPECT_EQ(make_label(it, 3, c), row.expected) << row.caption << " trim=" << row.trim;
  }
}

}  // namespace
}  // namespace velmora
