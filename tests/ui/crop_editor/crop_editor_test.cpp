// The crop editor: crop geometry (drags, hits, the image rectangle, nudges), the view's mouse
// and keys, and the controller's crop actions on generated screenshots.
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <functional>

#include "learning/learning_profile.h"
#include "test_support.h"
#include "ui/shell/app_controller.h"
#include "ui/crop_editor/crop_view.h"
#include "ui/item_list/item_list_model.h"
#include "ui/actions/dialogs.h"
#include "ui_test_registry.h"
#include "window_fixture.h"

namespace velmora {

namespace {

// The press and the release name the left button as their cause, while a move names none and only
// holds it, as Qt does for real mouse input. The release reports no button held any more.
// sendEvent delivers directly, so a test can check the result on its next line.
void mouse(QWidget& w, QEvent::Type type, QPointF pos) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, pos, w.mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &event);
}

// Sends two moves, one at the midpoint and one at the end, so a view that reports a change for a
// move reports two for one drag. The drag test counts on that number.
void drag(QWidget& w, QPointF from, QPointF to) {
  mouse(w, QEvent::MouseButtonPress, from);
  mouse(w, QEvent::MouseMove, (from + to) / 2);
  mouse(w, QEvent::MouseMove, to);
  mouse(w, QEvent::MouseButtonRelease, to);
}

void key(QWidget& w, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent event(QEvent::KeyPress, code, modifiers);
  QCoreApplication::sendEvent(&w, &event);
}

// Compares the edges in the order left, top, right, bottom. The small tolerance is needed because
// sums such as 0.1 + 0.2 are not exact in binary floating point.
bool near(const RatioRect& a, const RatioRect& b) {
  for (int i = 0; i < 4; ++i) {
    if (std::abs(a[std::size_t(i)] - b[std::size_t(i)]) > 1e-9) return false;
  }
  return true;
}

// Reads how often the profile was taught for this fingerprint. A type without an entry, or with an
// entry that has no "count" yet, gives 0, so tests can ask before anything was learned.
long long learned_count(const AppController& app, const std::string& fingerprint) {
  const Json* entry = entry_for(app.ai_profile, fingerprint);
  return entry && entry->contains("count") ? entry->at("count").get<long long>() : 0;
}

// Leaves 0.1 free at the left, top and right and 0.2 at the bottom. The nudge test uses exactly
// that room: moving down by 0.2 brings the bottom edge from 0.8 to 1.0.
const RatioRect AUTO{0.1, 0.1, 0.9, 0.8};
/// Two amount lines, far enough apart for a split into two parts.
const OcrLines TWO_AMOUNTS{{"¥12.00", 0.95, 0.03, 0.25}, {"¥34.50", 0.95, 0.03, 0.75}};

/// A started window with `count` generated screenshots of one type, every item automatic.
std::unique_ptr<AppController> with_shots(const std::filesystem::path& folder, int count, int width = 360) {
  // The files must exist before the items name them, and the item paths repeat the file names,
  // counted from shot_100. The items share one kind and one fingerprint, so a correction taught by
  // one can reach the others. The first item is made current before the tab is set, so the crop
  // view comes up with a picture in it.
  testing::write_shots(folder, count, width, 780);
  auto app = testing::WindowFixture::started();
  for (int i = 0; i < count; ++i) {
    ShotItem item;
    item.path = (folder / ("shot_" + std::to_string(100 + i) + ".png")).string();
    item.width = width;
    item.height = 780;
    item.rect = AUTO;
    item.auto_rect = AUTO;
    item.kind = "微信支付";
    item.fingerprint = "wx_fp";
    app->project.items.push_back(item);
  }
  app->reload_list();
  app->window()->resize(1400, 900);
  app->relayout();
  app->list.current = 0;
  app->set_tab(0);
  return app;
}

}  // namespace

