/*
 * Works out folders from environment variables read at call time, with fixed places under the home
 * folder as fallback. The input and output folders hang off the desktop folder, and the project
 * and profile files off the app-support folder, so changing one base moves what lies below it.
 * Filesystem queries take an error_code, so a failure there becomes a fallback or an absent result
 * rather than an exception.
 */
#include "core/locations.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <unistd.h>

namespace velmora {

namespace fs = std::filesystem;

namespace {
std::string env(const char* name) {
  // An unset variable and an empty one both give an empty string, so callers test only for empty.
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string trim(std::string s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}
}  // namespace

fs::path home_dir() {
  std::string h = env("HOME");
  if (!h.empty()) return h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::optional<fs::path> program_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe.parent_path();
}

std::optional<fs::path> installed_lib_dir(const std::optional<fs::path>& program) {
  if (!program) return std::nullopt;
  // The same folder as VELMORA_INSTALL_PRIVATE_DIR in CMakeLists.txt, seen from <prefix>/bin.
  const fs::path lib = program->parent_path() / "lib" / "velmora";
  std::error_code ec;
  if (!fs::is_directory(lib, ec)) return std::nullopt;
  return lib;
}

fs::path desktop_dir() {
  // user-dirs.dirs holds lines like XDG_DESKTOP_DIR="$HOME/桌面".
  std::string config = env("XDG_CONFIG_HOME");
  const fs::path dirs = (config.empty() ? home_dir() / ".config" : fs::path(config)) / "user-dirs.dirs";
  std::ifstream in(dirs);
  std::string line;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.rfind("XDG_DESKTOP_DIR=", 0) != 0) continue;
    std::string v = line.substr(16);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // Appending a path that starts with a slash would replace the home folder, so the slash after
    // $HOME is skipped too: "$HOME/Desk" takes the text from index 6, bare "$HOME" from index 5,
    // which leaves nothing to add.
    if (v.rfind("$HOME", 0) == 0) v = (home_dir() / v.substr(v.size() > 5 && v[5] == '/' ? 6 : 5)).string();
    // Only an absolute result is accepted; otherwise the search goes on and may end at the Desktop
    // fallback.
    if (!v.empty() && v.front() == '/') return fs::path(v);
  }
  return home_dir() / "Desktop";
}

fs::path default_input_dir() { return desktop_dir() / "待处理支付截图"; }
fs::path default_output_dir() { return desktop_dir() / "支付截图排版输出"; }

fs::path app_support_dir() {
  const std::string v = trim(env("VELMORA_APP_SUPPORT"));
  if (!v.empty()) return fs::path(v);
  const std::string data = env("XDG_DATA_HOME");
  return (data.empty() ? home_dir() / ".local" / "share" : fs::path(data)) / "Velmora";
}

fs::path default_project_file() { return app_support_dir() / "last.vmproj.json"; }
fs::path ai_profile_file() { return app_support_dir() / "ai_profile.json"; }

std::pair<fs::path, fs::path> ensure_default_dirs() {
  const fs::path in = default_input_dir(), out = default_output_dir();
  std::error_code ec;
  fs::create_directories(in, ec);
  fs::create_directories(out, ec);
  return {in, out};
}

std::string default_pdf_name(std::optional<std::time_t> when) {
  const std::time_t t = when ? *when : std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
  return std::string("付款凭证_") + buf;
}

fs::path expand_user_path(const std::string& text) {
  fs::path p;
  if (text == "~") p = home_dir();
  else if (text.rfind("~/", 0) == 0) p = home_dir() / text.substr(2);
  else p = text;
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  // Normalising is purely textual: "/a/b/../c" becomes "/a/c" without looking at the disk, so the
  // path need not exist. If making it absolute failed, p is normalised as given.
  return (ec ? p : abs).lexically_normal();
}

}  // namespace velmora
