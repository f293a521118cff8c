#include "fields/amount_reading.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <tuple>
#include <vector>

#include "core/field_table.h"
#include "core/json_values.h"
#include "core/logging.h"
#include "core/text_utf8.h"
#include "fields/capital_amount.h"
#include "model/decision_model.h"
#include "ocr/ocr_text.h"
#include "core/regex.h"
#include "ocr/text_recognition.h"
#include "fields/transaction_fields.h"

namespace velmora {

namespace {

constexpr double MIN_CONFIDENCE = 0.3;
constexpr double MODEL_EXPENSE_ABOVE = 0.7;
constexpr double MODEL_INCOME_BELOW = 0.3;

constexpr std::string_view EXPENSE_WORDS[] = {
    "支出", "付款", "消费", "转出", "扣款", "支付", "还款", "购买", "取现",
};
constexpr std::string_view INCOME_WORDS[] = {
    "收入", "到账", "存入", "转入", "收款", "入账", "退款", "工资",
};
constexpr std::string_view DIRECTION_HINTS[] = {
    "付款", "收款", "支出", "收入", "转入", "转出", "到账", "入账", "退款", "消费", "支付", "转账", "扣款", "存入", "取现",
};

// Rows that hold a deduction or a running total rather than the payment: a red packet or a
// discount taken off the order, a day's or a list's total. Their amount is never the payment.
constexpr std::string_view SIDE_ROW_WORDS[] = {"红包", "立减", "满减", "抵扣", "券", "汇总", "今日第"};
// Words that, after a direction word, make a line a field label (收款人, 付款账户, 支付方式,
// 入账时间): the label names a side of every transfer and says nothing about this one's direction.
constexpr std::string_view LABEL_TAILS[] = {"人", "方", "账号", "账户", "银行", "行", "方式", "时间", "户名", "卡", "单位", "日期"};
// A status line (转账成功, 已存入零钱) is at most this many characters.
constexpr std::size_t STATUS_MAX_CHARS = 8;
// Amount lines below this share of the headline amount's height are rows of the details: their
// yuan sign does not make them the payment.
constexpr double HEADLINE_SHARE = 0.75;
// Centres within this share of the taller line's height: the two lines share a row.
constexpr double SAME_ROW_SHARE = 0.6;

template <typename Words>
bool has_any(std::string_view text, const Words& words) {
  for (std::string_view w : words)
    if (text.find(w) != std::string_view::npos) return true;
  return false;
}

bool has(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// Recogniser numbers that are not finite count as nothing.
double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

std::string joined(const OcrLines& lines) {
  std::vector<std::string> texts;
  texts.reserve(lines.size());
  for (const auto& line : lines) texts.push_back(line.text);
  return join(texts, "\n");
}

double signed_of(double value, int direction) { return direction > 0 ? std::fabs(value) : -std::fabs(value); }

std::string trim_blanks(std::string_view text) {
  const std::u32string chars = to_u32(text);
  auto blank = [](char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\f' || c == U'\v' || c == U'\u3000' ||
           c == U'\u00A0';
  };
  std::size_t b = 0, e = chars.size();
  while (b < e && blank(chars[b])) ++b;
  while (e > b && blank(chars[e - 1])) --e;
  return to_utf8(std::u32string_view(chars).substr(b, e - b));
}

bool same_row(const OcrLine& a, const OcrLine& b) {
  const double height = std::max(finite_or_zero(a.height), finite_or_zero(b.height));
  if (!(a.center > 0) || !(b.center > 0) || !(height > 0)) return false;
  return std::fabs(a.center - b.center) <= SAME_ROW_SHARE * height;
}

// True when the line at `i`, or a label beside it on its row, marks a deduction or a total.
bool side_row(const OcrLines& lines, std::size_t i) {
  if (has_any(lines[i].text, SIDE_ROW_WORDS)) return true;
  if (i > 0 && same_row(lines[i - 1], lines[i]) && has_any(lines[i - 1].text, SIDE_ROW_WORDS)) return true;
  return i + 1 < lines.size() && same_row(lines[i + 1], lines[i]) && has_any(lines[i + 1].text, SIDE_ROW_WORDS);
}

// A field label that begins with a direction word (收款人, 付款账户, 入账时间).
bool direction_label(std::string_view text) {
  const std::string line = trim_blanks(text);
  for (auto words : {std::span<const std::string_view>(EXPENSE_WORDS), std::span<const std::string_view>(INCOME_WORDS),
                     std::span<const std::string_view>(DIRECTION_HINTS)})
    for (std::string_view w : words) {
      if (line.rfind(w, 0) != 0) continue;
      const std::string_view tail = std::string_view(line).substr(w.size());
      for (std::string_view t : LABEL_TAILS)
        if (tail.substr(0, t.size()) == t) return true;
    }
  return false;
}

// Direction of the status line under a transfer's headline (转入成功, 已存入零钱, 汇款成功): a
// transfer that succeeded went out, unless the status names money coming in.
int status_direction(const OcrLines& lines) {
  for (const auto& line : lines) {
    if (finite_or_zero(line.confidence) < MIN_CONFIDENCE) continue;
    const std::string text = trim_blanks(line.text);
    if (char_count(text) > STATUS_MAX_CHARS) continue;
    if (!has(text, "成功") && text.rfind("已", 0) != 0) continue;
    if (has_any(text, INCOME_WORDS)) return 1;
    if (has_any(text, EXPENSE_WORDS) || has(text, "转账") || has(text, "汇款")) return -1;
  }
  return 0;
}

// The model's direction over all lines is the same whoever asks; ask once per reading.
class LazyModelDirection {
public:
  LazyModelDirection(const OcrLines& lines, const DirectionModel& model) : lines_(lines), model_(model) {}
  int get() {
    if (!done_) {
      value_ = model_direction(lines_, model_);
      done_ = true;
    }
    return value_;
  }

private:
  const OcrLines& lines_;
  const DirectionModel& model_;
  bool done_ = false;
  int value_ = 0;
};

struct DigitReading {
  std::optional<AmountResult> result;
  int own_direction = 0;  ///< what the amount's own line says (sign or word), 0 when silent
};

DigitReading numeric_amount(const OcrLines& lines, LazyModelDirection& model) {
  auto usable = [](const std::optional<MoneyMatch>& m) { return m && m->value > 0 && m->value <= MAX_DIGIT_AMOUNT; };
  struct Candidate {
    std::size_t index;
    std::string norm;
    MoneyMatch money;
  };
  double tallest = 0.0;
  for (const auto& line : lines) tallest = std::max(tallest, finite_or_zero(line.height));
  std::vector<Candidate> candidates;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& line = lines[i];
    if (finite_or_zero(line.confidence) < MIN_CONFIDENCE || line.text.empty() || has_false_word(line.text)) continue;
    std::string norm = normalize_ocr_digits(line.text);
    std::optional<MoneyMatch> money = find_money_yuan(norm);
    if (!usable(money)) money = find_money_decimal(norm);
    if (!usable(money)) continue;
    candidates.push_back({i, std::move(norm), *money});
  }
  // The headline amount: the tallest amount line, when it is printed large (as large as the
  // amount lines a long statement is cut at).
  double headline = 0.0;
  for (const auto& c : candidates) headline = std::max(headline, finite_or_zero(lines[c.index].height));
  if (!(headline >= HEADLINE_SHARE * tallest)) headline = 0.0;
  // Deduction and total rows are left out while another amount remains (a red packet's own
  // page shows nothing else).
  std::vector<bool> side(candidates.size(), false);
  for (std::size_t k = 0; k < candidates.size(); ++k) side[k] = side_row(lines, candidates[k].index);
  const bool keep_sides = std::all_of(side.begin(), side.end(), [](bool b) { return b; });

  DigitReading best;
  double best_score = -std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    const Candidate& c = candidates[k];
    const OcrLine& line = lines[c.index];
    if (side[k] && !keep_sides) continue;
    const double confidence = finite_or_zero(line.confidence);
    const double height = finite_or_zero(line.height);
    const bool detail_row = headline > 0 && height < HEADLINE_SHARE * headline;
    double score = confidence;
    if (!detail_row && (has(line.text, "¥") || has(line.text, "￥") || c.money.yuan)) score += 1.0;
    if (tallest > 0) score += 0.8 * height / tallest;
    if (std::fabs(height - tallest) <= 1e-6) score += 0.4;
    if (has(line.text, "价税")) score += 3.0;
    if (!(score > best_score)) continue;
    best_score = score;

    best.own_direction = line_direction(c.norm, c.money.text);
    int direction = best.own_direction;
    if (direction == 0) direction = status_direction(lines);
    if (direction == 0) direction = model.get();
    AmountResult result;
    result.value = std::fabs(c.money.value);
    result.text = trim_blanks(c.money.text);
    result.signed_value = signed_of(result.value, direction);
    result.confidence = confidence;
    best.result = result;
  }
  return best;
}

struct UpperGroup {
  std::string text;
  double height = 0.0;
};

// Recognition often breaks one capital-numeral amount over two lines; up to UPPER_GROUP_GAP
// unrelated lines between the pieces are tolerated and left out of the group text.
std::vector<UpperGroup> upper_groups(const OcrLines& lines) {
  std::vector<UpperGroup> groups;
  std::optional<UpperGroup> open;
  int gap = 0;
  for (const auto& line : lines) {
    if (finite_or_zero(line.confidence) < MIN_CONFIDENCE || line.text.empty()) continue;
    if (has_upper_char(line.text)) {
      if (!open) open = UpperGroup{};
      for (char32_t c : to_u32(line.text))
        if (c != U' ' && c != U'\u3000') open->text += to_utf8(std::u32string(1, c));
      open->height = std::max(open->height, finite_or_zero(line.height));
      gap = 0;
    } else {
      ++gap;
      if (open && gap > UPPER_GROUP_GAP) {
        groups.push_back(std::move(*open));
        open.reset();
        gap = 0;
      }
    }
  }
  if (open) groups.push_back(std::move(*open));
  return groups;
}

std::optional<AmountResult> upper_amount(const OcrLines& lines, LazyModelDirection& model) {
  std::optional<AmountResult> best;
  std::tuple<int, std::size_t, int, double> best_key{};
  for (const auto& group : upper_groups(lines)) {
    const bool tax_total = has(group.text, "价税");
    for (const auto& run : upper_run_regex().find_all(group.text)) {
      // A yuan character that opens a run ended the digits line before it (2.12元 / 贰元壹角贰分).
      std::u32string chars = to_u32(run.str());
      std::size_t lead = 0;
      while (lead < chars.size() && std::u32string_view(U"元圆圓").find(chars[lead]) != std::u32string_view::npos) ++lead;
      if (lead > 0 && chars.size() - lead < 3) continue;
      const std::string text = to_utf8(std::u32string_view(chars).substr(lead));
      const auto value = upper_candidate_value(text);
      if (!value || !std::isfinite(*value) || *value <= 0 || *value > UPPER_MAX) continue;
      const bool fragment = is_upper_fragment(text);
      const std::tuple<int, std::size_t, int, double> key{fragment ? 0 : 1, char_count(text), tax_total ? 1 : 0,
                                                          group.height};
      if (best && !(key > best_key)) continue;
      best_key = key;
      AmountResult result;
      result.value = *value;
      result.text = text;
      result.confidence = UPPER_CONFIDENCE;
      result.fragment = fragment;
      best = result;
    }
  }
  if (!best) return best;
  int direction = status_direction(lines);
  // A receipt's title names its side (收款回单); a receipt that lists both the payer and the
  // payee says nothing more by its other words (a business-type box such as 代发工资).
  for (const auto& line : lines) {
    if (direction != 0) break;
    if (has(line.text, "回单")) direction = line_direction(line.text, "");
  }
  const bool two_sided = std::any_of(lines.begin(), lines.end(), [](const OcrLine& l) { return has(l.text, "付款人"); }) &&
                         std::any_of(lines.begin(), lines.end(), [](const OcrLine& l) { return has(l.text, "收款人"); });
  for (const auto& line : lines) {
    if (direction != 0 || two_sided) break;
    if (!direction_label(line.text)) direction = line_direction(line.text, "");
  }
  if (direction == 0) direction = model.get();
  best->signed_value = signed_of(best->value, direction);
  return best;
}

std::optional<AmountResult> combine(const OcrLines& lines, LazyModelDirection& model) {
  if (lines.empty()) return std::nullopt;
  auto upper = upper_amount(lines, model);
  const DigitReading reading = numeric_amount(lines, model);
  const auto& digits = reading.result;
  if (!upper) return digits;
  // The same amount in digits with a sign of its own: that sign is the direction.
  if (digits && reading.own_direction != 0 && !amounts_disagree(upper->value, digits->value))
    upper->signed_value = signed_of(upper->value, reading.own_direction);
  if (digits && amounts_disagree(upper->value, digits->value)) {
    upper->alt_value = digits->value;
    upper->mismatch = true;
    if (upper->fragment) {
      AmountResult result = *digits;
      result.alt_value = upper->value;
      result.mismatch = false;
      result.fragment = true;
      get_logger("ocr")->info("大写只认到半截（'{}' = {}），已改用小写 {}", upper->text, format_fixed(upper->value, 2),
                              format_fixed(digits->value, 2));
      return result;
    }
  }
  return upper;
}

// Reads a member with the amount-entry field's conversion; unconvertible or non-finite numbers
// give the fallback.
Json member(const Json& entry, const std::string& name, const Json& fallback) {
  if (!entry.is_object()) return fallback;
  const auto it = entry.find(name);
  if (it == entry.end() || it->is_null()) return fallback;
  static const FieldSpec number_spec{"alt_value", "double", 0.0, true, false, false, ""};
  const FieldSpec* desc = nullptr;
  for (const auto& f : amount_fields())
    if (f.name == name) desc = &f;
  if (!desc) desc = &number_spec;
  try {
    Json value = coerce(*desc, *it);
    if (value.is_number_float() && !std::isfinite(value.get<double>())) return fallback;
    return value.is_null() ? fallback : value;
  } catch (const std::exception&) {
    return fallback;
  }
}

bool flag_member(const Json& entry, const std::string& name) {
  if (!entry.is_object()) return false;
  const auto it = entry.find(name);
  if (it == entry.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number()) return it->get<double>() != 0.0;
  return false;
}

bool any_matches(const OcrLines& lines, const Regex& re) {
  return std::any_of(lines.begin(), lines.end(), [&](const OcrLine& l) { return re.contains(l.text); });
}

}  // namespace

