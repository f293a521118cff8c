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

#include "test_support.h"
#include "ui/shell/theme.h"
#include "ui_test_registry.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const fs::path root = velmora::testing::enter_sandbox("velmora_ui_tests_");
  ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
  fs::create_directories(root / "runtime");
  fs::permissions(root / "runtime", fs::perms::owner_all);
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
