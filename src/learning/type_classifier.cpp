/*
 * Names a screenshot's type, first from its measurements and later from its recognised text.
 * `classify` joins the rule name of `classify_name` with the key from `fingerprint`, then lets a
 * profile entry under that key replace the name. `type_from_text` starts from such a name and
 * returns a guess only when the words call for a different one; absent means keep. Both
 * fingerprint functions round through `bucket_px`, so a stored key and a freshly measured one
 * agree. The functions share nothing but constant tables and regexes.
 */
#include "learning/type_classifier.h"

#include <algorithm>
#include <cmath>

#include "core/regex.h"
#include "fields/invoice_fields.h"
#include "fields/transaction_fields.h"

namespace velmora {

namespace {

double round_to(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::nearbyint(value * scale) / scale;
}

// The lazy middle group leaves trailing white space to the last `\s*`; text of spaces alone gives
// an empty string.
std::string trim_space(std::string_view text) {
  static const Regex re(R"(^\s*([\s\S]*?)\s*$)");
  const auto m = re.match_whole(text);
  return m ? m->str(1) : std::string(text);
}

constexpr const char* BANK_RECEIPT_WORDS[] = {"电子回单", "回单", "凭证号", "转账凭证", "交易流水"};
// Fields of a bank transfer's detail page: the receiving bank and account, the counterparty's
// account name, the fee. Two of them make a bank transfer whatever its colours.
constexpr const char* BANK_TRANSFER_FIELDS[] = {"收款银行", "收款账号", "付款账户", "对方户名", "对方银行",
                                                "收款方户名", "入账账户", "付款账号", "手续费"};
constexpr int BANK_TRANSFER_MIN_FIELDS = 2;
// Rows and buttons of a shop's order page.
constexpr const char* ORDER_PAGE_WORDS[] = {"实付款", "实付金额", "商品总额", "再来一单", "下单时间", "订单信息", "订单详情", "申请开票"};
constexpr int ORDER_PAGE_MIN_WORDS = 2;

bool contains(std::string_view text, const char* word) { return text.find(word) != std::string_view::npos; }

}  // namespace

// A prefix test, so 其他渠道（深色） counts as a fallback too.
bool is_fallback_kind(const std::string& kind) {
  return std::any_of(std::begin(FALLBACK_TYPE_PREFIXES), std::end(FALLBACK_TYPE_PREFIXES),
                     [&](const char* prefix) { return kind.rfind(prefix, 0) == 0; });
}

std::optional<TextTypeGuess> type_from_text(const std::string& kind, std::string_view text) {
  if (text.empty()) return std::nullopt;
  // The length test comes first: for a shorter `kind` the subtraction would wrap around and
  // `compare` would throw.
  const bool dark = kind.size() >= std::string_view(DARK_SUFFIX).size() &&
                    kind.compare(kind.size() - std::string_view(DARK_SUFFIX).size(), std::string::npos, DARK_SUFFIX) == 0;
  auto named = [&](std::string name, double score) {
    if (dark) name += DARK_SUFFIX;
    return std::optional<TextTypeGuess>(TextTypeGuess{std::move(name), score});
  };
  // Counts how many of the listed words occur, not how often: 手续费 printed three times still counts
  // as one.
  auto count = [&](const auto& words) {
    return static_cast<int>(std::count_if(std::begin(words), std::end(words), [&](const char* w) { return contains(text, w); }));
  };
  const bool bank_transfer = count(BANK_TRANSFER_FIELDS) >= BANK_TRANSFER_MIN_FIELDS;

  // An invoice (its title and labels), a fiscal or toll receipt, a trip statement or a hotel
  // folio is that document whatever its colours or shape said: phone photos of paper invoices
  // are often landscape, red-stamped or blue-inked.
  if (const std::string document = document_kind(text); !document.empty()) {
    // The name is already right; absent tells the caller to keep it.
    if (kind == document) return std::nullopt;
    return TextTypeGuess{document, 0.8};
  }

  if (is_fallback_kind(kind)) {
    // The first match wins, from the most specific evidence to the least: payment brand, named
    // bank, receipt words, transfer fields. A brand score of 3 gives 0.8; from 4 up the cap of 0.9
    // holds.
    if (const auto [brand, score] = brand_from_text(text); !brand.empty())
      return TextTypeGuess{brand, std::min(0.9, 0.5 + 0.1 * score)};
    if (const auto [bank, hits] = bank_from_text(text); !bank.empty())
      return TextTypeGuess{bank + BANK_RECEIPT_SUFFIX, 0.75};
    if (std::any_of(std::begin(BANK_RECEIPT_WORDS), std::end(BANK_RECEIPT_WORDS),
                    [&](const char* w) { return contains(text, w); }))
      return TextTypeGuess{TYPE_BANK_RECEIPT, 0.6};
    if (bank_transfer) return TextTypeGuess{TYPE_BANK_RECEIPT, 0.6};
    return std::nullopt;
  }

  // Colours alone named the brand: a bank's or a shop's page in a similar colour.
  for (const auto& [brand, other] : {std::pair{TYPE_WECHAT, TYPE_ALIPAY}, std::pair{TYPE_ALIPAY, TYPE_WECHAT}}) {
    // Matched as a prefix, so the dark variant of a brand is examined as well.
    if (kind.rfind(brand, 0) != 0) continue;
    const int own_score = brand_score(text, brand);
    const int other_score = brand_score(text, other);
    // The other brand must reach the minimum and also beat this one; on a tie the colours keep
    // their say.
    if (other_score >= BRAND_MIN_SCORE && other_score > own_score)
      return named(other, std::min(0.9, 0.5 + 0.1 * other_score));
    // Enough words of either brand settle the matter. This has to stand before the transfer and
    // order tests, or a genuine payment page that lists a fee and a receiving account would be
    // renamed.
    if (own_score >= BRAND_MIN_SCORE || other_score >= BRAND_MIN_SCORE) return std::nullopt;
    if (bank_transfer) return named(TYPE_BANK_RECEIPT, 0.6);
    // Stricter than the test above: a single brand word, even below the minimum, keeps the page
    // from becoming an order page.
    if (own_score == 0 && other_score == 0 && count(ORDER_PAGE_WORDS) >= ORDER_PAGE_MIN_WORDS)
      return named(TYPE_OTHER, 0.5);
  }
  return std::nullopt;
}

// For example 1080 / 64 = 16.875 gives 17 and so 1088, while 2400 / 64 = 37.5 goes to the even 38
// and so 2432.
int bucket_px(double value) {
  if (!std::isfinite(value)) return 0;
  const double q = std::nearbyint(value / SIZE_BUCKET_PX);
  if (std::fabs(q) > 1e8) return 0;
  return static_cast<int>(q) * SIZE_BUCKET_PX;
}

// 1080x2340·H150 becomes 1088x2368·H150. Multiples of 64 map to themselves, so applying it again
// changes nothing, and X or × is written as x.
std::string bucket_fingerprint(std::string_view text) {
  static const Regex re(R"(^\s*(\d{2,5})\s*[xX×]\s*(\d{2,5})(.*)$)");
  const auto m = re.match_whole(text);
  if (!m) return std::string(text);
  const auto w = captured_integer(m->str(1));
  const auto h = captured_integer(m->str(2));
  if (!w || !h) return std::string(text);
  const int bw = bucket_px(static_cast<double>(*w));
  const int bh = bucket_px(static_cast<double>(*h));
  if (bw <= 0 || bh <= 0) return std::string(text);
  return std::to_string(bw) + "x" + std::to_string(bh) + m->str(3);
}

std::string fingerprint(const TypeFeatures& features) {
  std::string out = std::to_string(bucket_px(features.width)) + "x" + std::to_string(bucket_px(features.height));
  if (features.band_sat > 0.12) {
    // A hue of 147.3 gives 14.73, rounded to 15, and so H150.
    const int hue = static_cast<int>(std::nearbyint(features.band_hue / 10.0)) * 10;
    out += "\u00B7H" + std::to_string(hue);
  }
  return out;
}

// Colour is tested before shape, so a landscape picture with enough WeChat Pay green is still
// 微信支付. The fourth brand of the table has no rule and falls through to the shape tests.
std::string classify_name(const TypeFeatures& f) {
  std::string name;
  if (f.brand == TYPE_WECHAT && f.brand_share > BRAND_MIN_SHARE) name = TYPE_WECHAT;
  else if (f.brand == TYPE_ALIPAY && f.brand_share > BRAND_MIN_SHARE) name = TYPE_ALIPAY;
  else if (f.brand == BRAND_COLORS[2].key && f.brand_share > BANK_MIN_SHARE) name = TYPE_BANK;
  else if (f.is_landscape) name = TYPE_BANK;
  else if (f.is_long) name = TYPE_LONG;
  else name = TYPE_OTHER;
  if (f.dark) name += DARK_SUFFIX;
  return name;
}

TypeGuess classify(const TypeFeatures& f, const Json* profile) {
  TypeGuess guess{classify_name(f), fingerprint(f), 0.0};
  double score = 0.4;
  // Here shape goes before colour, unlike in `classify_name`: a long picture in WeChat Pay green
  // is named 微信支付 but scores 0.85. For a payment brand, a share of 0.05 gives 0.6 + 0.2 = 0.8.
  if (f.is_landscape) score = 0.9;
  else if (f.is_long) score = 0.85;
  else if ((f.brand == TYPE_WECHAT || f.brand == TYPE_ALIPAY) && f.brand_share > BRAND_MIN_SHARE)
    score = std::min(0.95, 0.6 + 4.0 * f.brand_share);
  else if (f.brand == BRAND_COLORS[2].key && f.brand_share > BANK_MIN_SHARE)
    score = std::min(0.9, 0.5 + 4.0 * f.brand_share);
  else if (f.is_phone) score = 0.5;
  if (profile && profile->is_object()) {
    const auto it = profile->find(guess.fingerprint);
    if (it != profile->end() && it->is_object()) {
      // The entry's existence is enough for the bonus; a missing or empty name only leaves the
      // rule name in place.
      score = std::min(1.0, score + 0.05);
      const auto name = it->find("name");
      if (name != it->end() && name->is_string() && !name->get_ref<const std::string&>().empty())
        guess.name = name->get<std::string>();
    }
  }
  guess.score = round_to(score, 3);
  return guess;
}

std::string type_family(std::string_view name) {
  static const Regex note(R"([（(【\[〔][^）)】\]〕]*[）)】\]〕]\s*$)");
  const std::string trimmed = trim_space(name);
  if (trimmed.empty()) return trimmed;
  std::string text = trimmed;
  // Peels one trailing note per round, so several in a row all go. It stops before the name would
  // become empty: a name that is nothing but （深色） stays whole.
  for (;;) {
    const auto m = note.search(text);
    if (!m) break;
    const std::string shorter = trim_space(std::string_view(text).substr(0, m->begin()));
    if (shorter.empty() || shorter == text) break;
    text = shorter;
  }
  // Separators are tried in this order, not by their position in the text: a|b·c gives a|b. One
  // with nothing before it is passed over.
  for (const char* sep : {"\u00B7", "\u30FB", "|"}) {
    const auto pos = text.find(sep);
    if (pos == std::string::npos) continue;
    const std::string before = trim_space(std::string_view(text).substr(0, pos));
    if (!before.empty()) {
      text = before;
      break;
    }
  }
  return text.empty() ? trimmed : text;
}

}  // namespace velmora
