// The page canvas widget: its lock map, what a press meets, the drawn pixels (placeholder, page
// image, lock buttons, selection, label, flash tint), the controller's hand-over after a preview,
// and scrolling.
#include "layout/page_rendering.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

// The plan records have a member named like Qt's keyword macro; this file says Q_SLOTS instead.
#undef slots

#include "canvas_plans.h"
#include "ui/canvas/page_view.h"
#include "ui/shell/theme.h"
#include "ui_test_registry.h"
#include "window_fixture.h"

namespace velmora {

namespace {

// Compares red, green and blue separately and ignores alpha. The bound is inclusive: with the
// default tolerance a channel that is off by 10 still matches, one that is off by 11 does not.
bool near(const QColor& a, const QColor& b, int tolerance = 10) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

QString describe(const QColor& c) { return QStringLiteral("(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue()); }

}  // namespace

using testing::page_plan;
using testing::two_items;

// Qt Test runs each private slot as a test of its own. Every slot builds its own PageView, so no
// locks, selection or zoom carry over from one test to the next.
class PageViewTest : public QObject {
  Q_OBJECT
private Q_SLOTS:
  // Works on a widget that is never shown: hit_at needs only the size, plans and bands set here.
  // Each step changes the selection or a lock and then asks about a point again, so the order of
  // the steps matters.
  void a_press_meets_handles_buttons_totals_and_images_in_order() {
    const std::vector<ShotItem> items = two_items();
    PageView view;
    view.resize(600, 900);
    LayoutConfig layout;
    layout.zone_total_text = {"合计 9.00 元", ""};
    view.set_plans({page_plan(0, true, items)}, {210, 297}, layout, std::make_shared<Project>());
    view.set_zone_bands(default_zone_bands());
    // Copied out of the list, so the rectangle stays usable through the later selection and lock
    // changes. Index 1 is the second item, /shots/b.png.
    const PlacementRect b = view.placement_rects()[1];
    QCOMPARE(view.hit_at(b.image.center()).kind, PageView::Hit::placement);
    QCOMPARE(view.hit_at(b.image.center()).place->placement->item->path, std::string("/shots/b.png"));
    // Once selected, its corner handle wins over the image under it.
    view.set_selected("/shots/b.png");
    // Three points right of and below the image's corner is outside the image itself. The same
    // point is asked again once the frame is locked and then counts as the placement, so a
    // placement's hit area is larger than the drawn image.
    const PageView::Hit handle = view.hit_at(b.image.bottomRight() + QPointF(3, 3));
    QCOMPARE(handle.kind, PageView::Hit::handle);
    QCOMPARE(handle.corner, std::optional<Corner>(Corner::bottom_right));
    // In a locked frame there are no handles.
    view.set_frame_locked(0, 0, true);
    QCOMPARE(view.hit_at(b.image.bottomRight() + QPointF(3, 3)).kind, PageView::Hit::placement);
    const FrameBox lock = view.lock_buttons()[1];
    // Eight points up and left of the button is outside its drawn square but inside the grown hit
    // area. At this width the page starts at x = 34 and the button at 34 - 2 - 24 = 8, so the
    // point lies at x = 0, off the paper.
    const PageView::Hit on_lock = view.hit_at(lock.rect.topLeft() - QPointF(8, 8));
    QCOMPARE(on_lock.kind, PageView::Hit::lock);
    QCOMPARE(on_lock.zone, 1);
    QCOMPARE(view.hit_at(view.split_buttons()[0].rect.center()).kind, PageView::Hit::split);
    const FrameBox total = view.total_boxes()[0];
    QCOMPARE(view.hit_at(total.rect.center()).kind, PageView::Hit::total);
    // Going left by the full box width from the centre ends half a width outside the box, on bare
    // paper of the same line.
    QCOMPARE(view.hit_at(total.rect.center() - QPointF(total.rect.width(), 0)).kind, PageView::Hit::empty);
    const QRectF page = view.page_rects()[0];
    // Bare paper still reports its page and frame. 0.9 of the page height falls in the lower band,
    // hence zone 1.
    const PageView::Hit paper = view.hit_at(QPointF(page.center().x(), page.top() + 0.9 * page.height()));
    QCOMPARE(paper.kind, PageView::Hit::empty);
    QCOMPARE(paper.page, 0);
    QCOMPARE(paper.zone, 1);
    // The page starts at (34, 14), so (2, 2) is on the canvas outside it and the page is -1.
    QCOMPARE(view.hit_at(QPointF(2, 2)).page, -1);

    std::vector<std::tuple<int, int, bool>> reported;
    view.onLock = [&](int page, int zone, bool locked) { reported.emplace_back(page, zone, locked); };
    view.toggle_lock(0, 1);
    view.toggle_lock(0, 0);
    // The callback receives the new state, once per toggle and in call order. Frame 1 was unlocked
    // and becomes true; frame 0 was locked further up and becomes false.
    QCOMPARE(reported, (std::vector<std::tuple<int, int, bool>>{{0, 1, true}, {0, 0, false}}));
    QVERIFY(view.is_frame_locked(0, 1) && !view.is_frame_locked(0, 0));
  }

  void the_canvas_owns_the_lock_map() {
    PageView view;
    view.set_frame_locked(4, 0, true);
    view.set_frame_locked(1, 0, true);
    view.set_frame_locked(1, 0, false);
    // Unlocking keeps the entry and stores false instead of erasing it, so code that reads the map
    // must check the value and not just whether the key (page, zone) exists.
    QCOMPARE(view.locks(), (ZoneLocks{{{4, 0}, true}, {{1, 0}, false}}));
    QCOMPARE(view.locked_pages_for_zone(0), std::vector<int>{4});
    QVERIFY(view.is_frame_locked(4, 0) && !view.is_frame_locked(1, 0) && !view.is_zone_locked(1));
    // A zone counts as locked as soon as one page has it locked: page 4 is enough here, although
    // page 1 holds an explicit false.
    QVERIFY(view.is_zone_locked(0));
  }

  void placeholder_page_is_white_on_the_canvas() {
    PageView view;
    view.resize(600, 900);
    QVERIFY(!view.has_pages());
    // grab() paints the widget without showing it. The probes below use widget coordinates as
    // pixel indices, which holds at a device pixel ratio of 1.
    const QImage image = view.grab().toImage();
    const QRectF page = view.placeholder_rect();
    QCOMPARE(page.top(), 14.0);
    // The 600 point width less a gutter of 34 on each side.
    QCOMPARE(page.width(), 532.0);
    QVERIFY(near(image.pixelColor(5, 5), theme::BG_CANVAS(), 3));
    // Ten pixels in from the bottom-left corner keeps clear of the text. The page is 532 × 297 /
    // 210 = 752.4 high and ends at 766.4, so the probe is (44, 756), inside the 900 high widget.
    const QColor paper = image.pixelColor(int(page.left()) + 10, int(page.bottom()) - 10);
    QVERIFY2(near(paper, Qt::white, 3), qPrintable(describe(paper)));
    // The invitation is drawn at 30 % of the page height in dark grey.
    bool ink = false;
    for (int x = int(page.left()); x < int(page.right()) && !ink; ++x)
      ink = image.pixelColor(x, int(page.top() + 0.3 * page.height())).red() < 160;
    QVERIFY(ink);
  }

  void pages_lock_buttons_and_selection_are_drawn() {
    const std::vector<ShotItem> items = two_items();
    auto snapshot = std::make_shared<Project>();
    PageView view;
    view.resize(600, 900);
    // 420 × 594 is A4 at 2 pixels per mm, the same proportions as the page rectangle. The red
    // block gives the scaling check further down a mark to find.
    QImage blank(420, 594, QImage::Format_RGB888);
    blank.fill(Qt::white);
    for (int y = 400; y < 440; ++y)
      for (int x = 200; x < 260; ++x) blank.setPixelColor(x, y, Qt::red);
    view.set_pages({blank}, {QStringLiteral("第 1 页")});
    view.set_plans({page_plan(0, true, items)}, {210, 297}, std::nullopt, snapshot);
    view.set_zone_bands(default_zone_bands(), {QStringLiteral("上框"), QStringLiteral("下框")});
    QVERIFY(view.has_pages());
    QCOMPARE(view.page_width_px(), 532.0);
    // Locking only the lower frame lets one grab show both button states. The selected image is in
    // the upper frame, so it stays resizable.
    view.set_frame_locked(0, 1, true);
    const std::vector<FrameBox> locks = view.lock_buttons();
    QCOMPARE(locks.size(), std::size_t(2));
    const std::vector<PlacementRect> places = view.placement_rects();
    QCOMPARE(places.size(), std::size_t(2));
    const QRectF image_rect = places[1].image;
    // The selection outline runs 3 points outside the image. Half-way up the left side the probe
    // meets the line and not a corner handle.
    const QPoint outline(int(std::floor(image_rect.left() - 3)), int(image_rect.center().y()));

    // Grabbed before anything is selected: the outline pixel must be white here, otherwise its
    // colour in the second grab would not prove that the selection drew it.
    QImage before = view.grab().toImage();
    QVERIFY2(near(before.pixelColor(outline), Qt::white, 3), qPrintable(describe(before.pixelColor(outline))));
    view.set_selected("/shots/b.png");
    QVERIFY(view.selected_resizable());
    const QImage image = view.grab().toImage();
    // Four pixels in from the left edge meets the button's background, clear of the padlock in the
    // middle.
    const auto probe = [&](const QRectF& button) { return image.pixelColor(int(button.left()) + 4, int(button.center().y())); };
    QVERIFY2(near(probe(locks[1].rect), theme::ACCENT()), qPrintable(describe(probe(locks[1].rect))));
    QVERIFY2(near(probe(locks[0].rect), theme::rgba(0.16, 0.16, 0.16), 14), qPrintable(describe(probe(locks[0].rect))));
    // The padlock inside is white.
    bool white = false;
    // Walks down the button's centre column, leaving out 6 pixels at both ends, and stops at the
    // first white pixel. The padlock's exact shape is therefore not fixed by the test.
    for (int y = int(locks[1].rect.top()) + 6; y < int(locks[1].rect.bottom()) - 6 && !white; ++y)
      white = near(image.pixelColor(int(locks[1].rect.center().x()), y), Qt::white, 20);
    QVERIFY(white);
    QVERIFY2(near(image.pixelColor(outline), theme::PICK_LINE(), 16), qPrintable(describe(image.pixelColor(outline))));
    // A white corner handle sits on the selection's corner; the 130 % badge above it is blue.
    const QRectF selection = image_rect.adjusted(-3, -3, 3, 3);
    QVERIFY(near(image.pixelColor(int(selection.left()) - 3, int(selection.bottom()) + 3), Qt::white, 6));
    QVERIFY(near(image.pixelColor(int(selection.center().x()), int(selection.top()) - 6), theme::rgba(0.1, 0.46, 0.9), 20));
    // The page image is scaled into the page rectangle.
    const QRectF page = view.page_rects()[0];
    // 532 / 420 ≈ 1.267 canvas points per image pixel. Image pixel (230, 420) is in the middle of
    // the red block and (190, 420) is 10 pixels left of it, so a shifted or unscaled image would
    // fail one of the two.
    const double f = page.width() / 420;
    QVERIFY(near(image.pixelColor(int(page.left() + 230 * f), int(page.top() + 420 * f)), Qt::red));
    QVERIFY(near(image.pixelColor(int(page.left() + 190 * f), int(page.top() + 420 * f)), Qt::white));
    // The page label under the page.
    bool label = false;
    for (int y = int(page.bottom()) + 3; y < int(page.bottom()) + 18 && !label; ++y)
      for (int x = int(page.center().x()) - 20; x < int(page.center().x()) + 20 && !label; ++x)
        label = image.pixelColor(x, y).red() > 120;
    QVERIFY(label);

    // A locked frame takes away the handles: only the thin outline stays.
    view.set_frame_locked(0, 0, true);
    QVERIFY(!view.selected_resizable());
    // Locking left the selection in place and only took away resizing; the selection has to be
    // cleared explicitly.
    view.set_selected(std::nullopt);
    QVERIFY(!view.selected_placement());
  }

  void flash_tints_the_canvas_and_stops() {
    PageView view;
    view.resize(400, 600);
    // The last argument is the length in seconds. The pixel sampled next, (3, 300), is in the left
    // gutter, so only the canvas colour and the tint over it can show there.
    view.flash_canvas("warn", "疑似重复 ×2", 0.2);
    const QColor tinted = view.grab().toImage().pixelColor(3, 300);
    QVERIFY2(tinted.red() > 200 && tinted.green() > 150 && tinted.blue() < 80, qPrintable(describe(tinted)));
    QVERIFY(view.animating());
    QTRY_VERIFY_WITH_TIMEOUT(!view.animating(), 3000);  // the 30 fps timer stops itself
    QVERIFY(near(view.grab().toImage().pixelColor(3, 300), theme::BG_CANVAS(), 3));
  }

  // After a preview the controller gives the canvas its plans, the frame bands of the layout and
  // the pending scroll; its flash reaches the canvas with the state's own length.
  void the_controller_hands_the_preview_to_the_canvas() {
    testing::WindowFixture fixture;
    fixture.enter();
    const auto folder = fixture.path() / "shots";
    testing::write_shots(folder, 3);
    {
      // The application lives in this inner block so that it is released before fixture.leave()
      // runs.
      auto app = testing::WindowFixture::started();
      // The spy has to exist before load_folder, or an early signal would be missed.
      QSignalSpy ready(app.get(), &AppController::preview_ready);
      app->load_folder(folder);
      // The first signal may arrive while a task or another preview is still running, so the loop
      // after it waits until both are idle before the plans are compared.
      QVERIFY(ready.wait(120000));
      while (app->tasks.busy || app->preview.running) QVERIFY(ready.wait(60000));
      PageView* view = app->page_view();
      QVERIFY(view->has_pages());
      QCOMPARE(view->plans().size(), app->preview.pages.size());
      QCOMPARE(view->zone_bands(), frame_bands(app->project.layout));
      QCOMPARE(view->lock_buttons().size(), 2 * view->plans().size());
      QCOMPARE(view->split_buttons().size(), view->plans().size());
      QCOMPARE(view->placement_rects().size(), std::size_t(3));
      // -1 asks for the last page. The request is used up by the next preview, which is why it
      // must be empty afterwards.
      app->preview.pending_scroll_page = -1;
      app->render_preview();
      QVERIFY(ready.wait(60000));
      QVERIFY(!app->preview.pending_scroll_page);
      // A length of 0 selects the state's default, 1.2 s for warn, so the canvas must be animating
      // right after the call.
      app->flash_canvas("warn", "疑似重复 ×1", 0);
      QVERIFY(view->animating());
      app->render_preview();  // an empty project would clear it; this one keeps its pages
      QVERIFY(ready.wait(60000));
      QVERIFY(view->has_pages());
      // The canvas's locks reach planning: a locked empty-handed upper frame takes no new items.
      QVERIFY(!view->plans().front().zones.front().placements.empty());
      view->set_frame_locked(0, 0, true);
      app->render_preview();
      // A preview scheduled before the lock may arrive first: wait for the one that saw it.
      QTRY_VERIFY_WITH_TIMEOUT(!app->preview.running && !app->preview.pending &&
                                   view->plans().front().zones.front().placements.empty(),
                               60000);
      // Locking moves the images and drops none: the upper frame of the first page is empty, yet
      // all three shots are still placed.
      QCOMPARE(view->placement_rects().size(), std::size_t(3));
    }
    fixture.leave();
  }

  void scrolling_to_a_page_and_an_item() {
    const std::vector<ShotItem> items = two_items();
    QScrollArea area;
    area.resize(640, 500);
    area.setWidgetResizable(true);
    // Allocated with new because the scroll area takes ownership in setWidget and deletes the view
    // itself.
    auto* view = new PageView();
    area.setWidget(view);
    area.show();
    // Scroll positions depend on the real viewport size, so the area has to be on screen before
    // anything is measured.
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    view->set_plans({page_plan(0, true, {}), page_plan(1, true, items), page_plan(2, true, {})}, {210, 297},
                    std::nullopt, std::make_shared<Project>());
    QCoreApplication::processEvents();
    const auto& pages = view->page_rects();
    QCOMPARE(pages.size(), std::size_t(3));
    QVERIFY(view->height() >= int(pages[2].bottom()));
    view->scroll_to_page(1);
    // The page's top edge comes to rest 20 points below the top of the visible area.
    QCOMPARE(area.verticalScrollBar()->value(), int(std::lround(pages[1].top() - 20)));
    view->scroll_to_page(-1);
    QCOMPARE(area.verticalScrollBar()->value(), int(std::lround(pages[2].top() - 20)));
    view->scroll_to_item("/shots/b.png");
    // The list runs over all pages. Page 0 has no images, so entry 1 is the second image of page
    // 1.
    const PlacementRect cell = view->placement_rects()[1];
    QVERIFY(std::abs(area.verticalScrollBar()->value() + area.viewport()->height() / 2 - int(cell.cell.center().y())) <= 12);
    view->scroll_to_page(0);
    // The first page starts at 14, and 14 - 20 = -6 is held at 0.
    QCOMPARE(area.verticalScrollBar()->value(), 0);  // never above the top

    // Zooming keeps the same share of the content at the centre of the visible area.
    view->scroll_to_page(1);
    const double visible_h = area.viewport()->height();
    // Taken as a fraction of the content height, because that height changes with the zoom and an
    // absolute position would not be comparable.
    const double share = (area.verticalScrollBar()->value() + visible_h / 2) / view->height();
    const double width = view->page_width_px();
    view->set_zoom(2.0);
    QCOMPARE(view->page_width_px(), 2 * width);
    QVERIFY(std::fabs((area.verticalScrollBar()->value() + visible_h / 2) / view->height() - share) < 0.01);
    // The zoom is clamped to 0.5 up to 4: 100 becomes 4 and 0.1 becomes 0.5.
    view->set_zoom(100);
    QCOMPARE(view->zoom(), 4.0);
    view->set_zoom(0.1);
    QCOMPARE(view->zoom(), 0.5);
  }
};

// The .moc include below is needed because a class with Q_OBJECT is defined in a .cpp file; it
// brings in the meta-object code through which Qt Test finds the slots.
VELMORA_UI_TEST(PageViewTest)

}  // namespace velmora

#include "page_view_test.moc"
