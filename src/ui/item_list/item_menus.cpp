// The context menus of a placed item and of list rows, expense subjects set from them and the
// "科目" dialog, and the type hint above the canvas with its correction. Every command looks its
// item up by path when it runs: an item that left the project meanwhile is left alone.
#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <memory>

#include "core/text_utf8.h"
#pragma push_macro("slots")
#undef slots
#include "layout/frame_locks.h"
#pragma pop_macro("slots")
#include "layout/grid_geometry.h"
#include "learning/expense_subjects.h"
#include "learning/learning_profile.h"
#include "pipeline/name_normalisation.h"
#include "ui/shell/app_controller.h"
#include "ui/actions/dialogs.h"
#include "ui/shell/key_table.h"
#include "ui/canvas/page_view.h"
#include "ui/shell/ui_text.h"

namespace velmora {

namespace {

constexpr const char* CLEAR_SUBJECT = "未归类（清除）";

// Puts the separator before each part but the first: "a" and "b" with "、" give "a、b", and an empty
// list gives an empty text.
std::string joined(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? separator : "") + parts[i];
  return text;
}

/// A "归类为" submenu of `menu`: every subject in order, then the clearing entry; `choose` gets the
/// subject, empty for clearing.
void add_subject_menu(QMenu* menu, const std::function<void(const std::string&)>& choose) {
  QMenu* sub = menu->addMenu(QStringLiteral("归类为"));
  for (const std::string& subject : subjects()) {
    // `choose` and `subject` are captured by value, since both locals are gone by the time an
    // entry is clicked. With `menu` as context, the connection ends with the menu.
    QObject::connect(sub->addAction(qs(subject)), &QAction::triggered, menu, [choose, subject] { choose(subject); });
  }
  sub->addSeparator();
  QObject::connect(sub->addAction(QString::fromUtf8(CLEAR_SUBJECT)), &QAction::triggered, menu,
                   [choose] { choose(std::string()); });
}

}  // namespace

// Each control is optional and is wired only when present. The table must already have its model:
// setting a model gives a Qt view a new selection model, and connections made to an earlier one
// would not follow.
void AppController::wire_item_menus() {
  if (page_view_) {
    page_view_->onContext = [this](const std::string& item, QPoint global_pos, int page) {
      show_item_menu(item, global_pos, page);
    };
  }
  if (table_) {
    table_->on_right_click = [this](int row, const QPoint& global_pos) { show_list_menu(row, global_pos); };
    // Every change of the current row passes through the selection, a click or `select_paths`.
    QObject::connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { update_type_hint(); });
    QObject::connect(table_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { update_type_hint(); });
  }
  if (auto* button = control_as<QPushButton>("btn_subject")) {
    QObject::connect(button, &QPushButton::clicked, this, [this] { show_subjects_dialog(); });
  }
  if (auto* hint = control_as<QPushButton>("type_hint")) {
    QObject::connect(hint, &QPushButton::clicked, this, [this] { correct_type(); });
  }
}

