// The item list's search field and select-all toggle on a generated project.
#include <QAction>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include "ui/shell/app_controller.h"
#include "ui/item_list/item_list_model.h"
#include "ui/shell/key_table.h"
#include "ui_test_registry.h"
#include "window_fixture.h"
#pragma push_macro("slots")
#undef slots
#include "canvas_plans.h"
#pragma pop_macro("slots")

namespace velmora {

namespace {

/// Five items: 餐费 35, 餐费 120, 交通费 300, unfiled 150, 餐费 100.
std::unique_ptr<AppController> five_items() {
  auto app = testing::WindowFixture::started();
  app->project.items = testing::cropped_items(5);
  // The amounts sit around the bounds used in the queries: 100 lies exactly on 金额>100 and must
  // miss it, and 35 is the only one below 50.
  const std::vector<std::pair<std::string, double>> fields = {
      {"餐费", 35}, {"餐费", 120}, {"交通费", 300}, {"", 150}, {"餐费", 100}};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    app->project.items[i].subject = fields[i].first;
    app->project.items[i].amount = fields[i].second;
  }
  app->reload_list();
  return app;
}

// Replaces the whole query and submits it with Return. A missing field fails the test and leaves
// this helper before the pointer is used.
void search_for(AppController& app, const QString& query) {
  auto* field = app.control_as<QLineEdit>("search");
  QVERIFY(field);
  field->setText(query);
  QTest::keyClick(field, Qt::Key_Return);
}

// Turns project indexes into paths in the order given, so comparisons with selected_paths() also
// fix the order of the selection.
std::vector<std::string> paths_of(const AppController& app, const std::vector<int>& indexes) {
  std::vector<std::string> paths;
  for (int i : indexes) paths.push_back(app.project.items[std::size_t(i)].path);
  return paths;
}

}  // namespace

// Each search test submits a query and then reads the selection, the status text and the light,
// which together tell a hit, a match on everything, a miss and a cleared field apart. The last two
// tests set the list's toggle button against the menu entry with the same label.
class ListSearchTest : public QObject {
  Q_OBJECT
  testing::WindowFixture fixture;

private slots:
  void init() { fixture.enter(); }
  void cleanup() { fixture.leave(); }

  void a_hit_selects_every_match_and_the_first_becomes_current() {
    auto app = five_items();
    // Both terms must hold. 餐费 has 35, 120 and 100, and only 120 is above 100, which leaves index
    // 1.
    search_for(*app, QStringLiteral("科目:餐费 金额>100"));
    QCOMPARE(app->selected_paths(), paths_of(*app, {1}));
    QCOMPARE(app->list.current, 1);
    QCOMPARE(app->status_text(), std::string("找到 1 张匹配「科目:餐费 金额>100」（已选中）：餐费 1 张 ｜ 可接着停用/删除/移动/导出"));
    QCOMPARE(app->light_state(), std::string("ok"));

    // The full-width ＞ works like > and the trailing ， is ignored: 120, 300, 150 and 100 pass, 35
    // does not. The status still quotes the query as typed.
    search_for(*app, QStringLiteral("金额＞50，"));
    QCOMPARE(app->selected_paths(), paths_of(*app, {1, 2, 3, 4}));
    QCOMPARE(app->list.current, 1);
    // Matches are counted by subject, and the item with an empty subject appears as 未归类.
    QCOMPARE(app->status_text(),
             std::string("找到 4 张匹配「金额＞50，」（已选中）：餐费 2 张 · 交通费 1 张 · 未归类 1 张 ｜ 可接着停用/删除/移动/导出"));
  }

  void a_search_matching_every_item_warns() {
    auto app = five_items();
    search_for(*app, QStringLiteral("shot"));
    QCOMPARE(app->selected_paths().size(), std::size_t(5));
    // The selection is made as for a partial hit; the light is what differs, since a partial hit
    // gives "ok".
    QCOMPARE(app->light_state(), std::string("warn"));
  }

  void no_hit_clears_the_selection_and_warns() {
    auto app = five_items();
    // Selects a row first, so the empty selection after the next query shows that a miss clears
    // it. 交通 also shows that part of a subject is enough.
    search_for(*app, QStringLiteral("交通"));
    QCOMPARE(app->selected_paths(), paths_of(*app, {2}));
    search_for(*app, QStringLiteral("科目:住宿"));
    QVERIFY(app->selected_paths().empty());
    QCOMPARE(app->status_text(), std::string("没有匹配「科目:住宿」的截图（已取消选中）"));
    QCOMPARE(app->light_state(), std::string("warn"));
  }

  void an_empty_query_clears_the_selection() {
    auto app = five_items();
    search_for(*app, QStringLiteral("交通"));
    QCOMPARE(app->selected_paths().size(), std::size_t(1));
    // An ordinary space and an ideographic one: both count as blank, so this clears the search
    // with "ok" instead of warning about a miss.
    search_for(*app, QStringLiteral(" \u3000"));
    QVERIFY(app->selected_paths().empty());
    QCOMPARE(app->status_text(), std::string("已清空搜索（选中也已取消）"));
    QCOMPARE(app->light_state(), std::string("ok"));
  }

  void the_toggle_enables_and_selects_all_then_disables_all() {
    auto app = testing::WindowFixture::started();
    auto* toggle = app->control_as<QPushButton>("select_toggle");
    QVERIFY(toggle);
    toggle->click();
    QCOMPARE(app->status_text(), std::string("列表里还没有截图"));
    QCOMPARE(toggle->text(), QStringLiteral("全选"));

    app = five_items();
    // The assignment above destroyed the first controller, so the button has to be fetched again
    // from the new one.
    toggle = app->control_as<QPushButton>("select_toggle");
    app->project.items[2].enabled = false;
    // The flag was changed behind the window's back, so the button's label follows only after this
    // call. One unchecked item out of five is enough to offer 全选.
    app->refresh_stats();
    QCOMPARE(toggle->text(), QStringLiteral("全选"));
    toggle->click();
    for (const ShotItem& item : app->project.items) QVERIFY(item.enabled);
    QCOMPARE(app->selected_paths().size(), std::size_t(5));
    QCOMPARE(app->status_text(), std::string("已全选 5 张（点「删除」会一次全删）"));
    QCOMPARE(toggle->text(), QStringLiteral("全不选"));

    // Now that all items are enabled, the same button works the other way and also empties the
    // selection.
    toggle->click();
    for (const ShotItem& item : app->project.items) QVERIFY(!item.enabled);
    QVERIFY(app->selected_paths().empty());
    QCOMPARE(app->status_text(), std::string("已取消全部勾选"));
    QCOMPARE(toggle->text(), QStringLiteral("全选"));
  }

  void the_edit_menus_select_all_only_enables() {
    auto app = five_items();
    QAction* select_all = nullptr;
    for (QAction* menu : app->window()->menuBar()->actions()) {
      // Menu bar entries without a submenu have nothing to search.
      if (!menu->menu()) continue;
      for (QAction* item : menu->menu()->actions()) {
        if (item->text() == QStringLiteral("全选")) select_all = item;
      }
    }
    QVERIFY(select_all);
    // The second round starts with everything enabled, where the toggle button would disable it
    // all; the menu entry must leave it enabled.
    for (int round = 0; round < 2; ++round) {
      select_all->trigger();
      for (const ShotItem& item : app->project.items) QVERIFY(item.enabled);
      QCOMPARE(app->selected_paths().size(), std::size_t(5));
    }
  }
};

VELMORA_UI_TEST(ListSearchTest)

}  // namespace velmora

#include "list_search_test.moc"
