// What the window does with the canvas's gestures on generated projects: swaps, moves into a
// frame, drops that change nothing, arrow keys across frames and pages, the lock guard, the cut
// line, zoom coalescing, the resize ceiling and the automatic frame scale.
#include <QMainWindow>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <chrono>

#include "test_support.h"
#include "ui/shell/app_controller.h"
#include "ui/actions/dialogs.h"
#include "ui/shell/ui_text.h"
#include "ui/canvas/page_view.h"
#include "ui_test_registry.h"
#include "window_fixture.h"
#pragma push_macro("slots")
#undef slots
#include "canvas_plans.h"
#include "layout/page_planning.h"
#pragma pop_macro("slots")

namespace velmora {

namespace {

/// Items with a whole-image crop; every second one asks for the lower frame.
std::vector<ShotItem> items_in_both_frames(int count) { return testing::cropped_items(count, true); }

// A place on the canvas, all three numbers counted from 0. The default of -1 means "not placed".
// Equality compares the three together, so one QCOMPARE shows whether an item has stayed or moved.
struct Where {
  int page = -1, zone = -1, slot = -1;
  bool operator==(const Where&) const = default;
};

// Computes the layout from the project as it stands now, without a preview. The planned items are
// a local copy that ends with this function, so callers identify an item by item_index and do not
// follow the placement's item pointer.
std::vector<PagePlan> plan_of(const AppController& app) {
  std::vector<ShotItem> items = app.project.items;
  return plan_layout(items, app.project.layout, app.canvas_locks());
}

// The reverse of item_at: from an index in project.items to its place, or the default Where if the
// plan does not hold it.
Where where(const AppController& app, int index) {
  for (const PagePlan& p : plan_of(app)) {
    for (const ZonePlan& z : p.zones) {
      for (const Placement& placed : z.placements) {
        if (placed.item_index == std::size_t(index)) return {placed.page, placed.zone, placed.zone_slot};
      }
    }
  }
  return {};
}

/// The index of the item at (page, frame, slot), or −1.
int item_at(const AppController& app, int page, int zone, int slot) {
  for (const PagePlan& p : plan_of(app)) {
    for (const ZonePlan& z : p.zones) {
      for (const Placement& placed : z.placements) {
        if (placed.page == page && placed.zone == zone && placed.zone_slot == slot) return int(placed.item_index);
      }
    }
  }
  return -1;
}

// The number of cells in a frame, filled or not, as the current items and scales give it. A page
// or frame that is not in the plan has 0.
int capacity_of(const AppController& app, int page, int zone) {
  for (const PagePlan& p : plan_of(app)) {
    for (const ZonePlan& z : p.zones) {
      if (p.index == page && z.index == zone) return z.capacity();
    }
  }
  return 0;
}

/// Pins every placed item where it sits.
void pin_all(AppController& app) {
  // The plan is made once, before the first pin is set. Planning again inside the loop would lay
  // out a half-pinned project, and later slots could be counted from a different arrangement.
  const std::vector<PagePlan> plans = plan_of(app);
  for (const PagePlan& p : plans) {
    for (const ZonePlan& z : p.zones) {
      for (const Placement& placed : z.placements) {
        app.project.items[placed.item_index].slot_hint = linear_slot(plans, placed.page, placed.zone, placed.zone_slot);
      }
    }
  }
}

/// Enough items for two full pages and a third one started.
std::unique_ptr<AppController> two_pages() {
  auto app = testing::WindowFixture::started();
  // A few items first, only to learn how many cells the two frames of a page have. With 6 cells a
  // page, for example, the project then gets 2 * 6 + 2 = 14 items.
  app->project.items = items_in_both_frames(4);
  const int per_page = capacity_of(*app, 0, 0) + capacity_of(*app, 0, 1);
  app->project.items = items_in_both_frames(2 * per_page + 2);
  return app;
}

// Sends a left-button event straight to the widget at a position in its own coordinates. As Qt
// expects, a move names no changed button but keeps the left one held, and a release holds none.
// sendEvent returns only after the widget has handled it, so results can be checked at once.
void mouse(QWidget& w, QEvent::Type type, QPointF pos) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
  QMouseEvent event(type, pos, w.mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &event);
}

/// A started window showing the preview of `count` screenshots on disk.
std::unique_ptr<AppController> previewed(const std::filesystem::path& folder, int count) {
  auto app = testing::WindowFixture::started();
  app->project.items = testing::items_on_disk(folder, count);
  app->reload_list();
  // The spy has to exist before the tab is switched, because showing that tab starts the preview.
  QSignalSpy ready(app.get(), &AppController::preview_ready);
  app->set_tab(1);
  // A preview that does not come, or shows no image, gives null, so callers test the pointer
  // before using it.
  if (!ready.wait(60000) || app->page_view()->placement_rects().empty()) return nullptr;
  return app;
}

}  // namespace

