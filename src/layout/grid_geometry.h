// Grid geometry of one frame: how many columns and rows of cells a frame gets and how large each
// cell is, chosen from the shapes and pixel widths of the crops that go into it; the heights of
// the fixed strips of a page (title, page number, frame header and footer, caption); the order in
// which items are laid out and the caption label of each item.
//
// The grid choice prefers, in this order: fewer frames, larger images, and stability: as the
// item count grows one by one the chosen column and row counts never decrease, so adding one
// screenshot never rearranges the ones before it.
//
// Lengths are millimetres, pixel widths are pixels of the crop at full resolution. Pure functions
// over their arguments, safe from any thread; nothing here throws.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/records.h"

namespace velmora {

/// Height of the strip at the bottom of a frame that carries the frame total (mm).
inline constexpr double ZONE_FOOTER_MM = 6.0;
/// Aspect used wherever an unknown (0) aspect would enter a computation.
inline constexpr double FALLBACK_ASPECT = 0.62;

/// Shape of one item for the grid choice: aspect = crop width ÷ crop height after rotation,
/// native_w = crop width in pixels, 0 when unknown.
struct ItemMeta {
  double aspect = FALLBACK_ASPECT;
  int native_w = 0;
  bool operator==(const ItemMeta&) const = default;
};

/// The grid of one frame. `cols`/`rows` ≥ 1; `usable_w`/`usable_h` is the area the cells and
/// gaps fill; `caption_h` is reserved under each image, `header_h` is the frame's header strip.
struct Geometry {
  int cols = 1;
  int rows = 1;
  double cell_w = 0.0;
  double cell_h = 0.0;
  double usable_w = 0.0;
  double usable_h = 0.0;
  double caption_h = 0.0;
  double header_h = 0.0;
  bool operator==(const Geometry&) const = default;
};

/// (aspect, max(1, crop box width)) with a crop box, (aspect, 0) without one.
ItemMeta item_meta(const ShotItem& item);

// --- strip heights (mm) ----------------------------------------------------------------------

/// 0 without captions; else caption_size pt × 1.45 + max(0, caption_gap).
double caption_height_mm(const LayoutConfig& config);
/// 0 when the title is blank; else title_size pt × 1.6 + 2.5.
double header_height_mm(const LayoutConfig& config);
/// 0 without page numbers; else an 8 pt line × 1.6 + 1.5.
double footer_height_mm(const LayoutConfig& config);
/// ZONE_HEADER_MM when two halves are on, zone names are shown and one name is not blank; else 0.
double zone_header_height_mm(const LayoutConfig& config);
/// ZONE_FOOTER_MM when frame totals are shown, else 0.
double zone_footer_mm(const LayoutConfig& config);

// --- ordering and labels -----------------------------------------------------------------------

/// Sort key that compares digit runs by value and other runs without regard to (ASCII) case, so
/// that IMG_2 sorts before IMG_10.
struct NaturalKey {
  struct Run {
    bool digits = false;
    std::string text;  // lower-cased text, or the digits without leading zeros
  };
  std::vector<Run> runs;  // alternating, starting with a (possibly empty) non-digit run
  /// Three-way comparison; a key that is a prefix of the other sorts first.
  int compare(const NaturalKey& other) const;
  bool operator<(const NaturalKey& other) const { return compare(other) < 0; }
};
NaturalKey natural_key(std::string_view text);

/// Indexes of `items` in layout order: a stable sort by `sort` ("manual" by order, "mtime",
/// "size", anything else by name), ties and "name" by the natural key of the file name;
/// reversed as a whole when `reverse` is on.
std::vector<std::size_t> sort_items(std::span<const ShotItem> items, const LayoutConfig& config);
/// The same for a chosen subset of indexes.
std::vector<std::size_t> sort_items(std::span<const ShotItem> items, std::vector<std::size_t> which,
                                    const LayoutConfig& config);

/// The file name without folder and extension, stripped of a leading camera, screenshot or date
/// prefix when that leaves something; "IMG_1234_午餐.jpg" → "午餐", "IMG_1234.jpg" → "IMG_1234".
std::string clean_filename(std::string_view file_name);
/// Caption under an image; `index` counts from 1 within its frame. Empty for caption "none".
std::string make_label(const ShotItem& item, int index, const LayoutConfig& config);

// --- geometry ----------------------------------------------------------------------------------

/// The grid (cols × rows, each at least 1) laid into a zone of the given size: the zone header
/// and footer are taken off the height, cells are at least 5 mm.
Geometry geometry_for(const LayoutConfig& config, int cols, int rows, double zone_w, double zone_h);
/// (width, height) of an image of `aspect` fitted into a cell above its caption.
std::pair<double, double> displayed_size(double cell_w, double cell_h, double caption_h, double aspect);

/// Options of `auto_grid`.
struct AutoGridLimits {
  std::optional<int> row_limit;  // whole-page frames: rows that fit; raises the row cap (3..8)
  std::optional<int> col_limit;  // the per-row setting: replaces the column cap (1..8)
  bool balance = true;           // drop surplus columns that do not make images smaller
};
/// Columns and rows for `count` items of the given shapes in the given usable area.
std::pair<int, int> auto_grid(const LayoutConfig& config, std::span<const ItemMeta> metas, double zone_w,
                              double zone_h, int count, const AutoGridLimits& limits = {});

/// Options of `compute_geometry`.
struct GeometryRequest {
  int count = 0;           // items in the frame; 0 means the number of metas
  bool whole_page = false; // a page whose cut line was removed: more rows are allowed
  bool balance = true;
};
/// The frame's grid: fixed when both `cols` and `rows` are set (at most 8 each), else chosen by
/// `auto_grid` with `cols` as column limit. The zone header and footer are taken off twice on
/// this path (once for the usable area, once inside `geometry_for`), as the candidate grids are.
Geometry compute_geometry(const LayoutConfig& config, std::span<const ItemMeta> metas, double zone_w,
                          double zone_h, const GeometryRequest& request = {});

/// Column count for the clarity hint: at most `cols` (at least 1), fewer when the widest crop
/// would print below `target_dpi`.
int suggest_cols(const LayoutConfig& config, std::span<const ItemMeta> metas, double zone_w,
                 double target_dpi = 220.0);

}  // namespace velmora
