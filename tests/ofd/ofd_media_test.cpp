/*
 * Checks that decode_media turns the bytes of a picture resource into an RgbImage by looking at
 * the content, whether it is a common raster format or JBIG2. Bytes that cannot be decoded raise
 * an OfdError carrying the resource name given as the last argument.
 */
#include "ofd/ofd_media.h"

#include <gtest/gtest.h>

#include "fixtures/ofd_fixtures.h"
#include "image/image_saving.h"
#include "ofd/ofd_error.h"

namespace velmora::ofd {
namespace {

TEST(OfdMedia, RasterPicturesGoThroughTheImageLayer) {
  RgbImage picture(6, 4);
  picture.fill_rect(0, 0, 3, 4, 10, 20, 30);
  for (const char* format : {"PNG", "BMP"}) {
    // "PNG" is declared in both rounds, so the BMP round passes just because the bytes decide.
    const RgbImage back = decode_media(encode_image(picture, format), "PNG", "Res/x");
    EXPECT_EQ(back, picture) << format << ": the declared format does not decide";
  }
  const RgbImage jpeg = decode_media(encode_image(picture, "JPEG"), "JPEG", "Res/x.jpg");
  EXPECT_EQ(jpeg.width, 6);
  // JPEG is lossy, so the blue value may lie between 18 and 42 instead of matching exactly.
  EXPECT_NEAR(jpeg.at(0, 0)[2], 30, 12) << "JPEG within its loss";
}

TEST(OfdMedia, Jbig2IsBlackOnWhite) {
  const std::string bytes = testing::jbig2_black_top_row();
  EXPECT_TRUE(is_jbig2(bytes));
  // In JBIG2 a set bit is black, the reverse of RGB brightness. The set top row must therefore
  // come out as 0 and the clear bottom row as 255.
  const RgbImage image = decode_media(bytes, "GBIG2", "Res/image_80.jb2");
  ASSERT_EQ(image.width, 8);
  ASSERT_EQ(image.height, 2);
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(image.at(x, 0)[0], 0) << "top row, x " << x;
    EXPECT_EQ(image.at(x, 1)[0], 255) << "bottom row, x " << x;
  }
}

TEST(OfdMedia, UndecodablePicturesAreDamageNamingTheResource) {
  struct Row {
    const char* name;
    std::string bytes;
    const char* format;
  };
  // The JBIG2 row states its length of 20, made of 8 signature bytes, 5 more and the 7 of
  // "garbage". Without it the string would end at the first NUL byte and test a shorter input.
  const std::vector<Row> rows = {
      {"empty", "", "PNG"},
      {"text", "no picture here", "PNG"},
      {"broken JBIG2", std::string("\x97JB2\r\n\x1a\n\x01\0\0\0\x01garbage", 20), "GBIG2"},
      {"a PDF is no picture", "%PDF-1.4 ...", "PNG"},
  };
  for (const Row& row : rows) {
    try {
      decode_media(row.bytes, row.format, "Res/bad");
      ADD_FAILURE() << row.name << " was decoded";
    } catch (const OfdError& e) {
      EXPECT_NE(std::string(e.what()).find("Res/bad"), std::string::npos) << row.name << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace velmora::ofd
