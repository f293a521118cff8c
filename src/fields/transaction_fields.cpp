#include "fields/transaction_fields.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "core/text_utf8.h"
#include "core/regex.h"

namespace velmora {

namespace {

constexpr double MIN_CONFIDENCE = 0.3;
constexpr double UNLABELLED_MIN_CONFIDENCE = 0.55;

constexpr std::string_view TXN_LABELS[] = {
    "交易单号", "商户单号", "订单号", "交易号", "流水号", "凭证号", "业务单号", "交易流水", "商户订单号", "转账单号",
};

constexpr std::string_view MERCHANT_LABELS[] = {
    "商户名称", "商户全称", "收款方", "付款方", "商户", "收款商户", "交易对方",
};

// A merchant label may be the start of a longer field label. Followed by one of these it still
// names the merchant (收款方全称, 收款方户名) and the name comes after the whole label ...
constexpr std::string_view NAME_LABEL_SUFFIXES[] = {"全称", "名称", "户名", "姓名", "名字"};
// ... followed by one of these it names something else (商户单号, 商户号, 付款方式, 收款方账号)
// and is no merchant label at all. "式" is what is left of 方式 after the labels ending in 方.
constexpr std::string_view OTHER_LABEL_SUFFIXES[] = {
    "单号", "订单号", "编号", "号", "账号", "账户", "卡号", "式", "类型", "开户行", "银行", "机构",
};

constexpr std::string_view SKIP_MERCHANT[] = {
    "支付成功", "交易成功", "交易详情", "账单详情", "当前状态", "二维码收款", "零钱", "余额",
    "中国",     "银行",     "扫二维码付款", "备注", "全部账单", "全部",     "合计", "户名",
};

struct Weighted {
  std::string_view word;
  int weight;
};
struct Brand {
  std::string_view name;
  std::vector<Weighted> words;
};

const std::vector<Brand>& brands() {
  static const std::vector<Brand> table = {
      {"微信支付",
       {{"财付通", 4}, {"微信支付", 4}, {"转账单号", 3}, {"扫二维码付款", 3}, {"交易详情", 2}, {"微信转账", 3},
        {"群收款", 2}, {"留言", 1}}},
      {"支付宝",
       {{"支付宝", 4}, {"余额宝", 3}, {"花呗", 3}, {"蚂蚁", 2}, {"商户订单号", 3}, {"账单详情", 2}, {"支付宝账户", 3}}},
  };
  return table;
}

struct BankAlias {
  std::string_view alias;
  std::string_view short_name;
};

constexpr BankAlias BANK_ALIASES[] = {
    {"中国建设银行", "建行"}, {"建设银行", "建行"}, {"建行", "建行"},
    {"中国农业银行", "农行"}, {"农业银行", "农行"}, {"农行", "农行"},
    {"中国工商银行", "工行"}, {"工商银行", "工行"}, {"工行", "工行"},
    {"中国银行", "中行"},
    {"招商银行", "招行"}, {"招行", "招行"},
    {"交通银行", "交行"}, {"交行", "交行"},
    {"中国民生银行", "民生"}, {"民生银行", "民生"},
    {"上海浦东发展银行", "浦发"}, {"浦发银行", "浦发"},
    {"中信银行", "中信"},
    {"兴业银行", "兴业"},
    {"光大银行", "光大"},
    {"平安银行", "平安"},
    {"邮政储蓄银行", "邮储"}, {"邮储银行", "邮储"},
    {"长沙银行", "长沙银行"},
    {"华融湘江银行", "湘江银行"},
    {"农村商业银行", "农商行"}, {"农商银行", "农商行"},
};

constexpr std::string_view RECEIPT_HINTS[] = {
    "电子回单", "回单", "凭证号", "交易流水", "流水", "银行业务章", "专用章", "个人业务凭证", "转账凭证",
};

bool has(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

template <typename Words>
bool has_any(std::string_view text, const Words& words) {
  for (std::string_view w : words)
    if (has(text, w)) return true;
  return false;
}

const Regex& time_regex() {
  static const Regex re(
      R"((20\d{2})\s*[-年/\.]\s*(\d{1,2})\s*[-月/\.]\s*(\d{1,2})\s*日?\s*(\d{1,2}):(\d{2})(?::(\d{2}))?)");
  return re;
}

const Regex& date_regex() {
  static const Regex re(R"((20\d{2})\s*[-年/\.]\s*(\d{1,2})\s*[-月/\.]\s*(\d{1,2})\s*日?)");
  return re;
}

// Trims blanks (any Unicode white space, the ideographic space among them) from both ends, and
// also colons when `colons` is set.
std::string trim_text(std::string_view text, bool colons) {
  const std::u32string chars = to_u32(text);
  auto strip = [&](char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\f' || c == U'\v' || c == U'\u3000' ||
           c == U'\u00A0' || (colons && (c == U':' || c == U'：'));
  };
  std::size_t b = 0, e = chars.size();
  while (b < e && strip(chars[b])) ++b;
  while (e > b && strip(chars[e - 1])) --e;
  return to_utf8(std::u32string_view(chars).substr(b, e - b));
}

std::string two_digits(const std::string& digits) {
  const auto value = captured_integer(digits);
  if (!value) return ascii_digits(digits).value_or(digits);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld", static_cast<long long>(*value));
  return buf;
}

struct LabelHit {
  std::size_t begin = 0;
  std::size_t length = 0;
};

// The first occurrence of `label` in `text` that is a merchant label, with the length of the
// whole label (grown over a naming suffix); absent when every occurrence is part of a longer
// label that names something else.
std::optional<LabelHit> merchant_label_in(std::string_view text, std::string_view label) {
  for (std::size_t pos = text.find(label); pos != std::string_view::npos; pos = text.find(label, pos + 1)) {
    const std::string_view after = text.substr(pos + label.size());
    std::optional<LabelHit> hit = LabelHit{pos, label.size()};
    for (std::string_view suffix : NAME_LABEL_SUFFIXES)
      if (after.substr(0, suffix.size()) == suffix) hit->length += suffix.size();
    if (hit->length == label.size()) {
      for (std::string_view suffix : OTHER_LABEL_SUFFIXES)
        if (after.substr(0, suffix.size()) == suffix) hit.reset();
    }
    if (hit) return hit;
  }
  return std::nullopt;
}

bool has_cjk_ideograph(std::u32string_view chars) {
  for (char32_t c : chars)
    if (c >= 0x4E00 && c <= 0x9FFF) return true;
  return false;
}

std::string joined_text(const OcrLines& lines) {
  std::vector<std::string> texts;
  texts.reserve(lines.size());
  for (const auto& line : lines) texts.push_back(line.text);
  return join(texts, "\n");
}

}  // namespace

std::string parse_txn(const OcrLines& lines) {
  static const Regex continuation(R"([A-Za-z0-9\s\-]{4,})");
  static const Regex blanks(R"(\s+)");
  static const Regex digit_run(R"(\d{8,})");
  static const Regex token_run(R"([A-Za-z0-9]{8,})");
  static const Regex letter(R"([A-Za-z])");
  std::string best;
  std::size_t best_len = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!has_any(lines[i].text, TXN_LABELS)) continue;
    std::string merged = lines[i].text;
    for (std::size_t j = i + 1; j < lines.size() && j <= i + 2; ++j) {
      if (!continuation.match_whole(lines[j].text)) break;
      merged += lines[j].text;
    }
    std::string compact;
    std::size_t at = 0;
    for (const auto& m : blanks.find_all(merged)) {
      compact += merged.substr(at, m.begin() - at);
      at = m.end();
    }
    compact += merged.substr(std::min(at, merged.size()));

