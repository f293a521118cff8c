/*
 * Turns an item list and the configuration into pages of placed items. plan_layout estimates the
 * pages needed, extends them to reach slot hints, packs the items into one flat slot list, then
 * cuts that list back into pages and frames. PageGrids supplies the capacities for these steps; a
 * slot number means the same position in packing and in building only while both use the same
 * per-page counts. lock_zone and unlock_zone fix or release one frame's grid and pins, which the
 * next plan_layout call picks up. The remaining functions summarise finished plans.
 */
#include "layout/page_planning.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "core/money.h"
#include "core/text_utf8.h"
#include "layout/frame_filling.h"

namespace velmora {

namespace {

// Least height used to size a frozen grid, so that a frame without height still gets its geometry
// from a positive value.
constexpr double MIN_FRAME_MM = 20.0;

std::string trimmed(const std::string& text) { return strip_chars(text); }

std::string footer_text(int page_number, int page_count) {
  return "第 " + std::to_string(page_number) + " 页 / 共 " + std::to_string(page_count) + " 页";
}

// The per-page grids of one planning call: the frame pair of a page (with frozen grids), the
// whole-page grid of merged pages, capacities, columns and slot offsets, computed on demand.
class PageGrids {
public:
  PageGrids(const LayoutConfig& config, const ZoneRects& rects, std::span<const ShotItem* const> normal)
      : config_(config), rects_(rects), merged_(config.page_merged.begin(), config.page_merged.end()) {
    // One pair of grids is chosen from all normal items and shared by the ordinary pages, so cell
    // sizes do not change from page to page.
    pair_ = _zone_pair_geometry(config, normal, 0);
    const auto& f = config.frozen_frames;
    // Frozen grids come in groups of four numbers led by page and frame; an incomplete group at
    // the end is ignored. A repeated key is looked up once.
    for (std::size_t i = 0; i + 3 < f.size(); i += 4) {
      const ZoneKey key{f[i], f[i + 1]};
      if (!frozen_.count(key)) frozen_[key] = *frozen_grid_of(config, key.first, key.second);
    }
    // Negative entries name no page. The set is sorted, so the lowest merged page supplies the
    // rectangle, and the resulting grid sets the capacity of all merged pages.
    const auto first_merged = std::find_if(merged_.begin(), merged_.end(), [](int p) { return p >= 0; });
    if (first_merged != merged_.end()) {
      std::vector<ItemMeta> metas;
      for (const ShotItem* it : normal) metas.push_back(item_meta(*it));
      const MmRect whole = zone_rects(config, *first_merged).upper;
      GeometryRequest req;
      req.count = static_cast<int>(metas.size());
      req.whole_page = true;
      whole_ = compute_geometry(config, metas, whole.w, whole.h, req);
    }
    // `starts_[p]` is the number of slots before page p; slots_before can only extend the list
    // from this first entry.
    starts_.push_back(0);
  }

  bool merged(int page) const { return merged_.count(page) > 0; }

  // A frozen grid fixes columns and rows only: cell sizes are still computed from the current
  // frame rectangle.
  Geometry grid(int page, int zone) const {
    const auto it = frozen_.find({page, zone});
    if (it == frozen_.end()) return zone == 0 ? pair_.first : pair_.second;
    const MmRect& r = zone == 0 ? rects_.upper : rects_.lower;
    return geometry_for(config_, it->second.first, it->second.second, r.w, std::max(MIN_FRAME_MM, r.h));
  }

