// Renaming scanned screenshots: the one-time question, its answer in the settings file, and the
// self-test that renames nothing the user has not agreed to.
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

#include "learning/learning_profile.h"
#include "pipeline/folder_scan.h"
#include "pipeline/name_normalisation.h"

#include "test_support.h"
#include "ui/shell/app_controller.h"
#include "ui/actions/dialogs.h"
#include "ui/canvas/page_view.h"
#include "ui/shell/window_settings.h"
#include "ui_test_registry.h"
#include "window_fixture.h"

namespace velmora {

namespace {

namespace fs = std::filesystem;

// Each file's content is its own name, so these are plain text files under .png names, enough for
// tests that only rename. All items carry the same date, kind and amount, so they compete for the
// same new name.
std::vector<ShotItem> shots(const fs::path& folder, const std::vector<std::string>& names) {
  std::vector<ShotItem> items;
  for (const std::string& name : names) {
    testing::write_file(folder / name, name);
    ShotItem item;
    item.path = (folder / name).string();
    item.when = "2026-10-18 09:00";
    item.kind = "微信支付";
    item.amount = 35;
    items.push_back(item);
  }
  return items;
}

// The pointers lead into the caller's vector, which must outlive them and must not grow while they
// are in use. A rename shows up in that vector: the tests read the new path back from `items`.
std::vector<ShotItem*> pointers(std::vector<ShotItem>& items) {
  std::vector<ShotItem*> out;
  for (ShotItem& item : items) out.push_back(&item);
  return out;
}

/// What a scan of `folder` with recognition would give: every PNG as an item read as a 35 元
/// WeChat payment of 2026-10-18.
std::vector<ShotItem> read_folder(const fs::path& folder) {
  // Takes each directory entry without looking at its extension, so the folder must hold nothing
  // but screenshots.
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  // Directory iteration has no defined order. Sorting fixes which of two equal readings comes
  // first and so which one gets the _2.
  std::sort(files.begin(), files.end());
  std::vector<ShotItem> items = make_items(files);
  for (ShotItem& item : items) {
    item.when = "2026-10-18 09:00";
    item.kind = "微信支付";
    item.amount = 35;
    item.rect = RatioRect{0, 0, 1, 1};
  }
  return items;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // Sorted so that a test can compare with a fixed list. A dot sorts before an underscore, so
  // "…35元.png" comes ahead of "…35元_2.png".
  std::sort(names.begin(), names.end());
  return names;
}

void write_wechat(const fs::path& file, int seed) {
  testing::SyntheticShot shot;
  shot.style = testing::ShotStyle::wechat;
  shot.width = 300;
  shot.height = 650;
  shot.seed = seed;
  testing::write_shot(file, shot);
}

}  // namespace

class NameNormalisingTest : public QObject {
  Q_OBJECT
  testing::WindowFixture fixture;

private slots:
  // Qt Test calls init before and cleanup after each test function, not each round of a loop
  // inside one. The tests that loop therefore call enter again at the top of every round.
  void init() { fixture.enter(); }
  void cleanup() { fixture.leave(); }

  void the_question_is_asked_once_and_saved() {
    // The number is the button the hook presses: 0 agrees to the renaming, 1 declines it.
    for (const int button : {0, 1}) {
      fixture.enter();
      auto app = testing::WindowFixture::started();
      app->switches = WindowSwitches{};  // the question still due
      const fs::path folder = fixture.path() / "shots";
      app->project.src_dir = folder.string();
      std::vector<ShotItem> items = shots(folder, {"微信图片_1.png", "微信图片_2.png"});
      // The hook has to exist before normalize_names runs, because it both answers the question
      // and records it. It lives to the end of the round, so its count covers the later call too.
      DialogTestHook hook(button);
      const auto renamed = app->normalize_names(pointers(items));
      QCOMPARE(hook.asked().size(), std::size_t(1));
      QCOMPARE(hook.asked()[0].title, std::string("要把截图文件名整理一下吗？"));
      const bool yes = button == 0;
      QCOMPARE(renamed.size(), std::size_t(yes ? 2 : 0));
      if (yes) {
        // Traced from the reading: 2026-10-18 becomes 20261018, 微信支付 becomes 微信账单 and 35 becomes
        // 35元. The second item yields the same name, which is taken by then, so it gets _2.
        QCOMPARE(fs::path(items[0].path).filename().string(), std::string("20261018_微信账单_35元.png"));
        QCOMPARE(fs::path(items[1].path).filename().string(), std::string("20261018_微信账单_35元_2.png"));
      } else {
        QVERIFY(fs::exists(folder / "微信图片_1.png"));
      }
      Project loaded;
      WindowSwitches saved;
      // Reads the settings back into fresh objects, so the checks see what was written rather than
      // what the window holds in memory. A refusal must be stored as well: prompted is true while
      // auto_rename is false.
      QVERIFY(load_settings(loaded, saved));
      QVERIFY(saved.auto_rename_prompted);
      QCOMPARE(saved.auto_rename, yes);
      // Never asked again: a later file follows the answer.
      std::vector<ShotItem> later = shots(folder, {"微信图片_3.png"});
      QCOMPARE(app->normalize_names(pointers(later)).size(), std::size_t(yes ? 1 : 0));
      QCOMPARE(hook.asked().size(), std::size_t(1));
    }
  }

