// The CSV dialect of the ledger and ERP files: UTF-8 with a byte-order mark (so spreadsheet
// programs recognise the encoding), comma separator, quotes only around fields that hold a comma,
// a double quote, a carriage return or a line feed (inner quotes doubled), every record ended by
// carriage return + line feed, numbers in their shortest exact decimal form.
//
// Spreadsheet programs run a text cell that starts with "=", "+", "-", "@", a tab or a carriage
// return as a formula, so such text cells get a leading apostrophe; number cells stay numbers.
//
// Pure functions, any thread, never throw.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmora {

inline constexpr std::string_view CSV_BOM = "\xEF\xBB\xBF";

/// One CSV cell: text, a decimal number, a whole number, or empty.
using CsvCell = std::variant<std::monostate, std::string, double, long long>;

/// A text cell, with the formula guard applied.
std::string csv_text_field(std::string_view text);
/// A decimal number in its shortest exact form, always with a fractional part ("-35.0",
/// "-1280.5", "100000.0"); not finite → "0.0".
std::string csv_decimal(double value);
/// The field text of one cell (empty for an empty cell).
std::string csv_field(const CsvCell& cell);
/// The cells joined by commas and ended by CR LF.
std::string csv_record(const std::vector<CsvCell>& cells);
/// A number cell when `value` holds one, else an empty cell.
CsvCell csv_number_or_empty(const std::optional<double>& value);

}  // namespace velmora
