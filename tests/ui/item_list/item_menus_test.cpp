// The canvas and list context menus (built without opening them), subjects set from them and
// remembered for the merchant, moving through the menu into a locked frame, the "科目" dialog,
// and the type hint with its correction teaching the learning profile.
#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <memory>

#include "learning/expense_subjects.h"
#include "learning/learning_profile.h"
#include "test_support.h"
#include "ui/shell/app_controller.h"
#include "ui/actions/dialogs.h"
#include "ui/canvas/page_view.h"
#include "ui/shell/ui_text.h"
#include "ui_test_registry.h"
#include "window_fixture.h"
#pragma push_macro("slots")
#undef slots
#include "canvas_plans.h"
#include "layout/grid_geometry.h"
#include "layout/page_planning.h"
#pragma pop_macro("slots")

namespace velmora {

namespace {

/// The titles of the menu's entries, separators left out.
std::vector<std::string> titles(const QMenu& menu) {
  // QMenu::actions() also returns separators as actions, so they have to be filtered out for a
  // comparison with the visible entries.
  std::vector<std::string> out;
  for (const QAction* action : menu.actions()) {
    if (!action->isSeparator()) out.push_back(action->text().toStdString());
  }
  return out;
}

/// The entry `title` of `menu`, or of its submenu when `sub` is given; null when missing.
QAction* entry(const QMenu& menu, const std::string& title, const std::string& sub = {}) {
  // Texts are compared in full, so an entry that shows the current size must be asked for with
  // that size. With a submenu the function calls itself on it without `sub`, which limits the
  // search to one level down.
  for (QAction* action : menu.actions()) {
    if (sub.empty() && action->text() == qs(title)) return action;
    if (!sub.empty() && action->text() == qs(sub) && action->menu()) return entry(*action->menu(), title);
  }
  return nullptr;
}

// The expected submenu: the subjects in their current order, then the entry that clears. It is
// built at the call, so it follows subjects added or deleted before.
std::vector<std::string> subject_entries() {
  std::vector<std::string> out = subjects();
  out.push_back("未归类（清除）");
  return out;
}

/// Where the item sits in the plan: (page, frame), or (−1, −1).
std::pair<int, int> frame_of(const AppController& app, const std::string& path) {
  // Plans a copy with the app's own layout and locks, which leaves the project as it was. The
  // item_index of a placement refers to this copy, so the path is looked up there. An item that
  // gets no place in the plan ends at (-1, -1).
  std::vector<ShotItem> items = app.project.items;
  for (const PagePlan& p : plan_layout(items, app.project.layout, app.canvas_locks())) {
    for (const ZonePlan& z : p.zones) {
      for (const Placement& placed : z.placements) {
        if (items[placed.item_index].path == path) return {placed.page, placed.zone};
      }
    }
  }
  return {-1, -1};
}

}  // namespace

class ItemMenusTest : public QObject {
  Q_OBJECT
  testing::WindowFixture fixture;

  // The paths point to files that do not exist. Size and crop are filled in, which is all the
  // planner needs, so these tests write no screenshots.
  std::unique_ptr<AppController> with_items(int count) {
    auto app = testing::WindowFixture::started();
    app->project.items = testing::cropped_items(count);
    app->reload_list();
    return app;
  }

private slots:
  void init() { fixture.enter(); }
  void cleanup() { fixture.leave(); }

  void the_canvas_menu_lists_its_entries_in_order_with_the_current_size() {
    struct Case {
      double scale;
      const char* percent;
      const char* reset;
    };
    // The second row is the edge case: 1.008 is shown rounded as 101%, yet it counts as the
    // default size, so the reset entry leaves out its "（100%）". From 1.25 and 0.85 there is
    // something to go back to, and the entry says so.
    const Case cases[] = {{1.0, "100%", "恢复默认大小"},
                          {1.008, "101%", "恢复默认大小"},
                          {1.25, "125%", "恢复默认大小（100%）"},
                          {0.85, "85%", "恢复默认大小（100%）"}};
    auto app = with_items(2);
    QVERIFY(app->page_view()->onContext);
    for (const Case& c : cases) {
      app->project.items[0].scale = c.scale;
      // The menu is built but not opened, which would block the test. The caller owns it, and a
      // new one is built for each row because the percentages are written into the texts at that
      // moment.
      std::unique_ptr<QMenu> menu(app->build_item_menu(app->project.items[0].path, 0));
      QVERIFY(menu);
      const std::vector<std::string> want{"在这张图上微调裁剪",
                                          "从排版中删除",
                                          "连文件一起删（移到废纸篓）",
                                          std::string("放大 10％（当前 ") + c.percent + "）",
                                          std::string("缩小 10％（当前 ") + c.percent + "）",
                                          c.reset,
                                          "旋转图片（顺时针 90°）",
                                          "移到上框",
                                          "移到下框",
                                          "归类为"};
      QCOMPARE(titles(*menu), want);
      QCOMPARE(titles(*entry(*menu, "归类为")->menu()), subject_entries());
    }
    // A path that is not in the project gives no menu at all, not an empty one.
    QVERIFY(!app->build_item_menu("/nowhere/gone.png", 0));
  }

