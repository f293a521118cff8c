/*
 * Draws planned pages into pixel images and checks single pixels and sizes, covering the form
 * background and the shrunken previews. The tests plan first and pass the plans, the same
 * configuration and an image loader to the renderer. Since the loader returns one flat colour, a
 * pixel tells whether a screenshot, the form or white paper is on top. Positions come from the
 * plan in millimetres and must be converted at the resolution of the image being read.
 */
#include "layout/page_rendering.h"

#include <gtest/gtest.h>

#include "../fixtures/form_fixtures.h"
#include "crop/form_template.h"
#include "layout/layout_fixtures.h"
#include "layout/page_planning.h"
#include "test_support.h"

namespace velmora {
namespace {

using testing::FormColors;
using testing::pixel_near;

const Rgb SHOT{20, 120, 60};

// Builds the image at the item's own pixel size, so its proportions match the crop the planner
// used and no file is read.
ImageLoader solid_loader() {
  return [](const ShotItem& item) {
    return std::make_shared<const RgbImage>(item.width, item.height, SHOT[0], SHOT[1], SHOT[2]);
  };
}

// Pixel at the centre of the page's first placed image.
std::pair<int, int> first_image_centre(const PagePlan& plan, double dpi) {
  // Returns from inside the loops at the first placement; a page without any gives (-1, -1).
  for (const auto& zone : plan.zones)
    for (const auto& p : zone.placements)
      return {mm_to_px(p.img_x + p.img_w / 2, dpi), mm_to_px(p.img_y + p.img_h / 2, dpi)};
  return {-1, -1};
}

TEST(RenderPage, FormTemplateLiesBehindThePage) {
  struct Row {
    const char* name;
    std::string form;  // file name in the test folder; empty: no form
    std::vector<double> area;
    Rgb top_corner;
    Rgb bottom_corner;
  };
  const FormColors form;
  const Rgb white{255, 255, 255};
  const std::vector<Row> rows = {
      {"an image form fills the page", "form.png", {}, form.band, form.body},
      {"a PDF form fills the page", "form.pdf", {}, form.band, form.body},
      {"a form with its blank area as the single frame", "form.pdf", {15, 60, 180, 200}, form.band, form.body},
      {"a missing form leaves the plain page", "missing.png", {}, white, white},
      {"no form", "", {}, white, white},
  };
  testing::TempDir dir;
  testing::write_form_png(dir / "form.png");
  testing::write_form_pdf(dir / "form.pdf", {form});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Forces the row to load its own form instead of reusing one from an earlier row. The call
    // after the loop keeps forms from the deleted folder out of later tests.
    clear_template_cache();
    std::vector<ShotItem> items{testing::shot("a", 600, 800)};
    LayoutConfig cfg;
    cfg.dpi = 60;
    if (!row.form.empty()) cfg.template_path = (dir / row.form).string();
    cfg.template_area = row.area;
    const auto plans = plan_layout(items, cfg);
    ASSERT_EQ(plans.size(), 1u);
    const RgbImage page = render_page(plans[0], cfg, solid_loader());
    // A4 at 60 dpi: 210 / 25.4 × 60 = 496.06 and 297 / 25.4 × 60 = 701.57, rounded to 496 and 702.
    ASSERT_EQ(page.width, 496);
    ASSERT_EQ(page.height, 702);
    // Pixel 6 is about 2.5 mm from the edge, inside the 9 mm margin where no screenshot can cover
    // the form.
    EXPECT_TRUE(pixel_near(page, 6, 6, row.top_corner, 3)) << "top-left corner, inside the form's band";
    EXPECT_TRUE(pixel_near(page, 6, 695, row.bottom_corner, 3)) << "bottom-left corner";
    EXPECT_TRUE(pixel_near(page, 490, 400, row.bottom_corner, 3)) << "right margin";
    const auto [cx, cy] = first_image_centre(plans[0], 60);
    EXPECT_TRUE(pixel_near(page, cx, cy, SHOT, 0)) << "the screenshot is drawn over the form";
  }
  clear_template_cache();
}

TEST(BuildPreviewPages, PagesShrinkIntoTheFitBoxAsTheyAreDrawn) {
  struct Row {
    const char* name;
    int fit_w, fit_h;
    int width, height;
  };
  // An A4 page at 60 dpi is 496 × 702.
  const std::vector<Row> rows = {
      {"no box keeps the full page", 0, 0, 496, 702},
      {"a narrow box sets the width", 248, 2000, 248, 351},
      {"a low box sets the height", 2000, 351, 248, 351},
      {"a larger box never enlarges", 1000, 1400, 496, 702},
  };
  std::vector<ShotItem> items{testing::shot("a", 600, 800), testing::shot("b", 600, 800)};
  LayoutConfig cfg;
  cfg.dpi = 60;
  // Both items fit on page 0, so the blank page supplies the second one.
  cfg.blank_pages = 1;
  const auto plans = plan_layout(items, cfg);
  ASSERT_EQ(plans.size(), 2u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int reported = 0;
    const auto pages = build_preview_pages(plans, cfg, solid_loader(), [&](int done, int, const std::string&) { reported = done; },
                                           row.fit_w, row.fit_h);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(reported, 2);
    for (const RgbImage& page : pages) {
      EXPECT_EQ(page.width, row.width);
      EXPECT_EQ(page.height, row.height);
    }
    // The preview's resolution shrinks with its width: 248 of 496 pixels gives 30 dpi. The wider
    // tolerance leaves room for small colour changes from scaling.
    const auto [cx, cy] = first_image_centre(plans[0], 60.0 * row.width / 496);
    EXPECT_TRUE(pixel_near(pages[0], cx, cy, SHOT, 12)) << "the screenshot is still drawn";
  }
}

}  // namespace
}  // namespace velmora
