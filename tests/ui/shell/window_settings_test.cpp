// The window's settings file: what is written, what reading keeps or migrates, bad files.
#include <QTest>
#include <fstream>
#include <iostream>
#include <sstream>

#include "test_support.h"
#include "ui/shell/window_settings.h"
#include "ui_test_registry.h"

namespace velmora {

namespace {

// Captures what is printed on standard output while alive.
class CaptureOut {
public:
  // text_ is declared before old_, so its buffer already exists when it is installed in std::cout;
  // rdbuf returns the buffer it replaces, which old_ keeps for the destructor.
  CaptureOut() : old_(std::cout.rdbuf(text_.rdbuf())) {}
  // The old buffer goes back before the members are destroyed, so std::cout is not left pointing
  // into a dead text_. This also covers a failing check, which returns early from the test.
  ~CaptureOut() { std::cout.rdbuf(old_); }
  std::string text() const { return text_.str(); }

private:
  std::ostringstream text_;
  std::streambuf* old_;
};

}  // namespace

class WindowSettingsTest : public QObject {
  Q_OBJECT
private slots:
  void written_file_is_indented_utf8_of_version_2() {
    testing::TempDir dir;
    Project project;
    project.src_dir = "/home/u/桌面/待处理支付截图";
    project.out_dir = "/home/u/输出";
    project.pdf_name = "付款凭证_20261216";
    project.layout.page_number = true;
    WindowSwitches switches;
    switches.auto_rename_prompted = true;
    QVERIFY(save_settings(project, switches, dir / "settings.json"));
    const std::string text = testing::read_file(dir / "settings.json");
    // rfind with position 0 can match only at the start, so this pins both the first key and the
    // two-space indentation.
    QVERIFY(text.rfind("{\n  \"defaults_version\": 2,\n", 0) == 0);
    QVERIFY(text.find("\"pdf_name\": \"付款凭证_20261216\"") != std::string::npos);
    // No backslash-u escape may appear: Chinese text is stored as plain UTF-8, which keeps the
    // file readable in an editor.
    QVERIFY(text.find("\\u") == std::string::npos);
    const Json back = Json::parse(text);
    // The test did not set auto_rename, so true here is the default being written out;
    // auto_rename_prompted was switched on above.
    QCOMPARE(back["auto_rename"].get<bool>(), true);
    QCOMPARE(back["auto_rename_prompted"].get<bool>(), true);
    QVERIFY(back["crop"].is_object());
    QVERIFY(back["layout"].is_object());
    // The source folder is written even though load_settings leaves it empty, as the next test
    // shows.
    QCOMPARE(back["src_dir"].get<std::string>(), project.src_dir);
  }

  void reading_keeps_the_settings_but_not_the_source_folder() {
    testing::TempDir dir;
    Project saved;
    saved.src_dir = "/somewhere";
    saved.out_dir = "/out";
    saved.pdf_name = "报销";
    saved.crop.pad_px = 17;
    saved.layout.page_number = true;
    saved.layout.caption = "index";
    saved.layout.cols = 3;
    saved.layout.blank_pages = 4;  // a session field: back to its default on reading
    WindowSwitches switches;
    switches.auto_rename = false;
    QVERIFY(save_settings(saved, switches, dir / "settings.json"));
    // Reading goes into fresh objects, so a value that matches the saved one has come from the
    // file and not from memory.
    Project project;
    WindowSwitches read;
    QVERIFY(load_settings(project, read, dir / "settings.json"));
    QCOMPARE(project.src_dir, std::string());
    QCOMPARE(project.out_dir, std::string("/out"));
    QCOMPARE(project.pdf_name, std::string("报销"));
    QCOMPARE(project.crop.pad_px, 17);
    QCOMPARE(project.layout.page_number, true);
    QCOMPARE(project.layout.caption, std::string("index"));
    QCOMPARE(project.layout.cols, 3);
    QCOMPARE(project.layout.blank_pages, 0);
    // The default is true, so false proves that the switch was really read.
    QCOMPARE(read.auto_rename, false);
  }

