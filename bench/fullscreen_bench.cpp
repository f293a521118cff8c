// "⤢ 全屏" in the window on a generated batch of PAGES pages (1080 × 2340 screenshots): the time
// from the click to the shown window, and the process's peak resident memory before and after.
// Run on the offscreen platform with a 1920 × 1200 screen:
//
//   QT_QPA_PLATFORM=offscreen:configfile=tests/ui/offscreen_screen.json build/bench/fullscreen_bench [PAGES=60]
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "fixtures/synthetic_shots.h"
#pragma push_macro("slots")
#undef slots
#include "layout/page_planning.h"
#pragma pop_macro("slots")
#include "ui/shell/app_controller.h"
#include "ui/canvas/fullscreen_pages.h"

using namespace velmora;

namespace {

double peak_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  const int wanted = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  QApplication app(argc, argv);
  const auto folder = std::filesystem::temp_directory_path() / "velmora_fullscreen_bench";
  const auto support = folder / "support";
  std::filesystem::create_directories(support);
  ::setenv("VELMORA_APP_SUPPORT", support.c_str(), 1);
  AppController controller{WindowStart{}};
  controller.open_url = [](const QUrl&) { return true; };
  controller.use_ocr = false;
  controller.did_finish_launching();
  controller.switches.auto_rename_prompted = true;
  // Screenshots are added until the layout has the pages asked for; they are generated once.
  for (int i = 0;; ++i) {
    std::vector<ShotItem> items = controller.project.items;
    if (!items.empty() && static_cast<int>(plan_layout(items, controller.project.layout).size()) >= wanted) break;
    controller.project.items.push_back(testing::generated_item(folder, i));
  }
  std::vector<ShotItem> items = controller.project.items;
  const std::size_t pages = plan_layout(items, controller.project.layout).size();
  const double before = peak_mb();
  QElapsedTimer clock;
  clock.start();
  controller.show_fullscreen_pages();
  // A loop of its own: quitting the application would close (and delete) the window first.
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (controller.canvas.fullscreen_window && controller.canvas.fullscreen_window->isVisible()) loop.quit();
  });
  poll.start(5);
  loop.exec();
  const double shown_ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  const QRect screen = fullscreen_geometry();
  if (!controller.canvas.fullscreen_window) {
    std::printf("no full-screen window: %s\n", controller.status_text().c_str());
    return 1;
  }
  std::printf("%zu pages (%zu screenshots) on a %d x %d screen: shown after %.0f ms; peak RSS %.0f MB before, %.0f MB after\n",
              pages, items.size(), screen.width(), screen.height(), shown_ms, before, peak_mb());
  controller.canvas.fullscreen_window->close();
  controller.will_terminate();
  return 0;
}
