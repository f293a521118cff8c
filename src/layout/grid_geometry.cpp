/*
 * Measures frames and picks how many columns and rows to draw in them. `compute_geometry` takes
 * explicit counts when both are set and otherwise asks `auto_grid`, which scores every grid within
 * the caps once and then replays adding the items one at a time over those scores. The replay
 * follows different rules when all images are wide. Both the scoring and the final result go
 * through `geometry_for`, so a grid is judged by the same cell arithmetic that later lays it out.
 */
#include "layout/grid_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "core/text_utf8.h"
#include "core/tunables.h"

namespace velmora {

namespace {

constexpr double MIN_USABLE_MM = 10.0;
constexpr double MIN_CELL_MM = 5.0;
// Share of items that must print large and sharp enough for a grid to count as good.
constexpr int WELL_SIZED_NUM = 8;
constexpr int WELL_SIZED_DEN = 10;
// A narrower grid is kept when its median image area is at least this share of the chosen one's.
constexpr double BALANCE_AREA_SHARE = 0.995;
constexpr double BALANCE_TOLERANCE = 1e-6;
constexpr double PT_TO_MM = MM_PER_INCH / 72.0;

double usable_aspect(double aspect) {
  return (std::isfinite(aspect) && aspect > 0) ? aspect : FALLBACK_ASPECT;
}

bool blank(const std::string& text) { return strip_chars(text).empty(); }

// Score of one candidate grid over all items.
struct GridScore {
  int cols = 1;
  int rows = 1;
  double median_area = 0.0;
  long long area_key = 0;  // median area in hundredths of mm², the rounding the keys compare
  bool well_sized = false; // at least 80 % of the items print large and sharp enough
  double min_side = 0.0;   // smallest displayed side over all items (wide-image choice)
};

double median_of(std::vector<double>& values) {
  if (values.empty()) return 0.0;
  const std::size_t n = values.size();
  const std::size_t mid = n / 2;
  // Reorders `values`. For an even count the partition leaves the lower half in front, whose
  // largest value is the other middle one: {4, 1, 3, 2} gives upper 3, lower 2 and a median of
  // 2.5.
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
  const double upper = values[mid];
  if (n % 2 == 1) return upper;
  const double lower = *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid));
  return (lower + upper) / 2.0;
}

GridScore score_grid(const LayoutConfig& config, std::span<const ItemMeta> metas, int cols, int rows,
                     double zone_w, double zone_h, std::vector<double>& scratch) {
  const Geometry g = geometry_for(config, cols, rows, zone_w, zone_h);
  GridScore s;
  s.cols = cols;
  s.rows = rows;
  scratch.clear();
  int good = 0;
  double min_side = std::numeric_limits<double>::infinity();
  for (const ItemMeta& m : metas) {
    const auto [w, h] = displayed_size(g.cell_w, g.cell_h, g.caption_h, usable_aspect(m.aspect));
    scratch.push_back(w * h);
    min_side = std::min({min_side, w, h});
    bool ok = w >= AUTO_MIN_DISPLAY_MM && h >= AUTO_MIN_DISPLAY_MM;
    // Pixels over printed inches: 800 pixels across 101.6 mm are 200 dpi. An item without a known
    // pixel width (0) skips this test.
    if (ok && m.native_w > 0) ok = m.native_w / (w / MM_PER_INCH) >= AUTO_TARGET_DPI;
    if (ok) ++good;
  }
  s.median_area = median_of(scratch);
  // Whole numbers make nearly equal areas tie, so the later parts of the keys decide rather than
  // rounding noise.
  s.area_key = std::llround(s.median_area * 100.0);
  // Integer cross-multiplication avoids fractions: 4 good items of 5 pass (40 >= 40), 3 of 4 fail
  // (30 < 32).
  s.well_sized = static_cast<long long>(good) * WELL_SIZED_DEN >=
                 static_cast<long long>(metas.size()) * WELL_SIZED_NUM;
  s.min_side = std::isfinite(min_side) ? min_side : 0.0;
  return s;
}

std::vector<GridScore> score_all(const LayoutConfig& config, std::span<const ItemMeta> metas, int col_cap,
                                 int row_cap, double zone_w, double zone_h) {
  std::vector<GridScore> scores;
  scores.reserve(static_cast<std::size_t>(col_cap * row_cap));
  std::vector<double> scratch;
  scratch.reserve(metas.size());
  for (int c = 1; c <= col_cap; ++c)
    for (int r = 1; r <= row_cap; ++r) scores.push_back(score_grid(config, metas, c, r, zone_w, zone_h, scratch));
  return scores;
}

const GridScore& score_at(const std::vector<GridScore>& scores, int row_cap, int cols, int rows) {
  // Relies on `score_all` pushing all row counts of one column count before the next. With
  // `row_cap` 4, the grid of 2 columns and 3 rows sits at index 6.
  return scores[static_cast<std::size_t>((cols - 1) * row_cap + (rows - 1))];
}

