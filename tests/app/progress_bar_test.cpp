/*
 * Checks the text of the console progress bar and when it is drawn at all. The line is tested as a
 * pure string first; then ConsoleProgress is given temporary files, a pipe and a pseudo-terminal,
 * and the output is read back and compared with that same string. A stream that is not a terminal
 * must receive no bytes, unless the caller answers the terminal question itself.
 */
#include "app/progress_bar.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace velmora {
namespace {

// Everything written to a temporary file so far.
std::string contents(std::FILE* f) {
  // The flush and rewind are needed because C streams do not allow a read directly after a write.
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char buf[512];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  return text;
}

// A pseudo-terminal: the program's side as a stream, the other side read back.
struct Pty {
  int master = -1;
  std::FILE* out = nullptr;
  Pty() {
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
    // The stream now owns the descriptor, so the destructor closes it through fclose and closes
    // only the master by hand. If openpty fails, out stays null and the test stops at its
    // assertion.
    out = ::fdopen(slave, "w");
  }
  ~Pty() {
    if (out) std::fclose(out);
    if (master >= 0) ::close(master);
  }
  // Makes a single read, which blocks while nothing has been written; call it only after output is
  // due.
  std::string read_some() const {
    char buf[1024];
    const ssize_t n = ::read(master, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }
};

TEST(ProgressBar, Line) {
  // The bar has 28 cells and the label is padded to 28 characters, so a shorter label wipes out a
  // longer one before it. Half done fills 14 cells.
  EXPECT_EQ(progress_bar_line(0, 0, "x"), "\r[" + std::string(28, '-') + "] 0/0 x" + std::string(27, ' '));
  EXPECT_EQ(progress_bar_line(1, 2, ""), "\r[" + std::string(14, '#') + std::string(14, '-') + "] 1/2 " +
                                             std::string(28, ' '));
  const std::string label = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十";
  const std::string line = progress_bar_line(3, 3, label);
  // The label has 30 characters of three bytes each; after the cut, the last six bytes are
  // characters 27 and 28.
  EXPECT_EQ(line.substr(line.size() - 2 * 3), "七八") << "cut to 28 characters";
}

TEST(ProgressBar, AFileGetsNoBarAndNoLineEnd) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(is_terminal(f));
  const ConsoleProgress progress(f);
  EXPECT_FALSE(progress.draws());
  const ProgressFn fn = progress.callback();
  EXPECT_FALSE(fn) << "callers skip an empty callback";
  progress.end_stage();
  EXPECT_EQ(contents(f), "");
  std::fclose(f);
}

TEST(ProgressBar, APipeIsNotATerminal) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::FILE* w = ::fdopen(fds[1], "w");
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(is_terminal(w));
  EXPECT_FALSE(ConsoleProgress(w).draws());
  // Closes fds[1] as well, which leaves only the read end to close.
  std::fclose(w);
  ::close(fds[0]);
  EXPECT_FALSE(is_terminal(nullptr));
}

TEST(ProgressBar, ATerminalGetsTheBarRewrittenInPlace) {
  const Pty pty;
  ASSERT_NE(pty.out, nullptr) << "openpty";
  EXPECT_TRUE(is_terminal(pty.out));
  const ConsoleProgress progress(pty.out);
  ASSERT_TRUE(progress.draws());
  const ProgressFn fn = progress.callback();
  ASSERT_TRUE(fn);
  fn(1, 2, "a.png");
  // The test does not flush, so the callback must have delivered the bar by the time it returns.
  EXPECT_EQ(pty.read_some(), progress_bar_line(1, 2, "a.png"));
  progress.end_stage();
  // The terminal turns the newline into CR LF on its way out.
  EXPECT_EQ(pty.read_some(), "\r\n");
}

TEST(ProgressBar, TheTerminalQuestionCanBeAnsweredForIt) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  const ConsoleProgress progress(f, true);
  ASSERT_TRUE(progress.draws());
  progress.callback()(2, 4, "b.png");
  progress.callback()(4, 4, "c.png");
  progress.end_stage();
  // The bars follow each other without a line end, since each starts with a carriage return; only
  // end_stage adds the newline.
  EXPECT_EQ(contents(f), progress_bar_line(2, 4, "b.png") + progress_bar_line(4, 4, "c.png") + "\n");
  std::fclose(f);

  std::FILE* g = std::tmpfile();
  ASSERT_NE(g, nullptr);
  const ConsoleProgress quiet(g, false);
  EXPECT_FALSE(quiet.callback());
  quiet.end_stage();
  EXPECT_EQ(contents(g), "");
  std::fclose(g);
}

}  // namespace
}  // namespace velmora
