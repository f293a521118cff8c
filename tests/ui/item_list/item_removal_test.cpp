// Removing items: the "删除" button's targets, the question and its cancel, the canvas delete key,
// the Trash (inside the test's own data folder), a file the Trash refuses, undo bringing trashed
// files back without replacing a file, and closing up a page that emptied.
#include <QPushButton>
#include <QTest>
#include <fstream>

#include "test_support.h"
#include "ui/shell/app_controller.h"
#include "ui/shell/right_preview.h"
#include "ui/actions/dialogs.h"
#include "ui/shell/key_table.h"
#include "ui_test_registry.h"
#include "window_fixture.h"
#pragma push_macro("slots")
#undef slots
#include "canvas_plans.h"
#include "layout/page_planning.h"
#pragma pop_macro("slots")

namespace velmora {

namespace fs = std::filesystem;

namespace {

// Drives item removal through a live AppController and judges it by the project's item list, the
// files on disk, the undo history and the status text. with_files lists real screenshots, so a
// test can tell an item that left the layout from a file that left its folder. Page checks plan
// the layout afresh from the project's current items instead of reading what the canvas drew. init
// and cleanup enter and leave the shared fixture around each test, and the Trash checked here lies
// under that fixture's folder.
std::vector<PagePlan> plan_of(const AppController& app) {
  // Planning works on a local copy, so nothing plan_layout does to the items can reach the const
  // app.
  std::vector<ShotItem> items = app.project.items;
  return plan_layout(items, app.project.layout, app.canvas_locks());
}

// Returns the page of the first placement that carries this path, or -1 when no zone places it.
// Pages count from 0, so an item on the second page gives 1.
int page_of(const AppController& app, const std::string& path) {
  std::vector<ShotItem> items = app.project.items;
  for (const PagePlan& p : plan_layout(items, app.project.layout, app.canvas_locks())) {
    for (const ZonePlan& z : p.zones) {
      for (const Placement& placed : z.placements) {
        // item_index refers to the vector given to plan_layout, so the path has to be looked up in
        // that same copy.
        if (items[placed.item_index].path == path) return placed.page;
      }
    }
  }
  return -1;
}

// Paths keep the project's order, so comparing two results checks the order of the items as well
// as which ones remain.
std::vector<std::string> paths_of(const AppController& app) {
  std::vector<std::string> paths;
  for (const ShotItem& item : app.project.items) paths.push_back(item.path);
  return paths;
}

int files_in(const fs::path& folder) {
  // A folder that was never created counts as empty; directory_iterator would throw on it.
  if (!fs::exists(folder)) return 0;
  return int(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

}  // namespace

class ItemRemovalTest : public QObject {
  Q_OBJECT
  testing::WindowFixture fixture;

  /// A started window holding `count` items whose files are real screenshots.
  std::unique_ptr<AppController> with_files(int count) {
    auto app = testing::WindowFixture::started();
    // The items are put straight into the project, so the list shows them only after reload_list.
    // File names count from shot_100.png, which makes all[1] shot_101.png in the tests below.
    app->project.items = testing::items_on_disk(fixture.path() / "截图", count);
    app->reload_list();
    return app;
  }
  // Follows the desktop Trash layout: "files" holds the content and "info" a .trashinfo record for
  // each entry.
  fs::path trash() const { return fixture.path() / "home/.local/share/Trash"; }

private slots:
  void init() { fixture.enter(); }
  void cleanup() { fixture.leave(); }

  void the_delete_button_takes_the_checked_items_before_the_selection_and_asks() {
    auto app = with_files(5);
    const std::vector<std::string> all = paths_of(*app);
    // Leaves items 1, 2 and 3 checked while only the unchecked item 0 is selected. The two sets
    // share nothing, so the names in the question show which one the button used.
    for (int i : {0, 4}) app->project.items[std::size_t(i)].enabled = false;
    app->reload_list();
    QCOMPARE(app->select_paths({all[0]}), 1);

    // Answers the question with button 1, the cancel; 0 in the next test confirms. It must exist
    // before the click that asks.
    DialogTestHook cancel(1);
    app->control_as<QPushButton>("btn_delete")->click();
    QCOMPARE(cancel.asked().size(), std::size_t(1));
    QVERIFY(cancel.asked()[0].title.ends_with("删除 3 张图？"));
    QCOMPARE(cancel.asked()[0].informative, std::string("只会从这次的排版里去掉（原图保留在文件夹里）：\n") +
                                                clean_filename("shot_101.png") + "、" + clean_filename("shot_102.png") +
                                                "、" + clean_filename("shot_103.png"));
    QCOMPARE(app->status_text(), std::string("已取消删除（什么都没改）"));
    QCOMPARE(paths_of(*app), all);
    // A cancelled removal leaves no undo step behind.
    QVERIFY(app->history.undo_stack.empty());
  }

  void confirming_removes_the_checked_items_and_keeps_their_files() {
    auto app = with_files(5);
    const std::vector<std::string> all = paths_of(*app);
    for (int i : {0, 4}) app->project.items[std::size_t(i)].enabled = false;
    app->reload_list();
    app->select_paths({all[0]});
    DialogTestHook yes(0);
    app->control_as<QPushButton>("btn_delete")->click();
    // Item 0 survives although it is selected, because the checked items 1 to 3 came first.
    QCOMPARE(paths_of(*app), (std::vector<std::string>{all[0], all[4]}));
    QCOMPARE(app->status_text(), std::string("已删除 3 张（原图仍在文件夹里）"));
    QCOMPARE(app->history.undo_stack.back().label, std::string("删除 3 张"));
    for (const std::string& path : all) QVERIFY(fs::exists(path));
    // Nothing checked: the selected rows; nothing selected either: a hint.
    for (ShotItem& item : app->project.items) item.enabled = false;
    app->reload_list();
    // Items 0 and 4 are left and both are unchecked, so the selection decides and only all[4]
    // goes. The hook from above confirms this question too.
    app->select_paths({all[4]});
    app->control_as<QPushButton>("btn_delete")->click();
    QCOMPARE(paths_of(*app), std::vector<std::string>{all[0]});
    // Makes sure no row that became selected after the removal can serve as a target for the next
    // click.
    if (app->table()) app->table()->clearSelection();
    app->control_as<QPushButton>("btn_delete")->click();
    QCOMPARE(app->status_text(), std::string("先在左边勾选要删除的截图（或右键单张 → 从排版中删除）"));
    QCOMPARE(paths_of(*app), std::vector<std::string>{all[0]});
  }

  void the_canvas_delete_key_removes_without_asking() {
    auto app = with_files(3);
    const std::vector<std::string> all = paths_of(*app);
    // The hook is here only to record: had the delete key asked anything, asked() would not be
    // empty.
    DialogTestHook cancel(1);
    app->locate_item(all[1], false);
    app->set_tab(1);
    // Closes whatever locating the item opened, so the isHidden check below speaks for the
    // deletion alone.
    app->hide_source_image();
    app->delete_canvas_item();
    QVERIFY(cancel.asked().empty());
    QCOMPARE(paths_of(*app), (std::vector<std::string>{all[0], all[2]}));
    // The row that takes its place is the program's choice: it opens no source image.
    QCOMPARE(app->list.current, 1);
    QVERIFY(app->right_preview()->isHidden());
    QCOMPARE(app->status_text(), "已删除「" + clean_filename("shot_101.png") + "」（原图仍在文件夹里，Ctrl+Z 可撤回）");
    QVERIFY(fs::exists(all[1]));
  }

  void trashed_files_land_in_the_trash_and_undo_brings_them_back() {
    auto app = with_files(3);
    const std::vector<std::string> all = paths_of(*app);
    // The unknown path is skipped without failing the call: two paths go in, 1 is returned and the
    // status reports one.
    QCOMPARE(app->remove_items({all[0], "/not/in/project.png"}, true, false), 1);
    QCOMPARE(app->status_text(), std::string("已删除 1 张（文件已移到废纸篓）"));
    QVERIFY(!fs::exists(all[0]));
    QVERIFY(fs::exists(trash() / "files/shot_100.png"));
    QVERIFY(fs::exists(trash() / "info/shot_100.png.trashinfo"));

    // The Trash refuses: the item stays and the status names it.
    app->move_to_trash = [](const std::string&, std::string& reason) {
      reason = "权限不够";
      return false;
    };
    QCOMPARE(app->remove_items({all[1]}, true, false), 0);
    // all[0] is absent because of the first removal; the refused all[1] kept its place.
    QCOMPARE(paths_of(*app), (std::vector<std::string>{all[1], all[2]}));
    QCOMPARE(app->status_text(), "已删除 0 张，但有 1 张没能移到废纸篓（文件仍在原文件夹）：" + clean_filename("shot_101.png"));
    QCOMPARE(app->light_state(), std::string("warn"));
    QVERIFY(fs::exists(all[1]));
    app->move_to_trash = nullptr;

    // The refused removal took nothing out yet still recorded a step, so two undos are needed to
    // reach the trashed file.
    app->undo();  // the refused step
    app->undo();  // the trashed file comes back
    QCOMPARE(paths_of(*app), all);
    QVERIFY(fs::exists(all[0]));
    // Neither the content nor its info record remains, so restoring moves the file out and leaves
    // no orphaned entry.
    QCOMPARE(files_in(trash() / "files"), 0);
    QCOMPARE(files_in(trash() / "info"), 0);
    // rfind with position 0 is a prefix test; the rest of the message is left open.
    QVERIFY(app->status_text().rfind("已回退：删除 1 张", 0) == 0);
    // Redo removes the item again and leaves its file in the folder.
    app->redo();
    app->redo();
    QCOMPARE(paths_of(*app), (std::vector<std::string>{all[1], all[2]}));
    QVERIFY(fs::exists(all[0]));
  }

  void undo_never_puts_a_trashed_file_over_a_new_one() {
    auto app = with_files(2);
    const std::vector<std::string> all = paths_of(*app);
    QCOMPARE(app->remove_items({all[0]}, true, false), 1);
    { std::ofstream(all[0]) << "new"; }
    app->undo();
    // An item whose file could not come back is not listed again, so the undo leaves the list as
    // it was.
    QCOMPARE(paths_of(*app), std::vector<std::string>{all[1]});
    QCOMPARE(app->light_state(), std::string("warn"));
    QVERIFY2(app->status_text().find("1 张没能从废纸篓放回") != std::string::npos, app->status_text().c_str());
    std::ifstream in(all[0]);
    std::string text;
    in >> text;
    QCOMPARE(text, std::string("new"));
    // The trashed picture stays in the Trash, so neither file is lost.
    QVERIFY(fs::exists(trash() / "files/shot_100.png"));
  }

  void deleting_the_only_item_of_a_middle_page_closes_up_the_pages() {
    auto app = testing::WindowFixture::started();
    app->project.items = testing::cropped_items(1);
    // A plan for a single item is made only to measure how many slots the first page offers.
    const std::vector<PagePlan> one = plan_of(*app);
    int per_page = 0;
    for (const ZonePlan& z : one[0].zones) per_page += std::max(0, z.cap_cols * z.cap_rows);
    // With one slot per page the hints below would be 0, 1 and 2, without the empty slots between
    // items that this test is about.
    QVERIFY(per_page > 1);
    app->project.items = testing::cropped_items(3);
    app->project.items[0].slot_hint = 0;
    // Slot hints run on across pages: with 6 slots per page, hints 0, 6 and 12 are the first slots
    // of pages 0, 1 and 2.
    app->project.items[1].slot_hint = per_page;      // alone on page 2
    app->project.items[2].slot_hint = 2 * per_page;  // alone on page 3
    const std::string middle = app->project.items[1].path;
    QCOMPARE(page_of(*app, middle), 1);
    QCOMPARE(page_of(*app, app->project.items[2].path), 2);
    app->locate_item(middle, false);
    app->delete_canvas_item();
    // Keeping hints 0 and 2 * per_page would leave the middle page empty, so the deletion has to
    // drop the hints of the remaining items.
    for (const ShotItem& item : app->project.items) QVERIFY(!item.slot_hint.has_value());
    const std::vector<PagePlan> plans = plan_of(*app);
    // Looks for at least one placement on each page instead of a fixed page count.
    for (const PagePlan& plan : plans) {
      bool filled = false;
      for (const ZonePlan& z : plan.zones) filled = filled || !z.placements.empty();
      QVERIFY(filled);
    }
  }
};

VELMORA_UI_TEST(ItemRemovalTest)

}  // namespace velmora

#include "item_removal_test.moc"
