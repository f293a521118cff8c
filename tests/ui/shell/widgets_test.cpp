// Views and factories drawn into images and driven with synthetic input: status light, progress
// bar, pill, the real-valued slider, the list table's gestures and its marked rows.
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>

#include "ui/shell/factories.h"
#include "ui/shell/green_progress_bar.h"
#include "ui/shell/key_table.h"
#include "ui/shell/panel_views.h"
#include "ui/shell/segmented_control.h"
#include "ui/shell/status_light.h"
#include "ui/shell/theme.h"
#include "ui/shell/value_slider.h"
#include "ui_test_registry.h"

namespace velmora {
namespace {

// The image starts transparent and the flags leave out the window background, so a pixel with
// alpha 0 is one that neither the widget nor its children painted.
QImage render(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

// Same comparison as colour pickers need: each channel may be off by the tolerance. Alpha is not
// compared, so tests about transparency read it themselves.
bool near(const QColor& a, const QColor& b, int tolerance = 6) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// Spells out a colour for failure messages, since QVERIFY2 does not print the values it was given.
QString describe(const QColor& c) { return QStringLiteral("(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha()); }

}  // namespace

// Functions ending in _data fill the table for the test of the same name, which Qt runs once for
// each row. The names and types in QFETCH must match the columns there.
class WidgetsTest : public QObject {
  Q_OBJECT
private slots:
  void status_light_colours_by_state_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("idle is grey") << "idle" << theme::rgba(0.62, 0.64, 0.66);
    QTest::newRow("busy is orange") << "busy" << theme::rgba(0.98, 0.72, 0.20);
    QTest::newRow("ok is the success green") << "ok" << theme::SUCCESS();
    QTest::newRow("warn is amber") << "warn" << theme::WARNING();
    QTest::newRow("error is red") << "error" << theme::DANGER();
    QTest::newRow("an unknown state shows the idle grey") << "sparkly" << theme::rgba(0.62, 0.64, 0.66);
    QTest::newRow("an empty state shows the idle grey") << "" << theme::rgba(0.62, 0.64, 0.66);
  }
  void status_light_colours_by_state() {
    // The name must equal the column's; a literal streamed into a row is stored by Qt as a
    // QString, which is why the column has that type.
    QFETCH(QString, state);
    QFETCH(QColor, expected);
    StatusLight light;
    light.set_state(state.toStdString());
    const QImage image = render(light);
    // The light is never resized here, so this is the size it gives itself, and pixel (8, 8) is
    // its centre.
    QCOMPARE(image.size(), QSize(16, 16));
    const QColor centre = image.pixelColor(8, 8);
    QVERIFY2(near(centre, expected), qPrintable(describe(centre) + " vs " + describe(expected)));
    // Only states other than idle glow: the ring just outside the dot is coloured.
    const bool idle = expected == theme::rgba(0.62, 0.64, 0.66);
    // Pixel (0, 8) lies on the left edge at mid height. Idle is told by the expected colour, so
    // the unknown and the empty state must not glow either.
    QCOMPARE(image.pixelColor(0, 8).alpha() > 0, !idle);
  }

  void progress_bar_fill_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<double>("filled_share");
    // A bar that has just started still shows life: busy at 0 is drawn as a quarter, 75 of 300
    // pixels, while the same value without busy draws no fill.
    QTest::newRow("busy at 0 fills a quarter") << 0.0 << true << 0.25;
    QTest::newRow("idle at 0 shows only the track") << 0.0 << false << 0.0;
    QTest::newRow("half done fills half") << 0.5 << true << 0.5;
    QTest::newRow("values above 1 fill the bar") << 3.0 << false << 1.0;
  }
  void progress_bar_fill() {
    QFETCH(double, value);
    QFETCH(bool, busy);
    QFETCH(double, filled_share);
    GreenProgressBar bar;
    bar.resize(300, 8);
    bar.set_busy(busy);
    bar.set_value(value);
    const QImage image = render(bar);
    int accent = 0;
    int track = 0;
    // Walks along the middle row of the 8-pixel bar and counts fill and track pixels separately.
    for (int x = 0; x < 300; ++x) {
      const QColor c = image.pixelColor(x, 4);
      if (near(c, theme::ACCENT(), 10)) ++accent;
      if (near(c, theme::BORDER_SOFT(), 4)) ++track;
    }
    // Allows four pixels either way for the edge of the fill: a quarter of 300 is 75, so 71 to 79
    // pass.
    QVERIFY2(std::abs(accent - filled_share * 300) <= 4, qPrintable(QString::number(accent)));
    // Up to ten of the 300 pixels may be neither colour, which leaves room for the rounded ends
    // and the blended edge.
    QVERIFY(track + accent >= 290);
  }
  void progress_bar_ignores_tiny_moves() {
    GreenProgressBar bar;
    bar.set_value(0.5);
    // A move of 0.001 is dropped and the old value stays. The next one, 0.503, is 0.003 away from
    // the stored 0.5 and is taken.
    bar.set_value(0.501);
    QCOMPARE(bar.value(), 0.5);
    bar.set_value(0.503);
    QCOMPARE(bar.value(), 0.503);
  }

  void pill_draws_nothing_without_fill() {
    PillView pill;
    pill.resize(120, 28);
    // Before any colour is set the pill must leave even its centre transparent.
    QCOMPARE(render(pill).pixelColor(60, 14).alpha(), 0);
    pill.set_colors(theme::rgba(1.0, 0.898, 0.706), std::nullopt);
    QVERIFY(near(render(pill).pixelColor(60, 14), theme::rgba(1.0, 0.898, 0.706)));
    QCOMPARE(render(pill).pixelColor(0, 0).alpha(), 0);  // rounded corner
  }

  void panel_fills_its_background() {
    PanelView plain;
    plain.resize(10, 10);
    // A panel built without a colour paints nothing, so whatever lies behind it stays visible.
    QCOMPARE(render(plain).pixelColor(5, 5).alpha(), 0);
    PanelView filled(nullptr, theme::BG_DOCK());
    filled.resize(10, 10);
    QVERIFY(near(render(filled).pixelColor(5, 5), theme::BG_DOCK(), 1));
  }

  void divider_reports_drag_steps_and_end() {
    Divider divider(nullptr, true);
    divider.resize(5, 200);
    std::vector<int> steps;
    int ends = 0;
    divider.on_drag = [&](int dx) { steps.push_back(dx); };
    divider.on_drag_end = [&] { ++ends; };
    divider.show();
    QTest::mousePress(&divider, Qt::LeftButton, {}, QPoint(2, 50));
    // The move events are built by hand so that they carry the left button as held down, which
    // marks them as part of a drag.
    QMouseEvent move1(QEvent::MouseMove, QPointF(12, 50), divider.mapToGlobal(QPointF(12, 50)), Qt::NoButton,
                      Qt::LeftButton, {});
    QApplication::sendEvent(&divider, &move1);
    QMouseEvent move2(QEvent::MouseMove, QPointF(7, 50), divider.mapToGlobal(QPointF(7, 50)), Qt::NoButton,
                      Qt::LeftButton, {});
    QApplication::sendEvent(&divider, &move2);
    QTest::mouseRelease(&divider, Qt::LeftButton, {}, QPoint(7, 50));
    // Steps count from the previous position, not from the press: 2 to 12 gives 10, and 12 to 7
    // gives -5. The release is at 7 too, so it adds no step.
    QCOMPARE(steps, (std::vector<int>{10, -5}));
    QCOMPARE(ends, 1);
  }

  void slider_reads_back_what_was_set_data() {
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");
    // Qt's slider knows only whole positions, so a value worked back from the nearest one could
    // come out slightly off. What was set must be returned as it was.
    QTest::newRow("frame scale 0.85 stays 0.85") << 0.4 << 2.0 << 0.85 << 0.85;
    QTest::newRow("status ratio 0.055 stays 0.055") << 0.0 << 0.16 << 0.055 << 0.055;
    QTest::newRow("gap 3.5 stays 3.5") << 0.0 << 8.0 << 3.5 << 3.5;
    // Values outside the range are clamped, not refused: 0.1 becomes 0.4, and in the next row 2.7
    // becomes 2.0.
    QTest::newRow("below the range is raised to the minimum") << 0.4 << 2.0 << 0.1 << 0.4;
    QTest::newRow("above the range is lowered to the maximum") << 0.4 << 2.0 << 2.7 << 2.0;
  }
  void slider_reads_back_what_was_set() {
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(double, value);
    QFETCH(double, expected);
    ValueSlider slider(minimum, maximum, 1.0);
    slider.set_value(value);
    QCOMPARE(slider.value(), expected);
  }
  void slider_follows_the_user() {
    ValueSlider slider(0.0, 10.0, 2.0);
    double reported = -1;
    connect(&slider, &ValueSlider::value_changed, this, [&](double v) { reported = v; });
    // Moves the underlying integer slider to the middle of its positions. On a range of 0 to 10
    // that must read as 5.0 and replace the 2.0 given at the start.
    slider.setValue(SLIDER_STEPS / 2);  // as a drag would
    QCOMPARE(slider.value(), 5.0);
    QCOMPARE(reported, 5.0);
    // Setting a value from code is reported as well, so callers that must stay silent have to
    // block the handler themselves.
    slider.set_value(0.85);
    QCOMPARE(slider.value(), 0.85);
    QCOMPARE(reported, 0.85);
  }

  void factories_build_themed_controls() {
    QWidget parent;
    auto* toggle = section_toggle(&parent, QRect(0, 0, 200, 24), QStringLiteral("高级"), false);
    QCOMPARE(toggle->text(), QStringLiteral("▸  高级"));
    QCOMPARE(section_title(QStringLiteral("高级"), true), QStringLiteral("▾  高级"));
    // Index 7 does not exist in a list of two entries.
    auto* box = popup(&parent, QRect(0, 30, 100, 24), {QStringLiteral("a"), QStringLiteral("b")}, 7);
    QCOMPARE(box->currentIndex(), 0);  // an invalid index keeps the first
    auto* b = button(&parent, QRect(0, 60, 80, 24), QStringLiteral("导出"));
    // No title at all counts as an empty one, for buttons as for labels below.
    set_title(b, std::nullopt);
    QCOMPARE(b->text(), QString());
    auto* l = label(&parent, QRect(0, 90, 80, 20), QStringLiteral("x"));
    set_text(l, QStringLiteral("y"));
    QCOMPARE(l->text(), QStringLiteral("y"));
    set_text(l, std::nullopt);
    QCOMPARE(l->text(), QString());
    auto* sep = separator(&parent, QRect(0, 120, 100, 30));
    // The separator takes its place and width from the rectangle but not the height: 30 was asked
    // for and 1 is used.
    QCOMPARE(sep->height(), 1);
    auto* check = checkbox(&parent, QRect(0, 130, 100, 20), QStringLiteral("显示页码"), true);
    QVERIFY(check->isChecked());
    auto* seg = segmented(&parent, QRect(0, 160, 234, 28), {QStringLiteral("裁剪微调"), QStringLiteral("打印预览")}, 1);
    parent.show();
    QCOMPARE(seg->selected(), 1);
    const auto buttons = seg->findChildren<QPushButton*>();
    QCOMPARE(buttons.size(), 2);
    // Each of the two segments gets half the width less 2: 234 / 2 - 2 = 115.
    for (auto* segment : buttons) QCOMPARE(segment->width(), 234 / 2 - 2);
  }

  void accent_button_is_solid_accent() {
    QWidget parent;
    parent.resize(200, 60);
    auto* b = button(&parent, QRect(10, 10, 160, 30), QStringLiteral("一键导出 PDF"), ButtonOptions{{}, true, true});
    parent.show();
    const QImage image = render(parent);
    // Samples four pixels inside the button's left edge, at mid height and clear of the title.
    QVERIFY2(near(image.pixelColor(14, 25), theme::ACCENT(), 12), qPrintable(describe(image.pixelColor(14, 25))));
    set_button_accent(b, false);
    // The wide tolerance makes the negated check stricter: the colour must differ clearly, not by
    // a shade.
    QVERIFY(!near(render(parent).pixelColor(14, 25), theme::ACCENT(), 30));
  }
};

// The list table with a model of ten named rows.
class KeyTableTest : public QObject {
  Q_OBJECT
  QWidget* host = nullptr;
  // A child of host, so it goes when cleanup() deletes host.
  QStandardItemModel* model = nullptr;
  KeyTable* table = nullptr;
  // Filled by the callbacks set in init(), one entry per report, so a test can check both which
  // row was reported and how often.
  std::vector<int> clicks, long_presses, right_clicks;
  int deletes = 0;

