/*
 * Draws whole sample invoices and counts pixels of a given colour inside millimetre boxes, which
 * tolerates small changes in fonts and smoothing that a stored picture would not. The render
 * helper takes the entries through the archive, document, page, seals, fonts and media to the
 * finished image. Boxes are turned into pixels with the same DPI that render passes on, so the two
 * must change together.
 */
#include "ofd/ofd_page_render.h"

#include <gtest/gtest.h>

#include "fixtures/ofd_fixtures.h"
#include "ocr/qr_detection.h"
#include "ofd/ofd_error.h"

namespace velmora::ofd {
namespace {

constexpr int DPI = 200;

// Cuts off the fraction: 60 mm is 472.4 pixels and gives 472.
int px(double mm) { return static_cast<int>(mm * DPI / 25.4); }

struct Rendered {
  RgbImage image;
};

// The input holds plain pointers to the locals here, so they must outlive the render_page call.
// Archive and document are declared before the font set and media cache built from them, and so
// are destroyed after them.
RgbImage render(const testing::OfdEntries& entries) {
  const Archive archive = Archive::open_bytes(testing::zip_bytes(entries));
  const Document doc = read_document(archive);
  const LoadedPage page = load_page(archive, doc, 0);
  const Seals seals = read_seals(archive, doc);
  FontSet fonts(archive, doc);
  MediaCache media(archive, doc);
  PageRenderInput input;
  input.page = &page;
  input.fonts = &fonts;
  input.media = &media;
  input.seals = &seals.pictures;
  input.dpi = DPI;
  return render_page(input);
}

/// Pixels in the box [x0, x1) × [y0, y1) (millimetres) for which `test` holds.
template <typename Test>
int count(const RgbImage& image, double x0, double y0, double x1, double y1, Test test) {
  int n = 0;
  // The far edges are clipped to the image but the near ones are not, so a box must not start at a
  // negative position.
  for (int y = px(y0); y < px(y1) && y < image.height; ++y)
    for (int x = px(x0); x < px(x1) && x < image.width; ++x)
      if (test(image.at(x, y))) ++n;
  return n;
}

bool dark(const std::uint8_t* p) { return p[0] < 100 && p[1] < 100 && p[2] < 100; }
// Asks for red well above green and green above blue, as in the frame's 156, 82, 35. The cap of
// 230 keeps out edge pixels that are mostly white.
bool brown(const std::uint8_t* p) { return p[0] > p[1] + 30 && p[1] > p[2] + 10 && p[0] < 230; }
bool red(const std::uint8_t* p) { return p[0] > 150 && p[1] < 110 && p[2] < 110; }

TEST(OfdPageRender, PagesAreSizedLikeRenderedPdfPages) {
  // The size is cut, not rounded: 210 mm at 200 dpi is 1653.5 pixels and gives 1653, and 297 mm is
  // 2338.6 and gives 2338. The last row shows the floor of one pixel, since 0.01 mm would
  // otherwise give an image without width.
  EXPECT_EQ(page_pixels(210.0, 200), 1653);
  EXPECT_EQ(page_pixels(140.0, 200), 1102);
  EXPECT_EQ(page_pixels(297.0, 200), 2338);
  EXPECT_EQ(page_pixels(0.01, 200), 1);
}

TEST(OfdPageRender, TextPathsPicturesAndSealLandWhereThePageSays) {
  testing::OfdInvoiceSample sample;
  // The true in the second text puts it into the template instead of the page, so both sources of
  // text are checked.
  sample.texts = {{20, 60, "价税合计 壹佰贰拾捌圆伍角"}, {20, 80, "模板里的字", true}};
  sample.qr_payload = "01,10,044001900111,12345678,128.50,20240102,ABCDEF";
  sample.seal_png = true;
  const RgbImage image = render(testing::ofd_invoice_entries(sample));
  ASSERT_EQ(image.width, 1653);
  ASSERT_EQ(image.height, 1102);

  // The template's frame, brown from its layer's drawing parameter: top edge at y = 30 mm.
  EXPECT_GT(count(image, 50, 29.5, 150, 30.5, brown), px(80)) << "the frame's top edge";
  EXPECT_EQ(count(image, 50, 33, 150, 50, brown), 0) << "inside the frame is no frame";
  // Text in the page and in the template: ink on its baseline's em, none on a blank strip.
  EXPECT_GT(count(image, 20, 57, 70, 60.5, dark), 200);
  EXPECT_GT(count(image, 20, 77, 50, 80.5, dark), 100);
  EXPECT_EQ(count(image, 20, 64, 200, 75, dark), 0);
  // The QR picture fills its box and still reads.
  const double qx0 = 8.5, qy0 = 3.5;
  EXPECT_GT(count(image, qx0, qy0, qx0 + 20, qy0 + 20, dark), 1000);
  // The cut is 24 mm wide and starts 2 mm before the 20 mm code, because a QR reader needs a blank
  // margin on all sides.
  RgbImage code(px(24), px(24));
  for (int y = 0; y < code.height; ++y)
    for (int x = 0; x < code.width; ++x) {
      const std::uint8_t* p = image.at(px(qx0 - 2) + x, px(qy0 - 2) + y);
      std::copy(p, p + 3, code.at(x, y));
    }
  bool read = false;
  for (const auto& seen : detect_qr_image(code)) read = read || seen.payload == sample.qr_payload;
  EXPECT_TRUE(read) << "the drawn code decodes";
  // The seal's red disc, stamped into its box (90, 8, 30 × 20 mm), centred and kept round.
  EXPECT_GT(count(image, 95, 8, 115, 28, red), 10000);
  // A disc fitted to the height of 20 mm covers x from 95 to 115 in the 30 mm box, which leaves
  // this strip blank. Stretched to the full width, it would run into the strip.
  EXPECT_EQ(count(image, 90, 8, 94, 28, red), 0) << "the disc keeps its shape inside the wider box";
}

TEST(OfdPageRender, APictureThatCannotBeDecodedIsDamage) {
  testing::OfdInvoiceSample sample;
  // Any payload will do; it is there so that the sample contains the qrcode.png entry that the
  // loop below spoils.
  sample.qr_payload = "x";
  testing::OfdEntries entries = testing::ofd_invoice_entries(sample);
  for (auto& [name, bytes] : entries)
    if (name == "Doc_0/Res/qrcode.png") bytes = "not a png";
  EXPECT_THROW(render(entries), OfdError);
}

TEST(OfdPageRender, AbsurdNumbersLoseOnlyTheirObject) {
  testing::OfdInvoiceSample sample;
  sample.texts = {{20, 60, "正常文字"}};
  testing::OfdEntries entries = testing::ofd_invoice_entries(sample);
  for (auto& [name, bytes] : entries)
    if (name == "Doc_0/Pages/Page_0/Content.xml") {
      // Multiplying 1e308 by 1e308 overflows a double to infinity, so matrix, line width and arc
      // all leave the usable range. The path goes in ahead of the text, so the text check fails if
      // the absurd object stops the drawing of what follows.
      const std::string bad =
          "<ofd:PathObject ID=\"90\" Boundary=\"0 0 10 10\" CTM=\"1e308 0 0 1e308 0 0\" LineWidth=\"1e308\">"
          "<ofd:AbbreviatedData>M 0 0 L 1e308 1e308 A 1e308 1 0 1 1 5 5</ofd:AbbreviatedData></ofd:PathObject>";
      bytes.insert(bytes.find("<ofd:TextObject"), bad);
    }
  const RgbImage image = render(entries);
  EXPECT_GT(count(image, 20, 57, 40, 60.5, dark), 100) << "the text after the absurd path is drawn";
}

}  // namespace
}  // namespace velmora::ofd
