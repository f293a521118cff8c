/*
 * Maps between page millimetres and slots on a frame's capacity grid. `capacity_grid` settles the
 * columns and rows for both the hit test and `capacity_cell`, and `slot_offset_mm` measures from
 * the cell the latter returns, so a slot found for a point and its offset refer to the same grid.
 * `frame_bands` works from the layout alone.
 */
#include "layout/frame_hits.h"

#include <algorithm>
#include <cmath>

namespace velmora {

std::pair<int, int> capacity_grid(const ZonePlan& zone) {
  const bool cap = zone.cap_cols > 0 && zone.cap_rows > 0;
  return {std::max(1, cap ? zone.cap_cols : zone.cols), std::max(1, cap ? zone.cap_rows : zone.rows)};
}

MmRect capacity_cell(const ZonePlan& zone, int slot) {
  const auto [cols, rows] = capacity_grid(zone);
  slot = std::clamp(slot, 0, cols * rows - 1);
  const double cw = zone.w / cols;
  const double ch = std::max(0.0, zone.h - zone.header_h) / rows;
  return {zone.x + (slot % cols) * cw, zone.y + zone.header_h + (slot / cols) * ch, cw, ch};
}

std::optional<FrameSlot> slot_at_mm(const PagePlan& plan, double x, double y) {
  for (const ZonePlan& zone : plan.zones) {
    // Edges count as inside, so a point on a border shared by two frames goes to the first in the
    // plan.
    if (zone.h <= 0 || x < zone.x || x > zone.x + zone.w || y < zone.y || y > zone.y + zone.h) continue;
    const auto [cols, rows] = capacity_grid(zone);
    const double cw = std::max(1e-9, zone.w / cols);
    // The lower bound avoids a division by zero when the header takes up the whole frame height.
    const double ch = std::max(1e-9, (zone.h - zone.header_h) / rows);
    // The header strip counts as the first row.
    const int col = std::clamp(static_cast<int>(std::floor((x - zone.x) / cw)), 0, cols - 1);
    const int row = std::clamp(static_cast<int>(std::floor((y - zone.y - zone.header_h) / ch)), 0, rows - 1);
    return FrameSlot{zone.index, std::min(row * cols + col, zone.capacity() - 1)};
  }
  return std::nullopt;
}

std::pair<double, double> slot_offset_mm(const ZonePlan& zone, int slot, double x, double y) {
  const MmRect cell = capacity_cell(zone, slot);
  return {x - (cell.x + cell.w / 2), y - (cell.y + cell.h / 2)};
}

std::vector<ZoneBand> frame_bands(const LayoutConfig& layout) {
  const ZoneRects rects = zone_rects(layout);
  const double page_h = layout.page_mm().second;
  if (!layout.two_halves || rects.lower.h <= 0 || page_h <= 0) return {{0.0, 1.0}};
  return {{rects.upper.y / page_h, (rects.upper.y + rects.upper.h) / page_h},
          {rects.lower.y / page_h, (rects.lower.y + rects.lower.h) / page_h}};
}

}  // namespace velmora
