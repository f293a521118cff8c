// The setting controls read back into the project, every change handler's message and tone,
// stepped frame alignment, the undo history and its buttons, locks after a restore, blank pages,
// the two whole-layout commands and the editable frame total.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>

#include "crop/crop_presets.h"
#include "records/batch_manifest.h"
#include "test_support.h"
#include "ui/shell/app_controller.h"
#include "ui/actions/dialogs.h"
#include "ui/canvas/page_view.h"
#include "ui/shell/value_slider.h"
#include "ui_test_registry.h"
#include "window_fixture.h"
#pragma push_macro("slots")
#undef slots
#include "canvas_plans.h"
#include "layout/zone_slots.h"
#pragma pop_macro("slots")

namespace velmora {

namespace {

// The value goes in through the slider widget and not into the project, so the row's own rounding
// and change handler run. A request of 333 on "dpi" therefore ends up as 350.
void set_slider(AppController& app, const std::string& key, double value) {
  app.slider_row(key)->slider->set_value(value);
}
// Inverting the current state guarantees a real change. QCheckBox emits toggled only when the
// state differs, so a fixed setChecked(true) on a ticked box would run no handler.
void flip(AppController& app, const std::string& key) {
  auto* box = app.control_as<QCheckBox>(key);
  box->setChecked(!box->isChecked());
}
// QComboBox reports a change only when the index differs from the current one. A caller that wants
// the handler to run must pick an entry that is not already selected.
void choose(AppController& app, const std::string& key, int index) { app.control_as<QComboBox>(key)->setCurrentIndex(index); }

using testing::cropped_items;

// Keys have the form "page:frame", both counted from 0, so "0:0" is the upper frame of page one. A
// key that was never aligned makes at() throw, which fails the test instead of reading as step 0.
int step_of(const AppController& app, const char* key) { return app.project.layout.frame_align_step.at(key).get<int>(); }
// The map is passed in because two of them share the same keys: frame_align holds the present
// direction, frame_align_from the one it moves away from.
std::string text_of(const AppController& app, const Json& map, const char* key) {
  (void)app;
  return map.at(key).get<std::string>();
}

}  // namespace

// Qt Test runs the private slots one by one with init before and cleanup after each. A slot owns
// its window through a local unique_ptr, so the window is gone before cleanup leaves the fixture.
class SettingsChangesTest : public QObject {
  Q_OBJECT
  testing::WindowFixture fixture;
  static std::unique_ptr<AppController> started() { return testing::WindowFixture::started(); }

private slots:
  void init() { fixture.enter(); }
  void cleanup() { fixture.leave(); }

  void the_controls_are_read_back() {
    auto app = started();
    // The setting is read back as 350, not 333, which shows that the slider only stops at certain
    // values.
    set_slider(*app, "dpi", 333);
    set_slider(*app, "margin", 12);
    set_slider(*app, "gap", 5.5);
    // The two crop values are whole numbers in the configuration and are rounded to the nearest:
    // 30.6 is read back as 31, and the 11.4 of "pad" as 11.
    set_slider(*app, "ink_tol", 30.6);
    set_slider(*app, "pad", 11.4);
    choose(*app, "page", 2);
    choose(*app, "cols", 3);
    choose(*app, "caption", 3);
    // One box drives two fields: unticking it clears both two_halves and cut_line, since a page
    // with a single frame has no halves to cut apart.
    app->control_as<QCheckBox>("cut_line")->setChecked(false);
    app->control_as<QLineEdit>("title")->setText(QStringLiteral("三月报销"));
    // Only the visible frame-scale rows count: two at first, the hidden third keeps its value.
    set_slider(*app, "scale0", 1.5);
    // Row 2 belongs to a second page that does not exist yet. The value is stored in the control
    // now, left out of the first read and found again once last_pages is 2.
    set_slider(*app, "scale2", 1.8);
    const LayoutConfig layout = app->collect_layout_config();
    QCOMPARE(layout.dpi, 350);
    // There is one margin slider for the page edges. Top and right stand in for the set, and both
    // have to carry the 12.
    QCOMPARE(layout.margin_top, 12.0);
    QCOMPARE(layout.margin_right, 12.0);
    QCOMPARE(layout.gap_y, 5.5);
    QCOMPARE(layout.page, std::string(PAGE_SIZES[2].name));
    QCOMPARE(layout.cols, 3);
    QCOMPARE(layout.caption, std::string("index_name"));
    QVERIFY(!layout.two_halves && !layout.cut_line);
    QCOMPARE(layout.title, std::string("三月报销"));
    QCOMPARE(layout.zone_scale, (std::vector<double>{1.5, 1.0}));
    // Each page has two frames, so two pages make four rows visible. The result grows from {1.5,
    // 1.0} to {1.5, 1.0, 1.8, 1.0}, with the value entered while the row was hidden in third
    // place.
    app->actions.last_pages = 2;
    QCOMPARE(app->collect_layout_config().zone_scale, (std::vector<double>{1.5, 1.0, 1.8, 1.0}));
    const CropConfig crop = app->collect_crop_config();
    QCOMPARE(crop.ink_tol, 31);
    QCOMPARE(crop.pad_px, 11);
    QVERIFY(!crop.rotate_landscape);
    // The handler stores the same: the slider at 333 gives 350 in the project.
    QCOMPARE(app->project.layout.dpi, 350);
  }

