/*
 * Keeps analysis results as JSON entries under a key built from path, modification time, size and
 * a digest of the crop settings. A changed file or setting gives a different key, so stale results
 * are missed rather than compared. Entries live in a hash map beside a queue of keys in age order,
 * and both change together under one mutex. The first access reads the file, and new entries reach
 * the disk only when a save is requested.
 */
#include "pipeline/scan_cache.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include <openssl/evp.h>

#include "core/atomic_output.h"
#include "core/field_table.h"
#include "core/json_values.h"
#include "core/locations.h"
#include "core/logging.h"
#include "learning/learning_profile.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

// Both streams are flushed so this line appears in the right place among messages on stderr.
void console_line(const std::string& text) {
  std::fflush(stderr);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Gives lower-case hex, or empty text when a digest step fails.
std::string md5_hex(const std::string& text) {
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), text.data(), text.size()) != 1 || EVP_DigestFinal_ex(ctx.get(), md, &len) != 1)
    return {};
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    // High half first: byte 0xA7 becomes "a7".
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

// These spellings go into the crop signature, so changing them would make existing entries
// unreachable.
std::string word(bool value) { return value ? "True" : "False"; }

Json rect_json(const RatioRect& r) { return Json::array({r[0], r[1], r[2], r[3]}); }

/// The stored value of a cache field converted by the field table; its default when missing,
/// null or not convertible.
Json field_value(const FieldSpec& desc, const Json& entry) {
  const auto it = entry.find(desc.name);
  if (it == entry.end() || it->is_null()) return desc.default_value;
  try {
    Json v = coerce(desc, *it);
    // A conversion that yields null also falls back to the default.
    return v.is_null() ? desc.default_value : v;
  } catch (const ConversionError&) {
    return desc.default_value;
  }
}

}  // namespace

std::string crop_signature_text(const CropConfig& c) {
  // Order and number format are part of the cache key. Moving, adding or reformatting a part
  // changes the signature, and entries stored under the old one are no longer found.
  const std::string parts[] = {
      std::to_string(c.ink_tol),
      format_double(c.row_thr),
      format_double(c.col_thr),
      format_double(c.min_run_ratio),
      format_double(c.gap_ratio),
      word(c.trim_top_chrome),
      format_double(c.chrome_max_height_ratio),
      format_double(c.chrome_height_gain),
      format_double(c.max_chrome_ratio),
      word(c.force_status_bar),
      format_double(c.status_ratio),
      word(c.trim_bottom_sparse),
      format_double(c.bottom_sparse_mean),
      format_double(c.bottom_sparse_peak),
      word(c.trim_blank),
      format_double(c.blank_max),
      std::to_string(c.blank_keep_px),
      std::to_string(c.pad_px),
      format_double(c.pad_ratio),
      word(c.rotate_landscape),
  };
  std::string text;
  for (const auto& p : parts) {
    if (!text.empty()) text += '|';
    text += p;
  }
  return text;
}

std::string crop_signature(const CropConfig& crop) { return md5_hex(crop_signature_text(crop)).substr(0, 10); }

std::string scan_cache_key(const ShotItem& item, const std::string& signature) {
  // Fractions of a second are cut off, so 12.9 and 12.2 both give 12. A time that is not finite
  // becomes 0, because converting it to an integer would be undefined.
  const double seconds = std::isfinite(item.mtime) ? std::trunc(item.mtime) : 0.0;
  return std::string(SCAN_CACHE_GENERATION) + "|" + item.path + "|" +
         std::to_string(static_cast<long long>(seconds)) + "|" + std::to_string(item.size_bytes) + "|" + signature;
}

fs::path scan_cache_file() { return app_support_dir() / "scan_cache.json"; }

Json scan_cache_entry(const ShotItem& item) {
  Json entry = Json::object();
  entry["rect"] = item.rect ? rect_json(*item.rect) : Json();
  entry["auto_rect"] = item.auto_rect ? rect_json(*item.auto_rect) : entry["rect"];
  // Width and height are needed among these fields: restoring an entry without a positive width is
  // refused.
  const Json fields = collect(item, entries_where(&FieldSpec::cache));
  for (const auto& [key, value] : fields.items()) entry[key] = value;
  entry["trim_rev"] = SCAN_CACHE_TRIM_REVISION;
  return entry;
}

