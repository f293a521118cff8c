// Helpers shared by every test program: a private temporary folder per test and small file helpers.
#pragma once

#include <filesystem>
#include <string>

namespace velmora::testing {

/// A fresh empty folder that is removed when the object goes out of scope.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
  std::filesystem::path path_;
};

/// Writes bytes to a file, creating its folder.
void write_file(const std::filesystem::path& path, const std::string& bytes);
/// Reads a whole file; empty text when it cannot be read.
std::string read_file(const std::filesystem::path& path);
/// The folder every test program's HOME, XDG folders and VELMORA_APP_SUPPORT point into.
std::filesystem::path sandbox_root();
/// Creates a private sandbox named `prefix` + the process id in the temporary folder and points
/// VELMORA_TEST_SANDBOX, HOME (with a Desktop), the XDG folders and VELMORA_APP_SUPPORT into it;
/// returns its root, which the test program removes at the end.
std::filesystem::path enter_sandbox(const std::string& prefix);

}  // namespace velmora::testing
