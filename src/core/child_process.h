// Starting helper programs (git, lp, lpstat, xdg-open): one small helper over posix_spawnp with
// an argument vector and a time limit. Never a shell, so no argument can change what runs.
//
// Thread-safe; each call owns its pipes and child. Never throws for a program that cannot be
// started: the result says so.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

struct ChildOptions {
  /// Program and its arguments; argv[0] is looked up on PATH.
  std::vector<std::string> argv;
  /// Working folder of the child; empty keeps ours.
  std::filesystem::path cwd;
  /// Variables set (or replaced) in the child's environment.
  std::vector<std::pair<std::string, std::string>> env;
  /// Seconds before the child is killed; 0 waits forever.
  double timeout_seconds = 10.0;
  /// Start and forget (used to open files in other programs); output is not captured.
  bool detached = false;
};

struct ChildResult {
  bool started = false;
  bool timed_out = false;
  /// Exit status, or -1 when the child did not exit normally.
  int status = -1;
  std::string out;
  std::string err;
  bool ok() const { return started && !timed_out && status == 0; }
};

/// Runs the program and collects its output.
ChildResult run_child(const ChildOptions& options);

}  // namespace velmora
