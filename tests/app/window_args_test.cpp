// What the window modes take from the argument list.
#include <gtest/gtest.h>

#include "app/window_args.h"
#include "core/locations.h"

namespace velmora {
namespace {

// One argument list with the result it must give. An empty optional means the parser must leave
// that field unset, which is different from an empty path.
struct WindowArgsCase {
  const char* name;
  std::vector<std::string> args;
  bool selftest;
  std::optional<std::string> selftest_path;
  std::optional<std::string> start_folder;
};

TEST(WindowArgs, ModesAndStartFolders) {
  // Home and working folder are read at run time, so the expected absolute paths hold on whichever
  // machine runs the test.
  const std::string home = home_dir().string();
  const std::string cwd = std::filesystem::current_path().string();
  // Rows come in groups: sources of the start folder, precedence between them, then the self-test.
  // An explicit --src wins wherever it stands, and the self-test accepts a folder only from there.
  // In the URL rows each escape is one byte, so %E6%8A%A5 together forms a single character, and
  // %2B becomes a plus sign.
  const std::vector<WindowArgsCase> cases{
      {"nothing opens no folder", {}, false, std::nullopt, std::nullopt},
      {"--src names the folder", {"--src", "~/票据"}, false, std::nullopt, home + "/票据"},
      {"a bare folder path is the start folder", {"/data/报销 十二月"}, false, std::nullopt, "/data/报销 十二月"},
      {"a relative bare path is made absolute", {"shots"}, false, std::nullopt, cwd + "/shots"},
      {"a file URL is decoded", {"file:///data/%E6%8A%A5%E9%94%80%20%E5%8D%81%E4%BA%8C%E6%9C%88"}, false, std::nullopt,
       "/data/报销 十二月"},
      {"a file URL may name localhost", {"file://localhost/tmp/a%2Bb"}, false, std::nullopt, "/tmp/a+b"},
      {"--src wins over a bare path", {"/bare", "--src", "/chosen"}, false, std::nullopt, "/chosen"},
      {"the value of --src is not bare", {"--src", "/chosen", "/bare"}, false, std::nullopt, "/chosen"},
      {"options are not folders", {"--frobnicate", "/bare"}, false, std::nullopt, "/bare"},
      {"self-test defaults its path", {"--ui-selftest"}, true, "/tmp/velmora_ui.png", std::nullopt},
      {"self-test path is made absolute", {"--ui-selftest", "t.png"}, true, cwd + "/t.png", std::nullopt},
      {"self-test takes --src", {"--ui-selftest", "/o/t.png", "--src", "/in"}, true, "/o/t.png", "/in"},
      {"self-test ignores bare paths", {"/bare", "--ui-selftest", "/o/t.png"}, true, "/o/t.png", std::nullopt},
  };
  for (const auto& c : cases) {
    const WindowArgs got = parse_window_args(c.args);
    EXPECT_EQ(got.selftest, c.selftest) << c.name;
    // Converted to strings so that the comparison covers both a missing path and the exact
    // spelling of a present one.
    EXPECT_EQ(got.selftest_path ? std::optional<std::string>(got.selftest_path->string()) : std::nullopt,
              c.selftest_path)
        << c.name;
    EXPECT_EQ(got.start_folder ? std::optional<std::string>(got.start_folder->string()) : std::nullopt,
              c.start_folder)
        << c.name;
  }
}

TEST(WindowArgs, FileUrls) {
  EXPECT_EQ(local_path_of_file_url("file:///a/b"), "/a/b");
  // The scheme is matched without regard to case.
  EXPECT_EQ(local_path_of_file_url("FILE:///a"), "/a");
  // A file on another host has no local path, so the result is empty, as it is for other schemes
  // and for plain paths.
  EXPECT_EQ(local_path_of_file_url("file://otherhost/a"), std::nullopt);
  EXPECT_EQ(local_path_of_file_url("http://x/a"), std::nullopt);
  EXPECT_EQ(local_path_of_file_url("file:///a%2"), "/a%2");  // a cut escape stays as written
  EXPECT_EQ(local_path_of_file_url("/plain/path"), std::nullopt);
}

// The word counts as a question only where an option could stand. After --src or --ui-selftest it
// is taken as that option's value, so no version is asked for.
TEST(WindowArgs, VersionIsNotAnOptionValue) {
  EXPECT_TRUE(window_version_asked({"--version"}));
  EXPECT_TRUE(window_version_asked({"/folder", "--version"}));
  EXPECT_FALSE(window_version_asked({"--src", "--version"}));
  EXPECT_FALSE(window_version_asked({"--ui-selftest", "--version"}));
  EXPECT_FALSE(window_version_asked({}));
}

}  // namespace
}  // namespace velmora
