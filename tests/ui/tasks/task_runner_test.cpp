// The task runner and the folder scan through the controller's signals: queueing by slot, the
// status hold, a worker exception, the preview with nothing to show, and what a scan reports.
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <tuple>
#include <unistd.h>

#include "core/locations.h"
#include "pipeline/duplicates.h"
#include "records/batch_manifest.h"
#include "test_support.h"
#include "ui/shell/app_controller.h"
#include "ui/actions/dialogs.h"
#include "ui/canvas/page_view.h"
#include "ui_test_registry.h"
#include "window_fixture.h"

namespace velmora {

namespace {

// A worker that waits until the test opens the gate.
struct Gate {
  // Guards the open flag, which the test thread writes and the worker thread reads.
  std::mutex mutex;
  std::condition_variable opened;
  // The flag is never set back to false, so a gate opens once and a wait that begins after the
  // release returns immediately.
  bool open = false;
  // The flag is set under the lock. Otherwise the change could fall between a worker's look at the
  // flag and its going to sleep, and the wake-up would be missed. Notifying after the lock is
  // dropped spares the woken thread a second wait.
  void release() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    opened.notify_all();
  }
  // The returned function keeps a pointer to this gate, so the gate has to outlive the task. The
  // tests therefore release it and wait for the task before they end.
  TaskWorker worker(std::string result = {}) {
    return [this, result](const ProgressFn& progress) -> std::any {
      // One progress report goes out before the block, so a test can see how the controller treats
      // progress while the task is still running.
      progress(1, 4, "第一张");
      std::unique_lock lock(mutex);
      // The condition covers both a wake-up without a release and a release that came before the
      // worker got here.
      opened.wait(lock, [this] { return open; });
      return result;
    };
  }
};

// The any holds a std::string, so callbacks have to cast to exactly that type. A cast to another
// one throws bad_any_cast.
TaskWorker quick(std::string result) {
  return [result](const ProgressFn&) -> std::any { return result; };
}

}  // namespace

class TaskRunnerTest : public QObject {
  Q_OBJECT
  testing::WindowFixture fixture;
  static std::unique_ptr<AppController> started() { return testing::WindowFixture::started(); }

  // Waiting runs the event loop, which lets finished tasks deliver their results on the main
  // thread. A task still running after 60 seconds gives false and does not hang the test run.
  static bool wait_idle(AppController& app) {
    // Both conditions are needed: after a failed task the runner is not busy while entries still
    // wait in the queue.
    return QTest::qWaitFor([&] { return !app.tasks.busy && app.tasks.queue.empty(); }, 60000);
  }

private slots:
  void init() { fixture.enter(); }
  void cleanup() { fixture.leave(); }

  void previews_during_a_scan_keep_one_queued_entry() {
    auto app = started();
    Gate gate;
    std::vector<std::string> done;
    // The results are collected in the order of delivery, which shows both which tasks ran and in
    // what sequence.
    auto note = [&](std::any result) { done.push_back(std::any_cast<std::string>(result)); };
    QSignalSpy queued(app.get(), &AppController::task_queued);
    QSignalSpy ended(app.get(), &AppController::task_ended);
    // The scan stops at the gate, so the runner is certain to be busy when the previews are
    // requested.
    app->run_task("扫描", gate.worker("scan"), note, "scan");
    QVERIFY(app->tasks.busy);
    app->run_task("预览", quick("preview 1"), note, "preview");
    // The last argument names a slot, and a waiting entry in the same slot is replaced. Only the
    // newest preview is worth drawing, so three requests leave one entry in the queue.
    app->run_task("预览", quick("preview 2"), note, "preview");
    QCOMPARE(app->tasks.queue.size(), std::size_t(1));
    app->run_task("预览", quick("preview 3"), note, "preview");
    QCOMPARE(app->tasks.queue.size(), std::size_t(1));
    // The signal is sent for each request, including the ones that replace a waiting entry: three
    // signals, one entry.
    QCOMPARE(queued.count(), 3);
    QVERIFY(app->status_text().find("已排队：预览") == 0);
    gate.release();
    QVERIFY(wait_idle(*app));
    QCOMPARE(done, (std::vector<std::string>{"scan", "preview 3"}));
    // Replaced previews never ran and so never ended. Only the scan and "preview 3" are counted.
    QCOMPARE(ended.count(), 2);
  }

