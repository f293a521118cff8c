// Regular expressions over UTF-8 text: PCRE2 in UTF and Unicode-property mode, so that "\d", "\s"
// and "\w" cover full-width digits, ideographic spaces and CJK letters as the recognised text
// has them, and look-ahead is available. Also the conversion of captured digit runs into numbers,
// which accepts every Unicode decimal digit (a full-width ５ counts as 5).
//
// A `Regex` is compiled once (typically a function-local `static const`) and is immutable
// afterwards: any number of threads may search with it at once, each call uses its own match
// data. A pattern that does not compile is a programming error and throws std::logic_error;
// searching never throws. Text that is not valid UTF-8 is searched in its U+FFFD-replaced form,
// and the offsets of the match then refer to that form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// One match: group 0 is the whole match, groups 1.. the captures (unset ones are absent).
struct RegexMatch {
  struct Group {
    std::string text;
    std::size_t begin = 0;  ///< byte offset in the searched text
    std::size_t end = 0;
  };
  std::vector<std::optional<Group>> groups;

  /// True when group `index` took part in the match.
  bool has(std::size_t index) const { return index < groups.size() && groups[index].has_value(); }
  /// Text of group `index`, empty when it did not take part.
  std::string str(std::size_t index = 0) const { return has(index) ? groups[index]->text : std::string(); }
  /// Byte offsets of the whole match.
  std::size_t begin() const { return groups.empty() || !groups[0] ? 0 : groups[0]->begin; }
  std::size_t end() const { return groups.empty() || !groups[0] ? 0 : groups[0]->end; }
};

/// A compiled pattern. Move-only.
class Regex {
public:
  /// Compiles `pattern` in UTF + UCP mode. Throws std::logic_error naming the pattern, the
  /// offset and PCRE2's message when it does not compile.
  explicit Regex(std::string_view pattern);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  /// First match at or after byte offset `start`, or absent.
  std::optional<RegexMatch> search(std::string_view text, std::size_t start = 0) const;
  /// True when the pattern occurs anywhere in `text`.
  bool contains(std::string_view text) const { return search(text).has_value(); }
  /// The match when the pattern covers the whole of `text`, else absent.
  std::optional<RegexMatch> match_whole(std::string_view text) const;
  /// All non-overlapping matches, left to right (an empty match advances by one character).
  std::vector<RegexMatch> find_all(std::string_view text) const;

  const std::string& pattern() const { return pattern_; }

private:
  struct Code;
  std::optional<RegexMatch> run(std::string_view text, std::size_t start, std::uint32_t options,
                                bool* bad_utf) const;
  std::string pattern_;
  std::unique_ptr<Code> code_;
};

/// Value of a Unicode decimal digit (ASCII, full-width, Arabic-Indic, ...), or -1.
int decimal_digit_value(char32_t cp);
/// The digits of `text` as ASCII; absent when `text` holds anything but decimal digits.
std::optional<std::string> ascii_digits(std::string_view text);
/// Whole number from a captured digit run; absent when empty, not all digits, or too large for
/// 64 bits.
std::optional<std::int64_t> captured_integer(std::string_view digits);
/// `integer_digits` "." `fraction_digits` as a number (an empty fraction means none); absent when
/// either part holds something other than decimal digits, the integer part is empty, or the value
/// is not finite. Never yields nan or infinity.
std::optional<double> captured_decimal(std::string_view integer_digits, std::string_view fraction_digits = {});

}  // namespace velmora
