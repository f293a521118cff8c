// Entry point of the window tests: a sandbox for HOME, the XDG folders and the app-support
// folder (as every test program has), one QApplication with the window's theme, then the test
// classes — all of them, or the one named by the first argument (CTest runs each on its own).
#include <QApplication>
#include <QTest>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "ui/theme.h"
#include "ui_test_registry.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const fs::path root = fs::temp_directory_path() / ("velmora_ui_tests_" + std::to_string(::getpid()));
  fs::create_directories(root / "home" / "Desktop");
  ::setenv("VELMORA_TEST_SANDBOX", root.c_str(), 1);
  ::setenv("HOME", (root / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "xdg_data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "xdg_config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root / "xdg_cache").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
  fs::create_directories(root / "runtime");
  fs::permissions(root / "runtime", fs::perms::owner_all);
  ::setenv("VELMORA_APP_SUPPORT", (root / "app_support").c_str(), 1);
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

  std::string only;
  if (argc > 1 && argv[1][0] != '-') {
    only = argv[1];
    for (int i = 1; i + 1 < argc; ++i) argv[i] = argv[i + 1];
    --argc;
  }
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  velmora::theme::apply_theme(app);

  int status = 0;
  int ran = 0;
  for (const auto& entry : velmora::ui_test_registry()) {
    if (!only.empty() && only != entry.name) continue;
    ++ran;
    QObject* test = entry.make();
    status |= QTest::qExec(test, argc, argv);
    delete test;
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  if (ran == 0) {
    std::fprintf(stderr, "no test class named %s\n", only.c_str());
    return 1;
  }
  return status;
}
