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

// A fully digital invoice converted from OFD: every character of its text layer stands alone.
// Closed up, its number and its total including tax read.
TEST(InvoicePdf, ALetterSpacedTextLayerIsRead) {
  testing::TempDir dir;
  testing::write_invoice_pdf(
      dir / "spaced.pdf",
      testing::letter_spaced({"电子发票（增值税专用发票）", "发票号码：23512000000005197325", "开票日期：2023年01月30日",
                              "合计 ¥2129.34 ¥21.29", "价税合计（大写） 贰仟壹佰伍拾圆陆角叁分 （小写）¥2150.63"}));
  const invoice::PdfTexts texts = invoice::pdf_texts(dir / "spaced.pdf");
  EXPECT_NE(texts.raw.find("价 税 合 计"), std::string::npos) << texts.raw;
  const InvoiceFields fields = invoice::extract(dir / "spaced.pdf");
  EXPECT_EQ(field_or_empty(fields, "invoice_no"), "23512000000005197325");
  EXPECT_EQ(field_or_empty(fields, "invoice_amount"), "2150.63");
  EXPECT_EQ(field_or_empty(fields, "invoice_date"), "2023-01-30");
  EXPECT_EQ(field_or_empty(fields, "invoice_source"), "PDF");
}

// Label glyphs without a map back to characters: the values read (the total from its capital
// numerals), the labels and so the number do not; item analysis completes it from the page.
TEST(InvoicePdf, GarbledLabelsLeaveTheNumberUnread) {
  testing::TempDir dir;
  testing::write_garbled_label_invoice_pdf(dir / "garbled.pdf", {"04868863", "2022年08月25日", "伍佰零陆圆整 ¥506.00"}, "");
  const InvoiceFields fields = invoice::extract(dir / "garbled.pdf");
  EXPECT_EQ(field_or_empty(fields, "invoice_amount"), "506.0");
  EXPECT_EQ(field_or_empty(fields, "invoice_no"), "");
  EXPECT_EQ(invoice::pdf_text(dir / "garbled.pdf").find("发票号码"), std::string::npos);
}

// A ride-hailing trip statement is a supporting document: its own total line, no number, and
// no stray figure taken for an invoice amount.
TEST(InvoicePdf, ATripStatementIsASupportingDocument) {
  testing::TempDir dir;
  testing::write_invoice_pdf(dir / "trip.pdf", {"滴滴出行-行程单", "申请时间：2024-01-17", "共1笔行程，合计37.20元",
                                                "序号 车型 上车时间 城市 起点 终点 金额", "1 快车 01-16 21:05 深圳市 福田站 南山区 37.20",
                                                "优惠 ¥1.00"});
  const InvoiceFields fields = invoice::extract(dir / "trip.pdf");
  EXPECT_EQ(field_or_empty(fields, "document_kind"), "行程单");
  EXPECT_EQ(field_or_empty(fields, "invoice_amount"), "37.2");
  EXPECT_EQ(field_or_empty(fields, "invoice_no"), "");
}

}  // namespace
}  // namespace velmora
