// Test entry point: every test program runs with HOME, the XDG folders and the app-support folder
// pointed at a private temporary folder, so no test can touch the user's real files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const fs::path root = fs::temp_directory_path() / ("velmora_tests_" + std::to_string(::getpid()));
  fs::create_directories(root / "home" / "Desktop");
  ::setenv("VELMORA_TEST_SANDBOX", root.c_str(), 1);
  ::setenv("HOME", (root / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "xdg_data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "xdg_config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root / "xdg_cache").c_str(), 1);
  ::setenv("VELMORA_APP_SUPPORT", (root / "app_support").c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  std::error_code ec;
  fs::remove_all(root, ec);
  return status;
}
