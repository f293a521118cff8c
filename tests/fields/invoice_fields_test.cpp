/*
 * Pins down how Chinese invoice data becomes keyed string fields, starting either from a QR
 * payload or from the text of a page. Payloads and page text take separate entry points that share
 * key names such as invoice_no and invoice_amount, and smaller tests cover the address, date and
 * amount helpers. Most cases sit in tables whose rows are independent of one another, so a row can
 * be added without touching the rest. Later tests cover letter-spaced text, the choice between two
 * readings of one document, and telling invoices from other papers.
 */
#include "fields/invoice_fields.h"
#include "fields/invoice_pdf.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// One payload and the complete field set it must give. The sets are compared whole, so a surplus
// key fails a row just as a missing one does.
struct PayloadRow {
  const char* name;
  std::string payload;
  // Left empty when the payload is no invoice; the non-empty sets here all carry the source key as
  // well.
  InvoiceFields expected;
};

// Comma payloads are read by position: after the leading 01 come type, code, number, amount, date
// and check code. Five parts are enough, while four are searched for labels instead. Amounts come
// out as decimal text without padding, so 128.50 becomes 128.5 and 35 becomes 35.0.
TEST(InvoiceFields, PayloadsAreReadIntoFields) {
  // In the percent-encoded row fphm is empty, so the number comes from no, whose %31 to %38 decode
  // to 12345678. The amount decodes to 12,345.6 and loses its comma. verify_url keeps the encoded
  // form and ends at the blank before the next word.
  const std::vector<PayloadRow> rows = {
      {"national comma form with type, code, number, amount, date and check code",
       "01,10,044001900111,12345678,128.50,20240315,61234567890123456789,ABCD",
       {{"invoice_type", "增值税电子普通发票"},
        {"invoice_code", "044001900111"},
        {"invoice_no", "12345678"},
        {"invoice_amount", "128.5"},
        {"invoice_date", "2024-03-15"},
        {"check_code", "61234567890123456789"},
        {"source", "二维码"}}},
      {"an unknown type code is its own name and blanks around parts are trimmed",
       "  01, 99 ,1100,87654321, 35 ,2024-01-02 ",
       {{"invoice_type", "99"},
        {"invoice_code", "1100"},
        {"invoice_no", "87654321"},
        {"invoice_amount", "35.0"},
        {"invoice_date", "2024-01-02"},
        {"source", "二维码"}}},
      {"a thousands separator splits the amount and shifts the date into the check code",
       "01,04,3300,11112222,1,280.50,20240315",
       {{"invoice_type", "增值税普通发票"},
        {"invoice_code", "3300"},
        {"invoice_no", "11112222"},
        {"invoice_amount", "1.0"},
        {"invoice_date", "280.50"},
        {"check_code", "20240315"},
        {"source", "二维码"}}},
      {"an amount that is no number counts as 0",
       "01,32,5100,22223333,abc",
       {{"invoice_type", "二手车销售统一发票"},
        {"invoice_code", "5100"},
        {"invoice_no", "22223333"},
        {"invoice_amount", "0.0"},
        {"source", "二维码"}}},
      {"four parts fall through to the labels", "01,10,1234,发票号码:12345678",
       {{"invoice_no", "12345678"}, {"source", "二维码"}}},
      {"verification address with number and amount in its query",
       "https://inv-veri.chinatax.gov.cn/check?fphm=24332000000012345678&je=94000.00&kprq=20240102",
       {{"verify_url", "https://inv-veri.chinatax.gov.cn/check?fphm=24332000000012345678&je=94000.00&kprq=20240102"},
        {"invoice_no", "24332000000012345678"},
        {"invoice_amount", "94000.0"},
        {"invoice_date", "2024-01-02"},
        {"source", "二维码"}}},
      {"percent-encoded query values are decoded and the first non-empty name wins",
       "see http://example.com/q?fphm=&no=%31%32%33%34%35%36%37%38&amount=12%2C345.6 please",
       {{"verify_url", "http://example.com/q?fphm=&no=%31%32%33%34%35%36%37%38&amount=12%2C345.6"},
        {"invoice_no", "12345678"},
        {"invoice_amount", "12345.6"},
        {"source", "二维码"}}},
      {"an invoice address without number or amount still is an invoice",
       "https://fapiao.example.cn/view/abc", {{"verify_url", "https://fapiao.example.cn/view/abc"}, {"source", "二维码"}}},
      {"labelled text with amount, date and check code",
       "发票代码：044001900111 发票号码：12345678 价税合计：¥1,280.50 开票日期：2024年03月15日 校验码：AB12CD34",
       {{"invoice_code", "044001900111"},
        {"invoice_no", "12345678"},
        {"invoice_amount", "1280.5"},
        {"invoice_date", "2024-03-15"},
        {"check_code", "AB12CD34"},
        {"source", "二维码"}}},
      {"a WeChat payment code is no invoice", "wxp://f2f0dd1a2b3c4d5e6f", {}},
      {"an Alipay payment address is no invoice", "https://qr.alipay.com/fkx12345abcdef", {}},
      {"any other address is no invoice", "https://example.com/menu?table=12", {}},
      {"an empty payload is no invoice", "   ", {}},
      {"plain text without labels is no invoice", "hello, world, 1, 2, 3", {}},
  };
  for (const auto& row : rows) EXPECT_EQ(parse_invoice_payload(row.payload), row.expected) << row.name;
}

