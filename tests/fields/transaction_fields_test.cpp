/*
 * Pins down what is read from the recognised lines of payment pages and bank receipts: transaction
 * number, merchant, time, payment brand and bank. Each parser takes lines in reading order, or
 * plain text for brand and bank, and gives an empty string when nothing qualifies. Simple cases
 * use lines without a real position, while the layout tests place each line on the page, because
 * rows and wraps can be told apart only by height and distance. The last tests cover how amounts
 * are rounded and printed.
 */
#include "fields/transaction_fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/money.h"

namespace velmora {
namespace {

OcrLines lines_of(std::initializer_list<std::string> texts, double confidence = 0.9) {
  OcrLines out;
  // The initialiser is positional: text, confidence, height, vertical centre. Reordering the
  // members of OcrLine could silently swap the three numbers.
  for (const auto& t : texts) out.push_back(OcrLine{t, confidence, 0.02, 0.0});
  return out;
}

// A case whose result is a single string; an empty expectation means that nothing may be read.
struct FieldRow {
  const char* name;
  OcrLines lines;
  std::string expected;
};

// A number needs a label and at least eight digits, and may continue on following lines. In the
// split case two more lines are joined, 8 + 8 + 8 = 24 digits, and the fourth line is left out. A
// line as short as 12 ends the joining.
TEST(TransactionFields, TransactionNumber) {
  // Length decides between candidates: M2026ABCD00119 has 14 characters and beats its longest
  // digit run of 5. Of the two twelve-digit numbers the earlier one wins, and the eight-digit one
  // before them loses.
  const std::vector<FieldRow> rows = {
      {"number on the label line", lines_of({"交易单号 4200001234567890"}), "4200001234567890"},
      {"number wrapped onto the next line with spaces",
       lines_of({"交易单号", "4200 0012 3456 7890", "商户单号"}), "4200001234567890"},
      {"number split over two following lines",
       lines_of({"交易单号 52000012", "34567890", "12345678", "99999999"}), "520000123456789012345678"},
      {"a date line is appended too and its year joins the run",
       lines_of({"交易单号", "4200 0012 3456 7890", "2026-10-19"}), "42000012345678902026"},
      {"a short line stops the joining", lines_of({"流水号 12345678", "12", "99999999"}), "12345678"},
      {"letters and digits win when longer than any digit run",
       lines_of({"商户单号 M2026ABCD00119"}), "M2026ABCD00119"},
      {"the longest over lines of the same label kind, first on a tie",
       lines_of({"流水号 11111111", "交易单号 222222222222", "凭证号 333333333333"}), "222222222222"},
      {"full-width digits come out as ASCII", lines_of({"交易单号 ４２００１２３４５６７８"}), "420012345678"},
      {"fewer than eight digits is no number", lines_of({"交易单号 1234567"}), ""},
      {"no label, no number", lines_of({"4200001234567890"}), ""},
      {"a long letter run without digits counts", lines_of({"订单号 ABCDEFGHIJ"}), "ABCDEFGHIJ"},
      {"low confidence lines still count", lines_of({"交易单号 4200001234567890"}, 0.1), "4200001234567890"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(parse_txn(row.lines), row.expected);
  }
}

// A line at its place on the page (vertical centre and height), as recognition reports it.
OcrLine at(const std::string& text, double y, double height = 0.022) { return OcrLine{text, 0.95, height, y}; }

// Distance decides whether a short line is a wrap: 43 lies 0.024 below its number, about one line
// height, and is joined to make 31 digits, while 12 lies 0.05 below and is not.
TEST(TransactionFields, TransactionNumberOnRealLayouts) {
  // The two cut numbers have 26 and 27 digits, where the complete ones here have 28. The kind of
  // label outranks length: the 28-digit transaction number beats a 32-character merchant code, and
  // the 28-digit order number beats the shop's 30-digit one.
  const std::vector<FieldRow> rows = {
      {"a number wrapped onto the line directly below keeps its last digits",
       {at("转账单号", 0.503), at("10000083339225112239348970670", 0.504), at("43", 0.528), at("账单服务", 0.609)},
       "1000008333922511223934897067043"},
      {"a short line in the next row is no wrap",
       {at("流水号", 0.50), at("41298135788156490607", 0.50), at("12", 0.55)}, "41298135788156490607"},
      {"a cut WeChat number is not taken; the order code is",
       {at("交易单号", 0.5), at("42000688742025070232384746", 0.5), at("商户单号", 0.55), at("ORD20250702TFSV853W142A", 0.55)},
       "ORD20250702TFSV853W142A"},
      {"a cut Alipay number is not taken",
       {at("订单号", 0.6), at("202602212200390482095786857", 0.6)}, ""},
      {"the transaction number beats a longer merchant order code",
       {at("交易单号", 0.5), at("4200099833202508121303872989", 0.5), at("商户单号", 0.55),
        at("HA8RYAVJYUQX91UQG2L8Y32042RJGL2K", 0.55)},
       "4200099833202508121303872989"},
      {"the order number beats the shop's order number",
       {at("订单号", 0.6), at("2026090522005083673325665300", 0.6), at("商家订单号", 0.65),
        at("202609051031497310351948000000", 0.65)},
       "2026090522005083673325665300"},
      {"an invoice picture's number", {at("发票号码：26703621524973404658", 0.297)}, "26703621524973404658"},
      {"an order page's order number", {at("订单编号", 0.63), at("7788054710740494786", 0.63)}, "7788054710740494786"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(parse_txn(row.lines), row.expected);
  }
}

// The label is matched with a name by position as well as by order. 张三 is read before 收款方 but lies
// only 0.002 away, so it belongs to the same row and is taken. Under a header row of two labels,
// the name comes from the row below.
TEST(TransactionFields, MerchantOnRealLayouts) {
  struct Row {
    const char* name;
    OcrLines lines;
    // The sign of the payment: -1 for money paid out, 1 for money received. It selects which party
    // of a receipt is the counterparty.
    int direction;
    std::string expected;
  };
  // Shared by two rows that differ only in direction. Both 户名 labels have the same height, so the
  // order of the lines is what ties the first name to the payer and the second to the payee.
  const OcrLines receipt = {at("付款人", 0.262), at("户名", 0.258), at("秦浩萱", 0.258), at("收款人", 0.260),
                            at("户名", 0.258), at("东莞锦朗酒店管理有限公司南湖分公司", 0.259), at("账号", 0.300)};
  // A wrap needs more than closeness. 公司 lies 0.024 below the first part of its name and is
  // joined, but 订单号, only 0.016 below another name, is a label that starts a new row and is not.
  const std::vector<Row> rows = {
      {"a payee label under a page title", {at("转账结果", 0.076), at("转账成功", 0.235), at("-15.57", 0.289),
                                            at("对方户名", 0.373), at("谢静佳", 0.374)}, -1, "谢静佳"},
      {"收款人 names the payee", {at("转账详情", 0.076), at("收款人", 0.407), at("贾鑫轩", 0.408)}, -1, "贾鑫轩"},
      {"an expense receipt's counterparty is its payee", receipt, -1, "东莞锦朗酒店管理有限公司南湖分公司"},
      {"an income receipt's counterparty is its payer", receipt, 1, "秦浩萱"},
      {"a heading is no merchant", {at("代发工资入账", 0.265), at("+7,554.27", 0.324), at("摘要", 0.67)}, 1, ""},
      {"titles and buttons are skipped for the name",
       {at("账单详情", 0.064), at("蔡晨远", 0.227), at("+5.00", 0.286), at("在此商户的交易", 0.708)}, 1, "蔡晨远"},
      {"a button with a payee label takes nothing below it",
       {at("集益文具", 0.195), at("联系收款方", 0.762), at("对此订单有疑问", 0.821)}, -1, "集益文具"},
      {"a long name wrapped onto the next line is joined",
       {at("收款方户名", 0.397), at("济南川鑫餐饮管理有限公司城西分", 0.398), at("公司", 0.422), at("收款账号", 0.464)},
       -1, "济南川鑫餐饮管理有限公司城西分公司"},
      {"a label with its value in the next row is no wrap",
       {at("商户全称", 0.206), at("长沙源蓝餐饮管理有限公司", 0.207), at("订单号", 0.223),
        at("2026011122003817048823603543", 0.223)}, -1, "长沙源蓝餐饮管理有限公司"},
      {"a transfer's title names the payee", {at("石", 0.146), at("转账-转给石玲", 0.199)}, -1, "石玲"},
      {"a received code payment names the payer", {at("二维码收款-来自万玉超", 0.221)}, 1, "万玉超"},
      {"a shop name label", {at("订单信息", 0.076), at("店铺名称", 0.299), at("途川加油站", 0.300)}, -1, "途川加油站"},
      {"an invoice picture names its seller",
       {at("电子发票 (普通发票)", 0.297), at("发票号码：26703621524973404658", 0.297),
        at("名称：大连新果酒店管理有限责任公司", 0.342), at("名称：成都舍山生活服务股份有限公司", 0.342)},
       -1, "成都舍山生活服务股份有限公司"},
      {"a payee whose name starts with 中国",
       {at("-129.67", 0.25), at("商户全称", 0.40), at("中国石化加油站", 0.401), at("支付方式", 0.45),
        at("中国工商银行储蓄卡(6421)", 0.451)}, -1, "中国石化加油站"},
      {"a name beside its label, read just before it, with the next field's label below",
       {at("转账详情", 0.076), at("张三", 0.300), at("收款方", 0.302), at("转账单号", 0.340),
        at("1000050001202601010012345678901", 0.341)},
       -1, "张三"},
      {"a header row of labels and the name in the row below",
       {at("收款方", 0.300), at("对方账户", 0.300), at("李四", 0.330), at("6222 0000 1111", 0.330)}, -1, "李四"},
      {"a label followed by another label and no name takes nothing",
       {at("收款方", 0.300), at("转账单号", 0.340), at("1000050001202601010012345678901", 0.341)}, -1, ""},
      {"an unlabelled payee starting with 中国 above the amount",
       {at("账单详情", 0.06), at("中国移动", 0.20), at("-50.00", 0.25), at("中国银联", 0.5)}, -1, "中国移动"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(parse_merchant(row.lines, row.direction), row.expected);
  }
}

// Parts are padded to two digits and missing seconds become 00, so 2026年10月9日 7:05 gives
// 2026-10-09 07:05:00. A date without a time stays a bare date and is used only if no line has
// both.
TEST(TransactionFields, Time) {
  // Lines at confidence 0.2 are ignored here, whereas parse_txn accepts a labelled number even at
  // 0.1.
  const std::vector<FieldRow> rows = {
      {"Chinese date with a one-digit hour", lines_of({"2026年10月9日 7:05"}), "2026-10-09 07:05:00"},
      {"dashes with seconds", lines_of({"支付时间 2026-03-14 16:02:35"}), "2026-03-14 16:02:35"},
      {"slashes", lines_of({"2025/06/19 04:32:20"}), "2025-06-19 04:32:20"},
      {"dots", lines_of({"2025.6.9 14:00"}), "2025-06-09 14:00:00"},
      {"spaces around separators", lines_of({"2025 年 7 月 1 日 09:30:01"}), "2025-07-01 09:30:01"},
      {"date only", lines_of({"交易日期 2026/10/19"}), "2026-10-19"},
      {"a time anywhere beats an earlier date only",
       lines_of({"交易日期 2026/10/19", "2026-10-20 08:00"}), "2026-10-20 08:00:00"},
      {"full-width digits come out as ASCII", lines_of({"20２６年１月２日 ３:０４"}), "2026-01-02 03:04:00"},
      {"a full-width year is not a year", lines_of({"２０２６年１月２日 ３:０４"}), ""},
      {"low confidence lines are ignored", lines_of({"2026-10-19 08:00"}, 0.2), ""},
      {"the nineteen-hundreds are not accepted", lines_of({"1999-10-19 08:00"}), ""},
      {"a time alone is no date", lines_of({"07:46:38"}), ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(parse_time(row.lines), row.expected);
  }
}

// Labels are tried first, and a label whose value is a skip word such as 零钱 passes the search on
// to later ones. Without a usable label, the first line that looks like a name is taken, under
// stricter limits.
TEST(TransactionFields, Merchant) {
  // Five ideographs would pass the other limits on unlabelled lines, so the confidence of 0.5 is
  // what keeps this name out.
  OcrLines weak = lines_of({"星巴克咖啡"}, 0.5);
  // The minimum of three characters applies to unlabelled lines only: 面馆 is skipped there, while
  // 李四 and 邓蕾 are accepted after a label. The cut to 24 counts characters, not bytes; the sample
  // has 26 and loses its last two.
  const std::vector<FieldRow> rows = {
      {"name after the label", lines_of({"商户名称：星巴克咖啡"}), "星巴克咖啡"},
      {"name on the line below a bare label", lines_of({"收款方", "张三丰"}), "张三丰"},
      {"ideographic space and colon trimmed", lines_of({"交易对方\u3000：\u3000李四"}), "李四"},
      {"a skip word below the label continues the search",
       lines_of({"收款方", "零钱", "商户全称 上海某某有限公司"}), "上海某某有限公司"},
      {"a skip word after the label continues the search",
       lines_of({"付款方 中国银行", "商户 老王面馆"}), "老王面馆"},
      {"merchant inside a merchant-number label is no label",
       lines_of({"商户单号 M2026ABCD00119", "商户全称 川乐咖啡"}), "川乐咖啡"},
      {"a bare merchant-number label does not take the next line",
       lines_of({"商户单号", "M2026ABCD00119", "收款方", "和味小馆"}), "和味小馆"},
      {"payment method is not the payer", lines_of({"付款方式 花呗", "收款方 达嘉火锅"}), "达嘉火锅"},
      {"merchant number is no merchant", lines_of({"商户号 100200300", "商户 老王面馆"}), "老王面馆"},
      {"a full-name label is the whole label", lines_of({"收款方全称", "东莞途恒体育发展股份有限公司"}),
       "东莞途恒体育发展股份有限公司"},
      {"an account-name label is the whole label", lines_of({"收款方户名 邓蕾"}), "邓蕾"},
      {"an account-name label before the name line", lines_of({"收款方户名", "林诺欣"}), "林诺欣"},
      {"a real label after a merchant-number label on the same line",
       lines_of({"商户单号 123 商户 老王面馆"}), "老王面馆"},
      {"names are cut to 24 characters",
       lines_of({"商户名称 一二三四五六七八九十一二三四五六七八九十一二三四五六"}), "一二三四五六七八九十一二三四五六七八九十一二三四"},
      {"unlabelled: the first plausible name line",
       lines_of({"支付成功", "-35.00", "2026-10-19 08:00", "和味小馆", "其他"}), "和味小馆"},
      {"unlabelled lines need confidence 0.55", weak, ""},
      {"unlabelled lines with a colon or a long number are skipped",
       lines_of({"备注:无", "单号12345678", "东方饺子馆"}), "东方饺子馆"},
      {"unlabelled lines need a CJK ideograph and 3 to 20 characters",
       lines_of({"Starbucks", "面馆", "东方饺子馆"}), "东方饺子馆"},
      {"unlabelled lines with banned characters are skipped", lines_of({"#东方饺子馆"}), ""},
      {"nothing at all", lines_of({}), ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // No direction is passed, so these rows also pin the behaviour of the default.
    EXPECT_EQ(parse_merchant(row.lines), row.expected);
  }
}

// Words found in the text add to a score per brand, and the brand is named only once the score
// reaches 3. The score is returned even below that, as with 留言, which gives 1 and no brand.
TEST(TransactionFields, Brand) {
  struct Row {
    const char* name;
    std::string text;
    std::string brand;
    int score;
  };
  const std::vector<Row> rows = {
      {"transfer number alone reaches the minimum", "转账单号\n100003452126", "微信支付", 3},
      {"a message word alone is not enough", "留言 谢谢", "", 1},
      {"alipay words add up", "支付宝\n账单详情\n商户订单号", "支付宝", 9},
      {"wechat wins a tie", "微信支付\n支付宝", "微信支付", 4},
      {"empty text", "", "", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto [brand, score] = brand_from_text(row.text);
    EXPECT_EQ(brand, row.brand);
    EXPECT_EQ(score, row.score);
  }
  // Covers the overload that takes recognised lines. The expected pair is wrapped in parentheses
  // because the preprocessor would otherwise split the macro argument at the commas inside the
  // braces.
  EXPECT_EQ(brand_from_text(lines_of({"财付通", "交易详情"})), (std::pair<std::string, int>{"微信支付", 6}));
}

// A bank is named only when receipt wording is present too, so a card listed as payment method
// gives nothing. Wording on the same line as the name raises the score: 交通银行 回单 gives 2, while
// 中国工商银行 with 回单 on the next line gives 1.
TEST(TransactionFields, Bank) {
  struct Row {
    const char* name;
    std::string text;
    std::string bank;
    int score;
  };
  const std::vector<Row> rows = {
      {"seal line and body line", "中国建设银行 电子回单专用章\n付款行：建设银行", "建行", 3},
      {"a bank name alone is no receipt", "付款方式 招商银行信用卡", "", 0},
      {"receipt words without a known bank", "电子回单\n付款行：某某银行", "", 0},
      {"the longer alias wins a tie", "中国工商银行\n回单", "工行", 1},
      {"blank lines are ignored", "\n  \n交通银行 回单\n", "交行", 2},
      {"empty text", "", "", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto [bank, score] = bank_from_text(row.text);
    EXPECT_EQ(bank, row.bank);
    EXPECT_EQ(score, row.score);
  }
}

// Rounding comes before the choice of form: 1234.999 rounds to a whole number and prints as 1,235
// without decimals, while 1280.5 prints as 1,280.50. Rounding to zero also drops the sign, so
// -0.001 gives 0.
TEST(Money, FormatMoney) {
  struct Row {
    const char* name;
    // Absent, nan and infinite values must all print as 0, so callers need no check of their own.
    std::optional<double> value;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"whole number has no decimals", 685.0, "685"},
      {"thousands get a comma", 1000.0, "1,000"},
      {"a fraction gets two decimals", 1280.5, "1,280.50"},
      {"almost zero is zero", 0.004, "0"},
      {"close to a whole number rounds to it", 1234.999, "1,235"},
      {"half a yuan", 0.5, "0.50"},
      {"millions", 1234567.891, "1,234,567.89"},
      {"negative keeps its sign", -1280.5, "-1,280.50"},
      {"tiny negative is not minus zero", -0.001, "0"},
      {"absent counts as zero", std::nullopt, "0"},
      {"nan counts as zero", std::nan(""), "0"},
      {"infinity counts as zero", std::numeric_limits<double>::infinity(), "0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(format_money(row.value), row.expected);
  }
}

// Ties can be tested only with values that binary stores exactly, such as 1/8 and 3/8. 0.125 is
// 12.5 cents and goes to the even 12; 0.375 is 37.5 cents and goes to the even 38.
TEST(Money, RoundCentsHalfToEvenOnTheBinaryValue) {
  EXPECT_DOUBLE_EQ(round_cents(17.5), 17.5);
  EXPECT_DOUBLE_EQ(round_cents(0.125), 0.12);
  EXPECT_DOUBLE_EQ(round_cents(0.375), 0.38);
  // A remainder far below a cent, such as arithmetic on doubles leaves behind, must disappear.
  EXPECT_DOUBLE_EQ(round_cents(105.67000000001), 105.67);
}

}  // namespace
}  // namespace velmora