  void progress_reaches_the_status_in_order() {
    auto app = started();
    // The spy is connected before the task starts, or early reports could be missed.
    QSignalSpy statuses(app.get(), &AppController::status_changed);
    app->run_task(
        "整理",
        [](const ProgressFn& progress) -> std::any {
          for (int i = 1; i <= 5; ++i) progress(i, 5, "张 " + std::to_string(i));
          return {};
        },
        {});
    QVERIFY(wait_idle(*app));
    QStringList texts;
    for (const auto& call : statuses) texts << call.at(0).toString();
    // At least five texts are required and not exactly five, as other messages may follow the
    // progress.
    QVERIFY2(texts.size() >= 5, qPrintable(texts.join("|")));
    // The first five texts must be the progress reports in the order they were sent. A single
    // arg() fills both places of %1, so i = 3 gives "整理… 3 / 5  张 3".
    for (int i = 1; i <= 5; ++i) QCOMPARE(texts[i - 1], QString("整理… %1 / 5  张 %1").arg(i));
  }

  void ok_holds_against_progress_but_not_against_a_later_message() {
    auto app = started();
    // A success message starts a period in which progress may not overwrite it. Without that, a
    // running task would wipe it out before it could be read.
    app->ok("已导出");
    // The last argument marks the text as progress. Only such messages respect the hold, as the
    // later ok and warn calls show.
    app->set_status("扫描… 1 / 4", "normal", true);
    QCOMPARE(app->status_text(), std::string("已导出"));
    // A progress message from a real task is held back too.
    Gate gate;
    app->run_task("扫描", gate.worker(), {});
    // The report comes from another thread and needs the event loop to arrive. This wait gives it
    // the chance to overwrite the status, which it must not take.
    QTest::qWait(50);
    QCOMPARE(app->status_text(), std::string("已导出"));
    app->ok("第二条");
    QCOMPARE(app->status_text(), std::string("第二条"));
    app->warn("小心");
    QCOMPARE(app->status_text(), std::string("小心"));
    QCOMPARE(app->status_tone(), std::string("warn"));
    QCOMPARE(app->light_state(), std::string("warn"));
    // Once the hold has passed, progress shows again.
    app->tasks.status_hold_until = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    // The end of the hold is a point in time, and moving it into the past ends the hold without
    // the test having to wait.
    app->set_status("扫描… 2 / 4", "normal", true);
    QCOMPARE(app->status_text(), std::string("扫描… 2 / 4"));
    gate.release();
    QVERIFY(wait_idle(*app));
  }

  void a_worker_exception_alerts_and_leaves_the_queue_waiting() {
    auto app = started();
    // Button 0 is pressed in the alert. The alert belongs to the failure handling, and unanswered
    // it would keep the test waiting for a user.
    DialogTestHook hook(0);
    Gate gate;
    std::vector<std::string> done;
    auto note = [&](std::any result) { done.push_back(std::any_cast<std::string>(result)); };
    QSignalSpy ended(app.get(), &AppController::task_ended);
    app->run_task(
        "导出",
        [&gate](const ProgressFn&) -> std::any {
          // The failure is kept back until the preview is in the queue. Otherwise the task might
          // end first and the preview would start at once.
          std::unique_lock lock(gate.mutex);
          gate.opened.wait(lock, [&] { return gate.open; });
          // The message has two lines, but the status line has room for one, so only the first may
          // appear there.
          throw std::runtime_error("磁盘满了\n第二行");
        },
        note, "export");
    app->run_task("预览", quick("preview"), note, "preview");
    gate.release();
    QVERIFY(ended.wait(10000));
    // The second argument of task_ended tells whether the task succeeded.
    QCOMPARE(ended.at(0).at(1).toBool(), false);
    QVERIFY(!app->tasks.busy);
    QVERIFY2(app->status_text().find("出错了：") == 0, app->status_text().c_str());
    QVERIFY(app->status_text().find("磁盘满了") != std::string::npos);
    QVERIFY(app->status_text().find("第二行") == std::string::npos);
    QCOMPARE(app->light_state(), std::string("error"));
    QCOMPARE(hook.asked().size(), std::size_t(1));
    QCOMPARE(hook.asked()[0].title, std::string("处理失败"));
    QCOMPARE(hook.asked()[0].buttons, std::vector<std::string>{"知道了"});
    // The event loop runs for a moment, so that a preview started by mistake would show up in the
    // result list.
    QTest::qWait(100);
    QCOMPARE(app->tasks.queue.size(), std::size_t(1));  // waits for a normal end
    QVERIFY(done.empty());
    // This task has no slot and starts right away although the preview is waiting, because the
    // runner is idle. Its normal end then starts the preview, which gives the order "other",
    // "preview".
    app->run_task("别的", quick("other"), note);
    QVERIFY(wait_idle(*app));
    QCOMPARE(done, (std::vector<std::string>{"other", "preview"}));
  }

