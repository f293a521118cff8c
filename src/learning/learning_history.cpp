/*
 * Turns a learning profile into the rows and Chinese texts that the window shows. Data takes one
 * path: `history_rows` reads each JSON entry into a plain row, substituting defaults for absent or
 * mistyped fields, `type_summary_rows` folds those rows into families, and the text builders
 * format the groups. The builders that take a profile rebuild the groups on each call, so no state
 * is kept between calls and a changed profile shows up the next time a text is requested. The
 * smaller helpers work on a single offset, stamp, row or group.
 */
#include "learning/learning_history.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/json_values.h"
#include "core/text_utf8.h"
#include "learning/type_classifier.h"

namespace velmora {

namespace {

// Stands in for an empty stamp while sorting; as text it is below any real stamp, so undated rows
// end up last.
constexpr const char* NO_STAMP = "0000-00-00 00:00";

// Reads through double, so a stored 3.7 gives 3; an absent or non-numeric value gives 0.
int int_of(const Json& entry, const char* key) {
  const auto it = entry.find(key);
  if (it == entry.end() || !it->is_number()) return 0;
  const double v = it->get<double>();
  return std::isfinite(v) ? static_cast<int>(v) : 0;
}

// The type is checked first because `get<std::string>` throws on any other JSON type.
std::string text_of(const Json& entry, const char* key) {
  const auto it = entry.find(key);
  return (it != entry.end() && it->is_string()) ? it->get<std::string>() : std::string();
}

// Empty strings, arrays and objects, null and zero count as false. A non-empty string is true
// whatever it says, even "false".
bool truthy(const Json& entry, const char* key) {
  const auto it = entry.find(key);
  if (it == entry.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number()) return it->get<double>() != 0.0;
  if (it->is_string()) return !it->get<std::string>().empty();
  return !it->is_null() && !it->empty();
}

// All or nothing: one bad edge discards the edges already read, so a half-valid offset never
// reaches the display.
CropOffset offset_of(const Json& entry) {
  CropOffset offset{};
  const auto it = entry.find("offset");
  if (it == entry.end() || !it->is_array() || it->size() != 4) return offset;
  for (std::size_t i = 0; i < 4; ++i) {
    const Json& v = (*it)[i];
    if (!v.is_number() || !std::isfinite(v.get<double>())) return CropOffset{};
    offset[i] = v.get<double>();
  }
  return offset;
}

std::string percent(double fraction) { return format_fixed(fraction * 100.0, 0) + "%"; }

// True when the text holds digits, an x, X or ×, and digits again (blanks allowed around it).
bool names_a_size(const std::string& text) {
  // Decoded to code points first, because × takes two bytes in UTF-8 and could not be compared as
  // one char.
  const std::u32string s = to_u32(text);
  const auto digit = [](char32_t c) { return c >= U'0' && c <= U'9'; };
  const auto blank = [](char32_t c) { return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\f' || c == U'\v'; };
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!digit(s[i])) continue;
    std::size_t j = i;
    while (j < s.size() && digit(s[j])) ++j;
    while (j < s.size() && blank(s[j])) ++j;
    // A failed attempt only moves the start on by one character. In "12 3x4" the run "12" is
    // followed by 3, not an x, but the later start at 3 matches.
    if (j >= s.size() || (s[j] != U'x' && s[j] != U'X' && s[j] != U'×')) continue;
    ++j;
    while (j < s.size() && blank(s[j])) ++j;
    if (j < s.size() && digit(s[j])) return true;
  }
  return false;
}

// True for an empty view as well, so callers must check the length themselves.
bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string lines_of(const std::vector<std::string>& lines) { return join(lines, "\n"); }

}  // namespace

std::vector<HistoryRow> history_rows(const Json& profile) {
  std::vector<HistoryRow> rows;
  if (!profile.is_object()) return rows;
  for (const auto& [key, entry] : profile.items()) {
    if (key.starts_with("__") || !entry.is_object()) continue;
    HistoryRow row;
    row.fingerprint = key;
    row.kind = text_of(entry, "name");
    if (row.kind.empty()) row.kind = key;
    // The profile counts only user actions, so a type scanned four times and never corrected
    // would read "0 张"; the files it was seen on count as screenshots too.
    const auto seen = entry.find("seen");
    const int files = seen != entry.end() && seen->is_array() ? static_cast<int>(seen->size()) : 0;
    row.count = std::max(int_of(entry, "count"), files);
    row.samples = int_of(entry, "samples");
    // A confirmed entry counts as applied even with no samples at all.
    row.applied = row.samples >= MIN_SAMPLES_TO_APPLY || truthy(entry, "confirmed");
    row.offset = offset_of(entry);
    row.last_seen = text_of(entry, "last_seen");
    row.size_class = text_of(entry, "size_class");
    rows.push_back(std::move(row));
  }
  // Stamps can be compared as text because they run from year to minute with zero padding. Rows
  // equal in both stamp and count keep the profile's order.
  std::stable_sort(rows.begin(), rows.end(), [](const HistoryRow& a, const HistoryRow& b) {
    const std::string& sa = a.last_seen.empty() ? std::string(NO_STAMP) : a.last_seen;
    const std::string& sb = b.last_seen.empty() ? std::string(NO_STAMP) : b.last_seen;
    if (sa != sb) return sa > sb;
    return a.count > b.count;
  });
  return rows;
}

