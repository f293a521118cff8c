// Test entry point: every test program runs with HOME, the XDG folders and the app-support folder
// pointed at a private temporary folder, so no test can touch the user's real files.
#include <gtest/gtest.h>

#include <filesystem>

#include "ocr/runtime_telemetry.h"
#include "test_support.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  velmora::switch_off_runtime_telemetry();
  const fs::path root = velmora::testing::enter_sandbox("velmora_tests_");
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  std::error_code ec;
  fs::remove_all(root, ec);
  return status;
}
