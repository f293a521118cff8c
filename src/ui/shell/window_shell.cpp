// The window and its regions: top bar, the three columns (item list, centre with the page canvas,
// settings with the export dock) and the footer with status light, status text and progress bar;
// every control under its key, the dividers, the image overlay of the right column, and the
// placement rules that keep every title whole at any window size.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <set>
#include <unordered_map>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

#include "core/logging.h"
#include "ui/shell/app_controller.h"
#include "ui/shell/ui_text.h"
#include "ui/shell/factories.h"
#include "crop/crop_presets.h"
#include "ui/shell/green_progress_bar.h"
#include "ui/item_list/item_list_model.h"
#include "ui/shell/key_table.h"
#include "ui/canvas/page_view.h"
#include "ui/shell/right_preview.h"
#include "ui/shell/value_slider.h"
#include "ui/shell/panel_views.h"
#include "ui/crop_editor/crop_view.h"
#include "ui/shell/segmented_control.h"
#include "ui/shell/status_light.h"
#include "ui/shell/theme.h"

// The icon is compiled into this static library; its resource must be registered by name, or the
// linker may drop it. Q_INIT_RESOURCE does not work inside a namespace.
static void init_window_resources() { Q_INIT_RESOURCE(ui_resources); }

namespace velmora {

// The content area: relayouts on resize and reports its first paint.
class ContentView : public PanelView {
public:
  // Built without a parent; setCentralWidget in build_window hands it to the window. `owner_` is
  // used on each resize and on the first paint, so the controller must exist while this view
  // receives events.
  explicit ContentView(AppController* owner) : PanelView(nullptr, theme::BG_WINDOW()), owner_(owner) {}

protected:
  void resizeEvent(QResizeEvent* event) override {
    PanelView::resizeEvent(event);
    // The widget already has its new size when Qt delivers this event, so relayout can read it
    // from content_. on_window_resized places everything at once and leaves the costly preview
    // drawing to its timer.
    owner_->on_window_resized();
  }
  void paintEvent(QPaintEvent* event) override {
    PanelView::paintEvent(event);
    // The flag limits the signal and the report to one per view; later repaints stop here. It is
    // set before the emit, so a slot that causes another paint does not report again.
    if (painted_) return;
    painted_ = true;
    emit owner_->first_paint();
    // For the start-up benchmark: the wall-clock time of the first paint, then quit.
    if (std::getenv("VELMORA_REPORT_FIRST_PAINT")) {
      const auto now = std::chrono::system_clock::now().time_since_epoch();
      // CPU time of the whole process so far, for machines busy with other work.
      rusage usage{};
      ::getrusage(RUSAGE_SELF, &usage);
      // Whole seconds and microseconds are summed apart and joined at the end, so the microseconds
      // of user and system time carry correctly: 1 s 700000 µs and 0 s 600000 µs give 1000 +
      // 1300000 / 1000 = 2300 ms.
      const long long cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000LL +
                               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
      std::printf("first_paint_unix_ns %lld cpu_ms %lld\n",
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()), cpu_ms);
      // Standard output is block-buffered when it goes to a pipe; the flush lets a reader see the
      // line before the process ends.
      std::fflush(stdout);
      // A zero timer lets this paint event finish first; the quit then runs from the event loop
      // instead of in the middle of painting.
      QTimer::singleShot(0, qApp, &QApplication::quit);
    }
  }

private:
  AppController* owner_;
  bool painted_ = false;
};

namespace {

QStringList titles_of(const std::vector<std::string>& values) {
  QStringList out;
  for (const auto& value : values) out << qs(value);
  return out;
}

// Keeps the titles in the order of the pairs and drops the values, so an index in the popup is
// also the index of its pair.
QStringList first_titles(const std::vector<std::pair<std::string, std::string>>& pairs) {
  QStringList out;
  for (const auto& [title, value] : pairs) out << qs(title);
  return out;
}

/// Sets `full` as the title of `box`, broken onto a second line when one line would pass `width`:
/// a check box cannot wrap by itself, and a cut title hides what the box switches.
void wrap_check_title(QCheckBox* box, const QString& full, int width) {
  // The whole title goes back in before measuring, because the box may still hold a break from a
  // narrower pass. Callers therefore pass the title they captured and not the box's present text.
  box->setText(full);
  const int text_w = box->fontMetrics().horizontalAdvance(full);
  // What the size hint has beyond the text is the tick box and its spacing. With a hint of 260 and
  // a text of 236 that is 24, so a width of 200 leaves 176 for each line.
  const int room = width - (box->sizeHint().width() - text_w);
  // A title that fits stays on one line. With no room at all there is no sensible place to break,
  // so the title is left whole.
  if (box->sizeHint().width() <= width || room <= 0) return;
  // Starts from the full length and drops one character at a time until the left part fits; the
  // first line keeps at least one character.
  int cut = int(full.size());
  while (cut > 1 && box->fontMetrics().horizontalAdvance(full.left(cut)) > room) --cut;
  // An opening bracket belongs to the line it opens.
  while (cut > 1 && QStringLiteral("（「(").contains(full.at(cut - 1))) --cut;
  // One break is made, so a title takes two lines at most. The box's size hint grows with it,
  // which is how layout_sections learns that the row must be higher.
  box->setText(full.left(cut) + '\n' + full.mid(cut));
}

/// Width a button needs for `title`: the text and the style's margins and frame, without the
/// style's usual minimum width of a text button.
int title_width(QPushButton* button, const QString& title) {
  // Margin and frame are counted once per side: a text of 26 with a margin of 6 and a frame of 2
  // gives 26 + 2 × 8 = 42.
  const int margins = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                      button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
  return button->fontMetrics().horizontalAdvance(title) + 2 * margins;
}

/// Width the title of `button` needs, measured with its own font and style.
int natural_width(QWidget* widget) { return widget ? widget->sizeHint().width() : 0; }

// Forwards every left and right mouse-down in the application to the controller.
class ClickWatcher : public QObject {
public:
  // The controller is the parent and deletes the watcher; Qt drops a deleted object from the
  // application's event filters by itself.
  explicit ClickWatcher(AppController* owner) : QObject(owner), owner_(owner) {}

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      // Counted ahead of the test for repeated deliveries below, so a press that travels up
      // through several parents raises the counter more than once. A change in it shows that a
      // press took place, not how many.
      if (mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton) ++owner_->list.global_clicks;
      // A press travels from the widget under the pointer up to its parents: only the first
      // delivery to a widget tells where it landed.
      const std::pair<quint64, QPointF> press{mouse->timestamp(), mouse->globalPosition()};
      // Window objects that are not widgets see the press too, so the type test has to come before
      // the cast. Example: a press at time 5000 on a label is new and is forwarded; its parent
      // then gets the same time and position and is skipped; a press at time 5400 differs and is
      // forwarded again.
      if (watched->isWidgetType() && press != last_press_) {
        last_press_ = press;
        owner_->global_mouse_down(static_cast<QWidget*>(watched));
      }
    }
    // The base class lets the event pass, so watching the mouse takes no press away from the
    // widget it was meant for.
    return QObject::eventFilter(watched, event);
  }

private:
  AppController* owner_;
  std::pair<quint64, QPointF> last_press_{};
};

}  // namespace

QWidget* AppController::content() const { return content_; }

