/*
 * Checks how the program's folders are worked out from its own location, from environment
 * variables and from the desktop entry in user-dirs.dirs. VELMORA_APP_SUPPORT, XDG_DATA_HOME and
 * XDG_CONFIG_HOME must be set before these tests run, because the getenv results go straight into
 * strings and paths.
 */
#include "core/locations.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

TEST(Locations, ProgramFolder) {
  const auto dir = program_dir();
  ASSERT_TRUE(dir.has_value());
  EXPECT_TRUE(fs::exists(*dir / "core_tests")) << *dir;
  EXPECT_FALSE(installed_lib_dir().has_value()) << "a test program runs from the build tree";
}

TEST(Locations, InstalledFilesBesideTheProgram) {
  testing::TempDir prefix;
  fs::create_directories(prefix / "bin");
  EXPECT_FALSE(installed_lib_dir(prefix / "bin").has_value()) << "no lib/velmora: not installed";
  fs::create_directories(prefix / "lib" / "velmora");
  EXPECT_EQ(installed_lib_dir(prefix / "bin"), prefix / "lib" / "velmora");
  EXPECT_FALSE(installed_lib_dir(std::nullopt).has_value());
}

TEST(Locations, AppSupportFromEnvironment) {
  // Copied into a string at once, since the pointer from getenv may stop being valid after the
  // setenv calls below.
  const std::string saved = std::getenv("VELMORA_APP_SUPPORT");
  ::setenv("VELMORA_APP_SUPPORT", "  /tmp/vm_support  ", 1);
  EXPECT_EQ(app_support_dir(), fs::path("/tmp/vm_support"));
  EXPECT_EQ(default_project_file(), fs::path("/tmp/vm_support/last.vmproj.json"));
  ::setenv("VELMORA_APP_SUPPORT", " ", 1);
  // A value of nothing but spaces counts as unset, so the folder comes from XDG_DATA_HOME.
  EXPECT_EQ(app_support_dir(), fs::path(std::getenv("XDG_DATA_HOME")) / "Velmora");
  ::setenv("VELMORA_APP_SUPPORT", saved.c_str(), 1);
}

TEST(Locations, DesktopFromUserDirs) {
  const fs::path cfg = fs::path(std::getenv("XDG_CONFIG_HOME")) / "user-dirs.dirs";
  // Without the file the desktop falls back to the Desktop folder under home, so an earlier copy
  // has to go first.
  fs::remove(cfg);
  EXPECT_EQ(desktop_dir(), home_dir() / "Desktop");
  testing::write_file(cfg, "# comment\nXDG_DESKTOP_DIR=\"$HOME/桌面\"\n");
  EXPECT_EQ(desktop_dir(), home_dir() / "桌面");
  EXPECT_EQ(default_input_dir(), home_dir() / "桌面" / "待处理支付截图");
  const auto [in, out] = ensure_default_dirs();
  EXPECT_TRUE(fs::is_directory(in));
  EXPECT_TRUE(fs::is_directory(out));
  fs::remove(cfg);
}

TEST(Locations, DefaultPdfNameAndExpansion) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // 1767225600 is midnight UTC on 1 January 2026. A zone west of UTC would still be on 31
  // December, which is why the zone is fixed above.
  EXPECT_EQ(default_pdf_name(1767225600), "付款凭证_20260101");
  EXPECT_EQ(expand_user_path("~/x/../y"), home_dir() / "y");
  EXPECT_TRUE(expand_user_path("rel").is_absolute());
}

}  // namespace
}  // namespace velmora
