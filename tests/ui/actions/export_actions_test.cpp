// The dock's export actions: two PDF exports side by side with their ledger and audit lines, the
// same numbers under a German locale, the confirmed-duplicate question changing the check page's
// total, the trailing empty pages question, the early stops, page images, ledger and ERP file.
#include <QPushButton>
#include <QTest>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "records/audit_trail.h"
#include "test_support.h"
#include "ui/shell/app_controller.h"
#include "ui/actions/dialogs.h"
#include "ui_test_registry.h"
#include "window_fixture.h"
#pragma push_macro("slots")
#undef slots
#include "canvas_plans.h"
#include "layout/page_planning.h"
#pragma pop_macro("slots")

namespace velmora {

namespace fs = std::filesystem;

namespace {

// Reads the bytes unchanged, so two ledgers can be compared exactly. A file that cannot be opened
// gives empty text, in which count_of then finds nothing.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Counts matches that do not overlap: the search resumes just behind the last hit. `part` must not
// be empty, because the position moves on by its length.
int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Converts the PDF with the external pdftotext program into a text file beside it ("X.pdf" gives
// "X.pdf.txt") and reads that back. A non-zero exit status gives empty text, so pdftotext has to
// be installed for the content checks.
std::string pdf_text(const fs::path& pdf) {
  const fs::path out = pdf.string() + ".txt";
  const std::string command = "pdftotext -layout '" + pdf.string() + "' '" + out.string() + "'";
  if (std::system(command.c_str()) != 0) return {};
  return read_all(out);
}

// Keeps the event loop running until no task is busy and none is queued. Both are checked because
// a finished task can leave another one waiting. Gives false after 60 seconds.
bool wait_idle(AppController& app) {
  return QTest::qWaitFor([&] { return !app.tasks.busy && app.tasks.queue.empty(); }, 60000);
}

}  // namespace

class ExportActionsTest : public QObject {
  Q_OBJECT
  testing::WindowFixture fixture;

  /// A started window with `count` real screenshots with amounts, output folder "out", name "X".
  std::unique_ptr<AppController> with_files(int count) {
    // The Chinese folder name takes non-ASCII paths through the whole export.
    const fs::path folder = fixture.path() / "截图";
    auto app = testing::WindowFixture::started();
    app->project.items = testing::items_on_disk(folder, count);
    for (int i = 0; i < count; ++i) {
      ShotItem& item = app->project.items[std::size_t(i)];
      item.width = 120;
      item.height = 260;
      // Three files get 12.5, 13.5 and 14.5, together 40.5. The signed amount is the negative,
      // which is why the exported total is expected to be -40.5.
      item.amount = 12.5 + i;
      item.signed_ = -item.amount;
    }
    app->project.src_dir = folder.string();
    app->project.out_dir = (fixture.path() / "out").string();
    app->project.pdf_name = "X";
    // Without extra blank pages a handful of shots fills exactly one page, which the page counts
    // in the tests rely on.
    app->project.layout.blank_pages = 0;
    // The project was filled in directly, so the controls and the list are brought up to date
    // before a test uses them.
    app->apply_project_to_controls();
    app->reload_list();
    return app;
  }
  fs::path out() const { return fixture.path() / "out"; }
  fs::path audit() const { return fixture.path() / "support" / AUDIT_FILE; }

private slots:
  void init() { fixture.enter(); }
  void cleanup() {
    // A failed check returns from the test at once and skips the reset at its end. Resetting here
    // keeps the German locale out of the next test.
    std::setlocale(LC_ALL, "C");
    fixture.leave();
  }