// Growth simulation for ordinary (not all-wide) items.
std::pair<int, int> grow_grid(const std::vector<GridScore>& scores, int col_cap, int row_cap, int count,
                              bool balance) {
  // Key: frames needed, then larger image, then more columns, then fewer rows.
  auto key = [](const GridScore& s, int n) {
    const int cells = s.cols * s.rows;
    // The division rounds up: 7 items in 6 cells need 2 frames.
    return std::make_tuple((n + cells - 1) / cells, -s.area_key, -s.cols, s.rows);
  };
  std::pair<int, int> prev{1, 1};
  for (int n = 1; n <= count; ++n) {
    const GridScore* best = nullptr;
    auto consider = [&](auto&& admit) {
      for (const GridScore& s : scores)
        if (admit(s) && (!best || key(s, n) < key(*best, n))) best = &s;
    };
    // Grids that shrink in neither direction come first, so adding an item tends to keep the shape
    // reached so far. Next comes any well-sized grid, then any grid at all; the last pass finds
    // one because both caps are at least 1.
    consider([&](const GridScore& s) { return s.well_sized && s.cols >= prev.first && s.rows >= prev.second; });
    if (!best) consider([](const GridScore& s) { return s.well_sized; });
    if (!best) consider([](const GridScore&) { return true; });
    std::pair<int, int> choice{best->cols, best->rows};
    // With two or more spare cells, columns are dropped while n still fits and the images stay
    // nearly as large. For 5 items in 4 × 2, 3 × 2 is tried, but 2 × 2 holds just 4 and ends the
    // loop.
    if (balance && choice.second > 1 && choice.first * choice.second - n >= 2) {
      const double chosen_area = best->median_area;
      int cols = choice.first;
      for (int c = choice.first - 1; c >= 1; --c) {
        if (c * choice.second < n) break;
        const double area = score_at(scores, row_cap, c, choice.second).median_area;
        if (area < chosen_area * BALANCE_AREA_SHARE - BALANCE_TOLERANCE) break;
        cols = c;
      }
      choice.first = cols;
    }
    prev = choice;
    if (choice == std::make_pair(col_cap, row_cap)) break;
  }
  return prev;
}

// Choice for frames whose items are all long landscape images: more rows allowed, no dpi test.
std::pair<int, int> grow_wide_grid(const std::vector<GridScore>& scores, int col_cap, int row_cap, int count) {
  auto key = [](const GridScore& s) { return std::make_tuple(-s.area_key, s.cols, s.rows); };
  std::pair<int, int> prev{1, 1};
  // Capping at the largest grid's cell count guarantees that some grid holds n, so `best` is set
  // after the second pass.
  const int last = std::min(count, col_cap * row_cap);
  for (int n = 1; n <= last; ++n) {
    const GridScore* best = nullptr;
    auto consider = [&](auto&& admit) {
      for (const GridScore& s : scores)
        if (s.cols * s.rows >= n && admit(s) && (!best || key(s) < key(*best))) best = &s;
    };
    consider([&](const GridScore& s) {
      return s.min_side >= AUTO_MIN_DISPLAY_MM && s.cols >= prev.first && s.rows >= prev.second;
    });
    if (!best) consider([](const GridScore&) { return true; });
    prev = {best->cols, best->rows};
  }
  return prev;
}

}  // namespace

ItemMeta item_meta(const ShotItem& item) {
  const auto box = item.crop_box_px();
  return {item.aspect(), box ? std::max(1, box->width()) : 0};
}

double caption_height_mm(const LayoutConfig& config) {
  if (config.caption == "none") return 0.0;
  // Includes the gap above the text, which is why `align_block` subtracts it to get the text
  // height. At size 8 with a gap of 1 the result is about 5.09 mm.
  return config.caption_size * PT_TO_MM * 1.45 + std::max(0.0, config.caption_gap);
}

double header_height_mm(const LayoutConfig& config) {
  if (blank(config.title)) return 0.0;
  return config.title_size * PT_TO_MM * 1.6 + 2.5;
}

double footer_height_mm(const LayoutConfig& config) {
  if (!config.page_number) return 0.0;
  return 8.0 * PT_TO_MM * 1.6 + 1.5;
}

double zone_header_height_mm(const LayoutConfig& config) {
  if (!config.two_halves || !config.show_zone_names) return 0.0;
  // One non-blank name reserves the strip in both frames, even in one whose own name is blank.
  for (const auto& name : config.zone_names)
    if (!blank(name)) return ZONE_HEADER_MM;
  return 0.0;
}

double zone_footer_mm(const LayoutConfig& config) { return config.show_totals ? ZONE_FOOTER_MM : 0.0; }

// --- geometry ----------------------------------------------------------------------------------

