// Hand-made plans for the canvas tests: an upper frame with a 3 × 2 capacity grid holding two
// images (drawn 2 × 1) and, around a cut line, a lower frame of 2 × 2; or one frame over the page.
#pragma once

#include <string>
#include <vector>

#include "layout/page_plan.h"

namespace velmora::testing {

/// A frame with a capacity grid of `cap_cols` × `cap_rows` cells of 40 × 30 mm below a 5 mm header.
inline ZonePlan frame(int index, double y, int cap_cols, int cap_rows) {
  ZonePlan z;
  z.index = index;
  z.x = 10;
  z.y = y;
  z.w = 40.0 * cap_cols;
  z.header_h = 5;
  z.h = 5 + 30.0 * cap_rows;
  z.cap_cols = cap_cols;
  z.cap_rows = cap_rows;
  z.slots = cap_cols * cap_rows;
  z.cell_w = 40;
  z.cell_h = 30;
  return z;
}

inline Placement placed(const ShotItem& item, const ZonePlan& z, int slot) {
  Placement p;
  p.item = &item;
  p.zone = z.index;
  p.zone_slot = slot;
  p.cell_x = z.x + 40.0 * (slot % z.cap_cols);
  p.cell_y = z.y + z.header_h + 30.0 * (slot / z.cap_cols);
  p.cell_w = 40;
  p.cell_h = 30;
  p.img_x = p.cell_x + 5;
  p.img_y = p.cell_y + 2;
  p.img_w = 30;
  p.img_h = 26;
  return p;
}

/// Page `index`: two frames around a cut line (upper 3 × 2 holding two images, lower 2 × 2), or
/// one frame over the page.
inline PagePlan page_plan(int index, bool cut, const std::vector<ShotItem>& items) {
  PagePlan plan;
  plan.index = index;
  ZonePlan upper = frame(0, 10, 3, 2);
  if (!items.empty()) upper.placements = {placed(items[0], upper, 0), placed(items[1], upper, 1)};
  upper.cols = 2;
  upper.rows = 1;
  plan.zones.push_back(upper);
  if (cut) {
    plan.cut_y = 148.5;
    plan.zones.push_back(frame(1, 160, 2, 2));
  }
  return plan;
}

/// Items "/shots/a.png" and "/shots/b.png" (scale 1.3).
inline std::vector<ShotItem> two_items() {
  std::vector<ShotItem> items(2);
  items[0].path = "/shots/a.png";
  items[1].path = "/shots/b.png";
  items[1].scale = 1.3;
  return items;
}

/// Items "/nowhere/shot_<i>.png" (360 × 780) with a whole-image crop, enough for the planner;
/// with `both_frames` every second one asks for the lower frame.
inline std::vector<ShotItem> cropped_items(int count, bool both_frames = false) {
  std::vector<ShotItem> items;
  for (int i = 0; i < count; ++i) {
    ShotItem item;
    item.path = "/nowhere/shot_" + std::to_string(i) + ".png";
    item.width = 360;
    item.height = 780;
    item.rect = RatioRect{0, 0, 1, 1};
    item.auto_rect = item.rect;
    item.group = both_frames ? i % 2 : 0;
    items.push_back(item);
  }
  return items;
}

}  // namespace velmora::testing