// Creates the widgets and registers them under their keys; the placement is left to relayout,
// which finds them by key. The main window, its menu, the click watcher and the resize timer are
// made once, while the content is made anew on each call and replaces the former central widget.
void AppController::build_window() {
  if (!window_) {
    // The icon's ":/" path below resolves only after the resource is registered, so this comes
    // before the icon is loaded.
    init_window_resources();
    window_ = new QMainWindow();
    // Closing then hides the window instead of deleting it, so `window_` stays valid after a
    // close.
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    window_->setWindowTitle(QStringLiteral("Velmora v%1").arg(QString::fromUtf8(APP_VERSION)));
    window_->setWindowIcon(QIcon(QStringLiteral(":/velmora/velmora.png")));
    build_menu();
    // Installed inside the guard: a second watcher would count and forward the same presses twice.
    qApp->installEventFilter(new ClickWatcher(this));
  }
  content_ = new ContentView(this);
  content_->setMinimumSize(MIN_WINDOW_W, MIN_WINDOW_H);
  // Gives the content a real size before it is shown, since relayout derives the column widths
  // from it.
  content_->resize(theme::WINDOW_W, theme::WINDOW_H);

  LabelStyle dim_small;
  dim_small.size = 11;
  dim_small.dim = true;
  LabelStyle dim;
  dim.dim = true;
  LabelStyle bold;
  bold.bold = true;
  LabelStyle centred;
  centred.align = Qt::AlignCenter;
  centred.wrap = true;
  LabelStyle dim_wrap = dim_small;
  dim_wrap.wrap = true;

  // Top bar.
  auto* top = panel(content_, {}, theme::BG_CHROME());
  // An empty rectangle here means that the relayout functions set the geometry. They look the
  // control up by its key and silently skip a key that is not registered, so a renamed key must be
  // changed in both places.
  reg("top_bar", top);
  reg("top_sep", separator(top, {}));
  // Both history buttons start disabled because the stacks are empty; update_undo_buttons enables
  // each one when its stack has an entry.
  ButtonOptions disabled;
  disabled.enabled = false;
  auto* undo_button = button(top, {}, QStringLiteral("↩ 回退"), disabled);
  QObject::connect(undo_button, &QPushButton::clicked, this, [this] { undo(); });
  reg("undo", undo_button);
  auto* redo_button = button(top, {}, QStringLiteral("↪ 下一步"), disabled);
  QObject::connect(redo_button, &QPushButton::clicked, this, [this] { redo(); });
  reg("redo", redo_button);
  reg("tb_sep1", v_separator(top, {}));
  auto* src_button = button(top, {}, QStringLiteral("文件夹导入…"));
  QObject::connect(src_button, &QPushButton::clicked, this, [this] { chooseSourceFolder(); });
  reg("tb_src", src_button);
  auto* rescan_button = button(top, {}, QStringLiteral("刷新文件夹"));
  QObject::connect(rescan_button, &QPushButton::clicked, this, [this] { rescan(); });
  reg("tb_rescan", rescan_button);
  reg("src_label", label(top, {}, QStringLiteral("还未选择文件夹"), dim_small));
  reg("tb_sep2", v_separator(top, {}));
  auto* out_button = button(top, {}, QStringLiteral("输出到…"));
  QObject::connect(out_button, &QPushButton::clicked, this, [this] { chooseOutputFolder(); });
  reg("tb_out", out_button);
  reg("out_label", label(top, {}, QStringLiteral("-"), dim_small));

  // Left column: the list and its tools.
  auto* left = panel(content_, {}, theme::BG_PANEL());
  reg("left_panel", left);
  LabelStyle title_style = bold;
  reg("list_title", label(left, QRect(12, 10, 200, 20), QStringLiteral("截图列表"), title_style));
  auto* remember = button(left, {}, QStringLiteral("记住尺寸"));
  remember->setToolTip(QStringLiteral("把当前这张的裁剪框记成「这个像素尺寸的模板」：以后尺寸完全一样的图都照这张裁"));
  reg("remember_size", remember);
  TextFieldOptions search_options;
  search_options.placeholder = QStringLiteral("搜索：文件名 / 类型 / 科目（也支持 科目:餐费  类型:支付宝  金额>1000）");
  // The field does not exist yet when its options are filled in, so the action looks it up by key
  // when it runs.
  search_options.action = [this] {
    if (auto* field = control_as<QLineEdit>("search")) search_list(field->text().toStdString());
  };
  reg("search", textfield(left, {}, {}, search_options));
  reg("sort", popup(left, {}, first_titles(sort_choices()), 0));
  // The model is given the address of `project`. Code that replaces the project must assign into
  // that same object, as restore_state does, and then call reload_list so that the rows follow.
  list_model_ = new ItemListModel(&project, this);
  list_model_->on_toggle = [this](int) { refresh_stats(); };
  table_ = make_table(left, {}, list_model_);
  table_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  reg("list", table_);
  wire_list();
  auto* strip = new QScrollArea(left);
  strip->setFrameShape(QFrame::NoFrame);
  strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The inner panel keeps the width relayout_left gives it, which may exceed the column; that
  // surplus is what makes the strip scroll sideways.
  strip->setWidgetResizable(false);
  auto* strip_inner = new PanelView(nullptr, theme::BG_PANEL());
  strip->setWidget(strip_inner);
  strip->show();
  reg("action_strip", strip);
  const std::vector<std::pair<const char*, const char*>> actions{
      {"btn_duplicate", "查重"}, {"btn_subject", "科目"}, {"select_toggle", "全选"}, {"btn_delete", "删除"}};
  for (const auto& [key, title] : actions) {
    auto* b = button(strip_inner, {}, QString::fromUtf8(title));
    b->setAttribute(Qt::WA_MacSmallSize);
    reg(key, b);
  }
  // These lookups need the keys registered by the loop above, so they have to follow it.
  QObject::connect(control_as<QPushButton>("select_toggle"), &QPushButton::clicked, this, [this] { toggle_select_all(); });
  QObject::connect(control_as<QPushButton>("btn_duplicate"), &QPushButton::clicked, this, [this] { check_duplicates(true); });
  QObject::connect(control_as<QPushButton>("btn_delete"), &QPushButton::clicked, this, [this] { delete_button_clicked(); });
  reg("dup_info", label(left, {}, {}, dim_small));
  reg("list_record_sep", separator(left, {}));
  reg("history_title", link_button(left, {}, QStringLiteral("识别记录（点击批改）")));
  reg("history", label(left, {}, QStringLiteral("还没有记录"), dim_wrap));
  // The number becomes part of the key, and relayout_left places learn_0 to learn_2 from left to
  // right; the order of the titles is therefore the order on screen.
  int learn_index = 0;
  for (const char* title : {"清空已学", "查看已学", "记住此类"}) {
    reg("learn_" + std::to_string(learn_index++), button(left, {}, QString::fromUtf8(title)));
  }

  // Centre column.
  auto* centre = panel(content_, {}, theme::BG_WINDOW());
  reg("centre_panel", centre);
  // Index 1, the print preview, is selected at the start to agree with the "page" mode that
  // ShellState begins with.
  auto* tabs = segmented(centre, QRect(12, 12, 234, 28), {QStringLiteral("裁剪微调"), QStringLiteral("打印预览")}, 1);
  tabs->on_change = [this](int index) { set_tab(index); };
  reg("tabs", tabs);
  auto* refresh_button = button(centre, {}, QStringLiteral("刷新预览"));
  // The preview is marked stale before the tab changes and the drawing starts, so neither call can
  // find the flag still unset.
  QObject::connect(refresh_button, &QPushButton::clicked, this, [this] {
    preview.dirty = true;
    set_tab(1);
    render_preview();
  });
  reg("refresh", refresh_button);
  auto* smart_button = button(centre, {}, QStringLiteral("智能排版"));
  QObject::connect(smart_button, &QPushButton::clicked, this, [this] { smartLayout_(); });
  reg("smart", smart_button);
  reg("center_hint", label(centre, {}, QStringLiteral("单击选图、双击进裁剪 · 双指捏合调大小 · 方向键微调"), dim));
  reg("type_hint", link_button(centre, {}, QStringLiteral("识别类型：")));
  // Hidden at first because the window opens on the print preview; relayout_centre shows it in
  // crop mode. That method walks the children in the order they were created, so the buttons
  // appear in the strip in the order they are made here, with "snap" and "split" last.
  auto* tools = new PanelView(centre, std::nullopt);
  tools->hide();
  reg("crop_tools", tools);
  int tool_index = 0;
  for (const char* title : {"恢复自动裁剪", "套用到同类型", "套用到全部截图", "看原图"}) {
    auto* b = button(tools, {}, QString::fromUtf8(title));
    QFont font = b->font();
    font.setPixelSize(theme::S_SIZE - 1);
    b->setFont(font);
    reg("crop_tool_" + std::to_string(tool_index++), b);
  }
  auto* snap_button = button(tools, {}, QStringLiteral("恢复自动排版"));
  QObject::connect(snap_button, &QPushButton::clicked, this, [this] { unsnapAll_(); });
  reg("snap", snap_button);
  auto* split = button(tools, {}, QStringLiteral("拆成多笔"), disabled);
  split->setToolTip(QStringLiteral(
      "这张图里认到两笔以上交易时可以点：会另存成「…_第1笔 / …_第2笔」两张图，各自裁剪、各自读金额（原图不动）"));
  reg("split", split);
  auto* canvas = new QScrollArea(centre);
  canvas->setFrameShape(QFrame::NoFrame);
  // A canvas zoomed past 100 % is wider than the column.
  canvas->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Unlike the action strip, this area resizes its widget to the viewport, so the page view
  // follows the width of the column until its own minimum size is larger.
  canvas->setWidgetResizable(true);
  QPalette canvas_palette = canvas->palette();
  canvas_palette.setColor(QPalette::Window, theme::BG_CANVAS());
  canvas->setPalette(canvas_palette);
  canvas->setAutoFillBackground(true);
  page_view_ = new PageView();
  canvas->setWidget(page_view_);
  page_view_->enable_drop();
  canvas->show();
  reg("canvas", canvas);
  build_crop_view(centre);
  auto* add_page = button(centre, {}, QStringLiteral("+ 新增页"));
  QObject::connect(add_page, &QPushButton::clicked, this, [this] { addBlankPage_(); });
  reg("add_page", add_page);
  auto* remove_page = button(centre, {}, QStringLiteral("− 减少页"));
  QObject::connect(remove_page, &QPushButton::clicked, this, [this] { removeBlankPage_(); });
  reg("remove_page", remove_page);
  page_view_->onLock = [this](int page, int zone, bool locked) { zone_locked(page, zone, locked); };
  page_view_->onEditTotal = [this](int page, int zone) { edit_zone_total(page, zone); };
  wire_canvas();
  wire_item_menus();
  wire_learning();
  reg("blank_info", label(centre, {}, QStringLiteral("追加页：0 张"), dim_small));
  reg("fullscreen", button(centre, {}, QStringLiteral("⤢ 全屏")));

  // Right column: settings sections and the dock, rebuilt when its width changes.
  auto* right = panel(content_, {}, theme::BG_PANEL());
  reg("right_panel", right);
  build_right_column();
  // "sort" sits in the left column, which is not rebuilt with the settings, so it is wired here.
  // Adding it to the list in build_right_column would connect it again after every drag of the
  // right divider.
  wire_setting_controls({"sort"});

  // The dividers are created after the three panels because later siblings lie on top; beneath the
  // panels their narrow strips could not be grabbed.
  auto* left_divider = new Divider(content_);
  left_divider->on_drag = [this](int dx) { drag_left_divider(dx); };
  // While the drag lasts only the placement changes; the preview is marked stale and scheduled
  // once the mouse is released.
  left_divider->on_drag_end = [this] {
    preview.dirty = true;
    schedule_preview();
  };
  left_divider->show();
  reg("left_divider", left_divider);
  auto* right_divider = new Divider(content_);
  right_divider->on_drag = [this](int dx) { drag_right_divider(dx); };
  // The order matters here. The column is rebuilt at its new width, the fresh controls take their
  // values from the project, and relayout gives the new scroll area and dock their places. Without
  // the second step the controls would show their starting values instead of the project's.
  right_divider->on_drag_end = [this] {
    build_right_column();
    apply_project_to_controls();
    relayout();
    refresh_stats();
    preview.dirty = true;
    render_preview();
  };
  right_divider->show();
  reg("right_divider", right_divider);
  reg("left_sep", v_separator(content_, {}));
  reg("right_sep", v_separator(content_, {}));

  // Footer.
  auto* footer = panel(content_, {}, theme::BG_CHROME());
  reg("footer", footer);
  reg("footer_sep", separator(footer, {}));
  auto* pill = new PillView(footer);
  pill->show();
  reg("status_pill", pill);
  auto* light = new StatusLight(footer);
  light->show();
  reg("light", light);
  auto* status = label(footer, {}, QString::fromUtf8(FIRST_STATUS), centred);
  status->setAlignment(Qt::AlignCenter);
  reg("status", status);
  reg("progress", progress(footer, {}));
  status_text_ = FIRST_STATUS;

  // Made once and owned by the controller, so it outlives a rebuilt content view. Each resize
  // restarts it: with resizes at 0, 100 and 200 ms the preview is drawn once, at about 800 ms.
  if (!resize_timer_) {
    resize_timer_ = new QTimer(this);
    resize_timer_->setSingleShot(true);
    resize_timer_->setInterval(600);
    connect(resize_timer_, &QTimer::timeout, this, [this] {
      // Mode and items are checked when the timer fires, not when it starts, as the user may have
      // changed tabs or emptied the list in between.
      if (shell.mode == "page" && !project.items.empty()) {
        preview.dirty = true;
        render_preview();
      }
    });
  }

  window_->setCentralWidget(content_);
  // The window's height includes the menu bar. Adding the bar's height, for example 780 + 24 =
  // 804, leaves the content its intended 780.
  const int menu_h = window_->menuBar()->sizeHint().height();
  window_->resize(theme::WINDOW_W, theme::WINDOW_H + menu_h);
  window_->move(80, 80);
  // Placed before showing, so the window does not appear with its controls unplaced. The second
  // call after refresh_all is needed because refreshed texts can change the widths that the
  // placement measures.
  relayout();
  window_->show();
  window_->raise();
  window_->activateWindow();
  refresh_all();
  relayout();
}

