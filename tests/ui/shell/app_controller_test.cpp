// The controller started as the program starts it (minus the event loop): menus and their keys,
// the control registry, start folders, the greeting, the boxes of the menus through the dialog
// test hook, and what quitting writes.
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>
#include <tuple>

#include "core/locations.h"
#include "core/logging.h"
#include "fields/amount_cache.h"
#include "test_support.h"
#include "ui/shell/app_controller.h"
#include "ui/actions/dialogs.h"
#include "ui/shell/ui_run.h"
#include "ui/shell/value_slider.h"
#include "ui_test_registry.h"

namespace velmora {

namespace {

// Looks one level deep through the menu bar and compares the whole text, so a title with a
// different bracket or space is not found. Menu bar entries without a menu are skipped. The result
// is nullptr when nothing matches.
QAction* find_action(QMainWindow* window, const QString& title) {
  for (QAction* menu : window->menuBar()->actions()) {
    if (!menu->menu()) continue;
    for (QAction* item : menu->menu()->actions()) {
      if (item->text() == title) return item;
    }
  }
  return nullptr;
}

// Puts a newline between the lines but none after the last: {"a", "b"} gives "a\nb", and an empty
// list gives an empty string. The help test compares the box text with this result, so a trailing
// newline would make it fail.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

}  // namespace

// Each test function runs against its own support folder, named to the program through an
// environment variable. A test that needs stored data writes it into that folder first and calls
// started() afterwards. Q_OBJECT stands in a .cpp file here, which is why the .moc file is
// included at the end.
class AppControllerTest : public QObject {
  Q_OBJECT
  std::unique_ptr<testing::TempDir> support;
  // Receives the URLs passed to the replaced open_url. Tests compare its size with exact numbers,
  // so init() empties it.
  std::vector<QUrl> opened;

  // Builds a controller and runs its launch step, by default with an empty start. The open_url
  // lambda captures this test object, so the controller must not outlive it; the tests keep it in
  // a local variable.
  std::unique_ptr<AppController> started(WindowStart start = {}) {
    auto controller = std::make_unique<AppController>(std::move(start));
    // Replaced before the launch step, so that from then on a URL is recorded instead of being
    // handed to the desktop. Returning true reports the opening as successful.
    controller->open_url = [this](const QUrl& url) {
      opened.push_back(url);
      return true;
    };
    controller->did_finish_launching();
    // A start folder's scan ends in the event loop: it finds the renaming question answered.
    controller->switches.auto_rename_prompted = true;
    controller->switches.auto_rename = false;
    return controller;
  }

private slots:
  // Qt Test calls this before each test function, and again for each data row. The variable has to
  // be set before a controller is built, because the stored files are looked for under that path.
  void init() {
    support = std::make_unique<testing::TempDir>();
    ::setenv("VELMORA_APP_SUPPORT", support->path().c_str(), 1);
    opened.clear();
  }
  // Runs after the test function has returned, when its local controller is already destroyed. The
  // folder therefore outlasts the controller that uses it.
  void cleanup() { support.reset(); }

  void menus_have_their_titles_and_ctrl_keys() {
    auto c = started();
    const auto menus = c->window()->menuBar()->actions();
    // Has to pass before menus[1] is read below: a failed QCOMPARE returns from the test function,
    // so the index is never out of range.
    QCOMPARE(menus.size(), 2);
    QCOMPARE(menus[1]->text(), QStringLiteral("编辑"));
    QStringList app_titles;
    for (QAction* a : menus[0]->menu()->actions()) {
      // Separators have no title and are left out, so the comparison covers the titles and their
      // order but not the grouping.
      if (!a->isSeparator()) app_titles << a->text();
    }
    QCOMPARE(app_titles, (QStringList{"关于 Velmora", "使用说明", "查看运行日志", "尺寸模板（查看 / 清理）", "继续上次批次",
                                      "隐藏", "退出"}));
    QStringList edit_titles;
    for (QAction* a : menus[1]->menu()->actions()) {
      if (!a->isSeparator()) edit_titles << a->text();
    }
    QCOMPARE(edit_titles, (QStringList{"回退", "下一步", "全选", "清除金额缓存（重新 OCR 识别金额）"}));
    // NativeText gives the spelling shown to the user. On Linux that is "Ctrl+Z", while macOS
    // would use its key symbols, so these expected strings hold for Linux.
    const std::vector<std::pair<QString, QString>> keys{
        {"回退", "Ctrl+Z"}, {"下一步", "Ctrl+Shift+Z"}, {"全选", "Ctrl+A"}, {"退出", "Ctrl+Q"}, {"隐藏", "Ctrl+H"}};
    for (const auto& [title, key] : keys) {
      QAction* action = find_action(c->window(), title);
      // The pointer is checked before it is used, and the message names the missing title.
      QVERIFY2(action, qPrintable(title));
      QCOMPARE(action->shortcut().toString(QKeySequence::NativeText), key);
    }
    QVERIFY(find_action(c->window(), "关于 Velmora")->shortcut().isEmpty());
  }

