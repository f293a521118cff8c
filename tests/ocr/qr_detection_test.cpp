/*
 * Checks the finding and decoding of QR codes, and the rule that tells a picture that is mainly a
 * code from one that merely carries one. That rule is tested on hand-made observations and needs
 * no decoder; the tests that read real symbols are built only with ZXing. Pictures without a code
 * and unreadable files must give empty results, whichever way the build was made.
 */
#include "ocr/qr_detection.h"

#include <gtest/gtest.h>

#include "fixtures/invoice_fixtures.h"
#include "image/image_saving.h"
#include "test_support.h"

namespace velmora {
namespace {

// The box is x, y, width and height as fractions of the picture; the payload plays no part in the
// size rule.
QrObservation at(double x, double y, double w, double h) { return {"x", "QRCode", std::array<double, 4>{x, y, w, h}}; }

TEST(QrDetection, QrOnlyWhenOneCodeCoversThreeTenthsOfTheImage) {
  struct Row {
    const char* name;
    std::vector<QrObservation> observations;
    bool expected;
  };
  // Each code is judged by its own area. The negative box needs a check of its sides, because -0.7
  // × -0.7 is 0.49 and would pass on the product alone.
  const std::vector<Row> rows = {
      {"no observations", {}, false},
      {"55 % × 55 % covers 0.3025", {at(0.2, 0.2, 0.55, 0.55)}, true},
      {"50 % × 50 % covers 0.25", {at(0.25, 0.25, 0.5, 0.5)}, false},
      {"one large code among small ones", {at(0, 0, 0.1, 0.1), at(0.1, 0.1, 0.6, 0.6)}, true},
      {"a code without a box", {{"x", "QRCode", std::nullopt}}, false},
      {"a box of negative size", {at(0.9, 0.9, -0.7, -0.7)}, false},
  };
  for (const auto& row : rows) EXPECT_EQ(is_qr_only(row.observations), row.expected) << row.name;
}

#ifdef VELMORA_HAVE_ZXING
TEST(QrDetection, FindsAndDecodesTheCodeWithItsBox) {
  testing::TempDir dir;
  const std::string payload = "01,10,044001900111,12345678,128.50,20240315,6123";
  atomic_save_image(testing::qr_picture(payload, 800, 600, 400), dir / "qr.png");
  const auto found = detect_qr_file(dir / "qr.png");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].payload, payload);
  ASSERT_TRUE(found[0].box.has_value());
  const auto [x, y, w, h] = *found[0].box;
  // The symbol without its quiet zone: a little less than 400 px, centred.
  EXPECT_NEAR(x + w / 2, 0.5, 0.02);
  EXPECT_NEAR(y + h / 2, 0.5, 0.02);
  EXPECT_GT(w, 0.25);
  EXPECT_LT(w, 0.5);
  EXPECT_EQ(decode_qr_file(dir / "qr.png"), payload);
  EXPECT_FALSE(is_qr_only(found)) << "about 0.42 × 0.56 of the picture";
}

TEST(QrDetection, LargePicturesAreShrunkAndStillRead) {
  testing::TempDir dir;
  const std::string payload = "https://inv-veri.chinatax.gov.cn/?fphm=24332000000012345678&je=94000.00";
  atomic_save_image(testing::qr_picture(payload, 2400, 2000, 1600), dir / "big.jpg");
  const auto found = detect_qr_file(dir / "big.jpg");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].payload, payload);
  // 1600 px of 2400 × 2000 is at most 0.67 × 0.8, about 0.53, so the code stays above three tenths
  // even without its quiet zone.
  EXPECT_TRUE(is_qr_only(found));
}

TEST(QrDetection, UnicodePayloadsKeepTheirText) {
  const std::string payload = "发票号码:12345678 价税合计:¥35.00";
  const auto found = detect_qr_image(testing::qr_picture(payload, 500, 500, 400));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].payload, payload);
}
#endif

TEST(QrDetection, PicturesWithoutCodesAndBadFilesGiveNothing) {
  testing::TempDir dir;
  RgbImage blank(300, 200);
  // A solid black square is dark and square like a code but has no finder patterns.
  blank.fill_rect(20, 20, 120, 120, 0, 0, 0);
  atomic_save_image(blank, dir / "blank.png");
  EXPECT_TRUE(detect_qr_file(dir / "blank.png").empty());
  EXPECT_FALSE(decode_qr_file(dir / "blank.png"));
  testing::write_file(dir / "broken.png", "not a picture");
  EXPECT_TRUE(detect_qr_file(dir / "broken.png").empty());
  EXPECT_FALSE(decode_qr_file(dir / "missing.png"));
}

}  // namespace
}  // namespace velmora
