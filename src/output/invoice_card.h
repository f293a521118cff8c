// The invoice card: a clean A4 image (1240 × 1754 px, 150 dpi) drawn from the fields of an
// e-invoice QR code, which takes the place of a dropped picture that is essentially just that QR
// code, so the invoice prints as a readable page with its number, amount and date.
//
// Cards are drawn with the CJK font of the calling thread; call from one thread per card (the
// window's main thread). Never throws: a card that cannot be drawn or saved gives no path.
#pragma once

#include <filesystem>
#include <optional>

#include "fields/invoice_fields.h"

namespace velmora {

inline constexpr int INVOICE_CARD_WIDTH = 1240;
inline constexpr int INVOICE_CARD_HEIGHT = 1754;
/// Aspect range (width ÷ height) of a picture that may be a bare QR code of an invoice.
inline constexpr double QR_PICTURE_MIN_ASPECT = 0.42;
inline constexpr double QR_PICTURE_MAX_ASPECT = 2.4;

/// Draws the card of `fields` and saves it as "电子发票_<number>_<local time>.png" in
/// `output_dir` (created when missing; a taken name gets "_2", "_3", ...). Absent with an empty
/// folder or when drawing or saving fails.
std::optional<std::filesystem::path> render_invoice_card(const InvoiceFields& fields,
                                                         const std::filesystem::path& output_dir);

/// A card made from a picture that is essentially one invoice QR code.
struct QrInvoiceCard {
  std::filesystem::path card;
  InvoiceFields fields;
};

/// For a dropped picture: when its aspect lies within the QR picture range, it is essentially just
/// a QR code, and that code's payload parses into invoice fields with a number, an amount or a
/// verification address, the card rendered into `output_dir` with those fields. Absent otherwise
/// (the picture then stays an ordinary screenshot).
std::optional<QrInvoiceCard> invoice_card_from_qr_picture(const std::filesystem::path& picture,
                                                          const std::filesystem::path& output_dir);

}  // namespace velmora
