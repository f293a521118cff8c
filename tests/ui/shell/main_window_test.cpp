// The main window's control tree, its placement at the smallest and a large size, the dividers,
// writing the project into the controls, the item list cells and the image overlay.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <set>
#include <tuple>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "test_support.h"
#include "ui/shell/app_controller.h"
#include "ui/item_list/item_list_model.h"
#include "ui/shell/key_table.h"
#include "ui/canvas/page_view.h"
#include "ui/shell/right_preview.h"
#include "ui/shell/value_slider.h"
#include "ui_test_registry.h"
#include "window_fixture.h"

namespace velmora {

namespace {

// The text a user sees on a widget. The button branch covers push buttons and check boxes alike, a
// line edit gives its placeholder rather than its content, and other widgets give an empty string.
QString title_of(QWidget* widget) {
  // A check box too narrow for its title shows it on two lines.
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text().remove('\n');
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* field = qobject_cast<QLineEdit*>(widget)) return field->placeholderText();
  return {};
}

// Resizes the content area (the window less its menu bar) and lets the layout settle.
void resize_content(AppController& app, int width, int height) {
  // The menu bar's height is added so that the content area, not the window, gets the requested
  // size. The events are processed before relayout(), which would otherwise place the controls for
  // the old size.
  app.window()->resize(width, height + app.window()->menuBar()->sizeHint().height());
  QCoreApplication::processEvents();
  app.relayout();
}

}  // namespace

// Every test builds its own controller between the fixture's enter() and leave(). Sizes are set
// through resize_content(), so the numbers in the tests refer to the content area.
class MainWindowTest : public QObject {
  Q_OBJECT
  testing::WindowFixture fixture;
  // A short name for the fixture's static function. It returns a new controller that the calling
  // test owns.
  static std::unique_ptr<AppController> started() { return testing::WindowFixture::started(); }

private slots:
  void init() { fixture.enter(); }
  void cleanup() { fixture.leave(); }

