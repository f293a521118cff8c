/*
 * Drives item analysis with files written into a temporary directory and checks what it leaves on
 * the item: size, type, crop, amount, number, date. The usual path is to write a picture or
 * document, turn it into an item, analyse it and compare the fields. Learned crops come in as a
 * JSON profile or a template file, and recognised text comes in as a hand-made amount-cache entry
 * keyed by the file's digest, so those tests do not hang on what a recogniser reads. Tests that
 * need a QR reader or text recognition are compiled out or skipped where it is not there.
 */
#include "pipeline/item_analysis.h"

#include <gtest/gtest.h>

#include "crop/size_templates.h"
#include "fixtures/invoice_fixtures.h"
#include "fixtures/ofd_fixtures.h"
#include "image/image_loading.h"
#include "fixtures/synthetic_shots.h"
#include "fixtures/image_fixtures.h"
#include "pipeline/folder_scan.h"
#include "image/image_saving.h"
#include "fields/amount_cache.h"
#include "learning/learning_profile.h"
#include "ocr/text_recognition.h"
#include "learning/type_classifier.h"
#include "test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::SyntheticShot;
using testing::ShotStyle;

// In order: no learned profile, no amount cache, no text recognition. A test using these options
// sees what the picture or document itself yields, together with any size template on disk.
constexpr AnalysisOptions NO_OCR{nullptr, nullptr, false};

// The at(0) call throws if the scan gives no item for the path, so a rejected file ends the test
// with an error instead of undefined behaviour. Errors from analyze_item pass straight through,
// which is why the tests for unreadable files call it themselves inside a try block.
ShotItem analysed(const fs::path& path, const AnalysisOptions& options = NO_OCR) {
  ShotItem item = make_items({path}).at(0);
  analyze_item(item, CropConfig{}, options);
  return item;
}

// A failed ASSERT returns from this helper and not from the calling test, so the test goes on
// after an empty rectangle, while the dereference below stays protected. Edges are compared within
// 1e-6 because taught crops and offsets go through JSON and floating-point sums.
void expect_rect_near(const std::optional<RatioRect>& got, const RatioRect& want, const std::string& what) {
  ASSERT_TRUE(got.has_value()) << what;
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR((*got)[i], want[i], 1e-6) << what << " edge " << i;
}

TEST(ItemAnalysis, FillsSizeTypeCropAndFingerprints) {
  testing::TempDir dir;
  testing::write_shot(dir / "wx.png", {ShotStyle::wechat, 1080, 2340, false, 1});
  const ShotItem item = analysed(dir / "wx.png");
  EXPECT_EQ(item.width, 1080);
  EXPECT_EQ(item.height, 2340);
  EXPECT_EQ(item.kind, "微信支付");
  // Calling rfind with position 0 tests for a prefix, so whatever follows the size in the
  // fingerprint is left open. The size is a bucket and not the real one: 1080 × 2340 becomes 1088
  // × 2368, which is 17 × 64 by 37 × 64.
  EXPECT_EQ(item.fingerprint.rfind("1088x2368", 0), 0u);
  EXPECT_GT(item.kind_score, 0.6);
  // Without a profile, a template or hand work the crop in use is the detected one, so the two
  // rectangles must be equal. Later tests tell a learned crop from a detected one by this same
  // comparison.
  ASSERT_TRUE(item.auto_rect);
  EXPECT_EQ(item.rect, item.auto_rect);
  EXPECT_LT((*item.rect)[1], 0.2) << "the crop keeps the bill card";
  EXPECT_NE(item.phash, 0u);
  EXPECT_FALSE(item.sig.empty());
  EXPECT_EQ(item.digest, file_digest(dir / "wx.png"));
  EXPECT_FALSE(item.learned);
  EXPECT_FALSE(item.full_bleed);
  EXPECT_EQ(item.amount, 0.0) << "no recognition asked";
  EXPECT_FALSE(item.photo) << "a branded screenshot is never taken for a photo";
}

TEST(ItemAnalysis, UnreadableFilesFailWithAMessage) {
  testing::TempDir dir;
  testing::write_file(dir / "broken.png", "not an image at all");
  ShotItem item = make_items({dir / "broken.png"}).at(0);
  try {
    analyze_item(item, CropConfig{}, NO_OCR);
    // FAIL records the failure and returns from the test instead of throwing, so the catch block
    // below does not take it for the expected error.
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("broken.png"), std::string::npos) << e.what();
  }
  // The path is set by hand because the file does not exist: the error must come from the analysis
  // itself and not from building the item list.
  ShotItem missing;
  missing.path = (dir / "gone.png").string();
  EXPECT_ANY_THROW(analyze_item(missing, CropConfig{}, NO_OCR));
}