// Calls the controller's canvas handlers, or sends real mouse events to the page view, and
// compares three things: the item's place in a newly computed plan, the undo stack, and the status
// text. Tests of pure project changes use two_pages and need no files, while those that press on
// images start from a rendered preview.
class CanvasMovesTest : public QObject {
  Q_OBJECT
  testing::WindowFixture fixture;

private slots:
  void init() { fixture.enter(); }
  void cleanup() { fixture.leave(); }

  void a_swap_across_frames_frees_the_other_pins_of_those_frames_only() {
    auto app = two_pages();
    // Every item gets a pin, so that the test can tell which pins the swap removes.
    pin_all(*app);
    const int upper = item_at(*app, 0, 0, 0);
    const int lower = item_at(*app, 0, 1, 1);
    QVERIFY(upper >= 0 && lower >= 0);
    const Where upper_was = where(*app, upper);
    const Where lower_was = where(*app, lower);
    // The items of the second page and their pins are noted before the move, to be compared
    // afterwards.
    std::vector<int> page_two;
    for (std::size_t i = 0; i < app->project.items.size(); ++i) {
      if (where(*app, int(i)).page == 1) page_two.push_back(int(i));
    }
    std::vector<std::optional<int>> page_two_hints;
    for (int i : page_two) page_two_hints.push_back(app->project.items[std::size_t(i)].slot_hint);
    // An offset belongs to the old cell, so the swap has to set it back to 0.
    app->project.items[std::size_t(upper)].off_x = 3;

    // The target cell is taken, which makes this a swap and not a move.
    app->page_view()->onMove(app->project.items[std::size_t(upper)].path, 0, 1, 1, 4.0, 2.0);

    QCOMPARE(where(*app, upper), lower_was);
    QCOMPARE(where(*app, lower), upper_was);
    // The groups have to change along with the pins, since they name the frame each item asks for.
    QCOMPARE(app->project.items[std::size_t(upper)].group, 1);
    QCOMPARE(app->project.items[std::size_t(lower)].group, 0);
    QCOMPARE(app->project.items[std::size_t(upper)].off_x, 0.0);
    QCOMPARE(app->history.undo_stack.back().label, std::string("互换两张图"));
    QVERIFY(app->status_text().find("已互换位置（1框 ↔ 2框）") != std::string::npos);
    for (std::size_t i = 0; i < app->project.items.size(); ++i) {
      // The two swapped items are left out, as only the others in those frames must lose their
      // pins.
      if (int(i) == upper || int(i) == lower) continue;
      const Where w = where(*app, int(i));
      if (w.page == 0) QVERIFY2(!app->project.items[i].slot_hint, "a pin of the two frames stayed");
    }
    for (std::size_t k = 0; k < page_two.size(); ++k) {
      QCOMPARE(app->project.items[std::size_t(page_two[k])].slot_hint, page_two_hints[k]);
    }
    // The order follows the new places.
    QVERIFY(app->project.items[std::size_t(lower)].order < app->project.items[std::size_t(upper)].order);
  }

