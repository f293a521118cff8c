/*
 * Gives each item one signed amount, sums those amounts and formats money as text. Both
 * signed_totals overloads go through sum_signed, so items held directly and through pointers
 * follow the same rules. Rounding to cents and writing text share format_fixed, which keeps
 * figures and their printed form in step.
 */
#include "core/money.h"

#include <charconv>
#include <cmath>

#include "core/json_values.h"

namespace velmora {

namespace {

// "1234567.89" -> "1,234,567.89"; a leading minus stays in front.
std::string group_thousands(const std::string& plain) {
  std::string sign, digits = plain, tail;
  if (!digits.empty() && digits[0] == '-') {
    sign = "-";
    digits.erase(0, 1);
  }
  const auto dot = digits.find('.');
  if (dot != std::string::npos) {
    tail = digits.substr(dot);
    digits.erase(dot);
  }
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where a multiple of three digits remains: in "1234567" before index 1 (6 left)
    // and index 4 (3 left).
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return sign + out + tail;
}

double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

template <typename Get>
SignedTotals sum_signed(std::size_t count, Get&& get) {
  double income = 0.0;
  double expense = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    const ShotItem* item = get(i);
    if (!item) continue;
    const double v = signed_amount_of(*item);
    if (v >= 0) income += v;
    else expense -= v;
  }
  // Rounding waits until the sums are complete, so rounding errors do not build up per item.
  return {round_cents(income - expense), round_cents(income), round_cents(expense)};
}

}  // namespace

double signed_amount_of(const ShotItem& item) {
  const double s = finite_or_zero(item.signed_);
  if (s != 0.0) return s;
  return -std::fabs(finite_or_zero(item.amount));
}

SignedTotals signed_totals(std::span<const ShotItem> items) {
  return sum_signed(items.size(), [&](std::size_t i) { return &items[i]; });
}

SignedTotals signed_totals(std::span<const ShotItem* const> items) {
  return sum_signed(items.size(), [&](std::size_t i) { return items[i]; });
}

std::string format_money(std::optional<double> value) {
  double v = value.value_or(0.0);
  if (!std::isfinite(v)) v = 0.0;
  // 684.996 lies 0.004 from 685 and prints as "685"; 1280.5 lies 0.5 from 1280 and keeps two
  // decimals.
  const double whole = std::nearbyint(v);
  // format_fixed never writes "-0" for a value that rounds to zero.
  if (std::fabs(v - whole) < 0.005) return group_thousands(format_fixed(whole, 0));
  return group_thousands(format_fixed(v, 2));
}

std::string format_money_cents(double value) {
  return group_thousands(format_fixed(std::isfinite(value) ? value : 0.0, 2));
}

double round_cents(double value) {
  if (!std::isfinite(value)) return value;
  // Going through decimal text avoids multiplying by 100, which could itself round before the cent
  // is chosen.
  const std::string text = format_fixed(value, 2);
  double out = value;
  std::from_chars(text.data(), text.data() + text.size(), out);
  return out;
}

}  // namespace velmora
