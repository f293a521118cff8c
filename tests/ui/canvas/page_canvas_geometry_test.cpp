// The canvas geometry: page rectangles for a width and zoom, mm to canvas points, the slot and
// frame under a point, frame-total and button hit boxes, resize and drag arithmetic, and the flash
// and shake curves.
#include "layout/page_rendering.h"

#include <QTest>
#include <cmath>

// The plan records have a member named like Qt's keyword macro; this file says Q_SLOTS instead.
#undef slots

#include "canvas_plans.h"
#include "ui/canvas/page_canvas_geometry.h"
#include "ui_test_registry.h"

namespace velmora {

using testing::frame;
using testing::page_plan;
using testing::two_items;

class PageCanvasGeometryTest : public QObject {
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

};

VELMORA_UI_TEST(PageCanvasGeometryTest)

}  // namespace velmora

#include "page_canvas_geometry_test.moc"