  void window_has_its_title_size_and_icon() {
    auto c = started();
    QCOMPARE(c->window()->windowTitle(), QStringLiteral("Velmora v1.3.0"));
    // Measured on the content widget rather than on the window, whose height also includes the
    // menu bar.
    QCOMPARE(c->content()->size(), QSize(1200, 780));
    // A resource that is not linked in gives a null pixmap of size 0 × 0, so this line also proves
    // that the icon is part of the program.
    QCOMPARE(QPixmap(QStringLiteral(":/velmora/velmora.png")).size(), QSize(256, 256));
    QVERIFY(!c->window()->windowIcon().pixmap(64, 64).isNull());
  }

  void every_registered_control_is_named_by_its_key() {
    auto c = started();
    // A lower bound only, so adding controls does not break the test. The names it cannot do
    // without are listed at the end.
    QVERIFY(c->controls().size() >= 6);
    for (const auto& [key, control] : c->controls()) {
      QVERIFY2(control, key.c_str());
      QCOMPARE(control->objectName().toStdString(), key);
      // Searches the widget tree by object name and expects the very same widget. A second widget
      // with the same name could be found first and would then fail here.
      QCOMPARE(c->content()->findChild<QWidget*>(QString::fromStdString(key)), control.data());
    }
    for (const char* key : {"src_label", "out_label", "tabs", "status", "light", "progress"}) {
      QVERIFY2(c->control(key), key);
    }
  }

  void a_start_file_is_no_folder_and_shows_the_greeting() {
    testing::TempDir dir;
    // An existing path that is a regular file. The content is plain text, which does not matter
    // because only the kind of path is tested.
    testing::write_file(dir / "a.png", "not a folder");
    auto c = started(WindowStart{std::nullopt, dir / "a.png"});
    QCOMPARE(c->status_text(), std::string(GREETING_STATUS));
    QCOMPARE(c->control_as<QLabel>("status")->text().toStdString(), std::string(GREETING_STATUS));
    QCOMPARE(c->shell.mode, std::string("page"));
    // The source folder stays empty and its label keeps the placeholder, so the start behaves as
    // if no path had been given.
    QCOMPARE(c->project.src_dir, std::string());
    QCOMPARE(c->control_as<QLabel>("src_label")->text(), QStringLiteral("还未选择文件夹"));
  }

  void a_start_folder_sets_folders_and_labels() {
    testing::TempDir dir;
    // The name has a space and Chinese characters, so it also checks that the path survives the
    // conversions between path, std::string and QString.
    const auto folder = dir / "报销 十二月";
    std::filesystem::create_directories(folder);
    auto c = started(WindowStart{std::nullopt, folder});
    QCOMPARE(c->project.src_dir, folder.string());
    QCOMPARE(c->project.out_dir, default_output_dir().string());
    // The folder's name and an underscore go in front of the default file name. The default input
    // folder is the exception, tested separately below.
    QCOMPARE(c->project.pdf_name, "报销 十二月_" + default_pdf_name());
    // The whole path is the tool tip; the label shows it, cut in the middle with "…" when too wide.
    for (const auto& [key, path] : {std::pair{"src_label", folder.string()}, {"out_label", default_output_dir().string()}}) {
      auto* shown = c->control_as<QLabel>(key);
      QCOMPARE(shown->toolTip().toStdString(), path);
      // Accepts the full path or a text with U+2026 in it, since the length of the temporary path
      // and the font differ between machines. The next line then checks that whichever text was
      // chosen really fits the label.
      QVERIFY(shown->text().toStdString() == path || shown->text().contains(QChar(0x2026)));
      QVERIFY(shown->fontMetrics().horizontalAdvance(shown->text()) <= shown->width());
    }
    // The default input folder exists after the start even though another folder was opened.
    QVERIFY(std::filesystem::is_directory(default_input_dir()));
  }

