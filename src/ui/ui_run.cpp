#include "ui/ui_run.h"

#include <QApplication>
#include <QIcon>
#include <QMainWindow>
#include <QSocketNotifier>
#include <clocale>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "core/logging.h"
#include "ui/dialogs.h"
#include "ui/theme.h"

namespace velmora {

namespace {

bool env_set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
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

int run_window(int& argc, char** argv, const WindowStart& start) {
  if (!env_set("QT_QPA_PLATFORM") && !env_set("DISPLAY") && !env_set("WAYLAND_DISPLAY")) {
    if (!start.selftest_path) {
      std::fprintf(stderr, "没有图形显示（DISPLAY / WAYLAND_DISPLAY 未设置），窗口无法打开；"
                           "不开窗口请用 velmora --cli。\n");
      return 2;
    }
    // The self-test draws off-screen; without a display it needs no other platform.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  if (start.selftest_path) set_dialogs_answer_first(true);
  QApplication::setApplicationName(QStringLiteral("Velmora"));
  QApplication::setApplicationVersion(QString::fromUtf8(APP_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("velmora"));
  QApplication app(argc, argv);
  // Qt takes the user's locale for the C library; numbers in files must not follow it.
  std::setlocale(LC_NUMERIC, "C");
  theme::apply_theme(app);
  app.setWindowIcon(QIcon(QStringLiteral(":/velmora/velmora.png")));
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
