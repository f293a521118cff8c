// Text helpers of the window: a UTF-8 std::string as a QString, and printf-style formatting of
// the window's messages (the program keeps the C locale for numbers, so "%.2f" prints a point).
#pragma once

#include <QString>
#include <cstdio>
#include <string>
#include <vector>

namespace velmora {

inline QString qs(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

/// `pattern` filled with `values` as std::snprintf fills it, never cut short.
template <typename... Values>
std::string printf_text(const char* pattern, Values... values) {
  const int length = std::snprintf(nullptr, 0, pattern, values...);
  if (length <= 0) return {};
  std::string out(std::size_t(length) + 1, '\0');
  std::snprintf(out.data(), out.size(), pattern, values...);
  out.resize(std::size_t(length));
  return out;
}

/// The first `limit` of `parts` joined by "、", as the window lists names and page numbers.
inline std::string first_joined(const std::vector<std::string>& parts, std::size_t limit) {
  std::string text;
  for (std::size_t i = 0; i < parts.size() && i < limit; ++i) text += (i ? "、" : "") + parts[i];
  return text;
}

}  // namespace velmora
