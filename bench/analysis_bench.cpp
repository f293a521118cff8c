// Batch analysis throughput: N generated phone screenshots analysed cold (empty scan cache) and
// warm (every file answered by the scan cache, read back from disk as after a restart), with
// 1, 2 and 4 workers, in files per second. Text recognition is off by default so the figures
// measure decoding, classification, crop detection and fingerprints; --ocr switches it on.
//
//   analysis_bench [--files N] [--ocr] [--keep DIR]
//
// Works in a temporary app-support folder and deletes it afterwards (unless --keep).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

#include "fixtures/synthetic_shots.h"
#include "pipeline/batch_analysis.h"
#include "pipeline/item_analysis.h"
#include "pipeline/scan_cache.h"
#include "ocr/runtime_telemetry.h"

namespace fs = std::filesystem;
using namespace velmora;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Run {
  double seconds = 0;
  std::uint64_t decodes = 0;
  std::size_t failed = 0;
};

Run run_once(const fs::path& folder, int workers, bool ocr) {
  BatchOptions options;
  options.use_text_recognition = ocr;
  options.max_workers = workers;
  load_scan_cache().forget();  // warm runs read the cache file like a new process would
  const std::uint64_t before = analysis_decode_count();
  const auto start = std::chrono::steady_clock::now();
  const auto [items, failed] = scan_and_detect(folder, CropConfig{}, Recursion::No, options);
  Run run;
  run.seconds = seconds_since(start);
  run.decodes = analysis_decode_count() - before;
  run.failed = failed.size();
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  velmora::switch_off_runtime_telemetry();
  int files = 200;
  bool ocr = false;
  std::string keep;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--files" && i + 1 < argc) files = std::atoi(argv[++i]);
    else if (arg == "--ocr") ocr = true;
    else if (arg == "--keep" && i + 1 < argc) keep = argv[++i];
    else {
      std::fprintf(stderr, "usage: analysis_bench [--files N] [--ocr] [--keep DIR]\n");
      return 2;
    }
  }
  const fs::path root = keep.empty() ? fs::temp_directory_path() / ("velmora_analysis_bench_" + std::to_string(getpid()))
                                     : fs::path(keep);
  const fs::path shots = root / "shots";
  fs::create_directories(shots);
  ::setenv("VELMORA_APP_SUPPORT", (root / "app_support").c_str(), 1);

  const testing::ShotStyle styles[] = {testing::ShotStyle::wechat, testing::ShotStyle::alipay,
                                       testing::ShotStyle::bank, testing::ShotStyle::other};
  const int sizes[][2] = {{1080, 2340}, {1170, 2532}, {1242, 2688}};
  const auto gen_start = std::chrono::steady_clock::now();
  for (int i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "shot_%03d.png", i);
    if (fs::exists(shots / name)) continue;
    testing::write_shot(shots / name, {styles[i % 4], sizes[i % 3][0], sizes[i % 3][1], i % 5 == 4, i});
  }
  std::printf("files: %d generated phone screenshots (%.1f s to generate), text recognition %s, %u processors\n",
              files, seconds_since(gen_start), ocr ? "on" : "off", std::thread::hardware_concurrency());
  std::printf("%-8s %-8s %10s %12s %10s %10s\n", "workers", "run", "seconds", "files/s", "decodes", "speed-up");
  for (const int workers : {1, 2, 4}) {
    std::error_code ec;
    fs::remove(scan_cache_file(), ec);
    const Run cold = run_once(shots, workers, ocr);
    const Run warm = run_once(shots, workers, ocr);
    const int effective = analysis_worker_count(static_cast<std::size_t>(files), std::thread::hardware_concurrency(),
                                                true, workers);
    std::printf("%d (%d)    %-8s %10.3f %12.1f %10llu\n", workers, effective, "cold", cold.seconds,
                files / cold.seconds, static_cast<unsigned long long>(cold.decodes));
    std::printf("%d (%d)    %-8s %10.3f %12.1f %10llu %9.1fx\n", workers, effective, "warm", warm.seconds,
                files / warm.seconds, static_cast<unsigned long long>(warm.decodes), cold.seconds / warm.seconds);
    if (cold.failed || warm.failed) std::printf("  failures: %zu cold, %zu warm\n", cold.failed, warm.failed);
  }
  std::printf("(workers: asked (effective, capped by the processors))\n");
  if (keep.empty()) fs::remove_all(root);
  return 0;
}
