// The command line on a folder of e-invoices: an invoice PDF and a picture of an invoice QR code
// become full-frame items whose amounts make the batch total without text recognition.
#include <gtest/gtest.h>

#include "core/child_process.h"
#include "fixtures/invoice_fixtures.h"
#include "fixtures/ofd_fixtures.h"
#include "image/image_saving.h"
#include "test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

ChildResult run(std::vector<std::string> argv) {
  ChildOptions o;
  o.argv = std::move(argv);
  o.timeout_seconds = 600;
  return run_child(o);
}

TEST(InvoiceE2E, InvoicesAreExportedWithTheirAmounts) {
  testing::TempDir src, out;
  testing::write_invoice_pdf(src / "餐费发票.pdf", testing::invoice_text_lines("24332000000012345678", "2024年03月15日",
                                                                              "128.50", "壹佰贰拾捌圆伍角",
                                                                              "杭州示例餐饮有限公司"));
  // A fully digital invoice: its code holds the total including tax.
  atomic_save_image(testing::qr_picture("01,32,,24332000000087654321,35.00,20240102,,ABCD", 1000, 800, 400),
                    src / "二维码发票.png");
  const auto r = run({VELMORA_BINARY, "--cli", "--src", src.path().string(), "--out", out.path().string(), "--name",
                      "发票", "--png"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("本批合计：-163.50 元（2 张）"), std::string::npos) << r.out;
  const fs::path pdf = out / "发票" / "发票.pdf";
  ASSERT_TRUE(fs::exists(pdf)) << r.out;
  EXPECT_EQ(run({"qpdf", "--check", pdf.string()}).status, 0);
  EXPECT_TRUE(fs::exists(out / "发票" / "A4分页图" / "发票_01.png")) << r.out;
}

// The code of an older VAT invoice holds the amount before tax: without a readable total the
// picture adds nothing to the batch total (its amount is marked for checking) instead of adding the
// amount before tax.
TEST(InvoiceE2E, AnOlderInvoiceWithoutReadableTotalAddsNoPreTaxFigure) {
  testing::TempDir src, out;
  testing::write_invoice_pdf(src / "餐费发票.pdf", testing::invoice_text_lines("24332000000012345678", "2024年03月15日",
                                                                              "128.50", "壹佰贰拾捌圆伍角",
                                                                              "杭州示例餐饮有限公司"));
  atomic_save_image(testing::qr_picture("01,10,044001900111,87654321,33.02,20240102,ABCDEF", 1000, 800, 400),
                    src / "二维码发票.png");
  const auto r = run({VELMORA_BINARY, "--cli", "--src", src.path().string(), "--out", out.path().string(), "--name",
                      "发票"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("本批合计：-128.50 元（2 张）"), std::string::npos) << r.out;
}

// The tax platform's invoices leave their standard Chinese font out of the file: the command
// line reads them all the same, and two such invoices are no look-alike suspects of each other.
TEST(InvoiceE2E, InvoicesInANonEmbeddedChineseFontAreRead) {
  testing::TempDir src, out;
  testing::write_invoice_pdf_standard_font(
      src / "发票_1.pdf", testing::invoice_text_lines("24332000000087654321", "2024年05月30日", "1500.00",
                                                     "壹仟伍佰圆整", "重庆示例餐饮管理有限公司"));
  testing::write_invoice_pdf_standard_font(
      src / "发票_2.pdf", testing::invoice_text_lines("24332000000087654322", "2024年05月31日", "82.84",
                                                     "捌拾贰圆捌角肆分", "佛山示例医药连锁有限公司"));
  const auto r = run({VELMORA_BINARY, "--cli", "--src", src.path().string(), "--out", out.path().string(), "--name",
                      "标准字体"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("本批合计：-1582.84 元（2 张）"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("疑似重复"), std::string::npos) << r.out;
}

// An OFD invoice joins the batch like a PDF one, its text searchable in the PDF; a damaged OFD
// beside it is named on the console and the rest of the batch is exported.
TEST(InvoiceE2E, OfdInvoicesAreExportedAndADamagedOneIsNamed) {
  testing::TempDir src, out;
  testing::OfdInvoiceSample sample;
  sample.texts = testing::invoice_texts("24332000000012345678", "2024年03月15日", "128.50", "壹佰贰拾捌圆伍角",
                                      "杭州示例餐饮有限公司");
  sample.qr_payload = "01,32,,24332000000012345678,128.50,20240315,,";
  testing::write_ofd(src / "餐费.ofd", sample);
  const std::string bytes = testing::zip_bytes(testing::ofd_invoice_entries(sample));
  testing::write_file(src / "坏发票.ofd", bytes.substr(0, bytes.size() / 3));
  testing::write_invoice_pdf(src / "车费.pdf", testing::invoice_text_lines("24332000000087654321", "2024年03月16日",
                                                                          "35.00", "叁拾伍圆整", "示例出行有限公司"));
  const auto r = run({VELMORA_BINARY, "--cli", "--src", src.path().string(), "--out", out.path().string(), "--name",
                      "OFD"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("有 1 个文件读取失败：坏发票.ofd"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("本批合计：-163.50 元（2 张）"), std::string::npos) << r.out;
  const fs::path pdf = out / "OFD" / "OFD.pdf";
  ASSERT_TRUE(fs::exists(pdf)) << r.out;
  EXPECT_EQ(run({"qpdf", "--check", pdf.string()}).status, 0);
  const auto text = run({"pdftotext", pdf.string(), "-"});
  ASSERT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("24332000000012345678"), std::string::npos) << "the OFD's text is searchable:\n" << text.out;
  EXPECT_NE(text.out.find("杭州示例餐饮有限公司"), std::string::npos) << text.out;
}

}  // namespace
}  // namespace velmora