// Either the host or the path can mark an invoice address: example.com qualifies through /INVOICE/
// or /fp/, but not through a plain path such as /pay. Upper case and an explicit port do not
// prevent a match.
TEST(InvoiceFields, InvoiceAddresses) {
  const std::vector<std::pair<std::string, bool>> rows = {
      {"https://inv-veri.chinatax.gov.cn/", true},
      {"https://dppt.shanghai.chinatax.gov.cn:8443/v/abc", true},
      {"HTTPS://WWW.EXAMPLE.COM/INVOICE/1", true},
      {"https://example.com/fp/check?x=1", true},
      {"https://shop.example.com/pay", false},
      {"https://qr.alipay.com/fkx123", false},
  };
  for (const auto& [address, expected] : rows) EXPECT_EQ(is_invoice_url(address), expected) << address;
}

// Separators are dropped before digits are counted, so 2024年03月15日 yields 20240315 and is
// rewritten. 2024年3月5日 has only six digits and is merely trimmed. Eight digits are not sufficient
// alone: 19990101 stays as it is.
TEST(InvoiceFields, DatesAreNormalisedWhenTheyHaveEightDigits) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"20240315", "2024-03-15"},     {"2024-03-15", "2024-03-15"},   {"2024年03月15日", "2024-03-15"},
      {"２０２４０３１５", "2024-03-15"}, {" 2024年3月5日 ", "2024年3月5日"}, {"19990101", "19990101"},
      {"280.50", "280.50"},
  };
  for (const auto& [text, expected] : rows) EXPECT_EQ(normalize_invoice_date(text), expected) << text;
}

// A zero, missing or unreadable amount gives a result that tests false, so a caller checking it
// that way treats the three alike.
TEST(InvoiceFields, AmountOfFields) {
  EXPECT_EQ(invoice_amount_of({{"invoice_amount", "94000.0"}}), 94000.0);
  EXPECT_FALSE(invoice_amount_of({{"invoice_amount", "0.0"}}));
  EXPECT_FALSE(invoice_amount_of({}));
  EXPECT_FALSE(invoice_amount_of({{"invoice_amount", "abc"}}));
}

// Like the payload rows, but for page text. The expected sets hold no source key, which the
// payload parser does add.
struct TextRow {
  const char* name;
  std::string text;
  InvoiceFields expected;
};

