/*
 * Checks that a form template loads from a PDF or an image file, and that results are cached per
 * path and resolution. Real files are written to a temporary folder, then loaded directly or
 * through the cache, with pixels compared to the fixture colours. The cache outlives a single
 * test, so the fixture empties it before and after each one.
 */
#include "crop/form_template.h"

#include <gtest/gtest.h>

#include "../fixtures/form_fixtures.h"
#include "test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::FormColors;
using testing::pixel_near;
using testing::TempDir;

const FormColors FIRST{};
// Colours unlike those of FIRST, so a pixel shows which page was rendered.
const FormColors SECOND{{20, 160, 60}, {250, 240, 120}};

class FormTemplate : public ::testing::Test {
protected:
  void SetUp() override { clear_template_cache(); }
  void TearDown() override { clear_template_cache(); }
};

TEST_F(FormTemplate, PdfFormUsesItsFirstPageAtTheResolution) {
  TempDir dir;
  testing::write_form_pdf(dir / "form.PDF", {FIRST, SECOND});
  const auto at_72 = load_template_image(dir / "form.PDF", 72);
  ASSERT_TRUE(at_72);
  // A4 in points, floored: 595.28 × 841.89.
  EXPECT_EQ(at_72->width, 595);
  EXPECT_EQ(at_72->height, 841);
  EXPECT_TRUE(pixel_near(*at_72, 10, 10, FIRST.band, 2)) << "top band of page 1";
  EXPECT_TRUE(pixel_near(*at_72, 300, 700, FIRST.body, 2)) << "page 1, never page 2";
  const auto at_150 = cached_template(dir / "form.PDF", 150);
  ASSERT_TRUE(at_150);
  // 595.28 × 150 / 72 = 1240.2, floored.
  EXPECT_EQ(at_150->width, 1240);
  EXPECT_EQ(cached_template(dir / "form.PDF", 150), at_150) << "one load per (path, resolution)";
  EXPECT_NE(cached_template(dir / "form.PDF", 72), at_150);
}

TEST_F(FormTemplate, ImageFormsAreDecodedAsTheyAre) {
  TempDir dir;
  testing::write_form_png(dir / "form.png");
  const auto form = cached_template(dir / "form.png");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->width, 413);
  // PNG is lossless, so no colour tolerance is needed here, unlike for the rendered PDF page.
  EXPECT_TRUE(pixel_near(*form, 5, 5, FIRST.band, 0));
  EXPECT_TRUE(pixel_near(*form, 5, 580, FIRST.body, 0));
}

TEST_F(FormTemplate, FailuresAreAbsentAndNotRetried) {
  TempDir dir;
  EXPECT_FALSE(cached_template(""));
  // Nothing has been written under this name yet, so the first call covers a missing file and the
  // next one a damaged file.
  EXPECT_FALSE(load_template_image(dir / "broken.pdf"));
  testing::write_file(dir / "broken.pdf", "%PDF-1.4 nothing else");
  EXPECT_FALSE(load_template_image(dir / "broken.pdf"));
  testing::write_file(dir / "text.png", "not an image");
  EXPECT_FALSE(load_template_image(dir / "text.png"));

  // This lookup must come before the file exists: it is what puts the failure into the cache.
  EXPECT_FALSE(cached_template(dir / "late.png"));
  testing::write_form_png(dir / "late.png");
  EXPECT_FALSE(cached_template(dir / "late.png")) << "a failed load is remembered";
  clear_template_cache();
  EXPECT_TRUE(cached_template(dir / "late.png")) << "until the cache is emptied";
}

}  // namespace
}  // namespace velmora
