/*
 * Checks the built-in settings and the file that overrides them. The file is merged over the
 * built-in values group by group, and the report marks what was changed. All tests use the same
 * file path, so the fixture deletes the file after each one; a leftover would change the result of
 * the next.
 */
#include "core/tunables.h"

#include <gtest/gtest.h>

#include "core/locations.h"
#include "test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

class Tunables : public ::testing::Test {
protected:
  fs::path file = app_support_dir() / "配置文件" / "defaults.json";
  void TearDown() override { fs::remove(file); }
};

TEST_F(Tunables, BuiltinReport) {
  fs::remove(file);
  const std::string d = describe();
  // Searching backwards from position 0 can match at the start alone, so this tests that the
  // report begins with the text.
  EXPECT_EQ(d.rfind("[layout]\n   auto_min_display_mm    = 19.0\n", 0), 0u) << d.substr(0, 80);
  EXPECT_EQ(d.find("覆盖"), std::string::npos);
  EXPECT_NE(d.find("   max_auto_cols          = 5\n"), std::string::npos);
  EXPECT_NE(d.find("   temp_prefix            = .velmora_tmp_"), std::string::npos);
  EXPECT_NE(d.back(), '\n');
}

TEST_F(Tunables, OverrideFile) {
  testing::write_file(file, R"({"export": {"jpeg_quality": 85}, "layout": 3, "junk": {"a": 1}})");
  const auto e = effective("export");
  EXPECT_EQ(e["text_strip_dpi"], 600);
  // The override replaces this one key, and text_strip_dpi above keeps its built-in 600.
  EXPECT_EQ(e["jpeg_quality"], 85);
  const std::string d = describe();
  EXPECT_NE(d.find("[export]（有用户覆盖）\n"), std::string::npos) << d;
  EXPECT_NE(d.find("   jpeg_quality           = 85 *覆盖*"), std::string::npos) << d;
  EXPECT_NE(d.find("[layout]\n"), std::string::npos) << "a non-object group counts as absent";
  // A group that has no built-in values is still passed through from the file.
  EXPECT_EQ(effective("junk")["a"], 1);
}

TEST_F(Tunables, BrokenOverrideFileIsIgnored) {
  for (const char* text : {"[1, 2]", "not json", ""}) {
    testing::write_file(file, text);
    EXPECT_TRUE(user_overrides().empty()) << text;
    // 92 is the built-in value, so a file that cannot be used has no effect at all.
    EXPECT_EQ(effective("export")["jpeg_quality"], 92) << text;
    EXPECT_EQ(describe().find("覆盖"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace velmora
