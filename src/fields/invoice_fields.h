// E-invoice fields from the two places a Chinese electronic invoice carries them: the payload of
// its QR code and the text of the invoice itself (its PDF text layer). Both readers give a map of
// named fields; an empty map means "not an invoice", and callers fall back to ordinary screenshot
// analysis.
//
// Field keys (absent when not found): "invoice_type", "invoice_code", "invoice_no",
// "invoice_amount" (yuan, shortest text of the value rounded to cents, "94000.0"),
// "invoice_date" ("YYYY-MM-DD" where it could be normalised, else as found), "check_code",
// "verify_url", "source" ("二维码" for QR payloads), "invoice_tax", "invoice_seller",
// "invoice_buyer", "invoice_item", "invoice_source" ("PDF").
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

namespace invoice {

/// Invoice fields from invoice text (a PDF's text layer): number, date, total including tax
/// (preferring the capital-numeral amount after 价税合计), tax, seller, buyer and first item.
InvoiceFields parse_text(std::string_view text);

}  // namespace invoice

}  // namespace velmora
