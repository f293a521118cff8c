/*
 * Turns amounts written in Chinese capital numerals into yuan. A regex built from the shared
 * character set finds runs of three or more numeral characters, and each run is split at its first
 * yuan character: the part before it is summed through its units, the part after it as 角 and 分. A
 * run without a yuan character has no value.
 */
#include "fields/capital_amount.h"

#include <algorithm>
#include <cmath>

#include "core/money.h"
#include "core/text_utf8.h"

namespace velmora {

namespace {

// Formal capitals, everyday numerals, traditional and variant forms (参 and 參 for 叁: recognition
// reads the one as the other), and the zero look-alikes that recognition produces (white circle,
// Latin O, digit 0).
int digit_of(char32_t c) {
  switch (c) {
    case U'零': case U'〇': case U'○': case U'O': case U'0': return 0;
    case U'壹': case U'一': return 1;
    case U'贰': case U'貳': case U'貮': case U'弍': case U'弐': case U'二': case U'两': case U'兩': return 2;
    case U'叁': case U'參': case U'参': case U'叄': case U'三': return 3;
    case U'肆': case U'四': return 4;
    case U'伍': case U'五': return 5;
    case U'陆': case U'陸': case U'六': return 6;
    case U'柒': case U'七': return 7;
    case U'捌': case U'八': return 8;
    case U'玖': case U'九': return 9;
    default: return -1;
  }
}

// 万 and 亿 are absent because they close a whole section instead of scaling one digit; 0 means not
// a unit.
int unit_of(char32_t c) {
  switch (c) {
    case U'拾': return 10;
    case U'佰': return 100;
    case U'仟': return 1000;
    default: return 0;
  }
}

bool is_yuan(char32_t c) { return c == U'元' || c == U'圆' || c == U'圓'; }

// Must list the same characters as digit_of: one known only there would break a run in two.
constexpr std::u32string_view UPPER_DIGIT_CHARS = U"零〇○O0壹一贰貳貮弍弐二两兩叁參参叄三肆四伍五陆陸六柒七捌八玖九";
constexpr std::u32string_view UNIT_START = U"拾佰仟萬万亿億";

}  // namespace

// These go unescaped into a regex character class, so a character special there, such as ] or ^,
// would change the pattern.
const std::u32string& upper_chars() {
  static const std::u32string chars = std::u32string(UPPER_DIGIT_CHARS) + U"拾佰仟万萬亿億元圆圓角分整正";
  return chars;
}

const Regex& upper_run_regex() {
  static const Regex re("[" + to_utf8(upper_chars()) + "]{3,}");
  return re;
}

bool has_upper_char(std::string_view text) {
  for (char32_t c : to_u32(text))
    if (upper_chars().find(c) != std::u32string::npos) return true;
  return false;
}

// 叁万贰仟伍佰 closes section 3 at 万 for 30000, then adds 2000 and 500, giving 32500.
double upper_integer_value(std::u32string_view text) {
  double total = 0, section = 0;
  // Kept apart from 0, since a unit with no digit counts once while 零 before a unit adds nothing.
  int pending = -1;  // none
  for (char32_t c : text) {
    if (const int d = digit_of(c); d >= 0) {
      pending = d;  // a later digit replaces an earlier one, so 零 just holds the place
    } else if (const int unit = unit_of(c); unit > 0) {
      section += (pending < 0 ? 1 : pending) * unit;  // 拾伍 is 15
      pending = -1;
    } else if (c == U'万' || c == U'萬') {
      section += std::max(pending, 0);
      pending = -1;
      total += section * 10'000;
      section = 0;
    } else if (c == U'亿' || c == U'億') {
      section += std::max(pending, 0);
      pending = -1;
      // The earlier total is scaled too, so 壹万亿 is 10000 times 100000000.
      total = (total + section) * 100'000'000;
      section = 0;
    }
  }
  return total + section + std::max(pending, 0);
}

// 叁角伍分 gives 0.35; a digit with no 角 or 分 after it is dropped, and 整 or 正 is skipped.
double upper_fraction_value(std::u32string_view text) {
  double sum = 0;
  int pending = 0;  // a missing digit counts as 0
  for (char32_t c : text) {
    if (const int d = digit_of(c); d >= 0) {
      pending = d;
    } else if (c == U'角') {
      sum += pending * 0.1;
      pending = 0;
    } else if (c == U'分') {
      sum += pending * 0.01;
      pending = 0;
    }
  }
  return round_cents(sum);
}

std::optional<double> upper_candidate_value(std::string_view run) {
  const std::u32string chars = to_u32(run);
  std::size_t yuan = std::u32string::npos;
  for (std::size_t i = 0; i < chars.size() && yuan == std::u32string::npos; ++i)
    if (is_yuan(chars[i])) yuan = i;
  if (yuan == std::u32string::npos) return std::nullopt;
  const std::u32string_view all(chars);
  return round_cents(upper_integer_value(all.substr(0, yuan)) + upper_fraction_value(all.substr(yuan + 1)));
}

// With its first digit lost, 佰贰拾元 still reads as 120, so the value alone cannot reveal the loss.
bool is_upper_fragment(std::string_view run) {
  const std::u32string chars = to_u32(run);
  return !chars.empty() && UNIT_START.find(chars.front()) != std::u32string_view::npos;
}

// Takes the first run in range, without ranking; zero and oversized values are passed over.
std::optional<double> upper_amount_from_text(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (const auto& m : upper_run_regex().find_all(text)) {
    const auto value = upper_candidate_value(m.str());
    if (value && std::isfinite(*value) && *value > 0 && *value <= UPPER_MAX) return value;
  }
  return std::nullopt;
}

}  // namespace velmora
