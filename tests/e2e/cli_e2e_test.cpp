// Runs the built velmora program as a user would and checks its lines and exit statuses.
#include <gtest/gtest.h>

#include "core/child_process.h"
#include "test_support.h"

namespace velmora {
namespace {

// Puts the program path in front as argv[0], so tests list just the arguments.
ChildResult velmora(std::vector<std::string> args) {
  args.insert(args.begin(), VELMORA_BINARY);
  ChildOptions o;
  o.argv = args;
  o.timeout_seconds = 120;
  return run_child(o);
}

TEST(CliE2E, HelpWinsAndVersion) {
  // Help is answered before the other arguments are acted on, so the source folder /x is never
  // reported as missing.
  for (auto args : {std::vector<std::string>{"--help"}, {"--cli", "-h"}, {"--cli", "--src", "/x", "--help"}}) {
    const auto r = velmora(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("入口：\n\n", 0), 0u) << r.out.substr(0, 40);
    EXPECT_NE(r.out.find("付款截图批量裁剪 + A4 排版（命令行模式）"), std::string::npos);
    EXPECT_NE(r.out.find("裁剪"), std::string::npos);
    EXPECT_NE(r.out.find("--allow-duplicates"), std::string::npos);
  }
  const auto v = velmora({"--cli", "--version"});
  EXPECT_EQ(v.status, 0);
  // Compares the whole output, so a new version number has to be changed here and in the window
  // mode test below.
  EXPECT_EQ(v.out, "velmora 1.3.0\n");
}

TEST(CliE2E, BadInputStatuses) {
  testing::TempDir dir;
  const auto unknown = velmora({"--cli", "--frobnicate"});
  // Status 2 means arguments that cannot be used, including a source folder that does not exist.
  // An existing folder without images is scanned first and ends with status 1.
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("usage"), std::string::npos);
  EXPECT_EQ(velmora({"--cli", "--sort", "colour"}).status, 2);

  const auto missing = velmora({"--cli", "--src", "/definitely/missing", "--out", dir.path().string()});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("找不到文件夹：/definitely/missing"), std::string::npos) << missing.err;

  const auto empty = velmora({"--cli", "--src", dir.path().string(), "--out", (dir / "out").string()});
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.out.find("扫描：" + dir.path().string()), std::string::npos);
  EXPECT_NE(empty.err.find("这个文件夹里没有找到图片。"), std::string::npos) << empty.err;
}

TEST(CliE2E, WindowModesAnswerTheVersion) {
  // None of these lists has --cli; the version must still be printed and the program end, even
  // after a self-test option or a folder.
  for (auto args : {std::vector<std::string>{"--version"}, {"--ui-selftest", "x.png", "--version"}, {"/a/folder", "--version"}}) {
    const auto r = velmora(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "velmora 1.3.0\n");
  }
}

}  // namespace
}  // namespace velmora
