// Where the characters of an OFD text code go: the code's start point and its per-character
// advances ("DeltaX"/"DeltaY", where "g 5 1.5875" stands for five advances of 1.5875 mm).
// Characters beyond the given advances move by their own natural advance (the caller's font, or
// an estimate: one em for wide characters, half an em for narrow ones).
//
// Pure functions; nothing throws.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::ofd {

/// The advances of a DeltaX/DeltaY text with the "g count value" repeats expanded; reading stops
/// at a malformed part and after `max_count` values (a repeat cannot blow up the memory).
std::vector<double> parse_deltas(std::string_view text, std::size_t max_count);

/// One character at its place (the baseline's start), in the text object's coordinates.
struct PlacedChar {
  std::u32string::value_type code = 0;
  std::string text;  ///< the character as UTF-8
  double x = 0.0;
  double y = 0.0;
  bool operator==(const PlacedChar&) const = default;
};

/// Natural advance of a character at an em size, used where a code gives none.
using AdvanceOf = std::function<double(char32_t code, double size)>;
/// One em for characters outside ASCII, half an em for ASCII.
double estimated_advance(char32_t code, double size);

/// The characters of `text` placed from (x, y) by the advances, the rest by `advance`.
std::vector<PlacedChar> place_chars(std::string_view text, double x, double y, const std::vector<double>& dx,
                                    const std::vector<double>& dy, double size,
                                    const AdvanceOf& advance = estimated_advance);

}  // namespace velmora::ofd
