/*
 * Checks how page XML becomes a list of objects with their final style, and how load_page puts the
 * template's objects in front of the page's own. The parsing test uses a handwritten page with one
 * special case per object, while the template test goes through a sample archive. The list holds
 * variants in drawing order, which is why the tests pick objects by index and then ask for their
 * type.
 */
#include "ofd/ofd_page.h"

#include <gtest/gtest.h>

#include "fixtures/ofd_fixtures.h"
#include "ofd/ofd_error.h"

namespace velmora::ofd {
namespace {

// The fields are the parameter refined, line width, fill colour and stroke colour. Parameter 6
// refines 4 and sets just the stroke, so its width and fill must be looked up in 4.
Document doc_with_params() {
  Document doc;
  doc.draw_params["4"] = {"", 0.25, Color{1, 2, 3, 255}, Color{156, 82, 35, 255}};
  doc.draw_params["6"] = {"4", std::nullopt, std::nullopt, Color{9, 9, 9, 255}};
  return doc;
}

// Object 10 relies on the layer's parameter and 11 on its own. Object 13 sits inside a PageBlock,
// which must be opened without losing its place, and 14 lacks the Boundary that would place it.
const char* const PAGE = R"(<?xml version="1.0" encoding="UTF-8"?>
<ofd:Page xmlns:ofd="http://www.ofdspec.org/2016">
  <ofd:Area><ofd:PhysicalBox>0 0 100 50</ofd:PhysicalBox></ofd:Area>
  <ofd:Template TemplateID="2" ZOrder="Background"/>
  <ofd:Content><ofd:Layer ID="1" DrawParam="4">
    <ofd:PathObject ID="10" Boundary="1 2 3 4"><ofd:AbbreviatedData>M 0 0 L 3 0</ofd:AbbreviatedData></ofd:PathObject>
    <ofd:PathObject ID="11" Boundary="1 2 3 4" DrawParam="6" LineWidth="1" Fill="true" Rule="Even-Odd"/>
    <ofd:TextObject ID="12" Boundary="5 6 50 5" Font="3" Size="3.175" CTM="0.5 0 0 0.5 1 1" Weight="700">
      <ofd:FillColor Value="255 0 0"/>
      <ofd:TextCode X="0" Y="4" DeltaX="g 2 1.5875">123</ofd:TextCode>
      <ofd:TextCode DeltaX="1">ab</ofd:TextCode>
    </ofd:TextObject>
    <ofd:PageBlock><ofd:ImageObject ID="13" Boundary="8.5 3.5 20 20" ResourceID="5"/></ofd:PageBlock>
    <ofd:TextObject ID="14" Font="3" Size="3"><ofd:TextCode X="0" Y="0">no boundary</ofd:TextCode></ofd:TextObject>
  </ofd:Layer></ofd:Content>
</ofd:Page>)";

TEST(OfdPage, ObjectsKeepTheirOrderAndInheritTheirLayersParameters) {
  const Page page = parse_page(PAGE, "Content.xml", doc_with_params());
  EXPECT_EQ(page.physical_box, (Box{0, 0, 100, 50}));
  ASSERT_EQ(page.templates.size(), 1u);
  EXPECT_EQ(page.templates[0].id, "2");
  EXPECT_FALSE(page.templates[0].foreground);
  ASSERT_EQ(page.objects.size(), 4u) << "the text without a boundary is left out";

  const auto& plain = std::get<PathObject>(page.objects[0]);
  EXPECT_EQ(plain.stroke_color, (Color{156, 82, 35, 255})) << "from the layer";
  EXPECT_DOUBLE_EQ(plain.line_width, 0.25);
  EXPECT_TRUE(plain.stroke);
  // Parameter 4 has a fill colour, yet the path is not filled: a colour does not switch filling
  // on, the Fill attribute does. Stroking needs no attribute.
  EXPECT_FALSE(plain.fill);

  // The lookup runs from the object's attribute to its parameter and on to the one refined. The
  // stroke is found in 6, the fill (1, 2, 3) in 4, and LineWidth="1" beats the 0.25 of parameter
  // 4.
  const auto& own = std::get<PathObject>(page.objects[1]);
  EXPECT_EQ(own.stroke_color, (Color{9, 9, 9, 255})) << "its own parameter wins over the layer's";
  EXPECT_EQ(own.fill_color, (Color{1, 2, 3, 255})) << "what its parameter lacks comes from the one it refines";
  EXPECT_DOUBLE_EQ(own.line_width, 1.0) << "its own attribute wins";
  EXPECT_TRUE(own.fill);
  EXPECT_TRUE(own.even_odd);

  const auto& text = std::get<TextObject>(page.objects[2]);
  EXPECT_EQ(text.fill_color, (Color{255, 0, 0, 255}));
  EXPECT_EQ(text.ctm, (Ctm{0.5, 0, 0, 0.5, 1, 1}));
  EXPECT_EQ(text.weight, 700);
  ASSERT_EQ(text.codes.size(), 2u);
  // "g 2 1.5875" is short for the value repeated twice, which gives the two steps between three
  // characters.
  EXPECT_EQ(text.codes[0].dx, (std::vector<double>{1.5875, 1.5875}));
  EXPECT_DOUBLE_EQ(text.codes[1].y, 4.0) << "a code without a start continues the line";
  // The steps put the 3 at 2 × 1.5875 = 3.175, and the 3 itself takes another 1.5875, half of the
  // size 3.175. The second code thus starts at 4.7625, on the same y of 4.
  EXPECT_NEAR(text.codes[1].x, 3.175 + 1.5875, 1e-9);

  const auto& image = std::get<ImageObject>(page.objects[3]);
  EXPECT_EQ(image.resource, "5");
  // A picture is a unit square before its matrix is applied, so scaling by 20 and 20 covers the
  // boundary of 20 by 20.
  EXPECT_EQ(image.ctm, (Ctm{20, 0, 0, 20, 0, 0})) << "without a CTM the picture fills its boundary";
}

TEST(OfdPage, TemplatesAreDrawnUnderThePage) {
  testing::OfdInvoiceSample sample;
  sample.texts = {{10, 10, "模板文字", true}, {10, 20, "页面文字", false}};
  const Archive archive = Archive::open_bytes(testing::zip_bytes(testing::ofd_invoice_entries(sample)));
  const Document doc = read_document(archive);
  const LoadedPage page = load_page(archive, doc, 0);
  EXPECT_EQ(page.box, (Box{0, 0, 210, 140}));
  // Frame and template text come first, then the page's text; drawn the other way round, the
  // template could cover the page.
  ASSERT_EQ(page.objects.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<PathObject>(page.objects[0])) << "the template's frame first";
  EXPECT_EQ(std::get<TextObject>(page.objects[1]).codes[0].text, "模板文字");
  EXPECT_EQ(std::get<TextObject>(page.objects[2]).codes[0].text, "页面文字");
  // The page index counts from zero, so 1 is already past the end of this document with one page.
  EXPECT_THROW(load_page(archive, doc, 1), OfdError);
}

TEST(OfdPage, AMalformedPageIsDamage) { EXPECT_THROW(parse_page("<ofd:Page><x></ofd:Page>", "p", Document{}), OfdError); }

}  // namespace
}  // namespace velmora::ofd
