// Money as this system keeps it: decimal yuan in a double. Helpers for its text form, for
// rounding to whole cents, and the one place where amounts get their sign and are summed: the
// ledger, the batch manifest, the page totals and the status bar all total through
// `signed_totals` so that their figures agree to the cent. Pure functions, safe from any thread,
// never throw.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "core/records.h"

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

/// Net, income and expense of a set of items, each rounded to whole cents; income and expense are
/// magnitudes (never negative), net = income − expense of the unrounded sums.
struct SignedTotals {
  double net = 0.0;
  double income = 0.0;
  double expense = 0.0;
  bool operator==(const SignedTotals&) const = default;
};

/// The item's `signed_` amount when it is non-zero, else −|`amount`|: an amount whose direction
/// was not recognised counts as expense. A value that is not finite (a damaged file) counts as 0.
double signed_amount_of(const ShotItem& item);

/// Totals over the items' signed amounts: a value ≥ 0 adds to income, a negative one adds its
/// magnitude to expense.
SignedTotals signed_totals(std::span<const ShotItem> items);
/// The same over items held elsewhere (null pointers are skipped).
SignedTotals signed_totals(std::span<const ShotItem* const> items);

}  // namespace velmora