TEST(ItemAnalysis, ATaughtCropReachesTheNextScreenshotOfThatTypeAndSizeAfterARestart) {
  testing::TempDir dir;
  testing::write_shot(dir / "a.png", {ShotStyle::wechat, 1080, 2340, false, 31});
  testing::write_shot(dir / "b.png", {ShotStyle::wechat, 1080, 2340, false, 32});
  testing::write_shot(dir / "c.png", {ShotStyle::wechat, 1242, 2688, false, 33});

  // The user corrects the first screenshot's crop and asks to remember it for the type.
  const ShotItem first = analysed(dir / "a.png");
  // The taught crop must differ from the detected one. Otherwise the last check on the second
  // screenshot, that rect and auto_rect are unequal, could not show that the profile was used.
  const RatioRect user{0.05, 0.11, 0.95, 0.55};
  Json profile = Json::object();
  // All three calls write to the same profile under the first screenshot's fingerprint.
  // remember_crop also takes the exact pixel size, and it stores the rectangle itself, whereas
  // learn_from_adjustment works from the difference between the detected crop and the user's.
  ASSERT_TRUE(learn_from_adjustment(profile, first.fingerprint, first.auto_rect, user, first.kind));
  ASSERT_TRUE(remember_crop(profile, first.fingerprint, user, first.width, first.height, first.kind, first.auto_rect));
  note_action(profile, first.fingerprint, std::vector<std::string>{first.path}, first.kind);
  save_profile(profile, dir / "ai_profile.json");

  // Restart: only the file remains.
  const Json reloaded = load_profile(dir / "ai_profile.json");
  // The options hold the address of the profile, so the reloaded object has to stay alive for as
  // long as they are used.
  const AnalysisOptions with_profile{&reloaded, nullptr, false};
  const ShotItem next = analysed(dir / "b.png", with_profile);
  // The lookup depends on this equality: two different screenshots of the same style and size must
  // give the same fingerprint, or the taught crop would not be found for the second one.
  EXPECT_EQ(next.fingerprint, first.fingerprint);
  expect_rect_near(next.rect, user, "taught crop");
  EXPECT_TRUE(next.learned);
  EXPECT_NE(next.rect, next.auto_rect);

  // The third screenshot is the same type at 1242 × 2688. A crop in ratios would fit it in form,
  // but the layout may sit elsewhere at that size, so it must not be carried over.
  const ShotItem other_size = analysed(dir / "c.png", with_profile);
  EXPECT_FALSE(other_size.learned) << "another pixel size keeps its own detection";
  EXPECT_EQ(other_size.rect, other_size.auto_rect);
}

TEST(ItemAnalysis, ALearnedOffsetMovesTheAutomaticCrop) {
  testing::TempDir dir;
  testing::write_shot(dir / "a.png", {ShotStyle::alipay, 1170, 2532, false, 41});
  const ShotItem plain = analysed(dir / "a.png");
  ASSERT_TRUE(plain.auto_rect);
  Json profile = Json::object();
  // The correction moves just the bottom edge, index 3, up by 0.04 of the height; the other three
  // edges keep their detected values and must come back unchanged.
  RatioRect moved = *plain.auto_rect;
  moved[3] -= 0.04;
  // The same correction is taught twice and must still count as an offset of -0.04. If the two
  // were added up, the bottom edge would land 0.08 higher and miss the expected rectangle, which
  // is compared within 1e-6.
  learn_from_adjustment(profile, plain.fingerprint, plain.auto_rect, moved);
  learn_from_adjustment(profile, plain.fingerprint, plain.auto_rect, moved);
  const AnalysisOptions with_profile{&profile, nullptr, false};
  const ShotItem item = analysed(dir / "a.png", with_profile);
  expect_rect_near(item.rect, moved, "offset applied");
  EXPECT_TRUE(item.learned);

  // A reference layout that differs from this screenshot's blocks the offset.
  profile[bucket_fingerprint(plain.fingerprint)]["crop_auto"] = Json::array({0.3, 0.3, 0.7, 0.7});
  const ShotItem blocked = analysed(dir / "a.png", with_profile);
  EXPECT_FALSE(blocked.learned);
  EXPECT_EQ(blocked.rect, blocked.auto_rect);
}

TEST(ItemAnalysis, ASizeTemplateWinsOverALearnedOffset) {
  testing::TempDir dir;
  testing::write_shot(dir / "a.png", {ShotStyle::wechat, 1080, 2340, false, 51});
  ShotItem remembered = analysed(dir / "a.png");
  // The rectangle is replaced before the item is remembered, so the template holds a crop that
  // detection did not produce and that can be recognised in the result.
  remembered.rect = RatioRect{0.1, 0.1, 0.9, 0.6};
  size_templates::SizeTemplateMap templates;
  size_templates::RememberOptions keep;
  keep.templates = &templates;
  keep.path = dir / "sizes.json";
  ASSERT_TRUE(size_templates::remember(remembered, keep));
  // Item analysis reads the templates of the app-support folder.
  fs::create_directories(size_templates::sizes_file().parent_path());
  fs::copy_file(dir / "sizes.json", size_templates::sizes_file(), fs::copy_options::overwrite_existing);

  Json profile = Json::object();
  // The offset competes with the template on the left edge: it would put that edge at the detected
  // value plus 0.03, while the template asks for 0.1. Both are in place for the same screenshot
  // when it is analysed again.
  RatioRect moved = *remembered.auto_rect;
  moved[0] += 0.03;
  learn_from_adjustment(profile, remembered.fingerprint, remembered.auto_rect, moved);
  confirm_kind(profile, remembered.fingerprint);
  const AnalysisOptions with_profile{&profile, nullptr, false};
  const ShotItem item = analysed(dir / "a.png", with_profile);
  // The template file lies outside the temporary directory and would affect later tests that use
  // this size. It is removed before the checks, because a failing ASSERT returns at once and would
  // skip a removal placed at the end.
  fs::remove(size_templates::sizes_file());
  EXPECT_TRUE(item.size_remembered);
  EXPECT_FALSE(item.learned);
  ASSERT_TRUE(item.rect);
  EXPECT_GT(std::abs((*item.rect)[0] - moved[0]), 0.01) << "the offset was not combined with the template";
  EXPECT_NEAR((*item.rect)[1], 0.1, 1e-6) << "the template's top edge (the guard may restore cut edges)";
}

