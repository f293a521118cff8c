#include "fields/invoice_fields.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <initializer_list>
#include <utility>
#include <vector>

#include "core/json_values.h"
#include "core/money.h"
#include "core/text_utf8.h"
#include "fields/capital_amount.h"
#include "core/regex.h"

namespace velmora {

namespace {

// Type codes of the national e-invoice QR payload (second comma field).
constexpr std::pair<const char*, const char*> INVOICE_TYPE_NAMES[] = {
    {"01", "增值税专用发票"},         {"04", "增值税普通发票"},         {"10", "增值税电子普通发票"},
    {"11", "增值税电子专用发票"},     {"20", "增值税普通发票（卷式）"}, {"31", "机动车销售统一发票"},
    {"32", "二手车销售统一发票"},
};

// Hint words of invoice addresses, and host fragments of the national verification platform
// (inv-veri.chinatax.gov.cn) and of the digital e-invoice service (dppt.<province>.chinatax.gov.cn).
constexpr const char* INVOICE_URL_HINTS[] = {"invoice", "fapiao", "fp/check", "fpcheck", "tax",
                                             "inv-veri.chinatax", "dppt."};

// Query parameters that name a field, in order of preference.
struct QueryField {
  const char* field;
  std::array<const char*, 4> names;
};
constexpr QueryField QUERY_FIELDS[] = {
    {"invoice_no", {"fphm", "invoice_no", "no", nullptr}},
    {"invoice_code", {"fpdm", "invoice_code", "code", nullptr}},
    {"invoice_amount", {"je", "jshj", "amount", "total"}},
    {"invoice_date", {"kprq", "date", "issue_date", nullptr}},
};

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool starts_with_web_scheme(std::string_view text) {
  const std::string head = lower_ascii(text.substr(0, 8));
  return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0;
}

std::string remove_all(std::string text, std::string_view what) {
  for (std::size_t at; (at = text.find(what)) != std::string::npos;) text.erase(at, what.size());
  return text;
}

/// Money text of an invoice: commas (ASCII and full-width) removed, rounded to cents; absent when
/// it is not a number.
std::optional<double> money_value(std::string_view text) {
  const std::string plain = remove_all(remove_all(std::string(text), ","), "，");
  double value = 0.0;
  if (!parse_number_text(plain, value)) return std::nullopt;
  return round_cents(value);
}

std::string amount_text(double value) { return format_double(round_cents(value)); }

std::vector<std::string> split_trimmed(std::string_view text, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(sep, start);
    parts.push_back(strip_chars(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start)));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// Form-style percent decoding: "+" is a blank, "%hh" a byte; a broken escape stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return valid_utf8(out);
}

/// Name/value pairs of the address's query, in order; pairs without a value are left out.
std::vector<std::pair<std::string, std::string>> query_parameters(std::string_view url) {
  std::vector<std::pair<std::string, std::string>> params;
  const std::size_t question = url.find('?');
  if (question == std::string_view::npos) return params;
  std::string_view query = url.substr(question + 1);
  query = query.substr(0, query.find('#'));
  for (const std::string& pair : split_trimmed(query, '&')) {
    const std::size_t eq = pair.find('=');
    if (eq == std::string::npos) continue;
    std::string value = percent_decode(std::string_view(pair).substr(eq + 1));
    if (value.empty()) continue;
    params.emplace_back(percent_decode(std::string_view(pair).substr(0, eq)), std::move(value));
  }
  return params;
}

/// The fields of the national comma-separated payload "01,<type>,<code>,<number>,<amount>,<date>,
/// <check>,...". Absent when the payload does not have that form.
std::optional<InvoiceFields> comma_payload(const std::string& payload) {
  if (payload.find(',') == std::string::npos || starts_with_web_scheme(payload)) return std::nullopt;
  const std::vector<std::string> parts = split_trimmed(payload, ',');
  if (parts.size() < 5 || parts[0] != "01") return std::nullopt;
  InvoiceFields fields;
  if (!parts[1].empty()) fields["invoice_type"] = invoice_type_name(parts[1]);
  if (!parts[2].empty()) fields["invoice_code"] = parts[2];
  if (!parts[3].empty()) fields["invoice_no"] = parts[3];
  fields["invoice_amount"] = amount_text(money_value(parts[4]).value_or(0.0));
  if (parts.size() > 5 && !parts[5].empty()) fields["invoice_date"] = normalize_invoice_date(parts[5]);
  if (parts.size() > 6 && !parts[6].empty()) fields["check_code"] = parts[6];
  fields["source"] = INVOICE_SOURCE_QR;
  return fields;
}

/// Labelled values in the payload text; each match replaces what was found before.
void labelled_payload_fields(const std::string& text, InvoiceFields& fields) {
  static const Regex number(R"((?:发票号码|发票号|号码)[：:\s]*([0-9]{8,25}))");
  static const Regex code(R"((?:发票代码)[：:\s]*([0-9]{8,25}))");
  static const Regex amount(R"((?:价税合计|合计金额|金额合计|小写|金额)[^0-9¥￥]{0,8}[¥￥]?\s*([0-9][0-9,]*\.?[0-9]{0,2}))");
  static const Regex date(R"((?:开票日期|开具日期|日期)[：:\s]*(\d{4}[-/.年]\d{1,2}[-/.月]\d{1,2}日?))");
  static const Regex check(R"((?:校验码)[：:\s]*([A-Za-z0-9]{6,40}))");
  if (const auto m = number.search(text)) fields["invoice_no"] = m->str(1);
  if (const auto m = code.search(text)) fields["invoice_code"] = m->str(1);
  if (const auto m = amount.search(text)) fields["invoice_amount"] = amount_text(money_value(m->str(1)).value_or(0.0));
  if (const auto m = date.search(text)) fields["invoice_date"] = normalize_invoice_date(m->str(1));
  if (const auto m = check.search(text)) fields["check_code"] = m->str(1);
}

int captured_int(const RegexMatch& m, std::size_t group) {
  const auto digits = ascii_digits(m.str(group));
  const auto value = digits ? captured_integer(*digits) : std::nullopt;
  return value && *value < 100000 ? static_cast<int>(*value) : 0;
}

std::string ymd_text(const RegexMatch& m) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", captured_int(m, 1), captured_int(m, 2), captured_int(m, 3));
  return buf;
}