// Qt Test runs the private slots as separate tests, with init before and cleanup after each of
// them. The fixture is entered and left there, so a test builds its own window and does not lean
// on the ones before it.
class CropEditorTest : public QObject {
  Q_OBJECT
  testing::WindowFixture fixture;

private slots:
  void init() { fixture.enter(); }
  void cleanup() {
    // Put back here and not at the end of a test, because cleanup also runs after a test that
    // stopped early at a failed check.
    set_dialogs_answer_first(false);
    fixture.leave();
  }

  void drags_stop_short_and_at_the_edges() {
    const RatioRect start{0.1, 0.2, 0.5, 0.6};
    struct Case {
      const char* mode;
      double dx, dy;
      RatioRect want;
    };
    // Offsets are fractions of the image. For "ml" the left edge would go to 0.1 + 0.9 = 1.0 and
    // is held at 0.5 - 0.02 = 0.48. For "move" by 0.9 the width of 0.4 is kept, so the left edge
    // stops at 1.0 - 0.4 = 0.6. An empty mode, meaning nothing was grabbed, returns the start
    // unchanged.
    const std::vector<Case> cases{
        {"ml", 0.9, 0, {0.48, 0.2, 0.5, 0.6}},     // left past right stops 0.02 short
        {"mr", -0.9, 0, {0.1, 0.2, 0.12, 0.6}},    // right past left
        {"tc", 0, 0.9, {0.1, 0.58, 0.5, 0.6}},     // top past bottom
        {"bc", 0, -0.9, {0.1, 0.2, 0.5, 0.22}},    // bottom past top
        {"tl", -1, -1, {0, 0, 0.5, 0.6}},          // corner stops at the image corner
        {"br", 0.1, 0.1, {0.1, 0.2, 0.6, 0.7}},
        {"tr", 0.1, 0.1, {0.1, 0.3, 0.6, 0.6}},
        {"move", 0.9, 0, {0.6, 0.2, 1.0, 0.6}},    // body stops at the right edge at its size
        {"move", -0.5, -0.5, {0, 0, 0.4, 0.4}},
        {"move", 0.1, 0.1, {0.2, 0.3, 0.6, 0.7}},
        {"", 0.3, 0.3, start},
    };
    for (const Case& c : cases) {
      const RatioRect got = drag_crop(c.mode, start, c.dx, c.dy);
      QVERIFY2(near(got, c.want), c.mode);
    }
  }

  void hits_image_rectangle_and_nudges() {
    // The crop spans x 100 to 200 and y 100 to 300. Points 9 away from a corner on both axes still
    // grab it, while 11 inside the left edge is already the body and 11 below the bottom edge is
    // nothing.
    const QRectF crop(100, 100, 100, 200);
    const std::vector<std::pair<QPointF, std::string>> hits{
        {{100, 100}, "tl"}, {{109, 91}, "tl"}, {{150, 100}, "tc"}, {{200, 200}, "mr"}, {{150, 300}, "bc"},
        {{205, 305}, "br"}, {{150, 200}, "move"}, {{111, 150}, "move"}, {{50, 50}, ""}, {{150, 311}, ""}};
    for (const auto& [point, want] : hits) QCOMPARE(crop_hit(crop, point), want);
    // 100 × 200 pixels in 400 × 300: the inner 380 × 280 fits 140 × 280, centred.
    QCOMPARE(crop_image_rect(QRectF(0, 0, 400, 300), QSize(100, 200)), QRectF(130, 10, 140, 280));
    // Without a valid pixel size there is no aspect ratio to keep, so the whole inner area after
    // the margin of 10 is used.
    QCOMPARE(crop_image_rect(QRectF(0, 0, 400, 300), QSize()), QRectF(10, 10, 380, 280));
    // A 5 × 5 view is smaller than its two margins, which would give a negative size; the result
    // is held at 10 × 10.
    QCOMPARE(crop_image_rect(QRectF(0, 0, 5, 5), QSize()), QRectF(10, 10, 10, 10));
    // A crop without any extent still gets a 2 × 2 rectangle to draw. Its corner is at 10 + 0.5 ×
    // 100 = 60.
    QCOMPARE(crop_rect_in_view(QRectF(10, 10, 100, 100), {0.5, 0.5, 0.5, 0.5}), QRectF(60, 60, 2, 2));
    QVERIFY(near(nudge_crop({0.1, 0.1, 0.5, 0.5}, 0, 0.1), {0.1, 0.2, 0.5, 0.6}));
    // A nudge clamps the edges one by one, unlike a "move" drag, which keeps the size. Here the
    // top goes from 0.5 to 0.8, but the bottom would reach 1.2 and stops at 1.0, so the height
    // shrinks from 0.4 to 0.2.
    QVERIFY(near(nudge_crop({0.1, 0.5, 0.5, 0.9}, 0, 0.3), {0.1, 0.8, 0.5, 1.0}));
    QVERIFY(near(nudge_crop({0.1, 0.9, 0.5, 1.0}, 0, 0.5), {0.1, 1.0, 0.5, 1.0}));
    QVERIFY(near(nudge_crop({0.1, 0.1, 0.5, 0.5}, -0.2, 0), {0, 0.1, 0.3, 0.5}));
  }