TEST(ItemAnalysis, ALightSquareishPictureWithManyBandsLooksLikeAnInvoice) {
  testing::TempDir dir;
  RgbImage page(1200, 1000);
  // Seven dark bars, 40 pixels high and 120 apart, stand in for printed lines. The first covers
  // rows 100 to 140 and the last 820 to 860, so they all fit into the 1000 rows of the page.
  for (int band = 0; band < 7; ++band) page.fill_rect(100, 100 + band * 120, 1100, 140 + band * 120, 30, 30, 30);
  atomic_save_image(page, dir / "invoice.png");
  const ShotItem item = analysed(dir / "invoice.png");
  EXPECT_EQ(item.kind, "电子发票");
  // A score of 0.8 belongs to a type judged by the look of the picture. Invoices read from their
  // own text layer or QR code get 1.0 in the tests below.
  EXPECT_DOUBLE_EQ(item.kind_score, 0.8);
  EXPECT_TRUE(item.full_bleed);
  EXPECT_EQ(item.rect, (RatioRect{0, 0, 1, 1}));
  EXPECT_EQ(item.auto_rect, (RatioRect{0, 0, 1, 1}));

  // The same picture as GIF is not taken for one, nor a phone screenshot.
  atomic_save_image(page, dir / "invoice.gif");
  EXPECT_NE(analysed(dir / "invoice.gif").kind, "电子发票");
  testing::write_shot(dir / "phone.png", {ShotStyle::other, 1080, 2340, false, 3});
  EXPECT_NE(analysed(dir / "phone.png").kind, "电子发票");
}

TEST(ItemAnalysis, APdfWithoutInvoiceFieldsIsAnalysedLikeAScreenshot) {
  testing::TempDir dir;
  // The page measures 300 by 500, so the rendered picture must be taller than wide. The exact
  // pixel size is not part of this test.
  testing::write_pdf_page(dir / "page.pdf", 300, 500, {30, 60, 270, 200}, {0.1, 0.1, 0.1});
  const ShotItem item = analysed(dir / "page.pdf");
  EXPECT_GT(item.width, 0);
  EXPECT_GT(item.height, item.width);
  EXPECT_TRUE(item.rect);
  // A fingerprint shows that the page went through the screenshot classification. An invoice PDF
  // skips that step and leaves the fingerprint empty, as the next test checks.
  EXPECT_FALSE(item.fingerprint.empty());
}

TEST(ItemAnalysis, APdfInvoiceBecomesAFullFrameItemFromItsTextLayer) {
  testing::TempDir dir;
  testing::write_invoice_pdf(dir / "发票.pdf", testing::invoice_text_lines("24332000000012345678", "2024年03月15日",
                                                                            "128.50", "壹佰贰拾捌圆伍角",
                                                                            "杭州示例餐饮有限公司"));
  // Text recognition is allowed but never asked: the invoice's own text is authoritative.
  const ShotItem item = analysed(dir / "发票.pdf", AnalysisOptions{});
  EXPECT_EQ(item.kind, "电子发票");
  EXPECT_DOUBLE_EQ(item.kind_score, 1.0);
  EXPECT_TRUE(item.full_bleed);
  // An invoice is kept whole: both rectangles span the full page, so no detected, learned or
  // remembered crop can cut into it.
  EXPECT_EQ(item.rect, (RatioRect{0, 0, 1, 1}));
  EXPECT_EQ(item.auto_rect, (RatioRect{0, 0, 1, 1}));
  EXPECT_FALSE(item.manual || item.learned || item.size_remembered);
  EXPECT_DOUBLE_EQ(item.amount, 128.5);
  // The printed 128.50 loses its last zero here, while an amount taken from a picture's QR code is
  // written with two decimals, such as 35.00.
  EXPECT_EQ(item.amount_text, "128.5");
  // An invoice counts as money spent, so the signed amount is the total with a minus in front.
  EXPECT_DOUBLE_EQ(item.signed_, -128.5);
  EXPECT_DOUBLE_EQ(item.amount_conf, 1.0);
  EXPECT_EQ(item.txn, "24332000000012345678");
  EXPECT_EQ(item.when, "2024-03-15");
  EXPECT_EQ(item.merchant, "杭州示例餐饮有限公司");
  // At 72 points to the inch, 595 × 200 / 72 is 1652.8 and 842 × 200 / 72 is 2338.9. The fractions
  // are dropped and not rounded, which gives 1652 × 2338.
  EXPECT_EQ(item.width, 1652) << "the 595 × 842 pt page rendered once at 200 dpi";
  EXPECT_EQ(item.height, 2338);
  EXPECT_TRUE(item.fingerprint.empty()) << "no classification";
  EXPECT_EQ(item.digest.size(), 32u);
}

