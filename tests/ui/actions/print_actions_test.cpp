// "打印" with fake lpstat, lp and xdg-open first on PATH, and "⤢ 全屏" on the offscreen screen.
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "fixtures/invoice_fixtures.h"
#include "records/audit_trail.h"
#include "ui/shell/app_controller.h"
#include "ui/actions/dialogs.h"
#include "ui/canvas/fullscreen_pages.h"
#include "ui_test_registry.h"
#include "window_fixture.h"
#pragma push_macro("slots")
#undef slots
#include "canvas_plans.h"
#pragma pop_macro("slots")

namespace velmora {

namespace fs = std::filesystem;

namespace {

// The temporary stream is destroyed at the end of its statement, so the script is closed and
// flushed before it is made executable. An existing script of the same name is replaced, which
// lets a test override one fake tool after write_fake_tools.
void write_script(const fs::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all);
}

/// Fake printer tools in `bin`, each appending its arguments to "<name>.log" there: lpstat lists
/// `printers` (the first is the default); lp answers `lp_status` with `lp_error` on stderr.
void write_fake_tools(const fs::path& bin, const std::vector<std::string>& printers, int lp_status,
                      const std::string& lp_error = {}) {
  // init puts this folder on PATH before it exists, so a test has to call this function before
  // anything looks up a tool.
  fs::create_directories(bin);
  std::string listing, fallback = "echo 'no system default destination'";
  for (const std::string& p : printers) listing += "echo 'printer " + p + " is idle.  enabled since Thu 17 Dec 2026'\n";
  if (!printers.empty()) fallback = "echo 'system default destination: " + printers.front() + "'";
  // The prefix ends inside an open single quote, which each script closes with its own log name,
  // as in `lpstat.log'`. Because echo joins the arguments with single spaces, each call adds one
  // line to the log.
  const std::string log = "echo \"$@\" >> '" + bin.string() + "/";
  // Without printers the "-p" branch is ":", a command that does nothing, so lpstat prints no
  // printer and still exits 0.
  write_script(bin / "lpstat", log + "lpstat.log'\ncase \"$1\" in\n-p) " + (listing.empty() ? ":\n" : listing) +
                                   ";;\n-d) " + fallback + " ;;\nesac\n");
  // The call is logged before the status is decided, so lp.log exists even when lp fails. A
  // missing lp.log therefore proves that lp was not started at all.
  write_script(bin / "lp", log + "lp.log'\n" +
                               (lp_status ? "echo '" + lp_error + "' >&2\nexit " + std::to_string(lp_status) + "\n"
                                          : "echo 'request id is office-7 (1 file(s))'\n"));
  write_script(bin / "xdg-open", log + "xdg-open.log'\n");
}

/// The last line of the audit file, or null.
Json last_audit_line() {
  // The file is scanned to its end and blank lines are skipped, so the newline after the last
  // entry does not hide that entry.
  std::istringstream lines(testing::read_file(audit_file_path()));
  std::string line, last;
  while (std::getline(lines, line))
    if (!line.empty()) last = line;
  return last.empty() ? Json() : Json::parse(last);
}

}  // namespace

// Drives print_last_pdf through its outcomes: nothing exported, no printer, printed, failed,
// viewed instead and cancelled. The fake tools replace the real ones through PATH, and their logs
// show what was run with which arguments. DialogTestHook answers the questions by button index and
// keeps them for checking. Qt Test calls init and cleanup around each test, so every test starts
// with a new folder and without logs.
class PrintActionsTest : public QObject {
  Q_OBJECT
  testing::WindowFixture fixture;
  // PATH as init found it. It belongs to the whole process, so cleanup has to put it back for the
  // tests that follow.
  std::string saved_path;

  fs::path bin() const { return fixture.path() / "bin"; }