  void the_view_drags_clicks_and_takes_keys() {
    CropView view;
    // The size is chosen for round numbers. Minus the margins of 10 it leaves 200 × 400, exactly
    // twice the image, so the crop 0.1 to 0.5 covers x 30 to 110 and y 50 to 210. The mouse
    // positions below are picked from these ranges.
    view.resize(220, 420);
    QImage image(100, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    view.setImage_px_(image, QSize(100, 200));
    view.setCrop_({0.1, 0.1, 0.5, 0.5});
    QCOMPARE(view.imageRect(), QRectF(10, 10, 200, 400));
    QCOMPARE(view.cursor().shape(), Qt::CrossCursor);
    int changes = 0;
    std::vector<std::pair<RatioRect, RatioRect>> commits;
    int clicks = 0, enters = 0, previous = 0, next = 0;
    std::vector<std::pair<int, int>> nudges;
    // Adds 1 just for changes reported during a drag, since the flag counts as 0 or 1.
    view.on_change = [&](const RatioRect&, bool dragging) { changes += dragging; };
    view.on_commit = [&](const RatioRect& crop, const RatioRect& start) { commits.push_back({crop, start}); };
    view.on_click = [&] { ++clicks; };
    view.on_enter = [&] { ++enters; };
    view.on_previous = [&] { ++previous; };
    view.on_next = [&] { ++next; };
    view.on_nudge = [&](int dx, int dy) { nudges.push_back({dx, dy}); };

    // The left edge (x 30 at mid height 130) dragged far right stops 0.02 short of the right.
    drag(view, {30, 130}, {300, 130});
    QVERIFY(near(view.crop(), {0.48, 0.1, 0.5, 0.5}));
    // One change for each of the two moves in drag(); the end of the drag arrives as a single
    // commit.
    QCOMPARE(changes, 2);
    QCOMPARE(commits.size(), std::size_t(1));
    // The second value of a commit is the crop as it was at the press, which lets the receiver
    // tell a real change from an unchanged one.
    QVERIFY(near(commits[0].second, {0.1, 0.1, 0.5, 0.5}));
    QCOMPARE(clicks, 0);

    // A click on the crop commits the unchanged crop and then reports the click.
    view.setCrop_({0.1, 0.1, 0.5, 0.5});
    mouse(view, QEvent::MouseButtonPress, {60, 100});
    // The release is one point off the press on both axes and still counts as a click, because a
    // hand rarely holds the mouse perfectly still.
    mouse(view, QEvent::MouseButtonRelease, {61, 101});
    QCOMPARE(commits.size(), std::size_t(2));
    QVERIFY(near(commits[1].first, commits[1].second));
    QCOMPARE(clicks, 1);

    // A click outside is "enter"; a press outside dragged further than 3 points is nothing.
    mouse(view, QEvent::MouseButtonPress, {190, 380});
    mouse(view, QEvent::MouseButtonRelease, {191, 380});
    QCOMPARE(enters, 1);
    mouse(view, QEvent::MouseButtonPress, {190, 380});
    mouse(view, QEvent::MouseMove, {190, 370});
    mouse(view, QEvent::MouseButtonRelease, {190, 370});
    QCOMPARE(enters, 1);
    QCOMPARE(commits.size(), std::size_t(2));

    // Left and Right change the picture, while Up and Down nudge the crop. Shift makes the step
    // ten times as large, so Shift+Down gives 10 and plain Up gives -1. Return uses the same
    // callback as a click outside, which raises enters from 1 to 2.
    key(view, Qt::Key_Left);
    key(view, Qt::Key_Right);
    key(view, Qt::Key_Down, Qt::ShiftModifier);
    key(view, Qt::Key_Up);
    key(view, Qt::Key_Return);
    QCOMPARE(previous, 1);
    QCOMPARE(next, 1);
    QCOMPARE(nudges, (std::vector<std::pair<int, int>>{{0, 10}, {0, -1}}));
    QCOMPARE(enters, 2);
  }

  void showing_and_stepping() {
    auto app = with_shots(fixture.path() / "in", 3);
    QVERIFY(!app->crop_view->isHidden());
    QVERIFY(app->control("canvas")->isHidden());
    QVERIFY(app->crop_view->has_image());
    QCOMPARE(app->crop_view->pixel_size(), QSize(360, 780));
    QVERIFY(near(app->crop_view->crop(), AUTO));
    const std::string hint = app->control_as<QLabel>("center_hint")->text().toStdString();
    QVERIFY2(hint.find("1 / 3") == 0 && hint.find("自动识别") != std::string::npos &&
                 hint.find("上框 · 对齐 居中") != std::string::npos,
             hint.c_str());
    // Three items are listed, but at this point only the shown one has a preview. The neighbours
    // are loaded beside the window, which the next test waits for.
    QCOMPARE(app->source_images.preview_count(), std::size_t(1));
    app->step_current(+1);
    QCOMPARE(app->list.current, 1);
    QVERIFY(app->status_text().find("2 / 3") == 0);
    // A step past the end is clamped, not refused: from 1 a step of -5 lands on 0, and a further
    // step back stays there.
    app->step_current(-5);
    QCOMPARE(app->list.current, 0);
    app->step_current(-1);
    QCOMPARE(app->list.current, 0);
    // A file that cannot be read keeps the picture and says so.
    app->project.items[1].path = (fixture.path() / "missing.png").string();
    app->step_current(+1);
    QVERIFY(app->status_text().find("读不了这张图") == 0);
    QVERIFY(app->crop_view->has_image());
  }

  void a_screenshot_not_loaded_yet_shows_its_thumbnail_until_its_preview_comes() {
    auto app = with_shots(fixture.path() / "in", 6, 400);
    ItemListModel& model = *app->list_model();
    // Asking for the decoration is what requests a thumbnail, so the test has to do it for the
    // rows itself. The wait after it lets the event loop run until none is pending; removing the
    // file earlier could leave the last item without a thumbnail.
    for (int row = 0; row < 6; ++row) model.data(model.index(row, 1), Qt::DecorationRole);  // as the list draws them
    QTRY_COMPARE(model.thumbs_pending(), std::size_t(0));
    // The last one's file goes after its thumbnail was made.
    std::filesystem::remove(app->project.items[5].path);
    // Showing the first one loaded its neighbours ahead beside the window, not the ones further on.
    QTRY_VERIFY(!app->crop_editor.preview_loading);
    const auto key = [&](int row) { return source_key(app->project.items[std::size_t(row)]); };
    QVERIFY(app->source_images.has(key(1)) && app->source_images.has(key(2)));
    QVERIFY(!app->source_images.has(key(3)));
    // The spy has to exist before the selection starts the loading, or the signal could pass
    // unseen and the wait below would run into its timeout.
    QSignalSpy loaded(app.get(), &AppController::previews_loaded);
    app->select_paths({app->project.items[3].path}, app->project.items[3].path);
    QCOMPARE(app->list.current, 3);
    // At once: the thumbnail with the item's own pixel size, crop and hint; the preview follows.
    QVERIFY(app->crop_view->image().width() <= THUMB_SIDE);
    QCOMPARE(app->crop_view->pixel_size(), QSize(400, 780));
    QVERIFY(near(app->crop_view->crop(), AUTO));
    QVERIFY(app->control_as<QLabel>("center_hint")->text().startsWith("4 / 6"));
    QVERIFY(loaded.wait(20000));
    QCOMPARE(app->crop_view->image().size(), QSize(400, 780));
    // The item after the shown one was loaded ahead again. The last one has no file to read any
    // more, so it has no preview.
    QVERIFY(app->source_images.has(key(4)) && !app->source_images.has(key(5)));
    // The file gone since its thumbnail was made: the thumbnail stays and the status says why.
    app->select_paths({app->project.items[5].path}, app->project.items[5].path);
    QVERIFY(app->crop_view->image().width() <= THUMB_SIDE);
    // The reading fails beside the window and is reported later, so the status has to be waited
    // for, while the thumbnail is there at once.
    QTRY_VERIFY(app->status_text().find("读不了这张图") == 0);
    QVERIFY(app->crop_view->has_image());
  }

  void undoing_a_first_manual_crop_leaves_the_item_automatic() {
    auto app = with_shots(fixture.path() / "in", 2);
    CropView& view = *app->crop_view;
    const QRectF crop = view.cropRectView();
    // Grabs the left edge at mid height, where the left handle lies, and pulls it 30 points to the
    // right. The exact ratio depends on the size of the view, so the checks below only ask for a
    // left edge more than 0.01 further in.
    drag(view, QPointF(crop.left(), crop.center().y()), QPointF(crop.left() + 30, crop.center().y()));
    const ShotItem& item = app->project.items[0];
    QVERIFY(item.manual);
    QVERIFY(item.rect->at(0) > AUTO[0] + 0.01);
    QCOMPARE(app->history.undo_stack.size(), std::size_t(1));
    QCOMPARE(learned_count(*app, "wx_fp"), 1LL);
    // The learned correction reached the other item of the same type at once.
    QVERIFY(app->project.items[1].learned);
    QVERIFY(app->project.items[1].rect->at(0) > AUTO[0] + 0.01);
    QVERIFY(app->status_text().find("这张是「微信支付」，已记住这个类型的裁剪") == 0);
    app->undo();
    // Undo must take back the manual flag together with the rectangle; an item left manual would
    // be skipped when a crop is applied to its kind. The item is looked up again instead of using
    // the reference taken before the undo.
    QVERIFY(!app->project.items[0].manual);
    QVERIFY(near(*app->project.items[0].rect, AUTO));
  }

  void a_click_on_the_crop_learns_once_and_shows_the_original() {
    auto app = with_shots(fixture.path() / "in", 2);
    CropView& view = *app->crop_view;
    const QPointF centre = view.cropRectView().center();
    // Press and release at the same point, without a move. The crop stays as it is, yet the click
    // accepts it: it teaches the profile once and makes one undo step.
    mouse(view, QEvent::MouseButtonPress, centre);
    mouse(view, QEvent::MouseButtonRelease, centre);
    QCOMPARE(learned_count(*app, "wx_fp"), 1LL);
    QCOMPARE(app->history.undo_stack.size(), std::size_t(1));
    QVERIFY(app->crop_editor.original_popup);
    QVERIFY(app->crop_editor.original_popup->windowFlags() & Qt::Popup);
    QVERIFY(app->status_text().find("原图对照｜") == 0);
    app->crop_editor.original_popup->close();
    // A click outside the crop goes to the page tab.
    mouse(view, QEvent::MouseButtonPress, {3, 3});
    mouse(view, QEvent::MouseButtonRelease, {3, 3});
    QCOMPARE(app->shell.mode, std::string("page"));
    QCOMPARE(learned_count(*app, "wx_fp"), 1LL);
  }

  void nudges_within_the_series_are_one_step() {
    auto app = with_shots(fixture.path() / "in", 1);
    double now = 100;
    // The editor reads its time from here, and the lambda refers to the local variable, so setting
    // now moves the clock without any real waiting.
    app->crop_editor.clock = [&] { return now; };
    // The gaps are 0.3, 0.3 and 0.7 s and stay in one series, although 1.3 s pass in all: what
    // counts is the time since the last nudge, not since the first. The 0.9 s before the nudge
    // further down do end it.
    for (double t : {0.0, 0.3, 0.6, 1.3}) {
      now = 100 + t;
      app->crop_nudge(0, 39);  // 39 px of 780 = 0.05
    }
    QCOMPARE(app->history.undo_stack.size(), std::size_t(1));
    // Nothing is learned while the series is open, so the positions in between do not teach the
    // profile.
    QCOMPARE(learned_count(*app, "wx_fp"), 0LL);
    // Four nudges of 0.05 add up to 0.2, which moves the top from 0.1 to 0.3 and the bottom from
    // 0.8 to 1.0.
    QVERIFY(near(*app->project.items[0].rect, {0.1, 0.3, 0.9, 1.0}));
    QVERIFY(app->project.items[0].manual);
    now = 102.2;  // the series closed before this nudge: it teaches once, this one opens a new step
    app->crop_nudge(0, -39);
    QCOMPARE(app->history.undo_stack.size(), std::size_t(2));
    QCOMPARE(learned_count(*app, "wx_fp"), 1LL);
    app->finish_nudges();
    QCOMPARE(learned_count(*app, "wx_fp"), 2LL);
    // With no series open a second call does nothing, so the count stays at 2.
    app->finish_nudges();
    QCOMPARE(learned_count(*app, "wx_fp"), 2LL);
  }

  void applying_to_a_kind_of_manual_items_changes_nothing() {
    auto app = with_shots(fixture.path() / "in", 3);
    // Gives the source a crop unlike the ones on the targets, so that an applied crop would show
    // in the checks.
    app->project.items[0].rect = RatioRect{0.2, 0.2, 0.6, 0.6};
    for (std::size_t i : {1u, 2u}) {
      app->project.items[i].manual = true;
      app->project.items[i].rect = RatioRect{0, 0, 1, 1};
    }
    // Answers a dialog with its first button and records what was asked. The empty record below
    // proves that the user is not asked when there is nothing to apply to.
    DialogTestHook hook(0);
    app->apply_crop_to_kind();
    QVERIFY(app->status_text().find("「微信支付」里没有可套用的图") == 0);
    QCOMPARE(app->status_tone(), std::string("warn"));
    QVERIFY(hook.asked().empty());
    QVERIFY(app->history.undo_stack.empty());
    QVERIFY(near(*app->project.items[1].rect, {0, 0, 1, 1}));
    // With one automatic item it asks, names the skipped one and applies to that one only.
    app->project.items[2].manual = false;
    app->list.current = 0;
    app->apply_crop_to_kind();
    QCOMPARE(hook.asked().size(), std::size_t(1));
    QVERIFY(hook.asked()[0].informative.find("已手工微调过的 1 张会跳过") != std::string::npos);
    QVERIFY(near(*app->project.items[2].rect, {0.2, 0.2, 0.6, 0.6}));
    QVERIFY(near(*app->project.items[1].rect, {0, 0, 1, 1}));
    QCOMPARE(app->history.undo_stack.size(), std::size_t(1));
  }

  void the_hint_names_the_origin_of_the_crop() {
    auto app = with_shots(fixture.path() / "in", 2);
    struct Case {
      std::function<void(ShotItem&)> set;
      const char* want;
    };
    // The rows fix which origin wins when several flags are set: manual comes before a remembered
    // size, and that before a learned crop. A score of 0.874 is shown as 87%, no score as a dash.
    // Being disabled is added to the origin and does not replace it.
    const std::vector<Case> cases{
        {[](ShotItem&) {}, "1 / 2　shot_100　·　微信支付（—）·　自动识别【上框 · 对齐 居中】"},
        {[](ShotItem& i) { i.learned = true; i.kind_score = 0.874; }, "（把握 87%）·　套用了学到的习惯【"},
        {[](ShotItem& i) { i.size_remembered = true; i.learned = true; }, "照 360x780 记的尺寸裁【"},
        {[](ShotItem& i) { i.manual = true; i.size_remembered = true; i.enabled = false; }, "手工微调过、已停用【"},
        {[](ShotItem& i) { i.group = 1; i.kind.clear(); }, "未识别类型（—）·　自动识别【下框 · 对齐 居中】"},
    };
    for (const Case& c : cases) {
      // Works on a copy, so the flags set by one row do not carry over to the next.
      ShotItem item = app->project.items[0];
      c.set(item);
      const std::string hint = app->crop_hint_text(item, 0);
      QVERIFY2(hint.find(c.want) != std::string::npos, hint.c_str());
    }
  }

  void restoring_and_focusing() {
    auto app = with_shots(fixture.path() / "in", 3);
    app->project.items[1].manual = true;
    app->project.items[1].rect = RatioRect{0, 0, 1, 1};
    app->focus_crop(1);
    QCOMPARE(app->list.current, 1);
    QCOMPARE(app->shell.mode, std::string("crop"));
    QVERIFY(near(app->crop_view->crop(), {0, 0, 1, 1}));
    // Acts on the item focused above: it copies the automatic rectangle back and drops the manual
    // flag, which also refreshes the view.
    app->restore_auto_crop();
    QVERIFY(!app->project.items[1].manual);
    QVERIFY(near(*app->project.items[1].rect, AUTO));
    QVERIFY(near(app->crop_view->crop(), AUTO));
    QVERIFY(app->status_text().find("已把 1 张恢复成自动裁剪结果") == 0);
    QCOMPARE(app->history.undo_stack.size(), std::size_t(1));
    // Without an automatic crop nothing is restored and no undo step is left behind.
    app->project.items[1].auto_rect.reset();
    app->restore_auto_crop();
    QVERIFY(app->status_text().find("这些图还没有自动裁剪结果") == 0);
    QCOMPARE(app->history.undo_stack.size(), std::size_t(1));
    // A single transaction cannot be split.
    app->split_current();
    QVERIFY(app->status_text().find("这张图里只认到一笔交易") == 0);
  }

  void a_cached_preview_needs_no_file() {
    auto app = with_shots(fixture.path() / "in", 2);
    ShotItem& second = app->project.items[1];
    // A tenth of the item's size in both directions. The view must still report 360 × 780 below,
    // which shows that the pixel size is taken from the item and not from the preview.
    QImage cached(36, 78, QImage::Format_RGB32);
    cached.fill(Qt::red);
    app->source_images.store_preview(source_key(second), cached);
    std::filesystem::remove(second.path);
    app->step_current(+1);
    QCOMPARE(app->list.current, 1);
    QVERIFY(app->status_text().find("2 / 2") == 0);
    QCOMPARE(app->crop_view->pixel_size(), QSize(360, 780));
  }

  void applying_to_all_overwrites_manual_crops_too() {
    auto app = with_shots(fixture.path() / "in", 3);
    app->project.items[0].rect = RatioRect{0.2, 0.2, 0.6, 0.6};
    app->project.items[2].manual = true;
    {
      // The inner block ends this hook before the next one is set up. Button 1 is the refusal,
      // after which neither a crop nor an undo step may be left behind.
      DialogTestHook cancel(1);
      app->apply_crop_to_all();
      QCOMPARE(app->status_text(), std::string("已取消套用"));
      QVERIFY(app->history.undo_stack.empty());
    }
    DialogTestHook hook(0);
    app->apply_crop_to_all();
    QCOMPARE(hook.asked().at(0).title, std::string("把这张的裁剪套用到全部截图？"));
    // The source itself is checked too: it becomes manual like the rest. Item 2 was manual before
    // and is overwritten, where applying to a kind would have skipped it.
    for (const ShotItem& item : app->project.items) {
      QVERIFY(item.manual);
      QVERIFY(near(*item.rect, {0.2, 0.2, 0.6, 0.6}));
    }
    QCOMPARE(app->shell.mode, std::string("page"));
    QCOMPARE(app->history.undo_stack.size(), std::size_t(1));
  }

  void split_detection_skips_narrow_items_and_is_cached() {
    auto app = with_shots(fixture.path() / "in", 1, 80);
    std::atomic<int> runs = 0;  // counted on the detection thread
    app->crop_editor.split_reader = [&](const std::filesystem::path&) {
      ++runs;
      return TWO_AMOUNTS;
    };
    // At a width of 80 the item is passed over before the reader is called, so the counter stays
    // at 0 and the button stays disabled.
    app->show_current();
    QCOMPARE(runs.load(), 0);
    auto* split = app->control_as<QPushButton>("split");
    QVERIFY(!split->isEnabled());
    // Only the item's width is changed, not the file. That is enough, because the width test looks
    // at the item and the reader above ignores the path.
    app->project.items[0].width = 360;
    QSignalSpy checked(app.get(), &AppController::split_checked);
    app->show_current();  // the detection runs beside the window, which stays responsive
    QVERIFY(!split->isEnabled());
    QVERIFY(checked.wait(10000));
    // Showing the item again takes the stored result: neither the reader nor the signal runs a
    // second time. The two amounts found make the "2" on the button.
    app->show_current();
    QCOMPARE(checked.count(), 1);
    QCOMPARE(runs.load(), 1);
    QVERIFY(split->isEnabled());
    QCOMPARE(split->text(), QStringLiteral("拆成 2 笔"));
    QVERIFY(split->toolTip().startsWith(QStringLiteral("认到 ¥12.00、¥34.50：")));
  }

  void splitting_saves_the_parts_and_disables_the_source() {
    const std::filesystem::path folder = fixture.path() / "in";
    auto app = with_shots(folder, 1);
    app->crop_editor.split_reader = [](const std::filesystem::path&) { return TWO_AMOUNTS; };
    {
      DialogTestHook cancel(1);
      // After a refusal no part may have been written and the source must stay enabled; checking
      // one part's file is enough to notice an early save.
      app->split_current();
      QVERIFY(!std::filesystem::exists(folder / "shot_100_第1笔.png"));
      QVERIFY(app->project.items[0].enabled);
    }
    DialogTestHook hook(0);
    app->split_current();
    QCOMPARE(hook.asked().at(0).title, std::string("把这张图拆成 2 张？"));
    QVERIFY(std::filesystem::exists(folder / "shot_100_第1笔.png"));
    QVERIFY(std::filesystem::exists(folder / "shot_100_第2笔.png"));
    // The source file stays on disk and its item stays in the project; it is merely disabled, so
    // that the amounts are not laid out twice.
    QVERIFY(std::filesystem::exists(folder / "shot_100.png"));
    QVERIFY(!app->project.items[0].enabled);
    QVERIFY2(app->status_text().find("已拆成 2 张（shot_100_第1笔.png、shot_100_第2笔.png）") == 0, app->status_text().c_str());
  }
};

VELMORA_UI_TEST(CropEditorTest)

}  // namespace velmora

#include "crop_editor_test.moc"