  // A scan names the files after the one question, the answer lands in the settings file, and
  // scanning again renames nothing: neither the read names nor a scan without recognition.
  void a_scan_names_files_once_and_a_rescan_keeps_them() {
    auto app = testing::WindowFixture::started();
    app->switches = WindowSwitches{};  // the question still due
    const fs::path folder = fixture.path() / "shots";
    fs::create_directories(folder);
    write_wechat(folder / "微信图片_1.png", 1);
    write_wechat(folder / "微信图片_2.png", 2);
    app->project.src_dir = folder.string();
    DialogTestHook hook(0);
    ScanOutcome outcome;
    // The outcome is built by hand and given straight to after_scan, so the expected names depend
    // on fixed readings and not on recognition.
    outcome.items = read_folder(folder);
    app->after_scan(std::move(outcome));
    const std::vector<std::string> named{"20261018_微信账单_35元.png", "20261018_微信账单_35元_2.png"};
    QCOMPARE(names_in(folder), named);
    QCOMPARE(app->project.items.size(), std::size_t(2));
    // The project's items must point at the renamed files; a path left at the old name would no
    // longer exist.
    for (const ShotItem& item : app->project.items) QVERIFY(fs::exists(item.path));
    QCOMPARE(hook.asked().size(), std::size_t(1));
    Project loaded;
    WindowSwitches saved;
    QVERIFY(load_settings(loaded, saved));
    QVERIFY(saved.auto_rename_prompted && saved.auto_rename);

    ScanOutcome again;
    // The items are built afresh from the renamed files with the same readings. A file that
    // already has its proper name must not count as a clash with itself and move on to another
    // number.
    again.items = read_folder(folder);
    app->after_scan(std::move(again));
    QCOMPARE(names_in(folder), named);

    // The window's own scan (no recognition in tests) keeps the names too.
    QSignalSpy ended(app.get(), &AppController::task_ended);
    app->rescan();
    // One task_ended need not be the last, so the wait repeats while tasks are busy. Only then is
    // the folder listing final.
    QVERIFY(ended.wait(60000));
    while (app->tasks.busy) QVERIFY(ended.wait(60000));
    QCOMPARE(names_in(folder), named);
    QCOMPARE(hook.asked().size(), std::size_t(1));
  }

