/*
 * Compiles patterns with PCRE2 and turns its match data into RegexMatch values that own their
 * text. The three searching methods all go through run, which reports invalid UTF-8 separately
 * from a plain miss so that they can repeat the search on a cleaned copy. Each run creates its own
 * match data and only reads the compiled code. The functions at the end convert captured digits to
 * ASCII first and then parse them, so digits of any script in the table work.
 */
#include "core/regex.h"

// Must come before the include: it makes the unsuffixed PCRE2 names refer to the 8-bit library,
// which takes UTF-8.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <stdexcept>

#include "core/text_utf8.h"

namespace velmora {

// Owns the compiled pattern. When compilation fails, the constructor throws with code still null,
// which pcre2_code_free accepts.
struct Regex::Code {
  pcre2_code* code = nullptr;
  ~Code() { pcre2_code_free(code); }
};

namespace {

// The zero of every block of ten decimal digits (general category Nd) in the Unicode Character
// Database 15.0; each block holds the digits 0..9 in order.
constexpr char32_t DIGIT_ZEROS[] = {
    0x30,    0x660,   0x6F0,   0x7C0,   0x966,   0x9E6,   0xA66,   0xAE6,   0xB66,   0xBE6,   0xC66,
    0xCE6,   0xD66,   0xDE6,   0xE50,   0xED0,   0xF20,   0x1040,  0x1090,  0x17E0,  0x1810,  0x1946,
    0x19D0,  0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,  0xA8D0,  0xA900,  0xA9D0,
    0xA9F0,  0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x10D30, 0x11066, 0x110F0, 0x11136, 0x111D0, 0x112F0,
    0x11450, 0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0, 0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x11F50,
    0x16A60, 0x16AC0, 0x16B50, 0x1D7CE, 0x1D7D8, 0x1D7E2, 0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E4F0,
    0x1E950, 0x1FBF0,
};

// PCRE2 error codes are negative and run downwards from ERR1 to ERR21, hence the reversed
// comparisons.
bool is_utf_error(int rc) { return rc <= PCRE2_ERROR_UTF8_ERR1 && rc >= PCRE2_ERROR_UTF8_ERR21; }

// Skips continuation bytes (10xxxxxx), so from the start of a three-byte character it returns at +
// 3. At the end of the text it still moves on by one, which is what ends the loop in find_all.
std::size_t next_char(std::string_view text, std::size_t at) {
  if (at >= text.size()) return at + 1;
  std::size_t i = at + 1;
  while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  return i;
}

}  // namespace

Regex::Regex(std::string_view pattern) : pattern_(pattern), code_(std::make_unique<Code>()) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  code_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern_.data()), pattern_.size(),
                              PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
  if (!code_->code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    throw std::logic_error("bad regular expression \"" + pattern_ + "\" at offset " + std::to_string(offset) +
                           ": " + reinterpret_cast<const char*>(message));
  }
  // JIT is only a speed-up; without it the interpreter runs the same pattern.
  pcre2_jit_compile(code_->code, PCRE2_JIT_COMPLETE);
}

// Defined here because Code is incomplete in the header and unique_ptr needs the full type to
// delete it. A moved-from Regex has no code, and run then finds nothing.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::optional<RegexMatch> Regex::run(std::string_view text, std::size_t start, std::uint32_t options,
                                     bool* bad_utf) const {
  if (bad_utf) *bad_utf = false;
  if (!code_ || start > text.size()) return std::nullopt;
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
      pcre2_match_data_create_from_pattern(code_->code, nullptr), &pcre2_match_data_free);
  if (!data) return std::nullopt;
  const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start, options,
                             data.get(), nullptr);
  // Covers a plain miss and every matching error; the caller can tell only invalid UTF-8 apart,
  // through bad_utf.
  if (rc < 0) {
    if (bad_utf) *bad_utf = is_utf_error(rc);
    return std::nullopt;
  }
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  const std::uint32_t pairs = pcre2_get_ovector_count(data.get());
  std::uint32_t groups = 0;
  pcre2_pattern_info(code_->code, PCRE2_INFO_CAPTURECOUNT, &groups);
  RegexMatch match;
  match.groups.resize(groups + 1);
  for (std::uint32_t i = 0; i <= groups && i < pairs; ++i) {
    const PCRE2_SIZE b = ovector[2 * i], e = ovector[2 * i + 1];
    // A group that took no part keeps its absent slot, so later groups keep their numbers.
    if (b == PCRE2_UNSET || e == PCRE2_UNSET || b > e) continue;
    match.groups[i] = RegexMatch::Group{std::string(text.substr(b, e - b)), b, e};
  }
  return match;
}

