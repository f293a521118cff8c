// The page canvas: page geometry for a width and zoom, mm to canvas points, the slot and frame
// under a point, frame-total and button hit boxes, the lock map, the flash and shake curves,
// scrolling, and pixels of the drawn canvas (placeholder, lock buttons, selection, flash tint).
#include "layout/page_rendering.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

#include "ui/page_view.h"
#include "ui/theme.h"
#include "ui_test_registry.h"
#include "window_fixture.h"

// The plan records have a member named like Qt's keyword macro; this file says Q_SLOTS instead.
#undef slots

namespace velmora {

namespace {

bool near(const QColor& a, const QColor& b, int tolerance = 10) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

QString describe(const QColor& c) { return QStringLiteral("(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue()); }

/// A frame with a capacity grid of `cap_cols` × `cap_rows` cells of 40 × 30 mm below a 5 mm header.
ZonePlan frame(int index, double y, int cap_cols, int cap_rows) {
  ZonePlan z;
  z.index = index;
  z.x = 10;
  z.y = y;
  z.w = 40.0 * cap_cols;
  z.header_h = 5;
  z.h = 5 + 30.0 * cap_rows;
  z.cap_cols = cap_cols;
  z.cap_rows = cap_rows;
  z.slots = cap_cols * cap_rows;
  z.cell_w = 40;
  z.cell_h = 30;
  return z;
}

Placement placed(const ShotItem& item, const ZonePlan& z, int slot) {
  Placement p;
  p.item = &item;
  p.zone = z.index;
  p.zone_slot = slot;
  p.cell_x = z.x + 40.0 * (slot % z.cap_cols);
  p.cell_y = z.y + z.header_h + 30.0 * (slot / z.cap_cols);
  p.cell_w = 40;
  p.cell_h = 30;
  p.img_x = p.cell_x + 5;
  p.img_y = p.cell_y + 2;
  p.img_w = 30;
  p.img_h = 26;
  return p;
}

/// Page `index`: two frames around a cut line (upper 3 × 2 holding two images, lower 2 × 2), or
/// one frame over the page.
PagePlan page_plan(int index, bool cut, const std::vector<ShotItem>& items) {
  PagePlan plan;
  plan.index = index;
  ZonePlan upper = frame(0, 10, 3, 2);
  if (!items.empty()) upper.placements = {placed(items[0], upper, 0), placed(items[1], upper, 1)};
  upper.cols = 2;
  upper.rows = 1;
  plan.zones.push_back(upper);
  if (cut) {
    plan.cut_y = 148.5;
    plan.zones.push_back(frame(1, 160, 2, 2));
  }
  return plan;
}

std::vector<ShotItem> two_items() {
  std::vector<ShotItem> items(2);
  items[0].path = "/shots/a.png";
  items[1].path = "/shots/b.png";
  items[1].scale = 1.3;
  return items;
}

}  // namespace

class PageViewTest : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void page_rectangles_for_width_and_zoom_data() {
    QTest::addColumn<double>("visible_w");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<double>("page_w");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("view_w");
    QTest::newRow("width less both gutters") << 600.0 << 1.0 << 532.0 << 34.0 << 600.0;
    QTest::newRow("zoomed in the view grows") << 600.0 << 2.0 << 1064.0 << 34.0 << 1132.0;
    QTest::newRow("zoomed out the page is centred") << 600.0 << 0.5 << 266.0 << 167.0 << 600.0;
    QTest::newRow("never narrower than 160") << 100.0 << 1.0 << 160.0 << 34.0 << 228.0;
  }
  void page_rectangles_for_width_and_zoom() {
    QFETCH(double, visible_w);
    QFETCH(double, zoom);
    QFETCH(double, page_w);
    QFETCH(double, x);
    QFETCH(double, view_w);
    const CanvasGeometry g = canvas_geometry(QSizeF(visible_w, 500), PageMm{210, 297}, 3, zoom);
    QCOMPARE(g.pages.size(), std::size_t(3));
    const double page_h = page_w * 297 / 210;
    QCOMPARE(g.pages[0], QRectF(x, 14, page_w, page_h));
    // Each next page 16 + 18 (the label) below the previous bottom.
    QCOMPARE(g.pages[1].top(), 14 + page_h + 34);
    QCOMPARE(g.pages[2].left(), x);
    QCOMPARE(g.view, QSizeF(view_w, std::max(500.0, g.pages[2].bottom() + 34)));
    // Without pages the size is still there for the placeholder page.
    const CanvasGeometry empty = canvas_geometry(QSizeF(visible_w, 5000), PageMm{210, 297}, 0, zoom);
    QVERIFY(empty.pages.empty());
    QCOMPARE(empty.page_w, page_w);
    QCOMPARE(empty.view.height(), 5000.0);
  }

  void plan_millimetres_map_onto_the_page() {
    const QRectF page(34, 14, 420, 594);  // 2 points per mm on A4
    QCOMPARE(page_scale(page, {210, 297}), 2.0);
    QCOMPARE(mm_to_canvas(page, {210, 297}, 10, 20, 30, 40), QRectF(54, 54, 60, 80));
    // A page size that makes no sense falls back to A4 instead of dividing by zero.
    QCOMPARE(page_scale(page, {0, 0}), 2.0);
  }

  void point_to_slot_uses_the_capacity_grid_data() {
    QTest::addColumn<double>("x_mm");
    QTest::addColumn<double>("y_mm");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("zone");
    QTest::addColumn<int>("slot");  // −1: no slot
    // Page 0: upper frame 3 × 2 holding only two images (drawn 2 × 1), lower 2 × 2.
    QTest::newRow("first cell") << 15.0 << 20.0 << 0 << 0 << 0;
    QTest::newRow("beside the two images") << 100.0 << 20.0 << 0 << 0 << 2;
    QTest::newRow("below the two images") << 15.0 << 60.0 << 0 << 0 << 3;
    QTest::newRow("last cell of the upper frame") << 125.0 << 70.0 << 0 << 0 << 5;
    QTest::newRow("the header counts as the first row") << 55.0 << 12.0 << 0 << 0 << 1;
    QTest::newRow("lower frame") << 60.0 << 200.0 << 0 << 1 << 3;
    QTest::newRow("between the frames") << 60.0 << 120.0 << 0 << 0 << -1;
    QTest::newRow("left of every frame") << 5.0 << 20.0 << 0 << 0 << -1;
    QTest::newRow("second page") << 15.0 << 20.0 << 1 << 0 << 0;
  }
  void point_to_slot_uses_the_capacity_grid() {
    QFETCH(double, x_mm);
    QFETCH(double, y_mm);
    QFETCH(int, page);
    QFETCH(int, zone);
    QFETCH(int, slot);
    const std::vector<ShotItem> items = two_items();
    const std::vector<PagePlan> plans{page_plan(0, true, items), page_plan(1, true, {})};
    const std::vector<QRectF> pages{QRectF(34, 14, 420, 594), QRectF(34, 642, 420, 594)};
    const auto hit = point_to_slot(QPointF(pages[std::size_t(page)].x() + 2 * x_mm, pages[std::size_t(page)].y() + 2 * y_mm),
                                   plans, pages, {210, 297});
    QCOMPARE(hit.has_value(), slot >= 0);
    if (!hit) return;
    QCOMPARE(hit->page, page);
    QCOMPARE(hit->zone, zone);
    QCOMPARE(hit->slot, slot);
  }

  void zone_at_a_point_data() {
    QTest::addColumn<bool>("cut");
    QTest::addColumn<double>("fraction");  // of the page height; negative: above the page
    QTest::addColumn<int>("zone");         // −1: none
    QTest::newRow("upper band") << true << 0.2 << 0;
    QTest::newRow("lower band") << true << 0.8 << 1;
    QTest::newRow("between the bands") << true << 0.5 << 0;
    QTest::newRow("no cut line: lower half is frame 0") << false << 0.8 << 0;
    QTest::newRow("outside every page") << true << -0.01 << -1;
  }
  void zone_at_a_point() {
    QFETCH(bool, cut);
    QFETCH(double, fraction);
    QFETCH(int, zone);
    const std::vector<PagePlan> plans{page_plan(0, cut, {})};
    const std::vector<QRectF> pages{QRectF(34, 14, 420, 594)};
    const auto got = zone_at(QPointF(200, 14 + fraction * 594), pages, plans, default_zone_bands());
    QCOMPARE(got.value_or(-1), zone);
    // Without pages any point is frame 0 (a drop on the empty canvas).
    QCOMPARE(zone_at(QPointF(5, 5), {}, {}, default_zone_bands()).value_or(-1), 0);
  }

  // The editor opens on the printed total only: the box is measured against the text the page
  // renderer really draws.
  void frame_total_box_covers_only_the_printed_text() {
    LayoutConfig layout;
    layout.dpi = 150;
    layout.zone_total_text = {"合计 1,234.50 元", ""};
    const std::vector<ShotItem> items = two_items();
    const std::vector<PagePlan> plans{page_plan(0, true, items)};
    const RgbImage page = render_page(plans[0], layout, [](const ShotItem&) { return nullptr; });
    const std::vector<QRectF> pages{QRectF(0, 0, page.width, page.height)};  // one point per pixel
    const std::vector<FrameBox> boxes = frame_total_boxes(plans, pages, {210, 297}, &layout);
    QCOMPARE(boxes.size(), std::size_t(1));
    const QRectF box = boxes[0].rect;
    // The ink of the total near the frame's bottom-right corner.
    const ZonePlan& z = plans[0].zones[0];
    const double s = page.width / 210.0;
    int left = page.width, right = -1, top = page.height, bottom = -1;
    for (int y = int((z.y + z.h - 8) * s); y < int((z.y + z.h + 4) * s); ++y) {
      for (int x = int(z.x * s); x < page.width; ++x) {
        const std::uint8_t* px = page.pixels.data() + std::size_t(y) * page.stride() + std::size_t(x) * 3;
        if (px[0] < 128 && px[1] < 128 && px[2] < 128) {
          left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        }
      }
    }
    QVERIFY2(right >= 0, "the total was printed");
    // Every inked pixel lies in the box (within a pixel), and the box is not much wider than the
    // ink: the total's size is points of paper, not points of the canvas.
    QVERIFY(box.width() < 1.3 * (right - left + 1));
    QVERIFY2(box.adjusted(-1, -1, 1, 1).contains(QRectF(left, top, right - left + 1, bottom - top + 1)),
             qPrintable(QStringLiteral("box %1,%2 %3×%4 ink %5..%6, %7..%8")
                            .arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())
                            .arg(left).arg(right).arg(top).arg(bottom)));
    const QPointF middle((left + right) / 2.0, (top + bottom) / 2.0);
    QCOMPARE(box_at(boxes, middle).has_value(), true);
    QCOMPARE(box_at(boxes, QPointF(left - 12, middle.y())).has_value(), false);
    QCOMPARE(box_at(boxes, QPointF(box.left() - 1, middle.y())).has_value(), false);
    // A frame without a total has no box.
    layout.zone_total_text = {"", ""};
    layout.show_totals = false;
    QVERIFY(frame_total_boxes(plans, pages, {210, 297}, &layout).empty());
  }