  void permission_errors_name_the_folder_and_its_permissions() {
    const auto closed = fixture.path() / "锁住的";
    std::filesystem::create_directories(closed / "里面");
    // With no permission bits the mode prints as "d---------", the text that two table rows look
    // for. The inner folder is the closed one, while the outer one stays readable.
    std::filesystem::permissions(closed / "里面", std::filesystem::perms::none);
    const std::string inner = (closed / "里面").string();
    // (error text, chosen folder, expected path, expected permissions)
    const std::vector<std::tuple<std::string, std::string, std::string, std::string>> table{
        {"std::filesystem::filesystem_error: filesystem error: directory iterator cannot open directory: "
         "Permission denied [" + inner + "]",
         closed.string(), inner, "（权限 d---------，属于 "},
        {"std::runtime_error: Operation not permitted", inner, inner, "（权限 d---------"},
        {"PermissionError: /srv/gone", "/srv/gone", "/srv/gone", ""},
    };
    for (const auto& [error, folder, path, mode] : table) {
      // The rows cover three sources for the path: a name in brackets inside the error beats the
      // chosen folder, an error without a path falls back to that folder, and a folder that does
      // not exist is named without permissions.
      const std::string text = friendly_error(error, folder);
      QVERIFY2(text.rfind("没有权限读取「" + path + "」", 0) == 0, text.c_str());
      // An empty mode does not skip the check but turns it round: the text must then contain no
      // permissions at all.
      QVERIFY2(mode.empty() ? text.find("权限 ") == std::string::npos : text.find(mode) != std::string::npos,
               text.c_str());
      QVERIFY(text.find("chmod u+rx") != std::string::npos);
    }
    // Errors that have nothing to do with permissions pass through unchanged, even when a folder
    // is given.
    QCOMPARE(friendly_error("磁盘满了", "/srv"), std::string("磁盘满了"));
    // The bits are restored so that the test folder can be listed and removed again.
    std::filesystem::permissions(closed / "里面", std::filesystem::perms::owner_all);
  }

  // A folder the user may not read ends the scan with the explanation, not with "no pictures".
  void scanning_a_closed_folder_explains_the_permissions() {
    // Permission bits do not stop root from reading, so the scan would succeed and the test would
    // prove nothing.
    if (::geteuid() == 0) QSKIP("root reads every folder");
    const auto closed = fixture.path() / "锁住";
    // The picture has to be written before the folder is closed. It also makes sure that a "no
    // pictures" message would be wrong here.
    testing::write_shots(closed, 1);
    std::filesystem::permissions(closed, std::filesystem::perms::none);
    auto app = started();
    DialogTestHook hook(0);
    QSignalSpy ended(app.get(), &AppController::task_ended);
    app->load_folder(closed);
    QVERIFY(ended.wait(60000));
    // The folder is opened again before the remaining checks. A failing check leaves the function
    // at once, and the folder would stay closed.
    std::filesystem::permissions(closed, std::filesystem::perms::owner_all);
    QCOMPARE(ended.at(0).at(1).toBool(), false);
    QVERIFY2(app->status_text().rfind("出错了：没有权限读取「" + closed.string() + "」（权限 d---------", 0) == 0,
             app->status_text().c_str());
    QCOMPARE(hook.asked().at(0).title, std::string("处理失败"));
  }

  void a_preview_with_nothing_cropped_starts_no_task() {
    auto app = started();
    // The two items are left out for different reasons: this one has a crop area but is switched
    // off, the next has no crop area. Either alone must not start a preview.
    ShotItem off;
    off.path = "/nowhere/a.png";
    off.rect = RatioRect{0, 0, 1, 1};
    off.enabled = false;
    ShotItem uncropped;
    uncropped.path = "/nowhere/b.png";
    app->project.items = {off, uncropped};
    QSignalSpy ready(app.get(), &AppController::preview_ready);
    QSignalSpy queued(app.get(), &AppController::task_queued);
    app->render_preview();
    // The signal has arrived without the event loop having run, so render_preview sends it
    // directly when there is nothing to draw.
    QCOMPARE(ready.count(), 1);
    QVERIFY(!app->tasks.busy);
    QVERIFY(!app->preview.running);
    QVERIFY(app->preview.pages.empty());
    QCOMPARE(queued.count(), 0);
  }

