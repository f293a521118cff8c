// Sizing and rotating single items on the canvas, and the automatic frame scale after a drop.
// Scales stay within the item-scale range and are stored rounded to three decimals.
#include <algorithm>
#include <cmath>

#pragma push_macro("slots")
#undef slots
#include "layout/grid_geometry.h"
#include "layout/page_planning.h"
#pragma pop_macro("slots")
#include "ui/shell/app_controller.h"
#include "ui/canvas/page_view.h"
#include "ui/shell/ui_text.h"
#include "ui/shell/value_slider.h"

namespace velmora {

namespace {

constexpr double ZOOM_UNDO_SECONDS = 1.2;
constexpr double AUTO_FRAME_SCALE = 0.85;
const char* const CEILING_LIVE = "这张图已经顶到框的上下边，往外拉不会再变大（可以往里拉缩小；要更大请取消分割线）";

// Messages show the cleaned file name, while lookups in this file go by the item's path.
std::string name_of(const ShotItem& item) { return clean_filename(item.name()); }
double round3(double value) { return std::round(value * 1000.0) / 1000.0; }

/// The item's placement in a plan of `items` (a copy), or absent.
std::optional<Placement> planned(std::vector<ShotItem>& items, std::size_t index, const LayoutConfig& layout,
                                 const ZoneLocks& locks, const ZonePlan** frame_out = nullptr,
                                 std::vector<PagePlan>* keep = nullptr) {
  // Planning may throw, in which case the result is absent and neither out parameter is touched.
  // Callers therefore treat a failed plan like an item that has no place.
  std::vector<PagePlan> plans;
  try {
    plans = plan_layout(items, layout, locks);
  } catch (...) {
    return std::nullopt;
  }
  // An item can appear in several placements; the first one in page and zone order is reported.
  std::optional<Placement> found;
  for (const PagePlan& p : plans) {
    for (const ZonePlan& z : p.zones) {
      for (const Placement& placed : z.placements) {
        if (placed.item_index == index && !found) found = placed;
      }
    }
  }
  // The frame pointer is taken after the move because it must point into the caller's vector, not
  // into the local one that dies here. It is written only when keep is given, and it stays valid
  // only while that vector is alive and unchanged.
  if (keep) {
    *keep = std::move(plans);
    if (found && frame_out) {
      for (const ZonePlan& z : (*keep)[std::size_t(found->page)].zones) {
        if (z.index == found->zone) *frame_out = &z;
      }
    }
  }
  return found;
}

}  // namespace

// Records where each pinned item lands at its present size, as page, zone and slot, keyed by path.
// It pairs with keep_pinned_places: call this before changing a scale or rotation, then the other
// afterwards. With no pinned item, or when planning throws, the map is empty and the second call
// does nothing.
std::map<std::string, AppController::PinnedPlace> AppController::pinned_places(std::vector<ShotItem> items) const {
  std::map<std::string, PinnedPlace> places;
  if (std::none_of(items.begin(), items.end(), [](const ShotItem& item) { return item.slot_hint.has_value(); }))
    return places;
  std::vector<PagePlan> plans;
  try {
    plans = plan_layout(items, project.layout, canvas_locks());
  } catch (...) {
    return places;
  }
  for (const PagePlan& p : plans) {
    for (const ZonePlan& z : p.zones) {
      for (const Placement& placed : z.placements) {
        if (placed.item_index >= items.size() || !items[placed.item_index].slot_hint) continue;
        places[items[placed.item_index].path] = PinnedPlace{placed.page, placed.zone, placed.zone_slot};
      }
    }
  }
  return places;
}

// Plans the changed items again and turns each recorded page, zone and slot into the linear slot
// number that the new plan gives it. Without this, a size change that alters the number of slots
// could send a pinned item to another place.
void AppController::keep_pinned_places(const std::map<std::string, PinnedPlace>& places) {
  if (places.empty()) return;
  std::vector<ShotItem> items = project.items;
  std::vector<PagePlan> plans;
  try {
    plans = plan_layout(items, project.layout, canvas_locks());
  } catch (...) {
    return;
  }
  for (ShotItem& item : project.items) {
    const auto found = places.find(item.path);
    if (found == places.end() || !item.slot_hint) continue;
    const PinnedPlace& place = found->second;
    const int slot = linear_slot(plans, place.page, place.zone, place.slot);
    // A negative number means the recorded place has no slot in the new plan, so the old hint
    // stays.
    if (slot >= 0) item.slot_hint = slot;
  }
}

// Only the non-live text plans the layout, to quote the printed size in millimetres; live text is
// built on each drag step and skips that work. The size is left out when the item is not found or
// cannot be placed.
std::string AppController::scale_text(const ShotItem& item, bool live, const std::string& extra) const {
  std::string size;
  if (!live) {
    const int index = item_index_of(item.path);
    std::vector<ShotItem> items = project.items;
    if (index >= 0) {
      if (const auto placed = planned(items, std::size_t(index), project.layout, canvas_locks())) {
        size = printf_text("　→　印出来 %.0f × %.0f mm", placed->img_w, placed->img_h);
      }
    }
  }
  const std::string tail = live ? std::string("　·　松开鼠标生效")
                                : printf_text("　·　范围 %.0f%%~%.0f%%，拖角或 +/- 继续调，右键或按 0 恢复 100%%",
                                              ITEM_SCALE_MIN * 100, ITEM_SCALE_MAX * 100);
  return printf_text("「%s」大小 %.0f%%", name_of(item).c_str(), item.scale * 100) + size + extra + tail;
}

void AppController::zoom_item(const std::string& path, double factor) {
  const int index = item_index_of(path);
  if (index < 0 || lock_guard(path)) return;
  const auto now = canvas.clock();
  if (!canvas.zoom_undo_at || now - *canvas.zoom_undo_at >= std::chrono::duration<double>(ZOOM_UNDO_SECONDS)) {
    push_undo("调整图片大小");
    canvas.zoom_undo_at = now;
  }
  ShotItem& item = project.items[std::size_t(index)];
  const double before = clamp_item_scale(item.scale);
  const double wanted = clamp_item_scale(before * factor);
  if (std::abs(wanted - before) < 0.005) {
    const bool up = factor >= 1.0;
    set_status(printf_text("「%s」已经%s（%.0f%%）　·　%s", name_of(item).c_str(), up ? "放到最大" : "缩到最小",
                           before * 100,
                           up ? "不能再大了" : "不能再小了，需要更小就先加大「每行」张数"));
    return;
  }
  const auto places = pinned_places(project.items);
  item.scale = round3(wanted);
  keep_pinned_places(places);
  if (page_view_) page_view_->set_selected(path);
  set_status(scale_text(item, false), "ok");
  set_light("ok");
  preview.dirty = true;
  schedule_preview();
}

void AppController::begin_resize_item(const std::string& path) {
  const int index = item_index_of(path);
  canvas.resize_at_ceiling = false;
  canvas.resize_start_scale.reset();
  if (index < 0 || lock_guard(path)) return;
  push_undo("调整图片大小");
  const std::size_t at = std::size_t(index);
  canvas.resize_start_scale = project.items[at].scale;
  std::vector<ShotItem> items = project.items;
  const auto now = planned(items, at, project.layout, canvas_locks());
  items = project.items;
  items[at].scale = ITEM_SCALE_MAX;
  const auto largest = planned(items, at, project.layout, canvas_locks());
  if (now && largest && largest->img_w <= now->img_w + 0.05 && largest->img_h <= now->img_h + 0.05) {
    canvas.resize_at_ceiling = true;
    warn("这张图已经顶到框的上下边：往外拉**不会再变大**（受框高限制），可以往里拉缩小；要真正变大请取消这一页的分割线，或减少「每行」张数");
  }
}

void AppController::resize_item(const std::string& path, double scale, bool live) {
  const int index = item_index_of(path);
  if (index < 0 || lock_guard(path)) return;
  const std::size_t at = std::size_t(index);
  ShotItem& item = project.items[at];
  const double wanted = round3(clamp_item_scale(scale));
  if (live) {
    if (canvas.resize_at_ceiling && wanted > item.scale) {
      set_status(CEILING_LIVE, "warn");
      return;
    }
    item.scale = wanted;
    set_status(scale_text(item, true));
    preview.dirty = true;
    return;
  }
  canvas.resize_at_ceiling = false;
  // The live steps already wrote the scale onto the item: what the release applies is the change
  // since the drag began, so that the page is drawn again at the size the user let go at.
  const double before = canvas.resize_start_scale.value_or(item.scale);
  canvas.resize_start_scale.reset();
  std::vector<ShotItem> items = project.items;
  items[at].scale = wanted;
  std::vector<PagePlan> plans;
  const ZonePlan* frame = nullptr;
  if (const auto placed = planned(items, at, project.layout, canvas_locks(), &frame, &plans); placed && frame) {
    if (placed->img_h > frame->h - frame->header_h + 0.5) {
      warn("这张图已经超出它所在框的范围（单张时允许这样放大），注意它可能盖到相邻框的内容；要整齐请取消这一页的分割线");
    }
  }
  std::vector<ShotItem> as_before = project.items;
  as_before[at].scale = before;
  const auto places = pinned_places(std::move(as_before));
  item.scale = wanted;
  if (std::abs(wanted - before) < 0.002) {
    // Let go where it started: nothing to draw again, but the "松开鼠标生效" of a live step goes.
    item.scale = before;
    set_status(scale_text(item, false));
    return;
  }
  keep_pinned_places(places);
  set_status(scale_text(item, false), "ok");
  set_light("ok");
  preview.dirty = true;
  schedule_preview();
}

void AppController::reset_scale_for(const std::string& path) {
  const int index = item_index_of(path);
  if (index < 0 || lock_guard(path)) return;
  ShotItem& item = project.items[std::size_t(index)];
  // A scale this close to 1 is left as it is and adds no undo entry.
  if (std::abs(item.scale - 1.0) < 0.005) return;
  push_undo("恢复默认大小");
  const auto places = pinned_places(project.items);
  project.items[std::size_t(index)].scale = 1.0;
  keep_pinned_places(places);
  refresh_stats();
  schedule_preview();
  ok("「" + name_of(project.items[std::size_t(index)]) + "」已恢复默认大小（100%）");
}

void AppController::rotate_item(const std::string& path) {
  const int index = item_index_of(path);
  if (index < 0 || lock_guard(path)) return;
  const auto places = pinned_places(project.items);
  ShotItem& item = project.items[std::size_t(index)];
  item.rotate_deg = ((item.rotate_deg / 90 + 1) % 4 + 4) % 4 * 90;
  keep_pinned_places(places);
  cache.clear();
  preview_crops.clear();
  preview.dirty = true;
  refresh_stats();
  ok(printf_text("「%s」已顺时针旋转，当前 %d°", name_of(item).c_str(), item.rotate_deg));
}

void AppController::auto_frame_scale(int page, int zone) {
  const int frame_number = 2 * page + zone;
  if (frame_number < 0) return;
  std::vector<ShotItem> items = project.items;
  int count = 0;
  try {
    for (const PagePlan& p : plan_layout(items, project.layout, canvas_locks())) {
      if (p.index != page) continue;
      for (const ZonePlan& z : p.zones) {
        if (z.index == zone) count = static_cast<int>(z.placements.size());
      }
    }
  } catch (...) {
    return;
  }
  if (count == 0) return;
  std::vector<double>& scales = project.layout.zone_scale;
  if (static_cast<int>(scales.size()) <= frame_number) scales.resize(std::size_t(frame_number) + 1, 1.0);
  double& scale = scales[std::size_t(frame_number)];
  const bool automatic = canvas.auto_scaled_frames.count(frame_number) > 0;
  if (count <= 2) {
    if (scale == 1.0 || automatic) {
      scale = AUTO_FRAME_SCALE;
      canvas.auto_scaled_frames.insert(frame_number);
    }
  } else if (automatic) {
    scale = 1.0;
    canvas.auto_scaled_frames.erase(frame_number);
  }
  if (const SliderRow* row = slider_row("scale" + std::to_string(frame_number))) {
    // Written as the project's value, not as a change by the user.
    const bool was_applying = applying_controls_;
    applying_controls_ = true;
    row->slider->set_value(scale);
    row->refresh();
    applying_controls_ = was_applying;
  }
}

}  // namespace velmora
