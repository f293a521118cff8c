// E-invoice fields from the two places a Chinese electronic invoice carries them: the payload of
// its QR code and the text of the invoice itself (its PDF text layer). Both readers give a map of
// named fields; an empty map means "not an invoice", and callers fall back to ordinary screenshot
// analysis.
//
// Field keys (absent when not found): "invoice_type", "invoice_code", "invoice_no",
// "invoice_amount" (yuan, shortest text of the value rounded to cents, "94000.0"),
// "invoice_date" ("YYYY-MM-DD" where it could be normalised, else as found), "check_code",
// "verify_url", "source" ("二维码" for QR payloads), "invoice_tax", "invoice_seller",
// "invoice_buyer", "invoice_item", "invoice_source" ("PDF"), and from invoice text
// "document_kind" for documents that are not invoices themselves (a fiscal receipt, a toll
// receipt, a trip statement, a hotel folio; see DOC_KINDS).
//
// Pure functions over immutable tables, safe from any thread; nothing throws.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

/// Named invoice fields; see the file comment for the keys.
using InvoiceFields = std::map<std::string, std::string>;

/// Value of "source" for fields read from a QR payload.
inline constexpr const char* INVOICE_SOURCE_QR = "二维码";
/// Value of "invoice_source" for fields read from a PDF text layer.
inline constexpr const char* INVOICE_SOURCE_PDF = "PDF";

/// Name of an invoice type code of the national QR payload ("10" → "增值税电子普通发票"); any
/// other code is its own name.
std::string invoice_type_name(const std::string& code);

/// Invoice fields of a QR payload (comma form, web address or labelled text), or an empty map
/// when the payload is not an invoice (payment codes, other addresses, empty text).
InvoiceFields parse_invoice_payload(std::string_view payload);

/// True when the lower-cased address carries an invoice hint word or a host fragment of the tax
/// authority's invoice verification and issuing services.
bool is_invoice_url(std::string_view address);

/// "YYYY-MM-DD" when the digits of `text` are eight starting with "20"; else `text` trimmed.
std::string normalize_invoice_date(std::string_view text);

/// The value of the field "invoice_amount" when it is a number other than 0.
std::optional<double> invoice_amount_of(const InvoiceFields& fields);

/// The value of a field, empty when absent.
std::string field_or_empty(const InvoiceFields& fields, const std::string& key);

/// True when the amount of QR-payload fields is the amount before tax: the older VAT invoices
/// (type codes 01, 04, 10, 11, 14, 20 …, with an invoice code and an eight-digit number) carry
/// the amount without tax in the payload's fifth field; the fully digital invoices (codes 31, 32
/// and 20-digit numbers) carry the total including tax. False for fields not read from a QR code.
bool qr_amount_before_tax(const InvoiceFields& fields);

/// Kinds of documents that invoice text may show besides invoices (the value of
/// "document_kind"); each is also the type name of its item. Fiscal and toll receipts are
/// vouchers with their own numbers (票据代码 / 票据号码); a trip statement and a hotel folio are
/// supporting documents: their amount comes only from their own total line, and they have no
/// invoice number.
inline constexpr const char* DOC_FISCAL_RECEIPT = "财政电子票据";
inline constexpr const char* DOC_TOLL_RECEIPT = "通行费电子票据";
inline constexpr const char* DOC_TRIP_STATEMENT = "行程单";
inline constexpr const char* DOC_HOTEL_FOLIO = "酒店水单";

/// The name `document_kind` gives an invoice.
inline constexpr const char* DOC_INVOICE = "电子发票";

/// The kind of document a text shows: DOC_INVOICE for an invoice by its title and labels
/// (发票代码, 发票号码, 机器编号, 价税合计 …: at least two signs, one of them a number label or
/// an invoice title), one of the DOC_ kinds above, or empty for anything else (a payment
/// screenshot, an order page, a letter). Blanks inside words are ignored.
std::string document_kind(std::string_view text);
/// True for the kinds that are supporting documents (trip statement, hotel folio).
bool is_supporting_document(std::string_view kind);

namespace invoice {

/// How the total of an invoice text was found.
enum class TotalSource {
  none,      ///< no amount
  anchored,  ///< after the 价税合计 anchor (its capital-numeral form first)
  capital,   ///< a capital-numeral amount elsewhere in the text
  labelled,  ///< a labelled or yuan-marked figure, or the own total line of a supporting document
};

/// Invoice fields of a text and how its total was found.
struct TextReading {
  InvoiceFields fields;
  TotalSource total = TotalSource::none;
};

/// Invoice fields from invoice text (a PDF's text layer): number, date, total including tax
/// (preferring the capital-numeral amount after 价税合计), tax, seller, buyer and first item.
/// Letter-spaced text (every character a word of its own, as in PDFs converted from OFD) is
/// closed up first. Fiscal and toll receipts read their own number labels; trip statements and
/// hotel folios take only their own total line and no number ("document_kind" names them).
InvoiceFields parse_text(std::string_view text);
/// `parse_text` with the way its total was found.
TextReading read_text(std::string_view text);

/// True when most words of the text are single characters (a letter-spaced text layer).
bool looks_letter_spaced(std::string_view text);
/// The text with the blanks between letters removed; runs of 12 or more blanks (gaps between
/// columns of a laid-out page) become one blank. Line breaks stay.
std::string close_letter_spacing(std::string_view text);

}  // namespace invoice

}  // namespace velmora