  void the_canvas_menu_sizes_and_removes_its_item() {
    auto app = with_items(3);
    const std::string path = app->project.items[1].path;
    std::unique_ptr<QMenu> menu(app->build_item_menu(path, 0));
    // The text was fixed when the menu was built, so it still says 100% after the item has grown
    // to 1.1. The same text is used again further down.
    entry(*menu, "放大 10％（当前 100%）")->trigger();
    QVERIFY(std::abs(app->project.items[1].scale - 1.1) < 1e-9);
    entry(*menu, "旋转图片（顺时针 90°）")->trigger();
    QCOMPARE(app->project.items[1].rotate_deg, 90);
    DialogTestHook yes(0);
    entry(*menu, "从排版中删除")->trigger();
    QCOMPARE(int(yes.asked().size()), 1);
    QVERIFY(yes.asked()[0].title.ends_with("删除 1 张图？"));
    QCOMPARE(app->item_index_of(path), -1);
    // The item left the project: the menu's entries no longer act.
    const Json before = app->project.to_dict();
    // The menu outlives its item here. Its entries look the item up by path when triggered, find
    // nothing and leave the project alone, and no further dialog is shown.
    entry(*menu, "放大 10％（当前 100%）")->trigger();
    entry(*menu, "餐费", "归类为")->trigger();
    QVERIFY(app->project.to_dict() == before);
    QCOMPARE(int(yes.asked().size()), 1);
  }

  void a_subject_from_the_canvas_menu_is_set_and_remembered_for_the_merchant() {
    auto app = with_items(2);
    ShotItem& item = app->project.items[0];
    item.merchant = "兰州拉面馆";
    const std::string name = clean_filename(item.name());
    std::unique_ptr<QMenu> menu(app->build_item_menu(item.path, 0));
    entry(*menu, "餐费", "归类为")->trigger();
    QCOMPARE(app->project.items[0].subject, std::string("餐费"));
    QCOMPARE(app->status_text(), "已把「" + name + "」归为「餐费」，并记住此商户下次自动归到 餐费");
    const SubjectRules learned = rules();
    QCOMPARE(learned.size(), std::size_t(1));
    QCOMPARE(learned[0].second, std::string("餐费"));
    // The stored key may be shorter than the merchant's name, but it has to be a beginning of it.
    QVERIFY(std::string("兰州拉面馆").find(learned[0].first) == 0);
    // The next screenshot from that merchant gets the subject by itself.
    ShotItem next;
    next.merchant = "兰州拉面馆";
    QCOMPARE(guess(next, rules()), std::string("餐费"));

    // Clearing takes the subject from this item only. The rule learned for the merchant stays, so
    // the rule count below is still 1.
    entry(*menu, "未归类（清除）", "归类为")->trigger();
    QCOMPARE(app->project.items[0].subject, std::string());
    QCOMPARE(app->status_text(), "已清除「" + name + "」的科目归类");
    QCOMPARE(rules().size(), std::size_t(1));
  }