std::vector<TypeGroup> type_summary_rows(const Json& profile) {
  std::vector<TypeGroup> groups;
  for (const auto& row : history_rows(profile)) {
    const std::string family = type_family(row.kind);
    auto it = std::find_if(groups.begin(), groups.end(), [&](const TypeGroup& g) { return g.kind == family; });
    if (it == groups.end()) {
      TypeGroup group;
      group.kind = family;
      group.label = family;
      groups.push_back(std::move(group));
      // `push_back` may reallocate and invalidate `it`, so the iterator is taken again from the
      // end.
      it = std::prev(groups.end());
    }
    TypeGroup& g = *it;
    g.count += row.count;
    g.samples = std::max(g.samples, row.samples);
    g.applied = g.applied || row.applied;
    // An empty stamp compares below any other text, so an undated row never replaces a known
    // stamp.
    g.last_seen = std::max(g.last_seen, row.last_seen);
    g.fingerprints.push_back(row.fingerprint);
    g.variants.push_back(row);
  }
  for (auto& g : groups) {
    // Only `variants` is reordered here; `fingerprints` stays in `history_rows` order, so the two
    // lists must not be paired by index.
    std::stable_sort(g.variants.begin(), g.variants.end(),
                     [](const HistoryRow& a, const HistoryRow& b) { return a.count > b.count; });
    if (g.variants.size() == 1) g.label = g.variants.front().kind;
  }
  std::stable_sort(groups.begin(), groups.end(), [](const TypeGroup& a, const TypeGroup& b) {
    if (a.count != b.count) return a.count > b.count;
    return a.last_seen > b.last_seen;
  });
  return groups;
}

std::vector<std::string> offset_cuts(const CropOffset& offset) {
  std::vector<std::string> cuts;
  // Cutting more means a larger left or top but a smaller right or bottom, hence the opposite
  // signs. An offset of (0, 0.02, 0, -0.05) gives a 2% top cut and a 5% bottom cut.
  const auto& [left, top, right, bottom] = offset;
  if (top > CUT_EPS) cuts.push_back("顶部多切 " + percent(top));
  if (bottom < -CUT_EPS) cuts.push_back("底部多切 " + percent(-bottom));
  if (left > CUT_EPS) cuts.push_back("左侧多切 " + percent(left));
  if (right < -CUT_EPS) cuts.push_back("右侧多切 " + percent(-right));
  return cuts;
}

std::string learn_state(bool applied, int samples) {
  if (applied) return "已学会·自动套用";
  // With one sample and a threshold of 2, the text asks for one more adjustment.
  if (samples > 0) return "学习中（还需再调 " + std::to_string(std::max(0, MIN_SAMPLES_TO_APPLY - samples)) + " 次）";
  return "未学裁剪";
}

std::string crop_signal(const TypeGroup& group) {
  // Variants built by `type_summary_rows` come largest count first, so the most frequent one with
  // a visible cut speaks for the group. Learned variants without inward cuts are passed over.
  for (const auto& v : group.variants) {
    if (v.samples <= 0) continue;
    const auto cuts = offset_cuts(v.offset);
    if (!cuts.empty()) return join(cuts, "、");
  }
  if (group.applied) return "已学会";
  if (group.samples > 0) return "学习中";
  return "—";
}

std::string short_stamp(const std::string& stamp) {
  if (stamp.empty()) return "-- --";
  const std::string_view s = stamp;
  // The length test must come first: it guards the indexing and the `substr` calls after it.
  const bool dated = s.size() >= 10 && all_digits(s.substr(0, 4)) && s[4] == '-' && all_digits(s.substr(5, 2)) &&
                     s[7] == '-' && all_digits(s.substr(8, 2)) && (s.size() == 10 || s[10] == ' ');
  if (!dated) return stamp;
  // A date-only stamp has 10 characters, and `substr(11)` on it would throw; the time is then left
  // empty.
  const std::string time = s.size() > 11 ? std::string(s.substr(11)) : std::string();
  return std::string(s.substr(5, 2)) + "-" + std::string(s.substr(8, 2)) + " " + time;
}

