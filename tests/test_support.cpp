/*
 * Gives tests their own place on disk. enter_sandbox creates a root for the process and publishes
 * it through environment variables; sandbox_root reads it back, and each TempDir makes its folder
 * below it. The sandbox therefore has to be entered before the first TempDir is made.
 */
#include "test_support.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <unistd.h>

namespace velmora::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // The process id separates programs running at the same time, and the counter separates folders
  // within one process.
  static std::atomic<int> counter{0};
  std::random_device rd;
  path_ = sandbox_root() / ("t" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
                            std::to_string(rd() % 100000));
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken write permission off its folder, which would stop the removal. The error
  // code keeps both calls from throwing out of the destructor.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void write_file(const fs::path& path, const std::string& bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

fs::path sandbox_root() {
  const char* root = std::getenv("VELMORA_TEST_SANDBOX");
  // Without the variable the folders go to a fixed place in the system's temporary folder.
  return root ? fs::path(root) : fs::temp_directory_path() / "velmora_tests";
}

fs::path enter_sandbox(const std::string& prefix) {
  const fs::path root = fs::temp_directory_path() / (prefix + std::to_string(::getpid()));
  fs::create_directories(root / "home" / "Desktop");
  ::setenv("VELMORA_TEST_SANDBOX", root.c_str(), 1);
  ::setenv("HOME", (root / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "xdg_data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "xdg_config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root / "xdg_cache").c_str(), 1);
  ::setenv("VELMORA_APP_SUPPORT", (root / "app_support").c_str(), 1);
  return root;
}

}  // namespace velmora::testing