// The same number, date, total and seller go into the page texts and into the invoice XML, so the
// two sources cannot contradict each other. It returns a fresh sample by value, which a test may
// change before writing it to disk.
testing::OfdInvoiceSample ofd_invoice() {
  testing::OfdInvoiceSample sample;
  sample.texts = testing::invoice_texts("24332000000012345678", "2024年03月15日", "128.50", "壹佰贰拾捌圆伍角",
                                      "杭州示例餐饮有限公司");
  sample.invoice_xml = testing::einvoice_xml("24332000000012345678", "2024年03月15日", "128.50", "杭州示例餐饮有限公司");
  return sample;
}

TEST(ItemAnalysis, AnOfdInvoiceBecomesAFullFrameItemWithSearchableText) {
  testing::TempDir dir;
  testing::write_ofd(dir / "发票.ofd", ofd_invoice());
  const ShotItem item = analysed(dir / "发票.ofd", AnalysisOptions{});
  EXPECT_EQ(item.kind, "电子发票");
  EXPECT_DOUBLE_EQ(item.kind_score, 1.0);
  EXPECT_TRUE(item.full_bleed);
  EXPECT_EQ(item.rect, (RatioRect{0, 0, 1, 1}));
  EXPECT_DOUBLE_EQ(item.amount, 128.5);
  EXPECT_EQ(item.amount_text, "128.5");
  EXPECT_DOUBLE_EQ(item.signed_, -128.5);
  EXPECT_DOUBLE_EQ(item.amount_conf, 1.0);
  EXPECT_EQ(item.txn, "24332000000012345678");
  EXPECT_EQ(item.when, "2024-03-15");
  EXPECT_EQ(item.merchant, "杭州示例餐饮有限公司");
  // With 25.4 mm to the inch, 210 × 200 / 25.4 is 1653.5, and the fraction is dropped as for a PDF
  // page. The result is one pixel wider than the PDF above, because 595 points are a little less
  // than 210 mm.
  EXPECT_EQ(item.width, 1653) << "210 mm at 200 dpi, as a PDF page would be";
  EXPECT_EQ(item.height, 1102);
  // The label and its number must end up next to each other with one space between them, or a
  // search for the two together would find nothing.
  EXPECT_NE(item.text_lines.find("发票号码： 24332000000012345678"), std::string::npos) << item.text_lines;
  EXPECT_TRUE(item.note.empty());
  EXPECT_EQ(item.digest, file_digest(dir / "发票.ofd"));
  const RgbImage loaded = load_image(dir / "发票.ofd");
  EXPECT_EQ(loaded.width, item.width) << "loading for export draws the page at the analysed size";
  EXPECT_EQ(loaded.height, item.height);
}

TEST(ItemAnalysis, AnOfdSealThatCannotBeDrawnIsNotedWithoutFailingTheItem) {
  testing::TempDir dir;
  testing::OfdInvoiceSample sample = ofd_invoice();
  // The seal is the one thing changed in an otherwise complete invoice. The item must carry a note
  // yet still count as good, with its amount read: a note informs the user and is not an error
  // state.
  sample.seal_other = true;
  testing::write_ofd(dir / "a.ofd", sample);
  const ShotItem item = analysed(dir / "a.ofd");
  EXPECT_EQ(item.note, "未绘制签章");
  EXPECT_FALSE(item.failed());
  EXPECT_TRUE(item.ok());
  EXPECT_DOUBLE_EQ(item.amount, 128.5);
}

TEST(ItemAnalysis, ADamagedOfdFailsWithItsReason) {
  testing::TempDir dir;
  // The bytes PK 3 4 open a ZIP entry, and an OFD file is a ZIP container, so the file starts out
  // plausibly and then breaks off. The space after \x04 also ends the hex escape, which would
  // otherwise take in the b that follows.
  testing::write_file(dir / "坏.ofd", "PK\x03\x04 but nothing more");
  ShotItem item = make_items({dir / "坏.ofd"}).at(0);
  try {
    analyze_item(item, CropConfig{}, NO_OCR);
    FAIL() << "a damaged OFD must fail";
  } catch (const std::exception& e) {
    // The message must begin with the fixed text and the file name. The reason after the last
    // colon is left open, so its wording can change without breaking this test.
    EXPECT_EQ(std::string(e.what()).rfind("无法读取 OFD：坏.ofd：", 0), 0u) << e.what();
  }
}