  void lock_and_split_buttons_beside_the_page() {
    const std::vector<PagePlan> plans{page_plan(0, true, {}), page_plan(1, false, {})};
    const std::vector<QRectF> pages{QRectF(34, 14, 420, 594), QRectF(34, 642, 420, 594)};
    const std::vector<FrameBox> locks = lock_button_rects(plans, pages, default_zone_bands());
    QCOMPARE(locks.size(), std::size_t(3));  // two frames, then a merged page's one
    QCOMPARE(locks[0].rect, QRectF(34 - 2 - 24, 14 + 0.24 * 594 - 12, 24, 24));
    QCOMPARE(locks[1].rect.center().y(), 14 + 0.76 * 594);
    QCOMPARE(locks[2].rect.center().y(), 642 + 297.0);
    // Hit area grown by 10 points.
    const QPointF centre = locks[0].rect.center();
    QCOMPARE(box_at(locks, QPointF(locks[0].rect.left() - 9, centre.y()), 10).has_value(), true);
    QCOMPARE(box_at(locks, QPointF(locks[0].rect.left() - 11, centre.y()), 10).has_value(), false);
    QCOMPARE(box_at(locks, QPointF(locks[0].rect.left() - 9, centre.y()), 0).has_value(), false);
    // Split buttons only with two global bands, right of each page.
    QVERIFY(split_button_rects(plans, pages, std::vector<ZoneBand>{{0.0, 1.0}}).empty());
    const std::vector<FrameBox> splits = split_button_rects(plans, pages, default_zone_bands());
    QCOMPARE(splits.size(), std::size_t(2));
    QCOMPARE(splits[1].rect, QRectF(454 + 2, 642 + 297 - 12, 24, 24));
  }

