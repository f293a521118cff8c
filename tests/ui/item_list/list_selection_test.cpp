// The item list's selection and clicks on generated screenshots: the multi-selection status, a
// click on either tab, the long press, the source image over the right column (its caches and a
// file that cannot be read) and where a mouse-down closes it.
#include <QItemSelectionModel>
#include <QLabel>
#include <QTest>

#include "layout/grid_geometry.h"
#include "pipeline/folder_scan.h"
#include "test_support.h"
#include "ui/shell/app_controller.h"
#include "ui/item_list/item_list_model.h"
#include "ui/shell/key_table.h"
#include "ui/canvas/page_view.h"
#include "ui/shell/right_preview.h"
#include "ui/shell/ui_text.h"
#include "ui_test_registry.h"
#include "window_fixture.h"

namespace velmora {

namespace {

namespace fs = std::filesystem;

// Clicks, presses and selects rows of a four-item list and checks that the selection, the current
// item, the canvas, the status text and the source image agree. Mouse events go to the table's
// viewport at the centre of a row, found from the row's visual rectangle. with_items starts each
// test with nothing selected and no source image open, so what appears later comes from the test's
// own steps. Which item the source image shows is read from its title, compared with
// overlay_title.
QPoint row_point(AppController& app, int row) {
  return app.table()->visualRect(app.list_model()->index(row, 2)).center();
}

QString overlay_title(const ShotItem& item) {
  return QString::fromStdString(clean_filename(item.name()) + "（点此关闭）");
}

// A set, so the order in which rows were clicked does not matter. selectedRows() reports a row
// only when all its columns are selected.
std::set<int> selected_rows(AppController& app) {
  std::set<int> rows;
  for (const QModelIndex& index : app.table()->selectionModel()->selectedRows()) rows.insert(index.row());
  return rows;
}

}  // namespace

class ListSelectionTest : public QObject {
  Q_OBJECT
  testing::WindowFixture fixture;

  /// A window listing four screenshots, on the page tab.
  std::unique_ptr<AppController> with_items() {
    auto app = testing::WindowFixture::started();
    const fs::path folder = fixture.path() / "shots";
    testing::write_shots(folder, 4, 300, 650);
    app->project.src_dir = folder.string();
    std::vector<fs::path> files;
    // Rebuilds the names write_shots gives its files, shot_100.png to shot_103.png, so row i shows
    // shot_(100 + i).
    for (int i = 0; i < 4; ++i) files.push_back(folder / ("shot_" + std::to_string(100 + i) + ".png"));
    app->project.items = make_items(files);
    // The crop covers the full image, given as ratios of its width and height.
    for (ShotItem& item : app->project.items) item.rect = RatioRect{0, 0, 1, 1};
    app->reload_list();
    // Both calls must follow reload_list, so that nothing selected or opened while the list was
    // filled carries over into a test.
    app->table()->clearSelection();
    app->hide_source_image();
    return app;
  }

  void click(AppController& app, int row, Qt::KeyboardModifiers modifiers = {}) {
    // The viewport, not the table itself, receives the mouse events of a Qt item view, and
    // row_point is in its coordinates.
    QTest::mouseClick(app.table()->viewport(), Qt::LeftButton, modifiers, row_point(app, row));
  }

private slots:
  void init() { fixture.enter(); }
  void cleanup() { fixture.leave(); }

  void shift_extends_ctrl_adds_and_the_status_counts() {
    auto app = with_items();
    click(*app, 0);
    click(*app, 2, Qt::ShiftModifier);
    QCOMPARE(selected_rows(*app), (std::set<int>{0, 1, 2}));
    QCOMPARE(app->status_text(), std::string("已选中 3 张（可批量删除/移动；Ctrl+点选加选、Shift 连选）"));
    // From {0, 1, 2}, Ctrl on row 3 adds it and Ctrl on row 1 takes it out again, leaving {0, 2,
    // 3}. The count is back at 3, hence the same status text.
    click(*app, 3, Qt::ControlModifier);
    click(*app, 1, Qt::ControlModifier);
    QCOMPARE(selected_rows(*app), (std::set<int>{0, 2, 3}));
    QCOMPARE(app->status_text(), std::string("已选中 3 张（可批量删除/移动；Ctrl+点选加选、Shift 连选）"));
    // The first selected row is current and selected on the canvas.
    QCOMPARE(app->list.current, 0);
    QCOMPARE(app->page_view()->selected(), std::optional<std::string>(app->project.items[0].path));
    // Rows the program selects report themselves and open no source image.
    app->hide_source_image();
    // A marker that must still be there after select_paths, which shows that selecting from code
    // writes no status.
    app->set_status("x");
    app->select_paths({app->project.items[1].path, app->project.items[3].path});
    QCOMPARE(app->status_text(), std::string("x"));
    QVERIFY(!app->right_preview()->isVisible());
  }

