/*
 * Runs read_ofd on files in a temporary folder and checks the whole result: page picture, text,
 * searchable lines, fields, count of undrawn seals, and the message when reading fails. Nearly all
 * files come from one sample invoice that is then cut, thinned out or given another seal. The
 * failure helper turns an exception into its text, so that messages with file name and reason can
 * be compared directly.
 */
#include "ofd/ofd_reading.h"

#include <gtest/gtest.h>

#include "fixtures/ofd_fixtures.h"
#include "ofd/ofd_error.h"
#include "test_support.h"

namespace velmora::ofd {
namespace {

namespace fs = std::filesystem;

// Page text, QR payload and XML carry the same number, date and amount, so the field checks do not
// depend on which source supplied them. In the payload the third place, where the older samples
// have the invoice code, is empty.
testing::OfdInvoiceSample invoice(bool with_xml) {
  testing::OfdInvoiceSample sample;
  sample.texts = testing::invoice_texts("24332000000012345678", "2024年03月15日", "128.50", "壹佰贰拾捌圆伍角",
                                      "杭州示例餐饮有限公司");
  sample.qr_payload = "01,32,,24332000000012345678,128.50,20240315,,";
  if (with_xml)
    sample.invoice_xml = testing::einvoice_xml("24332000000012345678", "2024年03月15日", "128.50", "杭州示例餐饮有限公司");
  return sample;
}

// If reading succeeds, the text returned matches none of the expected messages, so the calling
// test fails. Exceptions of other types are not caught and fail the test as well.
std::string failure(const fs::path& path) {
  try {
    read_ofd(path);
  } catch (const OfdError& e) {
    return e.what();
  }
  return "read without failure";
}

TEST(OfdReading, AnInvoiceWithItsXml) {
  testing::TempDir dir;
  testing::write_ofd(dir / "发票.ofd", invoice(true));
  const OfdReading r = read_ofd(dir / "发票.ofd");
  // The sample page is 210 by 140 mm, which at 200 dpi gives 1653 by 1102 pixels.
  EXPECT_EQ(r.page.width, 1653);
  EXPECT_EQ(r.page.height, 1102);
  EXPECT_EQ(r.pages, 1);
  EXPECT_EQ(field_or_empty(r.fields, "invoice_no"), "24332000000012345678");
  EXPECT_EQ(field_or_empty(r.fields, "invoice_amount"), "128.5");
  EXPECT_EQ(field_or_empty(r.fields, "invoice_date"), "2024-03-15");
  EXPECT_EQ(field_or_empty(r.fields, "invoice_seller"), "杭州示例餐饮有限公司");
  EXPECT_EQ(field_or_empty(r.fields, "invoice_source"), "OFD");
  // The text is still taken from the page although the XML supplies the fields, because it serves
  // searching.
  EXPECT_NE(r.text.find("价税合计（大写） 壹佰贰拾捌圆伍角"), std::string::npos) << r.text;
  bool number_line = false;
  // Lines are searched for a full match, so the check does not rely on their order.
  for (const OcrLine& line : r.text_lines) number_line = number_line || line.text == "发票号码： 24332000000012345678";
  EXPECT_TRUE(number_line) << "the label and its value are one searchable line";
  EXPECT_EQ(r.seals_left_out, 0);
  EXPECT_EQ(render_first_page(dir / "发票.ofd").pixels, r.page.pixels) << "loading draws the same page";
}

TEST(OfdReading, WithoutXmlThePageTextIsRead) {
  testing::TempDir dir;
  testing::write_ofd(dir / "a.ofd", invoice(false));
  const OfdReading r = read_ofd(dir / "a.ofd");
  EXPECT_EQ(field_or_empty(r.fields, "invoice_no"), "24332000000012345678");
  EXPECT_EQ(field_or_empty(r.fields, "invoice_amount"), "128.5") << "the capital-numeral total after 价税合计";
  EXPECT_EQ(field_or_empty(r.fields, "invoice_date"), "2024-03-15");
  // The QR payload has no item, so with the XML gone this value must come from the page text.
  EXPECT_EQ(field_or_empty(r.fields, "invoice_item"), "餐费");
}

TEST(OfdReading, ASealThatCannotBeDrawnIsCounted) {
  testing::TempDir dir;
  testing::OfdInvoiceSample sample = invoice(true);
  sample.seal_other = true;
  testing::write_ofd(dir / "a.ofd", sample);
  const OfdReading r = read_ofd(dir / "a.ofd");
  // A seal that cannot be drawn is counted instead of thrown, unlike a damaged page or template,
  // which refuses the file.
  EXPECT_EQ(r.seals_left_out, 1);
  EXPECT_FALSE(r.fields.empty()) << "the invoice stays readable";
}

TEST(OfdReading, DamageIsNamedWithTheFileAndTheReason) {
  testing::TempDir dir;
  const std::string good = testing::zip_bytes(testing::ofd_invoice_entries(invoice(true)));
  testing::write_file(dir / "截断.ofd", good.substr(0, good.size() / 2));
  // rfind with position 0 tests the start of the message, which leaves room for further detail
  // after the reason.
  EXPECT_EQ(failure(dir / "截断.ofd").rfind("无法读取 OFD：截断.ofd：不是有效的 OFD 文件", 0), 0u)
      << failure(dir / "截断.ofd");

  testing::OfdEntries entries = testing::ofd_invoice_entries(invoice(true));
  // The document still lists the page, so the fault shows up when its content is fetched.
  std::erase_if(entries, [](const auto& e) { return e.first == "Doc_0/Pages/Page_0/Content.xml"; });
  testing::write_file(dir / "缺页.ofd", testing::zip_bytes(entries));
  EXPECT_EQ(failure(dir / "缺页.ofd"), "无法读取 OFD：缺页.ofd：缺少 Doc_0/Pages/Page_0/Content.xml");

  // The entries are built again because the page was erased from them above; otherwise the missing
  // page would hide the damaged template.
  entries = testing::ofd_invoice_entries(invoice(true));
  for (auto& [name, bytes] : entries)
    if (name == "Doc_0/Tpls/Tpl_0/Content.xml") bytes.resize(bytes.size() / 2);
  testing::write_file(dir / "坏模板.ofd", testing::zip_bytes(entries));
  EXPECT_NE(failure(dir / "坏模板.ofd").find("Doc_0/Tpls/Tpl_0/Content.xml 不是有效的 XML"), std::string::npos)
      << failure(dir / "坏模板.ofd");

  testing::write_file(dir / "空.ofd", "");
  EXPECT_EQ(failure(dir / "空.ofd"), "无法读取 OFD：空.ofd：是空文件（0 字节）");
}

TEST(OfdReading, AZipBombIsRefusedBeforeItInflates) {
  testing::TempDir dir;
  const ArchiveLimits defaults;
  // The entry inflates to 1 MiB more than the default limit for one entry, so the test follows
  // that limit if it changes.
  const std::string bomb = testing::ofd_bomb_bytes(defaults.max_entry_bytes + (1u << 20));
  // This keeps the file small on disk, so that the refusal below concerns the inflated size.
  EXPECT_LT(bomb.size(), defaults.max_entry_bytes / 100) << "a small file that inflates a hundredfold and more";
  testing::write_file(dir / "炸弹.ofd", bomb);
  EXPECT_NE(failure(dir / "炸弹.ofd").find("解压后过大"), std::string::npos) << failure(dir / "炸弹.ofd");
}

}  // namespace
}  // namespace velmora::ofd
