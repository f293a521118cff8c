/*
 * Checks the expense export from its parts up to the written file. Column lists, the summary text
 * and the values of one row are tested on hand-made LedgerRow objects; the last two tests then
 * send ShotItem objects through export_erp and compare the file byte by byte, including the byte
 * order mark, the optional total row and the fallbacks for missing data.
 */
#include "records/erp_export.h"

#include <gtest/gtest.h>

#include "core/text_utf8.h"
#include "records/audit_trail.h"
#include "test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// The crop covers the whole picture so that the item takes part in the export; an item without a
// rect gets no row.
ShotItem shot(const std::string& name, double amount, double signed_amount) {
  ShotItem item;
  item.path = "/src/" + name;
  item.width = 1000;
  item.height = 2000;
  item.rect = RatioRect{0.0, 0.0, 1.0, 1.0};
  item.amount = amount;
  item.signed_ = signed_amount;
  return item;
}

LedgerRow row_with(const std::string& kind, const std::string& merchant, const std::string& txn) {
  LedgerRow row;
  row.kind = kind;
  row.merchant = merchant;
  row.txn = txn;
  return row;
}

TEST(ErpExport, ProfileNamesInTableOrder) {
  EXPECT_EQ(profile_names(),
            (std::vector<std::string>{"通用报销（简版）", "金蝶（费用报销单）", "用友（费用报销）"}));
  // An unknown profile name is no error: it gives the columns of the first profile.
  EXPECT_EQ(profile_columns("不存在的模板"), profile_columns("通用报销（简版）"));
  for (const auto& name : profile_names()) EXPECT_EQ(profile_columns(name).size() >= 6, true) << name;
}

TEST(ErpExport, SummaryText) {
  // Empty parts leave no double space, and the merchant is trimmed. The tail of the number counts
  // characters, not bytes: nine Chinese characters keep their last six, and a number shorter than
  // six is shown whole.
  const std::vector<std::pair<LedgerRow, std::string>> cases{
      {row_with("微信支付", " 星巴克 ", "4200001234567890"), "微信支付 星巴克 单号末6位 567890"},
      {row_with("未识别", "", ""), "未识别"},
      {row_with("支付宝", "", "12345"), "支付宝 单号末6位 12345"},
      {row_with("银行回单", "某某有限公司", "单号甲乙丙丁戊己庚"), "银行回单 某某有限公司 单号末6位 乙丙丁戊己庚"},
  };
  for (const auto& [row, expected] : cases) EXPECT_EQ(erp_summary_text(row), expected) << expected;
  // The kind and a space take 3 characters, leaving room for 77 of the 200 letters. The result is
  // 80 characters but 84 bytes, so a cut by bytes would fail here.
  const std::string long_merchant(200, 'm');
  EXPECT_EQ(char_count(erp_summary_text(row_with("类型", long_merchant, ""))), 80u) << "cut by characters";
}

TEST(ErpExport, ProfileValues) {
  LedgerRow row = row_with("微信支付", "星巴克", "4200001234567890");
  row.file_name = "a.png";
  row.amount = -35.0;
  row.when = "2026-09-11 16:41:20";
  EXPECT_EQ(profile_values("通用报销（简版）", row, "2026-12-01"),
            (std::vector<CsvCell>{std::string("2026-09-11 16:41:20"), std::string("未归类"), -35.0,
                                  std::string("微信支付 星巴克 单号末6位 567890"), 1LL, std::string("凭证 a.png")}));
  // An empty subject becomes a default that differs by profile, 未归类 in the generic one and 其他费用
  // here, and an empty time takes the date passed in.
  row.subject = "";
  row.when = "";
  EXPECT_EQ(profile_values("金蝶（费用报销单）", row, "2026-12-01"),
            (std::vector<CsvCell>{std::string("2026-12-01"), std::string("其他费用"), -35.0, std::string("RMB"),
                                  std::string("微信支付 星巴克 单号末6位 567890"), 1LL,
                                  std::string("4200001234567890")}));
  row.subject = "餐费";
  // A missing amount must give an empty cell, not 0.0.
  row.amount.reset();
  EXPECT_EQ(profile_values("用友（费用报销）", row, "2026-12-01"),
            (std::vector<CsvCell>{std::string("2026-12-01"), std::string("餐费"), CsvCell{},
                                  std::string("微信支付 星巴克 单号末6位 567890"), std::string("转账"),
                                  std::string("4200001234567890")}));
}

TEST(ErpExport, WritesTheGenericFileWithTotal) {
  testing::TempDir dir;
  ShotItem a = shot("a.png", 35.0, -35.0);
  a.kind = "微信支付";
  // The at sign ends up in the middle of the summary, so that field needs no apostrophe.
  a.merchant = "@星巴克";
  a.txn = "4200001234567890";
  a.when = "2026-09-11 16:41:20";
  a.subject = "餐费";
  ShotItem b = shot("b.png", 0.0, 0.0);
  b.when = "2026-09-12";
  ShotItem c = shot("c.png", 12.345, 12.345);
  // The amount is written as 12.35, and the total agrees with the written figures: -35.0 + 12.35 =
  // -22.65, not the raw -22.655.
  c.when = "2026-09-13";
  const fs::path path = dir / "out" / "报销_通用报销.csv";
  const ErpSummary s = export_erp(std::vector<ShotItem>{a, b, c}, LayoutConfig{}, path, "随便写的名字");
  EXPECT_EQ(s.profile, "通用报销（简版）");
  EXPECT_EQ(s.rows, 3);
  EXPECT_DOUBLE_EQ(s.erp_total, -22.65);
  EXPECT_EQ(s.ledger.path, path.string());
  EXPECT_EQ(s.to_json()["erp_total"], -22.65);
  EXPECT_EQ(s.to_json()["profile"], "通用报销（简版）");
  EXPECT_EQ(testing::read_file(path),
            "\xEF\xBB\xBF"
            "报销日期,费用类型,金额(元),摘要,附件张数,备注\r\n"
            "2026-09-11 16:41:20,餐费,-35.0,微信支付 @星巴克 单号末6位 567890,1,凭证 a.png\r\n"
            "2026-09-12,未归类,,未识别,1,凭证 b.png\r\n"
            "2026-09-13,未归类,12.35,未识别,1,凭证 c.png\r\n"
            "合计,,-22.65,,,\r\n");
}

TEST(ErpExport, WithoutTotalAndWithTodaysDate) {
  testing::TempDir dir;
  ShotItem a = shot("a.png", 8.0, -8.0);
  // The same number appears bare at the end of the summary but with an apostrophe in its own
  // column, where it starts the field.
  a.txn = "-1";
  const fs::path path = dir / "x.csv";
  // The last argument leaves out the total row; the item has no time, so its date is today's.
  const ErpSummary s = export_erp(std::vector<ShotItem>{a}, LayoutConfig{}, path, "用友（费用报销）", false);
  EXPECT_EQ(s.rows, 1);
  EXPECT_EQ(testing::read_file(path), "\xEF\xBB\xBF日期,费用项目,金额,摘要,结算方式,票据号\r\n" +
                                          local_time_text("%Y-%m-%d") + ",其他,-8.0,未识别 单号末6位 -1,转账,'-1\r\n");
}

}  // namespace
}  // namespace velmora