  void a_click_locates_the_item_on_its_tab_and_opens_its_source_image() {
    struct Case {
      int tab;
      std::string status;
    };
    // Tab 1 is the page preview and tab 0 the crop tab. Each status is a format whose %s takes the
    // cleaned file name further down.
    for (const Case& c : std::vector<Case>{{1, "已在 A4 预览里选中「%s」"}, {0, "正在裁剪「%s」（← → 可切上/下一张）"}}) {
      auto app = with_items();
      app->set_tab(c.tab);
      const std::string mode = app->shell.mode;
      // The highlighted rows 2 and 3 are not the one clicked, so their marks vanish because of the
      // click itself and not because a selection replaced them.
      app->set_list_highlight({2, 3});
      click(*app, 1);
      const ShotItem& item = app->project.items[1];
      QCOMPARE(app->shell.mode, mode);  // the tab stays
      QVERIFY(app->table()->highlighted().empty());
      // White text marks a highlighted or selected row, so row 2 must have lost it in the model as
      // well as in the table.
      QVERIFY(app->list_model()->data(app->list_model()->index(2, 2), Qt::ForegroundRole).value<QColor>() !=
              QColor(Qt::white));
      QCOMPARE(app->status_text(), printf_text(c.status.c_str(), clean_filename(item.name()).c_str()));
      QCOMPARE(app->list.current, 1);
      QVERIFY(app->right_preview()->isVisible());
      QCOMPARE(app->right_preview()->title(), overlay_title(item));
      if (c.tab == 1) {
        // On the page tab the item is also noted as the one to scroll to, besides being selected
        // on the canvas.
        QCOMPARE(app->preview.pending_scroll_item, std::optional<std::string>(item.path));
        QCOMPARE(app->page_view()->selected(), std::optional<std::string>(item.path));
      } else {
        QCOMPARE(app->selected_paths(), std::vector<std::string>{item.path});
      }
    }
  }

  void highlighted_rows_are_drawn_like_selected_ones() {
    auto app = with_items();
    // with_items cleared the selection, so the highlight alone marks row 2.
    app->set_list_highlight({2});
    QVERIFY(app->table()->row_marked(2));
    QVERIFY(!app->table()->row_marked(1));
    // row_marked covers the table's side of the drawing; the white text comes from the model and
    // is checked separately.
    QCOMPARE(app->list_model()->data(app->list_model()->index(2, 2), Qt::ForegroundRole).value<QColor>(),
             QColor(Qt::white));
  }

