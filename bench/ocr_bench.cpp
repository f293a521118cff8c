// OCR of one phone screenshot (1080 × 2340) at the fast and the accurate level, on one thread:
// file decoding, detection on the scaled copy and recognition of every line, as item analysis
// runs it. The image is the bundled example "examples/shot_001_wechat.png" unless
// VELMORA_OCR_BENCH_IMAGE names another file. Run with --benchmark_repetitions=N to get the
// median; the models are loaded before timing starts. The allocator is set up as the program sets
// it up.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/memory_use.h"
#include "ocr/text_recognition.h"
#include "ocr/runtime_telemetry.h"

namespace {

std::filesystem::path bench_image() {
  if (const char* env = std::getenv("VELMORA_OCR_BENCH_IMAGE"); env && *env) return env;
  return std::filesystem::path(VELMORA_SOURCE_DIR) / "examples" / "shot_001_wechat.png";
}

void run(benchmark::State& state, bool accurate) {
  if (!velmora::available()) {
    state.SkipWithError("text recognition unavailable: run scripts/setup.sh");
    return;
  }
  const auto path = bench_image();
  std::size_t lines = 0;
  for (auto _ : state) {
    const auto result = velmora::recognize_lines_at(path, velmora::OCR_MAX_SIDE, accurate);
    lines = result.size();
    benchmark::DoNotOptimize(result.data());
  }
  state.counters["lines"] = static_cast<double>(lines);
  if (lines == 0) state.SkipWithError("nothing recognised");
}

void BM_OcrFast(benchmark::State& state) { run(state, false); }
void BM_OcrAccurate(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_OcrFast)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_OcrAccurate)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  velmora::switch_off_runtime_telemetry();
  velmora::tune_allocator();  // the program's own allocator set-up for batch work
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
