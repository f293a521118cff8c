// Files dropped onto the page canvas on generated screenshots: duplicates refused against the
// project and within the drop (with the error notice and the flashes in order), a drop onto a
// fully locked page, a QR-only invoice picture, and only web addresses opened.
#include <QSignalSpy>
#include <QTest>

#include "fixtures/invoice_fixtures.h"
#include "image/image_saving.h"
#include "pipeline/folder_scan.h"
#include "test_support.h"
#include "ui/shell/app_controller.h"
#include "ui/actions/dialogs.h"
#include "ui/canvas/page_view.h"
#include "ui_test_registry.h"
#include "window_fixture.h"
#pragma push_macro("slots")
#undef slots
#include "layout/page_planning.h"
#pragma pop_macro("slots")

namespace velmora {

namespace {

using Flashes = std::vector<std::pair<QString, QString>>;

// Turns the recorded canvas_flashed signals into pairs of kind and text in the order they were
// emitted, so tests can compare the first and the last.
Flashes flashes_of(const QSignalSpy& spy) {
  Flashes out;
  for (const QList<QVariant>& call : spy) out.emplace_back(call[0].toString(), call[1].toString());
  return out;
}

// Looks through all recorded statuses, because status_text() holds only the latest and a notice
// may be replaced once the drop goes on.
bool said(const QSignalSpy& status, const QString& text) {
  for (const QList<QVariant>& call : status) {
    if (call[0].toString() == text) return true;
  }
  return false;
}

/// Drops and waits for the drop task to end (it may wait behind a preview task).
bool drop_and_wait(AppController& app, const std::vector<std::string>& paths, int zone = 0, bool new_page = false,
                   std::optional<int> page = 0) {
  // The spy is set up before the drop, so that even a task that ends quickly is recorded.
  QSignalSpy ended(&app, &AppController::task_ended);
  app.page_view()->onDrop(zone, paths, {}, new_page, page);
  // Previews and other tasks emit the same signal, so the drop is recognised by the start of its
  // task name.
  auto drop_ended = [&ended] {
    for (const QList<QVariant>& call : ended) {
      if (call[0].toString().startsWith("正在处理拖入")) return true;
    }
    return false;
  };
  // Each wait returns at the next task end or after 5 seconds, whichever is first, and the
  // condition is then tested again. After 20 rounds it gives up and returns false, so a stuck drop
  // fails the test and does not hang it.
  for (int waits = 0; !drop_ended() && waits < 20; ++waits) ended.wait(5000);
  return drop_ended();
}

// Plans the layout anew from a copy of the items and the current locks, so the answer does not
// depend on a finished preview. Pages count from 0, and -1 means that the path is not placed.
int page_of(AppController& app, const std::string& path) {
  std::vector<ShotItem> items = app.project.items;
  for (const PagePlan& p : plan_layout(items, app.project.layout, app.canvas_locks())) {
    for (const Placement* placed : p.placements()) {
      if (placed->item->path == path) return p.index;
    }
  }
  return -1;
}

}  // namespace

// Feeds file drops to PageView::onDrop as if they came from the mouse and checks what reaches the
// project. The import runs as a task, so most tests go through drop_and_wait and read the items
// only after it has ended.
class CanvasDropTest : public QObject {
  Q_OBJECT
  testing::WindowFixture fixture;

private slots:
  void init() { fixture.enter(); }
  void cleanup() { fixture.leave(); }