  void the_list_menu_acts_on_the_selected_rows_or_the_clicked_one() {
    auto app = with_items(4);
    std::vector<std::string> paths;
    for (ShotItem& item : app->project.items) {
      paths.push_back(item.path);
      item.merchant = "滴滴出行";
    }
    app->select_paths({paths[0], paths[2]});
    // Row 2 belongs to the selection, so the right click keeps both selected rows as targets. The
    // targets are stored as paths when the menu is built, not read from the selection when an
    // entry is triggered.
    std::unique_ptr<QMenu> menu(app->build_list_menu(2));
    QCOMPARE(titles(*menu), std::vector<std::string>{"归类为"});
    QCOMPARE(titles(*entry(*menu, "归类为")->menu()), subject_entries());
    QCOMPARE(app->list.menu_targets, (std::vector<std::string>{paths[0], paths[2]}));
    entry(*menu, "交通费", "归类为")->trigger();
    QCOMPARE(app->status_text(), std::string("已把 2 张归为「交通费」"));
    // Rows 0 and 2 got the subject. Rows 1 and 3 have the same merchant but were not selected, so
    // they stay without one: a new rule does not reach back to items already listed.
    for (int i : {0, 1, 2, 3}) QCOMPARE(app->project.items[std::size_t(i)].subject, std::string(i % 2 ? "" : "交通费"));
    QCOMPARE(rules().size(), std::size_t(1));

    // A right click on an unselected row selects that row alone.
    menu.reset(app->build_list_menu(1));
    QCOMPARE(app->selected_paths(), std::vector<std::string>{paths[1]});
    QCOMPARE(app->list.menu_targets, std::vector<std::string>{paths[1]});
    // Set directly, so that the clearing below has something to remove and no second rule is
    // learned on the way.
    app->project.items[1].subject = "餐费";
    entry(*menu, "未归类（清除）", "归类为")->trigger();
    QCOMPARE(app->project.items[1].subject, std::string());
    QCOMPARE(app->status_text(), std::string("已清除 1 张的科目归类"));

    // Targets that left the project meanwhile count as none.
    app->project.items.erase(app->project.items.begin() + 1);
    entry(*menu, "餐费", "归类为")->trigger();
    QCOMPARE(app->status_text(), std::string("先在列表里选中要归类的截图"));
  }

  void moving_through_the_menu_respects_locked_frames() {
    auto app = testing::WindowFixture::started();
    app->project.items = testing::cropped_items(4);
    app->reload_list();
    const std::string path = app->project.items[0].path;
    // The items ask for no lower frame, so the first one starts in the upper frame of the first
    // page.
    QCOMPARE(frame_of(*app, path), (std::pair{0, 0}));
    DialogTestHook hook(0);
    const Json before = app->project.to_dict();

    // The target frame is locked: the hint, nothing moves.
    app->page_view()->set_frame_locked(0, 1, true);
    // This one menu serves all three attempts. It was built while the target was locked and still
    // works once the locks are gone, so the locks are checked when the entry is triggered and not
    // when the menu is built.
    std::unique_ptr<QMenu> menu(app->build_item_menu(path, 0));
    entry(*menu, "移到下框")->trigger();
    QVERIFY(app->project.to_dict() == before);
    QCOMPARE(int(hook.asked().size()), 1);
    QCOMPARE(hook.asked()[0].title, std::string("已上锁，无法操作该区域图片"));

    // The item's own frame is locked: the lock guard stops it.
    app->page_view()->set_frame_locked(0, 1, false);
    // The target is free now, but taking an item out of a locked frame is stopped as well, with
    // one more dialog and an unchanged project.
    app->page_view()->set_frame_locked(0, 0, true);
    entry(*menu, "移到下框")->trigger();
    QVERIFY(app->project.to_dict() == before);
    QCOMPARE(int(hook.asked().size()), 2);

    app->page_view()->set_frame_locked(0, 0, false);
    entry(*menu, "移到下框")->trigger();
    QCOMPARE(frame_of(*app, path), (std::pair{0, 1}));
    QCOMPARE(app->history.undo_stack.back().label, std::string("移动图片位置"));
  }