  // One table row is one handler: a change, then the status text, tone and light it must leave
  // behind. The name is only used in failure messages.
  void every_change_handler_reports() {
    auto app = started();
    struct Case {
      const char* name;
      std::function<void(AppController&)> change;
      std::string message;  ///< empty: the status stays as it was
      std::string tone;
      std::string light;
    };
    // This hint follows the scale message only when a frame is enlarged. The "scale0" case at 150%
    // expects it, the "scale1" case at 80% does not.
    const std::string hint = "若看不出变大，说明这一框的图已经顶满格子，想更大请减少「每行」张数或改用整页";
    const std::vector<Case> cases{
        {"status_ratio", [](AppController& a) { set_slider(a, "status_ratio", 0.1); },
         "顶部切除已改为 10.0%，点「刷新文件夹」生效", "warn", "warn"},
        {"ink_tol", [](AppController& a) { set_slider(a, "ink_tol", 40); }, "识别敏感度已改，点「刷新文件夹」生效", "warn", "warn"},
        {"pad", [](AppController& a) { set_slider(a, "pad", 12); }, "留白已改为 12 px，点「刷新文件夹」生效", "warn", "warn"},
        {"trim_top", [](AppController& a) { flip(a, "trim_top"); }, "裁剪开关已更新，点「刷新文件夹」应用", "warn", "warn"},
        {"trim_bottom", [](AppController& a) { flip(a, "trim_bottom"); }, "裁剪开关已更新，点「刷新文件夹」应用", "warn", "warn"},
        {"cut_line", [](AppController& a) { flip(a, "cut_line"); }, "已切换到「整页单框」排版", "normal", "ok"},
        {"caption", [](AppController& a) { choose(a, "caption", 1); }, "图片下方文字：序号", "normal", "ok"},
        {"page_number", [](AppController& a) { flip(a, "page_number"); }, "页码：显示", "normal", "ok"},
        {"border", [](AppController& a) { flip(a, "border"); }, "图片描边：已关闭", "normal", "ok"},
        {"lossless", [](AppController& a) { flip(a, "lossless"); }, "PDF 图片压缩：有损 JPEG，体积更小（导出后生效）", "normal", "ok"},
        {"check_page", [](AppController& a) { flip(a, "check_page"); }, "付款凭证·校验页：末尾附一页（下次导出/打印生效）", "normal", "ok"},
        {"totals", [](AppController& a) { flip(a, "totals"); }, "金额合计：已关闭", "normal", "ok"},
        {"zone names", [](AppController& a) { a.zone_names_changed(); }, "科目名已更新：上框「上框」/ 下框「下框」", "normal", "ok"},
        {"auto_rename", [](AppController& a) { flip(a, "auto_rename"); },
         "已关闭：不会再自动改文件名", "normal", "idle"},
        // The test window starts without recognition.
        {"ocr", [](AppController& a) { flip(a, "ocr"); }, "已开启金额识别：会读取每张图的金额（本地 OCR，不需要联网）", "normal", "ok"},
        {"scale0", [](AppController& a) { set_slider(a, "scale0", 1.5); }, "1框 150% 2框 100%（每框独立放大）；" + hint, "normal", "ok"},
        {"scale1", [](AppController& a) { set_slider(a, "scale1", 0.8); }, "1框 100% 2框 80%（每框独立放大）", "normal", "ok"},
        {"align_all", [](AppController& a) { flip(a, "align_all"); }, "批量对齐：已打开（对齐会作用于所有有图的框）", "normal", "ok"},
        {"cols", [](AppController& a) { choose(a, "cols", 2); }, "", "", ""},
        {"rows", [](AppController& a) { choose(a, "rows", 3); }, "", "", ""},
        {"page", [](AppController& a) { choose(a, "page", 1); }, "", "", ""},
        {"sort", [](AppController& a) { choose(a, "sort", 1); }, "", "", ""},
        {"gutter", [](AppController& a) { set_slider(a, "gutter", 14); }, "", "", ""},
        {"gap", [](AppController& a) { set_slider(a, "gap", 6); }, "", "", ""},
        {"margin", [](AppController& a) { set_slider(a, "margin", 15); }, "", "", ""},
        {"dpi", [](AppController& a) { set_slider(a, "dpi", 420); }, "", "", ""},
        {"title", [](AppController& a) { a.control_as<QLineEdit>("title")->setText(QStringLiteral("标题")); }, "", "", ""},
    };
    // The "title" case has to stay last in the table, because the checks after the loop go on with
    // the window it leaves behind and expect its title there.
    for (const Case& c : cases) {
      // Each handler starts from the same fresh window, so that no earlier change leaks in.
      app.reset();
      // The old window was destroyed by the reset first. A plain assignment would build the new
      // one while the old one still existed, with two controllers alive at the same time.
      app = started();
      // A known text and light are set before the change. Without them a silent handler could not
      // be told from one that happens to write the text already shown.
      app->set_status("起点");
      app->set_light("idle");
      c.change(*app);
      // For a silent handler only the status text is compared. The tone and light columns of such
      // a row are left empty and are not looked at.
      if (c.message.empty()) {
        QVERIFY2(app->status_text() == "起点", c.name);
      } else {
        // The actual status is put into the failure text, since the row's name alone would not
        // show how the message differs.
        QVERIFY2(app->status_text() == c.message, (std::string(c.name) + ": " + app->status_text()).c_str());
        QVERIFY2(app->status_tone() == c.tone, c.name);
        QVERIFY2(app->light_state() == c.light, c.name);
      }
    }
    // The silent handlers still read the layout and update the labels.
    QCOMPARE(app->project.layout.title, std::string("标题"));
    set_slider(*app, "gap", 6);
    // The gap slider feeds both directions: gap_x is checked here, gap_y in the read-back test.
    QCOMPARE(app->project.layout.gap_x, 6.0);
    QCOMPARE(app->slider_row("gap")->value_label->text(), QStringLiteral("6.0 mm"));
    // The pad label already shows its unit before any change in this window, so the text is
    // written at start-up as well as by the handler.
    QCOMPARE(app->slider_row("pad")->value_label->text(), QStringLiteral("8 px"));
    set_slider(*app, "pad", 20);
    QCOMPARE(app->slider_row("pad")->value_label->text(), QStringLiteral("20 px"));
  }

