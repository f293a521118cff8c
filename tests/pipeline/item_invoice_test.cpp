/*
 * Checks how the data of an invoice's QR code or text becomes the amount, number and type of an
 * item. A payload is parsed into fields, the fields become a reading that keeps the total apart
 * from the amount before tax, and the reading is then applied to the item. The last test takes the
 * other way in, from recognised text straight to the item.
 */
#include "pipeline/item_invoice.h"

#include <gtest/gtest.h>

#include "pipeline/item_analysis.h"

namespace velmora {
namespace {

// The QR figure of an older VAT invoice is the amount before tax: it never becomes the total by
// itself.
TEST(ItemInvoice, TheQrFigureOfAnOlderInvoiceIsKeptAsTheAmountBeforeTax) {
  const InvoiceReading older = invoice_reading(parse_invoice_payload("01,10,044031900211,37820761,37990.57,20200706"));
  EXPECT_FALSE(older.amount);
  ASSERT_TRUE(older.before_tax);
  EXPECT_DOUBLE_EQ(*older.before_tax, 37990.57);
  // The number and date make the reading usable, but without a total it is not complete, so
  // another source still has to supply one.
  EXPECT_TRUE(older.usable());
  EXPECT_FALSE(older.complete());

  const InvoiceReading digital = invoice_reading(parse_invoice_payload("01,32,,23442000000010967536,7894.25,20230207"));
  ASSERT_TRUE(digital.amount);
  EXPECT_DOUBLE_EQ(*digital.amount, 7894.25);
  EXPECT_FALSE(digital.before_tax);
  EXPECT_TRUE(digital.complete());
}

struct AmountRow {
  const char* name;
  std::optional<double> amount;
  std::optional<double> before_tax;
  bool code_only;
  double expected_amount;
  double expected_alt;
  int expected_check;
};

TEST(ItemInvoice, AmountsOfInvoiceItems) {
  const std::vector<AmountRow> rows = {
      {"a total read beside the QR figure", 40270.0, 37990.57, false, 40270.0, 37990.57, 0},
      {"no total: no amount, marked for checking", std::nullopt, 37990.57, false, 0.0, 37990.57, 1},
      {"nothing but the code: the QR figure, marked for checking", std::nullopt, 24.41, true, 24.41, 24.41, 1},
      {"a fully digital invoice", 7894.25, std::nullopt, false, 7894.25, 0.0, 0},
      {"neither", std::nullopt, std::nullopt, false, 0.0, 0.0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    InvoiceReading reading;
    reading.amount = row.amount;
    // The reading has a text just where it has a total. In the code-only row the item must still
    // end up with an amount text, so applying the reading has to write 24.41 itself.
    if (row.amount) reading.amount_text = "x";
    reading.before_tax = row.before_tax;
    reading.code_only = row.code_only;
    ShotItem item;
    // Stale values are planted first. A row that expects 0 for them then proves that applying a
    // reading resets both fields and does not merely leave them alone.
    item.amount_check = 2;
    item.amount_alt = 5.0;
    apply_invoice_amount(item, reading);
    EXPECT_DOUBLE_EQ(item.amount, row.expected_amount);
    EXPECT_DOUBLE_EQ(item.signed_, -row.expected_amount);
    EXPECT_DOUBLE_EQ(item.amount_alt, row.expected_alt);
    EXPECT_EQ(item.amount_check, row.expected_check);
    EXPECT_EQ(item.amount_text.empty(), row.expected_amount == 0.0);
  }
}

// A trip statement read from a picture keeps only its own total line and no number.
TEST(ItemInvoice, DocumentsFromRecognisedText) {
  ShotItem trip;
  trip.kind = "支付宝";
  trip.amount = 1.0;
  trip.signed_ = -1.0;
  trip.txn = "12345678901234567890";
  // The item starts with a wrong type, amount and number, and all three must be replaced or
  // cleared. When the text names no known document, the call returns false and the type stays, as
  // the second item shows.
  ASSERT_TRUE(document_from_text(trip, "滴滴出行-行程单\n申请时间：2024-01-17\n共1笔行程，合计37.20元\n上车时间 起点 终点"));
  EXPECT_EQ(trip.kind, "行程单");
  EXPECT_DOUBLE_EQ(trip.amount, 37.2);
  EXPECT_DOUBLE_EQ(trip.signed_, -37.2);
  EXPECT_TRUE(trip.txn.empty());

  ShotItem shot;
  shot.kind = "微信支付";
  EXPECT_FALSE(document_from_text(shot, "交易单号 4200001234567890\n当前状态 支付成功"));
  EXPECT_EQ(shot.kind, "微信支付");
}

}  // namespace
}  // namespace velmora