  void resizing_from_a_corner_keeps_the_opposite_one() {
    const QRectF base(100, 100, 60, 40);
    QCOMPARE(corner_at(base, QPointF(165, 145)), std::optional<Corner>(Corner::bottom_right));
    QCOMPARE(corner_at(base, QPointF(93, 100)), std::optional<Corner>(Corner::top_left));
    QVERIFY(!corner_at(base, QPointF(130, 120)));
    QVERIFY(!corner_at(base, QPointF(166, 146)));  // 8.5 points off: outside the hit radius
    QCOMPARE(opposite(Corner::bottom_right), Corner::top_left);
    QCOMPARE(opposite(Corner::top_right), Corner::bottom_left);
    // Pressing the bottom-right handle and pulling away from the top-left corner enlarges the image
    // with the top-left corner fixed.
    const QPointF anchor = corner_point(base, opposite(Corner::bottom_right));
    const double start = std::hypot(60.0, 40.0);
    const double scale = resize_scale(1.0, start, start * 1.5);
    QCOMPARE(scale, 1.5);
    const QRectF box = live_box(base, anchor, live_factor(scale, 1.0));
    QCOMPARE(box, QRectF(100, 100, 90, 60));
    // The bottom-right anchor keeps the bottom-right corner.
    QCOMPARE(live_box(base, base.bottomRight(), 0.5), QRectF(130, 120, 30, 20));
    // Never past 200 % nor below 12 %.
    QCOMPARE(resize_scale(1.0, start, start * 10), ITEM_SCALE_MAX);
    QCOMPARE(resize_scale(1.0, start, 0.0), ITEM_SCALE_MIN);
    QCOMPARE(resize_scale(1.0, 2.0, 16.0), 2.0);  // a start distance below 8 counts as 8
    QCOMPARE(live_factor(2.0, 0.001), 6.0);
    QCOMPARE(ghost_size(QSizeF(200, 40)), QSizeF(50, 14));
    // Released 3 mm right of and 2 mm above the centre of slot 4 (cell 50..90 × 45..75 mm).
    const QRectF page(34, 14, 420, 594);
    const auto [dx, dy] = slot_offset_mm(QPointF(34 + 2 * 73, 14 + 2 * 58), page, {210, 297}, frame(0, 10, 3, 2), 4);
    QCOMPARE(dx, 3.0);
    QCOMPARE(dy, -2.0);
  }

