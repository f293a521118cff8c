/*
 * Checks how the log level is read, how lines are written and rotated, and what build and
 * exception texts look like. The log file lies in the application support folder and may already
 * hold lines, so the format checks look at the newest line and not at a line count.
 */
#include "core/logging.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/locations.h"
#include "test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

TEST(Logging, LevelFromEnvironment) {
  struct Row {
    const char* value;
    spdlog::level::level_enum level;
  };
  // Case and surrounding spaces are ignored, and an empty or unknown word gives info.
  const Row rows[] = {{"debug", spdlog::level::debug}, {" Warn ", spdlog::level::warn},
                      {"verbose", spdlog::level::info}, {"", spdlog::level::info},
                      {"FATAL", spdlog::level::critical}, {"notset", spdlog::level::trace}};
  for (const auto& r : rows) {
    ::setenv("VELMORA_LOG_LEVEL", r.value, 1);
    EXPECT_EQ(level_from_env(), r.level) << r.value;
  }
  ::unsetenv("VELMORA_LOG_LEVEL");
}

TEST(Logging, WritesFormattedLinesAndRotates) {
  auto log = get_logger("scan");
  log->info("重扫搬移：{} 张", 3);
  const fs::path file = app_support_dir() / "logs" / "velmora.log";
  ASSERT_TRUE(fs::exists(file));
  const auto lines = recent_lines(5);
  ASSERT_FALSE(lines.empty());
  const std::string& last = lines.back();
  EXPECT_NE(last.find(" INFO  [velmora.scan] 重扫搬移：3 张"), std::string::npos) << last;
  // The line opens with a 19-character date and time: index 4 is the dash after the year, and
  // index 19 is the space that follows the seconds.
  EXPECT_EQ(last[4], '-');
  EXPECT_EQ(last[19], ' ');

  const std::string big(4096, 'x');
  // The count is 1024 + 10 = 1034 messages of 4096 characters, a little over 4 MiB, which is
  // enough to force a rotation.
  for (int i = 0; i < 2 * 2097152 / 4096 + 10; ++i) log->info(big);
  EXPECT_TRUE(fs::exists(file.string() + ".1"));
  EXPECT_LT(fs::file_size(file), LOG_MAX_BYTES);
  EXPECT_LT(fs::file_size(file.string() + ".1"), LOG_MAX_BYTES);
  EXPECT_FALSE(fs::exists(file.string() + ".6"));
}

TEST(Logging, BuildInfoWithoutRepository) {
  testing::TempDir dir;
  const BuildInfo b = compute_build_info(dir.path());
  EXPECT_EQ(b.commit, "dev");
  EXPECT_FALSE(b.dirty);
  EXPECT_EQ(b.date, "");
  EXPECT_EQ(b.text, "v1.3.0 · dev");
  EXPECT_EQ(b.started.size(), 19u);
}

TEST(Logging, DescribeException) {
  EXPECT_EQ(describe_exception(std::runtime_error("坏了")), "runtime_error: 坏了");
}

}  // namespace
}  // namespace velmora
