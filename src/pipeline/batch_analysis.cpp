/*
 * Splits the chosen items into those restored from the scan cache and those that need analysis,
 * then runs the latter in a loop or on a small thread pool. Workers only fill in their own item
 * and its success flag; finished indices travel through a queue to the calling thread, which alone
 * collects failures, sightings and progress. The cache is saved and the profile written only after
 * the workers have been joined.
 */
#include "pipeline/batch_analysis.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "core/logging.h"
#include "core/memory_use.h"
#include "core/money.h"
#include "image/image_cache.h"
#include "ocr/text_recognition.h"
#include "pipeline/item_analysis.h"
#include "pipeline/scan_cache.h"
#include "learning/learning_profile.h"

namespace velmora {

namespace {

/// Fingerprints met in a run, in the order first met, with the paths that carried them.
class SeenTypes {
public:
  void note(const ShotItem& item) {
    if (item.fingerprint.empty()) return;
    // emplace leaves an existing entry alone, so `it` gives the position in order_ either way. The
    // name kept is the kind of the first item that had the fingerprint.
    auto [it, fresh] = index_.emplace(item.fingerprint, order_.size());
    if (fresh) order_.push_back({item.fingerprint, item.kind, {}});
    order_[it->second].paths.push_back(item.path);
  }
  void tell(Json& profile) const {
    for (const auto& seen : order_) note_seen(profile, seen.fingerprint, seen.paths, seen.name);
  }

private:
  struct Seen {
    std::string fingerprint;
    std::string name;
    std::vector<std::string> paths;
  };
  std::vector<Seen> order_;
  std::map<std::string, std::size_t> index_;
};

std::string progress_label(const ShotItem& item) {
  std::string label = item.kind.empty() ? item.name() : item.kind;
  if (item.amount != 0.0) label += " ¥" + format_money(item.amount);
  return label;
}

/// The single-item step: analyse, store in the scan cache, or record the failure on the item.
/// Returns false for a failed item. Never throws.
bool analyse_one(ShotItem& item, const CropConfig& crop, const std::string& signature, const AnalysisOptions& options) {
  try {
    // Analysis may leave a remark of its own on the item (a seal it could not draw).
    item.note.clear();
    analyze_item(item, crop, options);
    // Only a result with a crop is stored, so an item without one is analysed again in the next
    // run.
    if (item.rect) load_scan_cache().store(scan_cache_key(item, signature), scan_cache_entry(item));
    release_free_memory();
    return true;
  } catch (const std::exception& e) {
    item.note = std::string("读取失败：") + e.what();
  } catch (...) {
    item.note = "读取失败：未知错误";
  }
  release_free_memory();
  // Drops any crop present at the moment of failure, so a failed item does not look like a
  // finished one.
  item.rect.reset();
  get_logger("analysis")->warn("analysis failed for {}: {}", item.path, item.note);
  return false;
}

/// Hands every to-do item to `workers` threads and yields each finished index on the calling
/// thread, in the order they complete. Once `on_done` answers false no further results are
/// handled and items not yet started are left alone; items already running finish.
void run_pool(const std::vector<std::size_t>& todo, int workers, const std::function<void(std::size_t)>& work,
              const std::function<bool(std::size_t)>& on_done) {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::size_t> finished;
  // Each fetch_add hands out a different position, so no two workers ever get the same item.
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopping{false};
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      for (;;) {
        // Tested before a position is claimed, so a claimed item is always worked through and
        // queued.
        if (stopping.load()) return;
        const std::size_t k = next.fetch_add(1);
        if (k >= todo.size()) return;
        // Runs outside the lock so that items are analysed in parallel. `work` must not throw: an
        // exception leaving a thread ends the program, and an index that is never queued would
        // leave the calling thread waiting.
        work(todo[k]);
        {
          // The lock also makes what the worker wrote to its item visible to the thread that takes
          // the index out.
          std::lock_guard lock(mutex);
          finished.push_back(todo[k]);
        }
        ready.notify_one();
      }
    });
  }
  for (std::size_t handled = 0; handled < todo.size(); ++handled) {
    std::size_t index = 0;
    {
      std::unique_lock lock(mutex);
      ready.wait(lock, [&] { return !finished.empty(); });
      index = finished.front();
      finished.pop_front();
    }
    if (!on_done(index)) {
      stopping.store(true);
      break;
    }
  }
  // The threads use this function's locals by reference, so they must end before it returns, after
  // a stop as well.
  for (auto& t : threads) t.join();
}

}  // namespace