std::optional<RegexMatch> Regex::search(std::string_view text, std::size_t start) const {
  bool bad_utf = false;
  auto m = run(text, start, 0, &bad_utf);
  if (!bad_utf) return m;
  // pcre2_match refuses invalid UTF-8; such text is searched in its cleaned form.
  const std::string clean = valid_utf8(text);
  return run(clean, std::min(start, clean.size()), 0, nullptr);
}

std::optional<RegexMatch> Regex::match_whole(std::string_view text) const {
  // Anchoring inside the matcher makes it backtrack until the end is reached: a|ab covers "ab",
  // although a plain search would stop at "a".
  constexpr std::uint32_t whole = PCRE2_ANCHORED | PCRE2_ENDANCHORED;
  bool bad_utf = false;
  auto m = run(text, 0, whole, &bad_utf);
  if (!bad_utf) return m;
  return run(valid_utf8(text), 0, whole, nullptr);
}

std::vector<RegexMatch> Regex::find_all(std::string_view text) const {
  std::vector<RegexMatch> out;
  std::string clean;
  std::size_t at = 0;
  while (at <= text.size()) {
    bool bad_utf = false;
    auto m = run(text, at, 0, &bad_utf);
    // Starts over once on the cleaned text, dropping earlier matches because their offsets refer
    // to the old bytes. The string clean must outlive the loop, since text now points into it.
    if (bad_utf && clean.empty()) {
      clean = valid_utf8(text);
      text = clean;
      out.clear();
      at = 0;
      continue;
    }
    if (!m) break;
    const std::size_t b = m->begin(), e = m->end();
    out.push_back(std::move(*m));
    // Without the extra step an empty match would be found at the same place forever. For \d* on
    // "a1" the matches are empty at 0, "1" at 1 and empty at 2.
    at = e > b ? e : next_char(text, e);
  }
  return out;
}

int decimal_digit_value(char32_t cp) {
  if (cp >= U'0' && cp <= U'9') return static_cast<int>(cp - U'0');
  // Finds the first zero above cp, so the entry before it is the only block that can hold cp; the
  // table must stay in ascending order. For ５ (U+FF15) that entry is 0xFF10, giving 5, while "A"
  // lies 17 above 0x30 and gives -1.
  const auto* it = std::upper_bound(std::begin(DIGIT_ZEROS), std::end(DIGIT_ZEROS), cp);
  if (it == std::begin(DIGIT_ZEROS)) return -1;
  const char32_t zero = *(it - 1);
  return cp - zero < 10 ? static_cast<int>(cp - zero) : -1;
}

// Empty input gives an empty string, not an absent one, so callers that need a digit check for
// that themselves.
std::optional<std::string> ascii_digits(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : to_u32(text)) {
    const int d = decimal_digit_value(cp);
    if (d < 0) return std::nullopt;
    out += static_cast<char>('0' + d);
  }
  return out;
}

std::optional<std::int64_t> captured_integer(std::string_view digits) {
  const auto ascii = ascii_digits(digits);
  if (!ascii || ascii->empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto [p, ec] = std::from_chars(ascii->data(), ascii->data() + ascii->size(), value);
  // Overflow is reported by from_chars: 9223372036854775807 is accepted and one more is absent.
  // Leading zeros are fine, so "007" gives 7.
  if (ec != std::errc() || p != ascii->data() + ascii->size()) return std::nullopt;
  return value;
}

std::optional<double> captured_decimal(std::string_view integer_digits, std::string_view fraction_digits) {
  const auto whole = ascii_digits(integer_digits);
  const auto fraction = ascii_digits(fraction_digits);
  if (!whole || whole->empty() || !fraction) return std::nullopt;
  // Joined as text and parsed once, so "12" and "50" become "12.50" and give 12.5. from_chars
  // expects the point whatever the locale.
  const std::string text = fraction->empty() ? *whole : *whole + "." + *fraction;
  double value = 0;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || p != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace velmora