  // A drop renames its new files in the drop task; the question comes first, on the main thread.
  void a_drop_names_the_new_files_after_asking_first() {
    auto app = testing::WindowFixture::started();
    app->switches = WindowSwitches{};
    const fs::path folder = fixture.path() / "src";
    const fs::path outside = fixture.path() / "outside";
    fs::create_directories(folder);
    fs::create_directories(outside);
    write_wechat(folder / "kept.png", 1);
    write_wechat(outside / "微信图片_9.png", 9);
    app->project.src_dir = folder.string();
    app->project.items = make_items({folder / "kept.png"});
    app->project.items[0].rect = RatioRect{0, 0, 1, 1};
    DialogTestHook hook(0);
    QSignalSpy ended(app.get(), &AppController::task_ended);
    app->page_view()->onDrop(0, {(outside / "微信图片_9.png").string()}, {}, false, 0);
    // No event loop has run since the drop, so a count of one shows that the question was put
    // inside the onDrop call itself.
    QCOMPARE(hook.asked().size(), std::size_t(1));  // before the drop task ran
    QCOMPARE(hook.asked()[0].title, std::string("要把截图文件名整理一下吗？"));
    QVERIFY(ended.wait(60000));
    while (app->tasks.busy) QVERIFY(ended.wait(60000));
    QCOMPARE(app->project.items.size(), std::size_t(2));
    const ShotItem& added = app->project.items[1];
    // The reading of the dropped picture is not fixed here, so the expected name is derived from
    // the item itself. The check for an empty prefix keeps the comparison from being made against
    // a bare ".png".
    const std::string prefix = normalised_prefix(added);
    QVERIFY(!prefix.empty());
    QCOMPARE(fs::path(added.path).filename().string(), prefix + ".png");
    QVERIFY(fs::exists(added.path));
    QVERIFY(fs::exists(folder / "kept.png"));  // items already there are not the drop's to rename
    QVERIFY(fs::exists(outside / "微信图片_9.png"));  // the dropped original stays where it was
  }

  void what_the_window_keeps_by_path_follows_a_rename() {
    auto app = testing::WindowFixture::started();
    // Both keys share the second value, 5.0, so they differ in path alone. No such files exist;
    // only records kept in memory and in the profile are moved.
    const SourceKey before{"/x/a.png", 5.0};
    const SourceKey after{"/x/b.png", 5.0};
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    app->source_images.store_full(before, image);
    app->source_images.store_preview(before, image);
    app->crop_editor.split_cache.push_back({before, {2, "35 / 12"}});
    app->preview.pending_scroll_item = "/x/a.png";
    note_seen(app->ai_profile, "960x320", std::vector<std::string>{"/x/a.png"});
    app->follow_renames({{"/x/a.png", "/x/b.png"}});
    QVERIFY(app->source_images.full(after) && app->source_images.preview(after));
    // The entry has to move, not be copied: the old key must find nothing.
    QVERIFY(!app->source_images.has(before));
    QCOMPARE(app->crop_editor.split_cache.front().first, after);
    QCOMPARE(app->preview.pending_scroll_item, std::optional<std::string>("/x/b.png"));
    QVERIFY(app->ai_profile["960x320"]["seen"] == Json({"/x/b.png"}));
    QVERIFY(load_profile()["960x320"]["seen"] == Json({"/x/b.png"}));  // and saved
  }

  void the_selftest_renames_only_what_the_user_agreed_to() {
    struct Case {
      bool asked, on;
      std::size_t renamed;
    };
    // Columns are asked, on and the expected number of renames. Only asked and on together count
    // as consent; the first row has the switch on but the question never answered, and renames
    // nothing.
    for (const Case& c : std::vector<Case>{{false, true, 0}, {true, false, 0}, {false, false, 0}, {true, true, 1}}) {
      fixture.enter();
      WindowStart start;
      start.selftest_path = fixture.path() / "selftest.png";
      AppController app(start);
      // Dialogs would now take their first button, which for this question means yes. An automatic
      // yes must not pass for the user's consent.
      set_dialogs_answer_first(true);  // as the self-test runs
      app.switches.auto_rename_prompted = c.asked;
      app.switches.auto_rename = c.on;
      const fs::path folder = fixture.path() / "shots";
      app.project.src_dir = folder.string();
      std::vector<ShotItem> items = shots(folder, {"微信图片_1.png"});
      DialogTestHook hook(0);
      const auto renamed = app.normalize_names(pointers(items));
      // Switched back before the checks, because a failing QCOMPARE returns from the function at
      // once and would leave automatic answers on for later tests.
      set_dialogs_answer_first(false);
      QCOMPARE(renamed.size(), c.renamed);
      QCOMPARE(fs::exists(folder / "微信图片_1.png"), c.renamed == 0);
      QVERIFY(hook.asked().empty());
      // The self-test must not mark the question as asked either, or the user would never get to
      // see it.
      QCOMPARE(app.switches.auto_rename_prompted, c.asked);
    }
  }
};

VELMORA_UI_TEST(NameNormalisingTest)

}  // namespace velmora

#include "name_normalising_test.moc"