int line_direction(std::string_view line, std::string_view matched) {
  const std::string head = trim_blanks(matched);
  if (head.rfind("-", 0) == 0 || head.rfind("−", 0) == 0) return -1;
  if (head.rfind("+", 0) == 0) return 1;
  if (has_any(line, EXPENSE_WORDS)) return -1;
  if (has_any(line, INCOME_WORDS)) return 1;
  return 0;
}

std::string direction_excerpt(const std::string& text) {
  std::vector<std::string> kept;
  std::size_t total = 0;
  std::size_t start = 0;
  while (start <= text.size() && total < MODEL_TEXT_MAX) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = trim_blanks(std::string_view(text).substr(start, end - start));
    if (!line.empty() && has_any(line, DIRECTION_HINTS)) {
      total += char_count(line);
      kept.push_back(line);
    }
    start = end + 1;
  }
  return cut_chars(kept.empty() ? text : join(kept, " "), MODEL_TEXT_MAX);
}

int model_direction(const OcrLines& lines, const DirectionModel& model) {
  Json state = Json::object();
  state["ocr_text"] = direction_excerpt(joined(lines));
  std::optional<double> p;
  try {
    p = model ? model(DIRECTION_QUESTION, state) : noul(state, DIRECTION_QUESTION);
  } catch (const std::exception& error) {
    get_logger("ocr")->warn("判断方向的模型出错：{}", error.what());
  }
  if (!p || !std::isfinite(*p)) return 0;
  if (*p > MODEL_EXPENSE_ABOVE) return -1;
  if (*p < MODEL_INCOME_BELOW) return 1;
  return 0;
}

