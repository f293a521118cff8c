// Batch analysis: runs item analysis over a list of items. Items whose file and crop parameters
// are unchanged are restored from the scan cache; the rest are analysed on at most
// MAX_ANALYSIS_WORKERS threads (never more than the machine's processors), progress is reported
// after every item, failed files are collected, new results go into the scan cache, and the
// learning profile finally hears which screenshot types were seen.
//
// Thread rules: call from one thread at a time. Workers exist only while `analyze_items` runs,
// each works on its own item; results, the error list, the seen list, progress and the stop
// predicate are handled on the calling thread. The profile is only read by the workers and
// written (sightings) after they have all finished; the amount cache guards itself.
// Nothing here throws: a per-item failure becomes the item's note "读取失败：…" and a name in the
// returned list.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/progress.h"
#include "core/records.h"
#include "pipeline/folder_scan.h"

namespace velmora {

class AmountCache;
class ImageCache;

/// Most analysis threads, so that recognition and decoding do not swamp the machine.
inline constexpr int MAX_ANALYSIS_WORKERS = 4;

/// How a batch is analysed; every member has a working default.
struct BatchOptions {
  /// Learning profile: remembered crops are applied from it and sightings noted into it. None:
  /// no learned crops, nothing noted.
  Json* profile = nullptr;
  /// Called with (done, total, label): first the cache-hit message, then after every item.
  ProgressFn progress;
  /// Asked before each item (one thread) or after each result (workers); true stops the run.
  StopFn stop;
  /// When set, only the items for which it answers true are handled.
  std::function<bool(const ShotItem&)> only;
  /// Shared amount cache; none: amounts are read afresh and not remembered.
  AmountCache* amount_cache = nullptr;
  /// Read amounts and transaction fields by text recognition.
  bool use_text_recognition = true;
  /// Use worker threads when more than two items are to be analysed.
  bool parallel = true;
  /// Upper bound on the worker threads (1..MAX_ANALYSIS_WORKERS), for callers that must leave
  /// processors to other work and for benchmarks.
  int max_workers = MAX_ANALYSIS_WORKERS;
};

/// Number of analysis threads: 1 without `parallel` or with two or fewer items to do; else
/// max(1, min(limit, 4, processors)), taking 2 when `processors` is 0 (unknown).
int analysis_worker_count(std::size_t to_do, unsigned processors, bool parallel = true,
                          int limit = MAX_ANALYSIS_WORKERS);

/// Analyses `items` in place (see the file comment) and returns the names of the failed files.
std::vector<std::string> analyze_items(std::vector<ShotItem>& items, const CropConfig& crop,
                                       const BatchOptions& options = {});

/// Scans `folder` and analyses every file found: (items, names of the failed files).
std::pair<std::vector<ShotItem>, std::vector<std::string>> scan_and_detect(const std::filesystem::path& folder,
                                                                          const CropConfig& crop,
                                                                          Recursion recursive = Recursion::No,
                                                                          const BatchOptions& options = {});

/// Analyses the items again (only those with a manual crop when `only_manual`), then empties the
/// image cache (when given).
std::vector<std::string> redetect(std::vector<ShotItem>& items, const CropConfig& crop, bool only_manual,
                                  ImageCache* image_cache, const BatchOptions& options = {});

}  // namespace velmora