  void the_subjects_dialog_adds_refuses_and_deletes() {
    auto app = with_items(1);
    struct Step {
      int button;
      std::string text;  ///< typed, or the subject chosen in the pop-up for "删除所选"
      std::string status;
      std::string tone;
    };
    // The order matters: the first step adds the subject, the second needs it to be there already,
    // and the fourth deletes it again. The spaces around the first name are trimmed before it is
    // stored. Since nothing added is left over, the final count equals that of the built-in
    // subjects.
    const std::vector<Step> steps{
        {0, " 车辆维修费 ", "已新增科目「车辆维修费」", "ok"},
        {0, "车辆维修费", "「车辆维修费」已存在或名称为空", "warn"},
        {0, "  ", "请输入要新增的科目名", "warn"},
        {1, "车辆维修费", "已删除科目「车辆维修费」", "ok"},
        {1, "餐费", "「餐费」是内置默认科目，不能删除", "warn"},
    };
    for (const Step& step : steps) {
      // Read before the click, because the dialog lists the subjects as they were before this step
      // changed them.
      const std::vector<std::string> shown = subjects();
      // Plays the user: button 0 sends the typed text, button 1 the position of the subject in the
      // pop-up. The position is looked up in the request itself, so it does not depend on how many
      // subjects there are.
      DialogTestHook hook([&](const DialogRequest& request) {
        if (step.button == 0) return DialogAnswer{0, step.text};
        const auto& popup = request.accessory->popup;
        return DialogAnswer{1, {}, int(std::find(popup.begin(), popup.end(), step.text) - popup.begin())};
      });
      app->control_as<QPushButton>("btn_subject")->click();
      QCOMPARE(int(hook.asked().size()), 1);
      const DialogRequest& asked = hook.asked()[0];
      QCOMPARE(asked.title, std::string("科目"));
      QVERIFY(asked.informative.starts_with("当前科目：" + shown[0] + "、" + shown[1]));
      QCOMPARE(asked.buttons, (std::vector<std::string>{"新增科目", "删除所选", "关闭"}));
      QVERIFY(asked.accessory);
      QCOMPARE(asked.accessory->popup, shown);
      QCOMPARE(asked.accessory->placeholder, std::string("例如：车间使用、车辆维修费"));
      QCOMPARE(qs(app->status_text()), qs(step.status));
      QCOMPARE(app->light_state(), step.tone);
    }
    QCOMPARE(subjects().size(), DEFAULT_SUBJECTS.size());
  }

  void the_type_hint_follows_the_current_item_and_its_correction_teaches_the_profile() {
    const std::string fingerprint = "1088x2368·H150";
    auto app = with_items(2);
    app->project.items[0].kind = "微信支付〔1088x2368·H150〕";
    app->project.items[0].fingerprint = fingerprint;
    app->project.items[1].kind = "支付宝·账单详情";
    // Gives the profile an entry for this fingerprint first, as if the type had been seen before,
    // so the correction has something to rename.
    note_seen(app->ai_profile, fingerprint, std::nullopt, "微信支付");
    auto* hint = app->control_as<QPushButton>("type_hint");
    app->reload_list();
    app->select_paths({app->project.items[1].path});
    // The button shows a short name and not the stored kind: "支付宝·账单详情" becomes "支付宝账单", and for
    // the other item the part in brackets is left out.
    QCOMPARE(hint->text(), QStringLiteral("识别类型：支付宝账单"));
    app->select_paths({app->project.items[0].path});
    QCOMPARE(hint->text(), QStringLiteral("识别类型：微信账单"));

    // Cancel, an empty or an unchanged answer: nothing changes.
    for (const DialogAnswer& answer : {DialogAnswer{1, "工资单"}, DialogAnswer{0, " "}, DialogAnswer{0, "微信账单"}}) {
      DialogTestHook hook([&](const DialogRequest&) { return answer; });
      hint->click();
      QCOMPARE(hook.asked()[0].title, std::string("修正识别类型"));
      QCOMPARE(hook.asked()[0].text_value, std::optional<std::string>("微信账单"));
      QCOMPARE(app->project.items[0].kind, std::string("微信支付〔1088x2368·H150〕"));
    }

    DialogTestHook hook(0, "工资单");
    hint->click();
    QCOMPARE(app->project.items[0].kind, std::string("工资单"));
    QCOMPARE(hint->text(), QStringLiteral("识别类型：工资单"));
    QCOMPARE(app->status_text(), std::string("已把「微信账单」改成「工资单」，并记住了：以后同类型自动识别为「工资单」"));
    // Loads the profile afresh instead of looking at the app's copy, which proves that the
    // correction was saved and will still be known at the next start.
    const Json saved = load_profile();
    QVERIFY(entry_for(saved, fingerprint));
    QCOMPARE((*entry_for(saved, fingerprint))["name"].get<std::string>(), std::string("工资单"));
    QCOMPARE((*entry_for(saved, fingerprint))["count"].get<int>(), 1);

    // No current item: a hint, no question.
    app->project.items.clear();
    app->reload_list();
    // With the list empty there is no item to correct. The click must stop before the dialog, so
    // the prepared answer is not used and just the status changes.
    app->list.current = -1;
    DialogTestHook none(0, "别的");
    hint->click();
    QVERIFY(none.asked().empty());
    QCOMPARE(app->status_text(), std::string("先选中一张图片"));
  }
};

VELMORA_UI_TEST(ItemMenusTest)

}  // namespace velmora

#include "item_menus_test.moc"
