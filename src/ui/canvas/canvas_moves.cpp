// What the window does with the canvas's gestures: moves and swaps between slots, frames and
// pages, arrow-key steps, locks and cut lines, sizing and rotating single items, clicks, the
// delete key and canvas zoom. Every change of placement is written onto the items (group, slot
// hint, scale, rotation, offsets) or into the layout settings, so that every plan reproduces it.
#include <QImage>
#include <QTimer>
#include <algorithm>
#include <cmath>

#pragma push_macro("slots")
#undef slots
#include "layout/grid_geometry.h"
#include "layout/page_planning.h"
#pragma pop_macro("slots")
#include "ui/shell/app_controller.h"
#include "ui/actions/dialogs.h"
#include "ui/shell/key_table.h"
#include "ui/canvas/page_view.h"
#include "ui/shell/right_preview.h"
#include "ui/shell/ui_text.h"

namespace velmora {

namespace {

std::string name_of(const ShotItem& item) { return clean_filename(item.name()); }
std::string half_name(int zone) { return zone == 0 ? "上框" : "下框"; }

// Matches on the frame's own `index`, not its position in the list, and returns null when the page
// is out of range or lacks that frame. The pointer leads into `plans` and is usable only while
// that vector lives.
const ZonePlan* zone_of(const std::vector<PagePlan>& plans, int page, int zone) {
  if (page < 0 || page >= static_cast<int>(plans.size())) return nullptr;
  for (const ZonePlan& z : plans[std::size_t(page)].zones) {
    if (z.index == zone) return &z;
  }
  return nullptr;
}

// Null means the plan gives this item no place, which is also the answer for the empty plan left
// by a failure.
const Placement* placement_of(const std::vector<PagePlan>& plans, std::size_t item_index) {
  for (const PagePlan& p : plans) {
    for (const ZonePlan& z : p.zones) {
      for (const Placement& placed : z.placements) {
        if (placed.item_index == item_index) return &placed;
      }
    }
  }
  return nullptr;
}

// Null covers both a missing frame and an empty cell; callers that must tell them apart check the
// slot number first.
const Placement* placement_at(const std::vector<PagePlan>& plans, int page, int zone, int slot) {
  const ZonePlan* z = zone_of(plans, page, zone);
  if (!z) return nullptr;
  for (const Placement& placed : z->placements) {
    if (placed.zone_slot == slot) return &placed;
  }
  return nullptr;
}

/// Plans a copy of `items`; empty on failure (the engine's plan stays authoritative elsewhere).
std::vector<PagePlan> plan_copy(std::vector<ShotItem>& items, const LayoutConfig& layout, const ZoneLocks& locks) {
  try {
    // Callers pass a copy of the project's items, so anything the planner writes to them stays out
    // of the project. The `item_index` values in the result are then used to index
    // `project.items`.
    return plan_layout(items, layout, locks);
  } catch (...) {
    return {};
  }
}

}  // namespace

// Connects each gesture callback of the page view to a method here. The lambdas capture `this`, so
// the controller must outlive their use. `onMove` ignores its last two numbers: a move is decided
// by page, frame and slot alone.
void AppController::wire_canvas() {
  if (!page_view_) return;
  PageView& view = *page_view_;
  view.onMove = [this](const std::string& item, int page, int zone, std::optional<int> slot, double, double) {
    handle_move(item, page, zone, slot);
  };
  view.onSelect = [this](const std::string& item, bool focus_crop) { locate_item(item, focus_crop); };
  view.onNudge = [this](const std::string& item, int dx, int dy) { nudge_item(item, dx, dy); };
  view.onZoom = [this](const std::string& item, double factor) { zoom_item(item, factor); };
  view.onResizeStart = [this](const std::string& item) { begin_resize_item(item); };
  view.onResize = [this](const std::string& item, double scale, bool live) { resize_item(item, scale, live); };
  view.onResetScale = [this](const std::string& item) { reset_scale_for(item); };
  view.onLockHint = [this](int page, int zone) { locked_hint(page, zone); };
  view.onDropMiss = [this](std::optional<int>) { canvas_drop_miss(); };
  view.onSplitToggle = [this](int page) { page_split_toggle(page); };
  view.onCanvasZoom = [this] { canvas_zoomed(); };
  view.onPreviewClick = [this](const std::string& item) { canvas_item_clicked(item); };
  view.onEmptyClick = [this] { canvas_empty_clicked(); };
  view.onDelete = [this] { delete_canvas_item(); };
  view.onDrop = [this](int zone, const std::vector<std::string>& paths, const std::vector<QByteArray>& blobs,
                       bool new_page, std::optional<int> page) { handle_drop(zone, paths, blobs, new_page, page); };
}

// Returns the first item with this path, or -1. The index holds only until items are added,
// removed or reordered.
int AppController::item_index_of(const std::string& path) const {
  for (std::size_t i = 0; i < project.items.size(); ++i) {
    if (project.items[i].path == path) return static_cast<int>(i);
  }
  return -1;
}

// Renumbers the items in the sequence the current plan shows them: page by page, frame by frame,
// slot by slot. Call it after changing groups or slot hints, because it plans from those. If
// planning fails the plan is empty and the old order values stay.
void AppController::write_back_order() {
  std::vector<ShotItem> items = project.items;
  const std::vector<PagePlan> plans = plan_copy(items, project.layout, canvas_locks());
  int position = 0;
  for (const PagePlan& p : plans) {
    for (const ZonePlan& z : p.zones) {
      std::vector<const Placement*> in_slot_order;
      for (const Placement& placed : z.placements) in_slot_order.push_back(&placed);
      std::stable_sort(in_slot_order.begin(), in_slot_order.end(),
                       [](const Placement* a, const Placement* b) { return a->zone_slot < b->zone_slot; });
      for (const Placement* placed : in_slot_order) {
        // Steps of ten: the first three placements get 0, 10 and 20.
        if (placed->item_index < project.items.size()) project.items[placed->item_index].order = 10.0 * position;
        ++position;
      }
    }
  }
}

// Puts several items into one frame and pins them to consecutive slots. Without a page it uses the
// last planned one. It rewrites the order, refreshes the list and sets its own status, which
// `handle_move` then replaces with a more precise message.
void AppController::place_items_in_zone(const std::vector<int>& indexes, int zone, std::optional<int> page) {
  // Set before planning, so the plan below already reflects the new frame.
  for (int i : indexes) project.items[std::size_t(i)].group = zone;
  std::vector<ShotItem> items = project.items;
  const std::vector<PagePlan> plans = plan_copy(items, project.layout, canvas_locks());
  int base = -1;
  if (!plans.empty()) {
    const int last = static_cast<int>(plans.size()) - 1;
    // A page beyond the plan is pulled back: page 9 of three planned pages becomes index 2.
    const int p = std::clamp(page.value_or(last), 0, last);
    const ZonePlan* z = zone_of(plans, p, zone);
    if (!z) {
      // The page has no such frame, for example no lower one, so the items go to frame 0 and their
      // group is corrected to match.
      zone = 0;
      for (int i : indexes) project.items[std::size_t(i)].group = 0;
      z = zone_of(plans, p, 0);
    }
    if (z) {
      // The slot after those already filled, but not past the end: three placements in a frame of
      // four give slot 3, and so do four.
      const int first = std::min(static_cast<int>(z->placements.size()), z->capacity() - 1);
      base = linear_slot(plans, p, zone, first);
    }
  }
  for (std::size_t k = 0; k < indexes.size(); ++k) {
    ShotItem& item = project.items[std::size_t(indexes[k])];
    if (base < 0) {
      // With no usable slot the pin is dropped and the planner chooses the position.
      item.slot_hint.reset();
    } else {
      // A base of 8 with three items pins them to 8, 9 and 10.
      item.slot_hint = base + static_cast<int>(k);
    }
  }
  write_back_order();
  reload_list();
  refresh_stats();
  ok(printf_text("已把 %d 张放到%s", static_cast<int>(indexes.size()), half_name(zone).c_str()));
}

// Handles a drop in one of three ways: no slot means joining the frame, an empty slot means moving
// there, and an occupied one means swapping. All decisions rest on one plan made before anything
// changes, so slot numbers in it describe what was on screen. A drop that changes nothing only
// reports so and leaves no undo step.
void AppController::handle_move(const std::string& path, int page, int zone, std::optional<int> slot) {
  const int index = item_index_of(path);
  if (index < 0) return;
  const std::size_t at = std::size_t(index);
  std::vector<ShotItem> items = project.items;
  const std::vector<PagePlan> plans = plan_copy(items, project.layout, canvas_locks());
  const Placement* mine = placement_of(plans, at);
  const std::string name = name_of(project.items[at]);
  const std::string target_label = box_label(page, zone);
  auto reset_offsets = [](ShotItem& item) {
    item.off_x = 0;
    item.off_y = 0;
  };

  if (!slot) {
    if (mine && mine->page == page && mine->zone == zone) {
      ok("「" + name + "」已经在" + target_label + "里了");
      return;
    }
    // Recorded before the first change, so that undo returns to the state from before the move.
    push_undo("移动图片位置");
    // Offsets were set for the old cell and would shift the picture in the new one.
    reset_offsets(project.items[at]);
    place_items_in_zone({index}, zone, page);
    locate_in_list(path);
    ok("「" + name + "」已移入" + target_label + "（这一框多一张）");
    return;
  }

  const std::string stays = "「" + name + "」还在原位置（拖到别的图片上会两张互换）";
  const int target = linear_slot(plans, page, zone, *slot);
  const int own = mine ? linear_slot(plans, mine->page, mine->zone, mine->zone_slot) : -1;
  // A slot that cannot be converted to a flat number, or the item's own cell, leaves everything as
  // it was.
  if (target < 0 || (mine && mine->page == page && mine->zone == zone && mine->zone_slot == *slot)) {
    ok(stays);
    return;
  }
  const Placement* occupant = placement_at(plans, page, zone, *slot);
  if (!occupant) {
    push_undo("移动图片位置");
    ShotItem& item = project.items[at];
    reset_offsets(item);
    // Going to the other frame, the exact cell is not kept: the item joins the frame at the
    // position `place_items_in_zone` picks. A move to the same frame on another page does not come
    // through here and keeps its cell.
    if (mine && mine->zone != zone) {
      place_items_in_zone({index}, zone, page);
      locate_in_list(path);
      ok("「" + name + "」已移到" + target_label + "（已自动排版）");
      return;
    }
    // Hint and group are set together, since the flat slot lies inside the frame that the group
    // names.
    item.slot_hint = target;
    item.group = zone;
    write_back_order();
    reload_list();
    refresh_stats();
    locate_in_list(path);
    // Turns the flat slot into a cell number counted from 1 within the frame: if the frame starts
    // at flat slot 8 and the target is 10, the message says cell 3.
    ok(printf_text("「%s」已放到%s第 %d 格", name.c_str(), target_label.c_str(),
                   target - linear_slot(plans, page, zone, 0) + 1));
    return;
  }
  // An item without a place of its own has nothing to offer in exchange, so no swap takes place.
  if (occupant->item_index == at || !mine) {
    ok(stays);
    return;
  }
  push_undo("互换两张图");
  const int former_page = mine->page;
  const int former_zone = mine->zone;
  const std::size_t other = occupant->item_index;
  // Stale flat slots would collide once capacities changed: every pinned item is pinned again
  // where it sits now.
  for (std::size_t i = 0; i < project.items.size(); ++i) {
    if (!project.items[i].slot_hint) continue;
    if (const Placement* now = placement_of(plans, i)) {
      // Uses the plan from before the swap, so each pinned item keeps the cell it is in now.
      // Pinned items without a placement keep their old hint.
      project.items[i].slot_hint = linear_slot(plans, now->page, now->zone, now->zone_slot);
    }
  }
  // The rest of the two frames flows freely around the swapped pair.
  for (const auto& [p, z] : {std::pair{former_page, former_zone}, std::pair{page, zone}}) {
    if (const ZonePlan* frame = zone_of(plans, p, z)) {
      for (const Placement& placed : frame->placements) {
        // The two swapped items are left out because their hints are set just below; only their
        // neighbours are released.
        if (placed.item_index != at && placed.item_index != other && placed.item_index < project.items.size()) {
          project.items[placed.item_index].slot_hint.reset();
        }
      }
    }
  }
  ShotItem& item = project.items[at];
  ShotItem& occupant_item = project.items[other];
  item.slot_hint = target;
  // The occupant takes the flat slot the dragged item had, or goes unpinned if that slot had no
  // valid number.
  occupant_item.slot_hint = own >= 0 ? std::optional<int>(own) : std::nullopt;
  item.group = zone;
  // Both groups change along with the hints, so a swap between upper and lower frame also
  // exchanges the frames.
  occupant_item.group = former_zone;
  reset_offsets(item);
  reset_offsets(occupant_item);
  const std::string other_name = name_of(occupant_item);
  // Runs after hints, groups and offsets are final, because the order is derived from a fresh
  // plan.
  write_back_order();
  reload_list();
  refresh_stats();
  locate_in_list(path);
  ok("「" + name + "」和「" + other_name + "」已互换位置（" + box_label(former_page, former_zone) + " ↔ " +
     target_label + "）");
}

// Turns an arrow key into a target cell and passes it to `handle_move`, so a step swaps or moves
// just as a drag does. Steps run on across frames and pages.
void AppController::nudge_item(const std::string& path, int dx, int dy) {
  const int index = item_index_of(path);
  // `lock_guard` shows the lock hint itself, so a blocked step needs no message here.
  if (index < 0 || lock_guard(path)) return;
  std::vector<ShotItem> items = project.items;
  const std::vector<PagePlan> plans = plan_copy(items, project.layout, canvas_locks());
  const Placement* mine = placement_of(plans, std::size_t(index));
  if (!mine) return;
  const int pages = static_cast<int>(plans.size());
  auto capacity = [&](int p, int z) {
    // The page is clamped because the forward loop below asks for the capacity once more after
    // stepping past the last page. A missing frame counts as one slot, so the loop still advances.
    const ZonePlan* frame = zone_of(plans, std::min(p, pages - 1), z);
    return frame ? frame->capacity() : 1;
  };
  auto has_lower = [&](int p) { return zone_of(plans, std::min(p, pages - 1), 1) != nullptr; };
  const ZonePlan* frame = zone_of(plans, mine->page, mine->zone);
  // The column count is at least 1, so an up or down step changes the slot even when the frame
  // reports no columns.
  const int cols = std::max(1, frame && frame->cap_cols > 0 ? frame->cap_cols : (frame ? frame->cols : 1));
  int page = mine->page;
  int zone = mine->zone;
  // A vertical step is a whole row: with two columns, down from slot 3 gives 5.
  int slot = mine->zone_slot + dx + dy * cols;
  while (slot < 0) {
    // Going back from the lower frame enters the upper one from its end: slot -1 with an upper
    // capacity of 4 becomes slot 3.
    if (zone == 1) {
      zone = 0;
      slot += capacity(page, 0);
    } else if (page == 0) {
      // Before the very first cell there is nothing, so the step ends at slot 0. With two columns,
      // up from slot 1 also lands there.
      slot = 0;
    } else {
      --page;
      zone = has_lower(page) ? 1 : 0;
      slot += capacity(page, zone);
    }
  }
  while (slot >= capacity(page, zone) && page < pages) {
    // Carries the surplus into the next frame: slot 5 with a capacity of 4 becomes slot 1 of the
    // lower frame, or of the next page if there is no lower one.
    slot -= capacity(page, zone);
    if (zone == 0 && has_lower(page)) {
      zone = 1;
    } else {
      ++page;
      zone = 0;
    }
  }
  if (page >= pages) {
    // Past the last planned page there is nowhere to go: the item stays and the move says so.
    page = mine->page;
    zone = mine->zone;
    slot = mine->zone_slot;
  }
  // When the target is the item's own cell, `handle_move` only reports that it stayed.
  handle_move(path, page, zone, slot);
}

void AppController::locate_in_list(const std::string& path) {
  if (item_index_of(path) < 0) return;
  select_paths({path}, path);
}

void AppController::locate_item(const std::string& path, bool focus_crop) {
  const int index = item_index_of(path);
  if (index < 0) return;
  locate_in_list(path);
  list.current = index;
  if (page_view_) page_view_->set_selected(path);
  if (focus_crop) {
    set_tab(0);
    ok("已切到「裁剪微调」：" + name_of(project.items[std::size_t(index)]) + " —— 拖蓝框改裁剪，方向键可微调");
  } else {
    canvas_item_clicked(path);
  }
}

// Returns true when the item sits in a locked frame, after giving the hint, so callers simply
// stop. Unknown or unplaced items count as not locked, and without any locks no plan is made.
bool AppController::lock_guard(const std::string& path) {
  const int index = item_index_of(path);
  if (index < 0) return false;
  const ZoneLocks locks = canvas_locks();
  if (locks.empty()) return false;
  std::vector<ShotItem> items = project.items;
  const std::vector<PagePlan> plans = plan_copy(items, project.layout, {});
  const Placement* mine = placement_of(plans, std::size_t(index));
  if (!mine) return false;
  const auto found = locks.find({mine->page, mine->zone});
  if (found == locks.end() || !found->second) return false;
  locked_hint(mine->page, mine->zone);
  return true;
}

void AppController::locked_hint(int page, int zone) {
  bool& given = canvas.lock_warnings_given[{page, zone}];
  if (!given) {
    given = true;
    alert("已上锁，无法操作该区域图片",
          "「" + box_label(page, zone) + "」已锁定。先点该框左侧的锁图标解锁，再拖动或调整。", "知道了");
  }
  if (page_view_) page_view_->shake_lock(page, zone);
}

// Pages listed in `page_merged` are laid out as one frame, and this adds or removes one page. Page
// numbers count from 0 here and from 1 in the messages.
void AppController::page_split_toggle(int page) {
  if (page < 0) return;
  std::vector<int>& merged = project.layout.page_merged;
  const bool is_merged = std::find(merged.begin(), merged.end(), page) != merged.end();
  if (!is_merged) {
    const ZoneLocks locks = canvas_locks();
    auto locked = [&](int zone) {
      const auto found = locks.find({page, zone});
      return found != locks.end() && found->second;
    };
    // Checked only when merging, and before the undo step, so a refusal leaves no trace in the
    // undo history.
    if (locked(0) || locked(1)) {
      warn(printf_text("第 %d 页的「%s」还锁着：取消分割线会把两个框合成一个，锁定的图会被重排。先点锁图标解锁，再取消分割线",
                       page + 1, locked(0) ? "1/3/5…框" : "2/4/6…框"));
      return;
    }
    push_undo(printf_text("取消第 %d 页分割线", page + 1));
    project.layout.page_merged.push_back(page);
    std::sort(project.layout.page_merged.begin(), project.layout.page_merged.end());
    ok(printf_text("第 %d 页：已取消分割线（整页排版），其它页不动", page + 1));
  } else {
    push_undo(printf_text("恢复第 %d 页分割线", page + 1));
    // Removes every entry for this page, so a duplicate cannot keep it merged.
    merged.erase(std::remove(merged.begin(), merged.end(), page), merged.end());
    ok(printf_text("第 %d 页：已恢复分割线（上下两框），其它页不动", page + 1));
  }
  update_zone_bands();
  refresh_stats();
}

void AppController::canvas_drop_miss() { warn("没落在任何框里，图没动 —— 请拖到某一页的上框或下框里面"); }

void AppController::canvas_item_clicked(const std::string& path) {
  const int index = item_index_of(path);
  if (index < 0) return;
  // Selecting an item ends the frame selection, and the list highlight that belongs to it goes as
  // well.
  if (page_view_) page_view_->set_selected_frame(std::nullopt);
  set_list_highlight({});
  show_source_image(project.items[std::size_t(index)]);
}

void AppController::canvas_empty_clicked() {
  hide_source_image();
  if (table_) table_->clearSelection();
  std::set<int> rows;
  if (page_view_ && page_view_->selected_frame()) {
    const auto [page, zone] = *page_view_->selected_frame();
    std::vector<ShotItem> items = project.items;
    if (const ZonePlan* frame = zone_of(plan_copy(items, project.layout, canvas_locks()), page, zone)) {
      for (const Placement& placed : frame->placements) rows.insert(static_cast<int>(placed.item_index));
    }
  }
  // With no frame selected the set is empty, which clears the highlight.
  set_list_highlight(rows);
}

void AppController::delete_canvas_item() {
  if (list.current < 0 || list.current >= static_cast<int>(project.items.size())) {
    warn("先在 A4 预览里选中一张图片");
    return;
  }
  const std::string name = name_of(project.items[std::size_t(list.current)]);
  if (page_view_) page_view_->set_selected(std::nullopt);
  if (remove_items({project.items[std::size_t(list.current)].path}, false, false) > 0) {
    ok("已删除「" + name + "」（原图仍在文件夹里，Ctrl+Z 可撤回）");
  }
}

void AppController::canvas_zoomed() {
  if (!canvas.zoom_timer) {
    canvas.zoom_timer = new QTimer(this);
    canvas.zoom_timer->setSingleShot(true);
    canvas.zoom_timer->setInterval(250);
    connect(canvas.zoom_timer, &QTimer::timeout, this, [this] {
      preview.dirty = true;
      render_preview();
    });
  }
  canvas.zoom_timer->start();
}

}  // namespace velmora
