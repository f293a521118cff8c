// The built program's window self-test, run as a user would run it: snapshots, printed lines,
// exit status and what quitting leaves in the app-support folder.
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <set>

#include "core/records.h"
#include "test_support.h"
#include "ui/shell/app_controller.h"
#include "ui/canvas/page_view.h"
#include "ui/shell/theme.h"
#include "ui_test_registry.h"
#include "window_fixture.h"

namespace velmora {

namespace {

// Compares red, green and blue one by one and leaves alpha out. With the default tolerance a
// channel may be off by 3 either way, so 240 matches 243 but not 244.
bool near(const QColor& a, const QColor& b, int tolerance = 3) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace

// Both windowed runs and the two without a display start the built binary as a child process, so
// the tests see only what a user's shell would: output, exit status and files. The child's
// environment points it at a temporary folder, which is what makes the file checks at the end of a
// run meaningful.
class SelftestProcessTest : public QObject {
  Q_OBJECT
private slots:
  void selftest_writes_three_snapshots_and_quits() {
    testing::TempDir dir;
    const auto home = dir / "home";
    const auto support = dir / "support";
    // The space and the Chinese characters are deliberate input: the name has to survive the
    // command line here and the settings file further down.
    const auto folder = dir / "home" / "待处理 截图";
    testing::write_shots(folder, 5, 540, 1170);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // These variables send what the child writes under the home, XDG and app-support folders into
    // the temporary folder instead of the real user's.
    env.insert("HOME", QString::fromStdString(home.string()));
    env.insert("XDG_DATA_HOME", QString::fromStdString((dir / "data").string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((dir / "config").string()));
    env.insert("XDG_CACHE_HOME", QString::fromStdString((dir / "cache").string()));
    env.insert("VELMORA_APP_SUPPORT", QString::fromStdString(support.string()));
    env.insert("VELMORA_SELFTEST_DELAY", "1");
    QProcess program;
    program.setProcessEnvironment(env);
    const auto shot = dir / "t.png";
    program.start(VELMORA_BINARY, {"--ui-selftest", QString::fromStdString(shot.string()), "--src",
                                   QString::fromStdString(folder.string())});
    // A child that hangs fails here after 60 seconds. Output is read only once it has ended, so
    // nothing printed late is missed.
    QVERIFY(program.waitForFinished(60000));
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    // Checked before the exit code, because QProcess gives a meaningful code only for a normal
    // exit.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    // Only the start of the line is fixed; whatever follows the last separator may vary. The
    // emptiness test comes first so that lines[0] is never read from an empty list.
    QVERIFY2(!lines.isEmpty() && lines[0].startsWith(QStringLiteral("selftest list: 5 rows; 已识别 5 张 · 共 ")), qPrintable(out));
    lines.removeFirst();
    // With the first line removed, the rest must match exactly: t.png, then t_page.png, then
    // t_big.png, in this order and with no further line.
    const QStringList expected{
        QStringLiteral("selftest -> %1 (ok)").arg(QString::fromStdString(shot.string())),
        QStringLiteral("selftest -> %1 (ok)").arg(QString::fromStdString((dir / "t_page.png").string())),
        QStringLiteral("selftest -> %1 (ok)").arg(QString::fromStdString((dir / "t_big.png").string()))};
    QCOMPARE(lines, expected);

    const QImage first(QString::fromStdString(shot.string()));
    // A snapshot that cannot be loaded gives a null image of size 0 x 0, so this check also stops
    // the test before any pixel is read.
    QCOMPARE(first.size(), QSize(1200, 780));
    QCOMPARE(QImage(QString::fromStdString((dir / "t_page.png").string())).size(), QSize(1200, 780));
    const QImage big(QString::fromStdString((dir / "t_big.png").string()));
    QCOMPARE(big.size(), QSize(1780, 1120));
    // Content, not the menu bar: the top bar's chrome starts at the first row, the footer too.
    QVERIFY(near(first.pixelColor(600, 2), theme::BG_CHROME()));
    QVERIFY(near(first.pixelColor(600, 778), theme::BG_CHROME()));
    // The dark canvas beside the first page, the dock and its accent export button.
    QVERIFY(near(first.pixelColor(LEFT_W + 6, 400), theme::BG_CANVAS()));
    // Six pixels in from the right edge and six above the footer, which lies in the dock's lower
    // corner.
    QVERIFY(near(first.pixelColor(1200 - 6, 780 - FOOTER_H - 6), theme::BG_DOCK()));
    // The middle of the right column, 14 pixels below the dock's upper edge. The tolerance is 12
    // here instead of 3.
    QVERIFY(near(first.pixelColor(1200 - RIGHT_W / 2, 780 - FOOTER_H - DOCK_H + 14), theme::ACCENT(), 12));
    const QImage page(QString::fromStdString((dir / "t_page.png").string()));
    QVERIFY(near(page.pixelColor(LEFT_W + 6, 400), theme::BG_CANVAS()));
    // The first page starts a gutter into the canvas; its margin is white.
    QVERIFY(near(page.pixelColor(LEFT_W + int(canvas::GUTTER) + 12, 400), QColor(Qt::white)));
    // Row 1118 is two rows above the end of the 1120-row image, the same distance as row 778 in
    // the 780-row one.
    QVERIFY(near(big.pixelColor(1700, 1118), theme::BG_CHROME()));

    // The self-test never renames the user's screenshots: nobody agreed to it.
    std::set<std::string> names;
    // Directory order is unspecified, so the names go into a sorted set before they are compared.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
    QCOMPARE(names, (std::set<std::string>{"shot_100.png", "shot_101.png", "shot_102.png", "shot_103.png", "shot_104.png"}));

    const std::string settings = testing::read_file(support / "settings.json");
    // Searching backwards from position 0 can match only at position 0, so this is a starts-with
    // test. It fixes both the first key and the two-space indentation.
    QVERIFY(settings.rfind("{\n  \"defaults_version\": 2,", 0) == 0);
    QVERIFY(settings.find("待处理 截图") != std::string::npos);
    for (const char* name : {"ai_profile.json", "amount_cache.json", "last.vmproj.json"}) {
      QVERIFY2(std::filesystem::exists(support / name), name);
    }
  }

  void a_terminated_window_saves_as_quitting_does() {
    testing::TempDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString((dir / "home").string()));
    env.insert("VELMORA_APP_SUPPORT", QString::fromStdString((dir / "support").string()));
    // Declared after dir and so destroyed before it: if a check returns early, QProcess kills the
    // running child while the folder object still exists.
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(VELMORA_BINARY, {QString::fromStdString(dir.path().string())});
    QVERIFY(program.waitForStarted());
    // The start line is logged after the signal handlers are in place.
    const auto log = dir / "support" / "logs" / "velmora.log";
    QTRY_VERIFY_WITH_TIMEOUT(testing::read_file(log).find("启动") != std::string::npos, 20000);
    // On Unix this sends SIGTERM. A normal exit with code 0 then shows that the program handled
    // the signal, since the default action would be reported as a crash.
    program.terminate();
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(std::filesystem::exists(dir / "support" / "settings.json"));
    // The folder given on the command line has to be in the saved project, so the save holds this
    // run's state and is not just an empty file.
    QVERIFY(testing::read_file(dir / "support" / "last.vmproj.json").find(dir.path().string()) != std::string::npos);
  }

  // Without the three display variables, asking for the version must still work, even with a
  // folder before the flag, while opening a window must end with a message and code 2 rather than
  // a crash.
  void window_version_and_missing_display() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(VELMORA_BINARY, {"/some/folder", "--version"});
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(program.readAllStandardOutput()), QStringLiteral("velmora 1.3.0\n"));
    // The same QProcess can be started again because the first run has finished. It keeps the
    // environment set above, so this run has no display either.
    program.start(VELMORA_BINARY, {});
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 2);
    // Looks for the message inside the error output, so other lines around it do no harm.
    QVERIFY(QString::fromUtf8(program.readAllStandardError()).contains(QStringLiteral("没有图形显示")));
  }
};

VELMORA_UI_TEST(SelftestProcessTest)

}  // namespace velmora

#include "selftest_process_test.moc"
