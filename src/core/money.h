// Money as this system keeps it: decimal yuan in a double. Helpers for its text form and for
// rounding to whole cents. Pure functions, safe from any thread, never throw.
#pragma once

#include <optional>
#include <string>

namespace velmora {

/// Money text: when the value lies within 0.005 of a whole number, that number (half to even)
/// with a comma every three digits and no decimals ("685", "1,000"); otherwise two decimals with
/// commas ("1,280.50"). Absent, nan and infinite values count as 0; never "-0".
std::string format_money(std::optional<double> value);

/// Money text that always has two decimals, with a comma every three digits ("1,280.50",
/// "12.00", "-3.50"); nan and infinite values count as 0; never "-0.00".
std::string format_money_cents(double value);

/// The value rounded half to even to two decimals, judged on the exact binary value (1.005 is
/// stored just below 1.005 and gives 1.0). Nan and infinity are returned unchanged.
double round_cents(double value);

}  // namespace velmora