// Gives null when the path is not in the project; otherwise the caller owns the menu and deletes
// it. The scale is read once, for the labels only. The actions carry the path instead of the
// index, which may shift while the menu is open.
QMenu* AppController::build_item_menu(const std::string& path, int page) {
  const int index = item_index_of(path);
  if (index < 0) return nullptr;
  const double scale = project.items[std::size_t(index)].scale;
  const double percent = scale * 100.0;
  auto* menu = new QMenu(window_);
  auto add = [&](const std::string& title, std::function<void()> action) {
    QObject::connect(menu->addAction(qs(title)), &QAction::triggered, menu, [this, path, action] {
      // Looked up again at the click, because the item may have left the project since the menu
      // was built.
      if (item_index_of(path) >= 0) action();
    });
  };
  auto remove = [this, path](bool trash) {
    if (!lock_guard(path)) remove_items({path}, trash, true);
  };
  auto move_to = [this, path, page](int zone) {
    // Two locks can stop a move: the one checked for the item here, then that of the target frame,
    // which shows its own hint.
    if (lock_guard(path)) return;
    if (is_frame_locked(canvas_locks(), page, zone)) {
      locked_hint(page, zone);
      return;
    }
    handle_move(path, page, zone, std::nullopt);
  };
  add("在这张图上微调裁剪", [this, path] { focus_crop(item_index_of(path)); });
  add("从排版中删除", [remove] { remove(false); });
  add("连文件一起删（移到废纸篓）", [remove] { remove(true); });
  menu->addSeparator();
  // The full-width ％ is plain text to the format, while the ASCII sign must be doubled: a scale of
  // 1.2 shows as "120%". The two zoom factors are reciprocal, so 1.1 × (1 / 1.1) gives 1, where
  // 1.1 × 0.9 would give 0.99.
  add(printf_text("放大 10％（当前 %.0f%%）", percent), [this, path] { zoom_item(path, 1.1); });
  add(printf_text("缩小 10％（当前 %.0f%%）", percent), [this, path] { zoom_item(path, 1.0 / 1.1); });
  // Within 0.01 of full size the label leaves out the target: 1.005 counts as default, 1.1 gets
  // "（100%）".
  add(std::abs(scale - 1.0) <= 0.01 ? "恢复默认大小" : "恢复默认大小（100%）", [this, path] { reset_scale_for(path); });
  add("旋转图片（顺时针 90°）", [this, path] { rotate_item(path); });
  menu->addSeparator();
  add("移到上框", [move_to] { move_to(0); });
  add("移到下框", [move_to] { move_to(1); });
  menu->addSeparator();
  add_subject_menu(menu, [this, path](const std::string& subject) { set_item_subject(path, subject); });
  return menu;
}

void AppController::show_item_menu(const std::string& path, QPoint global_pos, int page) {
  // exec() blocks until the menu closes, so it can be deleted on return. Without that, each menu
  // would live on as a child of the window.
  std::unique_ptr<QMenu> menu(build_item_menu(path, page));
  if (menu) menu->exec(global_pos);
}

// A right click on an unselected row selects that row alone first; on a selected row the whole
// selection stays, so the command covers all of it. A row out of range leaves the selection as it
// is.
QMenu* AppController::build_list_menu(int row) {
  if (row >= 0 && row < int(project.items.size())) {
    const std::string path = project.items[std::size_t(row)].path;
    const std::vector<std::string> selected = selected_paths();
    if (std::find(selected.begin(), selected.end(), path) == selected.end()) select_paths({path}, path);
  }
  // The targets are fixed when the menu is built; set_targets_subject works from this list and not
  // from the selection at the time of the click.
  list.menu_targets = selected_paths();
  auto* menu = new QMenu(window_);
  add_subject_menu(menu, [this](const std::string& subject) { set_targets_subject(subject); });
  return menu;
}

void AppController::show_list_menu(int row, QPoint global_pos) {
  std::unique_ptr<QMenu> menu(build_list_menu(row));
  menu->exec(global_pos);
}

void AppController::set_item_subject(const std::string& path, const std::string& subject) {
  const int index = item_index_of(path);
  if (index < 0) return;
  ShotItem& item = project.items[std::size_t(index)];
  item.subject = subject;
  // Copied out before the list is reloaded, so nothing after the reload touches `item`.
  const std::string name = clean_filename(item.name());
  // Clearing affects this item only; an empty subject is not passed on to be remembered.
  if (!subject.empty()) remember(item, subject);
  reload_list();
  refresh_stats();
  if (subject.empty()) {
    ok(printf_text("已清除「%s」的科目归类", name.c_str()));
  } else {
    ok(printf_text("已把「%s」归为「%s」，并记住此商户下次自动归到 %s", name.c_str(), subject.c_str(), subject.c_str()));
  }
}

// Counts the targets still in the project: with three targets and one gone, the message says 2.
// Zero covers both an empty selection and targets that have all left, and ends before any reload.
// The list is reloaded once, after the loop.
void AppController::set_targets_subject(const std::string& subject) {
  int count = 0;
  for (const std::string& path : list.menu_targets) {
    const int index = item_index_of(path);
    if (index < 0) continue;
    ShotItem& item = project.items[std::size_t(index)];
    item.subject = subject;
    if (!subject.empty()) remember(item, subject);
    ++count;
  }
  if (count == 0) {
    warn("先在列表里选中要归类的截图");
    return;
  }
  reload_list();
  refresh_stats();
  if (subject.empty()) {
    ok(printf_text("已清除 %d 张的科目归类", count));
  } else {
    ok(printf_text("已把 %d 张归为「%s」", count, subject.c_str()));
  }
}

