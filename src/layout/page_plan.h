// The result records of page planning, read by every output (raster preview, page images, PDF,
// statistics, the canvas): one `PagePlan` per page, one `ZonePlan` per frame of the page, one
// `Placement` per item placed in a frame.
//
// Coordinates are millimetres from the page's top-left corner, y downwards. Page and frame
// indexes count from 0; frame 0 is the upper frame, 1 the lower frame; a page whose cut line was
// removed has a single frame 0 spanning the page.
//
// Ownership: a plan refers to items without owning them. `Placement::item` points into the item
// list that was given to `plan_layout` and `Placement::item_index` is the item's index in that
// list; both stay valid only while that list is neither resized nor destroyed. Plans are rebuilt
// on every planning call and are never shared between threads while being built; once built they
// are plain values that may be read from any thread. Nothing here throws.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/records.h"

namespace velmora {

/// One item placed on a page.
struct Placement {
  const ShotItem* item = nullptr;  // the placed item (not owned)
  std::size_t item_index = 0;      // its index in the list given to plan_layout
  std::string label;               // caption under the image, may be empty
  int page = 0;
  int zone = 0;
  int col = 0;            // cell position in the frame's drawn grid, 0-based
  int row = 0;
  int index_in_zone = 0;  // 1-based position within the frame (follows the slot number)
  double cell_x = 0.0;    // the cell (or merged cells) the image sits in
  double cell_y = 0.0;
  double cell_w = 0.0;
  double cell_h = 0.0;
  double img_x = 0.0;     // the printed image rectangle
  double img_y = 0.0;
  double img_w = 0.0;
  double img_h = 0.0;
  double caption_y = 0.0;    // top of the caption text; 0 without a caption
  bool has_caption = false;  // a caption line is reserved under the image
  int zone_slot = 0;         // 0-based slot within the frame

  /// Crop-box width in pixels ÷ printed width in inches; 0 without a crop box or width.
  double native_dpi() const;
};

/// One frame of one page. The drawn grid (`cols` × `rows`) can be narrower than the capacity
/// grid (`cap_cols` × `cap_rows`): a frame with 3 items in a 5 × 3 grid is drawn as 3 × 1 but
/// still owns 15 slots of the flat slot list.
struct ZonePlan {
  int index = 0;          // frame index: 0 upper, 1 lower
  std::string name;
  double x = 0.0;         // frame rectangle; a frame of height 0 is not drawn
  double y = 0.0;
  double w = 0.0;
  double h = 0.0;
  int cols = 1;           // drawn grid
  int rows = 1;
  double header_h = 0.0;  // frame header strip (zone names)
  double cell_w = 0.0;
  double cell_h = 0.0;
  double gap_x = 0.0;
  double gap_y = 0.0;
  double total = 0.0;          // signed net amount of the frame's items (signed_totals().net)
  int read_count = 0;          // placements whose item amount is above 0
  bool suppress_total = false; // a merged page prints one total, on its last frame
  std::string total_text;      // set on merged pages: "合计 … 元" for the whole page
  std::string total_note;      // set on merged pages: "N 张未识别金额", or empty
  std::vector<Placement> placements;  // in placing order
  int slots = 0;               // the frame's capacity in the flat slot list
  int cap_cols = 0;            // capacity grid
  int cap_rows = 0;

  /// max(1, `slots` when non-zero, else `cols` × `rows`).
  int capacity() const;
};

/// One page.
struct PagePlan {
  int index = 0;
  std::vector<ZonePlan> zones;  // upper then lower; one entry for a page without cut line
  std::string title;            // trimmed title, may be empty
  std::string footer;           // "第 n 页 / 共 m 页"
  std::optional<double> cut_y;  // dashed cut line, absent when the page has none
  int spilled = 0;

  /// Placements over all frames.
  int count() const;
  /// All placements, frame by frame (pointers into this plan).
  std::vector<const Placement*> placements() const;
};

/// Position of a placement: page, frame, index in the frame's placement list.
struct PlaceRef {
  int page = 0;
  int zone = 0;
  int position = 0;
  bool operator==(const PlaceRef&) const = default;
};

/// Net signed total of the placed items (`signed_totals(...).net`), rounded to 2 decimals.
double ai_total(std::span<const Placement> placements);

/// Flat slot number of (page, frame, slot): the capacities of all frames before it plus the slot
/// clamped to 0..capacity − 1; −1 when no such frame exists.
int linear_slot(std::span<const PagePlan> plans, int page, int zone, int slot);
/// Where the first placement of that very item is, or absent.
std::optional<PlaceRef> place_of(std::span<const PagePlan> plans, const ShotItem* item);

}  // namespace velmora