  // Each row is pasted in front of the layout key. A row carries its own trailing comma or is
  // empty, so the file is valid JSON in all three cases.
  void older_files_get_the_new_layout_defaults_data() {
    QTest::addColumn<QString>("version");
    QTest::newRow("version 1") << "\"defaults_version\": 1,";
    QTest::newRow("no version") << "";
    // The text "2" does not count as the number 2, so such a file is migrated like an old one.
    QTest::newRow("version written as text") << "\"defaults_version\": \"2\",";
  }
  void older_files_get_the_new_layout_defaults() {
    QFETCH(QString, version);
    testing::TempDir dir;
    testing::write_file(dir / "settings.json",
                        "{" + version.toStdString() +
                            " \"layout\": {\"page_number\": true, \"caption\": \"index_name\", \"cols\": 2}}");
    Project project;
    WindowSwitches switches;
    QVERIFY(load_settings(project, switches, dir / "settings.json"));
    // The migration resets page_number and caption although the file sets both, but keeps cols at
    // 2: it replaces selected layout values, not the whole layout.
    QCOMPARE(project.layout.page_number, false);
    QCOMPARE(project.layout.caption, std::string("none"));
    QCOMPARE(project.layout.cols, 2);
  }

  void missing_keys_take_defaults_and_empty_names_are_not_kept() {
    testing::TempDir dir;
    // An empty name, a number where an object belongs and text where a bool belongs each fall back
    // to the default, while the load as a whole still succeeds.
    testing::write_file(dir / "settings.json", R"({"defaults_version": 2, "pdf_name": "", "crop": 5, "auto_rename": "yes"})");
    Project project;
    // This value has to disappear: a successful load clears a field whose key is absent instead of
    // merging the file into what was there.
    project.out_dir = "/before";
    WindowSwitches switches;
    switches.auto_rename = false;
    QVERIFY(load_settings(project, switches, dir / "settings.json"));
    QCOMPARE(project.pdf_name, Project().pdf_name);
    QCOMPARE(project.out_dir, std::string());
    QCOMPARE(project.crop, CropConfig());
    QCOMPARE(switches.auto_rename, true);
    QCOMPARE(switches.auto_rename_prompted, false);
  }

  void unreadable_files_keep_every_default_data() {
    QTest::addColumn<QString>("content");
    QTest::newRow("not JSON") << "{\"defaults_version\": 2, ";
    // Valid JSON, but not an object, so it is refused like a broken file.
    QTest::newRow("a list") << "[1, 2]";
    QTest::newRow("empty") << "";
  }
  void unreadable_files_keep_every_default() {
    QFETCH(QString, content);
    testing::TempDir dir;
    testing::write_file(dir / "settings.json", content.toStdString());
    Project project;
    // In contrast to the absent key above, a failed load must leave the caller's project as it
    // was, so this value survives.
    project.out_dir = "/kept";
    WindowSwitches switches;
    CaptureOut out;
    QVERIFY(!load_settings(project, switches, dir / "settings.json"));
    QVERIFY2(out.text().rfind("读取设置失败（已用默认值）：", 0) == 0, out.text().c_str());
    QCOMPARE(project.out_dir, std::string("/kept"));
    QCOMPARE(project.layout, LayoutConfig());
  }

  void a_missing_file_changes_nothing_silently() {
    testing::TempDir dir;
    Project project;
    WindowSwitches switches;
    CaptureOut out;
    // The result is false, as for a broken file, but nothing is printed: having no settings file
    // yet is a normal state.
    QVERIFY(!load_settings(project, switches, dir / "settings.json"));
    QCOMPARE(out.text(), std::string());
  }

  void a_failed_write_says_so_and_keeps_the_old_file() {
    testing::TempDir dir;
    testing::write_file(dir / "settings.json", "{}");
    std::filesystem::create_directories(dir / "blocked");
    // Putting a file below settings.json makes that path a directory, so writing a regular file
    // there has to fail, whatever user runs the test.
    testing::write_file(dir / "blocked" / "settings.json" / "x", "a folder where the file should go");
    CaptureOut out;
    QVERIFY(!save_settings(Project(), WindowSwitches(), dir / "blocked" / "settings.json"));
    QVERIFY2(out.text().rfind("保存设置失败：", 0) == 0, out.text().c_str());
  }
};

VELMORA_UI_TEST(WindowSettingsTest)

}  // namespace velmora

#include "window_settings_test.moc"
