/*
 * Works out where a page's upper and lower frames lie in millimetres, which items flow into which
 * frame and in what order, and how much room each item asks for. zone_rects is the base: a lower
 * frame of height 0 means there is none, and the grouping functions then send all items to the
 * upper one. Frozen grids and frame scales live in flat lists inside the configuration, so the
 * functions here keep no state of their own.
 */
#include "layout/zone_slots.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

constexpr double MIN_FRAME_MM = 20.0;
constexpr double MIN_TEMPLATE_SIDE_MM = 10.0;
constexpr double SCALE_EPSILON = 1e-6;

// Accepts exactly four finite numbers in the order left, top, width, height. Both sides must
// exceed 10 mm: a 10 × 100 area is refused, and zone_rects then falls back to the margins.
std::optional<MmRect> template_rect(const LayoutConfig& config) {
  const auto& a = config.template_area;
  if (a.size() != 4) return std::nullopt;
  for (double v : a)
    if (!std::isfinite(v)) return std::nullopt;
  if (!(a[2] > MIN_TEMPLATE_SIDE_MM && a[3] > MIN_TEMPLATE_SIDE_MM)) return std::nullopt;
  return MmRect{a[0], a[1], a[2], a[3]};
}

}  // namespace

bool _page_merged(const LayoutConfig& config, int page) {
  return std::find(config.page_merged.begin(), config.page_merged.end(), page) != config.page_merged.end();
}

// A template area comes first, then the single frame of an undivided or merged page, then two
// halves. With 277 mm between header and footer and a 7 mm gutter, each half is 135 mm, the lower
// one starts 142 mm below the top and the cut line runs at 138.5 mm. The 20 mm minimums keep sizes
// positive when margins use up the page.
ZoneRects zone_rects(const LayoutConfig& config, std::optional<int> page) {
  const auto [page_w, page_h] = config.page_mm();
  const double left = std::max(0.0, config.margin_left);
  const double right = std::max(0.0, config.margin_right);
  const double top = std::max(0.0, config.margin_top) + header_height_mm(config);
  const double bottom = page_h - std::max(0.0, config.margin_bottom) - footer_height_mm(config);
  const double width = std::max(MIN_FRAME_MM, page_w - left - right);
  const double total = std::max(MIN_FRAME_MM, bottom - top);
  ZoneRects r;
  // Height 0 is the sign for "no lower frame"; only the two-halves case below replaces it.
  r.lower = {left, top, width, 0.0};
  if (auto area = template_rect(config)) {
    r.upper = *area;
    return r;
  }
  // Without a page number merged pages are not looked at, and the answer describes the layout in
  // general.
  if (!config.two_halves || (page && _page_merged(config, *page))) {
    r.upper = {left, top, width, total};
    return r;
  }
  const double gutter = std::max(0.0, config.gutter_mm);
  const double half = std::max(MIN_FRAME_MM, (total - gutter) / 2.0);
  r.upper = {left, top, width, half};
  r.lower = {left, top + half + gutter, width, half};
  r.cut_y = top + half + gutter / 2.0;
  return r;
}

// Asks without a page, so merging single pages does not change an item's group.
bool has_lower_frame(const LayoutConfig& config) { return zone_rects(config).lower.h > 0; }

int planning_group(const ShotItem& item, const LayoutConfig& config) {
  return (item.group != 0 && has_lower_frame(config)) ? 1 : 0;
}

// Returns indexes into `items`, not copies. Groups 1, 0, 1, 0 give the lists 1, 3 and 0, 2; each
// is sorted by itself and the upper list goes first. Manual order ignores groups and keeps one
// list.
std::vector<std::size_t> flow_sequence(std::span<const ShotItem> items, const LayoutConfig& config) {
  std::vector<std::size_t> upper;
  std::vector<std::size_t> lower;
  const bool manual = config.sort == "manual";
  const bool lower_exists = has_lower_frame(config);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ShotItem& it = items[i];
    if (!it.enabled || !it.rect) continue;
    if (manual || it.group == 0 || !lower_exists) upper.push_back(i);
    else lower.push_back(i);
  }
  if (manual) {
    // A fresh configuration keeps the caller's reverse setting from turning the manual order
    // around.
    LayoutConfig by_order;
    by_order.sort = "manual";
    by_order.reverse = false;
    return sort_items(items, std::move(upper), by_order);
  }
  std::vector<std::size_t> out = sort_items(items, std::move(upper), config);
  const std::vector<std::size_t> rest = sort_items(items, std::move(lower), config);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// The list holds runs of four: page, frame, columns, rows. The first match wins, an incomplete run