// Several figures compete for the amount. The one after 价税合计 comes first: 94000.00 is taken, not
// the 83185.84 before tax or the 10814.16 tax that add up to it. Without that anchor, capital
// numerals can supply it: 壹仟叁佰柒拾柒圆伍角 is 1000 + 300 + 70 + 7 + 0.5 = 1377.5.
TEST(InvoiceFields, InvoiceTextIsReadIntoFields) {
  // Dates here are padded, so 2024年 3月 5日 gives 2024-03-05, unlike in normalize_invoice_date. For
  // the item, the category between asterisks and the trailing quantity are dropped, leaving 打印纸.
  const std::vector<TextRow> rows = {
      {"a VAT special invoice takes the total including tax, not the amount before tax",
       "增值税专用发票\n发票号码：12345678\n开票日期：2024年 3月 5日\n合计 ¥83185.84 ¥10814.16\n"
       "价税合计（大写） 玖万肆仟圆整 （小写）¥94000.00\n销售方名称：上海示例贸易有限公司\n"
       "购买方名称：杭州示例科技有限公司\n*办公用品*打印纸 10",
       {{"invoice_no", "12345678"},
        {"invoice_date", "2024-03-05"},
        {"invoice_amount", "94000.0"},
        {"invoice_seller", "上海示例贸易有限公司"},
        {"invoice_buyer", "杭州示例科技有限公司"},
        {"invoice_item", "打印纸"}}},
      {"spaced labels, ideographic spaces and a yuan figure after the anchor",
       "发 票 号 码:24332000000012345678\u3000\u3000价 税 合 计 (小写) ￥1,377.50\n税额 ¥12.30\n2024-1-9",
       {{"invoice_no", "24332000000012345678"},
        {"invoice_date", "2024-01-09"},
        {"invoice_amount", "1377.5"},
        {"invoice_tax", "12.3"}}},
      {"a capital amount anywhere when there is no anchor",
       "No 87654321 金额大写 壹仟叁佰柒拾柒圆伍角 2023年12月01日",
       {{"invoice_no", "87654321"}, {"invoice_date", "2023-12-01"}, {"invoice_amount", "1377.5"}}},
      {"a standalone run of twenty digits is the number; a labelled figure the amount",
       "电子发票 24110000000000012345 金额合计 56.7",
       {{"invoice_no", "24110000000000012345"}, {"invoice_amount", "56.7"}}},
      {"a bare yuan figure with cents is the last resort", "收据 ¥ 88.00", {{"invoice_amount", "88.0"}}},
      {"vertical side labels: the buyer's name first, the seller's second",
       "发票号码：26746516498166561325\n购                销\n买  名称：成都华辉食品有限公司    售  名称：重庆辉泰餐饮管理有限公司\n"
       "方                方\n项目名称 规格型号\n价税合计（大写） 壹仟伍佰圆整 （小写） ¥1500.00",
       {{"invoice_no", "26746516498166561325"},
        {"invoice_amount", "1500.0"},
        {"invoice_buyer", "成都华辉食品有限公司"},
        {"invoice_seller", "重庆辉泰餐饮管理有限公司"}}},
      {"the stamp line and the bank line name no seller; the second 名称 does",
       "发票号码:68831838\n名 称: 中铁文化旅游投资集团有限公司\n名 称:北京京东世纪信息技术有限公司\n"
       "销方开户银行:中国民生银行股份有限公司\n收款人: 王陆 开票人: 王梅 销售方:(章)",
       {{"invoice_no", "68831838"},
        {"invoice_buyer", "中铁文化旅游投资集团有限公司"},
        {"invoice_seller", "北京京东世纪信息技术有限公司"}}},
      {"text without fields gives nothing", "这是一段与发票无关的文字。", {}},
  };
  for (const auto& row : rows) EXPECT_EQ(invoice::parse_text(row.text), row.expected) << row.name;
}

// The older VAT invoices carry the amount before tax in their QR code; the fully digital ones
// carry the total including tax.
TEST(InvoiceFields, QrAmountsOfOlderVatInvoicesAreBeforeTax) {
  // The type code alone does not decide. Type 10 is before tax with an invoice code and an
  // eight-digit number, but not with an empty code and a twenty-digit number. An unknown type such
  // as 99 gives false even when a code is present.
  const std::vector<std::pair<std::string, bool>> rows = {
      {"01,10,044031900211,37820761,37990.57,20200706,05660235979008260151,EF5B,", true},
      {"01,04,3300,11112222,1456.31,20190614", true},
      {"01,01,5100,00472703,1456.31,20190614", true},
      {"01,20,052002100113,00008006,24519.05,20220505,18001801513030862041,88CD,", true},
      {"01,11,086839846146,49801654,24.41,20261029,33138471967186043775,86VZ,", true},
      {"01,14,3300,11112222,46.62,20190508", true},
      {"01,32,,23442000000010967536,7894.25,20230207,,2889", false},
      {"01,31,,25846685374345407849,1129.84,20250216,,9EWX,", false},
      {"01,10,,24332000000012345678,35,20240102", false},
      {"01,99,1100,87654321,35,20240102", false},
      {"https://inv-veri.chinatax.gov.cn/check?fphm=24332000000012345678&je=94000.00", false},
  };
  // The payload is parsed first because the decision is made on the fields, so a change in
  // parse_invoice_payload can fail these rows too.
  for (const auto& [payload, before_tax] : rows)
    EXPECT_EQ(qr_amount_before_tax(parse_invoice_payload(payload)), before_tax) << payload;
  EXPECT_FALSE(qr_amount_before_tax(invoice::parse_text("发票号码：12345678 价税合计 ¥35.00")))
      << "fields of invoice text are no QR payload";
}