  /// A controller whose last export was "报销单.pdf" of two items totalling 155.5, whose list
  /// has since changed.
  std::unique_ptr<AppController> exported(const std::string& page = "A4 竖版 (210×297)") {
    // The state is filled in by hand instead of running an export, so print_last_pdf meets a
    // remembered PDF whose page, items and total differ from the project's present ones.
    auto app = testing::WindowFixture::started();
    const fs::path pdf = fixture.path() / "out" / "报销单.pdf";
    fs::create_directories(pdf.parent_path());
    testing::write_invoice_pdf(pdf, {"本批合计：155.50 元"});
    // The audit entry is expected to carry this name as its "batch".
    app->project.pdf_name = "报销单";
    app->actions.last_pdf_page = page;
    // The layout changed after the export: the paper still follows the PDF.
    app->project.layout.page = page == "A3 横版 (420×297)" ? "A4 竖版 (210×297)" : "A3 横版 (420×297)";
    app->actions.last_pdf = pdf;
    // The page count in the question and in the audit entry is expected to be this remembered
    // number.
    app->actions.last_pages = 3;
    app->actions.last_pdf_items = testing::cropped_items(2);
    // The two amounts add up to the total below: 55.5 + 100 = 155.5.
    app->actions.last_pdf_items[0].amount = 55.5;
    app->actions.last_pdf_items[1].amount = 100;
    app->actions.last_pdf_total = 155.5;
    // Five items now against two at the export: a record made from the current list would show a
    // count of 5 and fail the check for 2.
    app->project.items = testing::cropped_items(5);
    return app;
  }

private slots:
  // The fixture is entered first because bin() is derived from its path. getenv returns null for
  // an unset variable, and a std::string must not be built from null, hence the test before the
  // copy.
  void init() {
    fixture.enter();
    saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin().string() + ":" + saved_path).c_str(), 1);
  }
  // Qt Test also runs this after a failed test, so a failure does not leave the fake tools on
  // PATH.
  void cleanup() {
    ::setenv("PATH", saved_path.c_str(), 1);
    fixture.leave();
  }

  void the_print_button_runs_print() {
    write_fake_tools(bin(), {}, 0);
    auto app = testing::WindowFixture::started();
    // The argument is the index of the button that answers a dialog, so the question print raises
    // gets its answer without a user.
    DialogTestHook hook(0);
    QTest::mouseClick(app->control_as<QPushButton>("print"), Qt::LeftButton);
    // This is the status print_last_pdf sets when no PDF exists, which shows that the button leads
    // there.
    QCOMPARE(app->status_text(), std::string("请先导出 PDF"));
  }

  void before_any_export_nothing_is_printed() {
    // A printer is available here, so the refusal can only come from the missing PDF.
    write_fake_tools(bin(), {"office"}, 0);
    auto app = testing::WindowFixture::started();
    app->actions.last_pdf = fixture.path() / "gone.pdf";  // remembered, but no longer on disk
    for (const bool remembered : {false, true}) {
      if (!remembered) app->actions.last_pdf.reset();
      DialogTestHook hook(0);
      app->print_last_pdf();
      QCOMPARE(hook.asked().size(), std::size_t(1));
      QCOMPARE(hook.asked()[0].title, std::string("还没有生成 PDF"));
      QCOMPARE(hook.asked()[0].informative, std::string("先点「一键导出 PDF（原生分辨率）」，再点「打印」。"));
      QCOMPARE(app->status_text(), std::string("请先导出 PDF"));
      QCOMPARE(app->light_state(), std::string("warn"));
    }
    // The fake lp writes its log before doing anything else, so no file means it never ran.
    QVERIFY(!fs::exists(bin() / "lp.log"));
  }

  void without_a_printer_the_pdf_opens_in_the_viewer() {
    write_fake_tools(bin(), {}, 0);
    auto app = exported();
    DialogTestHook hook(0);
    app->print_last_pdf();
    // Without a printer there is no choice to offer, so the viewer is started without a question.
    QVERIFY(hook.asked().empty());
    // This status is set before print_last_pdf returns. The final one appears only after xdg-open
    // has exited, so it is polled for while the event loop runs.
    QCOMPARE(app->status_text(), std::string("没找到打印机，正在用桌面的 PDF 阅读器打开「报销单.pdf」…"));
    // Said once xdg-open answered, in the words of a Linux desktop.
    QTRY_COMPARE(app->status_text(),
                 std::string("没找到打印机，已用桌面的 PDF 阅读器打开「报销单.pdf」，在阅读器里按 Ctrl+P 打印"));
    QCOMPARE(app->light_state(), std::string("ok"));
    // The log is compared as a whole: exactly one call, with the path as its only argument.
    QCOMPARE(testing::read_file(bin() / "xdg-open.log"), app->actions.last_pdf->string() + "\n");
    QVERIFY(!fs::exists(bin() / "lp.log"));
  }

  void an_opener_that_fails_is_reported_as_failed() {
    // No printer and no PDF viewer: xdg-open exits 3, and the window says so in orange.
    write_fake_tools(bin(), {}, 0);
    // This has to follow write_fake_tools, which would write the succeeding xdg-open over it. The
    // replacement keeps no log.
    write_script(bin() / "xdg-open", "exit 3\n");
    auto app = exported();
    DialogTestHook hook(0);
    app->print_last_pdf();
    // The wait is on the light, since the exit code arrives later through the event loop.
    QTRY_COMPARE(app->light_state(), std::string("warn"));
    QCOMPARE(app->status_text(), std::string("没找到打印机，也没能用桌面的 PDF 阅读器打开「报销单.pdf」："
                                             "桌面上没有能打开它的程序（xdg-open 退出码 3）"));
    // The output folder likewise: said, not silent.
    app->project.out_dir = fixture.path().string();
    QTest::mouseClick(app->control_as<QPushButton>("open_output"), Qt::LeftButton);
    // The text waited for occurs only in the folder message. The exit code checked next was
    // already part of the PDF message, so testing it before this wait would prove nothing.
    QTRY_VERIFY(app->status_text().find("没能打开输出文件夹") != std::string::npos);
    QVERIFY(app->status_text().find("xdg-open 退出码 3") != std::string::npos);
    QCOMPARE(app->light_state(), std::string("warn"));
  }

  void the_folder_buttons_open_the_folders_and_say_so() {
    write_fake_tools(bin(), {}, 0);
    auto app = testing::WindowFixture::started();
    app->project.out_dir = (fixture.path() / "out").string();
    // The folder is created first, so that the button has an existing one to open.
    fs::create_directories(app->project.out_dir);
    QTest::mouseClick(app->control_as<QPushButton>("open_output"), Qt::LeftButton);
    QTRY_COMPARE(app->status_text(), "已在文件管理器里打开输出文件夹：" + app->project.out_dir);
    QCOMPARE(testing::read_file(bin() / "xdg-open.log"), app->project.out_dir + "\n");
    // Without a chosen source folder, the default one on the desktop.
    QTest::mouseClick(app->control_as<QPushButton>("open_input"), Qt::LeftButton);
    // rfind with position 0 matches only at the start of the text, so this is a prefix test. The
    // path after it depends on the desktop folder, of which only the last name is checked below.
    QTRY_VERIFY(app->status_text().rfind("已在文件管理器里打开待处理文件夹：", 0) == 0);
    QVERIFY(app->status_text().find("待处理支付截图") != std::string::npos);
  }

  // For each paper the whole chain is followed: the question, the lp command line, the status and
  // the audit entry.
  void printing_sends_the_layouts_paper_and_records_the_exported_items() {
    struct Row {
      const char* name;
      std::string page;
      std::string paper;  // as the user reads it
      std::string media;  // as lp gets it
    };
    // A4 and A3 go to lp under the name the user reads, while B5 needs its full media name. In
    // each row exported() gives the layout a different paper, so using the layout's page instead
    // of the PDF's would fail.
    const std::vector<Row> rows = {
        {"A4", "A4 竖版 (210×297)", "A4", "A4"},
        {"A3", "A3 横版 (420×297)", "A3", "A3"},
        {"B5", "B5 竖版 (176×250)", "B5", "iso_b5_176x250mm"},
    };
    // The first name is the system default, and it is the one expected after "-d". The second
    // shows that the choice does not fall on just any listed printer.
    write_fake_tools(bin(), {"office", "hall"}, 0);
    for (const Row& row : rows) {
      // The fake lp appends, so the previous row's line has to go before the log can be compared
      // as a whole. On the first pass there is no file, which fs::remove accepts.
      fs::remove(bin() / "lp.log");
      auto app = exported(row.page);
      DialogTestHook hook(0);
      app->print_last_pdf();
      // A failing check returns from the test, so the index below is not reached with an empty
      // list. The row name tells which paper failed.
      QVERIFY2(hook.asked().size() == 1, row.name);
      const DialogRequest& asked = hook.asked()[0];
      QCOMPARE(asked.title, std::string("打印 3 页？"));
      QCOMPARE(asked.informative,
               "打印机：office\n文件：报销单.pdf\n按 " + row.paper + " 实际尺寸打印、不缩放，600dpi 高质量");
      QCOMPARE(asked.buttons, (std::vector<std::string>{"打印", "用 PDF 阅读器打开", "取消"}));
      // The options come before the file, and the print resolution matches the 600dpi promised in
      // the question.
      QCOMPARE(testing::read_file(bin() / "lp.log"), "-d office -o media=" + row.media +
                                                " -o print-quality=5 -o Resolution=600dpi " +
                                                app->actions.last_pdf->string() + "\n");
      QCOMPARE(app->status_text(), "已发送到打印机：office（" + row.paper + " 原始尺寸，600dpi）");
      QCOMPARE(app->light_state(), std::string("ok"));
      const Json line = last_audit_line();
      // The defaults given to value() differ from what is expected, so a missing key fails the
      // comparison.
      QCOMPARE(line.value("action", ""), std::string("打印"));
      QCOMPARE(line.value("pdf", ""), app->actions.last_pdf->string());
      QCOMPARE(line.value("batch", ""), std::string("报销单"));
      QCOMPARE(line.value("pages", 0), 3);
      // The exported two items, not the five in the list now.
      QCOMPARE(line.value("count", 0), 2);
      QCOMPARE(line.value("total", 0.0), 155.5);
      // The fingerprint has to be that of the items in the PDF, just like the count and the total.
      QCOMPARE(line.value("source_fingerprint", ""), source_fingerprint(app->actions.last_pdf_items));
    }
  }

  // Button 0 confirms the print, so lp really runs and exits 1. Its stderr becomes the reason in
  // the status, and the audit entry is written only for a print that lp accepted.
  void a_failing_printer_is_reported_and_records_nothing() {
    write_fake_tools(bin(), {"office"}, 1, "lp: Error - The printer or class does not exist.");
    auto app = exported();
    DialogTestHook hook(0);
    app->print_last_pdf();
    QCOMPARE(app->status_text(), std::string("打印失败：lp: Error - The printer or class does not exist."));
    QCOMPARE(app->light_state(), std::string("warn"));
    QVERIFY(last_audit_line().is_null());
  }

  void the_other_buttons_open_the_viewer_or_cancel() {
    struct Row {
      int button;
      std::string status;
      bool opened;
    };
    // The buttons are print, viewer and cancel, so index 1 opens the viewer and 2 cancels. The row
    // with -1 picks none of them and has to count as cancelling.
    write_fake_tools(bin(), {"office"}, 0);
    for (const Row& row : std::vector<Row>{{1, "已用桌面的 PDF 阅读器打开「报销单.pdf」，在阅读器里按 Ctrl+P 打印", true},
                                           {2, "已取消打印", false},
                                           {-1, "已取消打印", false}}) {
      fs::remove(bin() / "xdg-open.log");
      auto app = exported();
      DialogTestHook hook(row.button);
      app->print_last_pdf();
      // Cancelling sets its status at once, but the viewer's arrives after xdg-open has exited, so
      // both are polled for.
      QTRY_COMPARE(app->status_text(), row.status);
      if (row.opened) QVERIFY(fs::exists(bin() / "xdg-open.log"));
      QVERIFY(!fs::exists(bin() / "lp.log"));
      // Opening the viewer is not a print either, so it leaves no audit entry.
      QVERIFY(last_audit_line().is_null());
    }
  }
};

