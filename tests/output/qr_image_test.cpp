/*
 * Checks that a text becomes a square black and white RGB picture of the requested size and that
 * impossible sizes or lengths give no picture. Where the ZXing header is found, a further test
 * decodes the picture and compares it with the input; other builds leave that test out.
 */
#include "output/qr_image.h"

#include <gtest/gtest.h>

// Must stand before the ZXing header, which looks at it while being included.
#define ZX_USE_UTF8 1
#if __has_include(<ZXing/ReadBarcode.h>)
#include <ZXing/ReadBarcode.h>
#define VELMORA_TEST_HAVE_ZXING 1
#endif

namespace velmora {
namespace {

TEST(QrImage, SizeAndColours) {
  const auto image = qr_image("3f8a", 240);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 240);
  EXPECT_EQ(image->height, 240);
  int dark = 0;
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) {
      const std::uint8_t* p = image->at(x, y);
      ASSERT_TRUE((p[0] == 0 || p[0] == 255) && p[0] == p[1] && p[1] == p[2]) << "pure black or white";
      dark += p[0] == 0;
    }
  EXPECT_GT(dark, 0);
  EXPECT_EQ(image->at(0, 0)[0], 255) << "quiet zone";
  EXPECT_EQ(qr_image("x")->width, QR_DEFAULT_SIZE);
}

TEST(QrImage, RefusesWhatCannotBeDrawn) {
  EXPECT_FALSE(qr_image("x", 0).has_value());
  EXPECT_FALSE(qr_image("x", -5).has_value());
  // The largest QR code holds 2953 bytes, so 5000 lowercase letters cannot fit.
  EXPECT_FALSE(qr_image(std::string(5000, 'x'), 220).has_value()) << "too long for any QR version";
}

#ifdef VELMORA_TEST_HAVE_ZXING
TEST(QrImage, DecodesToTheTextsBytesAtLevelM) {
  const std::vector<std::string> texts{
      "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
      "批次：报销 · 12 张 · 合计 1,280.50 元",
  };
  for (const auto& text : texts) {
    // 241 is prime, so no grid of whole modules can fill that width exactly.
    for (int size : {120, 220, 241}) {
      const auto image = qr_image(text, size);
      ASSERT_TRUE(image.has_value());
      ZXing::DecodeHints hints;
      hints.setFormats(ZXing::BarcodeFormat::QRCode);
      const ZXing::Result result =
          ZXing::ReadBarcode({image->pixels.data(), image->width, image->height, ZXing::ImageFormat::RGB}, hints);
      ASSERT_TRUE(result.isValid()) << text << " at " << size;
      const auto& bytes = result.bytes();
      // Compares raw bytes, so the decoder's guess at a character set plays no part.
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
      EXPECT_EQ(result.ecLevel(), "M");
    }
  }
}
#endif

}  // namespace
}  // namespace velmora
