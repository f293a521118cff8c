#include "fields/invoice_pdf.h"

#include <gtest/gtest.h>

#include "fixtures/invoice_fixtures.h"
#include "test_support.h"

namespace velmora {
namespace {

TEST(InvoicePdf, FieldsComeFromTheTextLayer) {
  testing::TempDir dir;
  testing::write_invoice_pdf(dir / "fapiao.PDF", testing::invoice_text_lines("24332000000012345678", "2024年03月15日",
                                                                             "128.50", "壹佰贰拾捌圆伍角",
                                                                             "杭州示例餐饮有限公司"));
  const InvoiceFields fields = invoice::extract(dir / "fapiao.PDF");
  EXPECT_EQ(field_or_empty(fields, "invoice_no"), "24332000000012345678");
  EXPECT_EQ(field_or_empty(fields, "invoice_date"), "2024-03-15");
  EXPECT_EQ(field_or_empty(fields, "invoice_amount"), "128.5");
  EXPECT_EQ(field_or_empty(fields, "invoice_seller"), "杭州示例餐饮有限公司");
  EXPECT_EQ(field_or_empty(fields, "invoice_item"), "餐费");
  EXPECT_EQ(field_or_empty(fields, "invoice_source"), "PDF");
}

// Invoices of the tax platform use the standard Chinese font without embedding it; their text
// is only readable with the system's character maps for it.
TEST(InvoicePdf, TextInANonEmbeddedStandardChineseFontIsRead) {
  testing::TempDir dir;
  testing::write_invoice_pdf_standard_font(
      dir / "standard.pdf", testing::invoice_text_lines("24332000000087654321", "2024年05月30日", "1500.00",
                                                       "壹仟伍佰圆整", "重庆示例餐饮管理有限公司"));
  const InvoiceFields fields = invoice::extract(dir / "standard.pdf");
  EXPECT_EQ(field_or_empty(fields, "invoice_no"), "24332000000087654321");
  EXPECT_EQ(field_or_empty(fields, "invoice_amount"), "1500.0");
  EXPECT_EQ(field_or_empty(fields, "invoice_date"), "2024-05-30");
  EXPECT_EQ(field_or_empty(fields, "invoice_seller"), "重庆示例餐饮管理有限公司");
}

TEST(InvoicePdf, ShortTextsOtherFilesAndBrokenFilesGiveNothing) {
  testing::TempDir dir;
  testing::write_invoice_pdf(dir / "short.pdf", {"发票号码：12345678"});
  EXPECT_LT(invoice::pdf_text(dir / "short.pdf").size(), 40u);
  EXPECT_TRUE(invoice::extract(dir / "short.pdf").empty()) << "fewer than 20 characters";

  testing::write_invoice_pdf(dir / "letter.pdf", {"这是一封与报销无关的信件，内容很长但是没有任何发票字段。"});
  const InvoiceFields letter = invoice::extract(dir / "letter.pdf");
  EXPECT_EQ(letter.count("invoice_source"), 0u);

  testing::write_invoice_pdf(dir / "invoice.png", testing::invoice_text_lines("12345678", "2024年1月2日", "35.00",
                                                                              "叁拾伍圆整", "某店"));
  EXPECT_TRUE(invoice::extract(dir / "invoice.png").empty()) << "only .pdf files are read";

  testing::write_file(dir / "broken.pdf", "%PDF-1.4\nnot really");
  EXPECT_TRUE(invoice::extract(dir / "broken.pdf").empty());
  EXPECT_TRUE(invoice::extract(dir / "missing.pdf").empty());
}

}  // namespace
}  // namespace velmora