  void a_press_meets_handles_buttons_totals_and_images_in_order() {
    const std::vector<ShotItem> items = two_items();
    PageView view;
    view.resize(600, 900);
    LayoutConfig layout;
    layout.zone_total_text = {"合计 9.00 元", ""};
    view.set_plans({page_plan(0, true, items)}, {210, 297}, layout, std::make_shared<Project>());
    view.set_zone_bands(default_zone_bands());
    const PlacementRect b = view.placement_rects()[1];
    QCOMPARE(view.hit_at(b.image.center()).kind, PageView::Hit::placement);
    QCOMPARE(view.hit_at(b.image.center()).place->placement->item->path, std::string("/shots/b.png"));
    // Once selected, its corner handle wins over the image under it.
    view.set_selected("/shots/b.png");
    const PageView::Hit handle = view.hit_at(b.image.bottomRight() + QPointF(3, 3));
    QCOMPARE(handle.kind, PageView::Hit::handle);
    QCOMPARE(handle.corner, std::optional<Corner>(Corner::bottom_right));
    // In a locked frame there are no handles.
    view.set_frame_locked(0, 0, true);
    QCOMPARE(view.hit_at(b.image.bottomRight() + QPointF(3, 3)).kind, PageView::Hit::placement);
    const FrameBox lock = view.lock_buttons()[1];
    const PageView::Hit on_lock = view.hit_at(lock.rect.topLeft() - QPointF(8, 8));
    QCOMPARE(on_lock.kind, PageView::Hit::lock);
    QCOMPARE(on_lock.zone, 1);
    QCOMPARE(view.hit_at(view.split_buttons()[0].rect.center()).kind, PageView::Hit::split);
    const FrameBox total = view.total_boxes()[0];
    QCOMPARE(view.hit_at(total.rect.center()).kind, PageView::Hit::total);
    QCOMPARE(view.hit_at(total.rect.center() - QPointF(total.rect.width(), 0)).kind, PageView::Hit::empty);
    const QRectF page = view.page_rects()[0];
    const PageView::Hit paper = view.hit_at(QPointF(page.center().x(), page.top() + 0.9 * page.height()));
    QCOMPARE(paper.kind, PageView::Hit::empty);
    QCOMPARE(paper.page, 0);
    QCOMPARE(paper.zone, 1);
    QCOMPARE(view.hit_at(QPointF(2, 2)).page, -1);

    std::vector<std::tuple<int, int, bool>> reported;
    view.onLock = [&](int page, int zone, bool locked) { reported.emplace_back(page, zone, locked); };
    view.toggle_lock(0, 1);
    view.toggle_lock(0, 0);
    QCOMPARE(reported, (std::vector<std::tuple<int, int, bool>>{{0, 1, true}, {0, 0, false}}));
    QVERIFY(view.is_frame_locked(0, 1) && !view.is_frame_locked(0, 0));
  }