// Discards and recreates all that the settings column and the dock contain. It runs when the
// window is built and after a drag of the right divider. New controls start with default values,
// so a caller that already has a project must follow with apply_project_to_controls.
void AppController::build_right_column() {
  QWidget* right = control("right_panel");
  if (!right) return;
  // deleteLater leaves the list of children unchanged during this loop, whereas a direct delete
  // would alter the list being walked. The old widgets live on until control returns to the event
  // loop.
  for (QObject* child : right->children()) {
    if (auto* widget = qobject_cast<QWidget*>(child)) widget->deleteLater();
  }
  // These three lists hold pointers to the widgets just given up for deletion, and must be emptied
  // before anything lays the column out again.
  sections_.clear();
  right_fits_.clear();
  dock_rows_.clear();
  // A margin of 14 on each side: a column of 322 leaves rows of 294.
  const int inner_w = shell.right_w - 28;
  auto* scroll = new QScrollArea(right);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(false);
  settings_panel_ = new PanelView(nullptr, theme::BG_PANEL());
  scroll->setWidget(settings_panel_);
  scroll->show();
  reg("settings_scroll", scroll);
  QWidget* host = settings_panel_;

  // Opens a section that collects the rows added after it: row_of appends to the last section in
  // the list. A section must therefore exist before its first row, and moving an add_section call
  // moves rows from one section to another.
  auto add_section = [&](const char* title, bool expanded) {
    Section section;
    section.title = QString::fromUtf8(title);
    section.expanded = expanded;
    auto* toggle = section_toggle(host, QRect(8, 0, shell.right_w - 16, 24), section.title, expanded);
    // The index is captured, not a reference, because `sections_` may move its elements as it
    // grows.
    const std::size_t index = sections_.size();
    QObject::connect(toggle, &QPushButton::clicked, this, [this, index] {
      // An old toggle waiting for its deletion can outlive the cleared list, so the index is
      // checked before use.
      if (index >= sections_.size()) return;
      sections_[index].expanded = !sections_[index].expanded;
      if (auto* b = qobject_cast<QPushButton*>(sections_[index].toggle)) {
        b->setText(section_title(sections_[index].title, sections_[index].expanded));
      }
      layout_sections();
    });
    section.toggle = toggle;
    sections_.push_back(section);
  };
  auto row_of = [&](QWidget* widget, int height) { sections_.back().rows.emplace_back(widget, height); };
  auto labelled_popup = [&](const std::string& key, const char* title, const QStringList& titles) {
    auto* row = new QWidget(host);
    label(row, QRect(0, 3, 82, 20), QString::fromUtf8(title));
    auto* box = popup(row, QRect(86, 0, inner_w - 86, 26), titles, 0);
    reg(key, box);
    // Rows are built for the column's width at that moment; layout_sections runs these functions
    // again with the width that is really left. In a row of 294 the popup starts at 86 and is 208
    // wide.
    right_fits_.push_back([box](int w) { box->setGeometry(86, 0, w - 86, 26); });
    row->show();
    row_of(row, 28);
  };
  auto check_row = [&](const std::string& key, const char* title, bool on) {
    auto* box = checkbox(host, QRect(0, 0, inner_w, 22), QString::fromUtf8(title), on);
    reg(key, box);
    right_fits_.push_back([box, full = QString::fromUtf8(title)](int w) { wrap_check_title(box, full, w); });
    row_of(box, 24);
  };
  auto slider_row_of = [&](const std::string& key, const QString& title, double lo, double hi, double factor,
                           const std::string& format, std::optional<int> frame) {
    auto* row = new QWidget(host);
    SliderRow slider_row;
    slider_row.title_label = label(row, QRect(0, 2, 82, 20), title);
    // The slider starts at its lower bound; the real value comes from apply_project_to_controls.
    slider_row.slider = slider(row, QRect(86, 0, inner_w - 86 - 62, 24), lo, hi, lo);
    LabelStyle value_style;
    value_style.align = Qt::AlignRight;
    slider_row.value_label = label(row, QRect(inner_w - 58, 2, 58, 20), {}, value_style);
    slider_row.factor = factor;
    slider_row.format = format;
    slider_row.frame_index = frame;
    auto* value_label = slider_row.value_label;
    auto* the_slider = slider_row.slider;
    reg_slider(key, slider_row);
    // The row is looked up by key when the slider moves, because `slider_row` here is a local that
    // is gone by then.
    QObject::connect(the_slider, &ValueSlider::value_changed, this, [this, key] {
      if (const SliderRow* r = this->slider_row(key)) r->refresh();
    });
    // Keeps 4 pixels between slider and value: at a width of 294 the slider covers 86 to 232 and
    // the value label 236 to 294.
    right_fits_.push_back([value_label, the_slider](int w) {
      the_slider->setGeometry(86, 0, w - 86 - 62, 24);
      value_label->setGeometry(w - 58, 2, 58, 20);
    });
    row->show();
    row_of(row, 28);
  };

  add_section("截图设置", true);
  labelled_popup("preset", "预设", titles_of(crop_preset_names()));
  check_row("trim_top", "自动切掉状态栏 / 标题栏", true);
  check_row("trim_bottom", "去掉底部链接行", true);

  add_section("科目与网格", true);
  labelled_popup("cols", "每行", titles_of(col_choices()));
  labelled_popup("rows", "每页", titles_of(row_choices()));
  labelled_popup("page", "纸张", titles_of(page_labels()));
  // All sixteen rows are built whatever the page count, and layout_sections hides those beyond the
  // pages in use. Keys and frame indexes count from 0 and titles from 1, so "scale0" is shown as
  // frame 1.
  for (int i = 0; i < 16; ++i) {
    slider_row_of("scale" + std::to_string(i), QStringLiteral("%1框图片大小").arg(i + 1), 0.4, 2.0, 100, "%.0f%%", i);
  }

  add_section("对齐方式", true);
  auto* grid = new QWidget(host);
  std::vector<QPushButton*> align_buttons;
  for (int i = 0; i < 9; ++i) {
    auto* b = button(grid, {}, qs(aligns()[std::size_t(i)].first));
    b->setProperty("align_index", i);
    QObject::connect(b, &QPushButton::clicked, this, [this, i] { alignZone_(i); });
    reg("align_" + std::to_string(i), b);
    align_buttons.push_back(b);
  }
  // Three cells with two gaps of 4 share the width: 294 gives (294 - 8) / 3 = 95. Button 5 is
  // column 2 of row 1, so it lands at x 198, y 30. Three rows of 30 make the 90 passed to row_of.
  right_fits_.push_back([align_buttons](int w) {
    const int cell_w = (w - 8) / 3;
    for (int i = 0; i < 9; ++i) align_buttons[std::size_t(i)]->setGeometry((i % 3) * (cell_w + 4), (i / 3) * 30, cell_w, 26);
  });
  grid->show();
  row_of(grid, 90);
  // The starting state comes from `shell`, so the choice survives a rebuild of the column. "ocr"
  // and "auto_rename" below likewise start from the controller's own fields.
  check_row("align_all", "全选框（批量：所有有图的框一起对齐）", shell.align_all);

  add_section("更多排版", false);
  check_row("cut_line", "分割线（上下两个框，对折割开）", true);
  check_row("totals", "每框右下角印金额合计", true);
  check_row("ocr", "自动识别金额（本地 OCR，用于合计）", use_ocr);
  slider_row_of("gutter", QStringLiteral("中缝宽度"), 2, 20, 1, "%.0f mm", std::nullopt);
  slider_row_of("gap", QStringLiteral("图片间距"), 0, 8, 1, "%.1f mm", std::nullopt);
  slider_row_of("margin", QStringLiteral("页边距"), 4, 20, 1, "%.0f mm", std::nullopt);

  add_section("打印与文字", false);
  check_row("page_number", "显示页码", false);
  check_row("border", "图片描边", true);
  check_row("lossless", "PDF 无损压缩", true);
  check_row("check_page", "末尾附「付款凭证·校验页」", false);
  labelled_popup("caption", "图下文字", titles_of(caption_titles()));
  {
    // The page title, labelled like the rows around it and saying what it is while empty.
    auto* row = new QWidget(host);
    label(row, QRect(0, 2, 82, 20), QStringLiteral("页眉标题"));
    TextFieldOptions options;
    options.placeholder = QStringLiteral("印在每页顶部，可留空");
    auto* field = textfield(row, QRect(86, 0, inner_w - 86, 24), {}, options);
    reg("title", field);
    right_fits_.push_back([field](int w) { field->setGeometry(86, 0, w - 86, 24); });
    row->show();
    row_of(row, 28);
  }
  slider_row_of("dpi", QStringLiteral("导出精度"), 150, 600, 1, "%.0f dpi", std::nullopt);
  LabelStyle dim_small;
  dim_small.size = 11;
  dim_small.dim = true;
  reg("clarity", label(host, QRect(0, 0, inner_w, 20), QStringLiteral("最小有效精度：—"), dim_small));
  row_of(control("clarity"), 22);

  add_section("高级", false);
  slider_row_of("status_ratio", QStringLiteral("顶部切除"), 0, 0.16, 100, "%.0f%%", std::nullopt);
  slider_row_of("ink_tol", QStringLiteral("识别敏感度"), 6, 70, 1, "%.0f", std::nullopt);
  slider_row_of("pad", QStringLiteral("留白"), 0, 40, 1, "%.0f px", std::nullopt);
  check_row("auto_rename", "自动把文件名规范成「原图实际转账日期_类型_金额」", switches.auto_rename);
  auto* redetect = button(host, QRect(0, 0, 140, 26), QStringLiteral("重新识别本张"));
  connect(redetect, &QPushButton::clicked, this, [this] { redetect_current(); });
  row_of(redetect, 30);

  // Dock.
  auto* dock = panel(right, {}, theme::BG_DOCK());
  // The dock is a child of the column and not of the scrolled panel, so the export buttons stay in
  // view while the settings scroll.
  reg("dock", dock);
  reg("dock_sep", separator(dock, {}));
  ButtonOptions accent;
  accent.accent = true;
  auto* pdf = button(dock, QRect(14, 10, shell.right_w - 28, 32), QStringLiteral("一键导出 PDF（原生分辨率）"), accent);
  pdf->setToolTip(QStringLiteral("把当前排版导出成文件"));
  reg("export_pdf", pdf);
  // Creates one row of buttons and remembers it for layout_dock, which places the rows from top to
  // bottom in the order of these calls. An empty key leaves a button unregistered.
  auto dock_row = [&](const std::vector<std::pair<std::string, QString>>& entries) {
    std::vector<QPushButton*> buttons;
    for (const auto& [key, title] : entries) {
      auto* b = button(dock, {}, title);
      if (!key.empty()) reg(key, b);
      buttons.push_back(b);
    }
    dock_rows_.push_back(buttons);
  };
  dock_row({{"export_png", QStringLiteral("导出分页图")}, {"export_ledger", QStringLiteral("导出台账")}, {"print", QStringLiteral("打印")}});
  control("export_png")->setToolTip(QStringLiteral("把当前排版导出成文件"));
  dock_row({{"templates", QStringLiteral("报销模板")}, {"open_input", QStringLiteral("打开待处理文件夹")},
            {"open_output", QStringLiteral("打开输出文件夹")}});
  wire_export_buttons();
  LabelStyle summary_style = dim_small;
  summary_style.wrap = true;
  reg("summary", label(dock, QRect(14, 106, shell.right_w - 28, 50), {}, summary_style));
  // Created after the scroll area, so it lies above it; relayout gives both the same rectangle. It
  // starts hidden, and closing it only hides it again, so the same object serves the next image.
  right_preview_ = new RightPreview(right);
  right_preview_->hide();
  right_preview_->on_close = [this] { right_preview_->hide(); };
  reg("right_preview", right_preview_);
  // Connected after the box has its starting state, so building the column does not trigger an
  // alignment. `toggled` also fires when code changes the box, not just on a click.
  QObject::connect(control_as<QCheckBox>("align_all"), &QCheckBox::toggled, this, [this] { alignAllChanged_(); });
  // Keys of the controls created above, which must be registered before they are wired. The old
  // connections vanish with the old widgets, so each rebuild wires them again. "align_all" is left
  // out because it has its own handler above.
  std::vector<std::string> setting_keys{"preset", "trim_top", "trim_bottom", "cols", "rows", "page", "cut_line",
                                        "totals", "ocr", "gutter", "gap", "margin", "page_number", "border",
                                        "lossless", "check_page", "caption", "title", "dpi", "status_ratio",
                                        "ink_tol", "pad", "auto_rename"};
  for (int i = 0; i < 16; ++i) setting_keys.push_back("scale" + std::to_string(i));
  wire_setting_controls(setting_keys);
  wire_print_actions();
  layout_sections();
}