#ifdef VELMORA_HAVE_ZXING
TEST(ItemAnalysis, AQrInvoicePictureBecomesAFullFrameItemFromItsPayload) {
  testing::TempDir dir;
  // A fully digital invoice: its code holds the total including tax.
  const RgbImage picture =
      testing::qr_picture("01,32,,24332000000087654321,35,20240102,,ABCD", 1000, 800, 400);
  atomic_save_image(picture, dir / "qr.png");
  // The payload's fields are split at the commas: type 32, an empty invoice code, the number, the
  // amount 35 and the date 20240102. They turn up below as txn, amount and when, with the date
  // rewritten as 2024-01-02.
  const ShotItem item = analysed(dir / "qr.png", AnalysisOptions{});
  EXPECT_EQ(item.kind, "电子发票");
  EXPECT_DOUBLE_EQ(item.kind_score, 1.0);
  EXPECT_TRUE(item.full_bleed);
  EXPECT_EQ(item.rect, (RatioRect{0, 0, 1, 1}));
  EXPECT_DOUBLE_EQ(item.amount, 35.0);
  EXPECT_EQ(item.amount_text, "35.00");
  EXPECT_DOUBLE_EQ(item.signed_, -35.0);
  EXPECT_DOUBLE_EQ(item.amount_conf, 1.0);
  EXPECT_EQ(item.amount_check, 0);
  EXPECT_EQ(item.txn, "24332000000087654321");
  EXPECT_EQ(item.when, "2024-01-02");
  EXPECT_EQ(item.merchant, "二手车销售统一发票") << "the payload names no seller: the type stands in";
  EXPECT_EQ(item.width, 1000);
  EXPECT_FALSE(item.fingerprint.empty()) << "the picture was classified first";

  // The same picture as GIF is not searched for a code.
  atomic_save_image(picture, dir / "qr.gif");
  const ShotItem gif = analysed(dir / "qr.gif");
  // A score of exactly 1.0 would mean that the code had been read after all; any other type and
  // score is accepted here.
  EXPECT_NE(gif.kind_score, 1.0);
  EXPECT_TRUE(gif.txn.empty());
}

// The code of an older VAT invoice (type 01, 04, 10 …) holds the amount before tax. The total
// including tax comes from the invoice's own printed 价税合计; the QR figure stays as the
// amount before tax.
TEST(ItemAnalysis, AnOlderVatInvoiceTakesItsTotalFromItsOwnLines) {
  // The total stands nowhere but in the printed lines of the picture, so without a recogniser
  // there is nothing to test.
  if (!available()) GTEST_SKIP() << "text recognition is not installed";
  testing::TempDir dir;
  // The figures fit together: 1456.31 before tax plus 43.69 tax make the printed total of 1500.00.
  // The code carries just the first of them, so an amount of 1500 proves that the printed line was
  // read.
  atomic_save_image(testing::invoice_picture("01,10,044031900211,37820761,1456.31,20200706,0566,EF5B",
                                             {"增值税电子普通发票", "发票代码：044031900211  发票号码：37820761",
                                              "开票日期：2020年07月06日", "合计 ¥1456.31 税额 ¥43.69",
                                              "价税合计（大写） 壹仟伍佰圆整  （小写）¥1500.00"}),
                    dir / "vat.png");
  const ShotItem item = analysed(dir / "vat.png", AnalysisOptions{});
  EXPECT_EQ(item.kind, "电子发票");
  EXPECT_DOUBLE_EQ(item.amount, 1500.0);
  EXPECT_EQ(item.amount_text, "1500.00");
  EXPECT_DOUBLE_EQ(item.signed_, -1500.0);
  EXPECT_DOUBLE_EQ(item.amount_alt, 1456.31) << "the amount before tax, shown in the ledger";
  EXPECT_EQ(item.amount_check, 0);
  // The code holds both an invoice code, 044031900211, and a number, 37820761. The number is the
  // one that identifies the item.
  EXPECT_EQ(item.txn, "37820761");
  EXPECT_EQ(item.when, "2020-07-06");
  EXPECT_FALSE(item.text_lines.empty()) << "the recognised lines are kept for the searchable PDF";
}

// Without a readable total the pre-tax figure is not taken for the total: no amount, marked for
// checking, the QR figure kept as the other reading. A picture of nothing but the code keeps the
// QR figure, marked for checking.
TEST(ItemAnalysis, AnOlderVatInvoiceWithoutReadableTotalIsMarkedForChecking) {
  testing::TempDir dir;
  const std::string payload = "01,10,044031900211,37820761,1456.31,20200706,0566,EF5B";
  atomic_save_image(testing::qr_picture(payload, 1000, 800, 400), dir / "vat.png");
  // Recognition is switched off, so no total can be found beside the code, whatever is installed
  // on the machine.
  const ShotItem item = analysed(dir / "vat.png");
  EXPECT_EQ(item.kind, "电子发票");
  EXPECT_EQ(item.txn, "37820761");
  EXPECT_DOUBLE_EQ(item.amount, 0.0);
  EXPECT_EQ(item.amount_text, "");
  EXPECT_DOUBLE_EQ(item.signed_, 0.0);
  EXPECT_DOUBLE_EQ(item.amount_alt, 1456.31);
  EXPECT_EQ(item.amount_check, 1);

  // The frame shrinks from 1000 × 800 to 600 × 600 while the last argument grows from 400 to 500,
  // which leaves hardly any room for print beside the code. The figure before tax then serves as
  // amount and as amount_alt alike, and the check mark says that it may not be the total.
  atomic_save_image(testing::qr_picture(payload, 600, 600, 500), dir / "code.png");
  const ShotItem code = analysed(dir / "code.png", AnalysisOptions{});
  EXPECT_EQ(code.kind, "电子发票");
  EXPECT_DOUBLE_EQ(code.amount, 1456.31);
  EXPECT_DOUBLE_EQ(code.amount_alt, 1456.31);
  EXPECT_EQ(code.amount_check, 1);
}