  void a_drop_on_its_own_slot_or_a_missing_one_changes_nothing() {
    auto app = two_pages();
    const int item = item_at(*app, 0, 0, 1);
    const std::string path = app->project.items[std::size_t(item)].path;
    // The whole project is compared as data, so a change to any saved field would be noticed.
    const Json before = app->project.to_dict();
    struct Case {
      int page, zone, slot;
    };
    // Its own cell, a page far past the last one, and a frame that does not exist. All three give
    // the same answer and leave no undo step.
    for (const Case c : {Case{0, 0, 1}, Case{40, 0, 0}, Case{0, 7, 0}}) {
      app->handle_move(path, c.page, c.zone, c.slot);
      QCOMPARE(app->status_text(), "「" + clean_filename("shot_" + std::to_string(item) + ".png") +
                                       "」还在原位置（拖到别的图片上会两张互换）");
      QVERIFY(app->project.to_dict() == before);
      QVERIFY(app->history.undo_stack.empty());
    }
    // An item that is not in the project is ignored.
    app->handle_move("/elsewhere/x.png", 0, 0, 0);
    QVERIFY(app->project.to_dict() == before);
  }

  void moves_into_a_frame_and_onto_an_empty_slot() {
    auto app = testing::WindowFixture::started();
    app->project.items = items_in_both_frames(3);  // two above, one below
    const std::string first = app->project.items[0].path;
    // Without a slot the move only names a frame, and this item is already in it.
    app->handle_move(first, 0, 0, std::nullopt);
    QVERIFY(app->status_text().find("已经在1框里了") != std::string::npos);
    QVERIFY(app->history.undo_stack.empty());
    app->handle_move(first, 0, 1, std::nullopt);
    QCOMPARE(where(*app, 0).zone, 1);
    QVERIFY(app->status_text().find("已移入2框（这一框多一张）") != std::string::npos);
    QCOMPARE(app->history.undo_stack.back().label, std::string("移动图片位置"));
    // An empty slot of the same frame pins it there.
    const int last_slot = capacity_of(*app, 0, 1) - 1;
    app->handle_move(first, 0, 1, last_slot);
    QCOMPARE(where(*app, 0), (Where{0, 1, last_slot}));
    // Slots count from 0 in the code and from 1 in the text shown to the user.
    QVERIFY(app->status_text().find(printf_text("已放到2框第 %d 格", last_slot + 1)) != std::string::npos);
    // An empty slot of the other frame places it there automatically.
    app->handle_move(first, 0, 0, capacity_of(*app, 0, 0) - 1);
    // Only the frame is checked, because the automatic layout chooses the cell here.
    QCOMPARE(where(*app, 0).zone, 0);
    QVERIFY(app->status_text().find("已移到1框（已自动排版）") != std::string::npos);
  }

  void arrow_keys_cross_frames_and_pages() {
    auto app = two_pages();
    pin_all(*app);
    const int lower_cap = capacity_of(*app, 0, 1);
    // The last cell of the lower frame is the last one on the page, so a step to the right has to
    // cross both the frame and the page.
    const int item = item_at(*app, 0, 1, lower_cap - 1);
    QVERIFY(item >= 0);
    const std::string path = app->project.items[std::size_t(item)].path;
    app->nudge_item(path, 1, 0);
    QCOMPARE(where(*app, item), (Where{1, 0, 0}));
    // Back again with the left arrow.
    app->nudge_item(path, -1, 0);
    QCOMPARE(where(*app, item), (Where{0, 1, lower_cap - 1}));
    // The first slot of the first page stays.
    const int first = item_at(*app, 0, 0, 0);
    // Taken after the two steps above, so only the step that leads nowhere is compared.
    const Json before = app->project.to_dict();
    app->nudge_item(app->project.items[std::size_t(first)].path, -1, 0);
    QCOMPARE(where(*app, first), (Where{0, 0, 0}));
    QVERIFY(app->project.to_dict() == before);
    QVERIFY(app->status_text().find("还在原位置") != std::string::npos);
  }

