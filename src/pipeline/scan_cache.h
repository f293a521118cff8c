// The scan cache: a persistent map from one file, unchanged, analysed with given crop parameters,
// to the results of its analysis, so that a rescan of an unchanged folder decodes nothing. Kept
// in "scan_cache.json" in the app-support folder (compact JSON, oldest entry first), bounded to
// SCAN_CACHE_LIMIT entries in memory and on disk.
//
// Thread rules: one cache per process (`load_scan_cache`), loaded on first use and kept in
// memory; loading, every lookup, insertion (with its trimming) and saving take the cache's one
// mutex, so analysis workers may store results concurrently. Nothing here throws: a damaged file
// starts empty with one console line, a failed save prints one line.
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/records.h"

namespace velmora {

/// Format generation: entries of other generations never match again and age out.
inline constexpr const char* SCAN_CACHE_GENERATION = "v19";
/// Most entries kept in memory and written to disk.
inline constexpr std::size_t SCAN_CACHE_LIMIT = 4000;
/// Oldest entries dropped when an insertion goes beyond the limit.
inline constexpr std::size_t SCAN_CACHE_TRIM = 1000;
/// Revision of the detector's bottom blank trimming, stored in every entry as "trim_rev". Entries
/// without it (or with an older one) hold crops of an older detector and have their blank bottom
/// trimmed again after a hit; current entries are restored without decoding the image.
inline constexpr int SCAN_CACHE_TRIM_REVISION = 1;

/// The 20 crop parameters that change detected crops, joined with "|" (booleans "True"/"False",
/// numbers always with a decimal point); the first 10 hex digits of that text's MD5.
std::string crop_signature_text(const CropConfig& crop);
std::string crop_signature(const CropConfig& crop);
/// "v19|<path>|<whole seconds of mtime>|<size_bytes>|<signature>".
std::string scan_cache_key(const ShotItem& item, const std::string& signature);
/// app support / "scan_cache.json".
std::filesystem::path scan_cache_file();

/// The entry for an analysed item: "rect", "auto_rect" (the crop itself when there is none), every
/// cache field of the item field table in table order, and "trim_rev".
Json scan_cache_entry(const ShotItem& item);
/// Restores an analysed item from an entry: size, automatic crop (also as `rect`), every cache
/// field (defaults for missing or bad values), a fingerprint from an old-style type name, empty
/// note. False (item untouched) when the entry has no crop or no positive width, or is damaged.
bool restore_from_entry(ShotItem& item, const Json& entry);
/// True when the entry's crop came from an older blank trimming (see SCAN_CACHE_TRIM_REVISION).
bool entry_needs_trim(const Json& entry);

class ScanCache {
public:
  ScanCache() = default;
  ScanCache(const ScanCache&) = delete;
  ScanCache& operator=(const ScanCache&) = delete;

  /// The entry under `key` (loading the file on first use), or absent.
  std::optional<Json> find(const std::string& key);
  /// Stores `entry` under `key`: an existing key is replaced in place and keeps its age; beyond
  /// SCAN_CACHE_LIMIT entries the SCAN_CACHE_TRIM oldest are removed.
  void store(const std::string& key, Json entry);
  /// Writes the newest SCAN_CACHE_LIMIT entries atomically; nothing when never loaded. A failure
  /// prints "保存扫描缓存失败：…".
  void save();
  /// Loads the file now when not yet loaded.
  void ensure_loaded();
  std::size_t size();
  /// Keys, oldest first.
  std::vector<std::string> keys();
  /// Drops the in-memory map; the next use reads the file again (a restart, for tests).
  void forget();

private:
  void load_locked();
  void trim_locked();

  std::mutex mutex_;
  bool loaded_ = false;
  std::filesystem::path file_;
  std::deque<std::string> order_;  // oldest first
  std::unordered_map<std::string, Json> entries_;
};

/// The process's scan cache, loaded on first use.
ScanCache& load_scan_cache();
/// Writes the process's scan cache (when it was loaded).
void save_scan_cache();

}  // namespace velmora
