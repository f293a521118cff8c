/*
 * Tests page output from single drawing operators up to finished PDF and image files. Small
 * solid-colour screenshots are written to a temporary folder, described as items and passed to the
 * exporters, which plan the pages themselves. The PDFs are then examined with external programs
 * (qpdf, the poppler tools and zbarimg), so they are judged as a reader would see them. PDF and
 * page images must agree in their plan, and the invisible text layer must not change how a page
 * looks.
 */
#include "output/page_painting.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <sstream>

#include "../fixtures/form_fixtures.h"
#include "core/child_process.h"
#include "crop/form_template.h"
#include "image/image_loading.h"
#include "image/image_saving.h"
#include "test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

TEST(PagePainting, TextStripGeometry) {
  const TextStrip s = text_strip("合计 12 元", 7.5, {0, 0, 0});
  ASSERT_TRUE(s.image);
  // 7.5 pt at 600 dpi is 62.5 px, rounded half to even to 62; height 62 × 1.45 + margin 7.
  EXPECT_EQ(s.image->height, 90 + 7);
  // 97 pixels at 600 dpi are about 4.106 mm; the millimetre size must come from the rounded pixel
  // height, not from the 7.5 pt asked for.
  EXPECT_NEAR(s.height_mm, 97 / 600.0 * 25.4, 1e-9);
  const TextStrip cut = text_strip("一二三四五六七八九十一二三四五六七八九十", 12, {0, 0, 0}, {255, 255, 255}, 30.0);
  // 12 pt is 100 px at 600 dpi, so the margin is 100 / 8 = 12 in whole numbers. With 30 mm as
  // 708.7 px, two margins and one pixel for rounding, the limit is about 733.7 px.
  EXPECT_LE(cut.image->width, 30.0 / 25.4 * 600 + 2 * (100 / 8) + 1) << "cut with an ellipsis to the width";
  const TextStrip two = text_strip("一二三四", 12, {0, 0, 0}, {255, 255, 255}, 1.0);
  // The limit of 1 mm is narrower than one character. Two ideographs of 100 px each exceed it, so
  // the width asked for is not a hard bound.
  EXPECT_GT(two.image->width, 200) << "at least two characters stay before the ellipsis";
}

TEST(PagePainting, OperatorsAreLocaleFree) {
  std::setlocale(LC_ALL, "de_DE.UTF-8");  // may be missing; the C++ formatters never look at it
  // The page size is in points while the drawing calls take millimetres: 210 × 72 / 25.4 =
  // 595.2756.
  PagePainter p(595.2756, 841.8898);
  EXPECT_EQ(p.content(), "\n") << "an empty page is one line feed";
  p.draw_rect(10, 20, 30, 40);
  p.draw_line(0, 100, 210, 100, {180, 180, 180}, 0.28, 2.2, 1.8);
  p.draw_line(0, 0, 1, 1);
  // The content is taken while the other locale is still set, since restoring it first could hide
  // a decimal comma.
  const std::string c = p.content();
  std::setlocale(LC_ALL, "C");
  // PDF counts y from the bottom, so the rectangle starts at its lower edge: 841.8898 - (20 + 40)
  // × 2.834646 = 671.8111. Dashes are converted too, 2.2 mm to 6.24 pt, and a grey of 180 becomes
  // 180 / 255 = 0.706. A solid line writes an empty dash array.
  EXPECT_EQ(c,
            "q 0.400 w 0.667 0.667 0.667 RG 28.3465 671.8111 85.0394 113.3858 re S Q\n"
            "q 0.280 w 0.706 0.706 0.706 RG [6.24 5.10] 0 d 0.0000 558.4252 m 595.2756 558.4252 l S Q\n"
            "q 0.400 w 0.706 0.706 0.706 RG [] 0 d 0.0000 841.8898 m 2.8346 839.0552 l S Q\n");
  auto img = std::make_shared<const RgbImage>(4, 4);
  p.draw_image(img, 10, 10, 0, 5);
  EXPECT_TRUE(p.images().empty()) << "a zero-width box draws nothing";
  p.draw_image(img, 10, 10, 5, 5);
  // The first image really drawn gets index 0, so the skipped one used up no name.
  EXPECT_NE(p.content().find("/Im0 Do Q"), std::string::npos);
}