void AppController::layout_dock() {
  if (auto* pdf = control("export_pdf")) pdf->setGeometry(14, 10, shell.right_w - 28, 32);
  // A dock row shares its width by the titles' needs; a column too narrow for them gets a smaller
  // font rather than cut titles.
  int y = 48;
  for (const std::vector<QPushButton*>& buttons : dock_rows_) {
    if (buttons.empty()) continue;
    // With a column of 322 and three buttons this is 322 - 28 - 2 × 4 = 286, the gaps between
    // buttons already taken off.
    const int available = shell.right_w - 28 - 4 * int(buttons.size() - 1);
    std::vector<int> widths;
    // Every pass starts again at the normal size, so a column made wider gets its larger text
    // back. The fonts are really set on the buttons, since the widths are measured from them. If
    // not even 8 pixels fit, the loop ends with the widths of that size.
    for (int pixel = theme::M_SIZE; pixel >= 8; --pixel) {
      widths.clear();
      int total = 0;
      for (QPushButton* b : buttons) {
        QFont font = b->font();
        font.setPixelSize(pixel);
        b->setFont(font);
        widths.push_back(b->fontMetrics().horizontalAdvance(b->text()) + 10);
        total += widths.back();
      }
      if (total <= available) break;
    }
    int total = 0;
    for (int w : widths) total += w;
    // Spare width is divided evenly: needs of 70, 60 and 40 out of 286 leave 116, so each button
    // gains 38 and the rounding rest stays at the right. The lower bound of 0 keeps a row that is
    // too wide from shrinking its buttons below their titles.
    const int spare = std::max(0, available - total) / int(buttons.size());
    int x = 14;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      buttons[i]->setGeometry(x, y, widths[i] + spare, 26);
      x += widths[i] + spare + 4;
    }
    // Rows start at 48 and 78, and the second ends at 104, just above the summary at 106. Another
    // row needs the summary moved down and the dock made higher.
    y += 30;
  }
  if (auto* summary = control("summary")) summary->setGeometry(14, 106, shell.right_w - 28, DOCK_H - 106 - 4);
}

