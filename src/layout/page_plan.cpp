/*
 * Reads finished plans by walking pages and frames in stored order, to count and total placements
 * and to convert between an item's place and flat slot numbers.
 */
#include "layout/page_plan.h"

#include <algorithm>

#include "core/money.h"

namespace velmora {

double Placement::native_dpi() const {
  // The negated comparison also sends a NaN width to 0.
  if (!item || !(img_w > 0)) return 0.0;
  const auto box = item->crop_box_px();
  if (!box) return 0.0;
  return box->width() / (img_w / MM_PER_INCH);
}

// The floor of 1 keeps the upper bound `cap - 1` in linear_slot from dropping below 0, which
// std::clamp does not allow.
int ZonePlan::capacity() const { return std::max(1, slots != 0 ? slots : cols * rows); }

int PagePlan::count() const {
  int n = 0;
  for (const auto& z : zones) n += static_cast<int>(z.placements.size());
  return n;
}

std::vector<const Placement*> PagePlan::placements() const {
  std::vector<const Placement*> out;
  for (const auto& z : zones)
    for (const auto& p : z.placements) out.push_back(&p);
  return out;
}

double ai_total(std::span<const Placement> placements) {
  std::vector<const ShotItem*> items;
  items.reserve(placements.size());
  for (const auto& p : placements) items.push_back(p.item);
  return signed_totals(std::span<const ShotItem* const>(items)).net;
}

int linear_slot(std::span<const PagePlan> plans, int page, int zone, int slot) {
  long long running = 0;
  for (const auto& plan : plans)
    for (const auto& z : plan.zones) {
      const int cap = z.capacity();
      // With 15 slots in each frame, page 1, frame 0, slot 20 gives 30 + 14 = 44; the clamp keeps
      // an oversized slot inside its own frame.
      if (plan.index == page && z.index == zone) return static_cast<int>(running + std::clamp(slot, 0, cap - 1));
      running += cap;
    }
  return -1;
}

std::optional<PlaceRef> place_of(std::span<const PagePlan> plans, const ShotItem* item) {
  if (!item) return std::nullopt;
  for (const auto& plan : plans)
    for (const auto& z : plan.zones)
      for (std::size_t i = 0; i < z.placements.size(); ++i)
        if (z.placements[i].item == item) return PlaceRef{plan.index, z.index, static_cast<int>(i)};
  return std::nullopt;
}

}  // namespace velmora
