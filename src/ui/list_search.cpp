// The item list's search field and select-all toggle.
#include <QLineEdit>
#include <QPushButton>

#include "core/text_utf8.h"
#include "records/item_search.h"
#include "ui/app_controller.h"
#include "ui/item_list_model.h"
#include "ui/key_table.h"
#include "ui/ui_text.h"

namespace velmora {

// Selects the items matching the query and makes the first hit current. A query without tokens, or
// one without hits, clears the selection and leaves current alone.
void AppController::search_list(const std::string& query) {
  const std::string shown = strip_chars(query);
  if (search_tokens(shown).empty()) {
    if (table_) table_->selectionModel()->clearSelection();
    refresh_stats();
    ok("已清空搜索（选中也已取消）");
    return;
  }
  const std::vector<int> hits = search_items(project.items, shown);
  if (hits.empty()) {
    if (table_) table_->selectionModel()->clearSelection();
    warn(printf_text("没有匹配「%s」的截图（已取消选中）", shown.c_str()));
    return;
  }
  std::vector<std::string> paths;
  for (int index : hits) paths.push_back(project.items[std::size_t(index)].path);
  // hits is not empty here, so front() is valid; the reference needs `paths` to stay unchanged.
  const std::string& first = paths.front();
  select_paths(paths, first);
  // Follows select_paths, and show_current comes after it to open the new current item.
  current = hits.front();
  if (mode == "crop") show_current();
  const std::string text = printf_text("找到 %d 张匹配「%s」（已选中）：%s ｜ 可接着停用/删除/移动/导出", int(hits.size()),
                                       shown.c_str(), search_hit_groups(project.items, hits).c_str());
  // Hits covering the whole list are reported as a warning, since a bulk action would then reach
  // every item.
  if (hits.size() == project.items.size()) {
    warn(text);
  } else {
    ok(text);
  }
}

}  // namespace velmora