// A text layer converted from OFD puts a blank after every character; closed up, the number and
// the total read again.
TEST(InvoiceFields, LetterSpacedTextIsClosedUp) {
  // The values stand at the end, far from their labels, so closing the blanks does not put the
  // number beside 发票号码. Three yuan figures follow; the expected total is the last, 2129.34 + 21.29
  // = 2150.63, which the capital numerals confirm.
  const std::string text =
      "电 子 发 票 （ 增 值 税 专 用 发 票 ）\n发 票 号 码 ：\n开 票 日 期 ：\n名 称 ： 名 称 ：\n"
      "项 目 名 称 规 格 型 号 数 量 金 额 税 率 / 征 收 率 税 额\n合 计\n"
      "价 税 合 计 （ 大 写 ） （ 小 写 ）\n备\n注\n开 票 人 ：\n"
      "2 3 5 1 2 0 0 0 0 0 0 0 0 5 1 9 7 3 2 5\n2 0 2 3 年 0 1 月 3 0 日\n"
      "¥ 2 1 2 9 . 3 4 ¥ 2 1 . 2 9\n贰 仟 壹 佰 伍 拾 圆 陆 角 叁 分 ¥ 2 1 5 0 . 6 3\n";
  EXPECT_TRUE(invoice::looks_letter_spaced(text));
  EXPECT_FALSE(invoice::looks_letter_spaced("发票号码：12345678\n价税合计（大写） 壹佰圆整 （小写）¥100.00"));
  const InvoiceFields fields = invoice::parse_text(text);
  EXPECT_EQ(field_or_empty(fields, "invoice_no"), "23512000000005197325");
  EXPECT_EQ(field_or_empty(fields, "invoice_amount"), "2150.63");
  EXPECT_EQ(field_or_empty(fields, "invoice_date"), "2023-01-30");
  // Gaps of several blanks between single characters close completely. The gap of twelve in the
  // next check shrinks to one blank instead, which keeps columns apart, and the line break
  // survives.
  EXPECT_EQ(invoice::close_letter_spacing("名   称       ： 中         国"), "名称：中国");
  EXPECT_EQ(invoice::close_letter_spacing("甲 乙" + std::string(12, ' ') + "丙 丁\n戊"), "甲乙 丙丁\n戊");
}

// Of two readings of one document the one whose total came from 价税合计 wins; what it lacks
// comes from the other.
TEST(InvoiceFields, TheReadingWhoseAnchorReadsWins) {
  // The anchor label is present but has no figure after it, so the total falls back to the 合计 line
  // and counts as labelled.
  const invoice::TextReading layout = invoice::read_text("发票号码：12345678\n合计 ¥100.00\n价税合计（大写）（小写）");
  const invoice::TextReading raw = invoice::read_text("价税合计（大写）壹佰零陆圆整（小写）¥106.00\n2024年3月5日");
  EXPECT_EQ(layout.total, invoice::TotalSource::labelled);
  EXPECT_EQ(raw.total, invoice::TotalSource::anchored);
  const invoice::TextReading best = invoice::better_reading(layout, raw);
  EXPECT_EQ(field_or_empty(best.fields, "invoice_amount"), "106.0");
  EXPECT_EQ(field_or_empty(best.fields, "invoice_no"), "12345678") << "taken from the other reading";
  EXPECT_EQ(field_or_empty(best.fields, "invoice_date"), "2024-03-05");
  // Swapping the arguments must not change the winner: the source of the total decides, not the
  // position.
  EXPECT_EQ(field_or_empty(invoice::better_reading(raw, layout).fields, "invoice_amount"), "106.0");
}

// An empty number or amount means that the document must yield none, even where its text holds
// digits that look like one.
struct KindRow {
  const char* name;
  std::string text;
  std::string kind;
  std::string number;
  std::string amount;
};