TEST(ItemAnalysis, PaymentCodesAreNoInvoices) {
  testing::TempDir dir;
  // Both payloads are readable QR codes, but neither has the comma-separated fields of an invoice.
  // Finding a code must therefore not be enough to turn a picture into an invoice or to fill in an
  // amount or number.
  for (const std::string payload : {"wxp://f2f0dd1a2b3c4d5e6f", "https://qr.alipay.com/fkx12345abcdef"}) {
    // Wide enough not to have the general invoice look either.
    atomic_save_image(testing::qr_picture(payload, 1200, 600, 400), dir / "pay.png");
    const ShotItem item = analysed(dir / "pay.png");
    EXPECT_NE(item.kind, "电子发票") << payload;
    EXPECT_FALSE(item.full_bleed) << payload;
    EXPECT_DOUBLE_EQ(item.amount, 0.0) << payload;
    EXPECT_TRUE(item.txn.empty()) << payload;
  }
}
#endif

TEST(ItemAnalysis, PhotoFlagOfFallbackTypes) {
  struct Row {
    const char* name;
    const char* kind;
    double amount;
    const char* amount_text;
    const char* txn;
    bool photo;
  };
  // A fallback type counts as a photo unless something typical of a payment record turns up: a
  // yuan sign, a plus or minus before the figures, or a transaction number. In the row with "
  // -35.00 " the leading blank must not hide the minus. A named type is decided by its name, even
  // with no amount at all.
  const Row rows[] = {
      {"no amount", "其他渠道", 0, "", "", true},
      {"bare figures without a transaction number", "其他渠道", 35, "35.00", "", true},
      {"yuan sign before the figures", "其他渠道", 35, "¥35.00", "", false},
      {"a sign in front", "其他来源截图", 35, " -35.00 ", "", false},
      {"a transaction number", "其他渠道（深色）", 35, "35.00", "4200", false},
      {"a named type is never a photo", "微信支付", 0, "", "", false},
  };
  for (const auto& row : rows) {
    ShotItem item;
    item.kind = row.kind;
    item.amount = row.amount;
    item.amount_text = row.amount_text;
    item.txn = row.txn;
    EXPECT_EQ(looks_like_photo(item), row.photo) << row.name;
  }
}

TEST(ItemAnalysis, CleanStaleRectLeavesHandWorkAlone) {
  testing::TempDir dir;
  testing::write_shot(dir / "a.png", {ShotStyle::other, 1080, 2340, false, 61});
  ShotItem item = make_items({dir / "a.png"}).at(0);
  // The full frame reaches into the blank bottom of the screenshot, so there is something to trim.
  // The manual flag alone holds the function back, and comparing the whole item shows that no
  // other field is touched either.
  item.rect = RatioRect{0.0, 0.0, 1.0, 1.0};
  item.manual = true;
  const ShotItem before = item;
  EXPECT_EQ(clean_stale_rect(item, CropConfig{}), 0);
  EXPECT_EQ(item, before);

  // A pure automatic crop reaching into the blank bottom is trimmed.
  item.manual = false;
  // With rect equal to auto_rect and the manual flag off, the crop counts as purely automatic,
  // which opens the way for trimming.
  item.auto_rect = item.rect;
  EXPECT_GT(clean_stale_rect(item, CropConfig{}), 0);
  EXPECT_LT((*item.rect)[3], 1.0);
  // The detected crop has to move along with the trimmed one. If it stayed behind, the two would
  // differ and the crop would no longer pass for an automatic one.
  EXPECT_EQ(item.auto_rect, item.rect);

  // A file that cannot be opened gives 0 here, whereas analyze_item throws for it, so a clean-up
  // over many items is not stopped by one that has gone.
  ShotItem gone;
  gone.path = (dir / "gone.png").string();
  gone.rect = RatioRect{0, 0, 1, 1};
  EXPECT_EQ(clean_stale_rect(gone, CropConfig{}), 0);
}

