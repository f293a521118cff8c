/*
 * Filters the item list by a typed query and sums up the hits by subject. `search_items` cuts the
 * query into tokens once and tests each item against them with `item_matches`; the resulting
 * indexes can be passed to `search_hit_groups` with the same list. Indexes refer to positions in
 * that list, so they go stale when it is reordered or changed.
 */
#include "records/item_search.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>

#include "core/text_utf8.h"

namespace velmora {

namespace {

// The full-width comma U+FF0C separates tokens, but the ASCII comma does not and stays part of its
// token.
bool is_blank(char32_t c) {
  return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\f' || c == U'\v' || c == U'\u3000' ||
         c == U'\uFF0C';
}

// Bytes of multi-byte UTF-8 characters lie outside A to Z, so Chinese text passes through
// unchanged.
std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return text;
}

/// The rest of `token` after one of the prefixes, when it starts with one.
bool after_prefix(const std::string& token, std::initializer_list<std::string_view> prefixes, std::string& rest) {
  for (std::string_view prefix : prefixes) {
    if (token.size() >= prefix.size() && std::string_view(token).substr(0, prefix.size()) == prefix) {
      rest = token.substr(prefix.size());
      return true;
    }
  }
  return false;
}

// The subject and type prefixes compare case-sensitively, and with nothing after the colon they
// match every item, since an empty text is found anywhere.
bool token_matches(const ShotItem& item, const std::string& token) {
  std::string rest;
  if (after_prefix(token, {"科目:", "科目："}, rest)) return item.subject.find(rest) != std::string::npos;
  if (after_prefix(token, {"类型:", "类型："}, rest)) return item.kind.find(rest) != std::string::npos;
  if (after_prefix(token, {"金额>", "金额＞"}, rest)) {
    double limit = 0;
    const char* end = rest.data() + rest.size();
    const auto [stop, error] = std::from_chars(rest.data(), end, limit);
    // A number that does not read restricts nothing.
    if (rest.empty() || error != std::errc() || stop != end) return true;
    // The comparison is strict and uses the amount without applying a sign: "金额>100" leaves out an
    // item of exactly 100.
    return item.amount > limit;
  }
  // The fields are joined by blanks, which tokens from `search_tokens` never contain, so a match
  // cannot run from one field into the next.
  const std::string haystack = lower_ascii(item.name() + " " + item.kind + " " + item.subject + " " + item.merchant);
  return haystack.find(lower_ascii(token)) != std::string::npos;
}

}  // namespace

std::vector<std::string> search_tokens(std::string_view query) {
  std::vector<std::string> tokens;
  std::u32string token;
  // Decoding comes first because the full-width blanks take several bytes in UTF-8 and must be
  // compared as whole characters.
  for (char32_t c : to_u32(query)) {
    if (!is_blank(c)) {
      token.push_back(c);
    } else if (!token.empty()) {
      tokens.push_back(to_utf8(token));
      token.clear();
    }
  }
  if (!token.empty()) tokens.push_back(to_utf8(token));
  return tokens;
}

bool item_matches(const ShotItem& item, const std::vector<std::string>& tokens) {
  return std::all_of(tokens.begin(), tokens.end(), [&](const std::string& token) { return token_matches(item, token); });
}

std::vector<int> search_items(const std::vector<ShotItem>& items, std::string_view query) {
  const std::vector<std::string> tokens = search_tokens(query);
  std::vector<int> hits;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (item_matches(items[i], tokens)) hits.push_back(int(i));
  }
  return hits;
}

std::string search_hit_groups(const std::vector<ShotItem>& items, const std::vector<int>& hits) {
  std::vector<std::pair<std::string, int>> groups;  // in order of first appearance
  for (int index : hits) {
    // Indexes outside the list are skipped rather than read.
    if (index < 0 || std::size_t(index) >= items.size()) continue;
    const std::string& subject = items[std::size_t(index)].subject;
    const std::string name = subject.empty() ? "未归类" : subject;
    auto found = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == name; });
    if (found == groups.end()) {
      groups.emplace_back(name, 1);
    } else {
      ++found->second;
    }
  }
  // The stable sort keeps groups of equal size in order of first appearance: counts 1, 3, 1 become
  // 3, 1, 1. Cutting to four must come after it, or a large late group could be lost.
  std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (groups.size() > 4) groups.resize(4);
  std::vector<std::string> parts;
  for (const auto& [name, count] : groups) parts.push_back(name + " " + std::to_string(count) + " 张");
  return join(parts, " · ");
}

}  // namespace velmora