  void the_lock_guard_warns_once_per_frame_and_shakes_every_time() {
    auto app = two_pages();
    const int item = item_at(*app, 0, 0, 0);
    const std::string path = app->project.items[std::size_t(item)].path;
    app->page_view()->toggle_lock(0, 0);
    QCOMPARE(app->history.undo_stack.back().label, std::string("锁定「1框」"));
    // Locking is an undo step of its own, so the count is taken after it.
    const std::size_t steps = app->history.undo_stack.size();
    DialogTestHook hook(0);
    const Json before = app->project.to_dict();
    // Four different gestures on the same locked frame: none changes the project or adds an undo
    // step, and only the first one raises the dialog.
    app->zoom_item(path, 1.1);
    app->nudge_item(path, 1, 0);
    app->reset_scale_for(path);
    app->rotate_item(path);
    QVERIFY(app->project.to_dict() == before);
    QCOMPARE(app->history.undo_stack.size(), steps);
    QCOMPARE(int(hook.asked().size()), 1);
    QCOMPARE(hook.asked()[0].title, std::string("已上锁，无法操作该区域图片"));
    // The dialog is shown once, but the shake still answers the later gestures.
    QVERIFY(app->page_view()->animating());
    // Another frame warns once of its own.
    app->locked_hint(0, 1);
    QCOMPARE(int(hook.asked().size()), 2);
    // An unlocked frame's item is not stopped.
    QVERIFY(!app->lock_guard(app->project.items[std::size_t(item_at(*app, 1, 0, 0))].path));
  }

  void the_cut_line_of_a_page_with_a_locked_frame_stays() {
    auto app = two_pages();
    // Locking the lower frame is enough to protect the line, since removing it would lay out both
    // frames again.
    app->page_view()->set_frame_locked(0, 1, true);
    app->page_split_toggle(0);
    QCOMPARE(app->status_text(),
             std::string("第 1 页的「2/4/6…框」还锁着：取消分割线会把两个框合成一个，锁定的图会被重排。先点锁图标解锁，再取消分割线"));
    QCOMPARE(app->status_tone(), std::string("warn"));
    QVERIFY(app->project.layout.page_merged.empty());
    // set_frame_locked records no undo step, unlike toggle_lock, so an empty stack also shows that
    // the refused toggle added none.
    QVERIFY(app->history.undo_stack.empty());
    app->page_view()->set_frame_locked(0, 1, false);
    app->page_split_toggle(1);
    // page_merged lists pages counted from 0, so 1 is what the texts call page 2.
    QCOMPARE(app->project.layout.page_merged, std::vector<int>{1});
    QCOMPARE(app->history.undo_stack.back().label, std::string("取消第 2 页分割线"));
    QCOMPARE(app->status_text(), std::string("第 2 页：已取消分割线（整页排版），其它页不动"));
    // The same call undoes itself: the page leaves the list and its frames are separate again.
    app->page_split_toggle(1);
    QVERIFY(app->project.layout.page_merged.empty());
    QCOMPARE(app->history.undo_stack.back().label, std::string("恢复第 2 页分割线"));
  }

  void zooms_within_a_moment_are_one_undo_step() {
    auto app = two_pages();
    // Starting an hour after the clock's zero keeps the first zoom well away from a default
    // time_point.
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    // The lambda refers to the local variable, so adding to it moves the application's time and
    // the test does not have to sleep.
    app->canvas.clock = [&now] { return now; };
    const std::string path = app->project.items[0].path;
    for (int i = 0; i < 3; ++i) {
      app->zoom_item(path, 1.1);
      now += std::chrono::milliseconds(500);
    }
    QCOMPARE(int(app->history.undo_stack.size()), 1);
    // Three zooms multiply: 1.1 * 1.1 * 1.1 = 1.331, shown as 133%.
    QCOMPARE(app->project.items[0].scale, 1.331);
    QVERIFY(app->status_text().find("大小 133%") != std::string::npos);
    // The last zoom was at 1000 ms and the loop left the clock at 1500, so the next one comes at
    // 2700. That pause of 1700 ms starts a new undo step.
    now += std::chrono::milliseconds(1200);
    app->zoom_item(path, 1 / 1.1);
    QCOMPARE(int(app->history.undo_stack.size()), 2);
    // At the upper end nothing changes and the status says so.
    app->project.items[0].scale = 2.0;
    // 2.0 * 1.1 would be 2.2, which is past the upper end, so the scale stays at 2.0.
    app->zoom_item(path, 1.1);
    QCOMPARE(app->project.items[0].scale, 2.0);
    QVERIFY(app->status_text().find("放到最大") != std::string::npos);
  }