  void the_canvas_owns_the_lock_map() {
    PageView view;
    view.set_frame_locked(4, 0, true);
    view.set_frame_locked(1, 0, true);
    view.set_frame_locked(1, 0, false);
    QCOMPARE(view.locks(), (ZoneLocks{{{4, 0}, true}, {{1, 0}, false}}));
    QCOMPARE(view.locked_pages_for_zone(0), std::vector<int>{4});
    QVERIFY(view.is_frame_locked(4, 0) && !view.is_frame_locked(1, 0) && !view.is_zone_locked(1));
    QVERIFY(view.is_zone_locked(0));
  }

  void flash_opacity_over_time_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<double>("progress");
    QTest::addColumn<double>("opacity");
    QTest::newRow("ok starts at 0.92") << "ok" << 0.0 << 0.92;
    QTest::newRow("ok holds until 35 %") << "ok" << 0.35 << 0.92;
    QTest::newRow("ok then fades") << "ok" << 0.675 << 0.46;
    QTest::newRow("ok is gone at the end") << "ok" << 1.0 << 0.0;
    QTest::newRow("warn starts between pulses") << "warn" << 0.0 << 0.86;
    QTest::newRow("warn pulses to full") << "warn" << 0.125 << 1.0;
    QTest::newRow("warn dips again") << "warn" << 0.25 << 0.86;
    QTest::newRow("warn second pulse") << "warn" << 0.375 << 1.0 * (1 - 0.025 / 0.65);
    QTest::newRow("danger fades like warn") << "danger" << 1.0 << 0.0;
  }
  void flash_opacity_over_time() {
    QFETCH(QString, state);
    QFETCH(double, progress);
    QFETCH(double, opacity);
    QVERIFY(std::fabs(flash_opacity(state.toStdString(), 10.0, 12.0, 10.0 + 2.0 * progress) - opacity) < 1e-9);
    // Before the start and after the end the progress is clamped.
    QCOMPARE(flash_opacity(state.toStdString(), 10.0, 12.0, 20.0), 0.0);
  }

  void flash_defaults_and_shake() {
    QCOMPARE(default_flash_seconds("ok"), 0.35);
    QCOMPARE(default_flash_seconds("warn"), 1.2);
    QCOMPARE(default_flash_seconds("danger"), 1.2);
    QCOMPARE(shake_offset(0.0), 0.0);
    QCOMPARE(shake_offset(0.7), 0.0);
    QCOMPARE(shake_offset(2.0), 0.0);
    const double t = 0.0374;  // near the first peak of sin(t × 42)
    QVERIFY(std::fabs(shake_offset(t) - std::sin(t * 42) * 10 * (1 - t / 0.7)) < 1e-12);
    QVERIFY(shake_offset(t) > 9);
  }