TEST(PagePainting, ZoneTotals) {
  LayoutConfig cfg;
  ZonePlan z;
  z.index = 1;
  // The amount is shown without its sign and rounded to cents: 1234.999 becomes 1235.00, printed
  // as 1,235. Two placements with one amount read leave 2 - 1 = 1 to report.
  z.total = -1234.999;
  z.read_count = 1;
  z.placements.resize(2);
  EXPECT_EQ(zone_total_text(z, cfg), (std::pair<std::string, std::string>{"合计 1,235 元", "1 张未识别金额"}));
  z.placements.resize(1);
  EXPECT_EQ(zone_total_text(z, cfg).first, "") << "one voucher needs no total";
  // Custom texts are looked up by zone index, 1 here, and lose their surrounding spaces.
  cfg.zone_total_text[1] = " 见附件 ";
  cfg.show_totals = false;
  EXPECT_EQ(zone_total_text(z, cfg).first, "见附件") << "custom text wins, even with totals off";
}

TEST(PagePainting, ExportsNameTheirFiles) {
  testing::TempDir dir;
  std::vector<ShotItem> items;
  // The three names differ only in the camera prefix. Once that is dropped they all become the
  // same output name, which forces the numbering.
  for (const char* name : {"IMG_1001_午餐.png", "IMG_1002_午餐.png", "IMG_1003_午餐.png"}) {
    RgbImage img(60, 120, 200, 220, 240);
    atomic_save_image(img, dir / name);
    ShotItem it;
    it.path = (dir / name).string();
    it.width = 60;
    it.height = 120;
    it.rect = RatioRect{0, 0, 1, 1};
    items.push_back(it);
  }
  // Size and crop are filled in but no file is written, so the item passes planning and fails only
  // when its picture is loaded.
  ShotItem gone;
  gone.path = (dir / "gone.png").string();
  gone.width = gone.height = 10;
  gone.rect = RatioRect{0, 0, 1, 1};
  items.push_back(gone);
  const auto cropped = export_cropped_images(items, dir / "out");
  ASSERT_EQ(cropped.size(), 3u) << "an unloadable item is skipped silently";
  EXPECT_EQ(cropped[0].filename(), "午餐_已裁剪.png");
  EXPECT_EQ(cropped[1].filename(), "午餐_已裁剪_2.png");
  EXPECT_EQ(cropped[2].filename(), "午餐_已裁剪_3.png");

  LayoutConfig cfg;
  cfg.dpi = 60;
  ImageExportOptions o;
  o.format = "jpg";
  // The format option sets the extension, although the function name speaks of PNG.
  const auto pages = export_png_pages(items, cfg, dir / "pages", "报销", o);
  ASSERT_FALSE(pages.empty());
  EXPECT_EQ(pages[0].filename(), "报销_01.jpg");

  const auto pdf = export_pdf(items, cfg, dir / "a.pdf", PdfExportOptions{{}, false, nullptr, false, {"第一行"}, "fp"});
  EXPECT_EQ(pdf.pages, static_cast<int>(pdf.plans.size()) + 1) << "the check page is one more";
  // The PDF export also carries on without the lost picture, but reports its path, whereas the
  // cropped export gives no sign beyond the shorter list.
  EXPECT_EQ(pdf.skipped, std::vector<std::string>{gone.path});
  EXPECT_EQ(pdf.images, 3);
  EXPECT_GT(pdf.bytes, 0u);

  std::vector<ShotItem> none;
  // With nothing to place, the export throws instead of writing an empty document, and no file may
  // be left at the target.
  EXPECT_THROW(export_pdf(none, cfg, dir / "b.pdf"), std::runtime_error);
  EXPECT_FALSE(fs::exists(dir / "b.pdf"));
}

// Runs one external program to its end, with a limit of 60 seconds so that a hanging tool cannot
// block the test run. The arguments are passed as a list, so paths need no quoting.
ChildResult tool(std::vector<std::string> argv) {
  ChildOptions o;
  o.argv = std::move(argv);
  o.timeout_seconds = 60;
  return run_child(o);
}

// Writes one small picture per name and returns the items in the same order. The red channel
// starts at 40 and rises by 50, which keeps pictures apart for up to five names (40 to 240); a
// sixth would wrap around in the 8-bit cast. An amount of 12.5 each makes three items total 37.50.
std::vector<ShotItem> coloured_items(const fs::path& dir, const std::vector<std::string>& names) {
  std::vector<ShotItem> items;
  int shade = 40;
  for (const auto& name : names) {
    atomic_save_image(RgbImage(60, 120, static_cast<std::uint8_t>(shade), 160, 200), dir / name);
    shade += 50;
    ShotItem it;
    it.path = (dir / name).string();
    it.width = 60;
    it.height = 120;
    it.rect = RatioRect{0, 0, 1, 1};
    it.amount = 12.5;
    items.push_back(it);
  }
  return items;
}