bool amounts_disagree(double a, double b) {
  a = std::fabs(a);
  b = std::fabs(b);
  if (!(a > 0) || !(b > 0) || !std::isfinite(a) || !std::isfinite(b)) return false;
  return std::fabs(a - b) > std::max(MISMATCH_ABS, MISMATCH_RATIO * std::max(a, b));
}

std::optional<AmountResult> parse_numeric_amount(const OcrLines& lines, const DirectionModel& model) {
  LazyModelDirection lazy(lines, model);
  return numeric_amount(lines, lazy).result;
}

std::optional<AmountResult> parse_upper_amount(const OcrLines& lines, const DirectionModel& model) {
  LazyModelDirection lazy(lines, model);
  return upper_amount(lines, lazy);
}

std::optional<AmountResult> parse_amount(const OcrLines& lines, const DirectionModel& model) {
  LazyModelDirection lazy(lines, model);
  return combine(lines, lazy);
}

int amount_check_code(const std::optional<AmountResult>& result) {
  if (!result) return 0;
  if (result->mismatch) return 1;
  if (result->fragment) return 2;
  return 0;
}

Json to_dict(const AmountResult& r) {
  Json out = Json::object();
  out["value"] = r.value;
  out["text"] = r.text;
  out["signed"] = r.signed_value;
  out["confidence"] = r.confidence;
  out["alt_value"] = r.alt_value;
  out["mismatch"] = r.mismatch;
  out["fragment"] = r.fragment;
  return out;
}