  void a_known_file_is_ignored_and_the_others_are_imported() {
    auto app = testing::WindowFixture::started();
    const auto src = fixture.path() / "src";
    testing::write_shots(src, 3);
    app->project.src_dir = src.string();
    // One of the three files is already in the project, so the drop below mixes a known file with
    // two new ones.
    app->project.items = make_items({src / "shot_100.png"});
    app->project.items[0].rect = RatioRect{0, 0, 1, 1};
    QSignalSpy status(app.get(), &AppController::status_changed);
    QSignalSpy flashed(app.get(), &AppController::canvas_flashed);
    QVERIFY(drop_and_wait(*app, {(src / "shot_100.png").string(), (src / "shot_101.png").string(),
                                 (src / "shot_102.png").string()}));
    // One known item plus two imported ones.
    QCOMPARE(int(app->project.items.size()), 3);
    QVERIFY(said(status, "已重复，拒绝拖入"));
    const Flashes flashes = flashes_of(flashed);
    // front() and back() need a non-empty list, and the error and the success have to be separate
    // flashes.
    QVERIFY(flashes.size() >= 2);
    QCOMPARE(flashes.front(), (std::pair<QString, QString>("error", "已忽略重复 ×1")));
    QCOMPARE(flashes.back().first, QString("ok"));
    // The undo step counts what was imported, not what was dropped: 2 of 3.
    QCOMPARE(app->history.undo_stack.back().label, std::string("拖入 2 张"));
    QVERIFY(app->status_text().find("已把 2 张放进1框") == 0);

    // Dropping only known files imports nothing and says so.
    flashed.clear();
    // This spy shows that no drop task ran: the refusal comes inside onDrop itself, so the status
    // can be read without waiting.
    QSignalSpy ended(app.get(), &AppController::task_ended);
    app->page_view()->onDrop(0, {(src / "shot_101.png").string()}, {}, false, 0);
    QVERIFY(ended.isEmpty());
    QCOMPARE(app->status_text(), std::string("已重复，拒绝拖入"));
    // When nothing is left to import, the text is "已在列表里" and not the "已忽略重复" of the mixed drop.
    QCOMPARE(flashes_of(flashed).front(), (std::pair<QString, QString>("error", "已在列表里 ×1")));
  }

  void the_same_new_file_twice_is_imported_once() {
    auto app = testing::WindowFixture::started();
    const auto src = fixture.path() / "src";
    const auto outside = fixture.path() / "outside";
    // The pictures are written elsewhere, so the source folder has to be created here.
    std::filesystem::create_directories(src);
    testing::write_shots(outside, 1);
    app->project.src_dir = src.string();
    const std::string file = (outside / "shot_100.png").string();
    // Neither entry is in the project yet, so the repeat can only be found by comparing the
    // dropped paths with each other. Zone 1 is the lower frame.
    QVERIFY(drop_and_wait(*app, {file, file}, 1));
    QCOMPARE(int(app->project.items.size()), 1);
    // Copied into the source folder; the lower frame was asked for.
    QCOMPARE(std::filesystem::path(app->project.items[0].path).parent_path(), src);
    QCOMPARE(app->project.items[0].group, 1);
  }

  void drops_made_while_another_runs_all_arrive() {
    auto app = testing::WindowFixture::started();
    const auto src = fixture.path() / "src";
    testing::write_shots(src, 3);
    app->project.src_dir = src.string();
    QSignalSpy ended(app.get(), &AppController::task_ended);
    // The first drop runs; the ones after it wait in the queue, the last bringing a file again
    // that a waiting drop brings too.
    for (int i : {0, 1, 2, 1}) {
      app->page_view()->onDrop(0, {(src / ("shot_10" + std::to_string(i) + ".png")).string()}, {}, false, 0);
    }
    // The comparison yields true or false, which adds 1 or 0 to the count.
    auto drops_ended = [&ended] {
      int n = 0;
      for (const QList<QVariant>& call : ended) n += call[0].toString().startsWith("正在处理拖入");
      return n;
    };
    for (int waits = 0; drops_ended() < 4 && waits < 12; ++waits) ended.wait(5000);
    // All four drops end as tasks, but only three items exist. When the last one was queued,
    // shot_101 was not yet in the project, so the duplicate check must also see what the earlier
    // drops have brought by then.
    QCOMPARE(drops_ended(), 4);
    QCOMPARE(int(app->project.items.size()), 3);
  }

  void a_drop_on_a_fully_locked_page_lands_on_a_new_page() {
    auto app = testing::WindowFixture::started();
    const auto src = fixture.path() / "src";
    testing::write_shots(src, 4);
    app->project.src_dir = src.string();
    app->project.items = make_items({src / "shot_100.png", src / "shot_101.png"});
    for (ShotItem& item : app->project.items) item.rect = RatioRect{0, 0, 1, 1};
    // One image goes into each frame of the first page, so that locking both frames leaves no free
    // place there.
    app->project.items[1].group = 1;
    app->page_view()->toggle_lock(0, 0);
    app->page_view()->toggle_lock(0, 1);
    QVERIFY(app->page_view()->is_frame_locked(0, 0) && app->page_view()->is_frame_locked(0, 1));
    // The drop still names page 0, but asks for a new page, as the canvas would when every frame
    // under the mouse is locked.
    QVERIFY(drop_and_wait(*app, {(src / "shot_102.png").string(), (src / "shot_103.png").string()}, 0, true, 0));
    QCOMPARE(int(app->project.items.size()), 4);
    // Pages count from 0, so 1 is the second page.
    QCOMPARE(page_of(*app, app->project.items[2].path), 1);
    QCOMPARE(page_of(*app, app->project.items[3].path), 1);
    // The locked images stay on page 1.
    QCOMPARE(page_of(*app, app->project.items[0].path), 0);
    QCOMPARE(page_of(*app, app->project.items[1].path), 0);
  }

