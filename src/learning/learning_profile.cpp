/*
 * Keeps what was learned about each screenshot fingerprint as entries of one JSON object, which
 * the caller owns and passes in. Loading drops values that are not objects and then runs four
 * upgrades in a fixed order. The writers reduce the fingerprint with bucket_fingerprint, create
 * the entry on demand and change it in memory only, so a change lasts only if save_profile
 * follows. The readers offset_for and crop_for_item return a value only when the entry has enough
 * samples or is confirmed. Entries that end up under one key are joined by merge_entries, both
 * during loading and in migrate_legacy_names.
 */
#include "learning/learning_profile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "core/local_time.h"
#include "core/atomic_output.h"
#include "core/json_values.h"
#include "core/logging.h"
#include "core/text_utf8.h"
#include "core/regex.h"
#include "learning/type_classifier.h"

namespace velmora {

namespace {

// coarse_key shortens a name that starts with one of these to the prefix alone. None is a prefix
// of another, so their order does not matter; adding a shorter one could change that.
constexpr const char* LEGACY_PREFIXES[] = {"手机账单", "微信支付", "支付宝", "银联/银行", "京东/其他",
                                           "横屏截图", "长截图", "其他来源截图", "企业网银", "其他渠道"};

// Compared with a name whose dark suffix has been removed. The last two rows are not idle: they
// cut the detail after a middle dot, so "支付宝·x" becomes "支付宝".
constexpr std::pair<const char*, const char*> OLD_TYPE_RENAMES[] = {
    {"横屏截图", "企业网银"},   {"长截图·明细列表", "企业网银"}, {"其他来源截图", "其他渠道"},
    {"手机账单", "其他渠道"},   {"银联/银行", "企业网银"},       {"京东/其他", "其他渠道"},
    {"微信支付", "微信支付"},   {"支付宝", "支付宝"},
};

/// Keys a merge carries from the entry with more samples (the other entry fills gaps).
constexpr const char* MERGE_KEYS[] = {"offset",  "samples",      "confirmed",  "confirmed_at", "learned_at",
                                      "name",    "size_class",   "last_seen"};

const Regex& bracket_key_re() {
  static const Regex re(R"(〔([^〕]+)〕\s*$)");
  return re;
}
// Accepts only a size in full-width parentheses at the end of the key, so a name ending in some
// other parenthesised remark is not split.
const Regex& paren_key_re() {
  static const Regex re(R"(（(\d+[x×]\d+(?:·H\d+)?)）\s*$)");
  return re;
}
// Anchored at the start only: a key that begins with a size counts, whatever follows it.
const Regex& size_key_re() {
  static const Regex re(R"(^\s*\d{2,5}\s*[xX×]\s*\d{2,5})");
  return re;
}

// Flushing stderr first keeps earlier error output ahead of this line when both streams go to the
// same place.
void console_line(const std::string& text) {
  std::fflush(stderr);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Stored ratios lie on a grid of five decimals: 0.123456 becomes 0.12346.
double round5(double v) { return std::nearbyint(v * 100000.0) / 100000.0; }

bool reserved(const std::string& key) { return key.rfind("__", 0) == 0; }

// Null, false, 0 and empty strings, arrays or objects are false. A non-empty string is true
// whatever it says, even "false".
bool truthy(const Json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0.0;
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  if (v.is_array() || v.is_object()) return !v.empty();
  return false;
}

bool member_truthy(const Json& entry, const char* key) {
  const auto it = entry.find(key);
  return it != entry.end() && truthy(*it);
}

// Fractions are cut off (2.9 gives 2); a missing, non-numeric or infinite member reads as 0, so
// callers can add and compare without checks.
long long member_int(const Json& entry, const char* key) {
  const auto it = entry.find(key);
  if (it == entry.end() || !it->is_number()) return 0;
  const double d = it->get<double>();
  return std::isfinite(d) ? static_cast<long long>(d) : 0;
}

std::string member_text(const Json& entry, const char* key) {
  const auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<RatioRect> member_rect(const Json& entry, const char* key) {
  const auto it = entry.find(key);
  return it == entry.end() ? std::nullopt : four_numbers(*it);
}

Json rect_json(const RatioRect& r) { return Json::array({round5(r[0]), round5(r[1]), round5(r[2]), round5(r[3])}); }

Json zeros() { return Json::array({0.0, 0.0, 0.0, 0.0}); }

/// The entry under `key`, created (as an entry of this version) when missing or not a map.
Json& take_entry(Json& profile, const std::string& key) {
  // Replaces any other JSON value, so the lookup by key below works on an object. The returned
  // reference points into the profile and must not be kept across adding or erasing keys.
  if (!profile.is_object()) profile = Json::object();
  Json& entry = profile[key];
  // The flag is set at creation because migrate_action_counts would otherwise zero the count at
  // the next load.
  if (!entry.is_object()) entry = Json{{"count", 0}, {"count_action", true}};
  return entry;
}

// The first name stays. rename_kind and remember_crop write the name directly because there the
// new one must win.
void set_name_if_absent(Json& entry, const std::optional<std::string>& name) {
  if (!name || name->empty()) return;
  if (member_text(entry, "name").empty()) entry["name"] = *name;
}

std::vector<std::string> seen_list(const Json& entry) {
  std::vector<std::string> out;
  const auto it = entry.find("seen");
  if (it == entry.end() || !it->is_array()) return out;
  for (const auto& v : *it)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

void store_seen(Json& entry, std::vector<std::string> seen) {
  // New paths are appended at the back, so cutting from the front drops the oldest: three paths
  // over the limit remove the first three.
  if (seen.size() > MAX_SEEN_PATHS) seen.erase(seen.begin(), seen.end() - static_cast<std::ptrdiff_t>(MAX_SEEN_PATHS));
  entry["seen"] = seen;
}

/// Appends the non-empty paths not yet seen; returns how many were new.
int add_seen(Json& entry, const std::vector<std::string>& paths) {
  // Only paths still in the list are known, so one that the cap has dropped counts as new when it
  // turns up again.
  std::vector<std::string> seen = seen_list(entry);
  std::set<std::string> known(seen.begin(), seen.end());
  int added = 0;
  for (const auto& p : paths) {
    if (p.empty() || !known.insert(p).second) continue;
    seen.push_back(p);
    ++added;
  }
  // The cap comes after the counting, so the result may be larger than the number of paths kept.
  store_seen(entry, std::move(seen));
  return added;
}

// Fills in missing members only; existing values are left alone, whatever their type.
void ensure_learning_fields(Json& entry) {
  if (!entry.contains("count")) entry["count"] = 0;
  if (!entry.contains("offset")) entry["offset"] = zeros();
  if (!entry.contains("samples")) entry["samples"] = 0;
}

CropOffset offset_of(const Json& entry) {
  const auto r = member_rect(entry, "offset");
  return r ? CropOffset{(*r)[0], (*r)[1], (*r)[2], (*r)[3]} : CropOffset{0, 0, 0, 0};
}

/// Merges two entries of one type: counts add up, the entry with more samples (a on a tie)
/// supplies the learning fields, the other fills what it lacks, seen paths are united.
Json merge_entries(const Json& a, const Json& b) {
  const bool b_wins = member_int(b, "samples") > member_int(a, "samples");
  const Json& winner = b_wins ? b : a;
  const Json& other = b_wins ? a : b;
  Json out = Json::object();
  out["count"] = member_int(a, "count") + member_int(b, "count");
  // Learning fields are taken over, not averaged: with 3 and 5 samples the result has 5 and the
  // offset that goes with them. Members not handled in this function are lost in a merge, so a new
  // entry field has to be added here to survive one.
  for (const char* key : MERGE_KEYS) {
    if (winner.contains(key)) out[key] = winner[key];
    else if (other.contains(key)) out[key] = other[key];
  }
  // A remembered crop travels with its size and the automatic rectangle it was made on, so the
  // layout check keeps guarding it after a merge.
  const Json& crop_source = winner.contains("crop") ? winner : other;
  // All three come from one entry. If that entry has a crop but no crop_auto, none is borrowed
  // from the other, since it would describe a different crop.
  for (const char* key : {"crop", "crop_size", "crop_auto"})
    if (crop_source.contains(key)) out[key] = crop_source[key];
  // Both counts must mean user actions for the sum to mean that too.
  if (member_truthy(a, "count_action") && member_truthy(b, "count_action")) out["count_action"] = true;
  // The paths of a come first, so they are the first to go when the union exceeds the cap.
  std::vector<std::string> seen = seen_list(a);
  std::set<std::string> known(seen.begin(), seen.end());
  for (const auto& p : seen_list(b))
    if (known.insert(p).second) seen.push_back(p);
  store_seen(out, std::move(seen));
  // The stamps have a fixed width with the year first, so the largest text is the latest time.
  // This replaces the last_seen copied from the winner above.
  std::string last = std::max({member_text(a, "last_seen"), member_text(b, "last_seen"), member_text(winner, "last_seen")});
  if (!last.empty()) out["last_seen"] = last;
  return out;
}

// The entry already in the map is passed first and therefore wins a tie in samples. A value that
// is not an object is overwritten.
void put_merged(Json& map, const std::string& key, const Json& entry) {
  if (map.contains(key) && map[key].is_object()) map[key] = merge_entries(map[key], entry);
  else map[key] = entry;
}

/// (fingerprint, display name) of an old composite key, or absent.
std::optional<std::pair<std::string, std::string>> split_composite(const std::string& key) {
  std::optional<RegexMatch> m = bracket_key_re().search(key);
  if (!m) m = paren_key_re().search(key);
  if (!m) return std::nullopt;
  std::string fp = m->str(1);
  // Fingerprints use the ASCII x. For "支付宝（1080×2400）" the result is "1080x2400" with the name
  // "支付宝".
  for (std::size_t pos; (pos = fp.find("×")) != std::string::npos;) fp.replace(pos, std::string("×").size(), "x");
  std::string name = strip_chars(std::string_view(key).substr(0, m->begin()));
  return std::make_pair(fp, name);
}

bool contains_fingerprint(const std::string& key) {
  return split_composite(key).has_value() || size_key_re().contains(key);
}

// Moves entries from composite keys to their fingerprint; several old keys with the same
// fingerprint are merged. The name in the key beats the stored one, and the whole key is the last
// resort. Values under ordinary keys must be objects, which load_profile ensures.
Json migrate_profile(const Json& profile) {
  Json out = Json::object();
  for (const auto& [key, value] : profile.items()) {
    if (reserved(key)) {
      out[key] = value;
      continue;
    }
    const auto split = split_composite(key);
    if (!split) {
      put_merged(out, key, value);
      continue;
    }
    Json moved = value;
    std::string name = split->second;
    if (name.empty()) name = member_text(value, "name");
    if (name.empty()) name = key;
    moved["name"] = name;
    put_merged(out, split->first, moved);
  }
  return out;
}

Json migrate_size_buckets(const Json& profile) {
  Json out = Json::object();
  // Points into the source profile, which stays unchanged while the result is built.
  std::vector<std::pair<std::string, const Json*>> moving;
  for (const auto& [key, value] : profile.items()) {
    const std::string bucketed = reserved(key) ? key : bucket_fingerprint(key);
    if (bucketed == key) out[key] = value;
    else moving.emplace_back(bucketed, &value);
  }
  // Runs after the entries already under their bucketed key are in place. In a single pass, the
  // plain assignment above could overwrite a merged result.
  for (const auto& [bucketed, value] : moving) put_merged(out, bucketed, *value);
  return out;
}

// Renames with the dark suffix taken out and put back at the end, so a dark variant stays dark
// under its new name.
void migrate_type_names(Json& profile) {
  static const std::string dark = DARK_SUFFIX;
  for (auto& [key, entry] : profile.items()) {
    if (reserved(key) || !entry.is_object()) continue;
    const std::string name = member_text(entry, "name");
    if (name.empty()) continue;
    std::string bare = name;
    const bool is_dark = bare.find(dark) != std::string::npos;
    for (std::size_t pos; (pos = bare.find(dark)) != std::string::npos;) bare.erase(pos, dark.size());
    for (const auto& [old_name, new_name] : OLD_TYPE_RENAMES) {
      const std::string o = old_name;
      // Requires the whole name or a middle dot after it (either of two code points), so a longer
      // word that merely starts with an old name is not renamed. The first hit ends the search, so
      // a new name is not mapped again.
      if (bare == o || bare.rfind(o + "\u00B7", 0) == 0 || bare.rfind(o + "\u30FB", 0) == 0) {
        const std::string renamed = std::string(new_name) + (is_dark ? dark : "");
        if (renamed != name) entry["name"] = renamed;
        break;
      }
    }
  }
}

// A count without the flag cannot be taken as user actions and restarts at 0; the flag then
// protects it on later loads. Since merge_entries sets the flag only when both sides had it, this
// must run after the merges, so that mixed sums are reset too.
void migrate_action_counts(Json& profile) {
  for (auto& [key, entry] : profile.items()) {
    if (reserved(key) || !entry.is_object() || member_truthy(entry, "count_action")) continue;
    entry["count"] = 0;
    entry["count_action"] = true;
  }
}

// Light and dark variants stay apart: "支付宝·账单（1080x2400）" gives "支付宝", and the same name with the
// dark suffix gives "支付宝|dark".
std::string coarse_key(const std::string& name) {
  const std::string text = strip_chars(name);
  for (const char* prefix : LEGACY_PREFIXES)
    if (text.rfind(prefix, 0) == 0)
      return std::string(prefix) + (text.find(DARK_SUFFIX) != std::string::npos ? "|dark" : "");
  // When a bracket is missing, find returns npos and substr keeps the whole text.
  std::string out = text.substr(0, text.find("〔"));
  return out.substr(0, out.find("（"));
}

}  // namespace

// NaN is rejected before clamping because comparisons would let it through.
std::optional<RatioRect> clean_rect(const std::optional<RatioRect>& rect) {
  if (!rect) return std::nullopt;
  for (double v : *rect)
    if (!std::isfinite(v)) return std::nullopt;
  // The limit of 0.99 leaves room for the 0.01 added below. A reversed pair such as left 0.5 and
  // right 0.2 becomes 0.5 and 0.51, and that narrow width then faces the CROP_MIN_SIDE test.
  const double left = std::clamp((*rect)[0], 0.0, 0.99);
  const double top = std::clamp((*rect)[1], 0.0, 0.99);
  const double right = std::min(1.0, std::max(left + 0.01, (*rect)[2]));
  const double bottom = std::min(1.0, std::max(top + 0.01, (*rect)[3]));
  if (right - left < CROP_MIN_SIDE || bottom - top < CROP_MIN_SIDE) return std::nullopt;
  return RatioRect{round5(left), round5(top), round5(right), round5(bottom)};
}

// A missing file silently gives an empty profile; one that cannot be read or parsed is reported
// and also gives an empty one. The file itself is not changed here.
Json load_profile(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return Json::object();
  Json raw;
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("无法打开 " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    raw = parse_json(text.str());
  } catch (const std::exception& e) {
    console_line(std::string("读取识别画像失败（已重置）：") + e.what());
    get_logger("profile")->warn("profile {} unreadable: {}", path.string(), e.what());
    return Json::object();
  }
  if (!raw.is_object()) return Json::object();
  // Metadata is filtered as well: a "__" key survives only when its value is an object.
  Json kept = Json::object();
  for (const auto& [key, value] : raw.items())
    if (value.is_object()) kept[key] = value;
  // Composite keys must be split first, because bucketing works on the bare fingerprint. Names
  // follow, since splitting may have taken them from the keys.
  Json profile = migrate_size_buckets(migrate_profile(kept));
  migrate_type_names(profile);
  migrate_action_counts(profile);
  return profile;
}

// A failed write is only printed; the caller gets no sign of it. A profile that is not an object
// is written as an empty one.
void save_profile(const Json& profile, const std::filesystem::path& path) {
  try {
    atomic_write_text(path, dump_json(profile.is_object() ? profile : Json::object(), 2));
  } catch (const std::exception& e) {
    console_line(std::string("保存识别画像失败：") + e.what());
  }
}

int note_seen(Json& profile, const std::string& fingerprint, const std::optional<std::vector<std::string>>& paths,
              const std::optional<std::string>& name) {
  const std::string key = bucket_fingerprint(fingerprint);
  if (key.empty()) return 0;
  Json& entry = take_entry(profile, key);
  set_name_if_absent(entry, name);
  // Without a path list the call counts as one new sighting. With a list, only unknown paths
  // count, so scanning the same files again returns 0 and leaves last_seen as it was. The action
  // count is not raised here.
  const int added = paths ? add_seen(entry, *paths) : 1;
  if (added > 0) entry["last_seen"] = local_time_text("%Y-%m-%d %H:%M");
  ensure_learning_fields(entry);
  return added;
}

int rename_seen(Json& profile, const std::vector<std::pair<std::string, std::string>>& renames) {
  if (!profile.is_object() || renames.empty()) return 0;
  // Each path is looked up once, so swapping A and B in one call works. If an old path is listed
  // twice, the first pair holds.
  const std::map<std::string, std::string> to(renames.begin(), renames.end());
  int changed = 0;
  for (auto& [key, entry] : profile.items()) {
    if (reserved(key) || !entry.is_object()) continue;
    std::vector<std::string> seen = seen_list(entry);
    bool touched = false;
    for (std::string& path : seen) {
      if (const auto found = to.find(path); found != to.end()) {
        path = found->second;
        touched = true;
        ++changed;
      }
    }
    if (!touched) continue;
    // A path may be renamed to one already in the list; the first occurrence keeps its place. The
    // returned total still counts both.
    std::vector<std::string> once;
    std::set<std::string> known;
    for (std::string& path : seen) {
      if (known.insert(path).second) once.push_back(std::move(path));
    }
    store_seen(entry, std::move(once));
  }
  return changed;
}

// Counts and stamps on each call with a usable fingerprint, even if all the paths are known,
// unlike note_seen.
int note_action(Json& profile, const std::string& fingerprint, const std::optional<std::vector<std::string>>& paths,
                const std::optional<std::string>& name) {
  const std::string key = bucket_fingerprint(fingerprint);
  if (key.empty()) return 0;
  Json& entry = take_entry(profile, key);
  set_name_if_absent(entry, name);
  const long long count = member_int(entry, "count") + 1;
  entry["count"] = count;
  entry["last_seen"] = local_time_text("%Y-%m-%d %H:%M");
  if (paths) add_seen(entry, *paths);
  ensure_learning_fields(entry);
  return static_cast<int>(count);
}

int rename_kind(Json& profile, const std::string& fingerprint, const std::string& name,
                const std::optional<std::vector<std::string>>& paths) {
  const std::string key = bucket_fingerprint(fingerprint);
  if (key.empty() || name.empty()) return 0;
  take_entry(profile, key)["name"] = name;
  // Passes the original fingerprint on, so note_action arrives at the same key and adds one action
  // to the renamed entry.
  return note_action(profile, fingerprint, paths);
}

// All checks come before take_entry, so a rejected correction leaves no empty entry behind.
bool learn_from_adjustment(Json& profile, const std::string& fingerprint, const std::optional<RatioRect>& automatic,
                           const std::optional<RatioRect>& user, const std::optional<std::string>& name) {
  const std::string key = bucket_fingerprint(fingerprint);
  if (key.empty() || !automatic || !user) return false;
  CropOffset delta{};
  bool any = false;
  for (std::size_t i = 0; i < 4; ++i) {
    delta[i] = (*user)[i] - (*automatic)[i];
    // One edge moved too far discards the whole correction, so a single outlier does not distort
    // the mean.
    if (!std::isfinite(delta[i]) || std::fabs(delta[i]) > MAX_LEARN_DELTA) return false;
    // The threshold is one step of the stored precision; a rectangle left as it was is not a
    // sample.
    if (std::fabs(delta[i]) >= 0.00001) any = true;
  }
  if (!any) return false;
  Json& entry = take_entry(profile, key);
  // A negative stored count is raised to 0; with -1 the division by n + 1 below would be by zero.
  const long long n = std::max(0LL, member_int(entry, "samples"));
  const CropOffset old = offset_of(entry);
  Json offset = Json::array();
  // Running mean: an old offset of 0.02 from 2 samples and a new delta of 0.05 give (0.04 + 0.05)
  // / 3 = 0.03.
  for (std::size_t i = 0; i < 4; ++i) offset.push_back(round5((old[i] * n + delta[i]) / (n + 1)));
  entry["offset"] = offset;
  entry["samples"] = n + 1;
  entry["learned_at"] = local_time_text("%Y-%m-%d %H:%M");
  set_name_if_absent(entry, name);
  return true;
}

// Adds no sample. It lets offset_for apply an offset that has at least one sample but fewer than
// MIN_SAMPLES_TO_APPLY.
void confirm_kind(Json& profile, const std::string& fingerprint, const std::optional<std::string>& name) {
  const std::string key = bucket_fingerprint(fingerprint);
  if (key.empty()) return;
  Json& entry = take_entry(profile, key);
  entry["confirmed"] = true;
  entry["confirmed_at"] = local_time_text("%Y-%m-%d %H:%M");
  set_name_if_absent(entry, name);
}

bool remember_crop(Json& profile, const std::string& fingerprint, const std::optional<RatioRect>& rect, int width,
                   int height, const std::optional<std::string>& name, const std::optional<RatioRect>& automatic) {
  const std::string key = bucket_fingerprint(fingerprint);
  if (key.empty()) return false;
  const auto cleaned = clean_rect(rect);
  if (!cleaned) return false;
  Json& entry = take_entry(profile, key);
  entry["crop"] = rect_json(*cleaned);
  entry["crop_size"] = Json::array({width, height});
  // The reference layout belongs to the crop: a new crop never keeps another screenshot's one.
  if (const auto cleaned_auto = clean_rect(automatic)) entry["crop_auto"] = rect_json(*cleaned_auto);
  else entry.erase("crop_auto");
  // Allows crop_for_item to use the crop even when the entry has no learned samples.
  entry["confirmed"] = true;
  entry["confirmed_at"] = local_time_text("%Y-%m-%d %H:%M");
  if (name && !name->empty()) entry["name"] = *name;
  return true;
}

// Tries the exact key before the bucketed one. The pointer leads into the profile, so it must not
// be used after keys are added or removed.
const Json* entry_for(const Json& profile, const std::string& fingerprint) {
  if (fingerprint.empty() || !profile.is_object()) return nullptr;
  for (const std::string& key : {fingerprint, bucket_fingerprint(fingerprint)}) {
    if (reserved(key)) continue;
    const auto it = profile.find(key);
    if (it != profile.end() && it->is_object()) return &*it;
  }
  return nullptr;
}

std::optional<CropOffset> offset_for(const Json& profile, const std::string& fingerprint) {
  const std::string key = bucket_fingerprint(fingerprint);
  if (key.empty() || reserved(key) || !profile.is_object()) return std::nullopt;
  const auto it = profile.find(key);
  if (it == profile.end() || !it->is_object()) return std::nullopt;
  const Json& entry = *it;
  const long long samples = member_int(entry, "samples");
  if (samples < 1) return std::nullopt;
  // Confirmation replaces the minimum number of samples, but the check above still demands one.
  if (samples < MIN_SAMPLES_TO_APPLY && !member_truthy(entry, "confirmed")) return std::nullopt;
  const auto r = member_rect(entry, "offset");
  if (!r) return std::nullopt;
  double largest = 0;
  for (double v : *r) largest = std::max(largest, std::fabs(v));
  // The largest edge decides for all four: below the minimum the shift is not worth applying,
  // above the limit the stored value is not used at all.
  if (largest < MIN_OFFSET_TO_APPLY || largest > MAX_LEARN_DELTA) return std::nullopt;
  return CropOffset{(*r)[0], (*r)[1], (*r)[2], (*r)[3]};
}

RatioRect apply_offset(const RatioRect& rect, const CropOffset& offset) {
  // Stopping at 0.95 leaves room for the minimum side of 0.05. With left 0.10, right 0.12 and a
  // left offset of 0.05, left becomes 0.15 and right is pushed to 0.20.
  const double left = std::clamp(rect[0] + offset[0], 0.0, 0.95);
  const double top = std::clamp(rect[1] + offset[1], 0.0, 0.95);
  const double right = std::min(1.0, std::max(left + 0.05, rect[2] + offset[2]));
  const double bottom = std::min(1.0, std::max(top + 0.05, rect[3] + offset[3]));
  return {left, top, right, bottom};
}

// With either rectangle missing there is nothing to compare, and the layout counts as the same. A
// NaN difference fails the comparison and counts as a different layout.
bool same_layout(const std::optional<RatioRect>& automatic, const std::optional<RatioRect>& reference) {
  if (!automatic || !reference) return true;
  // Ratios stored with 5 decimals: 1.0 − 0.98 must count as 0.02, not as a hair more.
  for (std::size_t i = 0; i < 4; ++i)
    if (!(std::fabs((*automatic)[i] - (*reference)[i]) <= AUTO_SLACK + 1e-9)) return false;
  return true;
}

std::optional<RatioRect> crop_for_item(const Json& profile, const ShotItem& item) {
  const Json* entry = entry_for(profile, item.fingerprint);
  if (!entry) return std::nullopt;
  // One sample or a confirmation is enough here, a lower bar than in offset_for, because size and
  // layout are checked below.
  if (member_int(*entry, "samples") < 1 && !member_truthy(*entry, "confirmed")) return std::nullopt;
  const auto crop = clean_rect(member_rect(*entry, "crop"));
  if (!crop) return std::nullopt;
  const auto size = entry->find("crop_size");
  if (size != entry->end() && size->is_array() && size->size() == 2 && (*size)[0].is_number() &&
      (*size)[1].is_number()) {
    const double w = (*size)[0].get<double>();
    const double h = (*size)[1].get<double>();
    // Ratios are reused only at the exact pixel size they were made on. A width of 0 on either
    // side means the size is unknown and skips the test.
    if (w != 0 && item.width != 0 && (w != item.width || h != item.height)) return std::nullopt;
  }
  if (entry->contains("crop_auto") && !same_layout(item.auto_rect, member_rect(*entry, "crop_auto")))
    return std::nullopt;
  return crop;
}

// Clears only the offset and the sample count, so offset_for returns nothing until a new
// correction is learned. It stops at the first match, which is the entry that entry_for would
// find.
void reset_kind(Json& profile, const std::string& fingerprint) {
  if (fingerprint.empty() || !profile.is_object()) return;
  for (const std::string& key : {fingerprint, bucket_fingerprint(fingerprint)}) {
    if (reserved(key)) continue;
    const auto it = profile.find(key);
    if (it == profile.end() || !it->is_object()) continue;
    (*it)["offset"] = zeros();
    (*it)["samples"] = 0;
    return;
  }
}

// Metadata goes too; the stored file changes only with the next save.
void clear_all(Json& profile) { profile = Json::object(); }

std::string fingerprint_from_kind(const std::string& kind) {
  const auto split = split_composite(kind);
  return split ? split->first : std::string();
}

// Moves entries keyed by an old type name to a fingerprint key with the same coarse name. Targets
// come from the given items; only if these yield none are they taken from fingerprint keys already
// in the profile.
LegacyMigration migrate_legacy_names(Json& profile, const std::vector<ShotItem>* items) {
  LegacyMigration result;
  if (!profile.is_object()) return result;
  std::map<std::string, std::string> targets;
  if (items) {
    for (const auto& item : *items) {
      std::string fp = item.fingerprint.empty() ? fingerprint_from_kind(item.kind) : item.fingerprint;
      if (fp.empty()) continue;
      fp = bucket_fingerprint(fp);
      // emplace keeps the first fingerprint for a coarse name, so the order of the items decides
      // where an old entry goes.
      targets.emplace(coarse_key(item.kind.empty() ? fp : item.kind), fp);
    }
  }
  if (targets.empty()) {
    for (const auto& [key, entry] : profile.items())
      if (!reserved(key) && entry.is_object() && contains_fingerprint(key))
        targets.emplace(coarse_key(member_text(entry, "name")), key);
  }
  // Moves are collected first because erasing and inserting keys would disturb the loop over the
  // profile.
  std::vector<std::pair<std::string, std::string>> moves;
  for (const auto& [key, entry] : profile.items()) {
    if (reserved(key) || !entry.is_object() || contains_fingerprint(key)) continue;
    const auto it = targets.find(coarse_key(key));
    if (it != targets.end() && it->second != key) moves.emplace_back(key, it->second);
  }
  for (const auto& [old_key, new_key] : moves) {
    // Must be a copy, since the next line erases the original.
    const Json entry = profile[old_key];
    profile.erase(old_key);
    if (profile.contains(new_key) && profile[new_key].is_object()) {
      profile[new_key] = merge_entries(profile[new_key], entry);
    } else {
      Json copy = entry;
      if (member_text(copy, "name").empty()) copy["name"] = old_key;
      copy["migrated_from"] = old_key;
      copy["migrated_at"] = local_time_text("%Y-%m-%d %H:%M");
      profile[new_key] = copy;
    }
    result.pairs.emplace_back(old_key, new_key);
  }
  result.moved = static_cast<int>(result.pairs.size());
  return result;
}

}  // namespace velmora
