/*
 * Turns typed cells into CSV text. `csv_record` sends each cell through `csv_field`, which picks
 * the formatter by the type the variant holds, so text gets the formula guard and quoting while
 * numbers skip both.
 */
#include "records/csv_text.h"

#include <charconv>
#include <cmath>

namespace velmora {

namespace {

bool starts_formula(std::string_view text) {
  if (text.empty()) return false;
  switch (text.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
      return true;
    default:
      return false;
  }
}

std::string quoted_if_needed(std::string text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

std::string csv_text_field(std::string_view text) {
  std::string value(text);
  // The guard goes in before quoting, so the apostrophe ends up inside the quotes: =A1,B1 becomes
  // "'=A1,B1".
  if (starts_formula(value)) value.insert(0, "'");
  return quoted_if_needed(std::move(value));
}

std::string csv_decimal(double value) {
  if (!std::isfinite(value)) return "0.0";
  if (value == 0.0) value = 0.0;  // no "-0.0"
  // The longest fixed form of a double, a tiny one with its leading zeros, takes under 330
  // characters, so the conversion fits.
  char buf[400];
  // Fixed notation, shortest digits that read back exactly: 1e5 stays "100000", never "1e+05".
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string s(buf, p);
  // Whole values come back without a point: -35 gives "-35", then "-35.0".
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

std::string csv_field(const CsvCell& cell) {
  if (const auto* text = std::get_if<std::string>(&cell)) return csv_text_field(*text);
  if (const auto* number = std::get_if<double>(&cell)) return csv_decimal(*number);
  if (const auto* whole = std::get_if<long long>(&cell)) return std::to_string(*whole);
  return {};
}

std::string csv_record(const std::vector<CsvCell>& cells) {
  std::string out;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i) out += ',';
    out += csv_field(cells[i]);
  }
  out += "\r\n";
  return out;
}

CsvCell csv_number_or_empty(const std::optional<double>& value) {
  if (!value) return std::monostate{};
  return *value;
}

}  // namespace velmora