TEST(PagePainting, NamesTooLongForTheFileSystemAreShortened) {
  testing::TempDir dir;
  std::string long_stem;
  for (int i = 0; i < 80; ++i) long_stem += "账";  // 240 bytes; "_已裁剪.png" makes it too long
  // The short second item shows whether trouble with the long name stops the loop.
  auto items = coloured_items(dir.path(), {long_stem + ".png", "short.png"});
  const auto cropped = export_cropped_images(items, dir / "out");
  ASSERT_EQ(cropped.size(), 2u) << "the long name neither fails nor stops the next item";
  for (const auto& path : cropped) {
    EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_LE(path.filename().string().size(), 255u);
    EXPECT_TRUE(path.filename().string().ends_with("_已裁剪.png")) << path;
  }
  LayoutConfig cfg;
  cfg.dpi = 40;
  // The base name has 480 bytes here. Shortening must take them from the stem, because the page
  // number and extension at the end tell the files apart.
  const auto pages = export_png_pages(items, cfg, dir / "pages", long_stem + long_stem);
  ASSERT_FALSE(pages.empty());
  EXPECT_TRUE(pages[0].filename().string().ends_with("_01.png"));
  // The returned path is the one to use afterwards: 484 bytes were asked for, so the file cannot
  // have the name passed in.
  const auto pdf = export_pdf(items, cfg, dir / (long_stem + long_stem + ".pdf"));
  EXPECT_TRUE(fs::exists(pdf.path));
  EXPECT_LE(pdf.path.filename().string().size(), 255u);
}

TEST(PagePainting, TextLayerIsSearchableAndChangesNoPixel) {
  testing::TempDir dir;
  auto items = coloured_items(dir.path(), {"a.png", "b.png", "c.png"});
  // Two recognised lines of the first screenshot, the second one partly cut off by its crop.
  items[0].text_lines = "1000 1000 9000 1500 交易单号 4200001234567890\n500 9000 9500 9800 商户 午餐\n";
  // The crop ends at 0.9 of the height, and the second line's box starts at 9000, so its text must
  // not appear in the PDF.
  items[0].rect = RatioRect{0.0, 0.0, 1.0, 0.9};
  LayoutConfig cfg;
  cfg.title = "差旅报销";
  cfg.caption = "index";
  cfg.page_number = true;
  PdfExportOptions with;
  with.check_lines = {"共 3 张，合计 37.50 元"};
  // Both option sets share everything but the text layer, so any difference between the two files
  // comes from that switch.
  PdfExportOptions without = with;
  without.text_layer = false;
  const auto a = export_pdf(items, cfg, dir / "with.pdf", with);
  const auto b = export_pdf(items, cfg, dir / "without.pdf", without);
  for (const auto& pdf : {a.path, b.path}) EXPECT_EQ(tool({"qpdf", "--check", pdf.string()}).status, 0) << pdf;

  const ChildResult text = tool({"pdftotext", a.path.string(), "-"});
  ASSERT_EQ(text.status, 0) << text.err;
  for (const char* expected : {"交易单号 4200001234567890", "差旅报销", "合计 37.50 元", "第 1 页", "付款凭证 · 校验页", "共 3 张，合计 37.50 元"})
    EXPECT_NE(text.out.find(expected), std::string::npos) << expected << " in\n" << text.out;
  // The word can come only from the second recognised line; the file names and the title do not
  // contain it.
  EXPECT_EQ(text.out.find("午餐"), std::string::npos) << "a line outside the crop is not laid over the picture";
  EXPECT_EQ(tool({"pdftotext", b.path.string(), "-"}).out.find("合计"), std::string::npos) << "the switch turns it off";

  // No two words overlap.
  const ChildResult boxes = tool({"pdftotext", "-bbox", a.path.string(), "-"});
  struct Box {
    double x0, y0, x1, y1;
    std::string word;
  };
  // A page is opened in advance and another after each closing tag, so the last one stays empty
  // and adds no words.
  std::vector<std::vector<Box>> pages(1);
  std::istringstream lines(boxes.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("</page>") != std::string::npos) pages.emplace_back();
    Box box{};
    // Lines that are not words fail to give four numbers and are passed over.
    if (std::sscanf(line.c_str(), " <word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &box.x0, &box.y0,
                    &box.x1, &box.y1) == 4) {
      box.word = line.substr(line.find('>') + 1);
      pages.back().push_back(box);
    }
  }
  int words = 0;
  for (const auto& page : pages) {
    words += static_cast<int>(page.size());
    for (std::size_t i = 0; i < page.size(); ++i)
      for (std::size_t j = i + 1; j < page.size(); ++j) {
        const Box& p = page[i];
        const Box& q = page[j];
        // Two boxes overlap only if they do so on both axes. The slack of 0.01 pt lets neighbours
        // touch, as rounded coordinates of adjoining words may coincide.
        EXPECT_FALSE(p.x0 < q.x1 - 0.01 && q.x0 < p.x1 - 0.01 && p.y0 < q.y1 - 0.01 && q.y0 < p.y1 - 0.01)
            << p.word << " overlaps " << q.word;
      }
  }
  // Without a minimum count, a change in the tool's output format would leave nothing to compare
  // and the loop would pass.
  EXPECT_GT(words, 8);

  // The pages look exactly the same with and without the text layer.
  for (const auto& [pdf, out] : {std::pair{a.path, dir / "with"}, std::pair{b.path, dir / "without"}})
    ASSERT_EQ(tool({"pdftoppm", "-r", "72", "-png", pdf.string(), out.string()}).status, 0);
  // The document has one content page and the check page. Equal rendering gives equal PNG bytes,
  // so the files are compared without decoding them.
  for (const char* page : {"-1.png", "-2.png"})
    EXPECT_EQ(testing::read_file(dir / (std::string("with") + page)), testing::read_file(dir / (std::string("without") + page)))
        << page;
}