  void every_key_has_its_control_and_title() {
    auto app = started();
    // Expected texts right after a start with no folder, so counts are 0 and unset values show a
    // dash. A changed title in the window has to be changed here as well.
    const std::vector<std::pair<const char*, const char*>> table{
        {"undo", "↩ 回退"},
        {"redo", "↪ 下一步"},
        {"tb_src", "文件夹导入…"},
        {"tb_rescan", "刷新文件夹"},
        {"src_label", "还未选择文件夹"},
        {"tb_out", "输出到…"},
        {"out_label", "-"},
        {"list_title", "截图列表（0 张，参与 0）"},
        {"remember_size", "记住尺寸"},
        {"search", "搜索：文件名 / 类型 / 科目（也支持 科目:餐费  类型:支付宝  金额>1000）"},
        {"btn_duplicate", "查重"},
        {"btn_subject", "科目"},
        {"select_toggle", "全选"},
        {"btn_delete", "删除"},
        {"history_title", "识别记录（点击批改）"},
        {"history", "还没有识别记录：处理过一次后这里会列出见过的截图类型。"},  // the loaded profile, at once
        {"refresh", "刷新预览"},
        {"smart", "智能排版"},
        {"center_hint", "① 导入：把截图拖进窗口，或点上面「文件夹导入…」"},  // the step hint before any scan
        {"type_hint", "识别类型："},
        {"snap", "恢复自动排版"},
        {"split", "拆成多笔"},
        {"blank_info", "追加页：0 张"},
        {"fullscreen", "⤢ 全屏"},
        {"trim_top", "自动切掉状态栏 / 标题栏"},
        {"trim_bottom", "去掉底部链接行"},
        {"align_all", "全选框（批量：所有有图的框一起对齐）"},
        {"cut_line", "分割线（上下两个框，对折割开）"},
        {"totals", "每框右下角印金额合计"},
        {"ocr", "自动识别金额（本地 OCR，用于合计）"},
        {"page_number", "显示页码"},
        {"border", "图片描边"},
        {"lossless", "PDF 无损压缩"},
        {"check_page", "末尾附「付款凭证·校验页」"},
        {"clarity", "最小有效精度：—"},
        {"auto_rename", "自动把文件名规范成「原图实际转账日期_类型_金额」"},
        {"export_pdf", "一键导出 PDF（原生分辨率）"},
        {"export_png", "导出分页图"},
        {"status", "从微信 / 本地拖入截图，或点「文件夹导入…」"},  // the greeting replaced the first text
    };
    // Three checks per key: the registry knows it, the widget carries it as object name, and the
    // visible text matches. Line breaks in button titles are ignored.
    for (const auto& [key, title] : table) {
      QWidget* widget = app->control(key);
      QVERIFY2(widget, key);
      QCOMPARE(widget->objectName(), QString::fromUtf8(key));
      QCOMPARE(title_of(widget), QString::fromUtf8(title));
    }
    // Controls without a fixed title, such as popups, dividers and the canvas; here only their
    // existence is checked.
    for (const char* key : {"tb_sep1", "tb_sep2", "sort", "list", "dup_info", "list_record_sep", "tabs", "canvas",
                            "preset", "cols", "rows", "page", "caption", "title", "summary", "light", "progress",
                            "dock", "right_preview", "left_divider", "right_divider"}) {
      QVERIFY2(app->control(key), key);
    }
    // Sliders are looked up by row, because each consists of a title, a slider and a value label.
    for (const char* key : {"gutter", "gap", "margin", "dpi", "status_ratio", "ink_tol", "pad", "scale0", "scale15"}) {
      QVERIFY2(app->slider_row(key), key);
    }
    // The keys count from 0 and the titles from 1, so "scale15" is the sixteenth frame.
    QCOMPARE(app->slider_row("scale15")->title_label->text(), QString("16框图片大小"));
    // Nothing has been changed yet and no image is selected, so neither button has anything to
    // work on.
    QVERIFY(!app->control("undo")->isEnabled());
    QVERIFY(!app->control("split")->isEnabled());
    // Only the beginning is compared, so the rest of the tool tip can be reworded freely.
    QVERIFY(app->control("split")->toolTip().startsWith("这张图里认到两笔以上交易时可以点"));
    QVERIFY(app->control("remember_size")->toolTip().startsWith("把当前这张的裁剪框记成"));
    QCOMPARE(app->control("export_pdf")->toolTip(), QString("把当前排版导出成文件"));
    QCOMPARE(app->control_as<QComboBox>("caption")->itemText(3), QString("序号+文件名"));
    QCOMPARE(app->control_as<QComboBox>("page")->count(), 9);
    QCOMPARE(app->control_as<QPushButton>("align_8")->text(), QString("右下角"));
    // Uses isHidden() because isVisible() would also be false if only the window around it were
    // not shown.
    QVERIFY(app->right_preview()->isHidden());
  }