  void a_scan_reports_unreadable_files() {
    const auto folder = fixture.path() / "票据";
    testing::write_shots(folder, 17);
    // The names end like pictures but the content is text. They pass the choice by extension and
    // fail only when they are decoded.
    for (const char* name : {"bad_1.png", "bad_2.jpg", "bad_3.png"}) {
      std::ofstream(folder / name) << "not a picture";
    }
    auto app = started();
    QSignalSpy ended(app.get(), &AppController::task_ended);
    app->load_folder(folder);
    QVERIFY(ended.wait(120000));
    QVERIFY2(app->status_text().find("有 3 张读不了：") == 0, app->status_text().c_str());
    QVERIFY(app->status_text().find("bad_1.png") != std::string::npos);
    QCOMPARE(app->light_state(), std::string("warn"));
    // Unreadable files stay in the list, so 17 good and 3 bad ones make 20 items. The list title
    // counts the 17 separately as taking part.
    QCOMPARE(app->project.items.size(), std::size_t(20));
    QCOMPARE(app->list.current, 0);
    QCOMPARE(app->control_as<QLabel>("list_title")->text(), QString("截图列表（20 张，参与 17）"));
  }

  void a_scan_of_good_files_reports_the_summary() {
    const auto folder = fixture.path() / "五张";
    testing::write_shots(folder, 5);
    auto app = started();
    QSignalSpy ended(app.get(), &AppController::task_ended);
    app->load_folder(folder);
    QVERIFY(ended.wait(120000));
    QVERIFY2(app->status_text().find("已识别 5 张 · 共 ") == 0, app->status_text().c_str());
    QCOMPARE(app->light_state(), std::string("ok"));
    // Searching backwards from position 0 can only match at the start, so the result 0 means that
    // the name begins with the folder's name and an underscore.
    QCOMPARE(app->project.pdf_name.rfind("五张_", 0), std::size_t(0));
    const QStringList summary = app->control_as<QLabel>("summary")->text().split('\n');
    QCOMPARE(summary.size(), 3);
    QVERIFY2(summary[0].startsWith("上框 5 张") && summary[0].contains(" · 下框 0 张"), qPrintable(summary[0]));
    QVERIFY2(summary[1].startsWith("共 1 页 · 每半页 ") && summary[1].endsWith(" · 分页图 600 dpi"), qPrintable(summary[1]));
    QCOMPARE(summary[2], QString("对齐：上框 居中 · 下框 居中"));
    // The preview follows on its own and leaves white pages.
    QSignalSpy ready(app.get(), &AppController::preview_ready);
    // The scan's end starts the preview, whose result comes later through the event loop. A spy
    // made after the scan therefore still catches it.
    QVERIFY(ready.wait(60000));
    QVERIFY(!app->preview.pages.empty());
    const QImage& page = app->preview.pages.front();
    // Three pixels from the corner lies in the page margin, where no picture can reach. White
    // there shows that the page was really painted.
    QCOMPARE(QColor(page.pixel(3, 3)), QColor(Qt::white));
    // A second preview draws from the preview-sized crops and decodes no file.
    const int decoded = app->preview_crops.decodes();
    // One decode for each of the five pictures. The number is remembered and must be the same
    // after the second preview.
    QCOMPARE(decoded, 5);
    app->render_preview();
    // The wait ends with a new signal, not with the one already recorded, so the second preview
    // has finished when the counter is read.
    QVERIFY(ready.wait(60000));
    QCOMPARE(app->preview_crops.decodes(), decoded);
    QCOMPARE(app->page_view()->page_count(), int(app->preview.pages.size()));
  }

  void an_empty_folder_warns_with_its_name() {
    const auto folder = fixture.path() / "空的文件夹";
    std::filesystem::create_directories(folder);
    auto app = started();
    QSignalSpy ended(app.get(), &AppController::task_ended);
    app->load_folder(folder);
    QVERIFY(ended.wait(60000));
    QCOMPARE(app->status_text(), std::string("「空的文件夹」里还没有图片——把截图拖进去，或直接拖到 A4 预览的上框/下框"));
    QCOMPARE(app->light_state(), std::string("warn"));
  }

