// Selecting rows of the item list, and the source image shown whole over the right column.
#include <QItemSelectionModel>
#include <QMainWindow>
#include <QScopedValueRollback>
#include <cstdio>

#include "image/image_loading.h"
#include "layout/grid_geometry.h"
#include "learning/learning_profile.h"
#include "ui/shell/app_controller.h"
#include "ui/item_list/item_list_model.h"
#include "ui/shell/key_table.h"
#include "ui/canvas/page_view.h"
#include "ui/shell/right_preview.h"
#include "ui/shell/ui_text.h"

namespace velmora {

void AppController::wire_list() {
  if (!table_) return;
  table_->on_click = [this](int row) { list_clicked(row); };
  table_->on_long_press = [this](int row) {
    if (row >= 0 && row < static_cast<int>(project.items.size())) show_source_image(project.items[std::size_t(row)]);
  };
  // Setting another model on a Qt view installs a new selection model, so this connection serves
  // only the one the table has now; wire again after such a change.
  QObject::connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                   [this] { list_selection_changed(); });
}

void AppController::list_selection_changed() {
  // The set sorts the rows, so the topmost selected row becomes current whatever the click order:
  // row 7 clicked first and row 3 added gives 3.
  std::set<int> rows;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows()) rows.insert(index.row());
  // Passed on before the empty check, so that clearing the selection also unmarks the rows in the
  // model; the current item stays as it was.
  list_model_->set_selected(rows);
  if (rows.empty()) return;
  select_row(*rows.begin());
  // Selections the program makes (search, select-all, reloads) report themselves.
  if (rows.size() > 1 && !list.magnifier_suppressed) {
    set_status(printf_text("已选中 %d 张（可批量删除/移动；Ctrl+点选加选、Shift 连选）", static_cast<int>(rows.size())));
  }
}

void AppController::select_row(int row) {
  if (row < 0 || row >= static_cast<int>(project.items.size())) return;
  const int before = list.current;
  list.current = row;
  // Shown again only when the row really changed. Adding row 9 to a selection starting at row 4
  // keeps 4 current and leaves the crop editor alone.
  if (shell.mode == "crop" && list.current != before) show_current();
  const ShotItem& item = project.items[std::size_t(row)];
  if (page_view_) {
    page_view_->set_selected(item.path);
    // The canvas marks the item in either case; the switch holds back only the scrolling, and
    // list.magnifier_suppressed separately holds back the source image.
    if (!list.canvas_scroll_suppressed) page_view_->scroll_to_item(item.path);
  }
  if (shell.mode == "page" && !list.magnifier_suppressed) show_source_image(item);
}

void AppController::list_clicked(int row) {
  if (row < 0 || row >= static_cast<int>(project.items.size())) return;
  set_list_highlight({});
  // Path and name are copies, not references into project.items, because the calls below may
  // change the list. The item is looked up again by path before its image opens.
  const std::string path = project.items[std::size_t(row)].path;
  const std::string name = clean_filename(project.items[std::size_t(row)].name());
  if (shell.mode == "crop") {
    locate_in_list(path);
    ok(printf_text("正在裁剪「%s」（← → 可切上/下一张）", name.c_str()));
  } else {
    list.current = row;
    if (page_view_) {
      page_view_->set_selected(path);
      page_view_->scroll_to_item(path);
    }
    // The preview that comes next may place it elsewhere: it scrolls there again.
    preview.pending_scroll_item = path;
    ok(printf_text("已在 A4 预览里选中「%s」", name.c_str()));
  }
  const int index = item_index_of(path);
  if (index >= 0) show_source_image(project.items[std::size_t(index)]);
}

// A preview found in the cache is shown at its smaller size without reading the file; the file is
// decoded only when both caches miss. A failed load leaves the overlay as it was.
bool AppController::show_source_image(const ShotItem& item) {
  if (!right_preview_) return false;
  const SourceKey key = source_key(item);
  std::optional<QImage> image = source_images.full(key);
  if (!image) image = source_images.preview(key);
  if (!image) {
    try {
      image = to_qimage(load_image(item.path));
      // Stored before the image is moved into the overlay below, which empties this copy.
      source_images.store_full(key, *image);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "原图预览失败: %s\n", error.what());
      return false;
    }
  }
  right_preview_->set_image(std::move(*image), qs(clean_filename(item.name()) + "（点此关闭）"));
  right_preview_->show();
  right_preview_->raise();
  return true;
}

void AppController::hide_source_image() {
  if (right_preview_) right_preview_->hide();
}

void AppController::global_mouse_down(QWidget* target) {
  if (!target || !right_preview_ || !right_preview_->isVisible() || !window_) return;
  // Dialogs, menus and other top-level windows have a window of their own, so a press in them does
  // not close the overlay.
  if (target->window() != window_) return;
  // A press usually lands on a child, such as a table's viewport, so ancestors count as well as
  // the widget itself. An area that was not built counts as not hit.
  auto inside = [target](QWidget* area) { return area && (area == target || area->isAncestorOf(target)); };
  // The list and the canvas switch the overlay to their item; the overlay closes itself.
  if (inside(table_) || inside(page_view_) || inside(right_preview_)) return;
  hide_source_image();
}

void AppController::set_list_highlight(std::set<int> rows) {
  // The model comes first, because the table's call moves the set away.
  if (list_model_) list_model_->set_highlighted(rows);
  if (table_) table_->set_highlighted(std::move(rows));
}

void AppController::follow_renames(const std::vector<std::pair<std::string, std::string>>& renames) {
  if (renames.empty()) return;
  for (const auto& [from, to] : renames) {
    cache.invalidate(from);
    source_images.rename(from, to);
    for (auto& [key, info] : crop_editor.split_cache) {
      // The key is rewritten in place, which works only while split_cache is a sequence of pairs;
      // a std::map has constant keys and would need the entry taken out and put in again.
      if (key.first == from) key.first = to;
    }
    if (preview.pending_scroll_item == from) preview.pending_scroll_item = to;
  }
  // Held through the save, so that no other thread changes the profile while it is written.
  // Nothing is saved when no seen file was renamed.
  std::lock_guard lock(profile_lock);
  if (rename_seen(ai_profile, renames) > 0) save_profile(ai_profile);
}

}  // namespace velmora