  void a_preset_writes_the_crop_controls() {
    auto app = started();
    // The last preset is taken so that the test does not depend on a preset's name. With a single
    // preset the index would be 0 and there would be no other entry to switch to.
    const int index = static_cast<int>(crop_preset_names().size()) - 1;
    QVERIFY(index > 0);
    // The expected result is worked out before the choice. A preset is applied on top of the
    // current crop settings, and after the choice the controls would already hold the new values.
    const CropConfig expected = apply_preset(app->collect_crop_config(), crop_preset_names()[std::size_t(index)]);
    choose(*app, "preset", index);
    QCOMPARE(app->project.crop.status_ratio, expected.status_ratio);
    // The expected value is limited to 6 to 70 before the comparison, so a preset asking for 80
    // would have to show as 70.
    QCOMPARE(app->slider_row("ink_tol")->slider->value(), double(std::clamp(expected.ink_tol, 6, 70)));
    QCOMPARE(app->control_as<QCheckBox>("trim_top")->isChecked(), expected.trim_top_chrome);
  }

  void a_rebuilt_settings_column_keeps_the_switches() {
    auto app = started();
    app->control_as<QCheckBox>("align_all")->setChecked(true);
    app->control_as<QCheckBox>("ocr")->setChecked(true);
    // Rebuilding creates new widgets, so the state has to survive outside them, in shell.align_all
    // and use_ocr. The boxes are looked up again by key afterwards, because earlier pointers would
    // refer to the old column.
    app->build_right_column();
    app->apply_project_to_controls();
    QVERIFY(app->shell.align_all && app->use_ocr);
    QVERIFY(app->control_as<QCheckBox>("align_all")->isChecked());
    QVERIFY(app->control_as<QCheckBox>("ocr")->isChecked());
    set_slider(*app, "dpi", 333);  // the new controls have their handlers
    QCOMPARE(app->project.layout.dpi, 350);
  }

