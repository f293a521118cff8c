/*
 * Carries what a document says from its sources to the item. Parsed fields become an
 * `InvoiceReading`, which keeps a QR amount before tax apart from the total; page rendering or
 * text recognition then fills the gaps, and `apply_invoice_amount` turns the finished reading into
 * the item's amount fields, so it has to come after those steps. `document_from_text` takes a
 * shorter way and writes recognised text straight into the item. No state is shared: everything
 * passes through the arguments.
 */
#include "pipeline/item_invoice.h"

#include <cmath>
#include <utility>

#include "core/json_values.h"
#include "core/logging.h"
#include "core/text_utf8.h"
#include "image/image_loading.h"
#include "ocr/text_recognition.h"
#include "pipeline/item_analysis.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

bool trusted_total(invoice::TotalSource source) {
  return source == invoice::TotalSource::anchored || source == invoice::TotalSource::capital;
}

/// The total including tax of an invoice whose QR code gave the amount before tax: the total of
/// its text when that came from the 价税合计 anchor or a capital-numeral amount and lies between
/// the amount before tax and MAX_TAX_FACTOR times it.
std::optional<double> total_with_tax(const InvoiceFields& fields, invoice::TotalSource source, double before_tax) {
  if (!trusted_total(source)) return std::nullopt;
  const auto total = invoice_amount_of(fields);
  // The half cent and the cent absorb rounding. With 100.00 before tax, totals from 99.995 to
  // 118.01 pass: 113.00 is taken, 120.00 refused. A total equal to the amount before tax passes
  // too.
  if (!total || *total + 0.005 < before_tax || *total > before_tax * MAX_TAX_FACTOR + 0.01) return std::nullopt;
  return total;
}

/// Fills what `reading` lacks from another reading of the same document (its recognised
/// lines); the amount only when that reading's total came from 价税合计 or capital numerals.
void complete_reading(InvoiceReading& reading, const invoice::TextReading& other) {
  const InvoiceFields& fields = other.fields;
  if (reading.number.empty() && !reading.supporting()) reading.number = field_or_empty(fields, "invoice_no");
  if (reading.date.empty()) reading.date = field_or_empty(fields, "invoice_date");
  if (reading.seller.empty()) reading.seller = field_or_empty(fields, "invoice_seller");
  if (reading.amount) return;
  std::optional<double> amount;
  // A known amount before tax bounds the candidate; without one, the source of the total alone
  // decides.
  if (reading.before_tax)
    amount = total_with_tax(fields, other.total, *reading.before_tax);
  else if (trusted_total(other.total))
    amount = invoice_amount_of(fields);
  if (!amount) return;
  reading.amount = amount;
  reading.amount_text = format_fixed(*amount, 2);
}

}  // namespace

InvoiceReading invoice_reading(const InvoiceFields& fields) {
  InvoiceReading reading;
  reading.number = field_or_empty(fields, "invoice_no");
  reading.amount = invoice_amount_of(fields);
  if (reading.amount) reading.amount_text = field_or_empty(fields, "invoice_amount");
  reading.date = field_or_empty(fields, "invoice_date");
  reading.seller = field_or_empty(fields, "invoice_seller");
  reading.type = field_or_empty(fields, "invoice_type");
  reading.kind = field_or_empty(fields, "document_kind");
  // Moving the figure out of `amount` keeps `complete()` false for an invoice, so later steps
  // still look for the total. A payload with 100.00 before tax ends as `before_tax` 100.00 with no
  // amount and no text.
  if (qr_amount_before_tax(fields) && reading.amount) {
    reading.before_tax = reading.amount;
    reading.amount.reset();
    reading.amount_text.clear();
  }
  return reading;
}

std::optional<InvoiceFields> invoice_payload(const std::vector<QrObservation>& observations) {
  for (const QrObservation& o : observations) {
    // A code found without a payload does not count as the first one; the search goes on past it.
    if (o.payload.empty()) continue;
    InvoiceFields fields = parse_invoice_payload(o.payload);
    if (fields.empty()) return std::nullopt;  // the first payload decides, as in decode_qr_file
    return fields;
  }
  return std::nullopt;
}

std::string joined_text(const OcrLines& lines) {
  std::string text;
  for (const auto& line : lines) {
    // Testing the text so far, not the line index, means leading empty lines leave no line feed,
    // while later ones do: "", "A", "", "B" gives "A", an empty line, "B".
    if (!text.empty()) text += '\n';
    text += line.text;
  }
  return text;
}

OcrLines complete_from_page(const fs::path& path, InvoiceReading& reading, const PageCompletion& how) {
  const auto page = render_pdf_page(path, INVOICE_PAGE_DPI);
  if (!page || page->empty()) return {};
  std::vector<QrObservation> codes;
  // A failed code search counts as no code, so a PDF with some text can still go on to
  // recognition.
  try {
    codes = detect_qr_image(*page, INVOICE_PAGE_QR_SIDE);
  } catch (const std::exception&) {
  }
  bool from_code = false;
  if (const auto payload = invoice_payload(codes)) {
    const InvoiceReading code = invoice_reading(*payload);
    if (code.usable()) {
      from_code = true;
      if (reading.number.empty() && !reading.supporting()) reading.number = code.number;
      if (reading.date.empty()) reading.date = code.date;
      if (reading.type.empty()) reading.type = code.type;
      // A total already read is kept, and the code's amount before tax is then not taken over
      // either.
      if (!reading.amount && code.amount) {
        reading.amount = code.amount;
        reading.amount_text = format_fixed(*code.amount, 2);
      }
      if (!reading.amount && code.before_tax) reading.before_tax = code.before_tax;
    }
  }
  if (!how.text_found && !from_code) return {};
  // `complete()` looks at number and amount only, so a missing date or seller alone does not start
  // recognition.
  if (reading.complete() || !how.recognise || !available()) return {};
  OcrLines lines = recognize_image_lines(*page, OCR_MAX_SIDE, true);
  if (!lines.empty()) complete_reading(reading, invoice::read_text(joined_text(lines)));
  return lines;
}