  void the_default_input_folder_keeps_the_plain_name() {
    // Creates the folder before the start. Otherwise the start path would not be an existing
    // folder and the case would not be tested.
    ensure_default_dirs();
    auto c = started(WindowStart{std::nullopt, default_input_dir()});
    QCOMPARE(c->project.pdf_name, default_pdf_name());
  }

  void tabs_switch_the_mode() {
    auto c = started();
    // The start mode is "page", so switching to tab 0 first proves a real change; going back to
    // tab 1 proves the other direction.
    c->set_tab(0);
    QCOMPARE(c->shell.mode, std::string("crop"));
    c->set_tab(1);
    QCOMPARE(c->shell.mode, std::string("page"));
  }

  void quitting_writes_settings_profile_amounts_and_last_project() {
    testing::TempDir dir;
    // The start folder gives the project a source path, which is searched for in the saved project
    // at the end.
    auto c = started(WindowStart{std::nullopt, dir.path()});
    // A recognisable entry, so that the saved cache can be told from an empty one.
    c->amount_cache->put("ocr13:abc", Json{{"value", 12.5}});
    c->ai_profile["demo"] = Json{{"count", 1}};
    // Called directly, because the test does not run the program to its real end. Everything
    // checked below has to be on disk when this call returns.
    c->will_terminate();
    for (const char* name : {"settings.json", "ai_profile.json", "amount_cache.json", "last.vmproj.json"}) {
      QVERIFY2(std::filesystem::exists(support->path() / name), name);
    }
    const Json settings = Json::parse(testing::read_file(support->path() / "settings.json"));
    QCOMPARE(settings["defaults_version"].get<int>(), 2);
    QVERIFY(testing::read_file(support->path() / "amount_cache.json").find("ocr13:abc") != std::string::npos);
    // Searches the raw text instead of parsing it. That works as long as the temporary path has no
    // character that JSON escapes, such as a quote or a backslash.
    QVERIFY(testing::read_file(support->path() / "last.vmproj.json").find(dir.path().string()) != std::string::npos);
  }

  void start_reads_learned_data_and_migrates_old_settings() {
    // Settings marked as version 1. Both files must be written before started(), because they are
    // read during the start.
    testing::write_file(support->path() / "settings.json",
                        R"({"defaults_version": 1, "out_dir": "/o", "layout": {"page_number": true, "caption": "name"}})");
    testing::write_file(support->path() / "amount_cache.json", R"({"ocr13:x": {"value": 3.0}})");
    auto c = started();
    // The old version decides this: page_number goes from true to false and caption from "name" to
    // "none", while out_dir keeps "/o". Migration resets these layout values and leaves the user's
    // folder alone.
    QCOMPARE(c->project.layout.page_number, false);
    QCOMPARE(c->project.layout.caption, std::string("none"));
    QCOMPARE(c->project.out_dir, std::string("/o"));
    QVERIFY(c->amount_cache->get("ocr13:x").has_value());
  }