  void growing_at_the_height_ceiling_is_refused() {
    auto app = testing::WindowFixture::started();
    app->project.items = items_in_both_frames(6);  // three in a row above: the cell height limits
    const std::string path = app->project.items[0].path;
    // The undo step is recorded when the drag begins, so the many sizes on the way do not add
    // steps of their own.
    app->begin_resize_item(path);
    QCOMPARE(app->history.undo_stack.back().label, std::string("调整图片大小"));
    QVERIFY(app->status_text().find("往外拉**不会再变大**") != std::string::npos);
    // The last argument is true while the mouse is still down and false on release.
    app->resize_item(path, 1.4, true);
    QCOMPARE(app->project.items[0].scale, 1.0);
    QCOMPARE(app->status_text(),
             std::string("这张图已经顶到框的上下边，往外拉不会再变大（可以往里拉缩小；要更大请取消分割线）"));
    // The ceiling works in one direction only, so shrinking is accepted in the same drag.
    app->resize_item(path, 0.7, true);
    QCOMPARE(app->project.items[0].scale, 0.7);
    QVERIFY(app->status_text().find("松开鼠标生效") != std::string::npos);
    // The release also clears the ceiling flag, so the next drag starts without it.
    app->resize_item(path, 0.7, false);
    QVERIFY(!app->canvas.resize_at_ceiling);
    // Back to 100 % with one undo step.
    const std::size_t steps = app->history.undo_stack.size();
    app->reset_scale_for(path);
    QCOMPARE(app->project.items[0].scale, 1.0);
    QCOMPARE(app->history.undo_stack.size(), steps + 1);
    // The scale is already 1.0, so a second reset must not leave an empty undo step.
    app->reset_scale_for(path);
    QCOMPARE(app->history.undo_stack.size(), steps + 1);
  }

  // Dragging a corner handle inward and letting go redraws the page at the new size: the status
  // no longer says "松开鼠标生效" and no "刷新预览" is needed.
  void a_corner_drag_takes_effect_on_release() {
    auto app = previewed(fixture.path() / "shots", 4);
    QVERIFY(app);
    PageView& view = *app->page_view();
    const std::string path = app->project.items[0].path;
    // Only the selected image has corner handles, so it has to be selected before the press.
    view.set_selected(path);
    const auto place = view.selected_placement();
    QVERIFY(place);
    // The press lands 3 points outside the image's corner, where the handle still reacts but the
    // image itself is not hit.
    const QPointF handle = place->image.bottomRight() + QPointF(3, 3);
    const QPointF inward = handle - QPointF(place->image.width() * 0.2, place->image.height() * 0.2);
    // Created after the first preview, so the signal awaited below can only come from the redraw
    // after the release.
    QSignalSpy ready(app.get(), &AppController::preview_ready);
    mouse(view, QEvent::MouseButtonPress, handle);
    mouse(view, QEvent::MouseMove, (handle + inward) / 2);
    mouse(view, QEvent::MouseMove, inward);
    QVERIFY(app->status_text().find("松开鼠标生效") != std::string::npos);
    mouse(view, QEvent::MouseButtonRelease, inward);
    const double scale = app->project.items[0].scale;
    QVERIFY2(scale < 0.9, std::to_string(scale).c_str());
    QVERIFY2(app->status_text().find("松开鼠标生效") == std::string::npos, app->status_text().c_str());
    QVERIFY(app->status_text().find("大小 ") != std::string::npos);
    QCOMPARE(app->light_state(), std::string("ok"));
    QCOMPARE(app->history.undo_stack.back().label, std::string("调整图片大小"));
    // The redraw has to come by itself. The snapshot checked next shows that it was made with the
    // new scale and not with the one before the drag.
    QVERIFY(ready.wait(60000));
    QVERIFY(!app->preview.dirty);
    QCOMPARE(app->preview.snapshot->items[0].scale, scale);
    // Letting go where the drag began changes nothing and says the size without the release tail.
    const auto again = view.selected_placement();
    QVERIFY(again);
    const QPointF corner = again->image.bottomRight() + QPointF(3, 3);
    mouse(view, QEvent::MouseButtonPress, corner);
    mouse(view, QEvent::MouseMove, corner - QPointF(20, 20));
    // The drag goes 20 points inward and back to where it started, so the release must end at the
    // same scale.
    mouse(view, QEvent::MouseMove, corner);
    mouse(view, QEvent::MouseButtonRelease, corner);
    QCOMPARE(app->project.items[0].scale, scale);
    QVERIFY(app->status_text().find("松开鼠标生效") == std::string::npos);
  }

