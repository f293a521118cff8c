// Fixed folders and files of the system: the desktop folders for input and output, the
// app-support folder and the files kept in it, the default output name, and where the running
// program and the files installed with it are.
//
// Every function reads the environment when called, so tests can point HOME, the XDG folders and
// VELMORA_APP_SUPPORT at temporary folders. None of them throws.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace velmora {

/// The XDG desktop folder (~/.config/user-dirs.dirs), else ~/Desktop.
std::filesystem::path desktop_dir();
/// Desktop / "待处理支付截图".
std::filesystem::path default_input_dir();
/// Desktop / "支付截图排版输出".
std::filesystem::path default_output_dir();
/// $VELMORA_APP_SUPPORT (trimmed, when not empty), else ${XDG_DATA_HOME:-~/.local/share}/Velmora.
std::filesystem::path app_support_dir();
/// app support / "last.vmproj.json".
std::filesystem::path default_project_file();
/// app support / "ai_profile.json".
std::filesystem::path ai_profile_file();
/// Creates both default folders when missing; failures are ignored.
std::pair<std::filesystem::path, std::filesystem::path> ensure_default_dirs();
/// "付款凭证_" + the local date (YYYYMMDD) of `when` (default now).
std::string default_pdf_name(std::optional<std::time_t> when = std::nullopt);
/// Expands a leading "~" and makes the path absolute (lexically normalised).
std::filesystem::path expand_user_path(const std::string& text);
/// The home folder ($HOME, else the password database).
std::filesystem::path home_dir();
/// The folder of the running program (where /proc/self/exe points); absent when it cannot be read.
std::optional<std::filesystem::path> program_dir();
/// The private files installed with the program in `program` (ONNX Runtime, the OCR models):
/// "../lib/velmora" from it, when that folder exists, as in the Debian package or after
/// `cmake --install`. Absent for a program run from its build tree: only such a program may look
/// into the source tree and third_party/.
std::optional<std::filesystem::path> installed_lib_dir(const std::optional<std::filesystem::path>& program = program_dir());

}  // namespace velmora