  void writing_the_project_into_the_controls_runs_no_handler() {
    auto app = started();
    app->set_status("起点");
    // The border starts switched on, so writing false really changes its box. A handler that was
    // not held back would replace the status with its own message.
    app->project.layout.border = false;
    app->project.layout.dpi = 300;
    app->apply_project_to_controls();
    QCOMPARE(app->status_text(), std::string("起点"));
    // An empty history shows that filling the controls from the project is not taken for an edit
    // by the user.
    QVERIFY(app->history.undo_stack.empty());
  }

  void left_three_times_then_centre() {
    auto app = started();
    // A throwaway message is shown first, so that the text checked next must come from the
    // alignment call.
    app->warn("x");
    // The number names the direction: 1 is up, 3 left, 4 centre and 5 right, as the checks on
    // frame_align and the messages show. With no frame selected the call only explains what to do.
    app->alignZone_(3);
    QCOMPARE(app->status_text(),
             std::string("先选中要调整的框：点一下框里的图，或点框的空白处；想在所有框上批量对齐，就勾上「全选框」"));
    // The frame selected on the canvas, then (the preview drops that selection) the frame of the
    // current list item.
    app->project.items = cropped_items(2);
    app->list.current = 0;
    app->page_view()->set_selected_frame(std::make_pair(0, 0));
    auto* left = app->control_as<QPushButton>("align_3");
    QCOMPARE(left->text(), QStringLiteral("左"));
    // Repeated presses in one direction raise the step by one, while the starting point stays
    // "center". It must not follow the presses, or the way still to go would be measured anew each
    // time.
    for (int press = 1; press <= 3; ++press) {
      left->click();
      QCOMPARE(text_of(*app, app->project.layout.frame_align, "0:0"), std::string("left"));
      QCOMPARE(step_of(*app, "0:0"), press);
      QCOMPARE(text_of(*app, app->project.layout.frame_align_from, "0:0"), std::string("center"));
    }
    QCOMPARE(app->status_text(), std::string("对齐：左（第 1 页 上框）· 第 3/5 档，再点一次往这个方向挪一点点"));
    app->control_as<QPushButton>("align_5")->click();  // "右": a new direction starts from "左"
    QCOMPARE(step_of(*app, "0:0"), 1);
    QCOMPARE(text_of(*app, app->project.layout.frame_align_from, "0:0"), std::string("left"));
    // Centring ignores the steps and goes straight to 5, the last one, so one press is enough.
    app->control_as<QPushButton>("align_4")->click();
    QCOMPARE(text_of(*app, app->project.layout.frame_align, "0:0"), std::string("center"));
    QCOMPARE(step_of(*app, "0:0"), 5);
    QCOMPARE(app->status_text(), std::string("已居中（第 1 页 上框）：一步到位，不用多点"));
    // After centring, left starts again at step 1, and five presses end at step 5. Only there does
    // the message change from "press again" to "fully aligned".
    for (int press = 0; press < 5; ++press) left->click();
    QCOMPARE(app->status_text(), std::string("对齐：左（第 1 页 上框）· 已到第 5 档，完全对齐，再点不会动"));
  }