  // "+ 新增页", an item dragged on the canvas onto page 2's upper frame, resized by its corner:
  // it stays on page 2 (a pin counts cells from page 1, whose frames hold more cells once one
  // image is no longer at 100 %); zooming, resetting and turning it keep it there too.
  void a_resized_item_stays_on_its_page() {
    const auto folder = fixture.path() / "十二张";
    testing::write_shots(folder, 12);
    auto app = testing::WindowFixture::started();
    // Waits until no task is running or queued and the preview is neither running nor outdated.
    // All four conditions are needed, since the end of a task can leave a preview still to be
    // drawn.
    auto settled = [&] {
      return QTest::qWaitFor([&] { return !app->tasks.busy && app->tasks.queue.empty() && !app->preview.running && !app->preview.dirty; },
                             60000);
    };
    app->load_folder(folder);
    // Waiting for the items comes first, because the application may still look idle before the
    // loading has started.
    QVERIFY(QTest::qWaitFor([&] { return !app->project.items.empty(); }, 60000));
    QVERIFY(settled());
    app->addBlankPage_();
    QVERIFY(settled());
    PageView& view = *app->page_view();
    // The twelve images fit on one page, so the second one is the added blank page.
    QCOMPARE(int(view.page_rects().size()), 2);
    const std::string path = app->project.items[0].path;
    // Looks the image up at every call, as its rectangle changes with each redraw. It gives
    // nothing if the image is not on the canvas.
    auto image_of = [&]() -> std::optional<PlacementRect> {
      for (const PlacementRect& r : view.placement_rects())
        if (r.placement->item->path == path) return r;
      return std::nullopt;
    };
    QCOMPARE(image_of()->page, 0);
    const QRectF page2 = view.page_rects()[1];
    // 30% across and 15% down the second page lies within its upper frame.
    const QPointF to(page2.left() + page2.width() * 0.3, page2.top() + page2.height() * 0.15);
    const QPointF from = image_of()->image.center();
    mouse(view, QEvent::MouseButtonPress, from);
    // A short move comes before the long one, so that the press turns into a drag near its start.
    mouse(view, QEvent::MouseMove, from + QPointF(5, 5));
    mouse(view, QEvent::MouseMove, to);
    mouse(view, QEvent::MouseButtonRelease, to);
    QVERIFY(settled());
    QCOMPARE(where(*app, 0).page, 1);
    QCOMPARE(where(*app, 0).zone, 0);
    // From here on the exact cell is compared, not only the page, after each change of size or
    // angle.
    const Where moved = where(*app, 0);
    view.set_selected(path);
    const QPointF handle = image_of()->image.bottomRight() + QPointF(2, 2);
    mouse(view, QEvent::MouseButtonPress, handle);
    mouse(view, QEvent::MouseMove, handle - QPointF(10, 10));
    mouse(view, QEvent::MouseMove, handle - QPointF(25, 25));
    mouse(view, QEvent::MouseButtonRelease, handle - QPointF(25, 25));
    QVERIFY(app->project.items[0].scale < 0.95);
    QCOMPARE(where(*app, 0), moved);
    // Drawing once more shows that the place lasts in a fresh preview and not just in the plan.
    app->render_preview();  // "刷新预览"
    QVERIFY(settled());
    QCOMPARE(image_of()->page, 1);
    QCOMPARE(image_of()->zone, 0);
    app->zoom_item(path, 1.5);
    QCOMPARE(where(*app, 0), moved);
    app->reset_scale_for(path);
    QCOMPARE(where(*app, 0), moved);
    app->rotate_item(path);
    QCOMPARE(where(*app, 0), moved);
    // This takes back the rotation, the latest step, and the move to page 2 must survive it.
    app->undo();
    QCOMPARE(where(*app, 0), moved);
  }

