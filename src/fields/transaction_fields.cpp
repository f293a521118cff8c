#include "fields/transaction_fields.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "core/text_utf8.h"
#include "core/regex.h"
#include "fields/invoice_fields.h"

namespace velmora {

namespace {

constexpr double MIN_CONFIDENCE = 0.3;
constexpr double UNLABELLED_MIN_CONFIDENCE = 0.55;
// Two lines whose centres lie within this share of the taller one's height share a row (a label
// and its value); a line up to this share below the one before it continues it (a wrap).
constexpr double SAME_ROW_SHARE = 0.6;
constexpr double WRAP_BELOW_SHARE = 1.6;

enum class Placement { Unknown, SameRow, DirectlyBelow, Elsewhere };

constexpr std::string_view TXN_LABELS[] = {
    "交易单号", "商户单号", "订单号", "交易号", "流水号", "凭证号", "业务单号", "交易流水", "商户订单号", "转账单号",
    // The number of an invoice read from its picture, and an order page's own order number.
    "发票号码", "订单编号",
};

constexpr std::string_view MERCHANT_LABELS[] = {
    "商户名称", "商户全称", "收款方", "付款方", "商户", "收款商户", "交易对方",
    // Payees and payers of transfers and receipts, shop names of order pages, and the name in a
    // transfer's title (转账-转给石玲, 二维码收款-来自万玉超).
    "收款人", "付款人", "收款单位", "付款单位", "收款户名", "付款户名", "对方户名", "对方名称", "对方账户名",
    "店铺名称", "转给", "来自",
};
// Labels that name the paying side: on an expense that is the user, on an income the
// counterparty. The receiving side's labels are the mirror image.
constexpr std::string_view PAYER_LABELS[] = {"付款方", "付款人", "付款单位", "付款户名"};
constexpr std::string_view PAYEE_LABELS[] = {"收款方", "收款人", "收款单位", "收款户名", "收款商户"};
// A bare sub-label between a label and its value in table layouts (付款人 | 户名 | 秦浩萱).
constexpr std::string_view NAME_SUBLABELS[] = {"户名", "名称", "姓名", "全称"};
// Page titles, section headings, buttons and statuses: never a merchant when no label names one.
constexpr std::string_view HEADING_WORDS[] = {
    "详情", "明细", "结果", "查询", "记录", "的交易", "回单", "凭证", "往来", "成功", "订单信息", "分类",
    "疑问", "收支", "申请", "查看", "联系", "筛选", "首页", "网上银行", "代发", "入账", "标签", "再转",
    "完成", "时间", "日期", "方式", "状态", "说明", "服务", "更多", "已存入", "已收款", "提示", "金额",
};

// A merchant label may be the start of a longer field label. Followed by one of these it still
// names the merchant (收款方全称, 收款方户名) and the name comes after the whole label ...
constexpr std::string_view NAME_LABEL_SUFFIXES[] = {"全称", "名称", "户名", "姓名", "名字"};
// ... followed by one of these it names something else (商户单号, 商户号, 付款方式, 收款方账号)
// and is no merchant label at all. "式" is what is left of 方式 after the labels ending in 方.
constexpr std::string_view OTHER_LABEL_SUFFIXES[] = {
    "单号", "订单号", "编号", "号", "账号", "账户", "卡号", "式", "类型", "开户行", "银行", "机构", "的",
};

// Payment-method and status lines. Bank and card lines are caught by "银行" and "银联"; a bare
// "中国" would also throw away common payees (中国石化加油站, 中国移动).
constexpr std::string_view SKIP_MERCHANT[] = {
    "支付成功", "交易成功", "交易详情", "账单详情", "当前状态", "二维码收款", "零钱", "余额",
    "银联",     "银行",     "扫二维码付款", "备注", "全部账单", "全部",     "合计", "户名",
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
        {"群收款", 2}, {"留言", 1},
        // The sections and status row of a WeChat Pay bill's detail page.
        {"当前状态", 3}, {"账单服务", 3}, {"在此商户的交易", 3}, {"查看往来转账", 3}}},
      {"支付宝",
       {{"支付宝", 4}, {"余额宝", 3}, {"花呗", 3}, {"蚂蚁", 2}, {"商户订单号", 3}, {"账单详情", 2}, {"支付宝账户", 3},
        // The rows and buttons of an Alipay bill's detail page.
        {"计入收支", 3}, {"对此订单有疑问", 3}, {"账单分类", 2}}},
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

// Labels of order and reference codes: a shop's own order number, a receipt's serial. They
// name a transaction only when no transaction-number label does.
constexpr std::string_view ORDER_CODE_LABELS[] = {"商户单号", "商户订单号", "商家订单号", "商家单号"};

// Rank of the number label a line holds: 0 a transaction number (交易单号, 转账单号, 流水号 ...),
// 1 a plain order number (the transaction number of some channels), 2 an order code only;
// -1 without any.
int txn_label_rank(std::string_view text) {
  bool order_code = false;
  for (std::string_view label : ORDER_CODE_LABELS) order_code = order_code || has(text, label);
  bool transaction = false, order = false;
  for (std::string_view label : TXN_LABELS) {
    if (!has(text, label)) continue;
    if (label == "订单号" || label == "订单编号") order = true;
    else if (label != "商户单号" && label != "商户订单号") transaction = true;
  }
  if (transaction) return 0;
  if (order_code) return 2;
  if (order) return 1;
  return -1;
}

// Where a line sits relative to the one before it, by vertical centres and heights. Lines
// without positions (centre 0) are Unknown.
Placement placement(const OcrLine& above, const OcrLine& line) {
  if (!(above.center > 0) || !(line.center > 0)) return Placement::Unknown;
  const double height = std::max(above.height, line.height);
  if (!(height > 0)) return Placement::Unknown;
  const double dy = line.center - above.center;
  if (std::fabs(dy) <= SAME_ROW_SHARE * height) return Placement::SameRow;
  if (dy > 0 && dy <= WRAP_BELOW_SHARE * height) return Placement::DirectlyBelow;
  return Placement::Elsewhere;
}

// Numbers of the channels whose layout is known have a fixed length: a WeChat Pay transaction
// number is 4200 and 24 more digits, a WeChat transfer number 1000 and 27 more, an Alipay one
// the date, 22 or 20, 00 and 18 more digits. A number of such a form a few digits short or long
// lost digits (a line cut short, a wrap not seen) or gained a neighbour's.
bool txn_complete(const std::string& number) {
  struct Form {
    Regex pattern;
    std::size_t length;
  };
  static const Form forms[] = {
      {Regex(R"(4200\d+)"), 28},
      {Regex(R"(1000\d+)"), 31},
      {Regex(R"(20\d{6}2[02]00\d+)"), 28},
  };
  for (const auto& form : forms) {
    const std::size_t n = number.size();
    if (n + 4 < form.length || n > form.length + 4) continue;
    if (form.pattern.match_whole(number)) return n == form.length;
  }
  return true;
}

}  // namespace