Geometry geometry_for(const LayoutConfig& config, int cols, int rows, double zone_w, double zone_h) {
  Geometry g;
  g.header_h = zone_header_height_mm(config);
  g.caption_h = caption_height_mm(config);
  g.usable_w = std::max(MIN_USABLE_MM, zone_w);
  g.usable_h = std::max(MIN_USABLE_MM, zone_h - g.header_h - zone_footer_mm(config));
  const double gap_x = std::max(0.0, config.gap_x);
  const double gap_y = std::max(0.0, config.gap_y);
  g.cols = std::max(1, cols);
  g.rows = std::max(1, rows);
  // Three columns have two gaps between them: 190 mm with 5 mm gaps gives 60 mm cells. The minimum
  // cell size takes precedence, so with very many columns the cells add up to more than the usable
  // width.
  g.cell_w = std::max(MIN_CELL_MM, (g.usable_w - (g.cols - 1) * gap_x) / g.cols);
  g.cell_h = std::max(MIN_CELL_MM, (g.usable_h - (g.rows - 1) * gap_y) / g.rows);
  return g;
}

std::pair<double, double> displayed_size(double cell_w, double cell_h, double caption_h, double aspect) {
  const double avail_h = std::max(1.0, cell_h - caption_h);
  // Written as a negation so that NaN takes this branch as well.
  if (!(aspect > 0)) return {cell_w, avail_h};
  const double w = std::min(cell_w, avail_h * aspect);
  return {w, w / aspect};
}

std::pair<int, int> auto_grid(const LayoutConfig& config, std::span<const ItemMeta> metas, double zone_w,
                              double zone_h, int count, const AutoGridLimits& limits) {
  const int col_cap = limits.col_limit ? std::clamp(*limits.col_limit, 1, MAX_EXPLICIT_COLS) : MAX_AUTO_COLS;
  // A row limit can raise the cap but not lower it below the automatic maximum.
  int row_cap = limits.row_limit ? std::max(MAX_AUTO_ROWS, std::min(MAX_EXPLICIT_ROWS, *limits.row_limit))
                                 : MAX_AUTO_ROWS;
  if (count <= 0)
    return {std::max(1, config.cols != 0 ? config.cols : 4), std::max(1, config.rows != 0 ? config.rows : 3)};
  static const ItemMeta assumed{FALLBACK_ASPECT, 0};
  // An empty list would pass the all-wide test below and score a median of 0 for every grid, so
  // one item of assumed aspect is scored instead.
  if (metas.empty()) metas = std::span<const ItemMeta>(&assumed, 1);

  const bool all_wide = std::all_of(metas.begin(), metas.end(),
                                    [](const ItemMeta& m) { return usable_aspect(m.aspect) > WIDE_ASPECT; });
  if (all_wide) {
    row_cap = std::max(row_cap, MAX_EXPLICIT_ROWS);
    const auto scores = score_all(config, metas, col_cap, row_cap, zone_w, zone_h);
    return grow_wide_grid(scores, col_cap, row_cap, count);
  }
  const auto scores = score_all(config, metas, col_cap, row_cap, zone_w, zone_h);
  return grow_grid(scores, col_cap, row_cap, count, limits.balance);
}

Geometry compute_geometry(const LayoutConfig& config, std::span<const ItemMeta> metas, double zone_w,
                          double zone_h, const GeometryRequest& request) {
  const double usable_w = std::max(MIN_USABLE_MM, zone_w);
  const double usable_h =
      std::max(MIN_USABLE_MM, zone_h - zone_header_height_mm(config) - zone_footer_mm(config));
  AutoGridLimits limits;
  limits.balance = request.balance;
  if (request.whole_page) limits.row_limit = static_cast<int>(usable_h / AUTO_MIN_ROW_MM);
  int cols = 0;
  int rows = 0;
  if (config.cols > 0 && config.rows > 0) {
    cols = std::min(MAX_EXPLICIT_COLS, config.cols);
    rows = std::min(MAX_EXPLICIT_ROWS, config.rows);
  } else {
    if (config.cols > 0) limits.col_limit = config.cols;
    // A request without a positive count falls back to the number of metas.
    const int count = std::max(1, request.count > 0 ? request.count : static_cast<int>(metas.size()));
    std::tie(cols, rows) = auto_grid(config, metas, usable_w, usable_h, count, limits);
  }
  return geometry_for(config, cols, rows, usable_w, usable_h);
}

int suggest_cols(const LayoutConfig& config, std::span<const ItemMeta> metas, double zone_w, double target_dpi) {
  const int cols = std::max(1, config.cols);
  if (metas.empty() || !(target_dpi > 0)) return cols;
  double need = 0.0;
  for (const ItemMeta& m : metas)
    if (m.native_w > 0 && m.aspect > 0) need = std::max(need, m.native_w * MM_PER_INCH / target_dpi);
  if (need <= 0 || zone_w <= need) return cols;
  const double gap = std::max(0.0, config.gap_x);
  // The gap is added to both terms because n columns have n - 1 gaps. 1200 pixels at 200 dpi need
  // 152.4 mm; in 400 mm with 5 mm gaps, 405 / 157.4 gives 2 columns.
  const int fit = static_cast<int>((zone_w + gap) / (need + gap));
  return std::max(1, std::min(cols, fit));
}

}  // namespace velmora
