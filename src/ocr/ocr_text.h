// Text primitives shared by every reader of recognised lines: the digit normalisation that
// undoes the recogniser's usual letter-for-digit confusions, the two money patterns and the
// value of their matches, the words that rule a line out as an amount, and the search for large
// amount lines with their vertical positions (used to cut screenshots holding several
// transactions).
//
// All functions are pure and thread-safe; the compiled patterns are immutable and shared.
// Nothing here throws.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ocr/ocr_line.h"
#include "core/regex.h"

namespace velmora {

/// Optional sign (-, + or the minus sign U+2212), optional yuan sign, an integer part grouped by
/// commas in threes or a plain digit run (group 1), and exactly two decimals (group 2) that no
/// further digit follows. Dates, times and order numbers lack the two-decimal tail.
inline constexpr std::string_view MONEY_DECIMAL_PATTERN =
    R"([-+−]?\s*[¥￥]?\s*(\d{1,3}(?:,\d{3})*|\d+)(?:\.(\d{2}))(?!\d))";
/// The same head, one or two optional decimals (group 2), then 元.
inline constexpr std::string_view MONEY_YUAN_PATTERN = R"([-+−]?\s*[¥￥]?\s*(\d{1,3}(?:,\d{3})*|\d+)(?:\.(\d{1,2}))?\s*元)";

/// A line containing any of these words never yields an amount (order numbers, dates, balances,
/// discounts and the like sit next to numbers that look like money).
inline constexpr std::array<std::string_view, 12> FALSE_WORDS = {
    "单号", "编号", "时间", "日期", "户名", "账号", "流水", "电话", "手机", "余额", "优惠", "折扣",
};

/// Largest amount accepted from digits, in yuan.
inline constexpr double MAX_DIGIT_AMOUNT = 10'000'000.0;

/// The compiled `MONEY_DECIMAL_PATTERN`.
const Regex& money_decimal_regex();
/// The compiled `MONEY_YUAN_PATTERN`.
const Regex& money_yuan_regex();

/// Character-for-character replacement applied before money patterns are matched:
/// O o Q -> 0, l I | -> 1, S s -> 5, B -> 8, Z z -> 2, the full-width, ideographic and middle
/// dots -> ".", the full-width and ideographic commas -> ",", the ideographic space -> " ".
/// Invalid UTF-8 comes back replaced by U+FFFD.
std::string normalize_ocr_digits(std::string_view text);

/// True when `text` contains one of `FALSE_WORDS`.
bool has_false_word(std::string_view text);

/// One match of a money pattern in a normalised line.
struct MoneyMatch {
  double value = 0.0;        ///< integer part without commas plus the decimals, in yuan
  std::string text;          ///< the whole match (sign and yuan sign included), untrimmed
  std::size_t begin = 0;     ///< byte offsets of the match in the searched text
  std::size_t end = 0;
  bool yuan = false;         ///< true when it came from the 元 pattern
};

/// Value of a money match: group 1 with its commas removed, plus group 2 as the fraction.
/// Absent when the digits cannot be converted or the value is not finite (never nan or inf).
std::optional<double> money_value(const RegexMatch& match);
/// First match of `MONEY_YUAN_PATTERN` in `text`; absent without a match or a usable number.
std::optional<MoneyMatch> find_money_yuan(std::string_view text);
/// First match of `MONEY_DECIMAL_PATTERN` in `text`; absent without a match or a usable number.
std::optional<MoneyMatch> find_money_decimal(std::string_view text);

/// A large amount line: its value, its text as recognised, its centre and height (fractions of
/// the image height).
struct AmountSpan {
  double value = 0.0;
  std::string text;
  double y = 0.0;
  double height = 0.0;
};

/// Amount lines at least `min_height_ratio` times as tall as the tallest usable line, with an
/// amount in (0, 10,000,000], sorted by centre. Lines with confidence below 0.3, empty text, a
/// false word, or a height or centre that is not a finite number are ignored; a second reading
/// of the same amount (centre and value both within 0.005) is dropped.
std::vector<AmountSpan> amount_spans(const OcrLines& lines, double min_height_ratio = 0.75);

/// Cut positions between neighbouring spans at least `min_gap` apart: their midpoints, rounded
/// half to even to four decimals, top to bottom. Closer neighbours are one transaction.
std::vector<double> split_points(const std::vector<AmountSpan>& spans, double min_gap = 0.08);

}  // namespace velmora