TEST(ItemAnalysis, ApplyOffsetToItemsOfTheSameBucketAndSize) {
  Json profile = Json::object();
  const std::string fp = "1088x2368·H150";
  // The lesson moves the bottom edge from 0.9 to 0.85, an offset of -0.05. The items below start
  // from the same detected crop, so the one that qualifies must end at exactly 0.85.
  learn_from_adjustment(profile, fp, RatioRect{0, 0.1, 1, 0.9}, RatioRect{0, 0.1, 1, 0.85});
  confirm_kind(profile, fp);
  const auto make = [&](const char* name, const std::string& f, int w, int h, bool manual) {
    ShotItem item;
    item.path = name;
    item.fingerprint = f;
    item.width = w;
    item.height = h;
    item.auto_rect = RatioRect{0, 0.1, 1, 0.9};
    // Every item starts with its crop equal to the detected one, the manual one too. That item is
    // therefore passed over because of its flag and not because its crop looks edited.
    item.rect = item.auto_rect;
    item.manual = manual;
    return item;
  };
  std::vector<ShotItem> items{make("ref", fp, 1080, 2340, false), make("same", "1080x2340·H150", 1080, 2340, false),
                              make("other size", fp, 1079, 2340, false), make("manual", fp, 1080, 2340, true),
                              make("other type", "1088x2368", 1080, 2340, false)};
  // The reference item supplies the exact size that others must match. A fingerprint of
  // 1080x2340·H150 falls into the same bucket as 1088x2368·H150 and qualifies, while a width of
  // 1079 is refused although its fingerprint is identical. The last item lacks the H150 part and
  // so belongs to another bucket.
  EXPECT_EQ(apply_offset_to_items(items, &profile, fp, &items[0]), 1);
  EXPECT_TRUE(items[1].learned);
  expect_rect_near(items[1].rect, {0, 0.1, 1, 0.85}, "same bucket and size");
  EXPECT_FALSE(items[0].learned) << "the reference itself is excluded";
  EXPECT_FALSE(items[2].learned);
  EXPECT_FALSE(items[3].learned);
  EXPECT_FALSE(items[4].learned);
  // Without a profile or a fingerprint there is nothing to look up, so the call changes no item
  // and returns 0.
  EXPECT_EQ(apply_offset_to_items(items, nullptr, fp), 0);
  EXPECT_EQ(apply_offset_to_items(items, &profile, ""), 0);
}

TEST(ItemAnalysis, FallbackTypesAreNamedFromTheRecognisedText) {
  if (!available()) GTEST_SKIP() << "text recognition is not installed";
  struct Row {
    const char* name;
    const char* text;
    const char* kind;
    double score;
  };
  // A bank's name together with receipt words gives that bank's own type at 0.75. Receipt words
  // alone give the general bank receipt at the lower score of 0.6.
  const Row rows[] = {
      {"a named bank", "招商银行 电子回单 收款户名 张三 金额 ¥35.00", "招行回单", 0.75},
      {"receipt words only", "转账凭证 金额 ¥35.00", "银行回单", 0.6},
  };
  testing::TempDir dir;
  testing::write_shot(dir / "a.png", {ShotStyle::other, 1080, 2340, false, 71});
  for (const auto& row : rows) {
    // An amount-cache entry answers without running the recogniser.
    AmountCache amounts;
    // The key must be the prefix plus the digest of this very file, or the lookup would miss and
    // the recogniser would run, which the count of zero recognitions below would reveal. The full
    // text travels under _text and decides the type; the other values fill the item's fields. The
    // cache is new for each row, so the first text cannot answer for the second.
    amounts.put(AMOUNT_KEY_PREFIX + file_digest(dir / "a.png"),
                Json{{"value", 35.0}, {"text", "¥35.00"}, {"signed", -35.0}, {"confidence", 0.9},
                     {"txn", "T1"}, {"when", "2025-01-02"}, {"merchant", "张三"}, {"_text", row.text}});
    const ShotItem item = analysed(dir / "a.png", AnalysisOptions{nullptr, &amounts, true});
    EXPECT_EQ(item.kind, row.kind) << row.name;
    EXPECT_DOUBLE_EQ(item.kind_score, row.score) << row.name;
    EXPECT_EQ(item.amount, 35.0) << row.name;
    EXPECT_EQ(item.signed_, -35.0) << row.name;
    EXPECT_EQ(item.txn, "T1") << row.name;
    EXPECT_EQ(item.when, "2025-01-02") << row.name;
    EXPECT_EQ(item.merchant, "张三") << row.name;
    EXPECT_FALSE(item.photo) << row.name;
    EXPECT_EQ(amounts.recognitions(), 0u) << row.name;
  }
}