  void continuing_the_last_batch_rescans_it() {
    auto app = started();
    // Nothing has been saved yet in this fixture, so the call explains itself and starts no scan.
    app->continueLastBatch();
    QCOMPARE(app->status_text(), std::string("还没有可继续的批次——先导出一次 PDF，或点「文件夹导入…」"));

    const auto folder = fixture.path() / "上次";
    testing::write_shots(folder, 3);
    Project last;
    last.src_dir = folder.string();
    last.pdf_name = "上次_报销";
    // The saved record names the folder but has no items. The three items found later can only
    // come from the new scan.
    save_last_project(last);
    QSignalSpy statuses(app.get(), &AppController::status_changed);
    QSignalSpy ended(app.get(), &AppController::task_ended);
    app->continueLastBatch();
    // The first recorded status is read and not the current one, because the scan's progress soon
    // replaces the message about the restored batch.
    QCOMPARE(statuses.at(0).at(0).toString(), QString("已恢复上次批次「上次_报销」，重新扫描中…"));
    QVERIFY(ended.wait(120000));
    QCOMPARE(app->project.items.size(), std::size_t(3));
    QVERIFY(app->status_text().find("已识别 3 张") == 0);

    // A batch whose folder is gone shows the saved state only.
    last.src_dir = (fixture.path() / "没了").string();
    last.items = app->project.items;
    save_last_project(last);
    // The scan is followed by its own preview. That one is finished first, so nothing is running
    // when the batch is restored again.
    QVERIFY(wait_idle(*app));
    app->continueLastBatch();
    QCOMPARE(app->status_text(), std::string("已恢复上次批次「上次_报销」（源文件夹已不在，仅显示上次的排版状态）"));
    QCOMPARE(app->project.items.size(), std::size_t(3));
  }

  void the_folder_choosers_open_or_change_nothing() {
    const auto folder = fixture.path() / "选中的";
    testing::write_shots(folder, 2);
    auto app = started();
    // An empty answer stands for a cancelled dialog. The hook reads the variable by reference, so
    // assigning to it changes the reply of the next chooser.
    std::optional<std::string> answer;
    FolderChooserTestHook hook([&](const FolderRequest&) { return answer; });
    QSignalSpy queued(app.get(), &AppController::task_queued);
    QSignalSpy ended(app.get(), &AppController::task_ended);
    const std::string status = app->status_text();
    // Cancelled: nothing changes and nothing starts.
    app->control_as<QPushButton>("tb_src")->click();
    app->control_as<QPushButton>("tb_out")->click();
    QVERIFY(!app->tasks.busy);
    QVERIFY(app->project.src_dir.empty());
    QVERIFY(app->project.out_dir.empty());
    QCOMPARE(app->status_text(), status);
    QCOMPARE(app->control_as<QLabel>("src_label")->text(), QString("还未选择文件夹"));
    QCOMPARE(hook.asked().size(), std::size_t(2));
    QCOMPARE(hook.asked()[0].message, std::string("选择存放支付截图的文件夹"));
    QCOMPARE(hook.asked()[0].prompt, std::string("选择"));
    // A source folder has to exist already, so creating one is not offered. For the output folder
    // it is.
    QVERIFY(!hook.asked()[0].can_create);
    QCOMPARE(hook.asked()[1].prompt, std::string("选这个文件夹"));
    QVERIFY(hook.asked()[1].can_create);
    // A chosen source folder is opened and scanned.
    answer = folder.string();
    app->control_as<QPushButton>("tb_src")->click();
    // The scan starts within the click itself, so the runner is busy and the folder is in the
    // project before the event loop runs again.
    QVERIFY(app->tasks.busy);
    QCOMPARE(app->project.src_dir, folder.string());
    QCOMPARE(app->control_as<QLabel>("src_label")->toolTip(), QString::fromStdString(folder.string()));
    QVERIFY(ended.wait(60000));
    QCOMPARE(app->project.items.size(), std::size_t(2));
    // A chosen output folder becomes the project's.
    const auto out = fixture.path() / "输出";
    answer = out.string();
    app->control_as<QPushButton>("tb_out")->click();
    QCOMPARE(app->project.out_dir, out.string());
    QCOMPARE(app->status_text(), "输出文件夹已改为：" + out.string());
    QCOMPARE(app->control_as<QLabel>("out_label")->toolTip(), QString::fromStdString(out.string()));
    QVERIFY(wait_idle(*app));
  }

