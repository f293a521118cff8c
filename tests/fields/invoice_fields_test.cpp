#include "fields/invoice_fields.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

struct PayloadRow {
  const char* name;
  std::string payload;
  InvoiceFields expected;
};

TEST(InvoiceFields, PayloadsAreReadIntoFields) {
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

TEST(InvoiceFields, DatesAreNormalisedWhenTheyHaveEightDigits) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"20240315", "2024-03-15"},     {"2024-03-15", "2024-03-15"},   {"2024年03月15日", "2024-03-15"},
      {"２０２４０３１５", "2024-03-15"}, {" 2024年3月5日 ", "2024年3月5日"}, {"19990101", "19990101"},
      {"280.50", "280.50"},
  };
  for (const auto& [text, expected] : rows) EXPECT_EQ(normalize_invoice_date(text), expected) << text;
}

TEST(InvoiceFields, AmountOfFields) {
  EXPECT_EQ(invoice_amount_of({{"invoice_amount", "94000.0"}}), 94000.0);
  EXPECT_FALSE(invoice_amount_of({{"invoice_amount", "0.0"}}));
  EXPECT_FALSE(invoice_amount_of({}));
  EXPECT_FALSE(invoice_amount_of({{"invoice_amount", "abc"}}));
}

struct TextRow {
  const char* name;
  std::string text;
  InvoiceFields expected;
};

TEST(InvoiceFields, InvoiceTextIsReadIntoFields) {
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
      {"text without fields gives nothing", "这是一段与发票无关的文字。", {}},
  };
  for (const auto& row : rows) EXPECT_EQ(invoice::parse_text(row.text), row.expected) << row.name;
}

}  // namespace
}  // namespace velmora
