// Page planning for 50, 500 and 5,000 items: the window replans after every gesture, so planning
// 500 items must stay within a few milliseconds, and the cost must grow no worse than n log n.
//
// The project mixes what real batches hold: portrait phone crops of both frames, some landscape
// receipts, a few e-invoices taking whole frames, enlarged items, and items dragged to cells.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "layout/page_planning.h"

namespace {

using namespace velmora;

std::vector<ShotItem> make_project(int count) {
  std::mt19937 rng(7);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<ShotItem> items;
  items.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    ShotItem it;
    it.path = "/batch/IMG_" + std::to_string(1000 + i) + ".png";
    const int kind = pick(0, 19);
    if (kind < 14) {  // portrait phone screenshot
      it.width = 1170;
      it.height = 2532;
      it.rect = RatioRect{0.02, 0.1, 0.98, 0.7};
    } else if (kind < 18) {  // landscape receipt
      it.width = 2400;
      it.height = 1000;
      it.rect = RatioRect{0.0, 0.0, 1.0, 1.0};
    } else {  // e-invoice
      it.width = 1654;
      it.height = 1169;
      it.rect = RatioRect{0.0, 0.0, 1.0, 1.0};
      it.full_bleed = pick(0, 1) == 1;
    }
    it.group = pick(0, 3) == 0 ? 1 : 0;
    if (pick(0, 14) == 0) it.scale = 1.5;
    if (pick(0, 19) == 0) it.slot_hint = pick(0, count);
    it.amount = pick(100, 99999) / 100.0;
    it.signed_ = -it.amount;
    items.push_back(std::move(it));
  }
  return items;
}

void BM_PlanLayout(benchmark::State& state) {
  std::vector<ShotItem> items = make_project(static_cast<int>(state.range(0)));
  LayoutConfig config;
  config.caption = "index_name";
  std::size_t pages = 0;
  for (auto _ : state) {
    const auto plans = plan_layout(items, config);
    pages = plans.size();
    benchmark::DoNotOptimize(plans.data());
  }
  state.counters["pages"] = static_cast<double>(pages);
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_PlanLayout)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