  // Folder choosers start in the folder last used, else on the Desktop, else at home, never in
  // the working directory; the folder last used outlives a restart.
  void the_folder_choosers_start_where_the_user_was() {
    // The folder lies under the "home" directory of the fixture, the one the controller treats as
    // the user's home in these tests.
    const auto folder = fixture.path() / "home" / "报销" / "三月";
    testing::write_shots(folder, 1);
    const auto cwd = std::filesystem::current_path();
    // The working directory is shared by the whole process, so the previous one is kept and set
    // again at the end for the tests that follow.
    std::filesystem::current_path(fixture.path());  // a working directory nobody chose
    std::vector<std::string> starts;
    std::optional<std::string> answer;
    FolderChooserTestHook hook([&](const FolderRequest& request) {
      // The start folder of every request is recorded even when the answer is a cancel. The later
      // clicks use that to look at the start folder without choosing anything.
      starts.push_back(request.start_dir);
      return answer;
    });
    {
      auto app = started();
      app->control_as<QPushButton>("tb_src")->click();
      QCOMPARE(starts.back(), default_input_dir().parent_path().string());  // the Desktop
      answer = folder.string();
      app->control_as<QPushButton>("tb_src")->click();
      QVERIFY(wait_idle(*app));
      answer.reset();
      app->control_as<QPushButton>("tb_src")->click();
      QCOMPARE(starts.back(), folder.string());
      // With no output folder set, the chooser for it has to fall back on the folder last used,
      // here the source folder.
      app->project.out_dir.clear();
      app->control_as<QPushButton>("tb_out")->click();
      QCOMPARE(starts.back(), folder.string());
      // The normal end of the program is played through before the window goes away. The second
      // controller then has to find the folder among the stored settings.
      app->will_terminate();
    }
    auto again = started();
    again->control_as<QPushButton>("tb_out")->click();
    QCOMPARE(starts.back(), folder.string());
    for (const std::string& start : starts) QVERIFY(start != fixture.path().string());
    // Without a Desktop, the home folder.
    std::filesystem::remove_all(default_input_dir().parent_path());
    // The candidates are tried in order. An empty one and one that does not exist are passed over,
    // and with the Desktop removed only the home folder is left.
    QCOMPARE(chooser_start_dir({"", (fixture.path() / "gone").string()}), (fixture.path() / "home").string());
    std::filesystem::current_path(cwd);
  }

  // After a scan the first items' previews are prepared off the main thread: fitted into
  // 1200 × 1200, unreadable files skipped, keys a cache already holds not loaded again.
  void a_scan_preloads_the_source_previews() {
    const auto folder = fixture.path() / "预载";
    // The pictures are larger than the 1200 limit in both directions, so a preview that was not
    // reduced would be noticed.
    testing::write_shots(folder, 2, 1300, 2800);
    std::ofstream(folder / "broken.png") << "not a picture";
    auto app = started();
    QSignalSpy preloaded(app.get(), &AppController::previews_preloaded);
    app->load_folder(folder);
    QVERIFY(preloaded.wait(120000));
    // The signal carries the number of previews made: two pictures, with the broken file left out.
    QCOMPARE(preloaded.at(0).at(0).toInt(), 2);
    QCOMPARE(app->source_images.preview_count(), std::size_t(2));
    const auto shot = std::find_if(app->project.items.begin(), app->project.items.end(),
                                   [](const ShotItem& item) { return item.name() == "shot_100.png"; });
    QVERIFY(shot != app->project.items.end());
    const auto preview = app->source_images.preview(source_key(*shot));
    QVERIFY(preview.has_value());
    // The longer side decides the scale: 2800 becomes 1200, and 1300 × 1200 / 2800 = 557.1 gives a
    // width of 557.
    QCOMPARE(preview->size(), QSize(557, 1200));
    // A second run loads only what neither cache holds.
    std::vector<SourceKey> keys;
    for (const ShotItem& item : app->project.items) keys.push_back(source_key(item));
    // Despite its name this is the stop flag: false lets the run go on, and true, used further
    // down, ends it before anything is made.
    const std::atomic<bool> go{false};
    QVERIFY(make_source_previews(keys, app->source_images, go).made.empty());
    app->source_images.clear();
    // A full-size image under the same key counts as held too, whatever its own size. After this
    // only the other picture still has to be loaded.
    app->source_images.store_full(source_key(*shot), QImage(4, 4, QImage::Format_RGB888));
    const auto batch = make_source_previews(keys, app->source_images, go);
    QCOMPARE(batch.made.size(), std::size_t(1));
    QVERIFY(batch.made[0].key != source_key(*shot));
    // Width and height give the size of the source file and not of the reduced preview, so a
    // caller can still relate the preview to the original.
    QCOMPARE(QSize(batch.made[0].width, batch.made[0].height), QSize(1300, 2800));
    // The unreadable file is named with its reason.
    QCOMPARE(batch.failed.size(), std::size_t(1));
    QVERIFY(batch.failed[0].first.first.ends_with("broken.png"));
    QVERIFY(!batch.failed[0].second.empty());
    // The key already has its full image, so the preview offered here is turned down. A late
    // result cannot replace what is already held.
    QVERIFY(!app->source_images.store_preview_if_absent(source_key(*shot), QImage(2, 2, QImage::Format_RGB888)));
    const std::atomic<bool> stopped{true};
    QVERIFY(make_source_previews(keys, SourceImages{}, stopped).made.empty());
    // The caches keep their newest entries only.
    SourceImages images;
    // Fifty entries go in, "/p0" to "/p49". The oldest are dropped when the limit is passed, so
    // "/p1" is gone and "/p49" is still there.
    for (int i = 0; i < 50; ++i) images.store_preview({"/p" + std::to_string(i), 1.0}, QImage(1, 1, QImage::Format_RGB888));
    QCOMPARE(images.preview_count(), SOURCE_PREVIEWS_KEPT);
    QVERIFY(!images.has({"/p1", 1.0}));
    QVERIFY(images.has({"/p49", 1.0}));
    QVERIFY(!images.has({"/p49", 2.0}));  // another version of the file
  }

