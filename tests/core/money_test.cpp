/*
 * Checks how a shot's amount gets its sign and how signed amounts add up to net, income and
 * expense. A usable non-zero signed value wins; otherwise the amount counts as an expense,
 * whatever its own sign.
 */
#include "core/money.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmora {
namespace {

ShotItem money_item(double amount, double signed_amount) {
  ShotItem it;
  it.amount = amount;
  it.signed_ = signed_amount;
  return it;
}

TEST(Money, SignedAmountOf) {
  struct Row {
    const char* name;
    double amount, signed_amount, expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Row rows[] = {
      {"a recognised income", 5, 5, 5},
      {"a recognised expense", 2.5, -2.5, -2.5},
      {"no direction counts as expense", 10, 0, -10},
      {"no amount at all", 0, 0, 0},
      {"a negative stored amount still counts as expense", -7, 0, -7},
      {"a damaged signed value falls back to the amount", 3, nan, -3},
      {"a damaged amount counts as 0", nan, 0, 0},
  };
  for (const Row& row : rows)
    EXPECT_DOUBLE_EQ(signed_amount_of(money_item(row.amount, row.signed_amount)), row.expected) << row.name;
}

TEST(Money, SignedTotals) {
  const std::vector<ShotItem> items = {money_item(10, 0), money_item(5, 5), money_item(2.5, -2.5)};
  // The order is net, income, expense, with the expense held as a positive number: 5 - 12.5 =
  // -7.5.
  EXPECT_EQ(signed_totals(items), (SignedTotals{-7.5, 5, 12.5}));
  const std::vector<ShotItem> cents = {money_item(0.1, 0.1), money_item(0.2, 0.2)};
  // In binary, 0.1 + 0.2 is 0.30000000000000004; rounding to cents brings it back to 0.3.
  EXPECT_EQ(signed_totals(cents), (SignedTotals{0.3, 0.3, 0}));
  // A null pointer in the list is skipped and adds nothing.
  const std::vector<const ShotItem*> some = {&items[1], nullptr, &items[2]};
  EXPECT_EQ(signed_totals(std::span<const ShotItem* const>(some)), (SignedTotals{2.5, 5, 2.5}));
  EXPECT_EQ(signed_totals(std::span<const ShotItem>{}), (SignedTotals{0, 0, 0}));
}

TEST(Money, TotalsRoundToWholeCents) {
  const std::vector<ShotItem> items = {money_item(1.004, 1.004), money_item(0.001, -0.001)};
  const SignedTotals t = signed_totals(items);
  EXPECT_DOUBLE_EQ(t.income, 1.0);
  EXPECT_DOUBLE_EQ(t.expense, 0.0);
  // An expense of 0.001 rounds to zero. The sign bit is checked separately because -0.0 compares
  // equal to 0.0 and would pass the line above.
  EXPECT_FALSE(std::signbit(t.expense));
  EXPECT_DOUBLE_EQ(t.net, 1.0);
}

}  // namespace
}  // namespace velmora
