/*
 * Turns the raw argument list of the window modes into a start folder and a self-test output path.
 * Options are looked up by their first occurrence, and a bare argument counts only when no folder
 * was given by option and no self-test runs. Folder texts go through file-URL decoding first and
 * are otherwise taken as plain paths.
 */
#include "app/window_args.h"

#include <algorithm>
#include <cctype>

#include "core/locations.h"

namespace velmora {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> value_after(const std::vector<std::string>& args, const std::string& option) {
  const auto it = std::find(args.begin(), args.end(), option);
  if (it == args.end() || it + 1 == args.end()) return std::nullopt;
  return *(it + 1);
}

std::filesystem::path folder_of(const std::string& text) {
  if (auto local = local_path_of_file_url(text)) return expand_user_path(*local);
  return expand_user_path(text);
}

}  // namespace

std::optional<std::string> local_path_of_file_url(const std::string& url) {
  const std::string scheme = "file://";
  if (url.size() < scheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return std::nullopt;
  }
  std::string rest = url.substr(scheme.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::string host = rest.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  rest = rest.substr(slash);
  // The query and fragment are cut before decoding, so an encoded %3F or %23 still ends up in the
  // path as a real '?' or '#'.
  if (const std::size_t cut = rest.find_first_of("?#"); cut != std::string::npos) rest.resize(cut);
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // "%20" becomes 2 * 16 + 0 = 32, a blank. A '%' without two hex digits after it is kept as it
    // stands, and i + 2 < size keeps both look-aheads inside the text.
    if (rest[i] == '%' && i + 2 < rest.size() && hex_digit(rest[i + 1]) >= 0 && hex_digit(rest[i + 2]) >= 0) {
      path += char(hex_digit(rest[i + 1]) * 16 + hex_digit(rest[i + 2]));
      i += 2;
    } else {
      path += rest[i];
    }
  }
  return path;
}

bool window_version_asked(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--src" || args[i] == "--ui-selftest") {
      ++i;
    } else if (args[i] == "--version") {
      return true;
    }
  }
  return false;
}

WindowArgs parse_window_args(const std::vector<std::string>& args) {
  WindowArgs out;
  out.selftest = std::find(args.begin(), args.end(), "--ui-selftest") != args.end();
  if (auto src = value_after(args, "--src")) out.start_folder = folder_of(*src);
  // Returns before the search for a bare argument, so in self-test mode only --src can set the
  // folder.
  if (out.selftest) {
    out.selftest_path = expand_user_path(value_after(args, "--ui-selftest").value_or(DEFAULT_SELFTEST_PATH));
    return out;
  }
  if (out.start_folder) return out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--src") {
      ++i;  // its value is not a bare argument
      continue;
    }
    if (a.empty() || a[0] == '-') continue;
    out.start_folder = folder_of(a);
    break;
  }
  return out;
}

}  // namespace velmora
