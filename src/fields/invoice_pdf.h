// Invoice fields from the text layer of an invoice PDF file (poppler), so that an e-invoice PDF
// enters the batch with its number, amount, date and seller without recognition or cropping.
//
// No shared state: analysis workers call `extract` in parallel, each opening its own document.
// Never throws: unreadable, locked or text-less files give an empty map.
#pragma once

#include <filesystem>

#include "fields/invoice_fields.h"

namespace velmora::invoice {

/// Texts shorter than this many characters are no invoice.
inline constexpr std::size_t MIN_INVOICE_TEXT_CHARS = 20;

/// The text of every page of a PDF file, pages joined by line breaks; empty when the file cannot
/// be opened or is locked.
std::string pdf_text(const std::filesystem::path& path);

/// The text of a PDF file twice: in layout order (as `pdf_text`) and in the order of the page's
/// content stream ("raw order"). Letter-spaced text layers (OFD converted to PDF) often read only
/// in raw order.
struct PdfTexts {
  std::string layout;
  std::string raw;
};
PdfTexts pdf_texts(const std::filesystem::path& path);

/// The invoice fields of the better of two readings of the same document: the one whose total
/// came from the 价税合计 anchor, else the one with a number, an amount, a date, in this order;
/// the layout reading (`first`) on a tie. Fields the chosen reading lacks are taken from the
/// other one.
TextReading better_reading(const TextReading& first, const TextReading& second);

/// Invoice fields of a ".pdf" file (any case), read from its layout-order and its raw-order
/// text (`better_reading`); other files, and texts shorter than MIN_INVOICE_TEXT_CHARS, give an
/// empty map. "invoice_source" = "PDF" when a number or an amount was found.
InvoiceFields extract(const std::filesystem::path& path);

}  // namespace velmora::invoice
