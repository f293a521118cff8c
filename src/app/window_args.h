// What the window modes take from the argument list: the self-test's output path and the folder
// to open at start. Plain text handling, no Qt, so the entry point can be tested headless.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

inline constexpr const char* DEFAULT_SELFTEST_PATH = "/tmp/velmora_ui.png";

struct WindowArgs {
  bool selftest = false;
  std::optional<std::filesystem::path> selftest_path;  ///< absolute; only in self-test mode
  std::optional<std::filesystem::path> start_folder;   ///< "~" expanded, absolute
};

/// The window arguments of a raw argument list (an option counts wherever it stands; the
/// argument after an option is taken verbatim). Self-test: the argument after "--ui-selftest"
/// (default DEFAULT_SELFTEST_PATH) and the folder after "--src". Window: the folder after
/// "--src", else the first bare argument — a path or a "file://" URL, as file managers pass.
WindowArgs parse_window_args(const std::vector<std::string>& args);

/// True when "--version" stands in a window-mode argument list other than as the value of
/// "--src" or "--ui-selftest".
bool window_version_asked(const std::vector<std::string>& args);

/// The local path of a "file://" URL (host empty or "localhost", %XX decoded); absent for any
/// other text or a URL naming another host.
std::optional<std::string> local_path_of_file_url(const std::string& url);

}  // namespace velmora
