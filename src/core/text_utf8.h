// UTF-8 text helpers that count, cut and pad by code point, never by byte. Invalid bytes are
// replaced by U+FFFD where text is shown or stored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// Decodes UTF-8 into code points; each invalid byte becomes U+FFFD.
std::u32string to_u32(std::string_view text);
/// Encodes code points as UTF-8.
std::string to_utf8(std::u32string_view text);
/// The text with invalid UTF-8 sequences replaced by U+FFFD.
std::string valid_utf8(std::string_view text);
/// Number of code points.
std::size_t char_count(std::string_view text);
/// The first `limit` code points.
std::string cut_chars(std::string_view text, std::size_t limit);
/// Pads with blanks on the right to `width` code points (never cuts).
std::string pad_chars(std::string_view text, std::size_t width);
/// Removes leading and trailing characters that are in `chars` (ASCII set).
std::string strip_chars(std::string_view text, std::string_view chars = " \t\r\n\f\v");
/// Joins texts with a separator.
std::string join(const std::vector<std::string>& parts, std::string_view sep);

}  // namespace velmora