  void placeholder_page_is_white_on_the_canvas() {
    PageView view;
    view.resize(600, 900);
    QVERIFY(!view.has_pages());
    const QImage image = view.grab().toImage();
    const QRectF page = view.placeholder_rect();
    QCOMPARE(page.top(), 14.0);
    QCOMPARE(page.width(), 532.0);
    QVERIFY(near(image.pixelColor(5, 5), theme::BG_CANVAS(), 3));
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
    QImage blank(420, 594, QImage::Format_RGB888);
    blank.fill(Qt::white);
    for (int y = 400; y < 440; ++y)
      for (int x = 200; x < 260; ++x) blank.setPixelColor(x, y, Qt::red);
    view.set_pages({blank}, {QStringLiteral("第 1 页")});
    view.set_plans({page_plan(0, true, items)}, {210, 297}, std::nullopt, snapshot);
    view.set_zone_bands(default_zone_bands(), {QStringLiteral("上框"), QStringLiteral("下框")});
    QVERIFY(view.has_pages());
    QCOMPARE(view.page_width_px(), 532.0);
    view.set_frame_locked(0, 1, true);
    const std::vector<FrameBox> locks = view.lock_buttons();
    QCOMPARE(locks.size(), std::size_t(2));
    const std::vector<PlacementRect> places = view.placement_rects();
    QCOMPARE(places.size(), std::size_t(2));
    const QRectF image_rect = places[1].image;
    const QPoint outline(int(std::floor(image_rect.left() - 3)), int(image_rect.center().y()));

    QImage before = view.grab().toImage();
    QVERIFY2(near(before.pixelColor(outline), Qt::white, 3), qPrintable(describe(before.pixelColor(outline))));
    view.set_selected("/shots/b.png");
    QVERIFY(view.selected_resizable());
    const QImage image = view.grab().toImage();
    const auto probe = [&](const QRectF& button) { return image.pixelColor(int(button.left()) + 4, int(button.center().y())); };
    QVERIFY2(near(probe(locks[1].rect), theme::ACCENT()), qPrintable(describe(probe(locks[1].rect))));
    QVERIFY2(near(probe(locks[0].rect), theme::rgba(0.16, 0.16, 0.16), 14), qPrintable(describe(probe(locks[0].rect))));
    // The padlock inside is white.
    bool white = false;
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
    view.set_selected(std::nullopt);
    QVERIFY(!view.selected_placement());
  }

  void flash_tints_the_canvas_and_stops() {
    PageView view;
    view.resize(400, 600);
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
      auto app = testing::WindowFixture::started();
      QSignalSpy ready(app.get(), &AppController::preview_ready);
      app->load_folder(folder);
      QVERIFY(ready.wait(120000));
      while (app->busy || app->preview_running) QVERIFY(ready.wait(60000));
      PageView* view = app->page_view();
      QVERIFY(view->has_pages());
      QCOMPARE(view->plans().size(), app->preview_pages.size());
      QCOMPARE(view->zone_bands(), frame_bands(app->project.layout));
      QCOMPARE(view->lock_buttons().size(), 2 * view->plans().size());
      QCOMPARE(view->split_buttons().size(), view->plans().size());
      QCOMPARE(view->placement_rects().size(), std::size_t(3));
      app->pending_scroll_page = -1;
      app->render_preview();
      QVERIFY(ready.wait(60000));
      QVERIFY(!app->pending_scroll_page);
      app->flash_canvas("warn", "疑似重复 ×1", 0);
      QVERIFY(view->animating());
      app->render_preview();  // an empty project would clear it; this one keeps its pages
      QVERIFY(ready.wait(60000));
      QVERIFY(view->has_pages());
    }
    fixture.leave();
  }

  void scrolling_to_a_page_and_an_item() {
    const std::vector<ShotItem> items = two_items();
    QScrollArea area;
    area.resize(640, 500);
    area.setWidgetResizable(true);
    auto* view = new PageView();
    area.setWidget(view);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    view->set_plans({page_plan(0, true, {}), page_plan(1, true, items), page_plan(2, true, {})}, {210, 297},
                    std::nullopt, std::make_shared<Project>());
    QCoreApplication::processEvents();
    const auto& pages = view->page_rects();
    QCOMPARE(pages.size(), std::size_t(3));
    QVERIFY(view->height() >= int(pages[2].bottom()));
    view->scroll_to_page(1);
    QCOMPARE(area.verticalScrollBar()->value(), int(std::lround(pages[1].top() - 20)));
    view->scroll_to_page(-1);
    QCOMPARE(area.verticalScrollBar()->value(), int(std::lround(pages[2].top() - 20)));
    view->scroll_to_item("/shots/b.png");
    const PlacementRect cell = view->placement_rects()[1];
    QVERIFY(std::abs(area.verticalScrollBar()->value() + area.viewport()->height() / 2 - int(cell.cell.center().y())) <= 12);
    view->scroll_to_page(0);
    QCOMPARE(area.verticalScrollBar()->value(), 0);  // never above the top
  }
};

VELMORA_UI_TEST(PageViewTest)

}  // namespace velmora

#include "page_view_test.moc"
