/*
 * Keeps the subject list and the keyword rules in one JSON file and uses them to fill in missing
 * subjects. The functions that change the file go through the same steps: take the lock,
 * load_store, edit the object in memory, save_store. Nothing is cached, so each load sees what is
 * on disk at that moment. Guessing works on a rule table passed in by the caller, while remember
 * writes the rules that later guesses read.
 */
#include "learning/expense_subjects.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>

#include "core/atomic_output.h"
#include "core/json_values.h"
#include "core/locations.h"
#include "core/text_utf8.h"
#include "layout/grid_geometry.h"

namespace velmora {

namespace {

namespace fs = std::filesystem;

// One lock for every read-modify-write of the file.
std::mutex& file_lock() {
  // Created on first use. The mutex is not recursive, so code holding it must not call subjects,
  // rules or another function that locks, or it would block on itself.
  static std::mutex lock;
  return lock;
}

Json default_subject_list() {
  Json list = Json::array();
  for (const char* name : DEFAULT_SUBJECTS) list.push_back(name);
  return list;
}

// The stored object with "rules" and "subjects" present; unknown keys are kept for saving.
Json load_store(const fs::path& file) {
  // Starting from an empty object means a missing file, a parse error and a non-object root all
  // end in the same defaults below.
  Json store = Json::object();
  std::ifstream in(file, std::ios::binary);
  if (in) {
    std::ostringstream text;
    text << in.rdbuf();
    try {
      Json parsed = parse_json(text.str());
      if (parsed.is_object()) store = std::move(parsed);
    } catch (const std::exception&) {
      // An unreadable file counts as empty.
    }
  }
  // Only the presence of "rules" is ensured, not its type, so rules_of and remember check for an
  // object themselves.
  if (!store.contains("rules")) store["rules"] = Json::object();
  if (!store.contains("subjects") || !store["subjects"].is_array()) store["subjects"] = default_subject_list();
  return store;
}

// Failure is reported on stdout only, so add_subject and remove_subject return true once the
// change is made in memory, whatever the save does.
void save_store(const Json& store, const fs::path& file) {
  try {
    atomic_write_text(file, dump_json(store, 2));
  } catch (const std::exception& error) {
    std::printf("保存科目规则失败：%s\n", error.what());
    std::fflush(stdout);
  }
}

std::vector<std::string> stored_names(const Json& store) {
  std::vector<std::string> names;
  for (const auto& entry : store["subjects"])
    if (entry.is_string()) names.push_back(entry.get<std::string>());
  return names;
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool is_default(std::string_view name) {
  return std::find(DEFAULT_SUBJECTS.begin(), DEFAULT_SUBJECTS.end(), name) != DEFAULT_SUBJECTS.end();
}

// The order of the result matters: guess takes the first matching rule.
SubjectRules rules_of(const Json& store) {
  SubjectRules out;
  const Json& stored = store["rules"];
  if (!stored.is_object()) return out;
  for (const auto& [keyword, subject] : stored.items())
    if (subject.is_string()) out.emplace_back(keyword, subject.get<std::string>());
  return out;
}

// Accepts U+4E00 to U+9FFF only; letters, digits and kana do not count.
bool has_ideograph(std::string_view text) {
  for (char32_t c : to_u32(text))
    if (c >= 0x4E00 && c <= 0x9FFF) return true;
  return false;
}

std::string trimmed(std::string_view text) { return strip_chars(text, " \t\r\n\f\v"); }

}  // namespace

fs::path subject_file() { return app_support_dir() / SUBJECT_FILE; }

std::vector<std::string> subjects(const fs::path& file) {
  std::lock_guard lock(file_lock());
  std::vector<std::string> names = stored_names(load_store(file));
  for (const char* name : DEFAULT_SUBJECTS)
    if (!contains(names, name)) names.emplace_back(name);
  return names;
}

// Compares with the stored names, not with the defaults that subjects() appends. If the file lists
// only "A", adding "餐费" stores it and returns true.
bool add_subject(const std::string& raw, const fs::path& file) {
  const std::string name = trimmed(raw);
  if (name.empty()) return false;
  std::lock_guard lock(file_lock());
  Json store = load_store(file);
  if (contains(stored_names(store), name)) return false;
  store["subjects"].push_back(name);
  save_store(store, file);
  return true;
}

bool remove_subject(const std::string& raw, const fs::path& file) {
  const std::string name = trimmed(raw);
  if (name.empty() || is_default(name)) return false;
  std::lock_guard lock(file_lock());
  Json store = load_store(file);
  Json kept = Json::array();
  bool found = false;
  // The list is rebuilt without the name, which also drops duplicates of it; entries that are not
  // strings are carried over.
  for (const auto& entry : store["subjects"]) {
    if (entry.is_string() && entry.get<std::string>() == name) {
      found = true;
    } else {
      kept.push_back(entry);
    }
  }
  if (!found) return false;
  store["subjects"] = std::move(kept);
  save_store(store, file);
  return true;
}

SubjectRules rules(const fs::path& file) {
  std::lock_guard lock(file_lock());
  return rules_of(load_store(file));
}

std::string guess(const ShotItem& item, const SubjectRules& user_rules) {
  if (!item.subject.empty()) return item.subject;
  // The space keeps a keyword without blanks from matching across the end of the merchant and the
  // start of the file name.
  const std::string text = item.merchant + " " + item.name();
  for (const auto& [keyword, subject] : user_rules)
    if (!keyword.empty() && text.find(keyword) != std::string::npos) return subject;
  // Rule order settles ties: "石油酒店" contains keywords of both 差旅费 and 交通费 and gets 差旅费, which is
  // listed first.
  for (const auto& rule : BUILTIN_RULES) {
    std::string_view keywords = rule.keywords;
    while (!keywords.empty()) {
      const std::size_t bar = keywords.find('|');
      // For the last keyword `bar` is npos, so substr takes all that remains and the loop ends
      // after testing it.
      const std::string_view keyword = keywords.substr(0, bar);
      if (!keyword.empty() && text.find(keyword) != std::string::npos) return rule.subject;
      if (bar == std::string_view::npos) break;
      keywords.remove_prefix(bar + 1);
    }
  }
  for (const auto& [prefix, subject] : CATEGORY_BY_KIND)
    if (item.kind.starts_with(prefix)) return subject;
  return {};
}

int apply_guesses(std::vector<ShotItem>& items, const std::optional<SubjectRules>& user_rules, const fs::path& file) {
  // The table is read once, before the loop, so all items are judged by the same rules and the
  // lock is already released.
  const SubjectRules table = user_rules ? *user_rules : rules(file);
  int filled = 0;
  for (auto& item : items) {
    if (!item.subject.empty()) continue;
    std::string subject = guess(item, table);
    if (subject.empty()) continue;
    item.subject = std::move(subject);
    ++filled;
  }
  return filled;
}

void remember(const ShotItem& item, const std::string& raw_subject, const fs::path& file) {
  const std::string subject = trimmed(raw_subject);
  if (subject.empty()) return;
  // A merchant "星巴克咖啡南京路店" gives the keyword "星巴克咖啡南", so other branches sharing that beginning
  // match too.
  std::string keyword = cut_chars(trimmed(item.merchant), SUBJECT_KEYWORD_CHARS);
  if (char_count(keyword) < 2) {
    keyword = cut_chars(clean_filename(item.name()), SUBJECT_KEYWORD_CHARS);
    // A file name without an ideograph, such as "IMG_01", would make a rule that hits unrelated
    // files. The subject still joins the list below.
    if (char_count(keyword) < 2 || !has_ideograph(keyword)) keyword.clear();
  }
  std::lock_guard lock(file_lock());
  Json store = load_store(file);
  if (!keyword.empty()) {
    if (!store["rules"].is_object()) store["rules"] = Json::object();
    // An existing rule for the same keyword is overwritten, so the latest choice wins.
    store["rules"][keyword] = subject;
  }
  if (!contains(stored_names(store), subject)) store["subjects"].push_back(subject);
  save_store(store, file);
}

}  // namespace velmora