  void about_box_and_its_log_button() {
    auto c = started();
    {
      // The hook answers the box with the button at this index, here 0 for "好". The braces end its
      // life before the second hook is created below.
      DialogTestHook hook(0);
      c->showAbout();
      // A reference into the hook, valid only inside this block. at(0) throws if no box was asked
      // for.
      const DialogRequest& asked = hook.asked().at(0);
      QCOMPARE(asked.title, std::string("关于 Velmora"));
      QCOMPARE(asked.buttons, (std::vector<std::string>{"好", "打开日志目录"}));
      // rfind with position 0 tests whether the text starts this way. The start time that follows
      // differs from run to run and is not compared.
      QVERIFY(asked.informative.rfind("版本：" + build_info().text + "\n本次启动：", 0) == 0);
      QVERIFY2(asked.informative.find("\n数据目录：" + support->path().string()) != std::string::npos,
               asked.informative.c_str());
      QVERIFY(opened.empty());
    }
    // Index 1 is "打开日志目录". The same box now has to open exactly one URL, the log folder, and that
    // folder has to exist.
    DialogTestHook hook(1);
    c->showAbout();
    QCOMPARE(opened.size(), std::size_t(1));
    QCOMPARE(opened[0].toLocalFile().toStdString(), log_dir().string());
    QVERIFY(std::filesystem::is_directory(log_dir()));
  }

  void help_box_has_the_three_steps() {
    auto c = started();
    DialogTestHook hook(0);
    c->showHelp();
    const DialogRequest& asked = hook.asked().at(0);
    QCOMPARE(asked.title, std::string("怎么用（三步）"));
    QCOMPARE(asked.buttons.size(), std::size_t(1));
    // The box shows help_lines() joined by newlines, so the checks on single lines below also hold
    // for the box.
    QCOMPARE(asked.informative, join_lines(help_lines()));
    // The count and the fixed positions 17 and 23 belong together: inserting or removing a help
    // line before them means changing these numbers too.
    QCOMPARE(help_lines().size(), std::size_t(26));
    QCOMPARE(help_lines()[17], std::string("   · PDF 里每张截图都是**原始像素**写进去的，不做二次压缩，"));
    QVERIFY(help_lines()[23].find("权限") != std::string::npos);
    QVERIFY(help_lines()[23].find(".command") == std::string::npos);
  }

  void log_folder_menu_creates_and_opens_it() {
    auto c = started();
    // Removed after the start, so that a folder found below must have been created by the menu
    // entry.
    std::filesystem::remove_all(log_dir());
    // Goes through the menu action rather than the controller's method, so the connection between
    // the two is tested as well. trigger() works without the menu being open.
    find_action(c->window(), "查看运行日志")->trigger();
    QVERIFY(std::filesystem::is_directory(log_dir()));
    QCOMPARE(opened.size(), std::size_t(1));
  }

  void clearing_the_amount_cache_asks_first() {
    // Written before the start, so the controller loads one entry and there is something to clear.
    testing::write_file(support->path() / "amount_cache.json", R"({"ocr13:x": {"value": 3.0}})");
    auto c = started();
    {
      // Button 1 is "不清了". The one entry has to survive, and the status has to say that nothing
      // was touched.
      DialogTestHook hook(1);
      c->clearAmountCache();
      QCOMPARE(hook.asked().at(0).title, std::string("⚠️ 清除金额缓存？"));
      QCOMPARE(hook.asked().at(0).buttons, (std::vector<std::string>{"清除缓存", "不清了"}));
      QCOMPARE(c->status_text(), std::string("已取消（金额缓存没动）"));
      QCOMPARE(c->amount_cache->size(), std::size_t(1));
    }
    DialogTestHook hook(0);
    c->clearAmountCache();
    QCOMPARE(c->amount_cache->size(), std::size_t(0));
    QCOMPARE(c->status_text(), std::string("已清除金额缓存，点「刷新文件夹」重新识别金额"));
    QCOMPARE(c->light_state(), std::string("warn"));
    // The file on disk is also rewritten, as an empty object rather than an empty file, which
    // Json::parse would reject. Without this the old amounts would come back at the next start.
    QVERIFY(Json::parse(testing::read_file(support->path() / "amount_cache.json")) == Json::object());
  }