// at the end is ignored, and clamping on read turns a stored 0 into 1.
std::optional<std::pair<int, int>> frozen_grid_of(const LayoutConfig& config, int page, int zone) {
  const auto& f = config.frozen_frames;
  for (std::size_t i = 0; i + 3 < f.size(); i += 4)
    if (f[i] == page && f[i + 1] == zone)
      return std::make_pair(std::clamp(f[i + 2], 1, MAX_EXPLICIT_COLS), std::clamp(f[i + 3], 1, MAX_EXPLICIT_ROWS));
  return std::nullopt;
}

// Drops all runs of this frame, duplicates included, before appending the new one; no grid means
// removal only. The result is built apart because `f` refers to the list being replaced.
void set_frozen_grid(LayoutConfig& config, int page, int zone, std::optional<std::pair<int, int>> grid) {
  const auto& f = config.frozen_frames;
  std::vector<int> kept;
  for (std::size_t i = 0; i + 3 < f.size(); i += 4)
    if (!(f[i] == page && f[i + 1] == zone)) kept.insert(kept.end(), f.begin() + i, f.begin() + i + 4);
  if (grid) kept.insert(kept.end(), {page, zone, grid->first, grid->second});
  config.frozen_frames = std::move(kept);
}

double zone_scale_of(std::optional<double> value) {
  // Tested before clamping because std::clamp would let NaN through.
  if (!value || !std::isfinite(*value)) return 1.0;
  return std::clamp(*value, ZONE_SCALE_MIN, ZONE_SCALE_MAX);
}

// Two entries per page: page 3, frame 1 is entry 7. `zone` must be 0 or 1, as 2 would reach into
// the next page. The stored value comes back unclamped.
double zone_scale_at(const LayoutConfig& config, int page, int zone) {
  if (page < 0 || zone < 0) return 1.0;
  const auto idx = static_cast<std::size_t>(page) * 2 + static_cast<std::size_t>(zone);
  return idx < config.zone_scale.size() ? config.zone_scale[idx] : 1.0;
}

double item_scale(const ShotItem& item) { return clamp_item_scale(item.scale, 1.0); }

// Full bleed overrides the scale. Otherwise 1.3 gives {2, 1} and exactly 1.5 already gives {2, 2}.
std::pair<int, int> item_span(const ShotItem& item) {
  if (item.full_bleed) return FULL_ZONE;
  const double s = item_scale(item);
  if (s >= 1.5) return {2, 2};
  if (s >= 1.2) return {2, 1};
  return {1, 1};
}

std::pair<Geometry, Geometry> _zone_pair_geometry(const LayoutConfig& config,
                                                  std::span<const ShotItem* const> normal_items, int page) {
  const ZoneRects rects = zone_rects(config);
  const bool lower_exists = rects.lower.h > 0;
  std::vector<ItemMeta> metas[2];
  bool scaled[2] = {false, false};
  for (const ShotItem* it : normal_items) {
    if (!it) continue;
    const int g = (it->group != 0 && lower_exists) ? 1 : 0;
    metas[g].push_back(item_meta(*it));
    if (std::fabs(it->scale - 1.0) > SCALE_EPSILON) scaled[g] = true;
  }
  auto frame = [&](int g, const MmRect& rect) {
    GeometryRequest req;
    req.count = static_cast<int>(metas[g].size());
    req.balance = !scaled[g];
    return compute_geometry(config, metas[g], rect.w, std::max(MIN_FRAME_MM, rect.h), req);
  };
  return {frame(0, rects.upper), frame(1, rects.lower)};
}

// The group is copied as stored, not reduced to an existing frame as in planning_group.
SlotRequest slot_request(const ShotItem& item, int id) {
  SlotRequest r;
  r.id = id;
  r.group = item.group;
  r.hint = item.slot_hint;
  r.span = item_span(item);
  r.full_bleed = item.full_bleed;
  return r;
}

}  // namespace velmora
