// Gestures on the page canvas, sent as events: drags onto cells, images, gaps and locked frames,
// corner resizing, clicks on images, totals and paper, keys, Ctrl-wheel and pinch zoom, cursors,
// and files or image data dropped from outside.
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPaintEvent>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

// The plan records have a member named like Qt's keyword macro; this file says Q_SLOTS instead.
#undef slots

#include "canvas_plans.h"
#include "ui/canvas/page_view.h"
#include "ui/shell/theme.h"
#include "ui_test_registry.h"

namespace velmora {

namespace {

using testing::page_plan;
using testing::two_items;

// The event is delivered with sendEvent, so the view's handlers and callbacks have run by the time
// this returns and a test can check the result on the next line.
void mouse(QWidget& w, QEvent::Type type, QPointF pos, Qt::MouseButton button = Qt::LeftButton) {
  // Qt describes a mouse event twice: the button that changed and the buttons held down. A move
  // changes none, so it carries NoButton but still counts the left button as held, as a drag
  // needs; a release holds nothing any more.
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
  QMouseEvent event(type, pos, w.mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &event);
}

/// Press at `from`, move past the threshold, then to `to`, and let go there.
void drag(QWidget& w, QPointF from, QPointF to) {
  mouse(w, QEvent::MouseButtonPress, from);
  // Four points lie just past the 3-point click threshold, so this step turns the press into a
  // drag before the jump to the target. The release then repeats the last move's position.
  mouse(w, QEvent::MouseMove, from + QPointF(4, 0));
  mouse(w, QEvent::MouseMove, to);
  mouse(w, QEvent::MouseButtonRelease, to);
}

// The pixel delta stays empty and only the angle delta is filled, as for a wheel with notches; 120
// is one notch, and a positive value means turning away from the user.
void wheel(QWidget& w, QPointF pos, int delta_y, Qt::KeyboardModifiers mods) {
  QWheelEvent event(pos, w.mapToGlobal(pos), QPoint(), QPoint(0, delta_y), Qt::NoButton, mods, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(&w, &event);
}

// Compares channel by channel and ignores alpha, so antialiasing or slight blending does not upset
// a pixel check. With tolerance 6, (250, 255, 255) still counts as white and (248, 255, 255) does
// not.
bool near(const QColor& a, const QColor& b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

/// One page with an upper frame (3 × 2 cells from (10, 15) mm, holding a.png in slot 0 and b.png
/// in slot 1) and a lower frame (2 × 2 cells from (10, 165) mm), 600 points wide.
struct Canvas {
  // Declared before the view, so the items are built first and destroyed last. The plans have to
  // refer to these very objects: the full-bleed test changes items[0] after set_plans and expects
  // the view to notice.
  std::vector<ShotItem> items = two_items();
  PageView view;
  std::vector<std::string> calls;

  explicit Canvas(std::optional<LayoutConfig> layout = std::nullopt) {
    // The size comes first because the page rectangles follow from the widget's width; the mm()
    // and place() helpers ask the view for them afterwards.
    view.resize(600, 900);
    view.set_plans({page_plan(0, true, items)}, {210, 297}, layout, std::make_shared<Project>());
    view.set_zone_bands(default_zone_bands());
  }
  /// A point given in mm on the page.
  QPointF mm(double x, double y) const {
    // The scale is taken from the current page rectangle on each call, so a point stays right
    // after a resize or zoom. With a page 420 points wide the scale is 2, and (10, 20) mm lies 20
    // points right of and 40 below the page's corner.
    const QRectF page = view.page_rects()[0];
    const double s = page.width() / 210;
    return page.topLeft() + QPointF(x * s, y * s);
  }
  // Returns a copy taken at the moment of the call: 0 is a.png, 1 is b.png. The index is not
  // checked, and a rectangle kept in a variable does not follow later layout changes.
  PlacementRect place(int i) const { return view.placement_rects()[static_cast<std::size_t>(i)]; }
};

/// Collects what the view repaints.
class PaintSpy : public QObject {
public:
  // Grows with every paint event until a test empties it, so a test clears it right before the
  // step it wants to measure.
  QRegion painted;
  bool eventFilter(QObject*, QEvent* event) override {
    // The event's region is added rather than its bounding rectangle: two small boxes far apart
    // must not count as everything between them.
    if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
    // Returning false passes the event on, so the view still paints as usual while it is watched.
    return false;
  }
};

// toAlignedRect rounds outwards, so the result covers every pixel the box touches. A 5 × 5 box at
// (10.4, 10.4) grown by 1 spans 9.4 to 16.4 and becomes 9 to 17 on both axes.
QRect grown(const QRectF& r, double by) { return r.adjusted(-by, -by, by, by).toAlignedRect(); }

// One decimal hides the rounding noise of converting mm to points and back, so offsets can be
// compared as text.
QString mm_text(double v) { return QString::number(v, 'f', 1); }

}  // namespace

// Each test builds its own view and hooks up just the callbacks it needs, so no selection, lock or
// zoom carries over from one test to the next.
class PageViewGesturesTest : public QObject {
  Q_OBJECT
private Q_SLOTS:
  // Every callback writes into one list, and the list must hold exactly one entry. A drag that
  // moves the image and also selects it, or reports a miss as well, therefore fails.
  void a_dragged_image_ends_as_move_miss_or_lock_hint() {
    struct Case {
      const char* name;
      QPointF to_mm;  // release point on the page, mm
      std::optional<std::pair<int, int>> locked;
      // Slots count row by row. (75, 57) mm is column 1, row 1 of the 3-column upper frame, so
      // slot 1 × 3 + 1 = 4, and its distance from the centre (70, 60) gives 5.0,-3.0. In the
      // 2-column lower frame (72, 214) is slot 1 × 2 + 1 = 3, off by 2.0,4.0.
      QString expected;
    };
    // Upper cells are 40 × 30 mm from (10, 15); slot 4 is centred at (70, 60). Lower cells start
    // at (10, 165); slot 3 is centred at (70, 210). b.png sits in slot 1, centred at (70, 30).
    const std::vector<Case> cases = {
        {"empty upper cell", {75, 57}, {}, "move a.png 0/0/4 5.0,-3.0"},
        {"empty lower cell", {72, 214}, {}, "move a.png 0/1/3 2.0,4.0"},
        {"onto the other image", {66, 31}, {}, "move a.png 0/0/1 -4.0,1.0"},
        {"gap between frames", {70, 120}, {}, "miss 0"},
        {"into a locked frame", {72, 214}, std::pair{0, 1}, "hint 0/1"},
        {"out of a locked frame", {72, 214}, std::pair{0, 0}, "hint 0/0"},
    };
    // A fresh canvas per case keeps a lock or a finished drag from leaking into the next one.
    for (const Case& c : cases) {
      Canvas canvas;
      QStringList calls;
      PageView& view = canvas.view;
      view.onMove = [&](const std::string& item, int page, int zone, std::optional<int> slot, double dx, double dy) {
        calls << QStringLiteral("move %1 %2/%3/%4 %5,%6")
                     .arg(QString::fromStdString(std::filesystem::path(item).filename().string()))
                     .arg(page).arg(zone).arg(slot ? *slot : -1).arg(mm_text(dx), mm_text(dy));
      };
      // A missing page is written as -1, so it cannot be mistaken for page 0. The gap between the
      // frames is still on the paper and reports page 0.
      view.onDropMiss = [&](std::optional<int> page) { calls << QStringLiteral("miss %1").arg(page ? *page : -1); };
      view.onLockHint = [&](int page, int zone) { calls << QStringLiteral("hint %1/%2").arg(page).arg(zone); };
      // Listening for a selection catches a drag that the view mistakes for a click.
      view.onSelect = [&](const std::string&, bool) { calls << QStringLiteral("select"); };
      // A lock on either end stops the move, and the hint names the frame that is locked: 0/1 when
      // the target is, 0/0 when the image's own frame is.
      if (c.locked) view.set_frame_locked(c.locked->first, c.locked->second, true);
      drag(view, canvas.place(0).image.center(), canvas.mm(c.to_mm.x(), c.to_mm.y()));
      QCOMPARE_EQ(calls, QStringList{c.expected});
      // The drag has to be over after a miss or a lock hint too, not just after a successful move.
      QVERIFY2(!view.drag_state, c.name);
    }
    // Off every page there is no page either.
    Canvas canvas;
    std::vector<std::optional<int>> missed;
    canvas.view.onDropMiss = [&](std::optional<int> page) { missed.push_back(page); };
    // x = 3 lies left of the page, so the release is over no page and the callback gets an empty
    // optional.
    drag(canvas.view, canvas.place(0).image.center(), QPointF(3, 300));
    QCOMPARE(missed, (std::vector<std::optional<int>>{std::nullopt}));
  }

  void a_small_wobble_is_a_click_and_a_double_click_focuses_the_crop() {
    Canvas canvas;
    PageView& view = canvas.view;
    QStringList calls;
    view.onSelect = [&](const std::string& item, bool focus) {
      calls << QStringLiteral("select %1 %2").arg(QString::fromStdString(item)).arg(focus);
    };
    view.onPreviewClick = [&](const std::string&) { calls << QStringLiteral("preview"); };
    view.onMove = [&](auto&&...) { calls << QStringLiteral("move"); };
    const QPointF at = canvas.place(1).image.center();
    mouse(view, QEvent::MouseButtonPress, at);
    // The press alone starts the wait for a long press; the tests below show what ends it.
    QVERIFY(view.long_press_pending());
    // A step of (2, 1) is about 2.2 points long, so the press remains a click.
    mouse(view, QEvent::MouseMove, at + QPointF(2, 1));  // under the 3-point threshold
    mouse(view, QEvent::MouseButtonRelease, at + QPointF(2, 1));
    // The selection is reported before the preview, so a preview listener can already rely on the
    // image being selected.
    QCOMPARE(calls, (QStringList{"select /shots/b.png 0", "preview"}));
    QCOMPARE(view.selected(), std::optional<std::string>("/shots/b.png"));
    calls.clear();
    // Just the second half of a real double click is sent here, which shows what the double-click
    // event causes by itself: a selection with the focus flag set and no preview.
    mouse(view, QEvent::MouseButtonDblClick, at);
    // A double click must leave nothing pending, or the release that follows would count as
    // another click or the timer would fire later.
    QVERIFY(!view.drag_state && !view.long_press_pending());
    mouse(view, QEvent::MouseButtonRelease, at);
    QCOMPARE(calls, (QStringList{"select /shots/b.png 1"}));
  }

  void holding_still_on_an_image_is_a_long_press() {
    Canvas canvas;
    PageView& view = canvas.view;
    std::vector<std::string> pressed;
    view.onLongPress = [&](const std::string& item, QRectF cell) {
      pressed.push_back(item);
      // When this comparison fails it returns from the callback only; the test runs on but is
      // still marked as failed.
      QCOMPARE(cell, canvas.place(0).cell);
    };
    bool clicked = false;
    view.onSelect = [&](const std::string&, bool) { clicked = true; };
    mouse(view, QEvent::MouseButtonPress, canvas.place(0).image.center());
    // The long press comes from a timer, so the event loop has to run. This polls it and goes on
    // as soon as the callback has fired, waiting 4 seconds at most.
    QTRY_COMPARE_WITH_TIMEOUT(pressed.size(), std::size_t(1), 4000);
    mouse(view, QEvent::MouseButtonRelease, canvas.place(0).image.center());
    QVERIFY(!clicked);  // the long press ended the press
    // Moving cancels it.
    mouse(view, QEvent::MouseButtonPress, canvas.place(0).image.center());
    // (5, 5) is about 7 points away, past the threshold, so the press becomes a drag and the timer
    // must stop.
    mouse(view, QEvent::MouseMove, canvas.place(0).image.center() + QPointF(5, 5));
    QVERIFY(!view.long_press_pending());
    mouse(view, QEvent::MouseButtonRelease, canvas.place(0).image.center() + QPointF(5, 5));
  }

  void the_bottom_right_handle_grows_the_image_from_its_top_left_corner() {
    Canvas canvas;
    PageView& view = canvas.view;
    view.set_selected("/shots/a.png");
    const QRectF image = canvas.place(0).image;
    std::vector<std::pair<double, bool>> reported;
    int started = 0;
    view.onResizeStart = [&](const std::string&) { ++started; };
    view.onResize = [&](const std::string&, double scale, bool live) { reported.emplace_back(scale, live); };
    // The selection box is the image grown by 3 points on each side, so its handle sits 3 points
    // right of and below the image's own corner.
    const QPointF handle = image.bottomRight() + QPointF(3, 3);
    mouse(view, QEvent::MouseButtonPress, handle);
    QCOMPARE(started, 1);
    QVERIFY(view.resize_state);
    mouse(view, QEvent::MouseMove, handle + QPointF(20, 20));
    QVERIFY(reported.back().first > 1.05 && reported.back().second);
    const QRectF live = view.resize_state->live_box;
    QVERIFY(live.width() > image.width());
    // The live box grows away from the opposite corner; if the top-left moved as well, the image
    // would slide while being resized.
    QCOMPARE(live.topLeft(), image.topLeft());
    // Far away and right onto the anchor: the scale stays within 12 … 200 %.
    mouse(view, QEvent::MouseMove, handle + QPointF(2000, 2000));
    QCOMPARE(reported.back().first, 2.0);
    mouse(view, QEvent::MouseMove, image.topLeft());
    QCOMPARE(reported.back().first, 0.12);
    // Back to a point between the limits, so that the value compared after the release is an
    // ordinary scale and not one of the two bounds.
    mouse(view, QEvent::MouseMove, handle + QPointF(10, 10));
    const double last = reported.back().first;
    mouse(view, QEvent::MouseButtonRelease, handle + QPointF(10, 10));
    // The release repeats the last scale with live = false. A listener can follow the live values
    // cheaply and store just this final one.
    QCOMPARE(reported.back(), std::make_pair(last, false));
    QVERIFY(!view.resize_state);
    for (const auto& [scale, live_flag] : reported) QVERIFY(scale >= 0.12 && scale <= 2.0);

    // Nobody listening: the canvas keeps the scale itself, rounded, and the shared items stay.
    Canvas quiet;
    quiet.view.set_selected("/shots/a.png");
    const QRectF img = quiet.place(0).image;
    const QPointF corner = img.bottomRight() + QPointF(3, 3);
    mouse(quiet.view, QEvent::MouseButtonPress, corner);
    mouse(quiet.view, QEvent::MouseMove, corner + QPointF(17, 13));
    mouse(quiet.view, QEvent::MouseButtonRelease, corner + QPointF(17, 13));
    const double own = quiet.view.item_scale(quiet.place(0));
    QVERIFY(own > 1.0);
    // A value equal to itself rounded to thousandths has at most three decimals: 1.23456 would
    // become 1.235 and fail.
    QCOMPARE(own, std::round(own * 1000) / 1000);
    QCOMPARE(quiet.items[0].scale, 1.0);
  }

  void a_full_bleed_or_locked_image_has_no_handles() {
    struct Case {
      const char* name;
      bool full_bleed;
      bool locked;
      bool handles;
    };
    // Four signs of a handle are checked for each case and must agree: the hit test, the cursor,
    // the painted square and the start of a resize.
    for (const Case& c : {Case{"plain", false, false, true}, Case{"full bleed", true, false, false},
                          Case{"locked frame", false, true, false}}) {
      Canvas canvas;
      // Set after the canvas was built; this works because the view reads the flag through its
      // plans when asked, not from an earlier copy.
      canvas.items[0].full_bleed = c.full_bleed;
      PageView& view = canvas.view;
      if (c.locked) view.set_frame_locked(0, 0, true);
      // A mid-grey page image stands under the handles. On white paper a white handle could not be
      // told from the background.
      QImage grey(210, 297, QImage::Format_RGB888);
      grey.fill(QColor(128, 128, 128));
      view.set_pages({grey}, {});
      view.set_selected("/shots/a.png");
      const QRectF box = canvas.place(0).image.adjusted(-3, -3, 3, 3);
      const QPointF corner = box.bottomRight();
      QCOMPARE_EQ(view.hit_at(corner).kind == PageView::Hit::handle, c.handles);
      QCOMPARE_EQ(view.cursor_at(corner) == Qt::SizeFDiagCursor, c.handles);
      // A handle is a white square inside the corner; outside it the grey page always shows, so
      // that a handle never covers a neighbouring caption or the frame's total.
      const QImage image = view.grab().toImage();
      // Five points in from the box corner is 2 points inside the image, so grey shows here when
      // no handle is drawn. Widget points serve as pixel indexes, which match at a device pixel
      // ratio of 1.
      const QColor inside = image.pixelColor(int(corner.x()) - 5, int(corner.y()) - 5);
      QVERIFY2(near(inside, Qt::white, 6) == c.handles, c.name);
      const QColor outside = image.pixelColor(int(corner.x()) + 3, int(corner.y()) + 3);
      QVERIFY2(!near(outside, Qt::white, 6), c.name);
      bool resized = false;
      view.onResizeStart = [&](const std::string&) { resized = true; };
      mouse(view, QEvent::MouseButtonPress, corner);
      mouse(view, QEvent::MouseButtonRelease, corner);
      QCOMPARE_EQ(resized, c.handles);
    }
  }

  void clicks_on_buttons_totals_and_paper() {
    LayoutConfig layout;
    layout.zone_total_text = {"合计 9.00 元", ""};
    // The boxes of printed totals depend on the layout, so this canvas gets one; the other tests
    // go without.
    Canvas canvas(layout);
    PageView& view = canvas.view;
    QStringList calls;
    view.onEditTotal = [&](int page, int zone) { calls << QStringLiteral("total %1/%2").arg(page).arg(zone); };
    view.onEmptyClick = [&] { calls << QStringLiteral("empty"); };
    view.onSplitToggle = [&](int page) { calls << QStringLiteral("split %1").arg(page); };
    view.onLock = [&](int page, int zone, bool locked) { calls << QStringLiteral("lock %1/%2 %3").arg(page).arg(zone).arg(locked); };
    const QRectF total = view.total_boxes()[0].rect;
    struct Case {
      QPointF at;
      QString expected;
    };
    // Lock buttons are listed upper frame first, so index 1 is frame 0/1, and the trailing 1 is
    // the new locked state. Six points left of the total already counts as paper: the total's box
    // has no margin that wide.
    const std::vector<Case> cases = {
        {QPointF(total.left() - 6, total.center().y()), "empty"},  // just left of the total
        {QPointF(total.right() - 8, total.center().y()), "total 0/0"},
        {view.lock_buttons()[1].rect.center(), "lock 0/1 1"},
        {view.split_buttons()[0].rect.center(), "split 0"},
    };
    for (const Case& c : cases) {
      calls.clear();
      mouse(view, QEvent::MouseButtonPress, c.at);
      mouse(view, QEvent::MouseButtonRelease, c.at);
      QCOMPARE(calls, QStringList{c.expected});
    }
    // The listener only recorded the click, so the view must have changed the lock itself.
    QVERIFY(view.is_frame_locked(0, 1));
    // Paper in the lower half selects that frame and drops the item selection.
    view.set_selected("/shots/a.png");
    // The lower cells end at 10 + 2 × 40 = 90 mm, so 150 mm across is bare paper. The press alone
    // changes the selection; no release is sent.
    mouse(view, QEvent::MouseButtonPress, canvas.mm(150, 250));
    QVERIFY(!view.selected());
    QCOMPARE(view.selected_frame(), (std::optional<std::pair<int, int>>{{0, 1}}));
    // A listener that throws does not take the canvas down.
    view.onEmptyClick = [] { throw std::runtime_error("gone"); };
    // No check follows: the exception must be caught inside the view, otherwise it would leave
    // sendEvent and end the test.
    mouse(view, QEvent::MouseButtonPress, canvas.mm(150, 250));
  }

  void keys_act_on_the_selected_image() {
    struct Case {
      int key;
      QString text;
      QString expected;
    };
    // The zoom keys report a factor, not a new scale. Minus sends 1 / 1.1 = 0.9091, so plus
    // followed by minus leads back to the starting size.
    const std::vector<Case> cases = {
        {Qt::Key_Backspace, "", "delete"},
        {Qt::Key_Delete, "", "delete"},
        {Qt::Key_Equal, "=", "zoom 1.1000"},
        {Qt::Key_Plus, "+", "zoom 1.1000"},
        {Qt::Key_Minus, "-", "zoom 0.9091"},
        {Qt::Key_Underscore, "_", "zoom 0.9091"},
        {Qt::Key_0, "0", "reset"},
        {Qt::Key_Left, "", "nudge -1,0"},
        {Qt::Key_Right, "", "nudge 1,0"},
        {Qt::Key_Up, "", "nudge 0,-1"},
        {Qt::Key_Down, "", "nudge 0,1"},
        {Qt::Key_A, "a", ""},
    };
    Canvas canvas;
    PageView& view = canvas.view;
    QStringList calls;
    view.onDelete = [&] { calls << QStringLiteral("delete"); };
    view.onZoom = [&](const std::string&, double f) { calls << QStringLiteral("zoom %1").arg(f, 0, 'f', 4); };
    view.onResetScale = [&](const std::string&) { calls << QStringLiteral("reset"); };
    view.onNudge = [&](const std::string&, int dx, int dy) { calls << QStringLiteral("nudge %1,%2").arg(dx).arg(dy); };
    // The first round has no selection and every key must stay silent; the second repeats the same
    // keys with a.png selected. The letter A does nothing in both.
    for (const bool selected : {false, true}) {
      view.set_selected(selected ? std::optional<std::string>("/shots/a.png") : std::nullopt);
      for (const Case& c : cases) {
        calls.clear();
        QKeyEvent event(QEvent::KeyPress, c.key, Qt::NoModifier, c.text);
        QCoreApplication::sendEvent(&view, &event);
        QCOMPARE(calls, selected && !c.expected.isEmpty() ? QStringList{c.expected} : QStringList{});
      }
    }
  }

  void ctrl_wheel_and_pinch_zoom_the_image_or_the_canvas() {
    std::vector<ShotItem> items = two_items();
    QScrollArea area;
    area.resize(640, 700);
    area.setWidgetResizable(true);
    // The scroll area takes ownership in setWidget and deletes the view. It is declared after the
    // items, so the view is gone before they are.
    auto* view = new PageView();
    area.setWidget(view);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    view->set_plans({page_plan(0, true, items)}, {210, 297}, std::nullopt, std::make_shared<Project>());
    // Lets pending resize and layout events run, so the page rectangles read below belong to the
    // final width.
    QCoreApplication::processEvents();
    std::vector<std::pair<std::string, double>> zoomed;
    int canvas_zooms = 0;
    view->onZoom = [&](const std::string& item, double f) { zoomed.emplace_back(item, f); };
    view->onCanvasZoom = [&] { ++canvas_zooms; };
    // No image lies at this point, so Ctrl-wheel and pinch act on the canvas here.
    const QPointF paper = view->page_rects()[0].topLeft() + QPointF(300, 300);
    // A plain wheel is left to the scroll area.
    wheel(*view, paper, -120, Qt::NoModifier);
    QCOMPARE(view->zoom(), 1.0);
    wheel(*view, paper, 120, Qt::ControlModifier);
    QVERIFY(std::fabs(view->zoom() - 1.18) < 1e-9);
    QCOMPARE(canvas_zooms, 1);
    // The extremes are recorded after every step, so a zoom that overshoots for a moment and is
    // pulled back later is caught too.
    double widest = 0, narrowest = 10;
    // From 1.18, eight more steps of 1.18 would give about 4.44, so the 20 events reach the limit
    // of 4 and then keep pushing against it.
    for (int i = 0; i < 20; ++i) wheel(*view, view->rect().center(), 120, Qt::ControlModifier), widest = std::max(widest, view->zoom());
    QCOMPARE(widest, 4.0);
    QVERIFY(view->width() > area.viewport()->width());  // wider than the column: scrolls sideways
    for (int i = 0; i < 40; ++i) wheel(*view, view->rect().center(), -120, Qt::ControlModifier), narrowest = std::min(narrowest, view->zoom());
    QCOMPARE(narrowest, 0.5);
    QVERIFY(zoomed.empty());
    // Over an image the image zooms and becomes selected; the canvas keeps its zoom.
    view->set_zoom(1.0);
    // Read after set_zoom, so the check below holds whether or not setting the zoom from code
    // reports a canvas zoom.
    const int before = canvas_zooms;
    wheel(*view, view->placement_rects()[1].image.center(), 120, Qt::ControlModifier);
    QCOMPARE(zoomed.size(), std::size_t(1));
    QCOMPARE(zoomed[0].first, std::string("/shots/b.png"));
    QVERIFY(std::fabs(zoomed[0].second - 1.18) < 1e-9);
    QCOMPARE(view->selected(), std::optional<std::string>("/shots/b.png"));
    QCOMPARE(canvas_zooms, before);
    // A pinch: factor 1 + value, ignored at or below 0.2.
    struct Pinch {
      double value;
      bool on_image;
      double zoom_after;
      std::size_t image_zooms;
    };
    // The cases build on each other. 1 + 0.25 brings the canvas from 1.0 to 1.25; 1 - 0.85 = 0.15
    // is ignored, so it stays there; 1 - 0.2 = 0.8 over an image goes to the image. The image
    // count starts at 1 from the wheel step above.
    for (const Pinch& p : {Pinch{0.25, false, 1.25, 1}, Pinch{-0.85, false, 1.25, 1}, Pinch{-0.2, true, 1.25, 2}}) {
      const QPointF at = p.on_image ? view->placement_rects()[0].image.center() : paper;
      QNativeGestureEvent event(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, at, at,
                                view->mapToGlobal(at), p.value, QPointF());
      QCoreApplication::sendEvent(view, &event);
      QVERIFY(std::fabs(view->zoom() - p.zoom_after) < 1e-9);
      QCOMPARE(zoomed.size(), p.image_zooms);
    }
    QVERIFY(std::fabs(zoomed.back().second - 0.8) < 1e-9);
  }

  void drags_and_resizes_repaint_only_the_changed_boxes() {
    Canvas canvas;
    PageView& view = canvas.view;
    // A hidden widget gets no paint events, so the view has to be on screen. The spy is installed
    // after that to leave out the first full paint.
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    PaintSpy spy;
    view.installEventFilter(&spy);
    const QPointF from = canvas.place(0).image.center();
    mouse(view, QEvent::MouseButtonPress, from);
    // This move starts the drag; the ghost's size is read from the drag state below, which does
    // not exist before.
    mouse(view, QEvent::MouseMove, from + QPointF(5, 0));
    QCoreApplication::processEvents();
    const QSizeF ghost = view.drag_state->ghost;
    // The ghost is centred on the pointer, so its box follows from the pointer position and its
    // size.
    const auto ghost_at = [&](QPointF p) { return QRectF(p - QPointF(ghost.width() / 2, ghost.height() / 2), ghost); };
    // Within the same frame: the old and the new ghost box, grown by 6.
    spy.painted = {};
    mouse(view, QEvent::MouseMove, from + QPointF(15, 4));
    QCoreApplication::processEvents();
    QVERIFY(!spy.painted.isEmpty());
    // Seven points instead of six leave one point of slack for rounding to whole pixels.
    const QRegion ghosts = QRegion(grown(ghost_at(from + QPointF(5, 0)), 7)) + grown(ghost_at(from + QPointF(15, 4)), 7);
    // An empty remainder means nothing outside the allowed boxes was painted. It would also be
    // empty with no painting at all, hence the check above.
    QCOMPARE(spy.painted.subtracted(ghosts), QRegion());
    // Into the lower frame: its band is repainted too, but not the rest of the page.
    spy.painted = {};
    mouse(view, QEvent::MouseMove, canvas.mm(70, 210));
    QCoreApplication::processEvents();
    // The lower cells end at 165 + 2 × 30 = 225 mm, so paint below 280 mm can only come from the
    // frame's band, not from its cells.
    QVERIFY(spy.painted.boundingRect().bottom() > canvas.mm(0, 280).y());
    // The old and new bands and ghosts, but not the lock buttons beside the page.
    QVERIFY(!spy.painted.contains(view.lock_buttons()[0].rect.center().toPoint()));
    QVERIFY(spy.painted.boundingRect().left() >= int(view.page_rects()[0].left()) - 7);
    mouse(view, QEvent::MouseButtonRelease, canvas.mm(70, 210));

    // A corner drag: the old and new boxes with their handles and 30 points above for the badge.
    view.set_selected("/shots/a.png");
    // Paints the new selection now, so it is not counted as part of the corner drag; the press
    // below is flushed for the same reason.
    QCoreApplication::processEvents();
    const QRectF image = canvas.place(0).image;
    const QPointF handle = image.bottomRight() + QPointF(3, 3);
    mouse(view, QEvent::MouseButtonPress, handle);
    QCoreApplication::processEvents();
    spy.painted = {};
    mouse(view, QEvent::MouseMove, handle + QPointF(12, 12));
    QCoreApplication::processEvents();
    const QRectF live = view.resize_state->live_box;
    // 37.5 is the 7.5 for the handles plus 30 for the badge, and grown() adds its 7 on top. For a
    // box whose top is at 100 the allowed area starts at 100 - 37.5 - 7 = 55.5, rounded out to 55.
    const auto damage = [](const QRectF& box) { return grown(box.adjusted(-7.5, -37.5, 7.5, 7.5), 7); };
    QCOMPARE(spy.painted.subtracted(QRegion(damage(image)) + damage(live)), QRegion());
    QVERIFY(spy.painted.boundingRect().height() < view.page_rects()[0].height() / 3);
    mouse(view, QEvent::MouseButtonRelease, handle + QPointF(12, 12));
  }

  void cursors_follow_images_and_handles() {
    Canvas canvas;
    PageView& view = canvas.view;
    const QRectF a = canvas.place(0).image;
    QCOMPARE(view.cursor_at(a.center()), Qt::OpenHandCursor);
    QCOMPARE(view.cursor_at(canvas.mm(150, 250)), Qt::ArrowCursor);
    view.set_selected("/shots/a.png");
    const QRectF box = a.adjusted(-3, -3, 3, 3);
    // The grab zone around a corner reaches 8 points both ways, so a handle can be caught from
    // slightly outside. Opposite corners share a cursor because they pull along the same diagonal.
    QCOMPARE(view.cursor_at(box.topLeft() + QPointF(-8, -8)), Qt::SizeFDiagCursor);
    QCOMPARE(view.cursor_at(box.bottomRight()), Qt::SizeFDiagCursor);
    QCOMPARE(view.cursor_at(box.topRight()), Qt::SizeBDiagCursor);
    QCOMPARE(view.cursor_at(box.bottomLeft() + QPointF(8, 8)), Qt::SizeBDiagCursor);
    // cursor_at only answers a question; the widget's real cursor changes when a mouse move
    // arrives.
    mouse(view, QEvent::MouseMove, a.center(), Qt::NoButton);
    QCOMPARE(view.cursor().shape(), Qt::OpenHandCursor);
  }

  void files_and_image_data_dropped_from_outside() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string root = dir.path().toStdString();
    // A space and non-ASCII letters in the name have to survive the way through a file URL and
    // back.
    const std::string shot = root + "/付款 1.png";
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before the drop looks for it.
    std::ofstream(shot) << "png";
    std::filesystem::create_directory(root + "/folder");
    const QUrl file = QUrl::fromLocalFile(QString::fromStdString(shot));
    const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(root + "/folder"));
    const QUrl gone = QUrl::fromLocalFile(QString::fromStdString(root + "/gone.png"));
    const QUrl remote(QStringLiteral("https://example.invalid/a.png"));

    struct Case {
      const char* name;
      QList<QUrl> urls;
      std::vector<std::pair<QString, QByteArray>> data;
      bool lock_page;
      QString expected;  // zone, paths, blob sizes, force, page; empty: no drop
    };
    // Of the four URLs only the existing local file gets through. For image data the blob size
    // tells which format was taken: 8 bytes is the TIFF, although the PNG was offered first.
    const std::vector<Case> cases = {
        {"files", {file, folder, gone, remote}, {}, false, "1 [付款 1.png] [] 0 0"},
        {"files on a locked page", {file}, {}, true, "1 [付款 1.png] [] 1 0"},
        {"png data", {}, {{"image/png", "PNGDATA"}}, false, "1 [] [7] 0 0"},
        {"tiff before png", {}, {{"image/png", "PNG"}, {"image/tiff", "TIFFDATA"}}, false, "1 [] [8] 0 0"},
        {"a folder alone", {folder}, {}, false, ""},
        {"remote only", {remote, gone}, {}, false, ""},
    };
    for (const Case& c : cases) {
      Canvas canvas;
      PageView& view = canvas.view;
      view.enable_drop();
      QVERIFY(view.acceptDrops());
      // The comma puts both calls under the if. With both frames locked the drop still arrives,
      // but with force set to 1.
      if (c.lock_page) view.set_frame_locked(0, 0, true), view.set_frame_locked(0, 1, true);
      QStringList calls;
      view.onDrop = [&](int zone, const std::vector<std::string>& paths, const std::vector<QByteArray>& blobs, bool force,
                        std::optional<int> page) {
        QStringList names, sizes;
        for (const auto& p : paths) names << QString::fromStdString(std::filesystem::path(p).filename().string());
        for (const auto& b : blobs) sizes << QString::number(b.size());
        calls << QStringLiteral("%1 [%2] [%3] %4 %5").arg(zone).arg(names.join(","), sizes.join(",")).arg(force).arg(page ? *page : -1);
      };
      // The drag events keep only a pointer to this object, so it has to outlive all three of
      // them.
      QMimeData mime;
      if (!c.urls.isEmpty()) mime.setUrls(c.urls);
      for (const auto& [type, bytes] : c.data) mime.setData(type, bytes);
      const QPointF at = canvas.mm(150, 250);  // paper of the lower frame
      QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(&view, &enter);
      // Entering is accepted even with just a folder or a remote URL; unusable content is sorted
      // out at the drop, where the callback then stays silent.
      QVERIFY(enter.isAccepted());
      QDragMoveEvent move(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(&view, &move);
      QVERIFY(move.isAccepted());
      // The source offers both copy and move. Choosing copy tells it to keep its files; after a
      // move it might delete them.
      QCOMPARE(move.dropAction(), Qt::CopyAction);
      QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(&view, &drop);
      QCOMPARE_EQ(calls, c.expected.isEmpty() ? QStringList{} : QStringList{c.expected});
    }
    // Outside every page there is no frame to take it.
    Canvas canvas;
    int drops = 0;
    canvas.view.onDrop = [&](auto&&...) { ++drops; };
    QMimeData mime;
    mime.setUrls({file});
    QDragMoveEvent move(QPoint(3, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&canvas.view, &move);
    QVERIFY(!move.isAccepted());
    // Sent although the move was refused, so the drop handler has to look for a page itself and
    // cannot count on the earlier answer.
    QDropEvent drop(QPointF(3, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&canvas.view, &drop);
    QCOMPARE(drops, 0);
  }
};

VELMORA_UI_TEST(PageViewGesturesTest)

}  // namespace velmora

#include "page_view_gestures_test.moc"