int analysis_worker_count(std::size_t to_do, unsigned processors, bool parallel, int limit) {
  if (!parallel || to_do <= 2) return 1;
  // Capped before the cast so the count fits an int. With 8 processors and a limit of 3 the result
  // is 3; a limit of 0 still gives one worker.
  const int cores = processors == 0 ? 2 : static_cast<int>(std::min(processors, 64u));
  return std::max(1, std::min({MAX_ANALYSIS_WORKERS, cores, limit}));
}

std::vector<std::string> analyze_items(std::vector<ShotItem>& items, const CropConfig& crop,
                                       const BatchOptions& options) {
  std::vector<std::size_t> targets;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (!options.only || options.only(items[i])) targets.push_back(i);
  const int total = static_cast<int>(targets.size());
  const std::string signature = crop_signature(crop);
  ScanCache& cache = load_scan_cache();
  SeenTypes seen;

  std::vector<std::size_t> todo;
  int hits = 0;
  for (std::size_t i : targets) {
    ShotItem& item = items[i];
    // An item with a manual crop, or one that already has a crop, skips the cache and is analysed
    // anew.
    if (!item.manual && !item.rect) {
      const auto entry = cache.find(scan_cache_key(item, signature));
      if (entry && restore_from_entry(item, *entry)) {
        // The crop was reset to the automatic one; remembered crops and their flags come anew.
        item.size_remembered = false;
        item.learned = false;
        apply_learned_offset(item, options.profile, crop);
        if (entry_needs_trim(*entry)) clean_stale_rect(item, crop);
        // Cache hits count as sightings too, so the profile hears of every type in the run, not
        // just the newly analysed ones.
        seen.note(item);
        ++hits;
        continue;
      }
    }
    todo.push_back(i);
  }
  if (hits > 0 && options.progress)
    options.progress(0, total,
                     "命中缓存 " + std::to_string(hits) + " 张，需要处理 " + std::to_string(todo.size()) + " 张");

  const AnalysisOptions analysis{options.profile, options.amount_cache, options.use_text_recognition};
  std::vector<std::string> failed;
  // Starts at the hits so that the count can reach the total: with 10 targets and 7 hits, the
  // first analysed item reports 8 of 10.
  int done = hits;
  const auto handle = [&](std::size_t index, bool ok) {
    ShotItem& item = items[index];
    if (!ok) failed.push_back(item.name());
    else seen.note(item);
    ++done;
    if (options.progress) options.progress(done, total, progress_label(item));
  };

  const int workers = analysis_worker_count(todo.size(), std::thread::hardware_concurrency(), options.parallel, options.max_workers);
  if (workers > 1) {
    // Not vector<bool>, which packs flags into shared bytes: workers writing neighbouring flags
    // would then race.
    std::vector<char> ok(items.size(), 0);
    run_pool(
        todo, workers, [&](std::size_t i) { ok[i] = analyse_one(items[i], crop, signature, analysis); },
        [&](std::size_t i) {
          handle(i, ok[i] != 0);
          // Items still running at a stop finish and can enter the cache, but are neither reported
          // nor listed as failed.
          return !(options.stop && options.stop());
        });
  } else {
    for (std::size_t i : todo) {
      if (options.stop && options.stop()) break;
      handle(i, analyse_one(items[i], crop, signature, analysis));
    }
  }

  // Also reached after a stop, so the work done so far is not lost.
  cache.save();
  if (options.profile) seen.tell(*options.profile);
  return failed;
}

std::pair<std::vector<ShotItem>, std::vector<std::string>> scan_and_detect(const std::filesystem::path& folder,
                                                                          const CropConfig& crop, Recursion recursive,
                                                                          const BatchOptions& options) {
  std::vector<ShotItem> items = scan_folder(folder, recursive);
  std::vector<std::string> failed = analyze_items(items, crop, options);
  return {std::move(items), std::move(failed)};
}

std::vector<std::string> redetect(std::vector<ShotItem>& items, const CropConfig& crop, bool only_manual,
                                  ImageCache* image_cache, const BatchOptions& options) {
  BatchOptions run = options;
  if (only_manual) {
    const auto outer = options.only;
    // The manual test is added to the caller's own filter. `outer` is a copy, so the new predicate
    // does not depend on the one it replaces.
    run.only = [outer](const ShotItem& item) { return item.manual && (!outer || outer(item)); };
  }
  std::vector<std::string> failed = analyze_items(items, crop, run);
  if (image_cache) image_cache->clear();
  return failed;
}

}  // namespace velmora