// Label glyphs without Unicode mapping: the text layer gives the amount but no number; the page
// rendered at 300 dpi gives the QR code, stored as a 37-pixel image, and with it the number.
TEST(ItemAnalysis, APdfWithGarbledLabelsTakesItsNumberFromTheRenderedQrCode) {
#ifndef VELMORA_HAVE_ZXING
  // The skip returns at this point, so the rest of the test is compiled but does not run in such a
  // build.
  GTEST_SKIP() << "no QR reader in this build";
#endif
  testing::TempDir dir;
  testing::write_garbled_label_invoice_pdf(dir / "hotel.pdf", {"04868863", "2022年08月25日", "伍佰零陆圆整 ¥506.00"},
                                           "01,10,,04868863,477.36,20220825");
  const ShotItem item = analysed(dir / "hotel.pdf");
  EXPECT_EQ(item.kind, "电子发票");
  // Two sources are combined: the text layer gives 506.00 and the code gives the number 04868863.
  // The code's own 477.36 is the figure before tax and must not replace the printed total.
  EXPECT_DOUBLE_EQ(item.amount, 506.0) << "the text layer's total, not the code's amount before tax";
  EXPECT_EQ(item.txn, "04868863");
  EXPECT_EQ(item.when, "2022-08-25");
  EXPECT_TRUE(item.full_bleed);
}

// A fiscal receipt, a toll receipt and a trip statement in PDF each get their own type name and
// their own fields.
TEST(ItemAnalysis, ReceiptsAndTripStatementsAreNamedDocuments) {
  testing::TempDir dir;
  testing::write_invoice_pdf(dir / "fiscal.pdf", {"浙江省医疗门诊收费票据（电子）", "票据代码：33060121",
                                                  "票据号码：0012345678", "交款人：张三", "开票日期：2024-05-06",
                                                  "金额合计（大写）叁拾陆元伍角", "金额合计（小写）36.50"});
  const ShotItem fiscal = analysed(dir / "fiscal.pdf");
  EXPECT_EQ(fiscal.kind, "财政电子票据");
  // The number is kept as text, so its leading zeros survive, and it must not be confused with the
  // receipt code 33060121 on the line above it.
  EXPECT_EQ(fiscal.txn, "0012345678");
  EXPECT_DOUBLE_EQ(fiscal.amount, 36.5);
  EXPECT_EQ(fiscal.when, "2024-05-06");

  testing::write_invoice_pdf(dir / "trip.pdf", {"滴滴出行-行程单", "申请时间：2024-01-17", "共1笔行程，合计37.20元",
                                                "序号 车型 上车时间 城市 起点 终点 金额", "优惠 ¥1.00"});
  const ShotItem trip = analysed(dir / "trip.pdf");
  EXPECT_EQ(trip.kind, "行程单");
  EXPECT_TRUE(trip.txn.empty());
  // The discount line is a trap: it is the one amount with a yuan sign, yet the total has to come
  // from the line that sums up the trips. The statement has no number of its own, so txn stays
  // empty.
  EXPECT_DOUBLE_EQ(trip.amount, 37.2);
  EXPECT_TRUE(trip.full_bleed);

  testing::write_invoice_pdf(dir / "trip2.pdf", {"高德地图-打车行程单", "行程起止日期 2023-06-25", "上车时间 起点 终点",
                                                 "这一页没有合计行"});
  const ShotItem bare = analysed(dir / "trip2.pdf");
  EXPECT_EQ(bare.kind, "行程单") << "kept, with what it says, even without an amount";
  EXPECT_DOUBLE_EQ(bare.amount, 0.0);
}

// What a picture's text says decides its type before its colours and shape: a photo of a paper
// invoice in landscape (企业网银 by shape) becomes an invoice with its own number and total.
TEST(ItemAnalysis, InvoiceTextDecidesTheTypeBeforeTheScreenshotRules) {
  if (!available()) GTEST_SKIP() << "text recognition is not installed";
  testing::TempDir dir;
  testing::write_shot(dir / "photo.png", {ShotStyle::other, 1600, 1000, false, 5});
  AmountCache amounts;
  // The entry has no txn on purpose: the number 41108527 can then come from nowhere but the "No"
  // line of the text. The invoice code 044031800111 stands one line earlier and must not be taken
  // in its place.
  amounts.put(AMOUNT_KEY_PREFIX + file_digest(dir / "photo.png"),
              Json{{"value", 112.2}, {"text", "112.20"}, {"signed", -112.2}, {"confidence", 0.9},
                   {"when", "2019-03-19"}, {"merchant", "深圳市某某餐饮有限公司"},
                   {"_text", "深圳增值税普通发票\n发票代码 044031800111\nNo 41108527\n开票日期：2019年03月19日\n"
                             "价税合计（大写） 壹佰壹拾贰圆贰角 （小写）¥112.20\n销售方名称：深圳市某某餐饮有限公司"}});
  const ShotItem item = analysed(dir / "photo.png", AnalysisOptions{nullptr, &amounts, true});
  EXPECT_EQ(item.kind, "电子发票");
  EXPECT_EQ(item.txn, "41108527");
  EXPECT_DOUBLE_EQ(item.amount, 112.2);
  EXPECT_DOUBLE_EQ(item.signed_, -112.2);
  EXPECT_EQ(item.when, "2019-03-19");
  EXPECT_EQ(item.merchant, "深圳市某某餐饮有限公司");
  // The type is an invoice by now and no longer a fallback type, so the photo flag must stay off
  // even though the picture shows a photographed paper.
  EXPECT_FALSE(item.photo);
  EXPECT_EQ(amounts.recognitions(), 0u);
}

}  // namespace
}  // namespace velmora
