// Opening files and folders with the desktop's programs (xdg-open), reporting what really
// happened: xdg-open's exit status, not merely that it started. xdg-open hands a file to the
// desktop's default program and exits 0; on a desktop without one it exits 3 ("no program").
// Some desktops run the program in front of xdg-open, which then exits only when it is closed:
// still running after `OPEN_PATIENCE_MS` counts as opened, and the process is left to run on.
// Main thread only; the answer comes back on the main thread.
#pragma once

#include <QObject>
#include <filesystem>
#include <functional>
#include <string>

namespace velmora {

/// How long xdg-open may run before a program it started in front counts as opened.
inline constexpr int OPEN_PATIENCE_MS = 4000;

struct OpenOutcome {
  bool opened = false;
  /// Why not, in the user's words (empty when opened).
  std::string reason;
};
using OpenDone = std::function<void(const OpenOutcome&)>;

/// Opens `path` with xdg-open without waiting; `done` runs once on the main thread while
/// `context` lives.
void open_with_desktop(const std::filesystem::path& path, QObject* context, OpenDone done);

/// The reason for xdg-open's exit status (1 … 4) or for a program that would not start.
std::string xdg_open_reason(int exit_code);

}  // namespace velmora