  FramePair caps(int page) { return info(page).caps; }
  FramePair cols(int page) { return info(page).cols; }
  int page_slots(int page) {
    const FramePair c = caps(page);
    return c.first + c.second;
  }
  /// Slots of all pages before `page`.
  long long slots_before(int page) {
    // Extends the running sums page by page: at 30 slots per page the list grows 0, 30, 60. The
    // sums are kept, so capacities must not change afterwards. `page` becomes an index and must
    // not be negative.
    while (static_cast<int>(starts_.size()) <= page)
      starts_.push_back(starts_.back() + page_slots(static_cast<int>(starts_.size()) - 1));
    return starts_[static_cast<std::size_t>(page)];
  }
  /// Zone (0 or 1) of a flat slot.
  int zone_of_slot(long long slot) {
    while (starts_.back() <= slot) slots_before(static_cast<int>(starts_.size()));
    // The last start not above `slot` is its page. With 15 + 15 slots per page, slot 47 falls on
    // page 1 (start 30) at offset 17, past the first 15 and so in frame 1.
    const auto page = static_cast<int>(std::upper_bound(starts_.begin(), starts_.end(), slot) - starts_.begin()) - 1;
    return slot - starts_[static_cast<std::size_t>(page)] < caps(page).first ? 0 : 1;
  }
  /// Capacities and columns for packing: every page up to `pages`, then every page with a grid
  /// of its own below `reach`, then one ordinary page that stands for all later ones. Packing
  /// may grow past the planned pages, and those pages must have the capacities the pages are
  /// later built with.
  SlotLayout slot_layout(int pages, long long reach) {
    int last = pages;
    for (int p : merged_)
      if (p >= pages && p < reach) last = std::max(last, p + 1);
    for (const auto& [key, grid] : frozen_)
      if (key.first >= pages && key.first < reach) last = std::max(last, key.first + 1);
    SlotLayout lay;
    for (int p = 0; p < last; ++p) {
      lay.caps_by_page.push_back(caps(p));
      lay.cols_by_page.push_back(cols(p));
    }
    const PageInfo plain = default_info();
    lay.caps_by_page.push_back(plain.caps);
    lay.cols_by_page.push_back(plain.cols);
    return lay;
  }

private:
  struct PageInfo {
    FramePair caps;
    FramePair cols;
  };

  PageInfo info(int page) {
    const bool special = merged(page) || frozen_.count({page, 0}) || frozen_.count({page, 1});
    if (!special) return default_info();
    const auto it = special_.find(page);
    if (it != special_.end()) return it->second;
    const Geometry up = grid(page, 0);
    const Geometry lo = grid(page, 1);
    PageInfo pi;
    // The floor of 1 per frame makes each page add slots; the loops that extend `starts_` up to a
    // given slot rely on that to finish.
    pi.caps = {std::max(1, up.cols * up.rows), std::max(1, lo.cols * lo.rows)};
    pi.cols = {up.cols, lo.cols};
    // The surplus goes to the first frame: halves of 4 + 4 and a whole-page grid of 3 × 4 give 8 +
    // 4 = 12 slots. If the halves already hold more, their counts stay.
    if (merged(page) && whole_) {
      // The page holds at least as many slots as its whole-page grid has cells.
      pi.caps.first += std::max(0, whole_->cols * whole_->rows - pi.caps.first - pi.caps.second);
      pi.cols = {whole_->cols, whole_->cols};
    }
    special_[page] = pi;
    return pi;
  }
  PageInfo default_info() const {
    return {{std::max(1, pair_.first.cols * pair_.first.rows), std::max(1, pair_.second.cols * pair_.second.rows)},
            {pair_.first.cols, pair_.second.cols}};
  }