  void batch_alignment_without_images_acts_on_page_one_upper() {
    auto app = started();
    // With the box ticked the call needs no selected frame. In an empty project it falls back to
    // one target, the upper frame of the first page.
    app->control_as<QCheckBox>("align_all")->setChecked(true);
    app->alignZone_(1);
    QCOMPARE(app->project.layout.frame_align.size(), std::size_t(1));
    QCOMPARE(text_of(*app, app->project.layout.frame_align, "0:0"), std::string("top"));
    QCOMPARE(app->status_text(), std::string("对齐：上（全部 1 个框）· 第 1/5 档，再点一次往这个方向挪一点点"));
    // Locking through the canvas is enough for alignment to leave the frame alone. The second call
    // gives a reason and the step stays at 1.
    app->page_view()->set_frame_locked(0, 0, true);
    app->alignZone_(1);
    QCOMPARE(app->status_text(), std::string("要调整的框都上锁了，先点锁图标解锁再对齐"));
    QCOMPARE(step_of(*app, "0:0"), 1);
  }

  void the_undo_history_keeps_fifty_and_redo_empties() {
    auto app = started();
    for (int i = 1; i <= 51; ++i) {
      // The column count differs from one step to the next, so neighbouring snapshots never hold
      // the same layout.
      app->project.layout.cols = i % 8;
      app->push_undo("步骤" + std::to_string(i));
    }
    // After 51 pushes the oldest entry is gone: the front is step 2 and the back step 51, which
    // makes 50 entries.
    QCOMPARE(app->history.undo_stack.size(), UNDO_LIMIT);
    QCOMPARE(app->history.undo_stack.front().label, std::string("步骤2"));
    app->undo();
    QCOMPARE(app->status_text(), std::string("已回退：步骤51"));
    QCOMPARE(app->history.redo_stack.size(), std::size_t(1));
    // A new step after an undo drops what could have been redone, since that future no longer
    // follows from the present state. An empty label is stored as "操作".
    app->push_undo("");
    QVERIFY(app->history.redo_stack.empty());
    QCOMPARE(app->history.undo_stack.back().label, std::string("操作"));
  }

  void buttons_show_short_titles_and_tips() {
    auto app = started();
    auto* undo = app->control_as<QPushButton>("undo");
    auto* redo = app->control_as<QPushButton>("redo");
    // Undo and redo on empty stacks only show a message, so the shortcut does no harm when there
    // is nothing to go back to.
    app->undo();
    QCOMPARE(app->status_text(), std::string("没有可回退的操作了"));
    QCOMPARE(app->status_tone(), std::string("warn"));
    app->redo();
    QCOMPARE(app->status_text(), std::string("没有可重做的操作"));
    app->push_undo("智能排版");
    QCOMPARE(undo->text(), QStringLiteral("↩ 智能排版"));
    // This title has nine characters including its spaces. The button keeps the first six, "新增空白
    // A", and adds an ellipsis, while the tooltip has the full text.
    app->push_undo("新增空白 A4 纸");
    QCOMPARE(undo->text(), QStringLiteral("↩ 新增空白 A…"));
    QCOMPARE(undo->toolTip(), QStringLiteral("撤销：新增空白 A4 纸（Ctrl+Z / Ctrl+Shift+Z）"));
    QVERIFY(undo->isEnabled());
    QVERIFY(!redo->isEnabled());
    QCOMPARE(redo->toolTip(), QStringLiteral("没有可重做的操作"));
    QCOMPARE(redo->text(), QStringLiteral("↪ 下一步"));
    undo->click();
    QCOMPARE(redo->text(), QStringLiteral("↪ 新增空白 A…"));
    QCOMPARE(redo->toolTip(), QStringLiteral("重做：新增空白 A4 纸（Ctrl+Z / Ctrl+Shift+Z）"));
    // The second undo empties the stack, so the button returns to its general title and is
    // disabled instead of keeping the last step's name.
    undo->click();
    QCOMPARE(undo->text(), QStringLiteral("↩ 回退"));
    QVERIFY(!undo->isEnabled());
    QCOMPARE(undo->toolTip(), QStringLiteral("没有可撤销的操作"));
    // Seven characters are still shown whole, and eight are cut to six plus the ellipsis.
    // Characters are counted, not bytes: a Chinese one takes three bytes in UTF-8.
    QCOMPARE(short_label("一二三四五六七"), std::string("一二三四五六七"));
    QCOMPARE(short_label("一二三四五六七八"), std::string("一二三四五六…"));
  }

