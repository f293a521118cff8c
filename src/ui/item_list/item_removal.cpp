// Removing items from the project, with or without their files: the question, the undo step, the
// freedesktop Trash, and closing up pages that emptied. Undo brings trashed files back to where
// they were, never over a file that has taken their place.
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>

#include "core/trash.h"
#include "layout/grid_geometry.h"
#include "ui/shell/app_controller.h"
#include "ui/actions/dialogs.h"
#include "ui/canvas/page_view.h"
#include "ui/item_list/trash.h"
#include "ui/shell/ui_text.h"

namespace velmora {

namespace fs = std::filesystem;

// Gives the paths that could not be put back. One failure does not stop the rest.
std::vector<std::string> AppController::return_from_trash(const std::vector<TrashedFile>& files) {
  std::vector<std::string> stuck;
  for (const TrashedFile& file : files) {
    std::string reason;
    if (restore_from_trash(file.in_trash, file.path, reason)) continue;
    std::fprintf(stderr, "从废纸篓放回失败：%s → %s\n", file.in_trash.c_str(), reason.c_str());
    stuck.push_back(file.path);
  }
  return stuck;
}

// Runs in a fixed order: count, ask, save the undo step, sort the items into kept and removed,
// then hand over to finish_removal. Returns how many items left the project.
int AppController::remove_items(const std::vector<std::string>& targets, bool trash, bool confirm) {
  const std::set<std::string> wanted(targets.begin(), targets.end());
  std::vector<std::string> names;
  for (const ShotItem& item : project.items) {
    if (wanted.count(item.path)) names.push_back(clean_filename(item.name()));
  }
  const int count = static_cast<int>(names.size());
  // The count comes from the project's items, so unknown or repeated targets add nothing. Leaving
  // here, or on a cancelled question, happens before push_undo and so adds no undo step.
  if (count == 0) return 0;
  if (confirm) {
    const std::string detail = std::string(trash ? "会把这些图片移到废纸篓：" : "只会从这次的排版里去掉（原图保留在文件夹里）：") +
                               "\n" + first_joined(names, 3) + (count > 3 ? "…" : "");
    if (!confirm_destructive(printf_text("删除 %d 张图？", count), detail)) {
      ok("已取消删除（什么都没改）");
      return 0;
    }
  }
  const std::string label = printf_text("删除 %d 张", count);
  // Must come before the loop, which moves items out of project.items and leaves emptied ones
  // behind.
  push_undo(label);
  std::vector<ShotItem> kept;
  std::vector<TrashedFile> moved;
  std::vector<std::string> failed;
  for (ShotItem& item : project.items) {
    if (!wanted.count(item.path)) {
      kept.push_back(std::move(item));
      continue;
    }
    // An item whose file could not be moved stays in the project, so the list still matches the
    // folder. Its name is read before the item is moved away.
    if (trash && !trash_item_file(item.path, moved)) {
      failed.push_back(clean_filename(item.name()));
      kept.push_back(std::move(item));
    }
  }
  // Moving items out does not shrink the vector, so its size is still the old count: of 5 items
  // with 2 wanted and 1 failed, 4 are kept and 1 was removed.
  const int removed = static_cast<int>(project.items.size() - kept.size());
  finish_removal(std::move(kept), label, std::move(moved));
  auto_check_duplicates();
  refresh_stats();
  if (!failed.empty()) {
    warn(printf_text("已删除 %d 张，但有 %d 张没能移到废纸篓（文件仍在原文件夹）：", removed, int(failed.size())) +
         first_joined(failed, 3));
  } else if (trash) {
    ok(printf_text("已删除 %d 张（文件已移到废纸篓）", removed));
  } else {
    ok(printf_text("已删除 %d 张（原图仍在文件夹里）", removed));
  }
  return removed;
}

// `result` has two meanings: where the file now lies on success, the reason on failure.
// move_to_trash, when set, takes the place of trash_file.
bool AppController::trash_item_file(const std::string& path, std::vector<TrashedFile>& moved) {
  std::string result;
  const auto& mover = move_to_trash ? move_to_trash : trash_file;
  if (!mover(path, result)) {
    std::fprintf(stderr, "移废纸篓失败：%s → %s\n", path.c_str(), result.c_str());
    return false;
  }
  moved.push_back({path, result});
  return true;
}

void AppController::finish_removal(std::vector<ShotItem> kept, const std::string& label,
                                   std::vector<TrashedFile> trashed) {
  // Compared before the new list replaces the old one.
  const bool removed = kept.size() < project.items.size();
  project.items = std::move(kept);
  // The undo step keeps where the Trash put each file, so undo can bring it back.
  if (!trashed.empty() && !history.undo_stack.empty() && history.undo_stack.back().label == label)
    history.undo_stack.back().trashed = std::move(trashed);
  if (removed) close_up_emptied_pages();
  // Keeps the current row in range: with 3 items left, row 4 becomes 2, and an empty project gives
  // -1.
  list.current = std::min(list.current, static_cast<int>(project.items.size()) - 1);
  reload_list();
}

// Checked items win over the selection, which counts only when nothing is checked. The files
// themselves stay, and the question is always asked.
void AppController::delete_button_clicked() {
  std::vector<std::string> targets;
  for (const ShotItem& item : project.items) {
    if (item.enabled) targets.push_back(item.path);
  }
  if (targets.empty()) targets = selected_paths();
  if (targets.empty()) {
    warn("先在左边勾选要删除的截图（或右键单张 → 从排版中删除）");
    return;
  }
  remove_items(targets, false, true);
}

}  // namespace velmora