  void two_exports_number_the_second_pdf_rewrite_the_ledger_and_read_the_same_in_german() {
    auto app = with_files(3);
    // Answers each dialog with button 0 for as long as the hook is in scope.
    DialogTestHook hook(0);
    app->export_pdf();
    QVERIFY(wait_idle(*app));
    QVERIFY(fs::exists(out() / "X.pdf"));
    QCOMPARE(app->actions.last_pdf->filename().string(), std::string("X.pdf"));
    QCOMPARE(app->actions.last_pages, 1);
    QVERIFY(app->actions.last_min_dpi > 0);
    QCOMPARE(app->actions.last_pdf_items.size(), std::size_t(3));
    QCOMPARE(app->actions.last_pdf_page, app->project.layout.page);
    QCOMPARE(app->actions.last_pdf_total, -40.5);
    const std::string status = app->status_text();
    QVERIFY2(status.rfind("已导出：X.pdf（1 页，", 0) == 0, status.c_str());
    QVERIFY2(status.find(" MB，最小有效精度 ") != std::string::npos && status.find(" dpi）· 校验") != std::string::npos,
             status.c_str());
    QVERIFY2(status.find("台账：X_台账.csv / X_台账.xlsx") != std::string::npos, status.c_str());
    // Taken under the C locale, as the reference for the German export below.
    const std::string csv_c = read_all(out() / "X_台账.csv");
    const std::string text_c = pdf_text(out() / "X.pdf");

    // The second export under a locale with a decimal comma: a new file, same numbers.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) std::setlocale(LC_ALL, "de_DE.utf8");
    // With the old CSV gone, the comparison below can only read one written by the second export.
    // X.pdf stays, which forces the name X_2.pdf.
    fs::remove(out() / "X_台账.csv");
    app->export_pdf();
    QVERIFY(wait_idle(*app));
    QVERIFY(fs::exists(out() / "X_2.pdf"));
    QCOMPARE(app->actions.last_pdf->filename().string(), std::string("X_2.pdf"));
    QVERIFY2(app->status_text().find(" MB，最小有效精度 ") != std::string::npos, app->status_text().c_str());
    // The message itself uses full-width commas, so an ASCII comma before " MB" could only be a
    // decimal comma from the locale.
    const std::string mb = app->status_text().substr(0, app->status_text().find(" MB"));
    QVERIFY2(mb.find(',') == std::string::npos, mb.c_str());
    QCOMPARE(read_all(out() / "X_台账.csv"), csv_c);
    QCOMPARE(pdf_text(out() / "X_2.pdf"), text_c);
    std::setlocale(LC_ALL, "C");
    // The quotes are part of the search text, so only the complete value is counted, once per
    // export.
    QCOMPARE(count_of(read_all(audit()), "\"导出PDF\""), 2);
  }

  void excluding_a_confirmed_duplicate_exports_one_item_fewer_and_changes_the_check_total() {
    auto app = with_files(3);
    app->project.layout.check_page = true;
    app->apply_project_to_controls();
    // A copy of the first file is the same voucher twice.
    ShotItem copy = app->project.items[0];
    // The copy needs its own file on disk, since the export that includes duplicates has to read
    // it as well.
    copy.path = (fs::path(copy.path).parent_path() / "shot_copy.png").string();
    fs::copy_file(app->project.items[0].path, copy.path);
    app->project.items.push_back(copy);
    // Both members of the pair carry the same mark and group. The question still speaks of 1
    // duplicate, because one of the two is kept.
    app->project.items[0].dup = 2;
    app->project.items[0].dup_group = 1;
    app->project.items[3].dup = 2;
    app->project.items[3].dup_group = 1;
    std::map<int, std::string> totals;
    // Button 0 leaves the extra copy out (3 items), button 1 exports it too (4 items). A new hook
    // in each round makes the count of questions start from zero.
    for (int button : {0, 1}) {
      DialogTestHook hook(button);
      app->export_pdf();
      QVERIFY(wait_idle(*app));
      QCOMPARE(hook.asked().size(), std::size_t(1));
      QCOMPARE(hook.asked()[0].title, std::string("有 1 张确认重复的凭证"));
      QCOMPARE(hook.asked()[0].buttons,
               (std::vector<std::string>{"排除后导出（推荐）", "也一起导出", "取消"}));
      QCOMPARE(app->actions.last_pdf_items.size(), std::size_t(button == 0 ? 3 : 4));
      // The second round writes a new file, so the path is taken from the last export and not
      // assumed to be X.pdf.
      const std::string text = pdf_text(*app->actions.last_pdf);
      const auto at = text.find("本批合计：");
      QVERIFY2(at != std::string::npos, text.c_str());
      // Keeps only the rest of the total's line, so the two rounds differ by count and sum and not
      // by other page text.
      totals[button] = text.substr(at, text.find('\n', at) - at);
    }
    QVERIFY2(totals[0].find("共 3 张") != std::string::npos, totals[0].c_str());
    QVERIFY2(totals[1].find("共 4 张") != std::string::npos, totals[1].c_str());
    QVERIFY(totals[0] != totals[1]);
    // Cancel exports nothing.
    const fs::path before = *app->actions.last_pdf;
    DialogTestHook cancel(2);
    app->export_pdf();
    QVERIFY(wait_idle(*app));
    QCOMPARE(*app->actions.last_pdf, before);
  }

