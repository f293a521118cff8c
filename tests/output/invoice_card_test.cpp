/*
 * Renders invoice fields to a PNG card, loads the file back and inspects its pixels. Rows are
 * checked in bands: one helper counts dark pixels to prove that text is there or absent, the other
 * looks for a particular colour. File names, missing fields and unusable folders are covered as
 * well. With ZXing available, a picture holding little more than an invoice QR code is also turned
 * into a card, while other pictures are refused.
 */
#include "output/invoice_card.h"

#include <gtest/gtest.h>

#include "fixtures/invoice_fixtures.h"
#include "image/image_loading.h"
#include "image/image_saving.h"
#include "core/regex.h"
#include "test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

/// Dark pixels (any channel below 200) in the band of rows [y0, y1).
int ink_in_rows(const RgbImage& image, int y0, int y1) {
  // The limit of 200 is exclusive, so a grey of exactly 200, as in the rule under the type, does
  // not count as ink. A pixel adds 1 however many of its channels are dark.
  int ink = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p = image.at(x, y);
      ink += p[0] < 200 || p[1] < 200 || p[2] < 200;
    }
  return ink;
}

/// True when some pixel of the rows is close to `rgb` (text anti-aliasing mixes with white).
bool has_colour(const RgbImage& image, int y0, int y1, int r, int g, int b) {
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p = image.at(x, y);
      // The three channels must match within 11 on the same pixel: for the red 200, 30, 30 a pixel
      // of 205, 40, 41 passes, while 200, 42, 30 does not.
      if (std::abs(p[0] - r) < 12 && std::abs(p[1] - g) < 12 && std::abs(p[2] - b) < 12) return true;
    }
  return false;
}

const InvoiceFields FIELDS = {
    {"invoice_type", "增值税电子普通发票"},
    {"invoice_code", "044001900111"},
    {"invoice_no", "24332000000012345678"},
    {"invoice_amount", "128.5"},
    {"invoice_date", "2024-03-15"},
    {"check_code", "61234567890123456789"},
    {"verify_url", "https://inv-veri.chinatax.gov.cn/?fphm=24332000000012345678"},
    {"source", "二维码"},
};

TEST(InvoiceCard, DrawsTheFieldsOnAnA4Card) {
  testing::TempDir dir;
  const auto card = render_invoice_card(FIELDS, dir / "cards");
  ASSERT_TRUE(card.has_value());
  EXPECT_EQ(card->parent_path(), dir / "cards") << "the folder is created";
  // The number is followed by eight and six digits that change from run to run, so the name is
  // matched by pattern and not compared as text.
  static const Regex name(R"(电子发票_24332000000012345678_\d{8}_\d{6}\.png)");
  EXPECT_TRUE(name.match_whole(card->filename().string())) << card->filename();
  const RgbImage image = load_image(*card);
  ASSERT_EQ(image.width, INVOICE_CARD_WIDTH);
  ASSERT_EQ(image.height, INVOICE_CARD_HEIGHT);
  EXPECT_GT(ink_in_rows(image, 110, 170), 500) << "title";
  EXPECT_GT(ink_in_rows(image, 180, 215), 200) << "type";
  // One pixel in the middle of the card is enough to find a horizontal rule; the band helpers
  // would not tell a rule from text.
  EXPECT_EQ(image.at(600, 240)[0], 200) << "rule under the type";
  EXPECT_TRUE(has_colour(image, 354, 390, 200, 30, 30)) << "the number in red";
  EXPECT_TRUE(has_colour(image, 428, 464, 200, 30, 30)) << "the total in red";
  EXPECT_EQ(image.at(600, 656)[0], 220) << "rule under the rows";
  EXPECT_TRUE(has_colour(image, 754, 784, 90, 120, 180)) << "the verification address";
  EXPECT_GT(ink_in_rows(image, 802, 832), 100) << "the closing note below the address";
  EXPECT_EQ(ink_in_rows(image, 900, INVOICE_CARD_HEIGHT), 0) << "nothing below";
  EXPECT_EQ(image.at(5, 5)[0], 255);
}