TEST(PagePainting, TheCheckPagesQrCodeDecodesToTheBatchFingerprint) {
  testing::TempDir dir;
  RgbImage img(80, 160, 30, 120, 200);
  atomic_save_image(img, dir / "a.png");
  ShotItem it;
  it.path = (dir / "a.png").string();
  it.width = 80;
  it.height = 160;
  it.rect = RatioRect{0, 0, 1, 1};
  std::vector<ShotItem> items{it};
  const std::string fingerprint = "9f2c4e0b7a1d3c5e8f6a2b4d6c8e0f1a3b5c7d9e1f2a4b6c8d0e2f4a6b8c0d2e";
  LayoutConfig cfg;
  cfg.dpi = 100;
  const auto pdf = export_pdf(items, cfg, dir / "c.pdf", PdfExportOptions{{}, false, nullptr, false, {"核对"}, fingerprint});
  ASSERT_GE(pdf.pages, 2);

  // The way a reader checks a printout: render the last page and scan it.
  const std::string last = std::to_string(pdf.pages);
  ChildOptions render;
  render.argv = {"pdftoppm", "-r", "150", "-f", last, "-l", last, "-png", "-singlefile", (dir / "c.pdf").string(),
                 (dir / "check").string()};
  ASSERT_EQ(run_child(render).status, 0);
  ChildOptions scan;
  // The raw mode prints the decoded data without a type prefix, which allows a direct comparison
  // with the fingerprint.
  scan.argv = {"zbarimg", "--raw", "-q", (dir / "check.png").string()};
  const ChildResult scanned = run_child(scan);
  ASSERT_EQ(scanned.status, 0) << scanned.err;
  // The scanner ends its output with a line break that is not part of the code.
  std::string text = scanned.out;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  EXPECT_EQ(text, fingerprint);
}

