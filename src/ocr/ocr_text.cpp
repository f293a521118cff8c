/*
 * Picks the large money amounts out of recognised lines and derives where to cut an image between
 * them. amount_spans filters the lines, normalises their text, tries the 元 pattern before the
 * plain decimal one and returns the amounts from top to bottom. split_points then works on the
 * centres of those spans alone. The only shared state is the two compiled patterns, built on first
 * use and not changed afterwards.
 */
#include "ocr/ocr_text.h"

#include <algorithm>
#include <cmath>

#include "core/text_utf8.h"

namespace velmora {
namespace {

constexpr double MIN_LINE_CONFIDENCE = 0.3;
// Serves two units: a fraction of the image height for centres and yuan for values. In yuan it is
// half a cent, so 12.30 and 12.31 stay different amounts.
constexpr double SAME_SPAN_TOLERANCE = 0.005;
// Differences of ratios carry binary rounding noise (0.38 - 0.30 is not exactly 0.08).
constexpr double GAP_EPSILON = 1e-9;

// Maps one code point to one code point, so the character count is kept, but the byte length may
// shrink: a full-width stop takes three bytes in UTF-8 and its replacement one.
char32_t fix_char(char32_t c) {
  switch (c) {
    case U'O':
    case U'o':
    case U'Q':
      return U'0';
    case U'l':
    case U'I':
    case U'|':
      return U'1';
    case U'S':
    case U's':
      return U'5';
    case U'B':
      return U'8';
    case U'Z':
    case U'z':
      return U'2';
    case U'\uFF0E':  // fullwidth full stop
    case U'\u3002':  // ideographic full stop
    case U'\u00B7':  // middle dot
    case U'\u2219':  // bullet operator
      return U'.';
    case U'\uFF0C':  // fullwidth comma
    case U'\u3001':  // ideographic comma
      return U',';
    case U'\u3000':  // ideographic space
      return U' ';
    default:
      return c;
  }
}

// Looks at the first match only. When its digits give no usable number the result is absent, and
// later matches in the text are not tried.
std::optional<MoneyMatch> find_money(const Regex& re, std::string_view text, bool yuan) {
  const auto match = re.search(text);
  if (!match) return std::nullopt;
  const auto value = money_value(*match);
  if (!value) return std::nullopt;
  MoneyMatch out;
  out.value = *value;
  out.text = match->str(0);
  out.begin = match->begin();
  out.end = match->end();
  out.yuan = yuan;
  return out;
}

bool finite(double v) { return std::isfinite(v); }

}  // namespace

const Regex& money_decimal_regex() {
  static const Regex re(MONEY_DECIMAL_PATTERN);
  return re;
}

const Regex& money_yuan_regex() {
  static const Regex re(MONEY_YUAN_PATTERN);
  return re;
}

// Works on UTF-32 so that multi-byte punctuation is replaced as a whole character. Match offsets
// found afterwards refer to the returned string, not to the input.
std::string normalize_ocr_digits(std::string_view text) {
  std::u32string chars = to_u32(text);
  for (char32_t& c : chars) c = fix_char(c);
  return to_utf8(chars);
}

bool has_false_word(std::string_view text) {
  return std::any_of(FALSE_WORDS.begin(), FALSE_WORDS.end(),
                     [&](std::string_view word) { return text.find(word) != std::string_view::npos; });
}

std::optional<double> money_value(const RegexMatch& match) {
  if (!match.has(1)) return std::nullopt;
  std::string integer = match.str(1);
  // For "1,234.56" group 1 is "1,234" and becomes "1234", while group 2 is "56". The sign lies
  // outside both groups, so "-12.50" yields 12.5.
  integer.erase(std::remove(integer.begin(), integer.end(), ','), integer.end());
  const auto value = captured_decimal(integer, match.has(2) ? match.str(2) : std::string());
  if (!value || !finite(*value)) return std::nullopt;
  return value;
}

std::optional<MoneyMatch> find_money_yuan(std::string_view text) { return find_money(money_yuan_regex(), text, true); }

std::optional<MoneyMatch> find_money_decimal(std::string_view text) {
  return find_money(money_decimal_regex(), text, false);
}

std::vector<AmountSpan> amount_spans(const OcrLines& lines, double min_height_ratio) {
  std::vector<const OcrLine*> usable;
  for (const OcrLine& line : lines) {
    // The finite test has to be there beside the comparison: NaN < 0.3 is false, so a NaN
    // confidence would otherwise pass.
    if (line.text.empty() || !finite(line.confidence) || line.confidence < MIN_LINE_CONFIDENCE) continue;
    if (!finite(line.height) || !finite(line.center)) continue;
    if (has_false_word(line.text)) continue;
    usable.push_back(&line);
  }
  if (usable.empty()) return {};
  double tallest = 0.0;
  // Every usable line counts here, with or without an amount, so a tall heading raises the bar for
  // the amounts. With a tallest line of 0.08 and a ratio of 0.75, lines below 0.06 are skipped.
  for (const OcrLine* line : usable) tallest = std::max(tallest, line->height);
  if (tallest <= 0.0) return {};

  std::vector<AmountSpan> spans;
  for (const OcrLine* line : usable) {
    if (line->height < min_height_ratio * tallest) continue;
    const std::string normalized = normalize_ocr_digits(line->text);
    // The 元 pattern has the stronger evidence; the bare two-decimal form is the fallback.
    auto money = money_yuan_regex().search(normalized) ? find_money_yuan(normalized) : find_money_decimal(normalized);
    if (!money || money->value <= 0.0 || money->value > MAX_DIGIT_AMOUNT) continue;
    // Compares with all spans kept so far, so of two readings the one earlier in the input
    // survives.
    const bool seen = std::any_of(spans.begin(), spans.end(), [&](const AmountSpan& s) {
      return std::fabs(s.y - line->center) <= SAME_SPAN_TOLERANCE &&
             std::fabs(s.value - money->value) <= SAME_SPAN_TOLERANCE;
    });
    if (seen) continue;
    spans.push_back({money->value, line->text, line->center, line->height});
  }
  // Sorting comes after the duplicate check, which depends on input order; equal centres keep that
  // order.
  std::stable_sort(spans.begin(), spans.end(), [](const AmountSpan& a, const AmountSpan& b) { return a.y < b.y; });
  return spans;
}

std::vector<double> split_points(const std::vector<AmountSpan>& spans, double min_gap) {
  std::vector<double> ys;
  ys.reserve(spans.size());
  // A NaN would break the ordering std::sort relies on, so a non-finite centre counts as the top
  // edge.
  for (const AmountSpan& s : spans) ys.push_back(finite(s.y) ? s.y : 0.0);
  std::sort(ys.begin(), ys.end());
  std::vector<double> cuts;
  for (std::size_t i = 1; i < ys.size(); ++i) {
    if (ys[i] - ys[i - 1] + GAP_EPSILON < min_gap) continue;
    const double mid = (ys[i] + ys[i - 1]) / 2.0;
    // Centres 0.21, 0.56 and 0.60 with a gap of 0.08 give the single cut 0.385, because 0.60 is
    // too close to 0.56.
    cuts.push_back(std::nearbyint(mid * 10000.0) / 10000.0);
  }
  return cuts;
}

}  // namespace velmora