TEST(InvoiceCard, WithoutNumberOrAddress) {
  testing::TempDir dir;
  const auto card = render_invoice_card({{"invoice_amount", "35.0"}}, dir.path());
  ASSERT_TRUE(card.has_value());
  // A reverse search limited to position 0 is a prefix test; the rest of the name varies.
  EXPECT_EQ(card->filename().string().rfind("电子发票_未知号码_", 0), 0u) << card->filename();
  const RgbImage image = load_image(*card);
  EXPECT_GT(ink_in_rows(image, 180, 215), 200) << "the default type name";
  // The band at 754 holds the address when there is one. Without it the note takes that place, and
  // the band at 802 must be blank.
  EXPECT_GT(ink_in_rows(image, 754, 784), 100) << "the closing note moves up";
  EXPECT_EQ(ink_in_rows(image, 802, 832), 0);
}

TEST(InvoiceCard, NumbersAreCleanedForTheFileNameAndCardsNeverReplaceEachOther) {
  testing::TempDir dir;
  // Dots, slashes, the colon and spaces are dropped, and the rest is cut to 20 characters: "No"
  // (2), eight digits, two ideographs and the letters A to H. Counting bytes would cut earlier, as
  // an ideograph takes three.
  const InvoiceFields odd = {{"invoice_no", "No.12/34:56 ..//78 发票ABCDEFGHIJKLMNOPQRSTUVWXYZ"}};
  const auto first = render_invoice_card(odd, dir.path());
  const auto second = render_invoice_card(odd, dir.path());
  ASSERT_TRUE(first && second);
  // Both calls use the same number and can fall within the same moment, so the name needs more
  // than those two to stay unique.
  EXPECT_NE(*first, *second);
  EXPECT_TRUE(fs::exists(*first));
  EXPECT_EQ(first->filename().string().rfind("电子发票_No12345678发票ABCDEFGH_", 0), 0u) << first->filename();
}

TEST(InvoiceCard, NothingWithoutAUsableFolder) {
  testing::TempDir dir;
  EXPECT_FALSE(render_invoice_card(FIELDS, {}));
  // A folder cannot be created below a regular file, whatever the user's rights, so this failure
  // can be reproduced anywhere.
  testing::write_file(dir / "file", "x");
  EXPECT_FALSE(render_invoice_card(FIELDS, dir / "file" / "sub")) << "a file stands where the folder should be";
}

#ifdef VELMORA_HAVE_ZXING
TEST(InvoiceCard, AQrOnlyPictureOfAnInvoiceBecomesACard) {
  testing::TempDir dir;
  const std::string payload = "01,10,044001900111,12345678,35.00,20240102,ABCDEF";
  // The code takes up 560 of 600 pixels here. The refused page below has the same payload at 400
  // on 1200 by 1600, and the wide one measures 1500 by 600, so shape and share of the picture
  // decide, not the text alone.
  atomic_save_image(testing::qr_picture(payload, 600, 600, 560), dir / "qr.png");
  const auto made = invoice_card_from_qr_picture(dir / "qr.png", dir / "out");
  ASSERT_TRUE(made.has_value());
  EXPECT_TRUE(fs::exists(made->card));
  EXPECT_EQ(field_or_empty(made->fields, "invoice_no"), "12345678");

  // A payment code, a code that is only part of a page, and a very wide picture make no card.
  atomic_save_image(testing::qr_picture("wxp://f2f0abcdef", 600, 600, 560), dir / "pay.png");
  EXPECT_FALSE(invoice_card_from_qr_picture(dir / "pay.png", dir / "out"));
  atomic_save_image(testing::qr_picture(payload, 1200, 1600, 400), dir / "page.png");
  EXPECT_FALSE(invoice_card_from_qr_picture(dir / "page.png", dir / "out"));
  atomic_save_image(testing::qr_picture(payload, 1500, 600, 560), dir / "wide.png");
  EXPECT_FALSE(invoice_card_from_qr_picture(dir / "wide.png", dir / "out"));
}
#endif

}  // namespace
}  // namespace velmora
