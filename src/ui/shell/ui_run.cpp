#include "ui/shell/ui_run.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMainWindow>
#include <QSocketNotifier>
#include <QTranslator>
#include <clocale>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "core/logging.h"
#include "ui/actions/dialogs.h"
#include "ui/shell/theme.h"

namespace velmora {

namespace {

bool env_set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// Qt's own warnings (missing runtime folder, what the offscreen platform cannot do) are technical
// detail: they go to the run log, not the console.
void qt_to_run_log(QtMsgType type, const QMessageLogContext&, const QString& message) {
  try {
    const auto log = get_logger("qt");
    const std::string text = message.toStdString();
    switch (type) {
      case QtDebugMsg: log->debug(text); break;
      case QtInfoMsg: log->info(text); break;
      case QtWarningMsg: log->warn(text); break;
      case QtCriticalMsg:
      case QtFatalMsg: log->error(text); break;
    }
  } catch (...) {
  }
}

int g_signal_pipe[2] = {-1, -1};

void on_quit_signal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_signal_pipe[1], &byte, 1);
}

// A logout or `kill` ends the window as its quit menu does, so settings and learned data are
// saved: the signal handler only writes to a pipe that the event loop watches.
void quit_on_signals(QApplication& app) {
  if (::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
    char buffer[16];
    while (::read(g_signal_pipe[0], buffer, sizeof buffer) > 0) {
    }
    QApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = on_quit_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal_number, &action, nullptr);
}

}  // namespace

bool install_qt_translations(QCoreApplication& app) {
  QLocale locale = QLocale::system();
  if (locale.language() != QLocale::Chinese) locale = QLocale(QLocale::Chinese, QLocale::China);
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  auto* translator = new QTranslator(&app);
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder) &&
      !translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                        folder)) {
    delete translator;
    return false;
  }
  return app.installTranslator(translator);
}

int run_window(int& argc, char** argv, const WindowStart& start) {
  std::filesystem::path offscreen_config;
  if (!env_set("QT_QPA_PLATFORM") && !env_set("DISPLAY") && !env_set("WAYLAND_DISPLAY")) {
    if (!start.selftest_path) {
      std::fprintf(stderr, "没有图形显示（DISPLAY / WAYLAND_DISPLAY 未设置），窗口无法打开；"
                           "不开窗口请用 velmora --cli。\n");
      return 2;
    }
    // The self-test draws off-screen; without a display it needs no other platform. Its one
    // screen is 1920 × 1200, so the big snapshot has the size it has on a desktop.
    offscreen_config = std::filesystem::temp_directory_path() /
                       ("velmora_offscreen_" + std::to_string(::getpid()) + ".json");
    std::ofstream(offscreen_config)
        << R"({"screens": [{"name": "velmora", "x": 0, "y": 0, "width": 1920, "height": 1200,)"
        << R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + offscreen_config.string()).c_str(), 1);
  }
  if (start.selftest_path) set_dialogs_answer_first(true);
  qInstallMessageHandler(qt_to_run_log);
  QApplication::setApplicationName(QStringLiteral("Velmora"));
  QApplication::setApplicationVersion(QString::fromUtf8(APP_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("velmora"));
  QApplication app(argc, argv);
  if (!offscreen_config.empty()) {
    std::error_code ec;
    std::filesystem::remove(offscreen_config, ec);
  }
  // Qt takes the user's locale for the C library; numbers in files must not follow it.
  std::setlocale(LC_NUMERIC, "C");
  install_qt_translations(app);
  theme::apply_theme(app);
  app.setQuitOnLastWindowClosed(true);

  quit_on_signals(app);
  AppController controller(start);
  QObject::connect(&app, &QApplication::aboutToQuit, &controller, [&controller] { controller.will_terminate(); });
  controller.did_finish_launching();
  const int status = app.exec();
  controller.will_terminate();
  return status;
}

}  // namespace velmora