  void text_fields_keep_their_own_undo_and_select_all() {
    auto c = started();
    // Some platforms, such as an offscreen one, may never activate a window, so an exposed window
    // is accepted as well.
    QVERIFY(QTest::qWaitForWindowActive(c->window()) || QTest::qWaitForWindowExposed(c->window()));
    // Owned by the content widget through its parent, so the test does not delete it.
    auto* field = new QLineEdit(c->content());
    field->setGeometry(20, 100, 200, 24);
    field->show();
    // The spies watch the menu actions. A count of 0 below means the text field used the key
    // itself and the menu never saw it.
    QSignalSpy select_all(find_action(c->window(), "全选"), &QAction::triggered);
    QSignalSpy undo(find_action(c->window(), "回退"), &QAction::triggered);
    field->setFocus();
    QTest::keyClicks(field, "abc");
    // A focused QLineEdit claims its editing keys through Qt's shortcut override before the menu
    // shortcuts are tried.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(field->selectedText(), QStringLiteral("abc"));
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    // The three letters typed in a row count as one undo step, so a single Ctrl+Z empties the
    // field.
    QCOMPARE(field->text(), QString());
    QCOMPARE(select_all.count(), 0);
    QCOMPARE(undo.count(), 0);
    // Elsewhere in the window the same keys reach the menu.
    field->clearFocus();
    // The content widget has no text editing of its own, so the same Ctrl+A now fires the menu
    // action once.
    c->content()->setFocus();
    QTest::keyClick(c->content(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(select_all.count(), 1);
  }

  // Supplies the rows for the test function of the same name without "_data".
  void selftest_delay_from_the_environment_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<double>("seconds");
    // A null QString stands for an unset variable, which is different from an empty value. The
    // test tells them apart with isNull().
    QTest::newRow("missing is 6.5") << QString() << 6.5;
    QTest::newRow("not a number is 6.5") << "soon" << 6.5;
    QTest::newRow("a number is taken") << "2.5" << 2.5;
    QTest::newRow("below one second is raised to 1") << "0.2" << 1.0;
  }
  void selftest_delay_from_the_environment() {
    QFETCH(QString, value);
    QFETCH(double, seconds);
    if (value.isNull()) {
      ::unsetenv("VELMORA_SELFTEST_DELAY");
    } else {
      ::setenv("VELMORA_SELFTEST_DELAY", value.toUtf8().constData(), 1);
    }
    // The variable is set or unset anew for each row before this read, so the result does not
    // depend on the order of the rows.
    QCOMPARE(selftest_delay_seconds(), seconds);
    ::unsetenv("VELMORA_SELFTEST_DELAY");
  }

  void slider_rows_show_the_value_through_their_format() {
    SliderRow row;
    // Minimum 0.4, maximum 2.0, value 0.85. The label shows the value times the factor, 0.85 × 100
    // = 85, printed with "%.0f%%" as "85%".
    ValueSlider slider(0.4, 2.0, 0.85);
    QLabel value;
    row.slider = &slider;
    row.value_label = &value;
    row.factor = 100;
    row.format = "%.0f%%";
    row.refresh();
    QCOMPARE(value.text(), QStringLiteral("85%"));
  }

  void align_labels_fall_back_to_centre() {
    QCOMPARE(align_label("bottom-right"), std::string("右下角"));
    // An alignment name that is not known gives the label for the centre instead of an empty text
    // or an error.
    QCOMPARE(align_label("diagonal"), std::string("居中"));
    QCOMPARE(page_labels().size(), std::size_t(9));
    QCOMPARE(col_choices().front(), std::string("自动"));
    QCOMPARE(caption_choices()[3].first, std::string("序号 + 文件名"));
    // The same entry as the line above but without the spaces around the plus sign. Both lists
    // have to keep the same order, since they are read by index.
    QCOMPARE(caption_titles()[3], std::string("序号+文件名"));
  }

  // Below 200 dpi the label suggests fewer images per row when the widest crop would then print
  // at 220 dpi; an automatic count, or a count already that low, only blames the source.
  void the_clarity_label_suggests_fewer_per_row() {
    Project project;
    ShotItem wide;
    wide.path = "/x/a.png";
    wide.width = 600;
    wide.height = 1300;
    wide.rect = RatioRect{0, 0, 1, 1};
    project.items = {wide, wide};
    project.items[1].width = 2000;
    // At 2000 pixels this would be the widest crop if it were counted, and the suggestion would be
    // worked out from the wrong image.
    project.items[1].enabled = false;  // a left-out item does not count
    // Columns are the images per row (0 is automatic), the dpi and the expected text. A dpi of 0
    // means there is nothing to measure, and exactly 200 still counts as clear enough. At 150 dpi
    // a count of 4 gets the advice to use 2, but 2 and 0 do not.
    const std::vector<std::tuple<int, double, std::string>> table{
        {4, 0, "最小有效精度：—"},
        {4, 320, "最小有效精度：320 dpi（很清晰）"},
        {4, 200, "最小有效精度：200 dpi（够清晰）"},
        {4, 150, "最小有效精度：150 dpi（偏小：把「每行」改成 2 张会更清楚）"},
        {2, 150, "最小有效精度：150 dpi（偏小：原图分辨率不足）"},
        {0, 150, "最小有效精度：150 dpi（偏小：原图分辨率不足）"},
    };
    for (const auto& [cols, dpi, expected] : table) {
      project.layout.cols = cols;
      QCOMPARE(clarity_text(project, dpi), expected);
    }
  }

  // Removing items may leave a page with nothing on it between filled ones: the slot hints go so
  // that the images close up; trailing pages and a full run keep them.
  void an_emptied_page_closes_up() {
    auto app = started();
    // One image per page makes the slot number equal to the page number, which keeps the cases
    // below easy to read.
    app->project.layout.cols = 1;
    app->project.layout.rows = 1;
    ShotItem item;
    item.width = 400;
    item.height = 800;
    item.rect = RatioRect{0, 0, 1, 1};
    // Slots 0 and 1 leave no gap and keep their hints. Slots 0 and 5 leave pages 1 to 4 empty, so
    // the hints go. Slots 2 and 3 follow each other but leave pages 0 and 1 empty in front, and
    // that clears them too.
    const std::vector<std::tuple<std::vector<int>, bool>> table{{{0, 1}, false}, {{0, 5}, true}, {{2, 3}, true}};
    for (const auto& [hints, cleared] : table) {
      app->project.items.clear();
      for (int slot : hints) {
        item.path = "/x/" + std::to_string(slot) + ".png";
        item.slot_hint = slot;
        app->project.items.push_back(item);
      }
      QCOMPARE(app->close_up_emptied_pages(), cleared);
      // The return value and the effect must agree: the second item has lost its hint exactly when
      // the call returned true.
      QCOMPARE(!app->project.items[1].slot_hint.has_value(), cleared);
    }
  }

  // Linux manners: Ctrl shortcuts said as Ctrl, Qt's own buttons and choosers in Chinese.
  void shortcuts_read_ctrl_and_qt_speaks_chinese() {
    auto app = started();
    for (const auto& [title, key] : std::vector<std::pair<const char*, const char*>>{
             {"回退", "Ctrl+Z"}, {"下一步", "Ctrl+Shift+Z"}, {"全选", "Ctrl+A"}, {"退出", "Ctrl+Q"}}) {
      QAction* action = find_action(app->window(), QString::fromUtf8(title));
      QVERIFY2(action, title);
      QCOMPARE(action->shortcut().toString(QKeySequence::NativeText), QString::fromUtf8(key));
    }
    app->push_undo("移动图片位置");
    // The tool tip names the step that would be undone and then the keys, so it has to be
    // refreshed when a step is pushed.
    QCOMPARE(app->control("undo")->toolTip(), QString("撤销：移动图片位置（Ctrl+Z / Ctrl+Shift+Z）"));
    // Installed before the button box is built, because the standard buttons look up their texts
    // in the installed translators.
    QVERIFY(install_qt_translations(*QCoreApplication::instance()));
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // Only part of the text is compared, since a translation may add an access key to it.
    QVERIFY2(box.button(QDialogButtonBox::Cancel)->text().contains(QString("取消")),
             qPrintable(box.button(QDialogButtonBox::Cancel)->text()));
  }
};

VELMORA_UI_TEST(AppControllerTest)

}  // namespace velmora

#include "app_controller_test.moc"