  void trailing_empty_pages_are_offered_for_removal() {
    auto app = with_files(2);
    app->project.layout.blank_pages = 2;
    app->apply_project_to_controls();
    {
      // Two shots fill page 1, so the 2 blank pages are numbers 2 and 3. Button 2 cancels, which
      // leaves no last PDF.
      DialogTestHook hook(2);
      app->export_pdf();
      QVERIFY(wait_idle(*app));
      QCOMPARE(hook.asked().size(), std::size_t(1));
      QCOMPARE(hook.asked()[0].title, std::string("还有 2 页是空的"));
      QVERIFY(hook.asked()[0].informative.find("第 2、3 页") != std::string::npos);
      QVERIFY(!app->actions.last_pdf);
    }
    DialogTestHook hook(0);
    app->export_pdf();
    QVERIFY(wait_idle(*app));
    // Accepting the offer changes the project's own setting, not just this one export.
    QCOMPARE(app->project.layout.blank_pages, 0);
    QCOMPARE(app->actions.last_pages, 1);
    // When every page is empty, the first one stays.
    std::vector<PagePlan> plans(3);
    // Page numbers count from 1. Three empty plans give 2 and 3, and a single empty plan gives
    // nothing to remove.
    QCOMPARE(trailing_empty_pages(plans), (std::vector<int>{2, 3}));
    QVERIFY(trailing_empty_pages(std::vector<PagePlan>(1)).empty());
  }

  void a_ledger_that_cannot_be_written_keeps_the_pdf_and_says_why() {
    auto app = with_files(2);
    // The inner folder keeps the blocking folder from being empty, so a plain remove or rename
    // cannot clear it away.
    fs::create_directories(out() / "X_台账.csv" / "occupied");  // a folder where the CSV goes
    DialogTestHook hook(0);
    app->export_pdf();
    QVERIFY(wait_idle(*app));
    QVERIFY(fs::exists(out() / "X.pdf"));
    QVERIFY2(app->status_text().find("dpi）· 台账导出失败：") != std::string::npos, app->status_text().c_str());
    // The PDF was written, so a failed ledger does not change the light.
    QCOMPARE(app->light_state(), std::string("ok"));
  }

  void missing_folder_or_items_stop_before_anything_is_written() {
    auto app = with_files(2);
    app->project.out_dir.clear();
    app->project.src_dir.clear();
    DialogTestHook hook(0);
    app->export_pdf();
    // This stop only sets the status text. The single question counted further down comes from the
    // second attempt.
    QCOMPARE(app->status_text(), std::string("先导入文件夹"));
    app->project.out_dir = out().string();
    for (ShotItem& item : app->project.items) item.enabled = false;
    app->export_pdf();
    QCOMPARE(hook.asked().size(), std::size_t(1));
    QCOMPARE(hook.asked()[0].title, std::string("还没有可导出的截图"));
    app->control_as<QPushButton>("export_ledger")->click();  // the dock button runs the action
    QCOMPARE(app->status_text(), std::string("还没有可导出的截图"));
    QVERIFY(!app->tasks.busy);
    // The output folder must not even be created when an export stops early.
    QVERIFY(!fs::exists(out()));
  }

  void page_images_ledger_and_erp_template() {
    auto app = with_files(3);
    app->export_page_images();
    QVERIFY(wait_idle(*app));
    QCOMPARE(app->status_text(), std::string("已导出 1 张 A4 分页图到：A4分页图"));
    QVERIFY(fs::is_directory(out() / "A4分页图"));

    app->export_ledger();
    // Checked without waiting: the ledger is finished when the call returns, unlike the page
    // images above.
    QVERIFY2(app->status_text().rfind("台账已导出：X_台账.csv + X_台账.xlsx · 校验", 0) == 0,
             app->status_text().c_str());
    QVERIFY(fs::exists(out() / "X_台账.csv"));

    DialogTestHook hook(0);
    app->export_erp_template();
    QCOMPARE(hook.asked().size(), std::size_t(1));
    QCOMPARE(hook.asked()[0].title, std::string("按哪个系统的模板导？"));
    QCOMPARE(hook.asked()[0].buttons.size(), std::size_t(4));
    QCOMPARE(hook.asked()[0].buttons.back(), std::string("取消"));
    const std::string profile = hook.asked()[0].buttons[0];
    // The file name uses the profile name up to its full-width bracket, or the whole name if it
    // has none.
    const std::string file = "X_" + profile.substr(0, profile.find("（")) + ".csv";
    QVERIFY(fs::exists(out() / file));
    QVERIFY2(app->status_text().rfind("已按「" + profile + "」导出 3 行：" + file + " · 校验", 0) == 0,
             app->status_text().c_str());
    const std::string lines = read_all(audit());
    // Still one ledger line after the ERP export, which is logged under its own action.
    QCOMPARE(count_of(lines, "\"导出台账\""), 1);
    QCOMPARE(count_of(lines, "\"导出ERP模板\""), 1);
    QVERIFY(lines.find("X·" + profile) != std::string::npos);
  }
};

VELMORA_UI_TEST(ExportActionsTest)

}  // namespace velmora

#include "export_actions_test.moc"
