// The item list's search field and select-all toggle.
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "core/text_utf8.h"
#include "records/item_search.h"
#include "ui/shell/app_controller.h"
#include "ui/item_list/item_list_model.h"
#include "ui/shell/key_table.h"
#include "ui/canvas/page_view.h"
#include "ui/shell/ui_text.h"

namespace velmora {

namespace {

// An empty list also gives true here, because all_of finds no counterexample; callers must test
// for an empty list themselves.
bool every_item_enabled(const std::vector<ShotItem>& items) {
  return std::all_of(items.begin(), items.end(), [](const ShotItem& item) { return item.enabled; });
}

}  // namespace

void AppController::search_list(const std::string& query) {
  const std::string shown = strip_chars(query);
  if (search_tokens(shown).empty()) {
    if (table_) table_->selectionModel()->clearSelection();
    refresh_stats();
    ok("已清空搜索（选中也已取消）");
    return;
  }
  // Hits are indexes into project.items and are valid only while the list keeps its order, so they
  // are turned into paths for select_paths and used here before anything can reload.
  const std::vector<int> hits = search_items(project.items, shown);
  if (hits.empty()) {
    if (table_) table_->selectionModel()->clearSelection();
    warn(printf_text("没有匹配「%s」的截图（已取消选中）", shown.c_str()));
    return;
  }
  std::vector<std::string> paths;
  for (int index : hits) paths.push_back(project.items[std::size_t(index)].path);
  const std::string& first = paths.front();
  select_paths(paths, first);
  list.current = hits.front();
  if (shell.mode == "crop") show_current();
  // The first hit is shown on the canvas too; its source image stays closed.
  if (shell.mode == "page" && page_view_) page_view_->scroll_to_item(first);
  const std::string text = printf_text("找到 %d 张匹配「%s」（已选中）：%s ｜ 可接着停用/删除/移动/导出", int(hits.size()),
                                       shown.c_str(), search_hit_groups(project.items, hits).c_str());
  // The message offers disabling and deleting as next steps, so a search that selected the whole
  // list is reported in the warning tone: 5 hits among 5 items warn, 4 among 5 do not.
  if (hits.size() == project.items.size()) {
    warn(text);
  } else {
    ok(text);
  }
}

void AppController::select_all_items() {
  if (project.items.empty()) {
    ok("列表里还没有截图");
    return;
  }
  std::vector<std::string> paths;
  for (ShotItem& item : project.items) {
    item.enabled = true;
    paths.push_back(item.path);
  }
  // Read before reload_list, which may move the current row. An index of −1 or past the end leaves
  // the path empty, and select_paths then makes its first row current.
  const std::string current_path =
      list.current >= 0 && list.current < int(project.items.size()) ? project.items[std::size_t(list.current)].path : std::string();
  reload_list();
  select_paths(paths, current_path);
  refresh_stats();
  ok(printf_text("已全选 %d 张（点「删除」会一次全删）", int(project.items.size())));
}

// Only a fully enabled list is switched off. With three items and one disabled, the first press
// enables and selects all three, the second disables them. An empty list takes the first branch
// for its message.
void AppController::toggle_select_all() {
  if (project.items.empty() || !every_item_enabled(project.items)) {
    select_all_items();
    return;
  }
  for (ShotItem& item : project.items) item.enabled = false;
  reload_list();
  // Cleared after the reload, since reload_list finds the old selection again and would bring it
  // back.
  if (table_) table_->selectionModel()->clearSelection();
  refresh_stats();
  ok("已取消全部勾选");
}

void AppController::update_select_toggle() {
  auto* toggle = control_as<QPushButton>("select_toggle");
  if (!toggle) return;
  // The same test as in toggle_select_all, so the label names what the next press will do.
  const bool all_enabled = !project.items.empty() && every_item_enabled(project.items);
  toggle->setText(all_enabled ? QStringLiteral("全不选") : QStringLiteral("全选"));
}

}  // namespace velmora