  // A point in the name column, 19 pixels below the row's top and so in the middle of a 38-pixel
  // row. It is in viewport coordinates, so the events must be sent to the viewport.
  QPoint row_point(int row) const {
    return QPoint(table->columnViewportPosition(2) + 20, table->rowViewportPosition(row) + 19);
  }

private slots:
  void init() {
    host = new QWidget();
    host->resize(300, 500);
    model = new QStandardItemModel(10, 3, host);
    for (int r = 0; r < 10; ++r) model->setItem(r, 2, new QStandardItem(QStringLiteral("付款截图_%1.png").arg(r)));
    table = make_table(host, QRect(0, 0, 300, 500), model);
    table->setColumnWidth(0, 20);
    table->setColumnWidth(1, 38);
    table->setColumnWidth(2, 230);
    // Qt runs all tests on one object, so members keep their contents from one test to the next
    // unless they are emptied here.
    clicks.clear();
    long_presses.clear();
    right_clicks.clear();
    deletes = 0;
    table->on_click = [this](int row) { clicks.push_back(row); };
    table->on_long_press = [this](int row) { long_presses.push_back(row); };
    table->on_right_click = [this](int row, const QPoint&) { right_clicks.push_back(row); };
    table->on_delete = [this] { ++deletes; };
    host->show();
    // Mouse tests need a window that is really on screen with its layout done. If it does not
    // appear, the test stops here.
    QVERIFY(QTest::qWaitForWindowExposed(host));
  }
  void cleanup() { delete host; }