OcrLines read_total_from_picture(const fs::path& path, InvoiceReading& reading) {
  OcrLines seen;
  if (!reading.before_tax) return seen;
  // The accurate pass runs only when the fast one gave no total within the tax range.
  for (const bool accurate : {false, true}) {
    OcrLines lines = recognize_lines(path, OCR_MAX_SIDE, accurate);
    // An empty pass leaves the lines of the earlier pass in `seen`.
    if (lines.empty()) continue;
    seen = std::move(lines);
    const invoice::TextReading text = invoice::read_text(joined_text(seen));
    if (const auto total = total_with_tax(text.fields, text.total, *reading.before_tax)) {
      reading.amount = total;
      reading.amount_text = format_fixed(*total, 2);
      break;
    }
  }
  return seen;
}

void apply_invoice_amount(ShotItem& item, const InvoiceReading& reading) {
  // Both are reset first, so that an item analysed before does not keep an old check mark.
  item.amount_alt = 0.0;
  item.amount_check = 0;
  // A total of 113.00 with 100.00 before tax gives amount 113.00, `amount_alt` 100.00, check 0 and
  // -113.00 signed.
  if (reading.amount) {
    item.amount = *reading.amount;
    item.amount_text = reading.amount_text;
    if (reading.before_tax) item.amount_alt = *reading.before_tax;
  } else if (reading.before_tax && reading.code_only) {
    item.amount = *reading.before_tax;
    item.amount_text = format_fixed(item.amount, 2);
    item.amount_alt = *reading.before_tax;
    item.amount_check = 1;
  } else {
    item.amount = 0.0;
    item.amount_text.clear();
    if (reading.before_tax) {
      item.amount_alt = *reading.before_tax;
      item.amount_check = 1;
    }
  }
  item.amount_conf = 1.0;
  // The test for zero keeps a missing amount from becoming negative zero.
  item.signed_ = item.amount != 0.0 ? -item.amount : 0.0;  // an invoice is always an expense
}

void log_missing_fields(const ShotItem& item, const InvoiceReading& reading) {
  std::vector<std::string> missing;
  // Tested before the plain missing amount so the warning can quote the figure. A code-only
  // picture gets here too, because `apply_invoice_amount` fills the item and leaves
  // `reading.amount` empty.
  if (reading.before_tax && !reading.amount)
    missing.push_back("价税合计（二维码金额 " + format_fixed(*reading.before_tax, 2) + " 为不含税金额，待核对）");
  else if (!reading.amount && !reading.supporting())
    missing.push_back("金额");
  if (reading.number.empty() && !reading.supporting()) missing.push_back("号码");
  if (missing.empty()) return;
  get_logger("invoice")->warn("{}（{}）没读全：缺{}", fs::path(item.path).filename().string(), item.kind,
                              join(missing, "、"));
}

bool document_from_text(ShotItem& item, const std::string& text) {
  if (text.empty()) return false;
  const std::string kind = document_kind(text);
  if (kind.empty()) return false;
  const invoice::TextReading reading = invoice::read_text(text);
  const InvoiceFields& fields = reading.fields;
  const bool supporting = is_supporting_document(kind);
  item.kind = kind;
  item.kind_score = 0.8;
  item.learned = false;
  item.photo = false;
  // A supporting document without its own number drops the one found earlier; an invoice without
  // one keeps it.
  if (const std::string number = field_or_empty(fields, "invoice_no"); !number.empty())
    item.txn = number;
  else if (supporting)
    item.txn.clear();
  const auto total = invoice_amount_of(fields);
  // A total from a weaker source only fills an empty amount, except on a supporting document,
  // where it replaces whatever was there.
  if (total && (trusted_total(reading.total) || item.amount == 0.0 || supporting)) {
    // A difference below half a cent counts as the same amount, so its text, `amount_alt` and
    // check mark survive.
    if (std::fabs(*total - item.amount) >= 0.005) {
      item.amount = *total;
      item.amount_text = format_fixed(*total, 2);
      item.amount_alt = 0.0;
      item.amount_check = 0;
    }
  } else if (supporting) {
    // A supporting document's amount is its own total line or none.
    item.amount = 0.0;
    item.amount_text.clear();
    item.amount_alt = 0.0;
    item.amount_check = 0;
  }
  item.signed_ = item.amount != 0.0 ? -item.amount : 0.0;  // a document is always an expense
  if (const std::string date = field_or_empty(fields, "invoice_date"); !date.empty()) item.when = date;
  if (const std::string seller = field_or_empty(fields, "invoice_seller"); !seller.empty()) item.merchant = seller;
  return true;
}

}  // namespace velmora