AmountResult from_dict(const Json& entry) {
  AmountResult r;
  r.value = member(entry, "value", 0.0).get<double>();
  r.text = member(entry, "text", "").get<std::string>();
  r.confidence = member(entry, "confidence", 0.0).get<double>();
  r.alt_value = member(entry, "alt_value", 0.0).get<double>();
  r.mismatch = flag_member(entry, "mismatch");
  r.fragment = flag_member(entry, "fragment");
  const Json missing;  // null
  const Json stored = member(entry, "signed", missing);
  if (stored.is_number()) {
    r.signed_value = stored.get<double>();
  } else {
    // Entries written before the direction was stored keep the sign their text shows.
    const std::string head = trim_blanks(r.text);
    if (head.rfind("+", 0) == 0)
      r.signed_value = std::fabs(r.value);
    else if (head.rfind("-", 0) == 0 || head.rfind("−", 0) == 0)
      r.signed_value = -std::fabs(r.value);
    else
      r.signed_value = 0.0;
  }
  return r;
}

std::pair<std::optional<AmountResult>, std::string> read_amount(const std::filesystem::path& path,
                                                                const ReadAmountOptions& options) {
  static const Regex period_comma(R"(\d{1,3}\.\d{3}\.\d{2})");
  static const Regex year_hint(R"((19|20)\d{2})");
  auto log = get_logger("ocr");
  const std::string name = path.filename().string();
  AmountCache* cache = options.cache_key.empty() ? nullptr : options.cache;

  std::string cached_txn;
  if (cache) {
    if (const auto entry = cache->get(options.cache_key)) {
      cached_txn = member(*entry, "txn", "").get<std::string>();
      const AmountResult hit = from_dict(*entry);
      if (hit.value != 0.0) {
        cache->count_hit();
        log->debug("金额命中缓存 {} → {}（原文 '{}'）", name, format_double(hit.value), hit.text);
        return {hit, cached_txn};
      }
    }
  }

  LineRecognizer recognize = options.recognize;
  if (!recognize) {
    if (!available()) return {std::nullopt, cached_txn};
    recognize = [](const std::filesystem::path& p, bool accurate) { return recognize_lines(p, OCR_MAX_SIDE, accurate); };
  }
  if (cache) cache->count_recognition();

  // A long statement shows several transaction cards; the item stands for the first one, so
  // only the lines above the first cut between cards are read.
  auto first_card = [&](OcrLines lines) {
    if (!options.long_image) return lines;
    const auto cuts = split_points(amount_spans(lines));
    if (cuts.empty()) return lines;
    std::erase_if(lines, [&](const OcrLine& l) { return l.center >= cuts.front(); });
    return lines;
  };
  const OcrLines fast = first_card(recognize(path, false));
  std::optional<OcrLines> accurate;
  auto accurate_lines = [&]() -> const OcrLines& {
    if (!accurate) accurate = first_card(recognize(path, true));
    return *accurate;
  };
  std::string txn = options.with_txn ? parse_txn(fast) : std::string();
  std::string when = parse_time(fast);
  auto fill_missing = [&](const OcrLines& lines, bool time_too) {
    if (options.with_txn && txn.empty()) txn = parse_txn(lines);
    if (time_too && when.empty()) when = parse_time(lines);
  };

  const DirectionModel& model = options.model;
  std::optional<AmountResult> result;
  if (options.need_accurate || any_matches(fast, period_comma)) {
    result = parse_amount(accurate_lines(), model);
    if (!result) result = parse_amount(fast, model);
    fill_missing(*accurate, true);
  } else {
    result = parse_amount(fast, model);
    if (!result) {
      result = parse_amount(accurate_lines(), model);
      fill_missing(*accurate, true);
    }
  }

  // A date the fast pass saw but could not read: the accurate lines usually can. The accurate
  // pass still runs at most once per image.
  if (when.empty() && any_matches(fast, year_hint)) {
    const OcrLines& lines = accurate_lines();
    when = parse_time(lines);
    fill_missing(lines, false);
  }
  // The counterparty depends on the direction: the payee of an expense, the payer of an income.
  const int direction = result ? (result->signed_value > 0 ? 1 : result->signed_value < 0 ? -1 : 0) : 0;
  std::string merchant = parse_merchant(fast, direction);
  if (merchant.empty() && accurate) merchant = parse_merchant(*accurate, direction);
  if (txn.empty()) txn = cached_txn;

  if (!result) {
    log->warn("读不出金额：{}（快速模式{}）", name, accurate ? " + 精确模式" : "");
  } else {
    log->info("读金额：{} → {} 方向={} 置信度={} 原文='{}'", name, format_double(result->value),
              format_double(result->signed_value), format_fixed(result->confidence, 2), result->text);
  }

  if (cache) {
    Json entry = result ? to_dict(*result) : Json::object({{"value", 0.0}, {"text", ""}});
    if (!txn.empty()) entry["txn"] = txn;
    entry["when"] = when;
    entry["merchant"] = merchant;
    const OcrLines& shown = accurate && !accurate->empty() ? *accurate : fast;
    entry["_text"] = cut_chars(joined(shown), CACHE_TEXT_MAX);
    if (result)
      cache->put(options.cache_key, std::move(entry));
    else
      cache->update_fields(options.cache_key, txn, when, merchant);
  }
  return {result, txn};
}

}  // namespace velmora