// Checks the full-screen preview in three steps: the scale as plain arithmetic, the window as the
// button opens it from a project, and the window alone with hand-made pages to see what closes it.
class FullscreenPagesTest : public QObject {
  Q_OBJECT
  testing::WindowFixture fixture;

private slots:
  void init() { fixture.enter(); }
  void cleanup() { fixture.leave(); }

  void one_scale_fits_the_widest_and_the_tallest_page() {
    // The expected values leave 60 points of the width and 80 of the height free: 1860 / 2315 is
    // about 0.80 and 1120 / 3274 about 0.34, and the smaller one counts so that the page fits both
    // ways.
    QCOMPARE(fullscreen_scale(QSize(1920, 1200), 2315, 3274), 1120.0 / 3274);
    // Here 3920 / 1400 would give 2.8, but pages are not enlarged beyond 1.
    QCOMPARE(fullscreen_scale(QSize(4000, 4000), 1000, 1400), 1.0);
    // The width decides this time: 1860 / 4000 is 0.465, while 1120 / 500 is above 2.
    QCOMPARE(fullscreen_scale(QSize(1920, 1200), 4000, 500), 1860.0 / 4000);
    // A tiny screen still leaves 200 points each way.
    QCOMPARE(fullscreen_scale(QSize(100, 100), 400, 400), 0.5);
  }

