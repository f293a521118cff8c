/*
 * Draws invoice fields onto a card and saves it as a PNG, starting either from given fields or
 * from a picture that is just a QR code. `invoice_card_from_qr_picture` filters by shape and
 * detected codes, takes the first payload that yields invoice data and passes its fields to
 * `render_invoice_card`, which draws the card in memory with `draw_card` before writing it. Both
 * public functions log a standard exception and return nothing, so a card that fails does not stop
 * the caller.
 */
#include "output/invoice_card.h"

#include <ctime>

#include "core/local_time.h"
#include "core/atomic_output.h"
#include "core/json_values.h"
#include "core/logging.h"
#include "core/text_utf8.h"
#include "output/text_raster.h"
#include "image/image_loading.h"
#include "image/image_saving.h"
#include "ocr/qr_detection.h"
#include "core/regex.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

constexpr int TITLE_PX = 52;
constexpr int MIDDLE_PX = 30;
constexpr int SMALL_PX = 24;
constexpr int MARGIN = 90;
constexpr const char* DEFAULT_TYPE = "增值税电子普通发票";

/// Letters and digits of the invoice number (any script), at most 20; "未知号码" without a number.
std::string number_for_name(const InvoiceFields& fields) {
  static const Regex letter_or_digit(R"([\p{L}\p{N}])");
  std::string kept;
  // Joins the matching characters, which keeps separators out of the file name: "NO12-34/A"
  // becomes "NO1234A".
  for (const RegexMatch& m : letter_or_digit.find_all(field_or_empty(fields, "invoice_no"))) kept += m.str(0);
  // Cut after filtering, so dropped characters do not use up the 20.
  kept = cut_chars(kept, 20);
  return kept.empty() ? std::string("未知号码") : kept;
}

RgbImage draw_card(const InvoiceFields& fields) {
  RasterCanvas canvas(INVOICE_CARD_WIDTH, INVOICE_CARD_HEIGHT, Rgb{255, 255, 255});
  const double centre = INVOICE_CARD_WIDTH / 2.0;
  canvas.text("电 子 发 票", TITLE_PX, centre, 110, Rgb{30, 30, 30}, TextAnchor::TopCenter);
  std::string type = field_or_empty(fields, "invoice_type");
  if (type.empty()) type = DEFAULT_TYPE;
  canvas.text(type, MIDDLE_PX, centre, 180, Rgb{90, 90, 90}, TextAnchor::TopCenter);
  // A 3 px rule centred on y = 240.
  canvas.fill(MARGIN, 239, INVOICE_CARD_WIDTH - MARGIN + 1, 242, Rgb{200, 200, 200});

  double amount = 0.0;
  // The amount is parsed and written again so that it shows two decimals however the field spells
  // it.
  parse_number_text(field_or_empty(fields, "invoice_amount"), amount);
  struct Row {
    const char* label;
    std::string value;
    Rgb colour;
  };
  const Row rows[] = {
      {"发票代码", field_or_empty(fields, "invoice_code"), Rgb{20, 20, 20}},
      {"发票号码", field_or_empty(fields, "invoice_no"), Rgb{200, 30, 30}},
      {"价税合计", "¥ " + format_fixed(amount, 2), Rgb{200, 30, 30}},
      {"开票日期", field_or_empty(fields, "invoice_date"), Rgb{20, 20, 20}},
      {"校验码", field_or_empty(fields, "check_code"), Rgb{20, 20, 20}},
  };
  // Five rows 74 px apart start at 280, 354, 428, 502 and 576. A sixth would start at 650 and run
  // into the rule at 656, so another row means moving everything below.
  int y = 280;
  for (const Row& row : rows) {
    canvas.text(row.label, MIDDLE_PX, 110, y, Rgb{120, 120, 120}, TextAnchor::TopLeft);
    // An empty field keeps its label and its row height, so the rows below stay in place.
    if (!row.value.empty()) canvas.text(row.value, MIDDLE_PX, 360, y, row.colour, TextAnchor::TopLeft);
    y += 74;
  }
  canvas.fill(MARGIN, 656, INVOICE_CARD_WIDTH - MARGIN + 1, 658, Rgb{220, 220, 220});

  y = 706;
  canvas.text("「本卡由二维码自动解析生成，用于对账排版」", SMALL_PX, centre, y, Rgb{150, 150, 150}, TextAnchor::TopCenter);
  y += 48;
  // The closing line stands at 802 with the address and moves up to 754 without it.
  if (const std::string url = field_or_empty(fields, "verify_url"); !url.empty()) {
    canvas.text("查验网址：" + cut_chars(url, 80), SMALL_PX, centre, y, Rgb{90, 120, 180}, TextAnchor::TopCenter);
    y += 48;
  }
  canvas.text("如需正式入账，请以电子发票原件为准", SMALL_PX, centre, y, Rgb{150, 150, 150}, TextAnchor::TopCenter);
  return canvas.image();
}

}  // namespace

std::optional<fs::path> render_invoice_card(const InvoiceFields& fields, const fs::path& output_dir) {
  // An empty folder would make the target relative to the working directory.
  if (output_dir.empty()) return std::nullopt;
  try {
    fs::create_directories(output_dir);
    // Drawn before the name is chosen, which keeps the time between finding a free name and using
    // it short.
    const RgbImage card = draw_card(fields);
    // A second card of the same invoice within the same second must not replace the first.
    const fs::path target = unique_path(output_dir / ("电子发票_" + number_for_name(fields) + "_" + local_time_text("%Y%m%d_%H%M%S") + ".png"));
    ImageEncodeOptions png;
    // The strongest zlib level: slower to write and smaller, with the same pixels since PNG is
    // lossless.
    png.png_compression = 9;
    atomic_save_image(card, target, "PNG", png);
    return target;
  } catch (const std::exception& e) {
    get_logger("invoice")->warn("invoice card not saved in {}: {}", output_dir.string(), e.what());
    return std::nullopt;
  }
}

std::optional<QrInvoiceCard> invoice_card_from_qr_picture(const fs::path& picture, const fs::path& output_dir) {
  try {
    const RgbImage image = load_image(picture);
    // Also keeps a zero height out of the division below.
    if (image.empty()) return std::nullopt;
    const double aspect = static_cast<double>(image.width) / image.height;
    // This cheap test on width over height spares the QR detection for pictures of another shape;
    // 300 by 200 pixels gives 1.5.
    if (aspect < QR_PICTURE_MIN_ASPECT || aspect > QR_PICTURE_MAX_ASPECT) return std::nullopt;
    const auto observations = detect_qr_image(image);
    if (!is_qr_only(observations)) return std::nullopt;
    for (const QrObservation& o : observations) {
      if (o.payload.empty()) continue;
      InvoiceFields fields = parse_invoice_payload(o.payload);
      // A number, an amount or a verification address is enough on its own. A payload with none of
      // them is passed over and the next code is tried.
      if (field_or_empty(fields, "invoice_no").empty() && !invoice_amount_of(fields) &&
          field_or_empty(fields, "verify_url").empty())
        continue;
      const auto card = render_invoice_card(fields, output_dir);
      // A card that could not be saved ends the search; the remaining codes are not tried.
      if (!card) return std::nullopt;
      // The fields are moved out only now, after the card has been drawn from them.
      return QrInvoiceCard{*card, std::move(fields)};
    }
  } catch (const std::exception& e) {
    get_logger("invoice")->debug("no invoice card from {}: {}", picture.string(), e.what());
  }
  return std::nullopt;
}

}  // namespace velmora