  void a_long_press_opens_the_source_image() {
    auto app = with_items();
    app->set_tab(0);  // on the crop tab a selection alone opens no source image
    app->set_status("x");
    QTest::mousePress(app->table()->viewport(), Qt::LeftButton, {}, row_point(*app, 2));
    // The press alone has not opened the image yet; holding the button does, while the next line
    // keeps the event loop running for up to 5 seconds.
    QVERIFY(!app->right_preview()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(app->right_preview()->isVisible(), 5000);
    QCOMPARE(app->right_preview()->title(), overlay_title(app->project.items[2]));
    QTest::mouseRelease(app->table()->viewport(), Qt::LeftButton, {}, row_point(*app, 2));
    // Status "x" was set before the press, so text about cropping could only come from the release
    // being taken as a click.
    QVERIFY(app->status_text().find("正在裁剪") == std::string::npos);  // no click after a long press
  }

  void a_selection_on_the_page_tab_opens_the_source_image() {
    auto app = with_items();
    // Changes the selection without a mouse event, so the image opens because of the selection and
    // not because of a click. The Rows flag extends the index in column 0 to the whole row.
    app->table()->selectionModel()->select(app->list_model()->index(3, 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCOMPARE(app->list.current, 3);
    QVERIFY(app->right_preview()->isVisible());
    QCOMPARE(app->right_preview()->title(), overlay_title(app->project.items[3]));
  }

  void the_source_image_comes_from_the_caches_else_from_the_file() {
    auto app = with_items();
    std::vector<ShotItem>& items = app->project.items;
    // The cached images are 10 x 12 and 20 x 30 and the files 300 x 650, so the size alone tells
    // where a shown image came from.
    QImage full(10, 12, QImage::Format_RGB32);
    full.fill(Qt::red);
    app->source_images.store_full(source_key(items[0]), full);
    QImage preview(20, 30, QImage::Format_RGB32);
    preview.fill(Qt::blue);
    app->source_images.store_preview(source_key(items[0]), preview);
    // Item 1 gets only a preview, so showing it tests the second choice; item 0 has both.
    app->source_images.store_preview(source_key(items[1]), preview);
    QVERIFY(app->show_source_image(items[0]));
    QCOMPARE(app->right_preview()->image_rect().size(), QSize(10, 12));  // the full image first
    QVERIFY(app->show_source_image(items[1]));
    QCOMPARE(app->right_preview()->image_rect().size(), QSize(20, 30));
    // Nothing is cached for item 2 yet, so the full image found after showing it was loaded from
    // the file and stored.
    QVERIFY(!app->source_images.full(source_key(items[2])));
    QVERIFY(app->show_source_image(items[2]));
    const auto loaded = app->source_images.full(source_key(items[2]));
    QVERIFY(loaded);
    QCOMPARE(loaded->size(), QSize(300, 650));

    // A file that cannot be read is printed and otherwise ignored.
    app->hide_source_image();
    // The file exists but its bytes are no image, so decoding is what fails, not opening a missing
    // path.
    testing::write_file(fixture.path() / "broken.png", "not a picture");
    ShotItem broken = make_items({fixture.path() / "broken.png"}).front();
    QVERIFY(!app->show_source_image(broken));
    QVERIFY(!app->right_preview()->isVisible());
  }

  void a_press_outside_the_list_and_canvas_closes_the_source_image() {
    auto app = with_items();
    // The same overlay serves each image, so this pointer stays good while its content changes.
    RightPreview* overlay = app->right_preview();
    QVERIFY(app->show_source_image(app->project.items[0]));
    // A click on the list switches it to that row.
    click(*app, 1);
    QVERIFY(overlay->isVisible());
    QCOMPARE(overlay->title(), overlay_title(app->project.items[1]));
    // A press on the canvas is the canvas's to handle, and so is one in another window.
    app->global_mouse_down(app->page_view());
    QVERIFY(overlay->isVisible());
    // A widget without a parent is a window of its own, so a click in it is outside the app's
    // window.
    QWidget other;
    other.resize(50, 50);
    other.show();
    QTest::mouseClick(&other, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(overlay->isVisible());
    // Anywhere else in the window closes it, a right press too.
    auto* title = app->control_as<QLabel>("list_title");
    // A press without a release is enough, so closing does not wait for a full click.
    QTest::mousePress(title, Qt::RightButton, {}, QPoint(3, 3));
    QVERIFY(!overlay->isVisible());
    // The press above closed the image, so it has to be opened again before the left click can be
    // tested.
    QVERIFY(app->show_source_image(app->project.items[0]));
    QTest::mouseClick(title, Qt::LeftButton, {}, QPoint(3, 3));
    QVERIFY(!overlay->isVisible());
    // And so does a click on the overlay itself.
    QVERIFY(app->show_source_image(app->project.items[0]));
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!overlay->isVisible());
  }

  void canvas_clicks_show_and_hide_the_source_image() {
    auto app = with_items();
    // Row 3 is highlighted while item 2 is clicked, so the empty highlight below shows that a
    // canvas click clears marks on other rows too.
    app->set_list_highlight({3});
    app->canvas_item_clicked(app->project.items[2].path);
    QVERIFY(app->right_preview()->isVisible());
    QCOMPARE(app->right_preview()->title(), overlay_title(app->project.items[2]));
    QVERIFY(app->table()->highlighted().empty());
    // A click on an empty part of the canvas closes the image that the item click opened.
    app->canvas_empty_clicked();
    QVERIFY(!app->right_preview()->isVisible());
  }
};

VELMORA_UI_TEST(ListSelectionTest)

}  // namespace velmora

#include "list_selection_test.moc"