  void nothing_to_show_or_busy_is_said() {
    auto app = testing::WindowFixture::started();
    app->show_fullscreen_pages();
    QCOMPARE(app->status_text(), std::string("还没有可预览的截图"));
    app->project.items = testing::cropped_items(2);
    // Set by hand without a running task, so nothing would clear it and the test does so itself
    // below.
    app->tasks.busy = true;
    app->show_fullscreen_pages();
    QCOMPARE(app->status_text(), std::string("正在忙，稍等一下"));
    app->tasks.busy = false;
    QVERIFY(!app->canvas.fullscreen_window);
  }

  void the_pages_cover_the_screen_in_black_at_one_scale() {
    auto app = testing::WindowFixture::started();
    testing::write_shots(fixture.path() / "shots", 3);
    app->project.items = testing::cropped_items(3);
    // The items are pointed at the pictures just written, shot_100 to shot_102, so that the
    // rendering has files to read.
    for (int i = 0; i < 3; ++i) app->project.items[std::size_t(i)].path = (fixture.path() / "shots" / ("shot_" + std::to_string(100 + i) + ".png")).string();
    // The three items fill one page and the blank page follows it, which makes the two labels
    // expected below.
    app->project.layout.blank_pages = 1;
    QTest::mouseClick(app->control_as<QPushButton>("fullscreen"), Qt::LeftButton);
    QCOMPARE(app->tasks.current_task, std::string("正在生成全屏预览"));
    // The pages are rendered by a task, so the window appears some time after the click.
    QTRY_VERIFY_WITH_TIMEOUT(app->canvas.fullscreen_window, 30000);
    QWidget* view = app->canvas.fullscreen_window;
    QCOMPARE(app->status_text(), std::string("已全屏展示 A4（Esc 或单击关闭）"));
    QCOMPARE(view->windowTitle(), QStringLiteral("A4 全屏预览"));
    QVERIFY(view->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(view->geometry(), QRect(0, 0, 1920, 1200));
    QVERIFY(view->findChild<QScrollArea*>());
    const auto labels = view->findChildren<QLabel*>(QStringLiteral("fullscreen_page"));
    QCOMPARE(labels.size(), 2);
    // A 280-dpi A4 page is 2315 × 3274; the screen's height leaves 1120 for it.
    for (QLabel* page : labels) QCOMPARE(page->size(), QSize(792, 1120));
    // The pages are stacked downwards with one fixed gap between them.
    QCOMPARE(labels[1]->y() - labels[0]->y(), 1120 + FULLSCREEN_GAP);
    QCOMPARE(labels[0]->x() + labels[0]->width() / 2, labels[0]->parentWidget()->width() / 2);
    const QImage shown = view->grab().toImage();
    QCOMPARE(shown.size(), QSize(1920, 1200));
    // A page 792 wide is centred between x = 564 and 1356, so all four points lie beside it on the
    // background.
    for (const QPoint corner : {QPoint(5, 5), QPoint(1914, 5), QPoint(5, 1194), QPoint(1914, 1194)})
      QCOMPARE(shown.pixelColor(corner), QColor(Qt::black));
    // 396 is half the page's width and 1100 is 20 pixels above its lower edge, where the paper is
    // still blank.
    const QPoint page_centre = labels[0]->mapTo(view, QPoint(396, 1100));
    QCOMPARE(shown.pixelColor(page_centre), QColor(Qt::white));
    QTest::keyClick(view, Qt::Key_Escape);
    QTRY_VERIFY(!app->canvas.fullscreen_window);
  }

  void a_click_escape_return_or_enter_closes() {
    struct Row {
      const char* name;
      std::function<void(QWidget* view)> act;
    };
    // The key and click rows also aim at child widgets, because the scroll area or a page label
    // receives the event first and must not swallow it.
    const std::vector<Row> rows = {
        {"Escape", [](QWidget* v) { QTest::keyClick(v, Qt::Key_Escape); }},
        {"Return", [](QWidget* v) { QTest::keyClick(v, Qt::Key_Return); }},
        {"keypad Enter", [](QWidget* v) { QTest::keyClick(v, Qt::Key_Enter, Qt::KeypadModifier); }},
        {"Return in the scroll view", [](QWidget* v) { QTest::keyClick(v->findChild<QScrollArea*>(), Qt::Key_Return); }},
        {"a click on a page",
         [](QWidget* v) { QTest::mouseClick(v->findChild<QLabel*>(QStringLiteral("fullscreen_page")), Qt::LeftButton); }},
        {"a click on the black",
         [](QWidget* v) { QTest::mouseClick(v->findChild<QScrollArea*>()->viewport(), Qt::LeftButton, {}, QPoint(3, 3)); }},
    };
    QPixmap page(200, 280);
    page.fill(Qt::white);
    for (const Row& row : rows) {
      // The window deletes itself when it closes. QPointer then turns null, which is what the wait
      // below looks for, and no delete is needed here.
      QPointer<QWidget> view = new FullscreenPages({page, page}, QRect(0, 0, 1440, 900));
      view->show();
      QVERIFY(QTest::qWaitForWindowExposed(view));
      row.act(view);
      QTRY_VERIFY2(!view, row.name);
    }
    // A key that is not one of them leaves it open.
    QPointer<QWidget> view = new FullscreenPages({page}, QRect(0, 0, 1440, 900));
    view->show();
    QTest::keyClick(view, Qt::Key_A);
    // Gives a deletion queued by mistake time to run. Without the wait the pointer would still be
    // set and the check would pass regardless.
    QTest::qWait(20);
    QVERIFY(view);
    view->close();
  }
};

// The Q_OBJECT classes are defined in a .cpp, so the moc output has to be included at the end,
// after both of them.
VELMORA_UI_TEST(PrintActionsTest)
VELMORA_UI_TEST(FullscreenPagesTest)

}  // namespace velmora

#include "print_actions_test.moc"
