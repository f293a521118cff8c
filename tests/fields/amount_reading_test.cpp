/*
 * Pins down how the recognised lines of one picture become an amount with a direction, and how
 * that reading is cached. Tables of hand-made lines go through check_rows into parse_amount, each
 * table covering one group of rules, and smaller tests cover the helpers and the stored form of a
 * result. The ReadAmount tests drive read_amount with a FakeRecognizer whose fast and accurate
 * lines differ, so the result shows which level supplied it. Its run counters and the cache entry
 * left behind show the path taken.
 */
#include "fields/amount_reading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json_values.h"
#include "core/text_utf8.h"

namespace velmora {
namespace {

// A line of body text unless `height` says otherwise.
OcrLine line(const std::string& text, double height = 0.02, double confidence = 0.95) {
  // The last value is the vertical centre. Lines made here all sit at 0.5, so only text, height,
  // confidence and their order in the list set them apart.
  return OcrLine{text, confidence, height, 0.5};
}

// A line at its place on the page: vertical centre `y` and height `height`, as recognition
// reports them.
OcrLine at(const std::string& text, double y, double height = 0.022) { return OcrLine{text, 0.95, height, y}; }

DirectionModel no_model() {
  // An empty optional means the model gave no answer, which leaves the direction to signs, words
  // and the default.
  return [](const std::string&, const Json&) { return std::optional<double>(); };
}

DirectionModel model_saying(double p) {
  // The number is the likelihood of an expense: 0.9 leads to a negative amount and 0.1 to a
  // positive one. It is captured by value because the callable outlives this function's parameter.
  return [p](const std::string&, const Json&) { return std::optional<double>(p); };
}

// What one row must produce. The value carries no sign; signed_value repeats it with the
// direction, negative for an expense. The remaining fields default to a reading without any
// conflict, so rows name them only when capitals and digits differ or the capitals are incomplete.
struct Expect {
  double value;
  double signed_value;
  std::string text;
  // The reading that lost when capitals and digits disagree, or 0 when there is no disagreement to
  // report.
  double alt_value = 0.0;
  bool mismatch = false;
  // Set when the chosen or rejected capitals begin with a unit such as 拾, a sign that their front
  // part was lost.
  bool fragment = false;
};

struct Row {
  const char* name;
  OcrLines lines;
  // Left empty when parse_amount must find no amount at all in the lines.
  std::optional<Expect> expected;
  // Rows without a model of their own get a silent one, so an amount with neither sign nor
  // direction word falls to the default, an expense.
  DirectionModel model = no_model();
};

void check_rows(const std::vector<Row>& rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto got = parse_amount(row.lines, row.model);
    // A fatal assertion leaves check_rows at once, so the rows after a failed one are not tried.
    // It also guards the reads of row.expected below, which are valid only when both sides hold a
    // value.
    ASSERT_EQ(got.has_value(), row.expected.has_value());
    if (!got) continue;
    EXPECT_DOUBLE_EQ(got->value, row.expected->value);
    EXPECT_DOUBLE_EQ(got->signed_value, row.expected->signed_value);
    EXPECT_EQ(got->text, row.expected->text);
    EXPECT_DOUBLE_EQ(got->alt_value, row.expected->alt_value);
    EXPECT_EQ(got->mismatch, row.expected->mismatch);
    EXPECT_EQ(got->fragment, row.expected->fragment);
  }
}

// The direction is settled in steps: a sign on the amount comes before the model, and without sign
// or word the model decides. A score of 0.1 makes 35.00 income and 0.9 makes it an expense, while
// 0.5 is too unsure and leaves the default expense. The text keeps the sign and currency mark as
// recognised, so U+2212 is not turned into a plain minus.
TEST(AmountReading, DigitsSignsAndDirectionWords) {
  check_rows({
      {"a minus sign is an expense", {line("和味小馆"), line("-35.00", 0.05)}, Expect{35, -35, "-35.00"}},
      {"the minus sign U+2212 is an expense", {line("−800.00", 0.05)}, Expect{800, -800, "−800.00"}},
      {"a plus sign is income", {line("+88.00", 0.05)}, Expect{88, 88, "+88.00"}},
      {"an income word decides", {line("收款 50.00")}, Expect{50, 50, "50.00"}},
      {"expense words are tested before income words", {line("退款 支付 12.00")}, Expect{12, -12, "12.00"}},
      {"no sign, no word, no model counts as an expense", {line("35.00", 0.05)}, Expect{35, -35, "35.00"}},
      {"the model settles a silent line: income below 0.3",
       {line("35.00", 0.05), line("转账")}, Expect{35, 35, "35.00"}, model_saying(0.1)},
      {"the model settles a silent line: expense above 0.7",
       {line("35.00", 0.05)}, Expect{35, -35, "35.00"}, model_saying(0.9)},
      {"an unsure model leaves an expense", {line("35.00", 0.05)}, Expect{35, -35, "35.00"}, model_saying(0.5)},
      {"a sign beats the model", {line("+35.00", 0.05)}, Expect{35, 35, "+35.00"}, model_saying(0.99)},
      {"yuan sign kept in the text", {line("¥25.52", 0.05)}, Expect{25.52, -25.52, "¥25.52"}},
      {"surrounding blanks trimmed from the text", {line("付款金额  ￥ 7.60 ")}, Expect{7.6, -7.6, "￥ 7.60"}},
  });
}

// Without 元 an amount needs exactly two decimals, so 12.5 is passed over for 3.20 while 12.5元 is
// accepted. The returned text is partly normalised: O.5O元 becomes 0.50元 and a full-width stop or
// comma becomes ASCII, but full-width digits stay as they were. The upper limit is inclusive:
// 10,000,000.00 is read and one cent more is not. In the rows with a skipped line, a second amount
// proves that the search goes on.
TEST(AmountReading, DigitForms) {
  check_rows({
      {"yuan with one decimal", {line("12.5元")}, Expect{12.5, -12.5, "12.5元"}},
      {"yuan without decimals", {line("共计 1280元")}, Expect{1280, -1280, "1280元"}},
      {"two decimals needed without yuan", {line("12.5"), line("3.20")}, Expect{3.2, -3.2, "3.20"}},
      {"comma grouping", {line("-1,280.00", 0.05)}, Expect{1280, -1280, "-1,280.00"}},
      {"comma grouping with yuan", {line("+1,674.14元", 0.05)}, Expect{1674.14, 1674.14, "+1,674.14元"}},
      {"letters misread as digits", {line("O.5O元")}, Expect{0.5, -0.5, "0.50元"}},
      {"full-width stop and comma", {line("-1，280．00", 0.05)}, Expect{1280, -1280, "-1,280.00"}},
      {"full-width digits are read", {line("-１２.５０", 0.05)}, Expect{12.5, -12.5, "-１２.５０"}},
      {"a third decimal is no amount", {line("12345.678")}, std::nullopt},
      {"dates and times are no amounts", {line("2026-09-11 07:46:38")}, std::nullopt},
      {"zero is no amount", {line("0.00", 0.05)}, std::nullopt},
      {"above ten million is no amount", {line("10000000.01", 0.05)}, std::nullopt},
      {"exactly ten million is", {line("10,000,000.00", 0.05)}, Expect{10000000, -10000000, "10,000,000.00"}},
      {"a number too long for a double is no amount",
       {line(std::string(400, '9') + ".00", 0.05), line("-2.00")}, Expect{2, -2, "-2.00"}},
      {"lines with false words are skipped", {line("余额 1,000.00", 0.05), line("-3.00")}, Expect{3, -3, "-3.00"}},
      {"discount lines are skipped", {line("优惠 -5.00"), line("-20.00")}, Expect{20, -20, "-20.00"}},
      {"low confidence lines are skipped", {line("-9.00", 0.05, 0.2), line("-1.00")}, Expect{1, -1, "-1.00"}},
      {"a nan confidence is no confidence", {line("-9.00", 0.05, std::nan("")), line("-1.00")}, Expect{1, -1, "-1.00"}},
      {"no lines", {}, std::nullopt},
  });
}

// Height decides first, but a currency mark can outweigh it among lines of similar size. At height
// 0.04 against 0.05 the line with ¥ wins; at 0.03 against 0.06 it counts as a detail row and
// loses. The 价税合计 line wins even at 0.02 against 0.05. Within a single line the 元 form is searched
// before the two-decimal form, so 单价 3.00 合计 8元 gives 8.
TEST(AmountReading, DigitScoring) {
  check_rows({
      {"the tallest line wins", {line("8.00"), line("-123.45", 0.06), line("2.00")}, Expect{123.45, -123.45, "-123.45"}},
      {"a yuan sign outweighs height among lines of like size", {line("-9.00", 0.05), line("¥9.50", 0.04)},
       Expect{9.5, -9.5, "¥9.50"}},
      {"a yuan sign on a detail row does not beat the headline", {line("-9.00", 0.06), line("¥9.50", 0.03)},
       Expect{9, -9, "-9.00"}},
      {"the tax-inclusive total wins", {line("¥100.00", 0.05), line("价税合计 ¥113.00", 0.02)},
       Expect{113, -113, "¥113.00"}},
      {"the earlier line wins a tie", {line("-1.00", 0.05), line("-2.00", 0.05)}, Expect{1, -1, "-1.00"}},
      {"the 元 pattern is tried first on a line", {line("单价 3.00 合计 8元")}, Expect{8, -8, "8元"}},
      {"yuan before decimals on the same line", {line("应付 5元 实付 3.00")}, Expect{5, -5, "5元"}},
  });
}

// Capitals may be broken over lines, so pieces are joined across a short gap: 壹仟叁佰柒 and 拾柒圆伍角整
// give 1377.5. With three lines between them only the second piece is left, which reads 17.5 and
// is marked a fragment. A fragment yields to digits that disagree, with its 17.5 kept in
// alt_value. Complete capitals win instead: 94000 stands against 9400, the digits go to alt_value
// and mismatch is set. Completeness also comes before length, so 贰元整 beats 拾万零叁佰元整.
TEST(AmountReading, CapitalNumerals) {
  check_rows({
      {"capitals broken over two lines with one unrelated line between",
       {line("壹仟叁佰柒"), line("收款人 赵钱"), line("拾柒圆伍角整")}, Expect{1377.5, -1377.5, "壹仟叁佰柒拾柒圆伍角整", 0, false, false}},
      {"three unrelated lines break the group",
       {line("壹仟叁佰柒"), line("甲"), line("乙"), line("丙"), line("拾柒圆伍角整")},
       Expect{17.5, -17.5, "拾柒圆伍角整", 0, false, true}},
      {"a capital fragment that disagrees gives way to the digits",
       {line("拾柒圆伍角整"), line("¥1,377.50", 0.04)}, Expect{1377.5, -1377.5, "¥1,377.50", 17.5, false, true}},
      {"complete capitals that disagree are kept and marked",
       {line("玖万肆仟圆整"), line("¥9400.00", 0.04)}, Expect{94000, -94000, "玖万肆仟圆整", 9400, true, false}},
      {"a difference of 0.4 is no disagreement",
       {line("壹佰元肆角"), line("¥100.00", 0.04)}, Expect{100.4, -100.4, "壹佰元肆角"}},
      {"capitals with jiao and fen", {line("人民币壹佰零伍元陆角柒分")}, Expect{105.67, -105.67, "壹佰零伍元陆角柒分"}},
      {"capital direction from the first line with a word",
       {line("转入"), line("叁拾元整")}, Expect{30, 30, "叁拾元整"}},
      {"a complete run beats a longer fragment",
       {line("贰元整"), line("甲"), line("乙"), line("丙"), line("拾万零叁佰元整")}, Expect{2, -2, "贰元整", 0, false, false}},
      {"a longer complete run beats a shorter one",
       {line("贰元整"), line("甲"), line("乙"), line("丙"), line("叁佰元整")}, Expect{300, -300, "叁佰元整"}},
      {"the tax-inclusive group wins among equals",
       {line("贰拾元整"), line("甲"), line("乙"), line("丙"), line("价税合计叁拾元整")}, Expect{30, -30, "叁拾元整"}},
      {"spaces inside capitals are removed",
       {line("壹 仟\u3000元整")}, Expect{1000, -1000, "壹仟元整"}},
  });
}

// Layouts that the plain scoring read wrong: each row is the recognised lines of one picture.
TEST(AmountReading, RealLayouts) {
  // Positions matter here: a label and its amount are separate lines at nearly the same height on
  // the page, such as 红包 at 0.345 and -¥3.00 at 0.348, and that pairing marks the amount as a
  // discount. Capitals carry no sign, so they borrow it from equal digits: -789.67 makes
  // 柒佰捌拾玖元陆角柒分 an expense. A receipt naming both payer and payee stays at the default expense
  // although 代发工资 appears, whereas 收款回单 in its title makes it income.
  check_rows({
      {"a red packet row's yuan sign does not beat the taller headline",
       {at("鑫青烘焙", 0.171), at("-109.41", 0.222, 0.034), at("交易成功", 0.270), at("订单金额", 0.311),
        at("112.41", 0.312), at("红包", 0.345), at("-¥3.00", 0.348, 0.024)},
       Expect{109.41, -109.41, "-109.41"}},
      {"a discount row beside its label is no payment even without a headline",
       {at("-35.47", 0.3), at("红包", 0.483), at("-¥10.00", 0.483)}, Expect{35.47, -35.47, "-35.47"}},
      {"a red packet's own page keeps its amount", {at("微信红包", 0.2), at("红包 ¥5.00", 0.3), at("红包 ¥2.00", 0.5)},
       Expect{5, -5, "¥5.00"}},
      {"a day's running total does not beat the received amount",
       {at("+199.67", 0.278, 0.038), at("汇总", 0.478, 0.027), at("今日第8笔收款，共计￥771.74", 0.479, 0.026)},
       Expect{199.67, 199.67, "+199.67"}},
      {"capitals after a digits line ending in 元 are read without that 元",
       {at("转账成功", 0.255), at("2.12元", 0.319, 0.047), at("贰元壹角贰分", 0.364)},
       Expect{2.12, -2.12, "贰元壹角贰分"}},
      {"the sign of the same amount in digits is the capitals' direction",
       {at("汇款成功", 0.256), at("-789.67", 0.307, 0.034), at("人民币柒佰捌拾玖元陆角柒分", 0.347), at("收款人", 0.407),
        at("贾鑫轩", 0.408)},
       Expect{789.67, -789.67, "柒佰捌拾玖元陆角柒分"}},
      {"a transfer without sign that came in: its status says so",
       {at("转入成功", 0.231), at("¥7.60", 0.283, 0.035), at("付款人", 0.365), at("龙嘉", 0.366)},
       Expect{7.6, 7.6, "¥7.60"}},
      {"a transfer without sign that went out: its status says so",
       {at("转账成功", 0.263), at("￥ 54513.85", 0.325, 0.037), at("人民币伍万肆仟伍佰壹拾叁元捌角伍分", 0.372),
        at("收款方户名", 0.438), at("林诺欣", 0.438)},
       Expect{54513.85, -54513.85, "伍万肆仟伍佰壹拾叁元捌角伍分"}},
      {"a receipt naming payer and payee takes no direction from a business-type box",
       {at("长沙银行网上银行电子回单", 0.173), at("付款人", 0.262), at("收款人", 0.260), at("代发工资", 0.369),
        at("人民币壹万柒仟肆佰叁拾贰元捌角贰分", 0.383), at("￥17,432.82", 0.426)},
       Expect{17432.82, -17432.82, "壹万柒仟肆佰叁拾贰元捌角贰分"}},
      {"a receipt's title names its side",
       {at("中国银行收款回单", 0.175), at("付款人", 0.265), at("收款人", 0.264), at("人民币伍拾叁元肆角捌分", 0.387),
        at("¥53.48", 0.430)},
       Expect{53.48, 53.48, "伍拾叁元肆角捌分"}},
  });
}

// A disagreement needs a gap that is large both in yuan and in proportion. 100 against 111 still
// agrees and 112 does not, yet 1.0 against 1.5 agrees because half a yuan is too little to matter.
// A zero or non-finite side means there is nothing to compare, so the answer is false.
TEST(AmountReading, Disagreement) {
  EXPECT_FALSE(amounts_disagree(100.0, 100.4));
  EXPECT_FALSE(amounts_disagree(100.0, 111.0));
  EXPECT_TRUE(amounts_disagree(100.0, 112.0));
  EXPECT_FALSE(amounts_disagree(1.0, 1.5));
  EXPECT_TRUE(amounts_disagree(1.0, 1.6));
  EXPECT_FALSE(amounts_disagree(1000.0, 1090.0));
  EXPECT_TRUE(amounts_disagree(1000.0, 1120.0));
  EXPECT_TRUE(amounts_disagree(-94000.0, 9400.0));
  EXPECT_FALSE(amounts_disagree(0.0, 50.0));
  EXPECT_FALSE(amounts_disagree(std::nan(""), 50.0));
  EXPECT_FALSE(amounts_disagree(INFINITY, 50.0));
}

TEST(AmountReading, CheckCode) {
  AmountResult r;
  EXPECT_EQ(amount_check_code(std::nullopt), 0);
  EXPECT_EQ(amount_check_code(r), 0);
  r.fragment = true;
  EXPECT_EQ(amount_check_code(r), 2);
  // Both flags are now set, and the code changes from 2 to 1: a mismatch takes precedence over a
  // fragment.
  r.mismatch = true;
  EXPECT_EQ(amount_check_code(r), 1);
}

TEST(AmountReading, DirectionExcerpt) {
  // Only lines with a direction word are kept, trimmed and joined by single spaces, so the shop
  // name and 其他 drop out. When no line has such a word, the text is used as it is.
  EXPECT_EQ(direction_excerpt("和味小馆\n  付款成功  \n其他\n收款方 张三"), "付款成功 收款方 张三");
  EXPECT_EQ(direction_excerpt("没有方向词"), "没有方向词");
  std::string many;
  // Thirty lines of ten characters are more than the model may be given, so the excerpt is cut to
  // exactly MODEL_TEXT_MAX. The limit counts characters, not UTF-8 bytes.
  for (int i = 0; i < 30; ++i) many += "支付一二三四五六七八\n";
  EXPECT_EQ(char_count(direction_excerpt(many)), MODEL_TEXT_MAX);
  Json seen;
  // Records the state passed to the model, so the test can check both the question asked and the
  // text sent with it.
  const auto spy = [&seen](const std::string& question, const Json& state) {
    seen = state;
    EXPECT_EQ(question, DIRECTION_QUESTION);
    return std::optional<double>(0.8);
  };
  // A score of 0.8 is above the expense bound of 0.7, which gives -1.
  EXPECT_EQ(model_direction({line("转账 12.00")}, spy), -1);
  EXPECT_EQ(seen["ocr_text"], "转账 12.00");
}

// Entries read back from a cache may lack fields or hold the wrong type, and from_dict must still
// give finite numbers. A missing, null or unconvertible signed value is worked out from the sign
// in the text: value 35.0 with " −35.00" gives -35. Without a sign there it becomes 0, which means
// unknown, and not the default expense that parse_amount would choose.
TEST(AmountReading, StoredEntries) {
  struct EntryRow {
    const char* name;
    std::string json;
    double value;
    std::string text;
    double signed_value;
    double alt_value;
  };
  const std::vector<EntryRow> rows = {
      {"income sign inferred from the text", R"({"value": 88.0, "text": "+88.00"})", 88, "+88.00", 88, 0},
      {"expense sign inferred from the text", R"({"value": 35.0, "text": " −35.00"})", 35, " −35.00", -35, 0},
      {"no sign in the text gives 0", R"({"value": 35.0, "text": "35.00"})", 35, "35.00", 0, 0},
      {"a null signed is inferred", R"({"value": 5.0, "text": "+5.00", "signed": null})", 5, "+5.00", 5, 0},
      {"an unconvertible signed is inferred", R"({"value": 5.0, "text": "-5", "signed": "x"})", 5, "-5", -5, 0},
      {"a stored signed is kept", R"({"value": 5.0, "text": "5.00", "signed": 5.0})", 5, "5.00", 5, 0},
      {"an unconvertible alt_value is 0", R"({"value": 5.0, "alt_value": [1]})", 5, "", 0, 0},
      {"a numeric text value is read", R"({"value": "12.5", "text": "12.5元"})", 12.5, "12.5元", 0, 0},
      {"a value too large for a double counts as missing", R"({"value": 1e400, "text": "+1"})", 0, "+1", 0, 0},
      {"a nan text value counts as missing", R"({"value": "nan", "text": "x"})", 0, "x", 0, 0},
      {"not an object", R"([1, 2])", 0, "", 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Json entry;
    try {
      entry = parse_json(row.json);
    } catch (const std::exception&) {
      // The parser may refuse 1e400 outright. The row is then built with infinity instead, so
      // from_dict still meets a value that is not finite. This replacement matches the
      // expectations of that row alone.
      entry = Json::object({{"value", std::numeric_limits<double>::infinity()}, {"text", "+1"}});
    }
    const AmountResult r = from_dict(entry);
    EXPECT_DOUBLE_EQ(r.value, row.value);
    EXPECT_EQ(r.text, row.text);
    EXPECT_DOUBLE_EQ(r.signed_value, row.signed_value);
    EXPECT_DOUBLE_EQ(r.alt_value, row.alt_value);
    EXPECT_TRUE(std::isfinite(r.value));
  }
  // The values follow the field order of AmountResult: value, text, signed value, confidence,
  // alternative value, mismatch, fragment.
  AmountResult full{1377.5, "¥1,377.50", -1377.5, 0.9, 17.5, false, true};
  const Json dict = to_dict(full);
  std::vector<std::string> keys;
  for (auto it = dict.begin(); it != dict.end(); ++it) keys.push_back(it.key());
  // The comparison includes order, so the keys must come out in the order they were inserted and
  // not sorted.
  EXPECT_EQ(keys, (std::vector<std::string>{"value", "text", "signed", "confidence", "alt_value", "mismatch", "fragment"}));
  const AmountResult back = from_dict(dict);
  EXPECT_EQ(back.text, full.text);
  EXPECT_DOUBLE_EQ(back.signed_value, full.signed_value);
  EXPECT_DOUBLE_EQ(back.alt_value, 17.5);
  EXPECT_TRUE(back.fragment);
  EXPECT_FALSE(back.mismatch);
}

// A recogniser that hands out fixed lines per level and counts its runs.
struct FakeRecognizer {
  OcrLines fast;
  OcrLines accurate;
  int fast_runs = 0;
  int accurate_runs = 0;
  // The callable keeps a pointer to this object, so the recogniser must outlive every read that
  // uses it; in return the counters can be checked afterwards. The path is ignored, which is why
  // the tests can pass a made-up one.
  LineRecognizer callable() {
    return [this](const std::filesystem::path&, bool is_accurate) {
      if (is_accurate) {
        ++accurate_runs;
        return accurate;
      }
      ++fast_runs;
      return fast;
    };
  }
};

// The cache is passed as a pointer and may be null, which runs a read without any cache. The
// silent model keeps the direction dependent on the lines alone.
ReadAmountOptions options_for(FakeRecognizer& ocr, AmountCache* cache, const std::string& key = "ocr13:abc") {
  ReadAmountOptions o;
  o.cache = cache;
  o.cache_key = key;
  o.recognize = ocr.callable();
  o.model = no_model();
  return o;
}

// The fast lines hold amount, time, number and merchant, so no accurate pass is needed. The
// transaction number stands on the line after its label, and its groups are joined: 4200 0379 2420
// 2603 becomes 4200037924202603.
TEST(ReadAmount, FastPassReadsEverythingAndStoresTheEntry) {
  FakeRecognizer ocr;
  ocr.fast = {line("和味小馆"), line("-35.00", 0.05), line("支付时间 2026年3月14日 16:02:35"),
              line("交易单号"), line("4200 0379 2420 2603"), line("商户全称 厦门和味餐饮管理有限公司")};
  AmountCache cache;
  const auto [result, txn] = read_amount("/x/a.png", options_for(ocr, &cache));
  ASSERT_TRUE(result);
  EXPECT_DOUBLE_EQ(result->signed_value, -35);
  EXPECT_EQ(txn, "4200037924202603");
  EXPECT_EQ(ocr.fast_runs, 1);
  EXPECT_EQ(ocr.accurate_runs, 0);
  const auto entry = cache.get("ocr13:abc");
  ASSERT_TRUE(entry);
  std::vector<std::string> keys;
  for (auto it = entry->begin(); it != entry->end(); ++it) keys.push_back(it.key());
  // The seven fields of the amount come first, followed by those read from the rest of the picture
  // and the recognised text itself.
  EXPECT_EQ(keys, (std::vector<std::string>{"value", "text", "signed", "confidence", "alt_value", "mismatch",
                                            "fragment", "txn", "when", "merchant", "_text"}));
  // Month and day are padded to two digits and the Chinese date marks are replaced, giving one
  // fixed form.
  EXPECT_EQ((*entry)["when"], "2026-03-14 16:02:35");
  EXPECT_EQ((*entry)["merchant"], "厦门和味餐饮管理有限公司");
  EXPECT_EQ((*entry)["_text"].get<std::string>().rfind("和味小馆\n-35.00\n", 0), 0u);
  EXPECT_EQ(cache.recognitions(), 1u);
}

TEST(ReadAmount, CacheHitRunsNoRecognition) {
  FakeRecognizer ocr;
  // These lines differ from the cached amount on purpose: a result of 88 can only come from the
  // entry. It has no signed value, so the plus sign in its text supplies the direction.
  ocr.fast = {line("-1.00")};
  AmountCache cache(parse_json(R"({"ocr13:abc": {"value": 88.0, "text": "+88.00", "txn": "T123"}})"));
  const auto [result, txn] = read_amount("/x/a.png", options_for(ocr, &cache));
  ASSERT_TRUE(result);
  EXPECT_DOUBLE_EQ(result->signed_value, 88);
  EXPECT_EQ(txn, "T123");
  EXPECT_EQ(ocr.fast_runs + ocr.accurate_runs, 0);
  EXPECT_EQ(cache.hits(), 1u);
}

// A stored value of 0 counts as no reading, so recognition runs again. The new lines contain no
// transaction number, and T123 must then survive from the old entry.
TEST(ReadAmount, ZeroValueEntryIsReadAgainAndKeepsItsTransactionNumber) {
  FakeRecognizer ocr;
  ocr.fast = {line("-6.40", 0.05)};
  AmountCache cache(parse_json(R"({"ocr13:abc": {"value": 0.0, "text": "", "txn": "T123"}})"));
  const auto [result, txn] = read_amount("/x/a.png", options_for(ocr, &cache));
  ASSERT_TRUE(result);
  EXPECT_DOUBLE_EQ(result->value, 6.4);
  EXPECT_EQ(txn, "T123");
  EXPECT_EQ(ocr.fast_runs, 1);
}

TEST(ReadAmount, PeriodReadAsCommaForcesTheAccuratePass) {
  FakeRecognizer ocr;
  // Two full stops in 1.280.00 suggest that a comma was misread. The fast amount cannot be relied
  // on, so the accurate lines replace it and are also the text that gets stored.
  ocr.fast = {line("1.280.00", 0.05)};
  ocr.accurate = {line("-1,280.00", 0.05)};
  AmountCache cache;
  const auto [result, txn] = read_amount("/x/a.png", options_for(ocr, &cache));
  ASSERT_TRUE(result);
  EXPECT_DOUBLE_EQ(result->value, 1280);
  EXPECT_EQ(ocr.accurate_runs, 1);
  EXPECT_EQ((*cache.get("ocr13:abc"))["_text"], "-1,280.00");
}

TEST(ReadAmount, DemandedAccuracyFallsBackToTheFastLines) {
  FakeRecognizer ocr;
  ocr.fast = {line("-12.00", 0.05)};
  // The accurate lines hold no amount, so the 12.00 from the fast lines has to be used even though
  // accuracy was demanded.
  ocr.accurate = {line("交易成功")};
  auto options = options_for(ocr, nullptr);
  options.need_accurate = true;
  const auto [result, txn] = read_amount("/x/a.png", options);
  ASSERT_TRUE(result);
  EXPECT_DOUBLE_EQ(result->value, 12);
  EXPECT_EQ(ocr.accurate_runs, 1);
}

// Without an amount in the fast lines the accurate pass runs, and its lines also supply the
// number, time and merchant.
TEST(ReadAmount, FastWithoutAmountEscalatesOnceAndFillsMissingFields) {
  FakeRecognizer ocr;
  ocr.fast = {line("交易成功"), line("2026")};
  ocr.accurate = {line("-8.00", 0.05), line("2026-01-02 03:04"), line("订单号 ABCD12345678"), line("收款方 老王面馆")};
  AmountCache cache;
  const auto [result, txn] = read_amount("/x/a.png", options_for(ocr, &cache));
  ASSERT_TRUE(result);
  EXPECT_EQ(txn, "ABCD12345678");
  EXPECT_EQ(ocr.accurate_runs, 1);  // the date retry reuses the accurate lines
  const auto entry = cache.get("ocr13:abc");
  // The picture shows no seconds, so they are filled in as 00.
  EXPECT_EQ((*entry)["when"], "2026-01-02 03:04:00");
  EXPECT_EQ((*entry)["merchant"], "老王面馆");
}

TEST(ReadAmount, DateRetryRunsTheAccuratePassForTheTimeAlone) {
  FakeRecognizer ocr;
  // The amount is readable, but a letter l and a letter O spoil the date. That alone is enough to
  // start an accurate pass, which here returns only the time.
  ocr.fast = {line("-8.00", 0.05), line("2026-0l-02 O3:04")};
  ocr.accurate = {line("2026-01-02 03:04:05")};
  AmountCache cache;
  read_amount("/x/a.png", options_for(ocr, &cache));
  EXPECT_EQ(ocr.accurate_runs, 1);
  EXPECT_EQ((*cache.get("ocr13:abc"))["when"], "2026-01-02 03:04:05");
}

// Without an amount there is no new entry, though the transaction number is still returned to the
// caller. An existing entry does receive the number and merchant, so details found later are not
// lost.
TEST(ReadAmount, NoAmountStoresNothingNewButUpdatesAnExistingEntry) {
  FakeRecognizer ocr;
  ocr.fast = {line("交易单号 4200001234567890"), line("收款方 老王面馆")};
  AmountCache fresh;
  const auto [none, txn] = read_amount("/x/a.png", options_for(ocr, &fresh));
  EXPECT_FALSE(none);
  EXPECT_EQ(txn, "4200001234567890");
  EXPECT_EQ(fresh.size(), 0u);

  AmountCache old(parse_json(R"({"ocr13:abc": {"value": 0.0, "text": "", "when": "2025-01-01", "merchant": ""}})"));
  read_amount("/x/a.png", options_for(ocr, &old));
  const auto entry = old.get("ocr13:abc");
  EXPECT_EQ((*entry)["txn"], "4200001234567890");
  EXPECT_EQ((*entry)["merchant"], "老王面馆");
  EXPECT_EQ((*entry)["when"], "2025-01-01");  // nothing found, nothing overwritten
}

TEST(ReadAmount, WithoutKeyNothingIsLookedUpOrStored) {
  FakeRecognizer ocr;
  ocr.fast = {line("-2.00")};
  // The entry sits under the empty key itself. A lookup with that key would return 5, so the
  // result of 2 proves that the lines were read instead.
  AmountCache cache(parse_json(R"({"": {"value": 5.0}})"));
  const auto [result, txn] = read_amount("/x/a.png", options_for(ocr, &cache, ""));
  ASSERT_TRUE(result);
  EXPECT_DOUBLE_EQ(result->value, 2);
  EXPECT_EQ(cache.size(), 1u);
}

TEST(ReadAmount, TransactionNumberOnlyWhenWanted) {
  FakeRecognizer ocr;
  ocr.fast = {line("-2.00"), line("交易单号 4200001234567890")};
  auto options = options_for(ocr, nullptr);
  // The lines do contain a number, so the empty string comes from the option and not from a failed
  // search.
  options.with_txn = false;
  EXPECT_EQ(read_amount("/x/a.png", options).second, "");
}



// Two payments stand one above the other, and the second amount is the taller, 0.030 against
// 0.026. With long_image set, amount, number and merchant must all come from the first card, so
// that details of two payments are never mixed.
TEST(ReadAmount, LongStatementReadsItsFirstCard) {
  FakeRecognizer ocr;
  ocr.fast = {at("和味小馆", 0.160), at("-800.00", 0.194, 0.026), at("支付时间", 0.282),
              at("2026年3月14日16:02:35", 0.282), at("商户全称", 0.329), at("厦门和味餐饮管理有限公司", 0.329),
              at("交易单号", 0.375), at("4200037924202603140979155512", 0.376), at("兴德烘焙", 0.531),
              at("-399.23", 0.568, 0.030), at("商户全称", 0.703), at("昆明兴德食品有限责任公司", 0.703),
              at("交易单号", 0.772), at("4200086975202507064826021434", 0.773)};
  AmountCache cache;
  auto options = options_for(ocr, &cache);
  options.long_image = true;
  const auto [result, txn] = read_amount("/x/a.png", options);
  ASSERT_TRUE(result);
  EXPECT_DOUBLE_EQ(result->signed_value, -800);
  EXPECT_EQ(txn, "4200037924202603140979155512");
  EXPECT_EQ((*cache.get("ocr13:abc"))["merchant"], "厦门和味餐饮管理有限公司");
  // Read as one picture, the statement's taller second amount would win.
  options.long_image = false;
  // A fresh cache is needed because the first read stored -800.00 under the same key, and a hit
  // would hide the new reading.
  AmountCache other;
  options.cache = &other;
  EXPECT_DOUBLE_EQ(read_amount("/x/a.png", options).first->value, 399.23);
}

}  // namespace
}  // namespace velmora