  // Both references must outlive this object; in plan_layout they are its own argument and a local
  // declared earlier.
  const LayoutConfig& config_;
  const ZoneRects& rects_;
  std::set<int> merged_;
  std::map<ZoneKey, std::pair<int, int>> frozen_;
  std::pair<Geometry, Geometry> pair_;
  std::optional<Geometry> whole_;
  std::map<int, PageInfo> special_;
  std::vector<long long> starts_;
};

// Without a caption, `caption_y` keeps its 0.
void move_block(ZonePlan& z, double dy) {
  for (Placement& p : z.placements) {
    p.cell_y += dy;
    p.img_y += dy;
    if (p.has_caption) p.caption_y += dy;
  }
}

// Edges of the printed images, captions not counted. The frame must hold at least one placement,
// since front() seeds both values.
std::pair<double, double> block_extent(const ZonePlan& z) {
  double top = z.placements.front().img_y;
  double bottom = top + z.placements.front().img_h;
  for (const Placement& p : z.placements) {
    top = std::min(top, p.img_y);
    bottom = std::max(bottom, p.img_y + p.img_h);
  }
  return {top, bottom};
}

// Spreads the top and bottom blocks of a page without cut line evenly over the page height.
void even_vertical_spacing(PagePlan& plan, const LayoutConfig& config) {
  std::vector<ZonePlan*> filled;
  for (ZonePlan& z : plan.zones)
    if (!z.placements.empty()) filled.push_back(&z);
  // A merged page built as a single frame stops here; two filled frames occur when a full-bleed
  // item made plan_layout keep the halves.
  if (filled.size() < 2) return;
  double span_top = plan.zones.front().y;
  double span_bottom = plan.zones.front().y + plan.zones.front().h;
  for (const ZonePlan& z : plan.zones) {
    span_top = std::min(span_top, z.y);
    span_bottom = std::max(span_bottom, z.y + z.h);
  }
  const auto [top_a, top_b] = block_extent(*filled.front());
  const auto [bot_a, bot_b] = block_extent(*filled.back());
  const double slack = (span_bottom - span_top) - (top_b - top_a) - (bot_b - bot_a);
  if (slack <= 0) return;
  // Aims for equal thirds above, between and below. The footer strip raises the margin, and half
  // the slack caps it so that the middle gap cannot turn negative. With a 6 mm footer, slack 90
  // gives margin 30, slack 15 gives 6 with 3 between, and slack 9 gives 4.5 with nothing between.
  const double margin = std::min(std::max(slack / 3.0, zone_footer_mm(config)), slack / 2.0);
  move_block(*filled.front(), span_top + margin - top_a);
  move_block(*filled.back(), span_bottom - margin - bot_b);
}

// A page without cut line prints one total for all its items, on its last visible frame.
void merged_total(PagePlan& plan, const LayoutConfig& config) {
  const auto placed = plan.placements();
  // With one item or none, the frames keep their own totals.
  if (placed.size() <= 1 || !config.show_totals) return;
  std::vector<const ShotItem*> items;
  int unread = 0;
  for (const Placement* p : placed) {
    items.push_back(p->item);
    if (!(p->item->amount > 0)) ++unread;
  }
  const double total = signed_totals(std::span<const ShotItem* const>(items)).net;
  // Frames without height are not drawn, so the search walks back to one that is. Stopping at 0
  // also keeps the unsigned index from wrapping.
  std::size_t last = plan.zones.size() - 1;
  while (last > 0 && !(plan.zones[last].h > 0)) --last;
  for (std::size_t i = 0; i < plan.zones.size(); ++i) plan.zones[i].suppress_total = i != last;
  plan.zones[last].total_text = "合计 " + format_money(std::fabs(total)) + " 元";
  plan.zones[last].total_note = unread > 0 ? std::to_string(unread) + " 张未识别金额" : "";
}

}  // namespace

// Writes to `items`: step 5 replaces the slot hints of pinned items, so one call can change the
// input of the next.
std::vector<PagePlan> plan_layout(std::span<ShotItem> items, const LayoutConfig& config, const ZoneLocks& locks) {
  // 1. Flow order, frames, names, the items that take part in grid choices.
  const std::vector<std::size_t> seq = flow_sequence(items, config);
  // No items means no pages, even when blank pages are configured.
  if (seq.empty()) return {};
  const ZoneRects rects = zone_rects(config);
  const bool lower_exists = rects.lower.h > 0;
  const std::string names[2] = {trimmed(config.zone_names[0]), trimmed(config.zone_names[1])};
  std::vector<const ShotItem*> normal;
  for (std::size_t i : seq)
    if (!items[i].full_bleed) normal.push_back(&items[i]);
  PageGrids grids(config, rects, normal);
  // Without a lower frame, items of both groups go to the upper one.
  auto group_of = [&](const ShotItem& it) { return (it.group != 0 && lower_exists) ? 1 : 0; };

  // 2. Pages the item counts need.
  long long left[2] = {0, 0};
  for (std::size_t i : seq) ++left[group_of(items[i])];
  int pages_needed = 0;
  do {
    // The fuller frame decides: 20 upper and 3 lower items at 15 + 15 slots need two pages,
    // because free lower slots do not absorb upper items.
    const FramePair c = grids.caps(pages_needed++);
    left[0] -= c.first;
    left[1] -= c.second;
  } while (left[0] > 0 || left[1] > 0);

  // 3. Pages reaching the highest usable hint. A hint counts only inside the slots of the pages
  //    the items could possibly fill (needed + blank + one per item) and in a frame with height.
  const int blank = std::clamp(config.blank_pages, 0, MAX_BLANK_PAGES);
  // This bound keeps a single huge hint from producing a flood of pages, and it guarantees that
  // the loop extending `total_pages` ends.
  const long long reach = grids.slots_before(pages_needed + blank + static_cast<int>(seq.size()));
  auto usable_hint = [&](const std::optional<int>& h) {
    return h && *h >= 0 && *h < reach && (lower_exists || grids.zone_of_slot(*h) == 0);
  };
  long long highest = -1;
  for (std::size_t i : seq)
    if (usable_hint(items[i].slot_hint)) highest = std::max<long long>(highest, *items[i].slot_hint);
  int total_pages = pages_needed + blank;
  // Both counters grow, so added pages count as content and the number of blank pages stays the
  // same. With 30 slots per page, one page and a highest hint of 65, the total goes from 1 to 3,
  // as 60 <= 65 < 90.
  while (grids.slots_before(total_pages) <= highest) {
    ++total_pages;
    ++pages_needed;
  }

  // 4. Capacities of these pages.
  const long long total_slots = grids.slots_before(total_pages);

  // 5. Pins: the hint of a pinned item follows its frame's current slots.
  for (std::size_t i : seq) {
    ShotItem& it = items[i];
    if (!it.pin_frame) continue;
    const auto [page, zone, ordinal] = *it.pin_frame;
    // A pin to a page or frame outside the plan leaves the hint as it was.
    if (page < 0 || page >= total_pages || (zone != 0 && zone != 1) || (zone == 1 && !lower_exists)) continue;
    const FramePair c = grids.caps(page);
    const int cap = zone == 0 ? c.first : c.second;
    if (cap <= 0) continue;
    // With 15 + 15 slots per page, a pin to page 1, frame 1, ordinal 20 becomes 30 + 15 + 14 = 59.
    // The clamp keeps the item in its frame when the grid has fewer slots than the ordinal asks
    // for.
    it.slot_hint = static_cast<int>(grids.slots_before(page) + (zone == 0 ? 0 : c.first) +
                                    std::min(std::max(0, ordinal), cap - 1));
  }

  // 6. Pack.
  std::vector<SlotRequest> requests;
  requests.reserve(seq.size());
  for (std::size_t i : seq) {
    SlotRequest r = slot_request(items[i], static_cast<int>(i));
    r.group = group_of(items[i]);
    // The hint is dropped from the request only; the item keeps it for later calls.
    if (!usable_hint(r.hint)) r.hint.reset();
    requests.push_back(std::move(r));
  }
  // Each item can open at most a page or two beyond the planned ones.
  const long long pack_reach = static_cast<long long>(total_pages) + 2 * static_cast<long long>(seq.size()) + 2;
  const SlotList slots =
      pack_slots(requests, static_cast<int>(total_slots), grids.slot_layout(total_pages, pack_reach), locks);

  // 7. Content pages: the blank pages' slots do not count as content.
  const long long extra = grids.slots_before(total_pages) - grids.slots_before(pages_needed);
  const long long content = std::max<long long>(1, static_cast<long long>(slots.size()) - extra);
  int needed = 1;
  while (grids.slots_before(needed) < content) ++needed;
  long long last_used = -1;
  for (long long s = static_cast<long long>(slots.size()) - 1; s >= 0; --s)
    if (slots[static_cast<std::size_t>(s)] != EMPTY_SLOT) {
      last_used = s;
      break;
    }
  // Every placed item must land on a page unless a page limit cuts the document on purpose.
  while (grids.slots_before(needed + blank) <= last_used) ++needed;
  // The limit covers content pages only, and blank pages come on top: a limit of 2 with one blank
  // page allows 3.
  if (config.max_pages > 0) needed = std::min(needed, config.max_pages);
  total_pages = needed + blank;

  // 8. Build the pages.
  std::vector<PagePlan> plans;
  plans.reserve(static_cast<std::size_t>(total_pages));
  long long cursor = 0;
  // Pages can reach past the end of the packed list; such slots read as empty.
  auto slot_at = [&](long long s) { return s < static_cast<long long>(slots.size()) ? slots[static_cast<std::size_t>(s)] : EMPTY_SLOT; };
  const std::string title = trimmed(config.title);
  for (int p = 0; p < total_pages; ++p) {
    PagePlan plan;
    plan.index = p;
    plan.title = title;
    // Provisional: step 9 rewrites the footer with the final page count.
    plan.footer = footer_text(p + 1, needed);
    const bool merged = grids.merged(p);
    if (!merged) plan.cut_y = rects.cut_y;
    const FramePair caps = grids.caps(p);
    const int page_slots = caps.first + caps.second;
    std::vector<int> slice;
    slice.reserve(static_cast<std::size_t>(page_slots));
    for (int s = 0; s < page_slots; ++s) slice.push_back(slot_at(cursor + s));
    // A full-bleed item makes a merged page keep its two frames; it still has no cut line and gets
    // the common spacing and total.
    const bool has_full = std::any_of(slice.begin(), slice.end(), [&](int v) { return v >= 0 && items[v].full_bleed; });
    if (merged && !has_full) {
      std::vector<int> ids;
      std::vector<ItemMeta> metas;
      for (int v : slice)
        if (v >= 0) {
          ids.push_back(v);
          metas.push_back(item_meta(items[v]));
        }
      FrameInput f;
      f.index = 0;
      f.rect = zone_rects(config, p).upper;
      GeometryRequest req;
      req.count = static_cast<int>(ids.size());
      req.whole_page = true;
      // Chosen again from the items on this very page; the grid held by PageGrids only set the
      // capacity.
      f.grid = compute_geometry(config, metas, f.rect.w, f.rect.h, req);
      f.capacity = page_slots;
      // Gaps are closed here: item, empty, item becomes item, item, empty.
      f.slots = ids;
      f.slots.resize(static_cast<std::size_t>(page_slots), EMPTY_SLOT);
      f.page = p;
      f.align = "center";
      plan.zones.push_back(_build_zone(f, items, config));
    } else {
      for (int zone = 0; zone < 2; ++zone) {
        FrameInput f;
        f.index = zone;
        f.name = names[zone];
        f.rect = zone == 0 ? rects.upper : rects.lower;
        f.grid = grids.grid(p, zone);
        f.capacity = zone == 0 ? caps.first : caps.second;
        const auto from = slice.begin() + (zone == 0 ? 0 : caps.first);
        f.slots.assign(from, from + f.capacity);
        f.page = p;
        f.align = align_of_frame(config, p, zone);
        const auto lock = locks.find({p, zone});
        f.locked = lock != locks.end() && lock->second;
        plan.zones.push_back(_build_zone(f, items, config));
      }
    }
    if (merged) {
      even_vertical_spacing(plan, config);
      merged_total(plan, config);
    }
    cursor += page_slots;
    plans.push_back(std::move(plan));
  }

  // 9. Trailing empty pages go, unless blank pages were asked for.
  if (blank == 0)
    while (plans.size() > 1 && plans.back().count() == 0) plans.pop_back();
  const int count = static_cast<int>(plans.size());
  for (int p = 0; p < count; ++p) {
    plans[static_cast<std::size_t>(p)].index = p;
    plans[static_cast<std::size_t>(p)].footer = footer_text(p + 1, count);
  }
  return plans;
}

// Plans first, then pins each item of the frame where that plan put it. When the page or frame
// does not exist or has no height, it returns false before freezing a grid or setting pins.
bool lock_zone(LayoutConfig& config, std::span<ShotItem> items, int page, int zone, const ZoneLocks& locks) {
  const std::vector<PagePlan> plans = plan_layout(items, config, locks);
  if (page < 0 || page >= static_cast<int>(plans.size())) return false;
  const auto& zones = plans[static_cast<std::size_t>(page)].zones;
  const auto it = std::find_if(zones.begin(), zones.end(), [&](const ZonePlan& z) { return z.index == zone; });
  if (it == zones.end() || !(it->h > 0)) return false;
  for (const Placement& p : it->placements) {
    const int ordinal = std::max(0, p.index_in_zone - 1);
    ShotItem& item = items[p.item_index];
    item.slot_hint = linear_slot(plans, page, zone, ordinal);
    item.pin_frame = PinFrame{page, zone, ordinal};
  }
  // Freezes the capacity grid, not the drawn one: three items drawn as 3 × 1 in a 5 × 3 grid must
  // keep 15 slots, or the slot numbers after them would shift.
  set_frozen_grid(config, page, zone, std::make_pair(std::max(1, it->cap_cols), std::max(1, it->cap_rows)));
  return true;
}

// Slot hints stay in place, so items keep their last flat position but no longer follow the frame
// when capacities change.
void unlock_zone(LayoutConfig& config, std::span<ShotItem> items, int page, int zone) {
  set_frozen_grid(config, page, zone, std::nullopt);
  for (ShotItem& it : items)
    if (it.pin_frame && (*it.pin_frame)[0] == page && (*it.pin_frame)[1] == zone) it.pin_frame.reset();
}

PlanStats plan_stats(std::span<const PagePlan> plans) {
  PlanStats s;
  s.pages = static_cast<int>(plans.size());
  // Both frames are seeded, so they are reported with 0 even when the plans are empty.
  s.zone_totals = {{0, 0.0}, {1, 0.0}};
  s.zone_read = {{0, 0}, {1, 0}};
  if (plans.empty()) return s;
  // Grid and per-page figures describe the first page only, while counts and totals run over all
  // pages.
  s.per_page = plans.front().count();
  if (!plans.front().zones.empty()) {
    s.cols = plans.front().zones.front().cols;
    s.rows = plans.front().zones.front().rows;
  }
  s.per_half = s.cols * s.rows;
  s.spilled = plans.front().spilled;
  bool any = false;
  for (const PagePlan& plan : plans)
    for (const ZonePlan& z : plan.zones) {
      s.zone_counts[z.index] += static_cast<int>(z.placements.size());
      s.total += static_cast<int>(z.placements.size());
      if (z.index == 0 || z.index == 1) {
        // Rounding after each addition keeps binary fractions from piling up over many pages.
        s.zone_totals[z.index] = round_cents(s.zone_totals[z.index] + z.total);
        s.zone_read[z.index] += z.read_count;
      }
      for (const Placement& p : z.placements) {
        const double dpi = p.native_dpi();
        // `any` marks the first placement, since 0 is a real value here: an item without a crop
        // box reports 0 and pulls the minimum down to it.
        s.min_dpi = any ? std::min(s.min_dpi, dpi) : dpi;
        any = true;
      }
    }
  return s;
}

Json to_json(const PlanStats& s) {
  auto keyed = [](const auto& map) {
    Json out = Json::object();
    // JSON object keys must be strings, so frame numbers are converted.
    for (const auto& [k, v] : map) out[std::to_string(k)] = v;
    return out;
  };
  Json out = Json::object();
  out["pages"] = s.pages;
  out["total"] = s.total;
  out["per_page"] = s.per_page;
  out["zone_counts"] = keyed(s.zone_counts);
  out["min_dpi"] = s.min_dpi;
  out["cols"] = s.cols;
  out["rows"] = s.rows;
  out["per_half"] = s.per_half;
  out["zone_totals"] = keyed(s.zone_totals);
  out["zone_read"] = keyed(s.zone_read);
  out["spilled"] = s.spilled;
  return out;
}

std::vector<int> trailing_empty_pages(std::span<const PagePlan> plans) {
  std::size_t first_empty = plans.size();
  while (first_empty > 0) {
    const PagePlan& page = plans[first_empty - 1];
    const bool empty = std::all_of(page.zones.begin(), page.zones.end(),
                                   [](const ZonePlan& zone) { return zone.placements.empty(); });
    if (!empty) break;
    --first_empty;
  }
  std::vector<int> numbers;
  // Numbers count from 1, and page 1 is never listed: three empty pages give 2 and 3, and four
  // pages with the last two empty give 3 and 4.
  for (std::size_t i = std::max<std::size_t>(first_empty, 1); i < plans.size(); ++i) numbers.push_back(int(i) + 1);
  return numbers;
}

}  // namespace velmora