  // The automatic check after a scan only marks and warns; the check asks once per set of
  // duplicate groups unless forced, and each answer does what it says.
  void duplicates_are_asked_about_once_per_signature() {
    DuplicateCheck report;
    // The groups are given out of order on purpose. The signature is made of reason and member
    // count, sorted and joined by "|", so the same groups found in another order give the same
    // text.
    report.groups = {{2, "同一文件", {0, 1}}, {1, "画面相似", {2, 3, 4}}, {2, "同一交易号", {5, 6}}};
    QCOMPARE(duplicate_signature(report), std::string("同一交易号:2|同一文件:2|画面相似:3"));
    QCOMPARE(duplicate_signature(DuplicateCheck{}), std::string());

    const auto folder = fixture.path() / "重复";
    testing::write_shots(folder, 3);
    // A byte-for-byte copy forms one group of two among four files. The label counts both members,
    // hence "重复 2".
    std::filesystem::copy_file(folder / "shot_101.png", folder / "shot_101_copy.png");
    auto app = started();
    std::vector<int> answers;
    DialogTestHook hook([&](const DialogRequest&) {
      // Dialogs take the prepared answers in turn. When none is left the answer is -1, which
      // presses no button, so an unexpected dialog changes nothing.
      const int answer = answers.empty() ? -1 : answers.front();
      if (!answers.empty()) answers.erase(answers.begin());
      return DialogAnswer{answer, {}};
    });
    QSignalSpy ended(app.get(), &AppController::task_ended);
    app->load_folder(folder);
    QVERIFY(ended.wait(120000));
    QVERIFY(hook.asked().empty());  // a scan never asks
    QVERIFY2(app->control_as<QLabel>("dup_info")->text().startsWith("查重：4 张，重复 2、疑似 0"),
             qPrintable(app->control_as<QLabel>("dup_info")->text()));
    QVERIFY(app->tasks.last_scan_report.find("· 查重发现重复 2、疑似 0") != std::string::npos);

    answers = {2};  // keep all
    // True means that duplicates were put to the user for a decision. The result is false when the
    // same groups were already asked about and when there are none.
    QVERIFY(app->check_duplicates(false));
    QCOMPARE(hook.asked().back().title, std::string("查重结果：重复 2 张、疑似 0 张"));
    QCOMPARE(hook.asked().back().buttons,
             (std::vector<std::string>{"只留一张，其余不打印", "连文件一起移到废纸篓", "全部保留，我自己看"}));
    QVERIFY(app->status_text().rfind("已保留全部 2 张重复项", 0) == 0);
    for (const ShotItem& item : app->project.items) QVERIFY(item.enabled);
    // The signature is remembered after the answer. The unforced call that follows compares
    // against it and shows only the report in the status.
    QCOMPARE(app->actions.last_dup_signature, app->actions.dup_report["signature"].get<std::string>());

    const std::size_t asked = hook.asked().size();
    QVERIFY(!app->check_duplicates(false));  // the same groups: no second question
    QCOMPARE(hook.asked().size(), asked);
    QCOMPARE(app->status_text(), app->actions.dup_report["text"].get<std::string>());
    QCOMPARE(app->light_state(), std::string("warn"));

    answers = {0};  // the button always asks: keep one
    app->control_as<QPushButton>("btn_duplicate")->click();
    QCOMPARE(hook.asked().size(), asked + 1);
    // Only one member of the pair is switched off. Its item stays in the list and its file in the
    // folder, in contrast to the next answer.
    QCOMPARE(std::count_if(app->project.items.begin(), app->project.items.end(), [](const ShotItem& i) { return !i.enabled; }), 1);
    QCOMPARE(app->status_text(), std::string("已按你的选择处理：每组只留一张，其余取消勾选（红框标出）"));

    answers = {1};  // to the Trash
    // The groups and their signature have not changed, but true forces the question. This time the
    // item leaves the list and the file leaves the folder.
    QVERIFY(app->check_duplicates(true));
    QCOMPARE(app->project.items.size(), std::size_t(3));
    QCOMPARE(int(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator())), 3);
    QCOMPARE(app->status_text(), std::string("已把 1 张重复的移到废纸篓（Ctrl+Z 可回退）"));
    // The Trash lies below the fixture's own home folder, so the count sees only what this test
    // has thrown away.
    QCOMPARE(int(std::distance(std::filesystem::directory_iterator(fixture.path() / "home/.local/share/Trash/files"),
                               std::filesystem::directory_iterator())),
             1);