  void a_click_reports_its_row() {
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row_point(3));
    QCOMPARE(clicks, std::vector<int>{3});
    QVERIFY(long_presses.empty());
  }
  void a_long_press_is_no_click() {
    QTest::mousePress(table->viewport(), Qt::LeftButton, {}, row_point(4));
    // Waits with the event loop running, so that the long-press timer can fire; the extra 250 ms
    // cover a slow machine.
    QTest::qWait(LONG_PRESS_MS + 250);
    QCOMPARE(long_presses, std::vector<int>{4});
    // The release after a long press must not be counted as a click as well.
    QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, row_point(4));
    QVERIFY(clicks.empty());
  }
  void ctrl_and_shift_clicks_select_but_report_no_click() {
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row_point(1));
    // The plain click only gives the selection a starting row. Its report is removed so that the
    // later checks see just the modified clicks.
    clicks.clear();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier, row_point(5));
    QVERIFY(clicks.empty());
    QVERIFY(table->selectionModel()->isRowSelected(1, {}));
    QVERIFY(table->selectionModel()->isRowSelected(5, {}));
    // Shift extends the selection from row 5, the last one clicked, to row 7, so row 6 is selected
    // without having been clicked.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ShiftModifier, row_point(7));
    QVERIFY(clicks.empty());
    QVERIFY(table->selectionModel()->isRowSelected(6, {}));
  }
  void right_click_and_delete_keys_are_reported() {
    QTest::mouseClick(table->viewport(), Qt::RightButton, {}, row_point(2));
    QCOMPARE(right_clicks, std::vector<int>{2});
    QVERIFY(clicks.empty());
    // Keys go to the table itself, mouse events to its viewport. Backspace and Delete each count
    // once.
    QTest::keyClick(table, Qt::Key_Backspace);
    QTest::keyClick(table, Qt::Key_Delete);
    QCOMPARE(deletes, 2);
  }
  void a_click_below_the_rows_reports_nothing() {
    // Ten rows of 38 pixels end at 380, so 480 is empty space inside the table.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, QPoint(100, 480));
    QVERIFY(clicks.empty());
  }
  void thumbnails_sit_in_a_white_square() {
    QPixmap red(40, 20);
    red.fill(Qt::red);
    model->setData(model->index(0, 1), red, Qt::DecorationRole);
    table->setColumnWidth(1, 38);
    const QImage image = table->viewport()->grab().toImage();
    const int x0 = table->columnViewportPosition(1);
    const int y0 = table->rowViewportPosition(0);
    // A 32-point square (38 − 6) centred in the 38 × 38 cell; the image fitted into 29 points.
    QVERIFY2(near(image.pixelColor(x0 + 19, y0 + 19), Qt::red, 10), qPrintable(describe(image.pixelColor(x0 + 19, y0 + 19))));
    // The 40 x 20 picture fits into 29 points as 29 x 14.5 and covers about 12 to 26 of the cell's
    // height. Row 7 is thus above the picture but still inside the square.
    QVERIFY2(near(image.pixelColor(x0 + 19, y0 + 7), QColor::fromRgbF(0.94f, 0.94f, 0.94f), 4),
             qPrintable(describe(image.pixelColor(x0 + 19, y0 + 7))));
    QVERIFY(!near(image.pixelColor(x0 + 19, y0 + 30), Qt::red, 60));  // below the 2:1 image
  }

  void marked_rows_are_painted_solid() {
    table->selectRow(2);
    table->set_highlighted({5});
    const QImage image = table->viewport()->grab().toImage();
    for (int row : {2, 5}) {
      // Far to the right in the name column and near the top of the row, clear of the text.
      const QColor c = image.pixelColor(table->columnViewportPosition(2) + 200, table->rowViewportPosition(row) + 5);
      // SELECT_BG (alpha 0.9) over the panel background, the same for both kinds of mark.
      const QColor expected = QColor::fromRgbF(0.16f * 0.9f + 0.985f * 0.1f, 0.46f * 0.9f + 0.985f * 0.1f,
                                               0.88f * 0.9f + 0.988f * 0.1f);
      // The blend works out at about (62, 131, 227), for example red 0.16 x 0.9 + 0.985 x 0.1 =
      // 0.2425, which is 62 of 255.
      QVERIFY2(near(c, expected, 4), qPrintable(describe(c)));
    }
    const QColor plain = image.pixelColor(table->columnViewportPosition(2) + 200, table->rowViewportPosition(3) + 5);
    // Row 3 has neither mark. Red decides here, since a marked row has only about 62 of it,
    // whereas its blue would pass 200 as well.
    QVERIFY2(plain.blue() > 200 && plain.red() > 200, qPrintable(describe(plain)));
  }
};

VELMORA_UI_TEST(WidgetsTest)
VELMORA_UI_TEST(KeyTableTest)

}  // namespace velmora

#include "widgets_test.moc"
