#include "ofd/ofd_invoice.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "core/json_values.h"
#include "core/money.h"
#include "core/text_utf8.h"
#include "ofd/ofd_error.h"
#include "ofd/ofd_xml.h"

namespace velmora::ofd {

namespace {

// Seller and buyer names are cut like the text rules cut them.
constexpr std::size_t NAME_CHARS = 40;
constexpr std::size_t ITEM_CHARS = 20;

/// Element names (local) that give each field, in either schema, first match wins.
struct XmlField {
  const char* key;
  std::vector<const char*> names;
};

const std::vector<XmlField>& xml_fields() {
  static const std::vector<XmlField> fields = {
      {"invoice_no", {"InvoiceNo", "InvoiceNumber", "EInvoiceNumber"}},
      {"invoice_code", {"InvoiceCode"}},
      {"invoice_date", {"IssueDate", "IssueTime", "RequestTime"}},
      {"invoice_amount", {"TaxInclusiveTotalAmount", "TotalTax-includedAmount", "TotalTaxincludedAmount"}},
      {"invoice_tax", {"TaxTotalAmount", "TotalTaxAm"}},
      {"invoice_seller", {"SellerName"}},
      {"invoice_buyer", {"BuyerName"}},
      {"check_code", {"InvoiceCheckCode"}},
  };
  return fields;
}

/// Money text as the invoice text rules write it (commas removed, cents, shortest form); empty
/// when it is no amount.
std::string money_field(std::string text) {
  std::string plain;
  for (char c : text)
    if (c != ',' && c != ' ') plain += c;
  for (const char* sign : {"¥", "￥"})
    if (plain.rfind(sign, 0) == 0) plain = plain.substr(std::string(sign).size());
  double value = 0.0;
  if (!parse_number_text(plain, value) || !std::isfinite(value)) return {};
  return format_double(round_cents(value));
}

/// "YYYY-MM-DD" of the first date in the text ("2022年05月05日", "2024-03-15 10:11:12"); else the
/// text as the invoice date rules leave it.
std::string date_field(const std::string& text) {
  std::vector<int> numbers;
  std::vector<std::size_t> widths;
  for (std::size_t i = 0; i < text.size() && numbers.size() < 3;) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
    if (j - i > 4) break;  // a run of digits without separators is left to the date rules
    numbers.push_back(std::stoi(text.substr(i, j - i)));
    widths.push_back(j - i);
    i = j;
  }
  if (numbers.size() == 3 && widths[0] == 4 && numbers[1] >= 1 && numbers[1] <= 12 && numbers[2] >= 1 &&
      numbers[2] <= 31) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", numbers[0], numbers[1], numbers[2]);
    return buf;
  }
  return normalize_invoice_date(text);
}

/// The goods name after its category ("*餐饮服务*餐费" → "餐费").
std::string item_name(const std::string& item) {
  std::string name = item;
  if (name.rfind('*', 0) == 0) {
    const auto close = name.find('*', 1);
    if (close != std::string::npos) name = name.substr(close + 1);
  }
  return cut_chars(strip_chars(name), ITEM_CHARS);
}

/// Sets a normalised value for `key`; empty values are not set.
void put(InvoiceFields& fields, const std::string& key, const std::string& raw) {
  std::string value = strip_chars(raw);
  if (value.empty()) return;
  if (key == "invoice_amount" || key == "invoice_tax") value = money_field(value);
  else if (key == "invoice_date") value = date_field(value);
  else if (key == "invoice_seller" || key == "invoice_buyer") value = cut_chars(value, NAME_CHARS);
  else if (key == "invoice_no" || key == "invoice_code" || key == "check_code") {
    std::string compact;
    for (char c : value)
      if (c != ' ') compact += c;
    value = compact;
  }
  if (!value.empty()) fields[key] = value;
}

bool is_invoice(const InvoiceFields& fields) {
  return !field_or_empty(fields, "invoice_no").empty() || invoice_amount_of(fields).has_value();
}

/// `more` fills the keys `fields` lacks.
void fill_missing(InvoiceFields& fields, const InvoiceFields& more) {
  for (const auto& [key, value] : more) fields.emplace(key, value);
}

}  // namespace

InvoiceFields invoice_xml_fields(std::string_view xml) {
  InvoiceFields fields;
  try {
    const XmlDocument doc = parse_xml(xml, "invoice");
    const pugi::xml_node root = doc->document_element();
    for (const XmlField& field : xml_fields())
      for (const char* name : field.names) {
        const pugi::xml_node node = descendant(root, name);
        // Tag files point at page objects instead of holding values; those are left to the page text.
        if (!node || child(node, "ObjectRef")) continue;
        put(fields, field.key, text_of(node));
        if (fields.count(field.key)) break;
      }
    if (const pugi::xml_node item = descendant(root, "Item"); item && !child(item, "ObjectRef")) {
      const std::string name = item_name(text_of(item));
      if (!name.empty()) fields["invoice_item"] = name;
    }
  } catch (const std::exception&) {
    return {};
  }
  return is_invoice(fields) ? fields : InvoiceFields{};
}

InvoiceFields custom_data_fields(const std::map<std::string, std::string>& custom_data) {
  static const std::vector<std::pair<const char*, const char*>> names = {
      {"发票号码", "invoice_no"}, {"发票代码", "invoice_code"},     {"价税合计", "invoice_amount"},
      {"开票日期", "invoice_date"}, {"合计税额", "invoice_tax"},   {"销售方名称", "invoice_seller"},
      {"购买方名称", "invoice_buyer"}, {"校验码", "check_code"},
  };
  InvoiceFields fields;
  for (const auto& [name, key] : names)
    if (const auto it = custom_data.find(name); it != custom_data.end()) put(fields, key, it->second);
  return fields;
}

InvoiceFields ofd_invoice_fields(const InvoiceSources& sources) {
  InvoiceFields fields;
  if (sources.archive && sources.doc) {
    for (const std::string& entry : sources.doc->attachments) {
      if (!fields.empty()) break;
      try {
        fields = invoice_xml_fields(sources.archive->read(entry));
      } catch (const OfdError&) {
        // A missing or oversized attachment only loses its fields.
      }
    }
    fill_missing(fields, custom_data_fields(sources.doc->custom_data));
  }
  if (!sources.page_text.empty()) fill_missing(fields, invoice::parse_text(sources.page_text));
  for (const std::string& payload : sources.qr_payloads) {
    InvoiceFields qr = parse_invoice_payload(payload);
    qr.erase("invoice_amount");
    qr.erase("source");
    fill_missing(fields, qr);
  }
  if (!is_invoice(fields)) return {};
  fields["invoice_source"] = INVOICE_SOURCE_OFD;
  return fields;
}

}  // namespace velmora::ofd