  // The same checks run at the smallest allowed size, where space is tight, and at a large one,
  // where controls could be stretched wrongly.
  void no_button_is_narrower_than_its_title_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("smallest") << MIN_WINDOW_W << MIN_WINDOW_H;
    QTest::newRow("large") << 1780 << 1120;
  }
  void no_button_is_narrower_than_its_title() {
    QFETCH(int, width);
    QFETCH(int, height);
    auto app = started();
    resize_content(*app, width, height);
    // Confirms that the window accepted the requested size. Without this the width checks could
    // pass at some other size.
    QCOMPARE(app->content()->size(), QSize(width, height));
    // Each tab shows controls of its own, so both are checked. The loop ends on tab 0, and the
    // checks after it see that state.
    for (int tab : {1, 0}) {
      app->set_tab(tab);
      for (QPushButton* button : app->content()->findChildren<QPushButton*>()) {
        // isVisibleTo() asks whether a button would be seen if the content were shown, so buttons
        // of the other tab are skipped. Buttons without text have no title that could be cut off.
        if (!button->isVisibleTo(app->content()) || button->text().isEmpty()) continue;
        // The width of the bare text without any padding, so this is the least a button needs and
        // not its ideal width.
        const int needed = button->fontMetrics().horizontalAdvance(button->text());
        QVERIFY2(button->width() >= needed, qPrintable(QString("%1 %2 < %3").arg(button->text()).arg(button->width()).arg(needed)));
      }
    }
    // The list's four action buttons fit the column without scrolling at its usual width.
    auto* strip = app->control_as<QScrollArea>("action_strip");
    QVERIFY2(strip->widget()->width() <= strip->viewport()->width(),
             qPrintable(QString("%1 > %2").arg(strip->widget()->width()).arg(strip->viewport()->width())));
    // The centre's controls wrap rather than overlap: the canvas starts below the last row.
    const QRect smart = app->control("smart")->geometry();
    // The last control row has to end before the canvas starts. When the row wraps in a narrow
    // window, the canvas has to move down with it.
    QVERIFY(app->control("canvas")->geometry().top() >= smart.bottom());
    QVERIFY(smart.right() <= app->control("centre_panel")->width());
    // The canvas takes dropped files, and a canvas zoomed wider than its column scrolls sideways.
    QVERIFY(app->page_view()->acceptDrops());
    QCOMPARE(app->control_as<QScrollArea>("canvas")->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  }

  // The settings column follows the window: it gives way when the window shrinks, takes its
  // chosen width back when it grows, and its controls are placed for whatever width it has.
  void the_settings_column_follows_a_resize() {
    auto app = started();
    resize_content(*app, 1780, 1120);
    // Far more than the column can grow, so the divider stops at its upper limit of 470. That
    // becomes the chosen width the resizes below return to.
    app->drag_right_divider(-2000);
    QCOMPARE(app->shell.right_w, 470);
    auto* scroll = app->control_as<QScrollArea>("settings_scroll");
    // The rows depend on their order, each starting from the state the last one left. The small
    // window leaves what remains after the left column and 380 for the centre. Row three expects
    // the same as 392, after row two has shown that the chosen 470 was not forgotten.
    for (const auto& [width, height, right] : std::vector<std::tuple<int, int, int>>{
             {MIN_WINDOW_W, MIN_WINDOW_H, MIN_WINDOW_W - LEFT_W - 380}, {1780, 1120, 470}, {MIN_WINDOW_W, MIN_WINDOW_H, 392},
             {MIN_WINDOW_W, MIN_WINDOW_H, 268}}) {
      // 268 serves as the mark of the last row, which needs a different preparation before the
      // resize.
      if (right == 268) {
        // The narrowest column with every section open.
        app->drag_right_divider(2000);
        // A title starting with "▸" belongs to a closed section, and the click opens it. The check
        // is needed because clicking an open section would close it again.
        for (QPushButton* toggle : scroll->widget()->findChildren<QPushButton*>()) {
          if (toggle->text().startsWith(QString::fromUtf8("▸"))) toggle->click();
        }
      }
      resize_content(*app, width, height);
      // The stored width and the real widths of the panel and the dock must agree, or the dock
      // would no longer line up with the column above it.
      QCOMPARE(app->shell.right_w, right);
      QCOMPARE(app->control("right_panel")->width(), right);
      QCOMPARE(app->control("dock")->width(), right);
      const int viewport_w = scroll->viewport()->width();
      QVERIFY(scroll->widget()->width() <= viewport_w);
      for (QWidget* widget : scroll->widget()->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(scroll->widget()) || !qobject_cast<QAbstractButton*>(widget)) continue;
        // Mapped into the scrolled widget because geometry() is relative to the direct parent, and
        // buttons may sit deeper in the tree.
        const QRect frame(widget->mapTo(scroll->widget(), QPoint(0, 0)), widget->size());
        // QRect::right() is the last pixel inside, x + width - 1. A button from 0 with width 268
        // ends at 267 and just fits a viewport of 268.
        QVERIFY2(frame.right() < viewport_w, qPrintable(widget->objectName() + QString(" %1 ≥ %2").arg(frame.right()).arg(viewport_w)));
      }
      for (QCheckBox* box : scroll->widget()->findChildren<QCheckBox*>()) {
        if (!box->isVisibleTo(scroll->widget())) continue;
        // Both directions are checked, since a check box in a narrow column breaks its title into
        // two lines and then needs more height.
        QVERIFY2(box->width() >= box->sizeHint().width() && box->height() >= box->sizeHint().height(),
                 qPrintable(box->text() + QString(" %1 < %2").arg(box->width()).arg(box->sizeHint().width())));
      }
      for (const char* key : {"cols", "caption", "align_2"}) {
        QWidget* widget = app->control(key);
        // Maps the point at the widget's right edge into the scrolled widget, so controls nested
        // at different depths can be compared with the same viewport width.
        const int right_edge = widget->mapTo(scroll->widget(), QPoint(widget->width(), 0)).x();
        QVERIFY2(right_edge >= viewport_w - 30, key);  // stretched to the column, not left at the old width
      }
      for (QPushButton* button : app->control("right_panel")->findChildren<QPushButton*>()) {
        if (!button->isVisibleTo(app->content()) || button->text().isEmpty()) continue;
        const int needed = button->fontMetrics().horizontalAdvance(button->text());
        QVERIFY2(button->width() >= needed, qPrintable(QString("%1 %2 < %3").arg(button->text()).arg(button->width()).arg(needed)));
        // A button may be wide enough for its text and still stick out of its parent, where it
        // would be clipped.
        QVERIFY2(button->geometry().right() < button->parentWidget()->width(), qPrintable(button->text()));
      }
    }
  }

  // Scrolling the settings column with the wheel changes no setting on the way: a slider or a
  // popup under the pointer hands the wheel to the column.
  void the_wheel_over_an_unfocused_setting_scrolls_the_column() {
    auto app = started();
    // The smallest window with all sections open makes the column longer than its viewport.
    // Without something to scroll, the test would prove nothing.
    resize_content(*app, MIN_WINDOW_W, MIN_WINDOW_H);
    auto* scroll = app->control_as<QScrollArea>("settings_scroll");
    for (QPushButton* toggle : scroll->widget()->findChildren<QPushButton*>()) {
      if (toggle->text().startsWith(QString::fromUtf8("▸"))) toggle->click();
    }
    // Lets the opened sections be laid out, so that the scroll bar has its new range before it is
    // read.
    QCoreApplication::processEvents();
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
    auto* caption = app->control_as<QComboBox>("caption");
    ValueSlider* gutter = app->slider_row("gutter")->slider;
    // Remembered before the wheel is turned and compared at the end, to show that neither control
    // reacted.
    const int caption_index = caption->currentIndex();
    const double gutter_mm = gutter->value();
    QSignalSpy status(app.get(), &AppController::status_changed);
    for (QWidget* control : std::vector<QWidget*>{gutter, caption}) {
      // Starts in the middle, so there is room to scroll in both directions without reaching an
      // end.
      scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2);
      const int before = scroll->verticalScrollBar()->value();
      // Three notches down and one up: -120 - 120 + 120 - 120 = -240. The column ends lower than
      // it began, and the single upward notch tests the other direction on the way.
      for (const int delta : {-120, -120, 120, -120}) {
        const QPointF at(control->width() / 2.0, control->height() / 2.0);
        QWheelEvent wheel(at, control->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // Sent straight to the control, as if the pointer were over it. When the control ignores a
        // wheel event, Qt passes it on to the parents until the scroll area takes it.
        QApplication::sendEvent(control, &wheel);
      }
      QVERIFY2(scroll->verticalScrollBar()->value() > before, qPrintable(control->objectName()));
    }
    QCOMPARE(caption->currentIndex(), caption_index);
    QCOMPARE(gutter->value(), gutter_mm);
    QCOMPARE(status.count(), 0);  // nothing changed, nothing said
  }

  void the_right_divider_keeps_the_centre_wide_enough() {
    auto app = started();
    resize_content(*app, MIN_WINDOW_W, MIN_WINDOW_H);
    // The drag is much too long on purpose. In the small window the centre's minimum of 380 stops
    // it, before the column's own maximum does.
    app->drag_right_divider(-2000);
    QVERIFY(app->control("centre_panel")->width() >= 380);
    QCOMPARE(app->shell.right_w, MIN_WINDOW_W - LEFT_W - 380);
    resize_content(*app, 1780, 1120);
    app->drag_right_divider(-2000);
    // With enough room the column's own limits apply instead: 470 at most and 268 at least.
    QCOMPARE(app->shell.right_w, 470);
    app->drag_right_divider(2000);
    QCOMPARE(app->shell.right_w, 268);
    app->drag_left_divider(-2000);
    // The left column has fixed limits too, from 200 to 420, and the list inside takes the full
    // column width.
    QCOMPARE(app->shell.left_w, 200);
    app->drag_left_divider(2000);
    QCOMPARE(app->shell.left_w, 420);
    QCOMPARE(app->control("list")->width(), 420);
  }

  void the_project_is_written_into_the_controls() {
    auto app = started();
    // Only three factors for sixteen sliders: one below the range, one above it and one inside.
    app->project.layout.zone_scale = {0.1, 3.0, 1.5};
    app->project.layout.cols = 3;
    app->project.layout.caption = "index_name";
    app->project.layout.sort = "mtime";
    app->project.layout.title = "三月报销";
    app->project.layout.page = "A3 横版 (420×297)";
    app->project.crop.status_ratio = 0.5;
    app->project.layout.border = false;
    // Writing to the project does not move the controls; this call does. Everything above has to
    // be set before it.
    app->apply_project_to_controls();
    // Values outside the slider's range stop at its ends: 0.1 becomes 0.4 and 3.0 becomes 2.0,
    // while 1.5 is kept. The fourth slider has no stored factor and shows 1.0.
    QCOMPARE(app->slider_row("scale0")->slider->value(), 0.4);
    QCOMPARE(app->slider_row("scale1")->slider->value(), 2.0);
    QCOMPARE(app->slider_row("scale2")->slider->value(), 1.5);
    QCOMPARE(app->slider_row("scale3")->slider->value(), 1.0);
    QCOMPARE(app->slider_row("scale2")->value_label->text(), QString("150%"));
    // 0.5 is above this slider's maximum, so it stops at 0.16.
    QCOMPARE(app->slider_row("status_ratio")->slider->value(), 0.16);
    // Entry 0 is the automatic choice, so for three columns the index equals the number.
    QCOMPARE(app->control_as<QComboBox>("cols")->currentIndex(), 3);
    QCOMPARE(app->control_as<QComboBox>("caption")->currentIndex(), 3);
    QCOMPARE(app->control_as<QComboBox>("sort")->currentIndex(), 1);
    QCOMPARE(app->control_as<QLineEdit>("title")->text(), QString("三月报销"));
    QVERIFY(!app->control_as<QCheckBox>("border")->isChecked());
    // Looked up in PAGE_SIZES instead of written as a number, so a new paper size does not break
    // the test. The popup has to list the sizes in the same order as the table.
    int expected_page = 0;
    for (std::size_t i = 0; i < PAGE_SIZES.size(); ++i) {
      if (app->project.layout.page == PAGE_SIZES[i].name) expected_page = int(i);
    }
    QCOMPARE(app->control_as<QComboBox>("page")->currentIndex(), expected_page);
  }

  void list_cells_show_check_box_thumbnail_and_name_colour() {
    const auto folder = fixture.path() / "shots";
    testing::write_shots(folder, 3, 300, 650);
    auto app = started();
    // Created before the load begins, so that the end of the task is not missed. wait() runs the
    // event loop until the signal comes or 60 seconds have passed.
    QSignalSpy ended(app.get(), &AppController::task_ended);
    app->load_folder(folder);
    QVERIFY(ended.wait(60000));
    ItemListModel* model = app->list_model();
    QCOMPARE(model->rowCount(), 3);
    // Made on the thumbnail thread, never while the list is drawn: the row is redrawn when it comes.
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QTRY_VERIFY(model->data(model->index(0, 1), Qt::DecorationRole).isValid());
    // The model has to announce the finished thumbnail, or the row would stay empty on screen
    // until something else redraws it.
    QVERIFY(changed.count() > 0);
    const QImage thumb = model->data(model->index(0, 1), Qt::DecorationRole).value<QImage>();
    // The longer side is scaled to THUMB_SIDE, here the height, as the shots are 300 × 650.
    QCOMPARE(std::max(thumb.width(), thumb.height()), THUMB_SIDE);
    QCOMPARE(model->data(model->index(1, 2), Qt::DisplayRole).toString(), QString("shot_101.png"));
    // Changed directly in the project without telling the model, which reads the item again each
    // time it is asked. A doubtful amount turns the name orange.
    app->project.items[1].amount_check = 1;
    QCOMPARE(model->data(model->index(1, 2), Qt::ForegroundRole).value<QColor>(), QColor(255, 149, 0));
    QCOMPARE(model->data(model->index(2, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // Unticking a row goes through the model to the project, and the title follows: still 3
    // images, but only 2 taking part.
    QVERIFY(model->setData(model->index(2, 0), Qt::Unchecked, Qt::CheckStateRole));
    QVERIFY(!app->project.items[2].enabled);
    QCOMPARE(app->control_as<QLabel>("list_title")->text(), QString("截图列表（3 张，参与 2）"));
    app->table()->selectRow(2);
    QCOMPARE(app->list.current, 2);
    // The name of the selected row is white, so that it can be read on the selection colour.
    QCOMPARE(model->data(model->index(2, 2), Qt::ForegroundRole).value<QColor>(), QColor(Qt::white));
    // A file that cannot be read has no thumbnail, and nothing breaks.
    app->project.items[0].path = (folder / "gone.png").string();
    // Without this the thumbnail made from the old path would still be shown and the missing file
    // never tried.
    model->clear_thumbs();
    QVERIFY(!model->data(model->index(0, 1), Qt::DecorationRole).isValid());
    // Zero pending means the attempt is over. Only then does the next check show a failure rather
    // than a thumbnail still being made.
    QTRY_COMPARE(model->thumbs_pending(), std::size_t(0));
    QVERIFY(!model->data(model->index(0, 1), Qt::DecorationRole).isValid());
    // A reload keeps the thumbnails of the files still listed.
    QTRY_VERIFY(model->data(model->index(1, 1), Qt::DecorationRole).isValid());
    app->reload_list();
    // Checked without waiting: the image has to be there immediately, not made a second time.
    QVERIFY(model->data(model->index(1, 1), Qt::DecorationRole).isValid());
  }

  // A rescan finds the selected rows again by path although new files moved them down; a single
  // selected row stays current; a vanished one gives way to the first row.
  void a_rescan_keeps_the_selection_by_path() {
    const auto folder = fixture.path() / "shots";
    testing::write_shots(folder, 4, 300, 650);
    auto app = started();
    QSignalSpy ended(app.get(), &AppController::task_ended);
    // One rescan can be followed by more tasks, so it waits until the controller is idle. Reading
    // the list between two tasks could show a half-finished state.
    auto rescan = [&] {
      app->rescan();
      QVERIFY(ended.wait(60000));
      while (app->tasks.busy) QVERIFY(ended.wait(60000));
    };
    app->load_folder(folder);
    QVERIFY(ended.wait(60000));
    // Replaces the selection with whole rows in a single step, so the controller sees one change
    // and not one per row.
    auto select = [&](std::set<int> rows) {
      QItemSelection selection;
      for (int row : rows) selection.select(app->list_model()->index(row, 0), app->list_model()->index(row, 2));
      app->table()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    };
    select({1, 3});
    QCOMPARE(app->selected_paths(), (std::vector<std::string>{(folder / "shot_101.png").string(), (folder / "shot_103.png").string()}));
    // "a_new.png" sorts before the "shot_" files and pushes each of them down a row: shot_101 goes
    // from row 1 to 2 and shot_103 from 3 to 4.
    testing::SyntheticShot shot;
    shot.width = 300;
    shot.height = 650;
    shot.seed = 77;
    testing::write_shot(folder / "a_new.png", shot);
    rescan();
    QCOMPARE(app->project.items.size(), std::size_t(5));
    QCOMPARE(app->selected_paths(), (std::vector<std::string>{(folder / "shot_101.png").string(), (folder / "shot_103.png").string()}));
    // With several rows selected, the current item is the first of them, shot_101 in its new row.
    QCOMPARE(app->list.current, 2);
    // A preview leaves the selection alone, and the canvas shows the current item selected.
    QSignalSpy ready(app.get(), &AppController::preview_ready);
    // Drawing a preview writes to the canvas, and the canvas has a selection of its own. Neither
    // may reduce the two selected rows to one.
    app->render_preview();
    QVERIFY(ready.wait(60000));
    QCOMPARE(app->selected_paths().size(), std::size_t(2));
    QCOMPARE(app->page_view()->selected(), std::optional<std::string>((folder / "shot_101.png").string()));

    // Row 4 is shot_103 while the new file is in row 0. Once that file is removed the path is
    // found in row 3 again; keeping the row number would point past the end of the list.
    select({4});
    std::filesystem::remove(folder / "a_new.png");
    rescan();
    QCOMPARE(app->selected_paths(), std::vector<std::string>{(folder / "shot_103.png").string()});
    QCOMPARE(app->list.current, 3);

    // Now the selected file itself disappears, so there is no path to find and the first row,
    // shot_100, is selected instead.
    std::filesystem::remove(folder / "shot_103.png");
    rescan();
    QCOMPARE(app->selected_paths(), std::vector<std::string>{(folder / "shot_100.png").string()});
    QCOMPARE(app->list.current, 0);
  }

  void the_image_overlay_fits_and_closes() {
    auto app = started();
    RightPreview* overlay = app->right_preview();
    // Larger than the overlay, so it has to be scaled down to be seen whole.
    QImage image(2000, 1000, QImage::Format_RGB888);
    image.fill(Qt::red);
    overlay->set_image(image, "原图");
    overlay->show();
    const QRect frame = overlay->image_rect();
    // Leaves at least 12 pixels of the width free. As the image is centred, that is 6 on each
    // side.
    QVERIFY(frame.width() <= overlay->width() - 12);
    QCOMPARE(frame.center().x(), overlay->rect().center().x());
    // The overlay covers exactly the settings column, so it has to move and grow together with it.
    QCOMPARE(overlay->geometry(), app->control("settings_scroll")->geometry());
    // Near the corner, so no exact hit on the image is needed to close the overlay. The click is
    // also counted by the controller.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(overlay->isHidden());
    QVERIFY(app->list.global_clicks >= 1);
    // The pixels are never filled in because only the size matters here: a 20 × 10 image has to
    // keep its own size.
    QImage small(20, 10, QImage::Format_RGB888);
    overlay->set_image(small, "小图");
    QCOMPARE(overlay->image_rect().size(), QSize(20, 10));  // never enlarged
  }
};

VELMORA_UI_TEST(MainWindowTest)

}  // namespace velmora

#include "main_window_test.moc"
