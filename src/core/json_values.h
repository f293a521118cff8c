// Locale-free conversions between stored JSON values, numbers and texts, shared by every
// tolerant reader of stored files and every writer of numbers into files.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmora {

/// Parses a decimal or integer text (surrounding blanks allowed); false for anything else or a
/// value that is not finite.
bool parse_number_text(std::string_view text, double& out);
/// Parses an integer text (surrounding blanks and a sign allowed).
bool parse_integer_text(std::string_view text, std::int64_t& out);
/// Shortest text that reads back to the same double ("1.0" keeps its fraction), locale-free.
std::string format_double(double value);
/// Fixed-point text with `decimals` digits, round half to even on the binary value, locale-free.
std::string format_fixed(double value, int decimals);
/// Text form of a JSON number or other scalar.
std::string text_of_number(const nlohmann::ordered_json& value);
/// Serialises JSON as stored files have it: 2-space indent, non-ASCII as is, invalid UTF-8 replaced.
std::string dump_json(const nlohmann::ordered_json& value, int indent = 2);
/// Parses JSON text; invalid UTF-8 inside is tolerated. Throws nlohmann::json::parse_error.
nlohmann::ordered_json parse_json(std::string_view text);
/// Four finite numbers in an array (a ratio rectangle as stored in JSON files); absent for
/// anything else.
std::optional<std::array<double, 4>> four_numbers(const nlohmann::ordered_json& value);

}  // namespace velmora
