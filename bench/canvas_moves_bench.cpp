// What one canvas gesture costs the window controller on a large project, without the preview
// (the scheduled preview never runs: no event loop turns here): a swap of two images in different
// frames (`handle_move`), an arrow-key step (`nudge_item`) and the lock guard of an image in a
// locked frame. Each gesture includes its undo step, order write-back, list reload and statistics.
//
//   QT_QPA_PLATFORM=offscreen canvas_moves_bench [ITEMS=200] [ROUNDS=60]
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ui/shell/app_controller.h"
#include "ui/actions/dialogs.h"
#include "ui/canvas/page_view.h"
#pragma push_macro("slots")
#undef slots
#include "ui/canvas_plans.h"
#pragma pop_macro("slots")

using namespace velmora;

namespace {

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void report(const char* what, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::printf("%-28s min %7.2f ms  median %7.2f ms  max %7.2f ms  (%zu runs)\n", what, v.front(), v[v.size() / 2],
              v.back(), v.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(4, std::atoi(argv[1])) : 200;
  const int rounds = argc > 2 ? std::max(3, std::atoi(argv[2])) : 60;
  const std::filesystem::path home = std::filesystem::temp_directory_path() / "velmora_canvas_moves_bench";
  std::filesystem::create_directories(home / "support");
  ::setenv("VELMORA_APP_SUPPORT", (home / "support").c_str(), 1);
  ::setenv("HOME", home.c_str(), 1);
  QApplication app(argc, argv);
  set_dialogs_answer_first(true);
  AppController controller{WindowStart{}};
  controller.open_url = [](const QUrl&) { return true; };
  controller.use_ocr = false;
  controller.did_finish_launching();
  controller.project.items = testing::cropped_items(count, true);
  controller.reload_list();
  const std::string first = controller.project.items[0].path;   // page 1, upper frame

  std::vector<double> moves, nudges, guards;
  for (int r = 0; r < rounds; ++r) {
    auto start = std::chrono::steady_clock::now();
    controller.handle_move(first, 0, r % 2 ? 0 : 1, 0);  // swap across the frames and back
    moves.push_back(ms_since(start));
    if (controller.history.undo_stack.empty() || controller.history.undo_stack.back().label != "互换两张图") {
      std::fprintf(stderr, "no swap: %s\n", controller.status_text().c_str());
    }
  }
  for (int r = 0; r < rounds; ++r) {
    auto start = std::chrono::steady_clock::now();
    controller.nudge_item(first, r % 2 ? -1 : 1, 0);
    nudges.push_back(ms_since(start));
  }
  controller.page_view()->toggle_lock(0, 0);
  controller.page_view()->toggle_lock(0, 1);
  for (int r = 0; r < rounds; ++r) {
    auto start = std::chrono::steady_clock::now();
    if (!controller.lock_guard(first)) std::fprintf(stderr, "the lock guard let a locked image through\n");
    guards.push_back(ms_since(start));
  }
  std::printf("%d items\n", count);
  report("handle_move (swap)", moves);
  report("nudge_item (arrow key)", nudges);
  report("lock guard (locked frame)", guards);
  controller.join_workers();
  std::filesystem::remove_all(home);
  return 0;
}
