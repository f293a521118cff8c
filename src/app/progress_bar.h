// The console progress of the command-line run: on a terminal, one bar line rewritten in place;
// anywhere else (a file, a pipe, a log) no bar at all, so a captured run holds no carriage return.
#pragma once

#include <cstdio>
#include <string>

#include "core/progress.h"

namespace velmora {

/// "\r[####----...] done/total label" with a 28-character bar and the label cut and padded to 28.
std::string progress_bar_line(int done, int total, const std::string& label);
/// Whether `out` writes to a terminal (isatty on its descriptor); false for a null stream.
bool is_terminal(std::FILE* out);

/// The progress of one console stream, decided once: a bar when the stream is a terminal, nothing
/// otherwise. Cheap to copy; the stream must outlive every callback taken from it.
class ConsoleProgress {
public:
  /// Draws when `out` is a terminal.
  explicit ConsoleProgress(std::FILE* out = stdout);
  /// Draws when `terminal` says so, whatever `out` is (for tests and callers that know better).
  ConsoleProgress(std::FILE* out, bool terminal);

  /// Whether the bar is drawn on this stream.
  bool draws() const { return terminal_; }
  /// The callback of one stage: writes the bar and flushes at once; an empty function (callers
  /// skip it) when the bar is not drawn.
  ProgressFn callback() const;
  /// Ends a stage's bar with a newline, so the next line starts clean; nothing when not drawn.
  void end_stage() const;

private:
  std::FILE* out_;
  bool terminal_;
};

}  // namespace velmora
