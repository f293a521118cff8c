/*
 * Holds amount reading results in one JSON object behind a mutex and moves that object to and from
 * disk as a whole. load_cache returns plain JSON for the AmountCache constructor, workers then
 * exchange copies through get and put, and save_cache writes a snapshot. File errors end as
 * console lines, so a broken cache costs repeated recognition and not a failed scan.
 */
#include "fields/amount_cache.h"

#include <fstream>
#include <iostream>
#include <sstream>

#include "core/atomic_output.h"
#include "core/json_values.h"
#include "core/locations.h"

namespace velmora {

std::filesystem::path amount_cache_file() { return app_support_dir() / "amount_cache.json"; }

AmountCache::AmountCache(const Json& entries) {
  if (entries.is_object()) entries_ = entries;
}

std::optional<Json> AmountCache::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return *it;
}

void AmountCache::put(const std::string& key, Json entry) {
  std::lock_guard lock(mutex_);
  entries_[key] = std::move(entry);
}

bool AmountCache::update_fields(const std::string& key, const std::string& txn, const std::string& when,
                                const std::string& merchant) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  // Named members can only be set on an object, so an entry of another type is reported like a
  // missing one.
  if (it == entries_.end() || !it->is_object()) return false;
  if (!txn.empty()) (*it)["txn"] = txn;
  if (!when.empty()) (*it)["when"] = when;
  if (!merchant.empty()) (*it)["merchant"] = merchant;
  return true;
}

void AmountCache::clear() {
  std::lock_guard lock(mutex_);
  // Resets to an empty object, not null, and leaves the hit and recognition counters running.
  entries_ = Json::object();
}

std::size_t AmountCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

Json AmountCache::snapshot() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

Json load_cache(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return Json::object();
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("无法打开 " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    Json data = parse_json(text.str());
    if (!data.is_object()) throw std::runtime_error("内容不是对象");
    return data;
  } catch (const std::exception& error) {
    std::cout << "读取金额缓存失败，从空缓存开始：" << error.what() << std::endl;
    return Json::object();
  }
}

void save_cache(const Json& entries, const std::filesystem::path& path) {
  try {
    Json out = entries.is_object() ? entries : Json::object();
    if (out.size() > AMOUNT_CACHE_LIMIT) {
      Json kept = Json::object();
      // Iteration starts with the oldest entry, so the surplus is skipped from the front: 4001
      // entries skip 1001 and keep 3000, while exactly 4000 are all written. Only this copy
      // shrinks, not the cache in memory.
      std::size_t skip = out.size() - AMOUNT_CACHE_KEEP;
      for (auto it = out.begin(); it != out.end(); ++it) {
        if (skip > 0) {
          --skip;
          continue;
        }
        kept[it.key()] = it.value();
      }
      out = std::move(kept);
    }
    atomic_write_text(path, dump_json(out, -1));
  } catch (const std::exception& error) {
    std::cout << "保存金额缓存失败：" << error.what() << std::endl;
  }
}

// The lock is released once the snapshot is taken, so workers are not held up by the disk.
void save_cache(const AmountCache& cache, const std::filesystem::path& path) { save_cache(cache.snapshot(), path); }

// Affects the file alone: an AmountCache in memory keeps its entries, and saving it later writes
// them back unless clear is called too.
bool clear_amount_cache(const std::filesystem::path& path) {
  try {
    atomic_write_text(path, "{}");
    return true;
  } catch (const std::exception& error) {
    std::cout << "清空金额缓存失败：" << error.what() << std::endl;
    return false;
  }
}

}  // namespace velmora
