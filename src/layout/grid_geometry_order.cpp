// Ordering of items and their caption labels: natural file-name keys, the configured sort, and
// file names stripped of camera, screenshot and date prefixes.
#include "layout/grid_geometry.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "core/text_utf8.h"

namespace velmora {

namespace {

// Leading prefixes that say nothing about the voucher, tried in this order.
constexpr const char* NAME_PREFIX_PATTERNS[] = {
    R"(^IMG[_-]?\d{3,}[_-]?)",
    R"(^Screenshot[_\-\s]*\d{4}-\d{2}-\d{2}[_\-\s]*(at[_\-\s]*)?[\d\.\s\-]*)",
    R"(^Screen[_\-\s]?Shot[\d\-\s_:\.]*)",
    R"(^微信(图片|截图)[_\-]?[\d\-_:\.]*)",
    R"(^截屏[\d\-_:\.\s]*)",
    R"(^屏幕截图[\d\-_:\.\s]*)",
    R"(^\d{4}[-_\.]\d{1,2}[-_\.]\d{1,2}[_\-\s]*)",
    R"(^\d{8}[_\-]?)",
    R"(^photo[_\-\s]?\d*)",
    R"(^image[_\-\s]?\d*)",
    R"(^拖入[_\-]?[\d_\-]*)",
};
constexpr std::size_t NAME_PREFIX_COUNT = std::size(NAME_PREFIX_PATTERNS);

// Compiled (and JIT-compiled where available) once; pcre2_code is read-only afterwards and may be
// shared between threads. Labels are made for every placement of every replan, so this is hot.
const std::vector<pcre2_code*>& name_prefix_codes() {
  static const std::vector<pcre2_code*> codes = [] {
    std::vector<pcre2_code*> out;
    for (std::size_t i = 0; i < NAME_PREFIX_COUNT; ++i) {
      int err = 0;
      PCRE2_SIZE offset = 0;
      pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(NAME_PREFIX_PATTERNS[i]), PCRE2_ZERO_TERMINATED,
                                       PCRE2_UTF | PCRE2_UCP | PCRE2_CASELESS | PCRE2_MATCH_INVALID_UTF, &err,
                                       &offset, nullptr);
      if (code) pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter on failure
      out.push_back(code);
    }
    return out;
  }();
  return codes;
}

// One match block per thread, large enough for every pattern (each has at most one group).
struct MatchData {
  pcre2_match_data* data = pcre2_match_data_create(4, nullptr);
  ~MatchData() { pcre2_match_data_free(data); }
};

// Length in bytes of the prefix `code` matches at the start of `text`, 0 when none.
std::size_t prefix_match(pcre2_code* code, const std::string& text) {
  thread_local MatchData md;
  if (!code || !md.data) return 0;
  const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, md.data, nullptr);
  return rc > 0 ? pcre2_get_ovector_pointer(md.data)[1] : 0;
}

}  // namespace

// --- ordering and labels -----------------------------------------------------------------------

NaturalKey natural_key(std::string_view text) {
  NaturalKey key;
  NaturalKey::Run run;
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  auto finish = [&](bool next_digits) {
    if (run.digits) {
      const std::size_t nz = run.text.find_first_not_of('0');
      run.text = nz == std::string::npos ? std::string("0") : run.text.substr(nz);
    }
    key.runs.push_back(std::move(run));
    run = {};
    run.digits = next_digits;
  };
  for (char c : text) {
    const bool d = is_digit(c);
    if (d != run.digits) finish(d);
    run.text.push_back(d ? c : static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c));
  }
  if (run.digits) finish(false);
  key.runs.push_back(std::move(run));  // trailing non-digit run, possibly empty
  return key;
}

int NaturalKey::compare(const NaturalKey& other) const {
  const std::size_t n = std::min(runs.size(), other.runs.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Run& a = runs[i];
    const Run& b = other.runs[i];
    if (a.digits && a.text.size() != b.text.size()) return a.text.size() < b.text.size() ? -1 : 1;
    const int c = a.text.compare(b.text);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  if (runs.size() == other.runs.size()) return 0;
  return runs.size() < other.runs.size() ? -1 : 1;
}

std::vector<std::size_t> sort_items(std::span<const ShotItem> items, const LayoutConfig& config) {
  std::vector<std::size_t> all(items.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  return sort_items(items, std::move(all), config);
}

std::vector<std::size_t> sort_items(std::span<const ShotItem> items, std::vector<std::size_t> which,
                                    const LayoutConfig& config) {
  struct Keyed {
    double first;
    NaturalKey name;
    std::size_t index;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(which.size());
  for (std::size_t i : which) {
    const ShotItem& it = items[i];
    double first = 0.0;
    if (config.sort == "manual") first = it.order;
    else if (config.sort == "mtime") first = it.mtime;
    else if (config.sort == "size") first = static_cast<double>(it.size_bytes);
    if (!std::isfinite(first)) first = 0.0;
    keyed.push_back({first, natural_key(it.name()), i});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.name.compare(b.name) < 0;
  });
  std::vector<std::size_t> out;
  out.reserve(keyed.size());
  for (const Keyed& k : keyed) out.push_back(k.index);
  if (config.reverse) std::reverse(out.begin(), out.end());
  return out;
}

std::string make_label(const ShotItem& item, int index, const LayoutConfig& config) {
  const std::string& mode = config.caption;
  if (mode == "none") return {};
  const std::string idx = std::to_string(index);
  auto name = [&] { return config.filename_trim ? clean_filename(item.name()) : item.name(); };
  if (mode == "name") return name();
  if (mode == "index_name") return idx + ". " + name();
  if (mode == "name_index") return name() + " (" + idx + ")";
  return idx;
}

std::string clean_filename(std::string_view file_name) {
  const std::string bare = valid_utf8(std::filesystem::path(std::string(file_name)).stem().string());
  std::string text = bare;
  for (pcre2_code* code : name_prefix_codes()) {
    const std::size_t len = prefix_match(code, text);
    if (len > 0 && len < text.size()) text.erase(0, len);
  }
  text = strip_chars(text, " _-.");
  return text.empty() ? bare : text;
}

}  // namespace velmora