  // Back from the crop editor, the item worked on shows whole on the canvas, not cut at its top.
  void the_print_preview_tab_shows_the_current_item_whole() {
    auto app = previewed(fixture.path() / "shots", 12);
    QVERIFY(app);
    // A low window cannot show the whole page, so the view has to scroll to bring an image into
    // sight.
    app->window()->resize(1280, 760);
    QCoreApplication::processEvents();
    PageView& view = *app->page_view();
    auto* area = app->control_as<QScrollArea>("canvas");
    QVERIFY(area);
    // The last item, one in the middle and the first, so the view has to scroll both down and up.
    for (const int row : {11, 5, 0}) {
      app->set_tab(0);
      app->select_row(row);
      QCoreApplication::processEvents();
      app->set_tab(1);
      // Lets the layout and any delayed scrolling finish before the scroll bar is read.
      QTest::qWait(50);
      const std::string path = app->project.items[std::size_t(row)].path;
      QCOMPARE(view.selected(), std::optional<std::string>(path));
      std::optional<QRectF> image;
      for (const PlacementRect& r : view.placement_rects())
        if (r.placement->item->path == path) image = r.image;
      QVERIFY(image);
      // The scroll bar's value is the first visible line in the page view's own coordinates, the
      // same ones the placement rectangles use.
      const int top = area->verticalScrollBar()->value();
      const QRect shown(0, top, 1, area->viewport()->height());
      // The lower limit is written as top plus height because QRect::bottom() is one less than
      // that sum.
      QVERIFY2(image->top() >= shown.top() && image->bottom() <= shown.top() + shown.height(),
               qPrintable(QString("row %1: image %2..%3, shown %4..%5")
                              .arg(row).arg(image->top()).arg(image->bottom()).arg(shown.top()).arg(shown.bottom())));
    }
  }

  void the_frame_scale_follows_the_number_of_images() {
    auto app = testing::WindowFixture::started();
    app->project.items = items_in_both_frames(1);
    app->auto_frame_scale(0, 0);
    QCOMPARE(app->project.layout.zone_scale[0], 0.85);
    auto more = items_in_both_frames(5);  // three above in all
    // Every second item asks for the lower frame, so 0, 2 and 4 are the three of the upper one.
    // The 0.85 set for one image then returns to 1.0.
    app->project.items = {more[0], more[2], more[4]};
    app->auto_frame_scale(0, 0);
    QCOMPARE(app->project.layout.zone_scale[0], 1.0);
    // A scale the user set stays, with one image or three.
    app->project.layout.zone_scale[0] = 1.2;
    app->project.items = {more[0]};
    app->auto_frame_scale(0, 0);
    QCOMPARE(app->project.layout.zone_scale[0], 1.2);
    // A frame with no image is left alone; a frame past the list extends it with 1.0.
    app->auto_frame_scale(3, 1);
    // Frame 3 needs an entry at index 3, so the list grows to four.
    QCOMPARE(app->project.layout.zone_scale.size(), std::size_t(4));
  }

  void rotating_and_deleting_on_the_canvas() {
    auto app = two_pages();
    const std::string path = app->project.items[0].path;
    // Each call adds 90 degrees, and the fourth returns to 0 instead of reaching 360.
    for (int deg : {90, 180, 270, 0}) {
      app->rotate_item(path);
      QCOMPARE(app->project.items[0].rotate_deg, deg);
    }
    QVERIFY(app->status_text().find("当前 0°") != std::string::npos);
    // -1 means that no row is current, so deleting has nothing to work on and only says so.
    app->list.current = -1;
    app->delete_canvas_item();
    QCOMPARE(app->status_text(), std::string("先在 A4 预览里选中一张图片"));
    const std::size_t count = app->project.items.size();
    // Locating the item makes its row current, and that row is what the deletion below acts on.
    app->locate_item(path, false);
    QCOMPARE(app->list.current, 0);
    app->delete_canvas_item();
    QCOMPARE(app->project.items.size(), count - 1);
    QVERIFY(app->status_text().find("已删除「") != std::string::npos);
    app->undo();
    QCOMPARE(app->project.items.size(), count);
    app->canvas_drop_miss();
    QCOMPARE(app->status_tone(), std::string("warn"));
  }
};

VELMORA_UI_TEST(CanvasMovesTest)

}  // namespace velmora

#include "canvas_moves_test.moc"
