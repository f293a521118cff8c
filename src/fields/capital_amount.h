// Amounts written in Chinese capital numerals (人民币大写, 壹仟叁佰柒拾柒圆伍角整 for 1,377.50):
// the character tables, the search pattern, the conversion of the integer and fractional part and
// the search in free text. Works on plain UTF-8 text; needs no recognition.
//
// Pure functions over immutable tables, safe from any thread; nothing throws.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/regex.h"

namespace velmora {

/// The largest accepted capital amount.
inline constexpr double UPPER_MAX = 1'000'000'000.0;

/// Every character with a role in a capital amount: digits and their look-alikes, 拾佰仟, 万萬,
/// 亿億, the yuan characters 元圆圓 and 角分整正.
const std::u32string& upper_chars();
/// A run of three or more characters of `upper_chars`.
const Regex& upper_run_regex();
/// True when `text` holds at least one character of `upper_chars`.
bool has_upper_char(std::string_view text);

/// Whole number of the characters before the yuan character (拾伍 is 15, 壹拾万零叁佰 is 100300).
/// Absurdly long runs may give infinity; callers bound the value.
double upper_integer_value(std::u32string_view text);
/// Fraction of the characters after the yuan character (伍角 is 0.5, 陆角柒分 is 0.67), rounded
/// half to even to two decimals.
double upper_fraction_value(std::u32string_view text);
/// Value of one run of the pattern: absent without a yuan character; else integer part (before the
/// first yuan character) plus fraction, rounded half to even to two decimals. The value is not yet
/// bounded: callers skip runs at or below 0 and above UPPER_MAX.
std::optional<double> upper_candidate_value(std::string_view run);
/// True when the run begins with a unit (拾佰仟萬万亿億): its beginning was cut off.
bool is_upper_fragment(std::string_view run);
/// The first run in text order whose value is above 0 and at most UPPER_MAX; absent otherwise.
std::optional<double> upper_amount_from_text(std::string_view text);

}  // namespace velmora