std::string parse_txn(const OcrLines& lines) {
  static const Regex continuation(R"([A-Za-z0-9\s\-]{4,})");
  static const Regex wrapped(R"([A-Za-z0-9]+)");
  static const Regex blanks(R"(\s+)");
  static const Regex digit_run(R"(\d{8,})");
  static const Regex token_run(R"([A-Za-z0-9]{8,})");
  static const Regex letter(R"([A-Za-z])");
  std::string best;
  std::size_t best_len = 0;
  int best_rank = std::numeric_limits<int>::max();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int rank = txn_label_rank(lines[i].text);
    if (rank < 0) continue;
    std::string merged = lines[i].text;
    std::size_t previous = i;
    for (std::size_t j = i + 1, joined = 0; j < lines.size() && joined < 2; ++j, ++joined) {
      const Placement place = placement(lines[previous], lines[j]);
      const std::string& text = lines[j].text;
      // The value beside its label, or a number wrapped onto the line directly below: its last
      // digits alone, however few. Lines further away belong to other fields.
      const bool joins = place == Placement::Unknown ? continuation.match_whole(text).has_value()
                         : place == Placement::SameRow ? continuation.match_whole(text).has_value()
                         : place == Placement::DirectlyBelow && wrapped.match_whole(text).has_value();
      if (!joins) break;
      merged += text;
      previous = j;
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
    if (candidate_len == 0 || !txn_complete(candidate)) continue;
    // The number beside a transaction-number label wins over order and reference codes however
    // long those are; among equals the longest, the first on a tie.
    if (rank < best_rank || (rank == best_rank && candidate_len > best_len)) {
      best = candidate;
      best_len = candidate_len;
      best_rank = rank;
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

namespace {

// Last words of field labels that are no names: 对方账户, 收款账号, 转账单号, 交易时间 …
constexpr std::string_view FIELD_LABEL_ENDINGS[] = {"账户", "账号", "单号", "卡号", "时间", "日期",
                                                    "方式", "状态", "用途", "附言", "金额", "编号"};

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

/// True for a short line that is a field's label rather than a value: a transaction-number or
/// merchant label, or a few characters ending like one (对方账户).
bool field_label(const std::string& text) {
  static const Regex digit(R"(\d)");
  if (char_count(text) > 8 || digit.contains(text)) return false;
  if (has_any(text, TXN_LABELS)) return true;
  for (std::string_view label : MERCHANT_LABELS)
    if (merchant_label_in(text, label)) return true;
  const std::string bare = strip_chars(text, " :：\t");
  return std::any_of(std::begin(FIELD_LABEL_ENDINGS), std::end(FIELD_LABEL_ENDINGS),
                     [&](std::string_view end) { return ends_with(bare, end); });
}

/// True for a line that may be a person's or a shop's name: CJK text of 2 to 24 characters
/// without digits, colons, statuses, headings or labels.
bool plausible_name(const std::string& text) {
  static const Regex digit(R"(\d)");
  const std::size_t n = char_count(text);
  return n >= 2 && n <= MERCHANT_MAX_CHARS && !digit.contains(text) && !has(text, ":") && !has(text, "：") &&
         !has_any(text, SKIP_MERCHANT) && !has_any(text, HEADING_WORDS) && !field_label(text) &&
         has_cjk_ideograph(to_u32(text));
}

}  // namespace

std::string parse_merchant(const OcrLines& lines, int direction) {
  struct Row {
    std::string text;
    const OcrLine* line;
  };
  std::vector<Row> rows;
  for (const auto& line : lines) {
    if (line.confidence < MIN_CONFIDENCE) continue;
    std::string text = trim_text(line.text, false);
    if (!text.empty()) rows.push_back({std::move(text), &line});
  }

  // A long name wrapped onto the line directly below (…城西分 / 公司) is joined when that line is
  // a short piece of text and no field of its own.
  auto with_wrap = [&](std::size_t at, std::string name) {
    if (char_count(name) < 10 || at + 1 >= rows.size()) return cut_chars(name, MERCHANT_MAX_CHARS);
    const Row& next = rows[at + 1];
    static const Regex digit(R"(\d)");
    const std::size_t n = char_count(next.text);
    const bool piece = n >= 1 && n <= 8 && !digit.contains(next.text) && !has_any(next.text, SKIP_MERCHANT) &&
                       !has_any(next.text, HEADING_WORDS) && !has(next.text, ":") && !has(next.text, "：") &&
                       has_cjk_ideograph(to_u32(next.text));
    bool is_label = false;
    for (std::string_view label : MERCHANT_LABELS) is_label = is_label || merchant_label_in(next.text, label).has_value();
    // A label has its value beside it on its row; a wrapped piece stands alone.
    const bool alone = at + 2 >= rows.size() || placement(*next.line, *rows[at + 2].line) != Placement::SameRow;
    if (piece && alone && !is_label && placement(*rows[at].line, *next.line) == Placement::DirectlyBelow) name += next.text;
    return cut_chars(name, MERCHANT_MAX_CHARS);
  };

  // `other_side`: labels of the user's own side, left out while the direction is known.
  auto labelled = [&](std::span<const std::string_view> other_side) -> std::optional<std::string> {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::string& text = rows[i].text;
      std::optional<LabelHit> hit;
      for (std::string_view label : MERCHANT_LABELS) {
        if (std::find(other_side.begin(), other_side.end(), label) != other_side.end()) continue;
        if ((hit = merchant_label_in(text, label))) break;
      }
      if (!hit) continue;
      const std::string rest = trim_text(std::string_view(text).substr(hit->begin + hit->length), true);
      if (char_count(rest) >= 2) {
        if (has_any(rest, SKIP_MERCHANT)) continue;
        return with_wrap(i, rest);
      }
      // A label after other words with nothing behind it is a button (联系收款方), not a field.
      if (hit->begin > 0 && has_cjk_ideograph(to_u32(std::string_view(text).substr(0, hit->begin)))) continue;
      std::size_t next = i + 1;
      if (next + 1 < rows.size() && std::find(std::begin(NAME_SUBLABELS), std::end(NAME_SUBLABELS),
                                              std::string_view(rows[next].text)) != std::end(NAME_SUBLABELS))
        ++next;
      if (next >= rows.size() || has_any(rows[next].text, SKIP_MERCHANT)) continue;
      if (!field_label(rows[next].text)) return with_wrap(next, rows[next].text);
      // The next line is another field's label (转账单号, 对方账户): the name stands beside this
      // label, read just before it on its row, or on the row directly below.
      if (i > 0 && placement(*rows[i - 1].line, *rows[i].line) == Placement::SameRow && plausible_name(rows[i - 1].text))
        return cut_chars(rows[i - 1].text, MERCHANT_MAX_CHARS);
      for (std::size_t j = next + 1; j < rows.size(); ++j) {
        const Placement where = placement(*rows[i].line, *rows[j].line);
        if (where == Placement::SameRow) continue;
        if (where == Placement::DirectlyBelow && plausible_name(rows[j].text))
          return cut_chars(rows[j].text, MERCHANT_MAX_CHARS);
        break;
      }
    }
    return std::nullopt;
  };
  // An invoice read from its picture names its seller the way its text layer does.
  if (std::any_of(rows.begin(), rows.end(), [](const Row& r) { return has(r.text, "发票号码"); })) {
    std::vector<std::string> texts;
    for (const auto& r : rows) texts.push_back(r.text);
    const InvoiceFields invoice = invoice::parse_text(join(texts, "\n"));
    if (const auto it = invoice.find("invoice_seller"); it != invoice.end() && !it->second.empty())
      return cut_chars(it->second, MERCHANT_MAX_CHARS);
  }
  // The counterparty of an expense is the payee, of an income the payer: the user's own side is
  // only taken when nothing else names anybody.
  if (direction != 0)
    if (auto name = labelled(direction < 0 ? std::span<const std::string_view>(PAYER_LABELS)
                                           : std::span<const std::string_view>(PAYEE_LABELS)))
      return *name;
  if (auto name = labelled({})) return *name;

  static const Regex eight_digits(R"(\d{8})");
  static const std::u32string banned = U"¢@#%&*<>[]{}|\\/";
  for (const auto& row : rows) {
    if (row.line->confidence < UNLABELLED_MIN_CONFIDENCE) continue;
    const std::string& text = row.text;
    if (has_any(text, SKIP_MERCHANT) || has_any(text, HEADING_WORDS) || time_regex().contains(text) ||
        eight_digits.contains(text) || has(text, ":") || field_label(text))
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

int brand_score(std::string_view text, std::string_view brand) {
  for (const auto& b : brands()) {
    if (b.name != brand) continue;
    int score = 0;
    for (const auto& w : b.words)
      if (has(text, w.word)) score += w.weight;
    return score;
  }
  return 0;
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