struct Total {
  double value = 0.0;
  invoice::TotalSource source = invoice::TotalSource::none;
};

/// The invoice total of invoice text: the amount after 价税合计 (its capital-numeral form first),
/// else a capital-numeral amount anywhere, else a labelled or yuan-marked figure; 0 when none.
Total text_total(const std::string& text) {
  using invoice::TotalSource;
  // The anchor is the total including tax; the line 合计 before it holds the amount without tax.
  static const Regex anchor(R"(价\s*税\s*合\s*计)");
  static const Regex yuan_figure(R"([¥￥]\s*([0-9][0-9,]*\.?[0-9]{0,2}))");
  static const Regex fallbacks[] = {
      Regex(R"(价税合计[^0-9¥￥]{0,8}[¥￥]?\s*([0-9][0-9,]*\.?[0-9]{0,2}))"),
      Regex(R"((?:合计金额|金额合计|小写|金额)[^0-9¥￥]{0,8}[¥￥]?\s*([0-9][0-9,]*\.?[0-9]{0,2}))"),
      Regex(R"([¥￥]\s*([0-9][0-9,]*\.[0-9]{2}))"),
  };
  if (const auto m = anchor.search(text)) {
    const std::string window = cut_chars(std::string_view(text).substr(m->end()), 80);
    if (const auto upper = upper_amount_from_text(window)) return {round_cents(*upper), TotalSource::anchored};
    if (const auto figure = yuan_figure.search(window))
      if (const double v = money_value(figure->str(1)).value_or(0.0); v != 0.0) return {v, TotalSource::anchored};
  }
  if (const auto upper = upper_amount_from_text(text)) return {round_cents(*upper), TotalSource::capital};
  for (const Regex& pattern : fallbacks)
    if (const auto m = pattern.search(text)) {
      const double v = money_value(m->str(1)).value_or(0.0);
      return {v, v != 0.0 ? TotalSource::labelled : TotalSource::none};
    }
  return {};
}

