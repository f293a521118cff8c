// Ledger and audit costs: the ledger rows (a fresh page plan), the CSV bytes and the XLSX workbook
// for 50, 500 and 5,000 items, one audit line appended to a full trail (5,000 lines, the worst
// case: the line count is read on every append), and SHA-256 of a 64 MiB file in 1 MiB blocks.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/atomic_output.h"
#include "records/audit_trail.h"
#include "records/ledger.h"

namespace {

using namespace velmora;
namespace fs = std::filesystem;

// The static lambda runs on the first call only: it creates the directory and points
// VELMORA_APP_SUPPORT at its "support" folder. A benchmark that writes app-support files must
// therefore call this before it does so. The process id in the name keeps runs side by side out of
// each other's files.
fs::path scratch() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("velmora_records_bench_" + std::to_string(::getpid()));
    fs::create_directories(d);
    ::setenv("VELMORA_APP_SUPPORT", (d / "support").c_str(), 1);
    return d;
  }();
  return dir;
}

// The fixed seed makes each call with the same count return the same items, so repeated timings
// work on equal input. Path, size and transaction number follow the index and differ between
// items, while the digest is the same for all.
std::vector<ShotItem> make_items(int count) {
  std::mt19937 rng(11);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<ShotItem> items;
  for (int i = 0; i < count; ++i) {
    ShotItem it;
    it.path = "/batch/微信图片_" + std::to_string(20260000 + i) + ".png";
    it.width = 1170;
    it.height = 2532;
    it.size_bytes = 400000 + i;
    it.rect = RatioRect{0.02, 0.1, 0.98, 0.7};
    it.group = pick(0, 3) == 0 ? 1 : 0;
    it.amount = pick(100, 999999) / 100.0;
    // About one item in ten gets a positive signed amount, the rest a negative one.
    it.signed_ = pick(0, 9) == 0 ? it.amount : -it.amount;
    it.amount_conf = 0.9;
    it.kind = "微信支付";
    it.txn = "4200" + std::to_string(100000000 + i);
    it.when = "2026-09-11 16:41:20";
    it.merchant = "星巴克（国贸店）";
    it.subject = pick(0, 2) == 0 ? "差旅费" : "餐费";
    it.digest = std::string(32, 'a');
    items.push_back(std::move(it));
  }
  return items;
}

void BM_LedgerCsv(benchmark::State& state) {
  const auto items = make_items(static_cast<int>(state.range(0)));
  LayoutConfig layout;
  for (auto _ : state) {
    // The rows are built inside the loop, so the page plan counts towards the time; generating the
    // items does not.
    const Ledger ledger = build_rows(items, layout);
    const std::string csv = ledger_csv_text(ledger);
    benchmark::DoNotOptimize(csv.data());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LedgerCsv)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_LedgerXlsx(benchmark::State& state) {
  const auto items = make_items(static_cast<int>(state.range(0)));
  const fs::path path = scratch() / "ledger.xlsx";
  for (auto _ : state) export_xlsx(items, LayoutConfig{}, path);
}
BENCHMARK(BM_LedgerXlsx)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_AuditAppendToFullTrail(benchmark::State& state) {
  const auto items = make_items(50);
  const fs::path file = scratch() / "support" / "audit.jsonl";
  // One real record, repeated: a trail just at its limit.
  fs::remove(file);
  // Runs after the scratch() call above, which has already redirected the app-support folder, so
  // the record lands in the file read next.
  log_export(AUDIT_ACTION_PDF, "", items, -1.0, 5);
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  std::string full;
  // getline drops the newline, so it is added back. With a limit of 5,000 this makes 4,999 lines,
  // leaving room for exactly one append.
  for (int i = 0; i < MAX_AUDIT_LINES - 1; ++i) full += line + "\n";
  for (auto _ : state) {
    // The previous pass left a rolled trail, so the file is restored with the clock stopped. The
    // reported time covers two appends, not one.
    state.PauseTiming();
    atomic_write_bytes(file, full);
    state.ResumeTiming();
    benchmark::DoNotOptimize(log_export(AUDIT_ACTION_PDF, "", items, -1.0, 5).written);  // 5,000 lines
    benchmark::DoNotOptimize(log_export(AUDIT_ACTION_PDF, "", items, -1.0, 5).written);  // 5,001: rolls
  }
  state.counters["trail_MiB"] = static_cast<double>(full.size()) / 1048576.0;
}
BENCHMARK(BM_AuditAppendToFullTrail)->Unit(benchmark::kMillisecond);

void BM_Sha256File64MiB(benchmark::State& state) {
  const fs::path file = scratch() / "big.bin";
  // The library may call this function several times with growing iteration counts; the file is
  // written once and reused. 64 blocks of 1 MiB match the byte count reported below.
  if (!fs::exists(file)) {
    std::ofstream out(file, std::ios::binary);
    std::string block(1 << 20, '\0');
    std::mt19937 rng(3);
    for (int i = 0; i < 64; ++i) {
      for (auto& c : block) c = static_cast<char>(rng());
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  for (auto _ : state) benchmark::DoNotOptimize(sha256_file(file));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 64 * 1048576);
}
BENCHMARK(BM_Sha256File64MiB)->Unit(benchmark::kMillisecond);

}  // namespace

// Written out instead of BENCHMARK_MAIN so that the scratch directory can be removed after the
// last benchmark. The error_code overload keeps a failed removal from throwing.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(scratch(), ec);
  return 0;
}