    std::string candidate;
    std::size_t candidate_len = 0;
    for (const auto& m : digit_run.find_all(compact)) {
      const std::size_t len = char_count(m.str());
      if (len > candidate_len) {
        candidate = ascii_digits(m.str()).value_or(m.str());
        candidate_len = len;
      }
    }
    for (const auto& m : token_run.find_all(compact)) {
      const std::string token = m.str();
      if (token.size() > candidate_len && letter.contains(token)) {
        candidate = token;
        candidate_len = token.size();
      }
    }
    if (candidate_len > best_len) {
      best = candidate;
      best_len = candidate_len;
    }
  }
  return best;
}

std::string parse_time(const OcrLines& lines) {
  for (const auto& line : lines) {
    if (line.confidence < MIN_CONFIDENCE) continue;
    const auto m = time_regex().search(line.text);
    if (!m) continue;
    const std::string seconds = m->has(6) ? ascii_digits(m->str(6)).value_or("00") : "00";
    return ascii_digits(m->str(1)).value_or(m->str(1)) + "-" + two_digits(m->str(2)) + "-" + two_digits(m->str(3)) +
           " " + two_digits(m->str(4)) + ":" + ascii_digits(m->str(5)).value_or(m->str(5)) + ":" + seconds;
  }
  for (const auto& line : lines) {
    if (line.confidence < MIN_CONFIDENCE) continue;
    const auto m = date_regex().search(line.text);
    if (!m) continue;
    return ascii_digits(m->str(1)).value_or(m->str(1)) + "-" + two_digits(m->str(2)) + "-" + two_digits(m->str(3));
  }
  return {};
}