std::string variant_label(const HistoryRow& row, const std::string& family) {
  std::vector<std::string> parts;
  if (!row.kind.empty() && row.kind != family) parts.push_back(row.kind);
  if (!row.fingerprint.empty() && row.fingerprint != row.kind && names_a_size(row.fingerprint))
    parts.push_back(row.fingerprint);
  if (!parts.empty()) return join(parts, " · ");
  if (!row.fingerprint.empty()) return row.fingerprint;
  if (!row.kind.empty()) return row.kind;
  return family;
}

std::string history_text(const Json& profile, std::size_t limit) {
  const auto groups = type_summary_rows(profile);
  if (groups.empty()) return "还没有识别记录：处理过一次后这里会列出见过的截图类型。";
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < groups.size() && i < limit; ++i) {
    const TypeGroup& g = groups[i];
    const std::string kinds =
        g.variants.size() > 1 ? "（含 " + std::to_string(g.variants.size()) + " 种）" : std::string();
    lines.push_back(short_stamp(g.last_seen) + "｜" + g.label + " ×" + std::to_string(g.count) + kinds + "｜" +
                    crop_signal(g));
  }
  if (groups.size() > limit) lines.push_back("…还有 " + std::to_string(groups.size() - limit) + " 类");
  lines.push_back("共 " + std::to_string(groups.size()) + " 类，点击可批改");
  return lines_of(lines);
}

std::string learned_detail_text(const Json& profile) {
  const auto groups = type_summary_rows(profile);
  if (groups.empty()) {
    return "还没有学到任何裁剪习惯。\n\n"
           "在「裁剪微调」里手动拖绿框微调一张，或选中一张后点「记住该类型」，软件就会记住这个类型的裁剪位置，"
           "以后同类图自动照此裁剪。";
  }
  std::vector<std::string> lines;
  for (const auto& g : groups) {
    lines.push_back(g.label + " ×" + std::to_string(g.count) + "｜" + learn_state(g.applied, g.samples));
    // Holds pointers into `g.variants`, valid because the groups are not modified while the text
    // is built.
    std::vector<std::pair<const HistoryRow*, std::vector<std::string>>> tuned;
    int untouched = 0, same = 0;
    for (const auto& v : g.variants) {
      // Each variant lands in exactly one bucket: no samples, learned without a visible cut, or
      // tuned.
      if (v.samples <= 0) {
        ++untouched;
        continue;
      }
      auto cuts = offset_cuts(v.offset);
      if (cuts.empty()) {
        ++same;
      } else {
        tuned.emplace_back(&v, std::move(cuts));
      }
    }
    for (std::size_t i = 0; i < tuned.size() && i < 3; ++i) {
      lines.push_back("    " + variant_label(*tuned[i].first, g.kind) + " → " + join(tuned[i].second, "、") + "（" +
                      std::to_string(tuned[i].first->count) + " 张）");
    }
    // Five tuned variants give three detail lines and then a remainder of 2.
    if (tuned.size() > 3) lines.push_back("    …还有 " + std::to_string(tuned.size() - 3) + " 种也调过");
    std::vector<std::string> rest;
    if (same > 0) rest.push_back(std::to_string(same) + " 种和自动裁剪一致");
    if (untouched > 0) rest.push_back(std::to_string(untouched) + " 种未学");
    if (!rest.empty()) lines.push_back("    其余：" + join(rest, "、"));
  }
  return lines_of(lines);
}

std::string learning_headline(const Json& profile) {
  const auto groups = type_summary_rows(profile);
  if (groups.empty()) return "还没有识别记录";
  // Summed in a type wider than the int counts of the groups.
  long long total = 0;
  for (const auto& g : groups) total += g.count;
  return "共 " + std::to_string(groups.size()) + " 类 · " + std::to_string(total) + " 张";
}

std::vector<std::string> learning_types_lines(const Json& profile, std::size_t limit) {
  const auto groups = type_summary_rows(profile);
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < groups.size() && i < limit; ++i)
    lines.push_back(groups[i].label + " " + std::to_string(groups[i].count) + " 张");
  if (groups.size() > limit) lines.push_back("…还有 " + std::to_string(groups.size() - limit) + " 类");
  return lines;
}

}  // namespace velmora