    QVERIFY(!app->check_duplicates(true));
    // A forced check opens a dialog even when nothing is found, yet returns false because there
    // was nothing to decide.
    QCOMPARE(hook.asked().back().title, std::string("查重完成：没有发现重复"));
    QVERIFY(app->control_as<QLabel>("dup_info")->text().isEmpty());
    // Undo reaches beyond the project here: the item and the file come back together, and the
    // Trash is empty again.
    app->undo();  // the duplicate's file comes back from the Trash
    QCOMPARE(app->project.items.size(), std::size_t(4));
    QCOMPARE(int(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator())), 4);
    QCOMPARE(int(std::distance(std::filesystem::directory_iterator(fixture.path() / "home/.local/share/Trash/files"),
                               std::filesystem::directory_iterator())),
             0);
    QVERIFY(wait_idle(*app));
    // Another folder is another batch: its duplicates are asked about again.
    QVERIFY(!app->actions.last_dup_signature.empty());
    std::filesystem::create_directories(fixture.path() / "另一批");
    app->load_folder(fixture.path() / "另一批");
    // There is no wait in between: the signature is cleared when the folder is opened and not when
    // its scan ends.
    QVERIFY(app->actions.last_dup_signature.empty());
    QVERIFY(wait_idle(*app));
  }

  void a_busy_runner_explains_itself() {
    auto app = started();
    Gate gate;
    // The gate holds the scan open, so the button, the notice and the refusal can be examined
    // while the runner is busy.
    app->run_task("正在识别截图类型与内容区", gate.worker(), {}, "scan");
    auto* pdf = app->control_as<QPushButton>("export_pdf");
    QVERIFY(!pdf->isEnabled());
    // The task's name already says "正在": said once, and whole on the button.
    QCOMPARE(pdf->text(), QString("正在识别截图类型与内容区…"));
    QCOMPARE(pdf->toolTip(), QString("正在识别截图类型与内容区，完成后即可导出"));
    // The busy text is longer than usual, and this compares its drawn width with the space inside
    // the button so that it is not cut off.
    QVERIFY(pdf->fontMetrics().horizontalAdvance(pdf->text()) <= pdf->contentsRect().width());
    app->busy_notice("导出");
    QCOMPARE(app->status_text(), std::string("正在识别截图类型与内容区，稍等它做完再点「导出」"));
    QCOMPARE(app->light_state(), std::string("busy"));
    // A second scan is refused with a message and not queued, unlike previews, which may wait for
    // their turn.
    app->rescan();
    QCOMPARE(app->status_text(), std::string("正在忙，稍等一下再扫描"));
    gate.release();
    QVERIFY(wait_idle(*app));
    // The end of the task must give back both the enabled state and the normal title, or the
    // button would keep naming a scan that is over.
    QVERIFY(pdf->isEnabled());
    QCOMPARE(pdf->text(), QString("一键导出 PDF（原生分辨率）"));
    QCOMPARE(app->control("export_png")->toolTip(), QString("把当前排版导出成文件"));
  }

  void busy_titles_say_zheng_zai_once() {
    // These names already begin with "正在" and must come back unchanged. A plain name gets the word
    // in front, so "导出" becomes "正在导出", and an empty name becomes "正在处理".
    for (const char* name : {"正在识别截图类型与内容区", "正在同步 A4 预览", "正在导出高清晰度 PDF", "正在生成全屏预览"})
      QCOMPARE(busy_title(name), std::string(name));
    QCOMPARE(busy_title("导出"), std::string("正在导出"));
    QCOMPARE(busy_title(""), std::string("正在处理"));
  }
};

VELMORA_UI_TEST(TaskRunnerTest)

}  // namespace velmora

#include "task_runner_test.moc"
