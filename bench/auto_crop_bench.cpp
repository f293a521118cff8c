// Decoding plus auto-crop detection of phone screenshots, and the detector alone on decoded
// images. Usage: velmora_crop_bench [benchmark flags] FILE...   (see auto_crop_bench.sh)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/records.h"
#include "crop/auto_crop.h"
#include "crop/crop_analysis.h"
#include "image/image_loading.h"

namespace {

// Four timings share two lists that main fills in the same order before any benchmark runs: paths
// for the loops that decode, and decoded images for the loops that must leave decoding out. Each
// loop walks its list with a wrapping index, so neither list may be empty; three files are visited
// as 0, 1, 2, 0, 1 and so on.
std::vector<std::string> g_files;
std::vector<velmora::RgbImage> g_images;

void BM_DecodeAndDetect(benchmark::State& state) {
  const velmora::CropConfig config;
  std::size_t i = 0;
  for (auto _ : state) {
    // The image is local to the iteration, so freeing it is timed along with decoding and
    // detection.
    const velmora::RgbImage image = velmora::load_image(g_files[i++ % g_files.size()]);
    benchmark::DoNotOptimize(velmora::detect_rect_ratios(image, config));
  }
}

void BM_DecodeOnly(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(velmora::load_image(g_files[i++ % g_files.size()]));
  }
}

void BM_AnalysisImageOnly(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(velmora::to_array(g_images[i++ % g_images.size()]));
  }
}

void BM_DetectOnly(benchmark::State& state) {
  const velmora::CropConfig config;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(velmora::detect_rect_ratios(g_images[i++ % g_images.size()], config));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The library takes its own flags out of argv and lowers argc, so the loop below treats whatever
  // is left as file names.
  benchmark::Initialize(&argc, argv);
  for (int i = 1; i < argc; ++i) g_files.emplace_back(argv[i]);
  if (g_files.empty()) {
    std::fprintf(stderr, "usage: %s [benchmark flags] FILE...\n", argv[0]);
    return 2;
  }
  for (const auto& file : g_files) g_images.push_back(velmora::load_image(file));
  std::fprintf(stderr, "%zu images, first %d x %d\n", g_images.size(), g_images[0].width, g_images[0].height);
  // Registration has to come before the run call. Of the five repetitions only aggregates such as
  // mean and median are reported.
  for (auto* b : {benchmark::RegisterBenchmark("decode_and_detect", BM_DecodeAndDetect),
                  benchmark::RegisterBenchmark("decode_only", BM_DecodeOnly),
                  benchmark::RegisterBenchmark("detect_only", BM_DetectOnly),
                  benchmark::RegisterBenchmark("analysis_image_only", BM_AnalysisImageOnly)}) {
    // Decoding runs on libvips' worker threads: time the whole process's CPU as well as the wall.
    b->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
