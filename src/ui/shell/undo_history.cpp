// The undo and redo stacks: every entry is the whole project in its map form, so restoring never
// depends on the command that made the change. The canvas's lock map is not part of the project;
// it is rebuilt from the restored layout, where every lock leaves a frozen grid.
#include "ui/shell/app_controller.h"
#include "ui/shell/ui_text.h"

#include <QPushButton>
#include <algorithm>

#include "layout/zone_slots.h"
#include "ui/canvas/page_view.h"

namespace velmora {

void AppController::push_undo(const std::string& label) {
  Json state;
  try {
    state = project.to_dict();
  } catch (...) {
    return;  // a project without a map form records nothing
  }
  history.undo_stack.push_back({label.empty() ? std::string("操作") : label, std::move(state), {}});
  if (history.undo_stack.size() > UNDO_LIMIT) history.undo_stack.erase(history.undo_stack.begin(), history.undo_stack.end() - UNDO_LIMIT);
  history.redo_stack.clear();
  update_undo_buttons();
}

namespace {

// Undo and redo are mirror images: the top of one stack becomes current, the current project
// goes onto the other under the same label. Returns the label, absent when `from` is empty.
std::optional<std::string> step_history(AppController& app, std::vector<UndoEntry>& from,
                                        std::vector<UndoEntry>& to) {
  if (from.empty()) return std::nullopt;
  UndoEntry entry = std::move(from.back());
  from.pop_back();
  try {
    to.push_back({entry.label, app.project.to_dict(), {}});  // redo leaves files where they are
  } catch (...) {
  }
  app.restore_state(entry.state);
  app.update_undo_buttons();
  return entry.label;
}

}  // namespace

void AppController::undo() {
  // Files the step moved to the Trash go back first; an item whose file could not return stays
  // out, since its path now names another file or nothing.
  std::vector<std::string> stuck;
  if (!history.undo_stack.empty()) stuck = return_from_trash(history.undo_stack.back().trashed);
  const auto label = step_history(*this, history.undo_stack, history.redo_stack);
  if (!label) {
    warn("没有可回退的操作了");
    return;
  }
  if (stuck.empty()) {
    ok("已回退：" + *label);
    return;
  }
  std::erase_if(project.items, [&](const ShotItem& item) {
    return std::find(stuck.begin(), stuck.end(), item.path) != stuck.end();
  });
  list.current = std::min(list.current, static_cast<int>(project.items.size()) - 1);
  reload_list();
  refresh_stats();
  warn("已回退：" + *label +
       printf_text("，但有 %d 张没能从废纸篓放回（原位置已有文件或废纸篓里已没有它），没有放回列表", int(stuck.size())));
}

void AppController::redo() {
  if (const auto label = step_history(*this, history.redo_stack, history.undo_stack)) {
    ok("已恢复：" + *label);
  } else {
    warn("没有可重做的操作");
  }
}

void AppController::restore_state(const Json& state) {
  const std::string src = project.src_dir;
  const std::string out = project.out_dir;
  project = Project::from_dict(state);
  project.src_dir = src;
  project.out_dir = out;
  cache.clear();
  const int count = static_cast<int>(project.items.size());
  list.current = count == 0 ? -1 : std::clamp(list.current, 0, count - 1);
  reload_list();
  if (list.current >= 0) select_paths({project.items[std::size_t(list.current)].path});
  apply_project_to_controls();
  rebuild_locks_from_layout();
  refresh_stats();
}

void AppController::rebuild_locks_from_layout() {
  if (!page_view_) return;
  const ZoneLocks before = page_view_->locks();
  for (const auto& [frame, locked] : before) {
    if (locked && !frozen_grid_of(project.layout, frame.first, frame.second)) {
      page_view_->set_frame_locked(frame.first, frame.second, false);
    }
  }
  const std::vector<int>& f = project.layout.frozen_frames;
  for (std::size_t i = 0; i + 3 < f.size(); i += 4) {
    if (!page_view_->is_frame_locked(f[i], f[i + 1])) page_view_->set_frame_locked(f[i], f[i + 1], true);
  }
}

void AppController::update_undo_buttons() {
  try {
    auto update = [this](const char* key, const std::vector<UndoEntry>& stack, const char* arrow, const char* idle,
                         const char* verb) {
      auto* button = control_as<QPushButton>(key);
      if (!button) return;
      button->setText(qs(std::string(arrow) + (stack.empty() ? idle : short_label(stack.back().label))));
      button->setEnabled(!stack.empty());
      button->setToolTip(qs(stack.empty() ? std::string("没有可") + verb + "的操作"
                                          : std::string(verb) + "：" + stack.back().label + "（Ctrl+Z / Ctrl+Shift+Z）"));
    };
    update("undo", history.undo_stack, "↩ ", "回退", "撤销");
    update("redo", history.redo_stack, "↪ ", "下一步", "重做");
    relayout();
  } catch (...) {
  }
}

}  // namespace velmora