  void undo_restores_the_project_but_keeps_both_folders() {
    auto app = started();
    app->project.items = cropped_items(2);
    app->project.src_dir = "/old/src";
    app->project.out_dir = "/old/out";
    // The step is pushed before the edits, because a history entry stores the state to go back to.
    // Pushed afterwards, it would bring back the edited project.
    app->push_undo("移动图片位置");
    app->project.items[1].off_x = 4;
    app->project.items[0].subject = "餐费";
    app->project.layout.cols = 3;
    app->project.src_dir = "/new/src";
    app->project.out_dir = "/new/out";
    app->undo();
    QCOMPARE(app->project.items[1].off_x, 0.0);
    QCOMPARE(app->project.items[0].subject, std::string());
    QCOMPARE(app->project.layout.cols, 0);
    QCOMPARE(app->control_as<QComboBox>("cols")->currentIndex(), 0);
    // The folders are taken from the present project and not from the snapshot. Undoing a moved
    // picture must not send the next export to an earlier folder.
    QCOMPARE(app->project.src_dir, std::string("/new/src"));
    QCOMPARE(app->project.out_dir, std::string("/new/out"));
    // Undo must have saved the edited state first, or redo would have nothing to bring back. The
    // offset of 4 and the three columns return, and the folders again stay as they are.
    app->redo();
    QCOMPARE(app->status_text(), std::string("已恢复：移动图片位置"));
    QCOMPARE(app->project.items[1].off_x, 4.0);
    QCOMPARE(app->project.layout.cols, 3);
    QCOMPARE(app->project.src_dir, std::string("/new/src"));
  }

  void undoing_a_lock_shows_the_frame_unlocked() {
    auto app = started();
    app->project.items = cropped_items(3);
    // A lock is kept in two places, the canvas flag and the frozen grid in the layout. Undo and
    // redo have to move both, or the canvas would show a lock the layout no longer has.
    app->page_view()->toggle_lock(0, 0);
    QVERIFY(app->page_view()->is_frame_locked(0, 0));
    QVERIFY(frozen_grid_of(app->project.layout, 0, 0).has_value());
    QCOMPARE(app->status_text(), std::string("已锁定「1框」"));
    QCOMPARE(app->history.undo_stack.back().label, std::string("锁定「1框」"));
    app->undo();
    QVERIFY(!app->page_view()->is_frame_locked(0, 0));
    QVERIFY(!frozen_grid_of(app->project.layout, 0, 0).has_value());
    app->redo();
    QVERIFY(app->page_view()->is_frame_locked(0, 0));
    // A frame the page does not have cannot be locked and leaves no undo step.
    app->project.layout.two_halves = false;
    const std::size_t steps = app->history.undo_stack.size();
    // With one frame per page, frame index 1 does not exist. Messages count from 1, so it is
    // called "2框" there.
    app->page_view()->toggle_lock(0, 1);
    QVERIFY(!app->page_view()->is_frame_locked(0, 1));
    QCOMPARE(app->status_text(), std::string("这一页没有「2框」，没法锁"));
    QCOMPARE(app->history.undo_stack.size(), steps);
    // The last batch brings its own locks: none here, so the canvas shows none.
    Project last;
    last.items = cropped_items(1);
    // The batch has to be saved before continueLastBatch, which reads it back from the saved
    // record.
    save_last_project(last);
    app->continueLastBatch();
    QVERIFY(!app->page_view()->is_frame_locked(0, 0));
    // The history belongs to the batch that was open before. Keeping it would let an undo put the
    // old pictures into the restored one.
    QVERIFY(app->history.undo_stack.empty());
    QVERIFY(!app->control_as<QPushButton>("undo")->isEnabled());
  }

  void blank_pages_are_added_and_removed() {
    auto app = started();
    app->control_as<QPushButton>("add_page")->click();
    QCOMPARE(app->project.layout.blank_pages, 1);
    QCOMPARE(app->control_as<QLabel>("blank_info")->text(), QStringLiteral("追加页：1 张（和第一页一样，可以拖图进去）"));
    QCOMPARE(app->status_text(), std::string("已新增 1 张空白 A4（放在最后，共 1 张），导出时会一起打印"));
    QCOMPARE(app->history.undo_stack.back().label, std::string("新增空白 A4 纸"));
    app->control_as<QPushButton>("remove_page")->click();
    QCOMPARE(app->status_text(), std::string("已减少 1 页（还剩 0 页追加）"));
    QCOMPARE(app->control_as<QLabel>("blank_info")->text(), QStringLiteral("追加页：0 张"));
    // Removing at zero is refused with a message and pushes no step. The history still holds two
    // entries, one for the page added and one for the page removed.
    app->control_as<QPushButton>("remove_page")->click();
    QCOMPARE(app->status_text(), std::string("当前没有追加页"));
    QCOMPARE(app->history.undo_stack.size(), std::size_t(2));
    // This takes back the removal, so the count returns to 1 and the label is written anew from
    // the restored layout.
    app->undo();
    QCOMPARE(app->project.layout.blank_pages, 1);
    QCOMPARE(app->control_as<QLabel>("blank_info")->text(), QStringLiteral("追加页：1 张（和第一页一样，可以拖图进去）"));
  }