// Settles the width of the rows first, because that decides which titles wrap, and then stacks
// sections and rows from the top. It reads the height of the scroll area, so relayout places that
// area before calling this.
void AppController::layout_sections() {
  if (!settings_panel_) return;
  // Two frames per page, kept between 2 and 16: no pages yet still shows 2 sliders, three pages
  // show 6, ten pages show 16.
  auto visible_frame_rows = std::clamp(2 * actions.last_pages, 2, 16);
  // A section knows its rows only as widgets, so a frame slider is recognised by its parent being
  // the row. Rows without such a slider are shown.
  auto shown = [&](QWidget* widget) {
    for (int i = visible_frame_rows; i < 16; ++i) {
      const SliderRow* row = slider_row("scale" + std::to_string(i));
      if (row && row->slider && row->slider->parentWidget() == widget) return false;
    }
    return true;
  };
  // A row is as high as its table height, or as its control needs (a title on two lines).
  auto row_height = [](QWidget* widget, int row_h) {
    return qobject_cast<QCheckBox*>(widget) ? std::max(row_h, widget->sizeHint().height() + 2) : row_h;
  };
  // Adds up the same distances as the placement loop below, and the two must be changed together;
  // otherwise the decision about the scroll bar is made for a height the panel does not have. A
  // collapsed section counts 24 + 4 + 8 = 36.
  auto panel_height = [&] {
    int height = 12;
    for (const Section& section : sections_) {
      height += 24 + 4;
      for (const auto& [widget, row_h] : section.rows) {
        if (section.expanded && shown(widget)) height += row_height(widget, row_h) + 2;
      }
      height += 8;
    }
    return height + 12;
  };
  // A panel taller than its scroll area loses the scroll bar's width (Linux scroll bars are not
  // overlaid), and every row must fit in what is left; narrower rows may wrap and grow taller.
  auto* scroll = control_as<QScrollArea>("settings_scroll");
  int panel_w = shell.right_w;
  // The first pass fits the rows to the full width. If the panel is then too tall, the width loses
  // the scroll bar and a second pass fits the rows once more: 322 less a bar of 16 gives 306, with
  // rows of 278. The second pass does not measure again, so the width cannot swing back and forth.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& fit : right_fits_) fit(panel_w - 28);
    if (pass == 0 && scroll && panel_height() > scroll->height()) {
      panel_w = shell.right_w - scroll->verticalScrollBar()->sizeHint().width();
    } else {
      break;
    }
  }
  const int inner_w = panel_w - 28;
  int y = 12;
  for (Section& section : sections_) {
    section.toggle->setGeometry(8, y, panel_w - 16, 24);
    y += 24 + 4;
    for (auto& [widget, row_h] : section.rows) {
      // A hidden row takes no height, so the rows after it move up.
      const bool visible = section.expanded && shown(widget);
      widget->setVisible(visible);
      if (!visible) continue;
      const int h = row_height(widget, row_h);
      widget->setGeometry(14, y, inner_w, h);
      y += h + 2;
    }
    y += 8;
  }
  // The scroll area does not resize this panel itself; its height here sets how far the settings
  // can scroll.
  settings_panel_->resize(panel_w, y + 12);
  layout_dock();
}

