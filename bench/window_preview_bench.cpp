// One canvas gesture's work in the window on a generated batch: plan the pages again, draw the
// preview pages from the preview-sized crops and turn them into images for the canvas. Prints the
// cold first preview (every crop decoded) and min / median / max of warm repeats.
//
//   window_preview_bench [ITEMS=200] [DPI=95] [REPEATS=15]
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "fixtures/synthetic_shots.h"
#include "ui/shell/app_controller.h"

using namespace velmora;

namespace {

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const double dpi = argc > 2 ? std::max(40.0, std::atof(argv[2])) : 95.0;
  const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 15;
  const auto folder = std::filesystem::temp_directory_path() / ("velmora_preview_bench_" + std::to_string(count));
  std::filesystem::create_directories(folder);
  auto project = std::make_shared<Project>();
  for (int i = 0; i < count; ++i) {
    project->items.push_back(testing::generated_item(folder, i));
  }
  PreviewCrops crops;
  auto gesture = [&] {
    auto shot = std::make_shared<Project>(*project);
    const std::any outcome = AppController::build_preview(shot, dpi, &crops, nullptr, {});
    return AppController::preview_images(outcome).size();
  };
  auto start = std::chrono::steady_clock::now();
  const std::size_t pages = gesture();
  const double cold = ms_since(start);
  const int decoded = crops.decodes();
  std::vector<double> warm;
  for (int i = 0; i < repeats; ++i) {
    // The gesture: one item moves by one slot, so the plan is made again.
    project->items[std::size_t(i) % project->items.size()].slot_hint = i % 4;
    start = std::chrono::steady_clock::now();
    gesture();
    warm.push_back(ms_since(start));
  }
  std::sort(warm.begin(), warm.end());
  std::printf("items %d  dpi %.0f  pages %zu (first 24 drawn)\n", count, dpi, pages);
  std::printf("cold first preview: %.1f ms (%d crops decoded)\n", cold, decoded);
  std::printf("warm gesture (replan + preview + canvas images): min %.1f  median %.1f  max %.1f ms over %d; decodes %d\n",
              warm.front(), warm[warm.size() / 2], warm.back(), repeats, crops.decodes() - decoded);
  return 0;
}
