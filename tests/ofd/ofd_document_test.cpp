/*
 * Checks how read_document turns an archive into a model whose pages, templates, fonts, pictures
 * and signatures are found by ID or by full entry name, and how a missing or malformed part ends
 * in an OfdError. Both document tests start from one sample invoice: the first reads it whole, the
 * second drops or replaces one entry per row. The last test feeds the colour and box parsers plain
 * strings, with no archive involved.
 */
#include "ofd/ofd_document.h"

#include <gtest/gtest.h>

#include "fixtures/ofd_fixtures.h"
#include "ofd/ofd_error.h"

namespace velmora::ofd {
namespace {

using testing::OfdEntries;
using testing::OfdInvoiceSample;

Archive archive_of(const OfdEntries& entries) { return Archive::open_bytes(testing::zip_bytes(entries)); }

// The optional parts are switched on here because the model test looks up the QR picture, the
// attached invoice XML and the signature list.
OfdEntries invoice_entries() {
  OfdInvoiceSample sample;
  sample.texts = {{10, 10, "发票"}};
  sample.qr_payload = "01,10,044001900111,12345678,100.00,20240102,ABCDEF";
  sample.invoice_xml = testing::einvoice_xml("12345678", "2024年01月02日", "106.00", "示例公司");
  sample.seal_png = true;
  return testing::ofd_invoice_entries(sample);
}

TEST(OfdDocument, TheModelNamesEveryPartByItsEntry) {
  const Document doc = read_document(archive_of(invoice_entries()));
  EXPECT_EQ(doc.root, "Doc_0/Document.xml");
  EXPECT_EQ(doc.page_area, (Box{0, 0, 210, 140}));
  ASSERT_EQ(doc.pages.size(), 1u);
  EXPECT_EQ(doc.pages[0].id, "1");
  EXPECT_EQ(doc.pages[0].content, "Doc_0/Pages/Page_0/Content.xml");
  // The maps are keyed by the ID text of the file. With at, an ID that is absent throws and fails
  // the test, where operator[] would not even compile on the const document.
  EXPECT_EQ(doc.templates.at("2"), "Doc_0/Tpls/Tpl_0/Content.xml");
  EXPECT_EQ(doc.fonts.at("3").family, "宋体");
  EXPECT_EQ(doc.media.at("5").file, "Doc_0/Res/qrcode.png") << "resource files sit under the list's BaseLoc";
  EXPECT_EQ(doc.media.at("5").format, "PNG");
  // The stroke colour is optional, so the test has to stop here before the next line dereferences
  // it.
  ASSERT_TRUE(doc.draw_params.at("4").stroke);
  EXPECT_EQ(*doc.draw_params.at("4").stroke, (Color{156, 82, 35, 255}));
  EXPECT_EQ(doc.attachments, std::vector<std::string>{"Doc_0/Attachs/original_invoice.xml"});
  EXPECT_EQ(doc.signatures, "Doc_0/Signs/Signatures.xml");
}

TEST(OfdDocument, MissingOrMalformedPartsRefuseTheFileWithTheirName) {
  struct Row {
    const char* name;
    const char* entry;
    std::optional<std::string> replacement;  // none: the entry is left out
    const char* reason;
  };
  const std::vector<Row> rows = {
      {"no OFD.xml", "OFD.xml", std::nullopt, "缺少 OFD.xml"},
      {"OFD.xml not XML", "OFD.xml", "<ofd:OFD><unclosed>", "OFD.xml 不是有效的 XML"},
      {"no document root", "Doc_0/Document.xml", std::nullopt, "缺少 Doc_0/Document.xml"},
      {"no pages", "Doc_0/Document.xml", "<ofd:Document xmlns:ofd=\"x\"><ofd:Pages/></ofd:Document>", "没有页面"},
      {"damaged resource list", "Doc_0/PublicRes.xml", "<ofd:Res><", "PublicRes.xml 不是有效的 XML"},
  };
  for (const Row& row : rows) {
    // The entries are built afresh for each row, so damage from one row cannot reach the next. A
    // replaced entry keeps its place in the archive, and without a replacement it is left out.
    OfdEntries entries;
    for (auto& [name, bytes] : invoice_entries()) {
      if (name != row.entry) entries.emplace_back(name, bytes);
      else if (row.replacement) entries.emplace_back(name, *row.replacement);
    }
    try {
      read_document(archive_of(entries));
      ADD_FAILURE() << row.name << " was read";
    } catch (const OfdError& e) {
      EXPECT_NE(std::string(e.what()).find(row.reason), std::string::npos) << row.name << ": " << e.what();
    }
  }
}

TEST(OfdDocument, ColoursAndBoxes) {
  // The count of numbers picks the colour model: one is grey, three are RGB, four are CMYK. In "0
  // 0 0 255" the full fourth part gives black. The optional second argument is the alpha, 255 when
  // left out, and numbers outside 0 to 255 are clamped, so 300 becomes 255 and -5 becomes 0.
  EXPECT_EQ(color_of("156 82 35"), (Color{156, 82, 35, 255}));
  EXPECT_EQ(color_of("128"), (Color{128, 128, 128, 255})) << "grey";
  EXPECT_EQ(color_of("0 0 0 255"), (Color{0, 0, 0, 255})) << "CMYK black";
  EXPECT_EQ(color_of("255 0 0", "128"), (Color{255, 0, 0, 128}));
  EXPECT_EQ(color_of("300 -5 0"), (Color{255, 0, 0, 255})) << "clamped";
  EXPECT_FALSE(color_of("#ff0000"));
  // The four numbers are x, y, width and height; a zero width or a missing number gives no box
  // instead of an empty one.
  EXPECT_EQ(box_of("4.5 104 115 20"), (Box{4.5, 104, 115, 20}));
  EXPECT_FALSE(box_of("0 0 0 10")) << "no width";
  EXPECT_FALSE(box_of("1 2 3"));
}

}  // namespace
}  // namespace velmora::ofd
