/*
 * Converts recognised lines to a compact text form and back. Encoding turns centre and height into
 * top and bottom edges and writes integers; decoding reverses this row by row, skipping rows it
 * cannot use. Both directions share one scale, so changing it would misplace text already stored.
 */
#include "ocr/line_positions.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace velmora {

namespace {

constexpr double UNITS = 10000.0;

// Clamping cuts off what lies outside the image: 1.2 becomes 10000.
int to_units(double fraction) { return static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * UNITS)); }

// Reads one integer and the blank after it; false when there is none.
bool read_int(std::string_view& text, int& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || end == text.data() + text.size() || *end != ' ') return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
  return true;
}

}  // namespace

std::string encode_line_positions(const OcrLines& lines) {
  std::string out;
  for (const OcrLine& line : lines) {
    // Written as a negation so that NaN edges are dropped too.
    if (line.text.empty() || !(line.right > line.left)) continue;
    std::string text = line.text;
    // A newline ends a row, so one inside the text would split it.
    std::replace(text.begin(), text.end(), '\n', ' ');
    const double top = line.center - line.height / 2.0;
    const double bottom = line.center + line.height / 2.0;
    out += std::to_string(to_units(line.left)) + " " + std::to_string(to_units(top)) + " " +
           std::to_string(to_units(line.right)) + " " + std::to_string(to_units(bottom)) + " " + text + "\n";
  }
  return out;
}

OcrLines decode_line_positions(std::string_view stored) {
  OcrLines lines;
  while (!stored.empty()) {
    const auto nl = stored.find('\n');
    std::string_view row = stored.substr(0, nl);
    stored.remove_prefix(nl == std::string_view::npos ? stored.size() : nl + 1);
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!read_int(row, left) || !read_int(row, top) || !read_int(row, right) || !read_int(row, bottom)) continue;
    // Rounding can collapse a very thin line to equal edges; it is dropped here.
    if (row.empty() || right <= left || bottom <= top) continue;
    OcrLine line;
    line.text = std::string(row);
    line.left = left / UNITS;
    line.right = right / UNITS;
    // Edges 4500 and 5500 give centre 0.5 and height 0.1.
    line.center = (top + bottom) / 2.0 / UNITS;
    line.height = (bottom - top) / UNITS;
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace velmora