  void smart_layout_and_releasing_placements() {
    auto app = started();
    app->project.items = cropped_items(2);
    // The two items carry different kinds of manual work: the first a scale and an offset, the
    // second a slot hint and a group. Smart layout resets the first kind and leaves the second to
    // unsnapAll_.
    app->project.items[0].scale = 1.5;
    app->project.items[0].off_x = 2;
    app->project.items[1].slot_hint = 3;
    app->project.items[1].group = 1;
    app->project.layout.zone_align = {"left", "top"};
    app->control_as<QPushButton>("smart")->click();
    QCOMPARE(app->project.items[0].scale, 1.0);
    QCOMPARE(app->project.items[0].off_x, 0.0);
    QCOMPARE(app->project.layout.zone_align[0], std::string("center"));
    QCOMPARE(app->status_text(), std::string("已智能排版：每个框内的图恢复默认大小并居中（不调整顺序，锁定框不动）"));
    {
      // The hook answers dialogs by button index. Here 1 declines, so the hint must still be there
      // afterwards.
      DialogTestHook decline(1);
      app->unsnapAll_();
      QCOMPARE(decline.asked().size(), std::size_t(1));
      QCOMPARE(app->status_text(), std::string("已取消（手工位置都保留着）"));
      QVERIFY(app->project.items[1].slot_hint.has_value());
    }
    DialogTestHook accept(0);
    app->unsnapAll_();
    QVERIFY(!app->project.items[1].slot_hint.has_value());
    // The group is cleared together with the hint, and the message counts one picture because only
    // the second item had a fixed place.
    QCOMPARE(app->project.items[1].group, 0);
    QCOMPARE(app->status_text(), std::string("已恢复自动排版：清掉 1 张的手工位置（Ctrl+Z 可回退；再拖某一张会重新固定那一张）"));
    app->unsnapAll_();
    QCOMPARE(accept.asked().size(), std::size_t(1));  // nothing to clear: no question
    QCOMPARE(app->status_text(), std::string("本来就没有吸附位置，已按自动居中排版"));
    // Clearing the places is a step in the history like others. Going back twice lands before it,
    // where the second item still has its hint.
    app->undo();
    app->undo();
    QVERIFY(app->project.items[1].slot_hint.has_value());
  }

  void the_frame_total_is_edited_for_every_page() {
    auto app = started();
    {
      // The answer presses button 0, "保存", with a text that has blanks on both sides. The project
      // must receive it trimmed.
      DialogTestHook hook(0, "  手工合计 ");
      app->edit_zone_total(1, 0);
      QCOMPARE(hook.asked().size(), std::size_t(1));
      QCOMPARE(hook.asked()[0].title, std::string("改「上框」的合计文字"));
      QCOMPARE(hook.asked()[0].buttons, (std::vector<std::string>{"保存", "取消"}));
      QCOMPARE(app->project.layout.zone_total_text[0], std::string("手工合计"));
      QCOMPARE(app->status_text(), std::string("已更新合计文字：手工合计"));
    }
    DialogTestHook clear(0, " ");
    // The edit was made on page index 1 and is reopened on page 0. The dialog already contains the
    // same text, because it is stored per frame and not per page.
    app->edit_zone_total(0, 0);
    QCOMPARE(clear.asked()[0].text_value.value_or(""), std::string("手工合计"));
    // A text of blanks is trimmed to an empty string, and an empty string means that the total is
    // worked out automatically again.
    QVERIFY(app->project.layout.zone_total_text[0].empty());
    QCOMPARE(app->status_text(), std::string("已更新合计文字：（恢复自动）"));
  }
};

VELMORA_UI_TEST(SettingsChangesTest)

}  // namespace velmora

#include "settings_changes_test.moc"
