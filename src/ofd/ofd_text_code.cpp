/*
 * Turns a text code's advance lists into one position per character. `parse_deltas` expands a list
 * into plain numbers, and `place_chars` then walks the text once, moving the pen before every
 * character except the first. Either list may be shorter than the text.
 */
#include "ofd/ofd_text_code.h"

#include <cctype>
#include <cmath>

#include "core/text_utf8.h"
#include "ofd/ofd_xml.h"

namespace velmora::ofd {

std::vector<double> parse_deltas(std::string_view text, std::size_t max_count) {
  const std::vector<std::string_view> parts = [&] {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < text.size()) {
      while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
      std::size_t end = at;
      while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
      if (end > at) out.push_back(text.substr(at, end - at));
      at = end;
    }
    return out;
  }();
  std::vector<double> out;
  for (std::size_t i = 0; i < parts.size() && out.size() < max_count;) {
    if (parts[i] == "g") {
      // A repeat needs two more parts. When they are missing, the values read so far are kept.
      if (i + 2 >= parts.size()) break;
      const auto count = number_of(parts[i + 1]);
      const auto value = number_of(parts[i + 2]);
      if (!count || !value || *count < 0 || *count != std::floor(*count)) break;
      // The cap is tested on every step, so a count of 1e12 stops at `max_count`; a double counter
      // also spares converting such a count to an integer.
      for (double k = 0; k < *count && out.size() < max_count; ++k) out.push_back(*value);
      i += 3;
      continue;
    }
    const auto value = number_of(parts[i]);
    if (!value) break;
    out.push_back(*value);
    ++i;
  }
  return out;
}

double estimated_advance(char32_t code, double size) { return code < 0x80 ? size * 0.5 : size; }

std::vector<PlacedChar> place_chars(std::string_view text, double x, double y, const std::vector<double>& dx,
                                    const std::vector<double>& dy, double size, const AdvanceOf& advance) {
  const std::u32string codes = to_u32(text);
  std::vector<PlacedChar> out;
  out.reserve(codes.size());
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (i > 0) {
      const char32_t previous = codes[i - 1];
      // Entry i - 1 leads from character i - 1 to i. Where only `dy` has an entry the text runs
      // vertically and x stays put. Example: "abc" from x = 10 at size 4 with dx {5}, no dy and
      // the estimated advance lands at 10, 15 and 17.
      x += i - 1 < dx.size() ? dx[i - 1] : (dy.size() > i - 1 ? 0.0 : advance(previous, size));
      if (i - 1 < dy.size()) y += dy[i - 1];
    }
    PlacedChar c;
    c.code = codes[i];
    c.text = to_utf8(std::u32string(1, codes[i]));
    c.x = x;
    c.y = y;
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace velmora::ofd