/// The own total line of a supporting document (trip statement, hotel folio): 合计 37.20元,
/// 共计 …, 总金额 …, Total …; a figure with cents. Nothing else of such a page is its amount.
Total supporting_total(const std::string& text) {
  static const Regex total(
      R"((?:合\s*计\s*金\s*额|消费合计|费用合计|金额合计|合\s*计|总\s*计|总金额|结账金额|Total|TOTAL)[：:\s]*(?:[（(]元[）)])?[：:\s]*[¥￥]?\s*([0-9][0-9,]*\.[0-9]{1,2})(?![0-9]))");
  for (const RegexMatch& m : total.find_all(text))
    if (const double v = money_value(m.str(1)).value_or(0.0); v > 0.0) return {v, invoice::TotalSource::labelled};
  return {};
}

/// The text without blanks (spaces, tabs, ideographic spaces, line breaks), for finding words
/// whatever the letter spacing.
std::string without_blanks(std::string_view text) {
  std::string out;
  for (char32_t cp : to_u32(text))
    if (cp != U' ' && cp != U'\t' && cp != U'\u3000' && cp != U'\r' && cp != U'\n' && cp != U'\u00A0')
      out += to_utf8(std::u32string(1, cp));
  return out;
}

bool has(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

int count_words(const std::string& text, std::initializer_list<const char*> words) {
  int n = 0;
  for (const char* w : words) n += has(text, w) ? 1 : 0;
  return n;
}

}  // namespace

std::string invoice_type_name(const std::string& code) {
  for (const auto& [c, name] : INVOICE_TYPE_NAMES)
    if (code == c) return name;
  return code;
}

bool is_invoice_url(std::string_view address) {
  const std::string lower = lower_ascii(address);
  return std::any_of(std::begin(INVOICE_URL_HINTS), std::end(INVOICE_URL_HINTS),
                     [&](const char* hint) { return lower.find(hint) != std::string::npos; });
}

std::string normalize_invoice_date(std::string_view text) {
  std::string digits;
  for (char32_t cp : to_u32(text))
    if (const int d = decimal_digit_value(cp); d >= 0) digits += static_cast<char>('0' + d);
  if (digits.size() == 8 && digits.rfind("20", 0) == 0)
    return digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" + digits.substr(6, 2);
  return strip_chars(text);
}

std::optional<double> invoice_amount_of(const InvoiceFields& fields) {
  const auto it = fields.find("invoice_amount");
  if (it == fields.end()) return std::nullopt;
  double value = 0.0;
  if (!parse_number_text(it->second, value) || value == 0.0) return std::nullopt;
  return value;
}

std::string field_or_empty(const InvoiceFields& fields, const std::string& key) {
  const auto it = fields.find(key);
  return it == fields.end() ? std::string() : it->second;
}

