// The amount cache: what amount reading found per file content, so that a second scan of the
// same image costs no recognition. One JSON object in "amount_cache.json" in the app-support
// folder; keys are chosen by the caller (item analysis uses "ocr13:" + content digest), values
// are entries with "value", "text", "signed", "confidence", "alt_value", "mismatch", "fragment",
// "txn", "when", "merchant" and "_text".
//
// `AmountCache` is the in-memory map shared by all analysis workers: every lookup, store and
// in-place update takes its one lock, and entries are handed out as copies. Insertion order is
// kept (an entry replaced under its key keeps its place), because saving keeps the newest ones.
// Loading is tolerant (a missing, unreadable or malformed file gives an empty cache) and saving
// rewrites the whole file atomically; neither throws.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "core/records.h"

namespace velmora {

/// A save trims the cache to its newest AMOUNT_CACHE_KEEP entries when it holds more than
/// AMOUNT_CACHE_LIMIT.
inline constexpr std::size_t AMOUNT_CACHE_LIMIT = 4000;
inline constexpr std::size_t AMOUNT_CACHE_KEEP = 3000;

/// app support / "amount_cache.json".
std::filesystem::path amount_cache_file();

class AmountCache {
public:
  AmountCache() = default;
  /// Takes the members of a JSON object as entries; anything else gives an empty cache.
  explicit AmountCache(const Json& entries);
  AmountCache(const AmountCache&) = delete;
  AmountCache& operator=(const AmountCache&) = delete;

  /// A copy of the entry under `key`, or absent.
  std::optional<Json> get(const std::string& key) const;
  /// Stores `entry` under `key`, replacing an earlier one in its place.
  void put(const std::string& key, Json entry);
  /// Overwrites the members "txn", "when" and "merchant" of an existing object entry with the
  /// given values that are not empty; false when there is no such entry.
  bool update_fields(const std::string& key, const std::string& txn, const std::string& when,
                     const std::string& merchant);
  /// Removes every entry.
  void clear();
  std::size_t size() const;
  /// A copy of all entries as one JSON object, in insertion order.
  Json snapshot() const;

  /// Lookups that found an entry with a non-zero value (answered without recognition), and
  /// recognition runs made for entries that were missing; for reports and tests.
  std::size_t hits() const { return hits_.load(); }
  std::size_t recognitions() const { return recognitions_.load(); }
  void count_hit() { ++hits_; }
  void count_recognition() { ++recognitions_; }

private:
  mutable std::mutex mutex_;
  Json entries_ = Json::object();
  std::atomic<std::size_t> hits_{0};
  std::atomic<std::size_t> recognitions_{0};
};

/// The entries of the cache file: the file's object, or an empty object when the file is
/// missing, unreadable, not JSON or not an object (one console line says why, except when missing).
Json load_cache(const std::filesystem::path& path = amount_cache_file());
/// Writes the cache as one line of UTF-8 JSON (non-ASCII unescaped) through an atomic write,
/// keeping only the newest 3000 entries when there are more than 4000. A failure prints
/// "保存金额缓存失败：<error>" and leaves the previous file intact.
void save_cache(const AmountCache& cache, const std::filesystem::path& path = amount_cache_file());
/// Same for an entries object.
void save_cache(const Json& entries, const std::filesystem::path& path = amount_cache_file());
/// Writes "{}" atomically; true on success.
bool clear_amount_cache(const std::filesystem::path& path = amount_cache_file());

}  // namespace velmora