// Fiscal and toll receipts number themselves with 票据代码 / 票据号码; a trip statement and a
// hotel folio are supporting documents: their amount is their own total line, their number none.
TEST(InvoiceFields, DocumentKindsAndTheirOwnFields) {
  // The trip statement contains a twenty-digit run and ¥1.00, either of which could be taken in
  // ordinary invoice text; here neither may be. The hotel total is the 消费合计 line, 320 + 320 + 322
  // = 962. Receipt numbers keep their leading zeros because they remain text.
  const std::vector<KindRow> rows = {
      {"a fiscal receipt",
       "浙江省医疗门诊收费票据（电子）\n财政部监制\n票据代码：33060121\n票据号码：0012345678\n交款人：张三\n"
       "开票日期：2024-05-06\n项目名称 金额\n西药费 36.50\n金额合计（大写）叁拾陆元伍角\n金额合计（小写）36.50\n"
       "收款单位（章）：某某医院",
       "财政电子票据", "0012345678", "36.5"},
      {"a fiscal receipt without capital numerals",
       "非税收入统一票据（电子）\n财政电子票据\n票据代码 51010222 票据号码 0001234567\n交款人 李四\n"
       "金额合计（小写） ¥120.00",
       "财政电子票据", "0001234567", "120.0"},
      {"a toll receipt", "通行费电子票据\n票据代码：13000123\n票据号码：00654321\n通行费 金额合计（小写）¥45.00",
       "通行费电子票据", "00654321", "45.0"},
      {"a ride-hailing trip statement: no stray figure, no number",
       "滴滴出行-行程单\nDIDI TRAVEL-TRIP TABLE\n申请时间：2024-01-17 行程时间：2024-01-16至2024-01-17\n"
       "共1笔行程，合计37.20元\n序号 车型 上车时间 城市 起点 终点 里程[公里] 金额[元]\n"
       "1 快车 01-16 21:05 深圳市 福田站 南山区 12.3 37.20\n¥1.00 优惠 说明 12345678901234567890",
       "行程单", "", "37.2"},
      {"a trip statement without a total line", "高德地图-打车行程单\n行程起止日期 2023-06-25\n上车时间 起点 终点",
       "行程单", "", ""},
      {"a hotel folio", "宾客账单 GUEST FOLIO\n房号 Room 1208\n到店 Arrival 03/15 离店 Departure 03/18\n"
       "房费 320.00\n房费 320.00\n房费 322.00\n消费合计 962.00",
       "酒店水单", "", "962.0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(document_kind(row.text), row.kind);
    const InvoiceFields fields = invoice::parse_text(row.text);
    // The kind is also stored among the fields and must agree with the direct call. The ordinary
    // invoices in the earlier text table expect no such key.
    EXPECT_EQ(field_or_empty(fields, "document_kind"), row.kind);
    EXPECT_EQ(field_or_empty(fields, "invoice_no"), row.number);
    EXPECT_EQ(field_or_empty(fields, "invoice_amount"), row.amount);
  }
}

// Mentioning an invoice or a trip statement is not enough: payment and order pages with 申请开票, 发票类型
// or 查看行程单 give an empty kind. Letter-spaced labels still count as labels.
TEST(InvoiceFields, InvoicesAreKnownByTheirTitleAndLabels) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"增值税普通发票\n发票代码 044031900111\nNo 41108527\n开票日期：2019年03月19日", DOC_INVOICE},
      {"浙江增值税普通发票（卷式）\n发票代码 033001900104\n发票号码 14547954\n机器编号 499099999999", DOC_INVOICE},
      {"发 票 号 码 ： 1 2 3 4 5 6 7 8\n价 税 合 计", DOC_INVOICE},
      {"微信支付\n交易单号 4200001234567890\n申请开票\n当前状态 支付成功", ""},
      {"订单详情\n发票类型 电子普通发票\n实付款 ¥35.00", ""},
      {"招商银行 电子回单\n收款户名 张三\n金额 ¥35.00", ""},
      {"滴滴出行\n查看行程单\n支付成功 ¥37.20", ""},
      {"", ""},
  };
  for (const auto& [text, kind] : rows) EXPECT_EQ(document_kind(text), kind) << text;
}

}  // namespace
}  // namespace velmora