  void one_dropped_image_gets_the_smaller_frame_scale() {
    auto app = testing::WindowFixture::started();
    const auto src = fixture.path() / "src";
    testing::write_shots(src, 1);
    app->project.src_dir = src.string();
    QVERIFY(drop_and_wait(*app, {(src / "shot_100.png").string()}));
    QCOMPARE(int(app->project.items.size()), 1);
    // With a single image in the upper frame, the frame gets 0.85 without the user having set a
    // scale.
    QCOMPARE(app->project.layout.zone_scale[0], 0.85);
  }

#ifdef VELMORA_HAVE_ZXING
  void a_qr_only_invoice_picture_becomes_a_full_bleed_card() {
    auto app = testing::WindowFixture::started();
    const auto src = fixture.path() / "src";
    std::filesystem::create_directories(src);
    app->project.src_dir = src.string();
    std::vector<QUrl> opened;
    // Replaces the function that hands an address to the desktop, so the test opens no browser and
    // can count the calls. Returning true reports the address as opened.
    app->open_url = [&opened](const QUrl& url) {
      opened.push_back(url);
      return true;
    };
    const auto outside = fixture.path() / "outside";
    std::filesystem::create_directories(outside);
    // The picture shows nothing but the code, so every value checked below must come from its
    // payload: the fourth field, 12345678, becomes the transaction number and the fifth, 35.00,
    // the amount.
    atomic_save_image(testing::qr_picture("01,10,044001900111,12345678,35.00,20240102,ABCDEF", 600, 600, 560),
                      outside / "qr.png");
    QVERIFY(drop_and_wait(*app, {(outside / "qr.png").string()}));
    QCOMPARE(int(app->project.items.size()), 1);
    // This reference is used only up to the second drop, since adding an item may move the
    // vector's contents.
    const ShotItem& card = app->project.items[0];
    QCOMPARE(card.kind, std::string("电子发票"));
    QVERIFY(card.full_bleed);
    QCOMPARE(card.amount, 35.0);
    QCOMPARE(card.amount_text, std::string("35.00"));
    QCOMPARE(card.txn, std::string("12345678"));
    QVERIFY(card.rect == (RatioRect{0, 0, 1, 1}));
    QVERIFY(!card.manual);
    // The item points to a newly named card and not to the dropped qr.png.
    QVERIFY(std::filesystem::path(card.path).filename().string().rfind("电子发票_", 0) == 0);
    QVERIFY(opened.empty());  // this payload carries no verification address
    // A code that is a verification address opens it, from the main thread.
    atomic_save_image(testing::qr_picture("https://fapiao.example.cn/view/abc", 600, 600, 560), outside / "url.png");
    QVERIFY(drop_and_wait(*app, {(outside / "url.png").string()}));
    QCOMPARE(int(app->project.items.size()), 2);
    QCOMPARE(app->project.items[1].kind, std::string("电子发票"));
    // The first card opened nothing, so this one call belongs to the second picture.
    QCOMPARE(int(opened.size()), 1);
    QCOMPARE(opened[0].toString(), QString("https://fapiao.example.cn/view/abc"));
  }
#endif

  // The scheme decides: http and https pass, while a local file, a script and a text without a
  // scheme return false. The count of 2 shows that the refused ones did not reach open_url either.
  void only_web_addresses_are_opened() {
    auto app = testing::WindowFixture::started();
    std::vector<QUrl> opened;
    app->open_url = [&opened](const QUrl& url) {
      opened.push_back(url);
      return true;
    };
    QVERIFY(app->open_web_address("https://inv.example/check?x=1"));
    QVERIFY(app->open_web_address("http://inv.example/"));
    QVERIFY(!app->open_web_address("file:///etc/passwd"));
    QVERIFY(!app->open_web_address("javascript:alert(1)"));
    QVERIFY(!app->open_web_address("not an address"));
    QCOMPARE(int(opened.size()), 2);
  }
};

VELMORA_UI_TEST(CanvasDropTest)

}  // namespace velmora

#include "canvas_drop_test.moc"
