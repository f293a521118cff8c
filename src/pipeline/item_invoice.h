// The document side of item analysis (item_analysis.h): what an e-invoice, a fiscal or toll
// receipt, a trip statement or a hotel folio says, from a PDF's text layer, a QR code or the
// recognised lines of a picture or a rendered page, and how it becomes the item's amount,
// number, date and type. Internal to the pipeline.
//
// The QR code of an older VAT invoice holds the amount before tax; the total including tax then
// comes from the invoice's own 价税合计 and the QR figure is kept as the amount before tax
// (`amount_alt`); without a readable total the amount is marked for checking (amount check 1,
// "待核对") instead of taking the figure before tax for the total.
//
// Thread rules: every function works on its own arguments and may run on several analysis
// workers at once. Nothing here throws except what `render_pdf_page` and recognition never do.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/records.h"
#include "fields/invoice_fields.h"
#include "ocr/ocr_line.h"
#include "ocr/qr_detection.h"

namespace velmora {

/// Pages of invoice PDFs whose text layer falls short are rendered at this resolution for their
/// QR code and their recognised lines (some invoices store the code as a 37 × 37-pixel image).
inline constexpr int INVOICE_PAGE_DPI = 300;
/// A rendered page is searched for its QR code on a copy of at most this longer side.
inline constexpr int INVOICE_PAGE_QR_SIDE = 4000;
/// The total including tax lies between the amount before tax and this many times it (the
/// highest VAT rate is 17 %).
inline constexpr double MAX_TAX_FACTOR = 1.18;

/// The fields of an e-invoice (or another document), from its PDF text, its QR payload or its
/// recognised lines.
struct InvoiceReading {
  std::string number;
  std::optional<double> amount;  ///< the total including tax (or a supporting document's total)
  std::string amount_text;
  std::string date;
  std::string seller;
  std::string type;  ///< the QR payload's type name
  std::string kind;  ///< "document_kind" of the text: empty for an invoice
  /// The QR payload's amount when it is the amount before tax (older VAT invoices).
  std::optional<double> before_tax;
  /// The picture is nothing but its QR code: there is no text to read a total from.
  bool code_only = false;

  bool usable() const { return !number.empty() || amount.has_value() || before_tax.has_value() || !kind.empty(); }
  bool supporting() const { return is_supporting_document(kind); }
  /// A number (none for a supporting document) and an amount (none needed for one).
  bool complete() const { return (!number.empty() || supporting()) && (amount.has_value() || supporting()); }
};

/// The reading of invoice fields; a QR amount before tax goes to `before_tax`, not `amount`.
InvoiceReading invoice_reading(const InvoiceFields& fields);

/// The invoice fields of the first readable QR payload among the observations; absent when
/// there is none or it is no invoice (a payment code, another address).
std::optional<InvoiceFields> invoice_payload(const std::vector<QrObservation>& observations);

/// The texts of the lines joined by line feeds.
std::string joined_text(const OcrLines& lines);

/// How `complete_from_page` may complete a PDF's reading.
struct PageCompletion {
  /// The text layer gave something; without it only an invoice QR code makes the PDF a document.
  bool text_found = false;
  /// The page may be recognised when its QR code leaves the reading incomplete.
  bool recognise = false;
};

/// A PDF whose text layer yields no number or no amount (label glyphs without Unicode mapping,
/// a scanned page) rendered at INVOICE_PAGE_DPI: its QR code, then its recognised lines fill
/// what `reading` lacks. Returns the recognised lines (empty when none were read). Renders the
/// page once.
OcrLines complete_from_page(const std::filesystem::path& path, InvoiceReading& reading, const PageCompletion& how);

/// An invoice picture whose QR code gave the amount before tax: its total including tax from its
/// own recognised lines (fast level, then accurate) goes to `reading`. Returns the lines of the
/// last pass (empty when nothing was recognised).
OcrLines read_total_from_picture(const std::filesystem::path& path, InvoiceReading& reading);

/// The item's amount fields from a document reading: the total including tax, with the amount
/// before tax as `amount_alt`; without a total but with an amount before tax, no amount and the
/// check mark 1 (a picture of nothing but the code keeps the QR figure, marked); signed as an
/// expense. `amount_text` is the reading's.
void apply_invoice_amount(ShotItem& item, const InvoiceReading& reading);

/// Logs one warning naming what a document lacks (its ledger note says it too).
void log_missing_fields(const ShotItem& item, const InvoiceReading& reading);

}  // namespace velmora