// Only the placement follows the mouse, so the column can be dragged smoothly; the limits hold on
// every step. From 288, a move of 50 gives 338, and a move of 200 stops at 420.
void AppController::drag_left_divider(int dx) {
  shell.left_w = std::clamp(shell.left_w + dx, 200, 420);
  relayout();
}

void AppController::drag_right_divider(int dx) {
  const int width = content_ ? content_->width() : theme::WINDOW_W;
  // The centre keeps 380 if it can. In a window of 1200 with a left column of 288 that would allow
  // 532, so the limit is 470; at 900 it would allow 232, so the limit is 268. The outer max also
  // keeps the upper bound from falling below the lower one, which std::clamp requires.
  const int upper = std::max(268, std::min(470, width - shell.left_w - 380));
  // The divider is on the left edge of the column, so a move to the right makes the column
  // narrower; hence the minus.
  shell.right_w = std::clamp(shell.right_w - dx, 268, upper);
  // The result of a drag becomes the wanted width. relayout starts from it each time, so a window
  // that is narrowed and widened again returns to this value.
  shell.right_w_wanted = shell.right_w;
  relayout();
}

void AppController::reload_list() {
  if (!list_model_) return;
  // Rows are found again by path: a rescan or a delete moves items to other rows.
  const std::vector<std::string> selected = selected_paths();
  // Like the selection above, this path has to be read before the reload, while the model still
  // shows the old rows.
  const std::string current_path = list_model_->shown_path(list.current);
  // Thumbnails stay: they are keyed by file and modification time, which a reload rarely changes.
  list_model_->reload();
  if (!table_) return;
  // Zero means that nothing was selected or that no selected item is left. If row 4 was deleted
  // and `list.current` is still 4, the item that moved up into that row is selected. An index past
  // the end selects nothing.
  if (select_paths(selected, current_path) == 0 && list.current >= 0 && list.current < list_model_->rowCount()) {
    // The row that took a removed item's place: chosen by the program, so like every selection
    // the program makes it neither scrolls the canvas nor opens the source image.
    const QScopedValueRollback quiet_scroll(list.canvas_scroll_suppressed, true);
    const QScopedValueRollback quiet_magnifier(list.magnifier_suppressed, true);
    table_->selectRow(list.current);
  }
}

std::vector<std::string> AppController::selected_paths() const {
  std::vector<std::string> paths;
  if (!table_ || !list_model_) return paths;
  std::vector<int> rows;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows()) rows.push_back(index.row());
  // Qt does not promise an order for the selected rows; sorting returns the paths from top to
  // bottom as the list shows them.
  std::sort(rows.begin(), rows.end());
  for (int row : rows) {
    if (std::string path = list_model_->shown_path(row); !path.empty()) paths.push_back(std::move(path));
  }
  return paths;
}

// Selects the rows of the given paths and returns how many were found, ignoring unknown paths. An
// empty list returns 0 and leaves the selection alone, whereas a list with no match clears the
// selection before it returns 0.
int AppController::select_paths(const std::vector<std::string>& paths, const std::string& current_path) {
  if (!table_ || !list_model_ || paths.empty()) return 0;
  std::unordered_map<std::string, int> row_of;
  // emplace keeps the first entry, so if a path occurs twice the upper row is the one found.
  for (std::size_t i = 0; i < project.items.size(); ++i) row_of.emplace(project.items[i].path, static_cast<int>(i));
  // An ordered set: repeated paths count once, and its first element is the topmost row.
  std::set<int> rows;
  for (const std::string& path : paths) {
    if (const auto found = row_of.find(path); found != row_of.end()) rows.insert(found->second);
  }
  // A selection the program makes neither scrolls the canvas nor opens a source image.
  const QScopedValueRollback quiet_scroll(list.canvas_scroll_suppressed, true);
  const QScopedValueRollback quiet_magnifier(list.magnifier_suppressed, true);
  QItemSelection selection;
  for (int row : rows) selection.select(list_model_->index(row, 0), list_model_->index(row, 2));
  // Selection signals run their slots at once, which is why both guards are already in place here.
  // One combined selection replaces the old one in a single step instead of row by row.
  table_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  if (rows.empty()) return 0;
  const auto wanted = row_of.find(current_path);
  // The wanted item becomes current only if it belongs to the new selection. With rows 2 and 5
  // selected, a wanted path in row 5 gives 5, while one in row 7 or an unknown one gives 2.
  list.current = wanted != row_of.end() && rows.count(wanted->second) ? wanted->second : *rows.begin();
  // NoUpdate moves the current cell without touching the selection, which would otherwise shrink
  // to a single row.
  table_->selectionModel()->setCurrentIndex(list_model_->index(list.current, 2), QItemSelectionModel::NoUpdate);
  if (page_view_) page_view_->set_selected(project.items[std::size_t(list.current)].path);
  table_->scrollTo(list_model_->index(list.current, 0));
  return static_cast<int>(rows.size());
}

