/*
 * Draws a stage's progress on one terminal line. Each report from the callback becomes a full line
 * that starts with a carriage return, so it overwrites the one before it, and end_stage moves off
 * that line.
 */
#include "app/progress_bar.h"

#include <unistd.h>

#include <algorithm>

#include "core/text_utf8.h"

namespace velmora {

std::string progress_bar_line(int done, int total, const std::string& label) {
  constexpr int width = 28;
  // Worked out in double, so a large done cannot overflow: 3 of 8 gives 10.5, cut to 10 marks. A
  // total of 0 divides by 1 instead, and the clamp keeps both string lengths from going negative.
  int filled = static_cast<int>(static_cast<double>(width) * done / std::max(1, total));
  filled = std::clamp(filled, 0, width);
  return "\r[" + std::string(filled, '#') + std::string(width - filled, '-') + "] " + std::to_string(done) + "/" +
         std::to_string(total) + " " + pad_chars(cut_chars(label, width), width);
}

bool is_terminal(std::FILE* out) {
  if (!out) return false;
  const int fd = ::fileno(out);
  return fd >= 0 && ::isatty(fd) == 1;
}

ConsoleProgress::ConsoleProgress(std::FILE* out) : ConsoleProgress(out, is_terminal(out)) {}

ConsoleProgress::ConsoleProgress(std::FILE* out, bool terminal) : out_(out), terminal_(terminal && out) {}

ProgressFn ConsoleProgress::callback() const {
  if (!terminal_) return {};
  return [out = out_](int done, int total, const std::string& label) {
    const std::string line = progress_bar_line(done, total, label);
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
  };
}

void ConsoleProgress::end_stage() const {
  if (!terminal_) return;
  std::fputc('\n', out_);
  std::fflush(out_);
}

}  // namespace velmora