// A form drawn behind every page, checked on the PDF as a viewer renders it and on the page image:
// the form shows in the margins (its red band on top), the screenshot covers it in its cell.
TEST(PagePainting, FormTemplateBehindPdfAndPageImages) {
  testing::TempDir dir;
  const testing::FormColors form;
  const Rgb shot{20, 120, 60};
  atomic_save_image(RgbImage(300, 400, shot[0], shot[1], shot[2]), dir / "shot.png");
  ShotItem item;
  item.path = (dir / "shot.png").string();
  item.width = 300;
  item.height = 400;
  item.rect = RatioRect{0, 0, 1, 1};
  std::vector<ShotItem> items{item};

  for (const char* name : {"form.pdf", "form.png"}) {
    SCOPED_TRACE(name);
    // Parsed forms are kept between exports. Clearing before each round and once at the end stops
    // a form from one round serving the next or another test.
    clear_template_cache();
    if (std::string(name) == "form.pdf") {
      // The PDF form gets a second set of colours, which none of the checks below expects to see.
      testing::write_form_pdf(dir / name, {form, {{20, 160, 60}, {250, 240, 120}}});
    } else {
      testing::write_form_png(dir / name);
    }
    LayoutConfig cfg;
    cfg.dpi = 60;
    cfg.template_path = (dir / name).string();

    const fs::path pdf = dir / (std::string(name) + ".out.pdf");
    const auto result = export_pdf(items, cfg, pdf);
    ASSERT_EQ(result.images, 1);
    ChildOptions o;
    o.argv = {"pdftoppm", "-r", "30", "-png", "-singlefile", pdf.string(), (dir / "rendered").string()};
    o.timeout_seconds = 60;
    const auto r = run_child(o);
    ASSERT_TRUE(r.ok()) << r.err;
    const RgbImage viewed = load_image(dir / "rendered.png");
    ASSERT_NEAR(viewed.width, 248, 1);  // A4 at 30 dpi
    ASSERT_NEAR(viewed.height, 351, 1);
    // The form is stored as JPEG: allow for its colour error.
    EXPECT_TRUE(testing::pixel_near(viewed, 3, 3, form.band, 10)) << "PDF: the form's band at the top";
    EXPECT_TRUE(testing::pixel_near(viewed, 3, viewed.height - 4, form.body, 10)) << "PDF: the form's body at the bottom";
    const auto& p = result.plans.at(0).zones.at(0).placements.at(0);
    // Converts plan millimetres to pixels of the 30 dpi rendering: the page width of 210 mm gives
    // 248.
    const auto at_30 = [](double mm) { return static_cast<int>(mm / 25.4 * 30); };
    // The centre of the placement is sampled, well away from edges where screenshot and form
    // colours blend.
    EXPECT_TRUE(testing::pixel_near(viewed, at_30(p.img_x + p.img_w / 2), at_30(p.img_y + p.img_h / 2), shot, 10))
        << "PDF: the screenshot over the form";

    const auto pages = export_png_pages(items, cfg, dir / "pages", std::string(name));
    ASSERT_EQ(pages.size(), 1u);
    const RgbImage page = load_image(pages[0]);
    // Page images are PNG files, so the tolerance drops from 10 to 3. At 60 dpi, pixel 6 lies
    // about 2.5 mm from the edge.
    EXPECT_TRUE(testing::pixel_near(page, 6, 6, form.band, 3)) << "page image: the form's band at the top";
    EXPECT_TRUE(testing::pixel_near(page, 6, page.height - 6, form.body, 3)) << "page image: the form's body";
    EXPECT_TRUE(testing::pixel_near(page, mm_to_px(p.img_x + p.img_w / 2, 60), mm_to_px(p.img_y + p.img_h / 2, 60),
                                    shot, 3))
        << "page image: the screenshot over the form";
  }
  clear_template_cache();
}

// A frame the user locked on the canvas takes no new items; the PDF and the page images must be
// planned the same way, or the paper differs from what the window showed.
TEST(PagePainting, ExportsFollowTheCanvasLocks) {
  testing::TempDir dir;
  std::vector<ShotItem> items;
  for (int i = 0; i < 3; ++i) {
    const fs::path path = dir / ("shot_" + std::to_string(i) + ".png");
    atomic_save_image(RgbImage(60, 120, 200, 220, 240), path);
    ShotItem it;
    it.path = path.string();
    it.width = 60;
    it.height = 120;
    it.rect = RatioRect{0, 0, 1, 1};
    items.push_back(it);
  }
  LayoutConfig cfg;
  cfg.dpi = 60;
  // Counts the items in the zone with index 0 on the first page, or gives 0 if that page has no
  // such zone. The plan list must not be empty.
  const auto upper_count = [](const std::vector<PagePlan>& plans) {
    for (const ZonePlan& z : plans.front().zones)
      if (z.index == 0) return z.placements.size();
    return std::size_t(0);
  };
  PdfExportOptions plain;
  // This control run matters: if the upper frame were empty without a lock, the check below would
  // prove nothing.
  ASSERT_GT(upper_count(export_pdf(items, cfg, dir / "plain.pdf", plain).plans), 0u);
  PdfExportOptions locked;
  // The key is a pair of page and zone, both counted from 0, so this locks the upper frame of the
  // first page.
  locked.locks = {{{0, 0}, true}};
  const PdfExportResult pdf = export_pdf(items, cfg, dir / "locked.pdf", locked);
  EXPECT_EQ(upper_count(pdf.plans), 0u) << "the locked upper frame of page 1 stays empty in the PDF";
  // The lock moves items elsewhere but drops none: the three pictures are still painted.
  EXPECT_EQ(pdf.images, 3);

  ImageExportOptions images;
  images.locks = locked.locks;
  const auto pages = export_png_pages(items, cfg, dir / "pages", "locked", images);
  EXPECT_EQ(pages.size(), pdf.plans.size()) << "page images are planned like the PDF";
}

}  // namespace
}  // namespace velmora