// Called from the content's resize event. Exceptions stop here because Qt does not support them
// passing through its event handling.
void AppController::on_window_resized() {
  try {
    relayout();
    // relayout has already passed the column's width to the pages; this repeats it with the width
    // the view really got inside its scroll area.
    if (page_view_) page_view_->relayout_pages(page_view_->width());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "relayout 失败: %s\n", error.what());
  }
  // The timer is created late in build_window, so a resize before that finds none. Restarting it
  // puts the drawing off until the resizing pauses.
  if (resize_timer_) resize_timer_->start();
}

void AppController::relayout_top_bar(int width) {
  auto put = [this](const char* key, const QRect& frame) {
    if (QWidget* w = control(key)) w->setGeometry(frame);
  };
  const int h = 28;
  const int y = (TOP_BAR_H - h) / 2;
  int x = 12;
  // The titles carry the label of the next step and change with the history, which is why
  // update_undo_buttons calls relayout. The limits keep a long label from pushing the rest aside:
  // a need of 50 becomes 70 and one of 140 becomes 110.
  for (const char* key : {"undo", "redo"}) {
    const int w = std::clamp(natural_width(control(key)) + 10, 70, 110);
    put(key, QRect(x, y, w, h));
    x += w + 4;
  }
  x += 4;
  put("tb_sep1", QRect(x, 12, 1, TOP_BAR_H - 24));
  x += 8;
  const int src_w = std::max(60, natural_width(control("tb_src")) + 8);
  put("tb_src", QRect(x, y, src_w, h));
  x += src_w + 6;
  const int rescan_w = std::max(60, natural_width(control("tb_rescan")) + 8);
  put("tb_rescan", QRect(x, y, rescan_w, h));
  x += rescan_w + 8;
  // Leaves 380 for what follows on the right: at a width of 1200 with x at 400 the source label
  // gets 420. In a narrow window the minimum of 90 applies.
  const int src_label_w = std::max(90, width - x - 380);
  put("src_label", QRect(x, 16, src_label_w, 20));
  x += src_label_w + 8;
  put("tb_sep2", QRect(x, 12, 1, TOP_BAR_H - 24));
  x += 8;
  const int out_w = std::max(60, natural_width(control("tb_out")) + 8);
  put("tb_out", QRect(x, y, out_w, h));
  x += out_w + 6;
  put("out_label", QRect(x, 16, std::max(80, width - x - 130), 20));
  // A path wider than its label is cut in the middle with "…"; the whole path is the tool tip.
  refresh_labels();
}

void AppController::relayout_left(int column_h) {
  auto put = [this](const char* key, const QRect& frame) {
    if (QWidget* w = control(key)) w->setGeometry(frame);
  };
  const int remember_w = natural_width(control("remember_size")) + 4;
  put("list_title", QRect(12, 8, shell.left_w - 24 - remember_w - 4, 22));
  put("remember_size", QRect(shell.left_w - 12 - remember_w, 6, remember_w, 24));
  put("search", QRect(8, 32, shell.left_w - 16 - 104, 22));
  put("sort", QRect(shell.left_w - 8 - 100, 31, 100, 24));
  // 58 above the list and 276 below it: a column of 650 gives a list of 316. The tools start 268
  // above the bottom, which leaves 8 pixels between list and strip.
  const int list_h = std::max(100, column_h - 58 - 276);
  put("list", QRect(0, 58, shell.left_w, list_h));
  if (table_) {
    // The name column ends where the vertical scroll bar begins, so that the middle of a name is
    // cut ("…"), never its amount and extension under the bar.
    const bool overlay = table_->style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, table_);
    // Transient scroll bars are drawn over the content and need no room; others get at least 14
    // pixels.
    const int bar = overlay ? 0 : std::max(14, table_->verticalScrollBar()->sizeHint().width());
    table_->setColumnWidth(0, 20);
    table_->setColumnWidth(1, 38);
    // The name column takes what the two fixed columns (20 + 38), the frame and the scroll bar
    // leave: 288 - 58 - 2 - 14 - 1 = 213 with a frame of 1 and a bar of 14.
    table_->setColumnWidth(2, std::max(60, shell.left_w - 58 - 2 * table_->frameWidth() - bar - 1));
    // Never wider than the list: a click on a name must not scroll the check boxes out of sight.
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->horizontalHeader()->setStretchLastSection(true);
  }
  // The action strip: every button as wide as its widest title, scrolling when the column is narrow.
  const int block_y = column_h - 268;
  int x = 0;
  int button_h = 24;
  auto* strip = control_as<QScrollArea>("action_strip");
  for (const char* key : {"btn_duplicate", "btn_subject", "select_toggle", "btn_delete"}) {
    auto* b = control_as<QPushButton>(key);
    if (!b) continue;
    int w = title_width(b, b->text());
    // This button switches between two titles, so it gets the width of the longer one and its
    // neighbours stay put when the title changes.
    if (std::string(key) == "select_toggle") w = std::max({w, title_width(b, QStringLiteral("全不选")), title_width(b, QStringLiteral("全选"))});
    w = std::max(34, w + 2);
    button_h = std::max(button_h, b->sizeHint().height());
    b->setGeometry(x, 0, w, b->sizeHint().height());
    x += w + 4;
  }
  if (strip && strip->widget()) {
    strip->widget()->resize(x, button_h);
    const int bar = strip->horizontalScrollBar()->sizeHint().height();
    // `x` is the width of all the buttons with their gaps. Once it passes the visible width the
    // strip grows by the height of the scroll bar, so that the bar does not cover the buttons.
    strip->setGeometry(8, block_y, shell.left_w - 16, button_h + (x > shell.left_w - 16 ? bar : 0));
  }
  // What the strip needs beyond 24 pixels moves the lines below it down, and the history text
  // gives up the same amount. With an extra of 18 the history starts at 86 instead of 68 and is
  // 122 high instead of 140; both end at 208, so the learning buttons do not move.
  const int extra = std::max(0, button_h - 24) + (strip && x > shell.left_w - 16 ? strip->horizontalScrollBar()->sizeHint().height() : 0);
  put("dup_info", QRect(12, block_y + 28 + extra, shell.left_w - 24, 14));
  put("list_record_sep", QRect(0, block_y + 42 + extra, shell.left_w, 1));
  put("history_title", QRect(8, block_y + 48 + extra, shell.left_w - 16, 18));
  put("history", QRect(12, block_y + 68 + extra, shell.left_w - 24, std::max(20, 140 - extra)));
  const int third = (shell.left_w - 16 - 8) / 3;
  for (int i = 0; i < 3; ++i) {
    put(("learn_" + std::to_string(i)).c_str(), QRect(8 + i * (third + 4), block_y + 268 - 48, third, 28));
  }
}