void AppController::show_subjects_dialog() {
  // One copy fills the popup and later resolves the chosen position, so the index always refers to
  // the names that were shown.
  const std::vector<std::string> names = subjects();
  DialogRequest request;
  request.title = "科目";
  request.informative = "当前科目：" + joined(names, "、");
  request.buttons = {"新增科目", "删除所选", "关闭"};
  DialogAccessory accessory;
  accessory.popup_label = "删除科目（内置默认科目不可删）";
  accessory.popup = names;
  accessory.field_label = "新增科目";
  accessory.placeholder = "例如：车间使用、车辆维修费";
  request.accessory = accessory;
  const DialogAnswer answer = run_dialog(request);
  // Button numbers follow the order of request.buttons: 0 adds, 1 deletes, and closing matches
  // neither branch, so nothing changes.
  if (answer.button == 0) {
    const std::string name = strip_chars(answer.text);
    if (name.empty()) {
      warn("请输入要新增的科目名");
    } else if (add_subject(name)) {
      ok(printf_text("已新增科目「%s」", name.c_str()));
    } else {
      warn(printf_text("「%s」已存在或名称为空", name.c_str()));
    }
  } else if (answer.button == 1 && answer.choice >= 0 && answer.choice < int(names.size())) {
    const std::string& name = names[std::size_t(answer.choice)];
    if (remove_subject(name)) {
      ok(printf_text("已删除科目「%s」", name.c_str()));
    } else {
      warn(printf_text("「%s」是内置默认科目，不能删除", name.c_str()));
    }
  }
}

void AppController::update_type_hint() {
  auto* hint = control_as<QPushButton>("type_hint");
  if (!hint) return;
  std::string text = "识别类型：";
  // Without a valid current row the hint shows its bare label.
  if (list.current >= 0 && list.current < int(project.items.size())) text += short_type_name(project.items[std::size_t(list.current)].kind);
  // One click can fire both selection signals, so the second call usually ends here without
  // another resize.
  if (hint->text() == qs(text)) return;
  hint->setText(qs(text));
  // The link keeps its right edge and grows or shrinks with its text, as the layout places it.
  const QRect box = hint->geometry();
  // QRect::right() is x + width - 1, hence the + 1 below. A box at x 100 and 200 wide has right()
  // 299; at a new width of 150 it moves to x 150 and right() is still 299. A box without a valid
  // size is left alone.
  const int width = std::clamp(hint->sizeHint().width(), 120, 238);
  if (box.isValid() && width != box.width()) hint->setGeometry(box.right() + 1 - width, box.y(), width, box.height());
}

void AppController::correct_type() {
  if (list.current < 0 || list.current >= int(project.items.size())) {
    warn("先选中一张图片");
    return;
  }
  // Path and type are copied before the dialog opens, because the row number may mean another item
  // once it closes.
  const std::string path = project.items[std::size_t(list.current)].path;
  const std::string before = short_type_name(project.items[std::size_t(list.current)].kind);
  const std::optional<std::string> typed =
      ask_text("修正识别类型", "把这张图识别成什么类型？（以后同类型的图会自动用这个名字）", before, "保存", "取消");
  if (!typed) return;
  const std::string answer = strip_chars(*typed);
  // The dialog is modal, but whatever ran meanwhile may have taken the item away.
  const int index = item_index_of(path);
  if (answer.empty() || answer == before || index < 0) return;
  ShotItem& item = project.items[std::size_t(index)];
  item.kind = answer;
  {
    // The lock spans both the change and the save, so the profile is written as changed here, and
    // it is released before the list is refreshed.
    std::lock_guard lock(profile_lock);
    if (!item.fingerprint.empty()) rename_kind(ai_profile, item.fingerprint, answer, std::vector<std::string>{item.path});
    save_profile(ai_profile);
  }
  reload_list();
  refresh_stats();
  // The selection need not change here, so its signals cannot be relied on to update the hint.
  update_type_hint();
  ok(printf_text("已把「%s」改成「%s」，并记住了：以后同类型自动识别为「%s」", before.c_str(), answer.c_str(), answer.c_str()));
}

}  // namespace velmora
