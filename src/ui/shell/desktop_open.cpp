/*
 * Starts xdg-open as a child process and turns its end, its failure to start or a timeout into a
 * single `OpenOutcome`. Three signal handlers share one callback holder, and the first to reply
 * empties it. The process belongs to the context object until the timeout detaches it.
 */
#include "ui/shell/desktop_open.h"

#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <memory>
#include <utility>

namespace velmora {

// Here -1 is not an exit status: `open_with_desktop` passes it when the program could not be
// started.
std::string xdg_open_reason(int exit_code) {
  switch (exit_code) {
    case 1: return "xdg-open 不认这个参数（退出码 1）";
    case 2: return "文件不存在（xdg-open 退出码 2）";
    case 3: return "桌面上没有能打开它的程序（xdg-open 退出码 3）";
    case 4: return "打开它的程序没能启动（xdg-open 退出码 4）";
    case -1: return "没找到 xdg-open（请安装 xdg-utils）";
    default: return "xdg-open 退出码 " + std::to_string(exit_code);
  }
}

void open_with_desktop(const std::filesystem::path& path, QObject* context, OpenDone done) {
  auto* process = new QProcess(context);
  process->setProgram(QStringLiteral("xdg-open"));
  // An absolute path starts with a slash, so a file name beginning with a dash can't be read as an
  // option.
  process->setArguments({QString::fromStdString(std::filesystem::absolute(path).string())});
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  // Answered once: by the exit, by a failed start, or by the patience running out.
  auto answer = std::make_shared<OpenDone>(std::move(done));
  QPointer<QObject> alive(context);
  auto reply = [answer, alive](const OpenOutcome& outcome) {
    if (!*answer) return;
    // The holder is emptied before the call, so a reply made from inside `done` finds nothing left
    // to run. If the context has died, the answer is dropped.
    const OpenDone done = std::exchange(*answer, nullptr);
    if (alive) done(outcome);
  };
  QObject::connect(process, &QProcess::finished, process, [process, reply](int code, QProcess::ExitStatus status) {
    if (status == QProcess::NormalExit && code == 0) reply({true, {}});
    else reply({false, status == QProcess::NormalExit ? xdg_open_reason(code) : "xdg-open 异常退出"});
    process->deleteLater();
  });
  QObject::connect(process, &QProcess::errorOccurred, process, [process, reply](QProcess::ProcessError error) {
    // Other errors, such as a crash, are followed by `finished`, which answers and cleans up. A
    // failed start never emits it, so both happen here.
    if (error != QProcess::FailedToStart) return;
    reply({false, xdg_open_reason(-1)});
    process->deleteLater();
  });
  auto* patience = new QTimer(process);
  patience->setSingleShot(true);
  QObject::connect(patience, &QTimer::timeout, process, [process, reply] {
    if (process->state() != QProcess::Running) return;
    // A program in front of xdg-open: opened. Let it run past the window's end (a QProcess that
    // is destroyed kills its program).
    reply({true, {}});
    process->setParent(nullptr);
  });
  // Started only after the handlers are connected, so an early failure is not missed.
  // `deleteLater` waits for the event loop, which keeps the timer valid for the next line.
  process->start();
  patience->start(OPEN_PATIENCE_MS);
}

}  // namespace velmora