void AppController::relayout_centre(int centre_w, int column_h) {
  auto put = [this](const char* key, const QRect& frame) {
    if (QWidget* w = control(key)) w->setGeometry(frame);
  };
  // First row: the tabs and two buttons, wrapping onto new rows before they pass the edge.
  int x = 12;
  int y = 12;
  const std::vector<std::pair<const char*, int>> first{{"tabs", 234}, {"refresh", 96}, {"smart", 88}};
  for (const auto& [key, least] : first) {
    const int w = std::string(key) == "tabs" ? 234 : std::max(least, natural_width(control(key)) + 8);
    // The test for `x` keeps a control from wrapping when it is first in its row. At a centre
    // width of 380 the tabs end at 246 and a refresh button of 96 at 350; a smart button of 88
    // would end at 446, past 372, so it moves to the next row.
    if (x > 12 && x + w > centre_w - 8) {
      x = 12;
      y += 28 + 8;
    }
    put(key, QRect(x, y, w, 28));
    x += w + 8;
  }
  y += 28 + 4;
  // The type hint takes 120 to 238 pixels at the right edge, and the general hint gets the rest of
  // the line. The latter is refitted after its width is set, since the text depends on it.
  const int type_w = std::min(238, std::max(120, natural_width(control("type_hint"))));
  put("type_hint", QRect(centre_w - 12 - type_w, y, type_w, 18));
  put("center_hint", QRect(12, y, std::max(40, centre_w - 24 - type_w - 8), 18));
  refit_text(control_as<QLabel>("center_hint"));
  const int hint_bottom = y + 18 + 2;
  // The crop tool strip wraps within the panel less 8 on each side.
  QWidget* tools = control("crop_tools");
  int strip_h = 0;
  if (tools) {
    int tx = 0;
    int ty = 0;
    const int limit = centre_w - 16;
    for (QObject* child : tools->children()) {
      auto* b = qobject_cast<QPushButton*>(child);
      if (!b) continue;
      const int w = std::max(56, natural_width(b) + 2);
      if (tx > 0 && tx + w > limit) {
        tx = 0;
        ty += 22 + 4;
      }
      b->setGeometry(tx, ty, w, 22);
      tx += w + 4;
    }
    // One row of tools gives 26 and two rows give 52. The canvas starts below the real height, so
    // a strip that wraps pushes it down.
    strip_h = ty + 22 + 4;
    tools->setGeometry(8, std::max(56, hint_bottom), limit, strip_h);
  }
  const int base = std::max(56, hint_bottom);
  const bool tools_shown = tools && shell.mode == "crop";
  if (tools) tools->setVisible(tools_shown);
  // At least 28 is reserved for the tools: a strip of 26 moves the canvas by 28 and one of 52
  // moves it by 52. On the print tab the canvas starts right below the hints.
  const int top = tools_shown ? base + 28 + std::max(0, strip_h - 28) : base;
  const int canvas_h = std::max(160, column_h - top - 34);
  put("canvas", QRect(0, top, centre_w, canvas_h));
  if (QWidget* canvas = control("canvas")) canvas->setVisible(shell.mode != "crop");
  // Crop view and canvas share the same band of the column, and the mode decides which one is
  // visible. Both get their geometry either way, so a change of mode needs no other measurements.
  if (crop_view) {
    crop_view->setGeometry(12, top, std::max(40, centre_w - 24), canvas_h);
    crop_view->setVisible(shell.mode == "crop");
  }
  if (page_view_) page_view_->relayout_pages(centre_w);
  const int strip_y = top + canvas_h + 4;
  const int add_w = std::max(80, natural_width(control("add_page")) + 8);
  put("add_page", QRect(12, strip_y, add_w, 26));
  const int remove_w = std::max(80, natural_width(control("remove_page")) + 8);
  put("remove_page", QRect(12 + add_w + 6, strip_y, remove_w, 26));
  // Starts at a fixed 276 and ends 108 before the right edge, which leaves 8 pixels to the
  // full-screen button.
  put("blank_info", QRect(276, strip_y + 5, std::max(80, centre_w - 384), 18));
  put("fullscreen", QRect(centre_w - 100, strip_y, std::max(88, natural_width(control("fullscreen")) + 8), 26));
}

// Derives the whole placement from the content's size and the widths in `shell`, so it can be
// called at any time after the content exists and gives the same result when repeated. Resizing,
// dragging a divider and a changed undo label all end here.
void AppController::relayout() {
  if (!content_) return;
  const int width = std::max(900, content_->width());
  const int height = std::max(600, content_->height());
  // The settings column gives way to a narrow window and takes the chosen width back later.
  shell.right_w = std::max(268, std::min(shell.right_w_wanted, std::max(268, width - shell.left_w - 380)));
  // The centre takes what the side columns leave. At 1200 that is 1200 - 288 - 322 = 590. At 950
  // the settings column first shrinks to 950 - 288 - 380 = 282 and the centre gets 380.
  const int centre_w = std::max(380, width - shell.left_w - shell.right_w);
  const int column_h = std::max(240, height - TOP_BAR_H - FOOTER_H);
  auto put = [this](const char* key, const QRect& frame) {
    if (QWidget* w = control(key)) w->setGeometry(frame);
  };
  put("top_bar", QRect(0, 0, width, TOP_BAR_H));
  put("top_sep", QRect(0, TOP_BAR_H - 1, width, 1));
  relayout_top_bar(width);
  put("left_panel", QRect(0, TOP_BAR_H, shell.left_w, column_h));
  relayout_left(column_h);
  put("centre_panel", QRect(shell.left_w, TOP_BAR_H, centre_w, column_h));
  relayout_centre(centre_w, column_h);
  put("right_panel", QRect(shell.left_w + centre_w, TOP_BAR_H, shell.right_w, column_h));
  const int settings_h = std::max(120, column_h - DOCK_H);
  // Has to be set before layout_sections below, which compares the height of the settings with
  // this area to decide about the scroll bar.
  put("settings_scroll", QRect(0, 0, shell.right_w, settings_h));
  put("right_preview", QRect(0, 0, shell.right_w, settings_h));
  put("dock", QRect(0, column_h - DOCK_H, shell.right_w, DOCK_H));
  put("dock_sep", QRect(0, 0, shell.right_w, 1));
  layout_sections();
  put("left_sep", QRect(shell.left_w - 1, TOP_BAR_H, 1, column_h));
  put("right_sep", QRect(shell.left_w + centre_w, TOP_BAR_H, 1, column_h));
  // Five pixels wide around the one-pixel line, so the edge is easy to grab without looking
  // thicker.
  put("left_divider", QRect(shell.left_w - 3, TOP_BAR_H, 5, column_h));
  put("right_divider", QRect(shell.left_w + centre_w - 2, TOP_BAR_H, 5, column_h));
  put("footer", QRect(0, height - FOOTER_H, width, FOOTER_H));
  put("footer_sep", QRect(0, 0, width, 1));
  put("light", QRect(14, (FOOTER_H - 16) / 2, 16, 16));
  // Centred, with equal room kept on both sides. At a width of 1200 the text is 496 wide and runs
  // from 352 to 848; its pill ends at 862, ahead of the progress bar at 880.
  const int status_w = std::max(260, std::min(760, width - 704));
  const int status_x = (width - status_w) / 2;
  put("status", QRect(status_x, 4, status_w, FOOTER_H - 8));
  // Runs after the label has its new width, because the fitted text depends on it.
  refit_text(control_as<QLabel>("status"));
  put("status_pill", QRect(status_x - 14, 6, status_w + 28, FOOTER_H - 12));
  put("progress", QRect(width - 320, (FOOTER_H - 8) / 2, 300, 8));
}

}  // namespace velmora