bool restore_from_entry(ShotItem& item, const Json& entry) {
  try {
    if (!entry.is_object()) return false;
    // All changes go to a copy that replaces `item` at the very end, so a failure halfway leaves
    // the caller's item as it was.
    ShotItem out = item;
    out.width = field_value(*spec_of("width"), entry).get<int>();
    out.height = field_value(*spec_of("height"), entry).get<int>();
    const auto rect_it = entry.find("rect");
    // `rect` must be a non-empty array even when the crop is then taken from `auto_rect`.
    if (rect_it == entry.end() || !rect_it->is_array() || rect_it->empty() || out.width <= 0) return false;
    const auto auto_it = entry.find("auto_rect");
    // The automatic crop is preferred and fills both fields. An entry whose `rect` was adjusted by
    // hand therefore comes back with the detected crop, not the adjusted one.
    const auto automatic = four_numbers(auto_it != entry.end() && !auto_it->is_null() ? *auto_it : *rect_it);
    if (!automatic) return false;
    out.auto_rect = automatic;
    out.rect = automatic;
    for (const FieldSpec* desc : entries_where(&FieldSpec::cache)) {
      // Already set above, where the width was needed for the check.
      if (desc->name == "width" || desc->name == "height") continue;
      set_item_field(out, desc->name, field_value(*desc, entry));
    }
    if (out.fingerprint.empty() && !out.kind.empty()) out.fingerprint = fingerprint_from_kind(out.kind);
    out.note.clear();
    item = std::move(out);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool entry_needs_trim(const Json& entry) {
  if (!entry.is_object()) return true;
  const auto it = entry.find("trim_rev");
  // A revision that is missing or not a number counts as old; with the current revision 1, a
  // stored 0 needs trimming and a stored 1 does not.
  return it == entry.end() || !it->is_number() || it->get<double>() < SCAN_CACHE_TRIM_REVISION;
}

// The caller must hold `mutex_`, which is not recursive; locking it again here would be undefined
// behaviour. The same holds for `trim_locked`.
void ScanCache::load_locked() {
  if (loaded_) return;
  // Set before reading, so a missing or damaged file is tried once and the cache then works from
  // empty. A later save writes over that file.
  loaded_ = true;
  file_ = scan_cache_file();
  order_.clear();
  entries_.clear();
  std::error_code ec;
  if (!fs::exists(file_, ec)) return;
  Json map;
  try {
    std::ifstream in(file_, std::ios::binary);
    if (!in) throw std::runtime_error("无法打开 " + file_.string());
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw std::runtime_error("读取出错 " + file_.string());
    map = parse_json(text.str());
  } catch (const std::exception& e) {
    console_line(std::string("读取扫描缓存失败（已重置）：") + e.what());
    get_logger("cache")->warn("scan cache {} unreadable: {}", file_.string(), e.what());
    return;
  }
  if (!map.is_object()) return;
  for (auto& [key, value] : map.items()) {
    // A key enters the queue only when the map accepted it, which keeps the two containers holding
    // the same keys.
    if (entries_.emplace(key, std::move(value)).second) order_.push_back(key);
  }
  trim_locked();
}

void ScanCache::trim_locked() {
  if (entries_.size() <= SCAN_CACHE_LIMIT) return;
  // Removing a block instead of one entry makes trimming rare: 4001 entries shrink to 3001, and
  // the next trim comes after another 1000 new keys.
  for (std::size_t i = 0; i < SCAN_CACHE_TRIM && !order_.empty(); ++i) {
    entries_.erase(order_.front());
    order_.pop_front();
  }
}

void ScanCache::ensure_loaded() {
  std::lock_guard lock(mutex_);
  load_locked();
}

std::optional<Json> ScanCache::find(const std::string& key) {
  std::lock_guard lock(mutex_);
  load_locked();
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  // Returns a copy, so the caller can use it after the lock is released while other threads store
  // or trim.
  return it->second;
}

void ScanCache::store(const std::string& key, Json entry) {
  std::lock_guard lock(mutex_);
  load_locked();
  const auto it = entries_.find(key);
  if (it != entries_.end()) {
    // The queue is left alone; pushing the key again would create a duplicate, and `trim_locked`
    // would then remove a live entry too early.
    it->second = std::move(entry);
    return;
  }
  entries_.emplace(key, std::move(entry));
  order_.push_back(key);
  trim_locked();
}

void ScanCache::save() {
  std::lock_guard lock(mutex_);
  // Without a load the map is empty, and writing it would wipe the entries on disk.
  if (!loaded_) return;
  try {
    // With 4200 keys the first 200 are skipped and the newest 4000 written.
    const std::size_t skip = order_.size() > SCAN_CACHE_LIMIT ? order_.size() - SCAN_CACHE_LIMIT : 0;
    std::string text = "{";
    bool first = true;
    for (std::size_t i = skip; i < order_.size(); ++i) {
      if (!first) text += ',';
      first = false;
      // The object is put together by hand to keep queue order, so each key is dumped as a JSON
      // string to get its escaping.
      text += dump_json(Json(order_[i]), -1);
      text += ':';
      text += dump_json(entries_.at(order_[i]), -1);
    }
    text += '}';
    atomic_write_text(file_, text);
  } catch (const std::exception& e) {
    console_line(std::string("保存扫描缓存失败：") + e.what());
    get_logger("cache")->warn("scan cache {} not saved: {}", file_.string(), e.what());
  }
}

std::size_t ScanCache::size() {
  std::lock_guard lock(mutex_);
  load_locked();
  return entries_.size();
}

std::vector<std::string> ScanCache::keys() {
  std::lock_guard lock(mutex_);
  load_locked();
  return {order_.begin(), order_.end()};
}

// Entries stored since the last save are lost; the file itself is not touched.
void ScanCache::forget() {
  std::lock_guard lock(mutex_);
  loaded_ = false;
  order_.clear();
  entries_.clear();
}

namespace {
ScanCache& process_cache() {
  // Built on first use, and C++ guarantees that this happens once even with several threads.
  static ScanCache cache;
  return cache;
}
}  // namespace

ScanCache& load_scan_cache() {
  ScanCache& cache = process_cache();
  cache.ensure_loaded();
  return cache;
}

// Goes to the cache directly instead of through `load_scan_cache`, so saving does not trigger a
// load.
void save_scan_cache() { process_cache().save(); }

}  // namespace velmora