InvoiceFields parse_invoice_payload(std::string_view raw) {
  const std::string payload = strip_chars(valid_utf8(raw));
  if (payload.empty()) return {};
  if (auto fields = comma_payload(payload)) return std::move(*fields);

  InvoiceFields fields;
  std::string text = payload;
  static const Regex web_address(R"(https?://\S+)");
  if (const auto m = web_address.search(payload)) {
    const std::string url = m->str(0);
    fields["verify_url"] = url;
    const auto params = query_parameters(url);
    for (const QueryField& q : QUERY_FIELDS) {
      std::string value;
      for (const char* name : q.names) {
        if (!name || !value.empty()) continue;
        for (const auto& [key, v] : params)
          if (key == name) {
            value = v;
            break;
          }
      }
      if (value.empty()) continue;
      if (std::string_view(q.field) == "invoice_amount")
        fields[q.field] = amount_text(money_value(value).value_or(0.0));
      else if (std::string_view(q.field) == "invoice_date")
        fields[q.field] = normalize_invoice_date(value);
      else
        fields[q.field] = value;
    }
    std::vector<std::string> pairs;
    for (const auto& [key, v] : params) pairs.push_back(key + "=" + v);
    if (!pairs.empty()) text += " " + join(pairs, " ");
  }
  labelled_payload_fields(text, fields);

  const bool has_number = !field_or_empty(fields, "invoice_no").empty();
  const bool has_amount = invoice_amount_of(fields).has_value();
  const auto url = fields.find("verify_url");
  if (has_number || has_amount || (url != fields.end() && is_invoice_url(url->second))) {
    fields.emplace("source", INVOICE_SOURCE_QR);
    return fields;
  }
  // A payment code or any other address is not an invoice.
  return {};
}

bool qr_amount_before_tax(const InvoiceFields& fields) {
  if (field_or_empty(fields, "source") != INVOICE_SOURCE_QR) return false;
  const std::string number = field_or_empty(fields, "invoice_no");
  if (number.size() == 20) return false;  // a fully digital invoice: the amount is the total
  const std::string type = field_or_empty(fields, "invoice_type");
  // The older VAT invoices, by their type code or the name the table gives it.
  static const char* const OLDER_CODES[] = {"01", "02", "03", "04", "08", "10", "11", "14", "15", "20"};
  for (const char* code : OLDER_CODES)
    if (type == code || type == invoice_type_name(code)) return true;
  return false;
}

bool is_supporting_document(std::string_view kind) { return kind == DOC_TRIP_STATEMENT || kind == DOC_HOTEL_FOLIO; }

std::string document_kind(std::string_view raw) {
  const std::string text = without_blanks(raw);
  if (text.empty()) return {};
  const bool invoice_number_label = has(text, "发票号码") || has(text, "发票代码") || has(text, "机器编号");
  // Fiscal receipts (财政电子票据, 非税收入 …) and toll receipts number themselves with
  // 票据代码 / 票据号码.
  const bool receipt_labels = has(text, "票据代码") || has(text, "票据号码");
  if (!invoice_number_label && receipt_labels) {
    if (has(text, "通行费")) return DOC_TOLL_RECEIPT;
    return DOC_FISCAL_RECEIPT;
  }
  if (!invoice_number_label && has(text, "财政") && has(text, "票据") &&
      count_words(text, {"交款人", "收款单位", "金额合计", "缴款", "非税收入"}) >= 1)
    return DOC_FISCAL_RECEIPT;

  static const Regex title(R"((?:增值税|电子|普通|专用|统一|通用|定额|卷式|机打|全电)[^\n]{0,8}发票|发票联|发票监制)");
  const bool titled = title.search(text).has_value();
  const int signs = count_words(text, {"发票代码", "发票号码", "机器编号", "开票日期", "价税合计", "校验码", "销售方",
                                       "购买方", "购货单位", "开票人", "税率", "税额"}) +
                    (titled ? 1 : 0);
  // 价税合计 is printed on invoices only; it stands in for a number label the recognition misread.
  if ((invoice_number_label || titled || has(text, "价税合计")) && signs >= 2) return DOC_INVOICE;

  if (!invoice_number_label && has(text, "行程单") && !has(text, "客票") &&
      count_words(text, {"上车时间", "上车", "起点", "终点", "里程", "行程起止", "申请日期", "申请时间", "车型", "城市",
                         "笔行程", "单行程"}) >= 2)
    return DOC_TRIP_STATEMENT;
  if (!invoice_number_label &&
      count_words(text, {"水单", "结账单", "宾客账单", "宾客帐单", "住宿账单", "Folio", "FOLIO", "folio"}) >= 1 &&
      count_words(text, {"房号", "入住", "离店", "到店", "退房", "房费", "Room", "ROOM", "Arrival", "ARRIVAL",
                         "Departure", "DEPARTURE"}) >= 2)
    return DOC_HOTEL_FOLIO;
  return {};
}

