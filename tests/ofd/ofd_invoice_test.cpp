/*
 * Checks how invoice fields are gathered from attached XML, custom data, page text and QR
 * payloads, and in which order these sources win. Values come out in one form whatever the source:
 * dates as year-month-day, amounts without thousands commas or spare zeros. A field that was not
 * found is absent from the map, so an empty map means that the source holds no invoice. Input that
 * is no invoice is therefore not an error.
 */
#include "ofd/ofd_invoice.h"

#include <gtest/gtest.h>

#include "fixtures/ofd_fixtures.h"

namespace velmora::ofd {
namespace {

TEST(OfdInvoice, TheOlderVatSchema) {
  // The number keeps its leading zeros because it stays text, while the amount is rewritten:
  // "25,254.62" loses its comma.
  const InvoiceFields f =
      invoice_xml_fields(testing::einvoice_xml("00008006", "2022年05月05日", "25,254.62", "独山县示例通讯店"));
  EXPECT_EQ(field_or_empty(f, "invoice_no"), "00008006");
  EXPECT_EQ(field_or_empty(f, "invoice_code"), "044001900111");
  EXPECT_EQ(field_or_empty(f, "invoice_date"), "2022-05-05");
  EXPECT_EQ(field_or_empty(f, "invoice_amount"), "25254.62");
  // A whole amount keeps one decimal, so it reads "6.0" and not "6".
  EXPECT_EQ(field_or_empty(f, "invoice_tax"), "6.0");
  EXPECT_EQ(field_or_empty(f, "invoice_seller"), "独山县示例通讯店");
  EXPECT_EQ(field_or_empty(f, "invoice_item"), "餐费");
}

TEST(OfdInvoice, TheFullyDigitalSchema) {
  // This schema has other tag names and deeper nesting, so the fields must be found by tag
  // wherever they sit. The time is cut from IssueTime, and 128.50 is shortened to 128.5.
  const InvoiceFields f = invoice_xml_fields(
      "<EInvoice><TaxSupervisionInfo><InvoiceNumber>24332000000012345678</InvoiceNumber>"
      "<IssueTime>2024-03-15 10:11:12</IssueTime></TaxSupervisionInfo><EInvoiceData><SellerInformation>"
      "<SellerName>杭州示例餐饮有限公司</SellerName></SellerInformation><BasicInformation>"
      "<TotalTax-includedAmount>128.50</TotalTax-includedAmount></BasicInformation></EInvoiceData></EInvoice>");
  EXPECT_EQ(field_or_empty(f, "invoice_no"), "24332000000012345678");
  EXPECT_EQ(field_or_empty(f, "invoice_date"), "2024-03-15") << "the date of the issuing time";
  EXPECT_EQ(field_or_empty(f, "invoice_amount"), "128.5");
  EXPECT_EQ(field_or_empty(f, "invoice_seller"), "杭州示例餐饮有限公司");
}

TEST(OfdInvoice, TagFilesPointingAtPageObjectsAndOtherXmlAreNoInvoice) {
  // The number element holds no text of its own but a reference to an object on page 1. Taking the
  // 70 inside it as the invoice number would be wrong, so nothing at all is returned.
  EXPECT_TRUE(invoice_xml_fields("<fp:eInvoice xmlns:fp=\"x\"><fp:InvoiceNo><fp:ObjectRef PageRef=\"1\">70"
                                 "</fp:ObjectRef></fp:InvoiceNo></fp:eInvoice>")
                  .empty());
  EXPECT_TRUE(invoice_xml_fields("<note>hello</note>").empty());
  // Broken XML gives an empty map instead of an exception.
  EXPECT_TRUE(invoice_xml_fields("not xml <").empty());
}

TEST(OfdInvoice, DeeplyNestedXmlIsSearchedWithoutRunningOutOfStack) {
  std::string xml;
  // A search that calls itself for each level would need 200000 stack frames here. The number sits
  // in the innermost element, so stopping at some depth would miss it.
  for (int i = 0; i < 200000; ++i) xml += "<a>";
  xml += "<InvoiceNo>12345678</InvoiceNo>";
  for (int i = 0; i < 200000; ++i) xml += "</a>";
  EXPECT_EQ(field_or_empty(invoice_xml_fields(xml), "invoice_no"), "12345678");
}

TEST(OfdInvoice, CustomDataNeverTakesTheAmountBeforeTax) {
  // Two labels look alike: 合计金额 is the sum before tax and must not fill invoice_amount, while 价税合计
  // includes the tax and does.
  const InvoiceFields f = custom_data_fields({{"发票号码", "12235358"}, {"合计金额", "10000.00"}, {"开票日期", "2020年08月05日"}});
  EXPECT_EQ(field_or_empty(f, "invoice_no"), "12235358");
  EXPECT_EQ(field_or_empty(f, "invoice_date"), "2020-08-05");
  EXPECT_FALSE(f.count("invoice_amount")) << "合计金额 is the amount before tax";
  EXPECT_EQ(field_or_empty(custom_data_fields({{"价税合计", "10600.00"}}), "invoice_amount"), "10600.0");
}

TEST(OfdInvoice, EachSourceFillsOnlyWhatTheOnesBeforeLeftOpen) {
  // Text and code agree on the number but differ in the amount, 100.00 against 88.00, so the
  // result shows which one was used. The check code ABCDEF stands in the QR payload alone.
  const std::string page_text = "发票号码： 99999999\n价税合计 壹佰圆整 ¥100.00\n销售方名称：页面上的公司";
  const std::string qr = "01,10,044001900111,99999999,88.00,20240102,ABCDEF";
  InvoiceSources only_text;
  only_text.page_text = page_text;
  only_text.qr_payloads = {qr};
  InvoiceFields f = ofd_invoice_fields(only_text);
  EXPECT_EQ(field_or_empty(f, "invoice_no"), "99999999");
  EXPECT_EQ(field_or_empty(f, "invoice_amount"), "100.0") << "the page's total, never the code's pre-tax figure";
  EXPECT_EQ(field_or_empty(f, "check_code"), "ABCDEF") << "the code adds what the text lacks";
  EXPECT_EQ(field_or_empty(f, "invoice_source"), "OFD");

  InvoiceSources only_code;
  only_code.qr_payloads = {qr};
  f = ofd_invoice_fields(only_code);
  EXPECT_EQ(field_or_empty(f, "invoice_no"), "99999999");
  // The 88.00 is left out even when no other source offers an amount; a missing total is preferred
  // to one before tax.
  EXPECT_FALSE(f.count("invoice_amount"));

  // Being empty also means that invoice_source is not set, so that field marks a recognised
  // invoice.
  EXPECT_TRUE(ofd_invoice_fields(InvoiceSources{}).empty());
  InvoiceSources no_invoice;
  no_invoice.page_text = "会议纪要\n第一项";
  EXPECT_TRUE(ofd_invoice_fields(no_invoice).empty());
}

}  // namespace
}  // namespace velmora::ofd
