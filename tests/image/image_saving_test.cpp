/*
 * Follows an image from the choice of format through encoding to a file on disk. Saved images are
 * read back with load_image and compared by colour, and the temporary directory is searched for
 * leftover temporary files, so both the pixels and the atomic write are checked.
 */
#include "image/image_saving.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/atomic_output.h"
#include "fixtures/image_fixtures.h"
#include "image/image_loading.h"
#include "test_support.h"

namespace velmora {
namespace {

TEST(ImageFormatFor, GivenFormatThenExtensionThenPng) {
  struct Row {
    const char* name;
    const char* path;
    const char* format;
    const char* expected;
  };
  // A given format beats the extension, and case does not matter: "a.png" with "jpeg" gives JPEG.
  // No extension falls back to PNG, but an unknown one throws.
  const std::vector<Row> rows = {
      {"extension", "a.jpg", "", "JPEG"},     {"extension in capitals", "a.PNG", "", "PNG"},
      {"given wins", "a.png", "jpeg", "JPEG"}, {"no extension", "a", "", "PNG"},
      {"tif", "a.tif", "", "TIFF"},           {"heif", "a.heif", "", "HEIC"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(image_format_for(row.path, row.format), row.expected);
  }
  EXPECT_THROW((void)image_format_for("a.xyz"), std::invalid_argument);
}

TEST(AtomicSaveImage, EveryFormatRoundTripsThroughTheLoader) {
  testing::TempDir dir;
  const RgbImage image(24, 16, 40, 120, 200);
  struct Row {
    const char* file;
    int tolerance;
  };
  // The tolerance is the largest colour distance accepted at the centre pixel (12, 8); zero
  // demands an exact match. "noext" can have zero because it is written as PNG.
  for (const Row& row : std::vector<Row>{{"a.png", 0}, {"a.jpg", 3}, {"a.tiff", 0}, {"a.webp", 8},
                                         {"a.gif", 8}, {"a.bmp", 0}, {"a.heic", 12}, {"noext", 0}}) {
    SCOPED_TRACE(row.file);
    atomic_save_image(image, dir / row.file);
    const RgbImage back = load_image(dir / row.file);
    ASSERT_EQ(back.width, 24);
    EXPECT_LE(testing::colour_distance(back, 12, 8, {40, 120, 200}), row.tolerance);
  }
  EXPECT_TRUE(find_leftover_temp_files(dir.path()).empty());
}

TEST(AtomicSaveImage, FailedSaveLeavesTheOldFile) {
  testing::TempDir dir;
  testing::write_file(dir / "keep.png", "old");
  EXPECT_THROW(atomic_save_image(RgbImage{}, dir / "keep.png"), std::invalid_argument);
  EXPECT_EQ(testing::read_file(dir / "keep.png"), "old");
  EXPECT_TRUE(find_leftover_temp_files(dir.path()).empty());
}

TEST(EncodeImage, JpegIsFullChromaAndPngStartsWithItsSignature) {
  const RgbImage image(8, 8, 10, 20, 30);
  const std::string png = encode_image(image, "PNG");
  EXPECT_EQ(png.substr(0, 4), "\x89PNG");
  const std::string jpeg = encode_image(image, "JPEG");
  EXPECT_EQ(jpeg.substr(0, 2), "\xff\xd8");
  // Start-of-frame: three components, each sampled 1 × 1 (0x11) when chroma is kept whole.
  const auto sof = jpeg.find("\xff\xc2");
  const auto sof_base = jpeg.find("\xff\xc0");
  const auto at = sof_base != std::string::npos ? sof_base : sof;
  ASSERT_NE(at, std::string::npos);
  // Marker and length take two bytes each, precision one and the image size four, so the component
  // count is at offset 9. Each component then takes three bytes with its sampling second, hence 11
  // and 14.
  EXPECT_EQ(static_cast<unsigned char>(jpeg[at + 9]), 3u);
  EXPECT_EQ(static_cast<unsigned char>(jpeg[at + 11]), 0x11u);
  EXPECT_EQ(static_cast<unsigned char>(jpeg[at + 14]), 0x11u);
}

}  // namespace
}  // namespace velmora