namespace invoice {

bool looks_letter_spaced(std::string_view text) {
  std::size_t words = 0, single = 0;
  std::size_t length = 0;
  for (char32_t cp : to_u32(text)) {
    const bool blank = cp == U' ' || cp == U'\t' || cp == U'\u3000' || cp == U'\r' || cp == U'\n' || cp == U'\u00A0';
    if (blank) {
      if (length > 0) {
        ++words;
        single += length == 1 ? 1 : 0;
      }
      length = 0;
    } else {
      ++length;
    }
  }
  if (length > 0) {
    ++words;
    single += length == 1 ? 1 : 0;
  }
  return words >= 30 && single * 10 >= words * 7;
}

std::string close_letter_spacing(std::string_view text) {
  constexpr std::size_t COLUMN_GAP = 12;
  std::string out;
  std::size_t run = 0;
  for (char32_t cp : to_u32(text)) {
    if (cp == U' ' || cp == U'\t' || cp == U'\u3000' || cp == U'\u00A0') {
      ++run;
      continue;
    }
    if (run >= COLUMN_GAP && cp != U'\n' && cp != U'\r' && !out.empty() && out.back() != '\n') out += ' ';
    run = 0;
    out += to_utf8(std::u32string(1, cp));
  }
  return out;
}

TextReading read_text(std::string_view raw) {
  static const Regex blanks(R"([ \t]+)");
  std::string text;
  {
    // A letter-spaced text layer is closed up first. Then ideographic spaces count as blanks;
    // runs of blanks become one (line breaks stay).
    const std::string closed = looks_letter_spaced(raw) ? close_letter_spacing(raw) : std::string(raw);
    std::string spaced;
    for (char32_t cp : to_u32(closed)) spaced += cp == U'\u3000' ? std::string(" ") : to_utf8(std::u32string(1, cp));
    std::size_t at = 0;
    for (const RegexMatch& m : blanks.find_all(spaced)) {
      text.append(spaced, at, m.begin() - at);
      text += ' ';
      at = m.end();
    }
    text.append(spaced, at, std::string::npos);
  }

  TextReading reading;
  InvoiceFields& fields = reading.fields;
  const std::string kind = document_kind(text);
  const bool supporting = is_supporting_document(kind);
  const bool receipt = kind == DOC_FISCAL_RECEIPT || kind == DOC_TOLL_RECEIPT;

  // 票号码 alone also finds a number whose 发 the recognition misread (麦票号码).
  static const Regex number(
      R"((?:发\s*票\s*号\s*码|发\s*票\s*代\s*码\s*及\s*号\s*码|票\s*号\s*码|No)[：:\s]*([0-9]{8,25}))");
  static const Regex receipt_number(R"(票\s*据\s*号\s*码[：:\s]*([0-9]{6,25}))");
  static const Regex twenty_digits(R"(\b([0-9]{20})\b)");
  if (!supporting) {
    const auto labelled = receipt ? receipt_number.search(text) : std::nullopt;
    if (labelled)
      fields["invoice_no"] = labelled->str(1);
    else if (const auto m = number.search(text))
      fields["invoice_no"] = m->str(1);
    else if (const auto r = receipt_number.search(text))
      fields["invoice_no"] = r->str(1);
    else if (const auto m20 = twenty_digits.search(text))
      fields["invoice_no"] = m20->str(1);
    static const Regex code(R"((?:发\s*票|票\s*据)\s*代\s*码[：:\s]*([0-9]{8,20}))");
    if (const auto m = code.search(text)) fields["invoice_code"] = m->str(1);
  }

  static const Regex dates[] = {
      Regex(R"((?:开\s*票\s*日\s*期|开\s*具\s*日\s*期)[：:\s]*(\d{4})\s*年\s*(\d{1,2})\s*月\s*(\d{1,2})\s*日)"),
      Regex(R"((\d{4})\s*年\s*(\d{1,2})\s*月\s*(\d{1,2})\s*日)"),
      Regex(R"((20\d{2})[-/.](\d{1,2})[-/.](\d{1,2}))"),
  };
  for (const Regex& pattern : dates)
    if (const auto m = pattern.search(text)) {
      fields["invoice_date"] = ymd_text(*m);
      break;
    }

  const Total total = supporting ? supporting_total(text) : text_total(text);
  if (total.value != 0.0) {
    fields["invoice_amount"] = amount_text(total.value);
    reading.total = total.source;
  }

  static const Regex tax(R"((?:税额|税额合计)[^0-9¥￥]{0,8}[¥￥]?\s*([0-9][0-9,]*\.?[0-9]{0,2}))");
  if (!supporting)
    if (const auto m = tax.search(text))
      if (const auto v = money_value(m->str(1))) fields["invoice_tax"] = amount_text(*v);

  static const Regex seller(R"((?:销售方|销方|收款方)(?:名称)?[：:\s]*([^\s，,。;；]{2,40}))");
  static const Regex buyer(R"((?:购买方|购方)(?:名称)?[：:\s]*([^\s，,。;；]{2,40}))");
  // The stamp line 销售方：（章） and the bank line 销方开户银行：… name nobody.
  auto first_name = [&](const Regex& pattern) -> std::string {
    for (const RegexMatch& m : pattern.find_all(text)) {
      const std::string name = m.str(1);
      if (name.rfind("(", 0) == 0 || name.rfind("（", 0) == 0 || name.find(':') != std::string::npos ||
          name.find("：") != std::string::npos)
        continue;
      return name;
    }
    return {};
  };
  if (std::string name = first_name(seller); !name.empty()) fields["invoice_seller"] = std::move(name);
  if (std::string name = first_name(buyer); !name.empty()) fields["invoice_buyer"] = std::move(name);
  // A fiscal receipt names the payee unit (收款单位) and the payer (交款人).
  static const Regex payee(R"(收\s*款\s*单\s*位(?:[（(]章[）)])?[：:\s]*([^\s，,。;；：:]{2,40}))");
  static const Regex payer(R"(交\s*款\s*人[：:\s]*([^\s，,。;；：:]{2,40}))");
  if (receipt) {
    if (!fields.contains("invoice_seller"))
      if (const auto m = payee.search(text)) fields["invoice_seller"] = m->str(1);
    if (!fields.contains("invoice_buyer"))
      if (const auto m = payer.search(text)) fields["invoice_buyer"] = m->str(1);
  }
  // The fully digital invoices print the side labels vertically, one character a line (购买方信息
  // on the left, 销售方信息 on the right), so no label stands before a name; the two names follow
  // their own 名称 labels, the buyer's first and the seller's second in reading order.
  static const Regex named(R"((?:^|[^目\p{L}])名\s*称[：:]\s*([^\s，,。;；：:]{2,40}))");
  if (!fields.contains("invoice_seller")) {
    const auto names = named.find_all(text);
    if (names.size() >= 2) {
      if (!fields.contains("invoice_buyer")) fields["invoice_buyer"] = names[0].str(1);
      fields["invoice_seller"] = names[1].str(1);
    }
  }

  static const Regex item(R"(\*(?:[^*]{1,10})\*([^\s，,]{2,20}))");
  if (const auto m = item.search(text)) fields["invoice_item"] = m->str(1);
  if (!kind.empty() && kind != DOC_INVOICE) fields["document_kind"] = kind;
  return reading;
}

InvoiceFields parse_text(std::string_view raw) { return read_text(raw).fields; }

}  // namespace invoice

}  // namespace velmora