std::string parse_merchant(const OcrLines& lines) {
  struct Row {
    std::string text;
    double confidence;
  };
  std::vector<Row> rows;
  for (const auto& line : lines) {
    if (line.confidence < MIN_CONFIDENCE) continue;
    std::string text = trim_text(line.text, false);
    if (!text.empty()) rows.push_back({std::move(text), line.confidence});
  }

  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string& text = rows[i].text;
    std::optional<LabelHit> hit;
    for (std::string_view label : MERCHANT_LABELS)
      if ((hit = merchant_label_in(text, label))) break;
    if (!hit) continue;
    const std::string rest = trim_text(std::string_view(text).substr(hit->begin + hit->length), true);
    if (char_count(rest) >= 2) {
      if (has_any(rest, SKIP_MERCHANT)) continue;
      return cut_chars(rest, MERCHANT_MAX_CHARS);
    }
    if (i + 1 < rows.size() && !has_any(rows[i + 1].text, SKIP_MERCHANT))
      return cut_chars(rows[i + 1].text, MERCHANT_MAX_CHARS);
  }

  static const Regex eight_digits(R"(\d{8})");
  static const std::u32string banned = U"¢@#%&*<>[]{}|\\/";
  for (const auto& row : rows) {
    if (row.confidence < UNLABELLED_MIN_CONFIDENCE) continue;
    const std::string& text = row.text;
    if (has_any(text, SKIP_MERCHANT) || time_regex().contains(text) || eight_digits.contains(text) || has(text, ":"))
      continue;
    const std::u32string chars = to_u32(text);
    if (!has_cjk_ideograph(chars) || chars.find_first_of(banned) != std::u32string::npos) continue;
    if (chars.size() >= 3 && chars.size() <= 20) return text;
  }
  return {};
}

std::pair<std::string, int> brand_from_text(std::string_view text) {
  if (text.empty()) return {"", 0};
  std::string_view best_name;
  int best = -1;
  for (const auto& brand : brands()) {
    int score = 0;
    for (const auto& w : brand.words)
      if (has(text, w.word)) score += w.weight;
    if (score > best) {
      best = score;
      best_name = brand.name;
    }
  }
  if (best < BRAND_MIN_SCORE) return {"", best};
  return {std::string(best_name), best};
}

std::pair<std::string, int> brand_from_text(const OcrLines& lines) { return brand_from_text(joined_text(lines)); }

std::pair<std::string, int> bank_from_text(std::string_view text) {
  if (text.empty()) return {"", 0};
  if (!has_any(text, RECEIPT_HINTS)) return {"", 0};
  std::vector<std::string_view> rows;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view row = text.substr(start, end - start);
    if (!trim_text(row, false).empty()) rows.push_back(row);
    start = end + 1;
  }
  const BankAlias* best = nullptr;
  int best_score = 0;
  for (const auto& alias : BANK_ALIASES) {
    int score = 0;
    for (std::string_view row : rows)
      if (has(row, alias.alias)) score += has_any(row, RECEIPT_HINTS) ? 2 : 1;
    if (score > best_score ||
        (best && score == best_score && score > 0 && char_count(alias.alias) > char_count(best->alias))) {
      best = &alias;
      best_score = score;
    }
  }
  if (!best) return {"", 0};
  return {std::string(best->short_name), best_score};
}

std::pair<std::string, int> bank_from_text(const OcrLines& lines) { return bank_from_text(joined_text(lines)); }

}  // namespace velmora
