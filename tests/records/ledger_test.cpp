/*
 * Checks the ledger from the computed rows to the files written from them. One small batch with
 * known figures runs through build_rows, export_csv and export_xlsx, so the same totals can be
 * followed through the summary, the CSV bytes and the cells of the workbook. Further tests cover
 * failed writes, the wording of the validation line and the note column, which are fed with
 * summaries and items made by hand.
 */
#include "records/ledger.h"

#include <gtest/gtest.h>

#include "core/atomic_output.h"
#include "core/child_process.h"
#include "test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// The amount is the bare figure and signed_amount carries its direction, negative for an expense.
// Group 0 goes to the upper frame and group 1 to the lower one.
ShotItem shot(const std::string& name, double amount, double signed_amount, int group = 0) {
  ShotItem item;
  item.path = "/src/" + name;
  item.width = 1000;
  item.height = 2000;
  item.rect = RatioRect{0.0, 0.0, 1.0, 1.0};
  item.amount = amount;
  item.signed_ = signed_amount;
  item.group = group;
  return item;
}

// A small batch whose every cell is known: an expense, an expense without direction and a
// suspected duplicate, a refund with formula-like texts, a voucher without amount in the lower
// frame, and two items that do not take part (unticked, no crop).
std::vector<ShotItem> known_project() {
  ShotItem a = shot("a.png", 35.0, -35.0);
  a.kind = "微信支付";
  a.txn = "4200001234567890";
  a.when = "2026-09-11 16:41:20";
  a.merchant = "星巴克";
  a.subject = "餐费";
  a.amount_conf = 0.98;
  // With a signed amount of zero the direction is unknown, and the ledger books the amount as an
  // expense: -1280.5. The comma in the name forces quotes in the CSV.
  ShotItem b = shot("b,c.png", 1280.5, 0.0);
  b.dup = 1;
  ShotItem c = shot("c.png", 20.0, 20.0);
  c.kind = "支付宝";
  c.subject = "餐费";
  c.txn = "=cmd";
  c.merchant = "-x";
  c.dup = 2;
  c.amount_conf = 0.875;
  // An amount of 0.0 stands for not read: the cell stays empty and the item counts in
  // missing_amount, yet it still gets a row and adds to its subject's count.
  ShotItem d = shot("d.png", 0.0, 0.0, 1);
  d.subject = "差旅费";
  ShotItem off = shot("e.png", 99.0, -99.0);
  off.enabled = false;
  ShotItem no_crop = shot("f.png", 99.0, -99.0);
  no_crop.rect.reset();
  return {a, b, c, d, off, no_crop};
}

// Two by two gives four cells per frame, so the three items of the upper frame fit on one page.
// The lower frame counts its cells from 1 again on that same page.
LayoutConfig known_layout() {
  LayoutConfig layout;
  layout.cols = 2;
  layout.rows = 2;
  return layout;
}

const std::string KNOWN_CSV =
    "\xEF\xBB\xBF"
    "序号,文件名,费用科目,类型,金额(元),交易单号,交易时间,商户/收款方,所属框,页号,格号,重复标记,金额识别置信度,备注\r\n"
    "1,a.png,餐费,微信支付,-35.0,4200001234567890,2026-09-11 16:41:20,星巴克,上框,1,1,,98%,\r\n"
    "2,\"b,c.png\",,未识别,-1280.5,,,,上框,1,2,疑似重复,,未读到交易单号\r\n"
    "3,c.png,餐费,支付宝,20.0,'=cmd,,'-x,上框,1,3,确认重复,88%,\r\n"
    "4,d.png,差旅费,未识别,,,,,下框,1,1,,,未读到金额；未读到交易单号\r\n"
    "合计,,,,-1295.5,,,,,,,,,\r\n"
    "\r\n"
    "按科目汇总,,张数,金额(元)\r\n"
    "未归类,,1,-1280.5\r\n"
    "餐费,,2,-15.0\r\n"
    "差旅费,,1,0.0\r\n";

TEST(Ledger, RowsFollowThePagesAndSummaryAddsUp) {
  const Ledger ledger = build_rows(known_project(), known_layout());
  ASSERT_EQ(ledger.rows.size(), 4u);
  EXPECT_EQ(ledger.rows[3].frame, "下框");
  EXPECT_EQ(ledger.rows[2].confidence, "88%") << "87.5 rounds half to even";
  const LedgerSummary& s = ledger.summary;
  EXPECT_EQ(s.count, 4);
  EXPECT_DOUBLE_EQ(s.total, -1295.5);
  EXPECT_DOUBLE_EQ(s.income, 20.0);
  // Expense is kept as a positive sum, 35.0 + 1280.5, and the refund is not taken off it. Total is
  // income minus expense: 20.0 - 1315.5 = -1295.5.
  EXPECT_DOUBLE_EQ(s.expense, 1315.5);
  EXPECT_EQ(s.pages, 1);
  EXPECT_EQ(s.missing_amount, 1);
  // Suspected and confirmed duplicates both count, and their amounts stay in the total.
  EXPECT_EQ(s.duplicates, 2);
  EXPECT_EQ(s.over_limit, 0);
  EXPECT_EQ(s.no_txn, 2);
  EXPECT_EQ(s.by_subject, (std::vector<SubjectSum>{{"未归类", 1, -1280.5}, {"餐费", 2, -15.0}, {"差旅费", 1, 0.0}}));
}

TEST(Ledger, CsvOfAKnownProjectMatchesTheExpectedBytes) {
  testing::TempDir dir;
  // The folder does not exist yet, so the export has to create it.
  const fs::path path = dir / "new" / "报销_台账.csv";
  const LedgerSummary s = export_csv(known_project(), known_layout(), path);
  EXPECT_EQ(s.path, path.string());
  EXPECT_EQ(testing::read_file(path), KNOWN_CSV);
  EXPECT_TRUE(find_leftover_temp_files(path.parent_path()).empty());
}

TEST(Ledger, EmptyBatchWritesHeaderAndTotalOnly) {
  // Without rows the blank line and the subject block are left out as well, while the total is a
  // plain 0.0 and not an empty cell.
  const std::string csv = ledger_csv_text(build_rows({}, LayoutConfig{}));
  EXPECT_EQ(csv, std::string("\xEF\xBB\xBF") +
                     "序号,文件名,费用科目,类型,金额(元),交易单号,交易时间,商户/收款方,所属框,页号,格号,重复标记,"
                     "金额识别置信度,备注\r\n合计,,,,0.0,,,,,,,,,\r\n");
}

TEST(Ledger, FrameNamesComeFromTheLayout) {
  LayoutConfig layout = known_layout();
  // The names are matched to the frames by position, so the first one belongs to group 0.
  layout.zone_names = {"交通", ""};
  const Ledger ledger = build_rows(known_project(), layout);
  EXPECT_EQ(ledger.rows[0].frame, "交通");
  EXPECT_EQ(ledger.rows[3].frame, "下框") << "an empty name falls back to the default";
}

TEST(Ledger, AFailedWriteKeepsTheOldFile) {
  testing::TempDir dir;
  // A regular file stands where the export needs a folder, so the path cannot be created.
  testing::write_file(dir / "blocked", "x");
  EXPECT_ANY_THROW(export_csv(known_project(), known_layout(), dir / "blocked" / "a.csv"));
  // write_file creates taken.csv as a folder with a file in it, and a folder that is not empty
  // cannot be replaced by a file. The failure has to reach the caller as an exception and leave
  // the contents alone.
  testing::write_file(dir / "taken.csv" / "inside", "keep");
  EXPECT_ANY_THROW(export_csv(known_project(), known_layout(), dir / "taken.csv"));
  EXPECT_EQ(testing::read_file(dir / "taken.csv" / "inside"), "keep");
  EXPECT_TRUE(find_leftover_temp_files(dir.path()).empty());
}

// Prints one member of the archive through the unzip program, which must be installed. A failed
// run gives empty text, so a check that something is absent proves nothing until the text is known
// not to be empty.
std::string unzip_member(const fs::path& zip, const std::string& member) {
  ChildOptions options;
  options.argv = {"unzip", "-p", zip.string(), member};
  const ChildResult result = run_child(options);
  return result.ok() ? result.out : std::string();
}

TEST(Ledger, XlsxHoldsNumbersAsNumbersAndTheWidths) {
  testing::TempDir dir;
  const fs::path path = dir / "报销_台账.xlsx";
  // An older file under the same name makes the export replace it, not just create it.
  testing::write_file(path, "old workbook");
  const auto s = export_xlsx(known_project(), known_layout(), path);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->path, path.string());
  EXPECT_TRUE(find_leftover_temp_files(dir.path()).empty());

  const std::string book = unzip_member(path, "xl/workbook.xml");
  EXPECT_NE(book.find("name=\"凭证台账\""), std::string::npos) << book;
  const std::string sheet = unzip_member(path, "xl/worksheets/sheet1.xml");
  // Stops here when the sheet could not be read; otherwise the checks below for absent text would
  // pass on an empty string.
  ASSERT_FALSE(sheet.empty());
  // Column widths A..N (the writer adds its padding of 0.7109375 to character widths).
  const std::vector<std::string> widths{"6.7109375", "34.7109375", "12.7109375", "24.7109375", "12.7109375",
                                        "30.7109375", "20.7109375", "22.7109375", "10.7109375", "6.7109375",
                                        "6.7109375", "10.7109375", "14.7109375", "40.7109375"};
  // Column numbers in the sheet start at 1, so index 0 is looked up as min 1 and max 1 with the
  // width 6 + 0.7109375.
  for (std::size_t c = 0; c < widths.size(); ++c) {
    const std::string col = "<col min=\"" + std::to_string(c + 1) + "\" max=\"" + std::to_string(c + 1) +
                            "\" width=\"" + widths[c] + "\"";
    EXPECT_NE(sheet.find(col), std::string::npos) << col;
  }
  // Amounts, running numbers, pages and cells are numbers, not text.
  EXPECT_NE(sheet.find("<c r=\"E2\"><v>-35</v></c>"), std::string::npos);
  // Row 1 holds the headings, so item n is in row n + 1: the second item is in row 3, and column E
  // is the amount.
  EXPECT_NE(sheet.find("<c r=\"E3\"><v>-1280.5</v></c>"), std::string::npos);
  EXPECT_NE(sheet.find("<c r=\"A2\"><v>1</v></c>"), std::string::npos);
  EXPECT_NE(sheet.find("<c r=\"J5\"><v>1</v></c>"), std::string::npos);
  EXPECT_EQ(sheet.find("<c r=\"E5\""), std::string::npos) << "a missing amount is an empty cell";
  // Four items fill rows 2 to 5, which puts the total in row 6. Row 7 is blank, row 8 has the
  // subject headings, and the subjects start in row 9 in the same order as in the CSV.
  EXPECT_NE(sheet.find("<c r=\"E6\"><v>-1295.5</v></c>"), std::string::npos) << "the total row";
  EXPECT_NE(sheet.find("<c r=\"C9\"><v>1</v></c>"), std::string::npos) << "subject counts";
  EXPECT_NE(sheet.find("<c r=\"D10\"><v>-15</v></c>"), std::string::npos) << "subject amounts";
  const std::string strings = unzip_member(path, "xl/sharedStrings.xml");
  EXPECT_NE(strings.find("=cmd"), std::string::npos) << "text is stored as text, never as a formula";
  // A formula cell would carry an f element, so its absence shows that the text starting with an
  // equals sign was not turned into one.
  EXPECT_EQ(sheet.find("<f>"), std::string::npos);
}

// Pairs a summary with the exact line it must produce; the name only labels a failure.
struct ReportCase {
  std::string name;
  LedgerSummary summary;
  std::string line;
};

// Nothing is derived here, so the caller has to pass figures that fit together, with total equal
// to income minus expense. The problem counters keep their defaults, which the report treats as no
// problems.
LedgerSummary summary_of(int count, double total, double income, double expense, int pages) {
  LedgerSummary s;
  s.count = count;
  s.total = total;
  s.income = income;
  s.expense = expense;
  s.pages = pages;
  return s;
}

TEST(Ledger, ValidationReport) {
  std::vector<ReportCase> cases;
  // With no income the line drops the minus sign: a total of -1280.5 reads 1,280.50. Once both
  // directions occur, as in the next case, the net keeps its sign.
  cases.push_back({"an expense batch shows the expense as a positive total",
                   summary_of(3, -1280.5, 0.0, 1280.5, 1), "校验：3 张凭证 · 合计 1,280.50 元 · 1 页 · 没有发现问题"});
  cases.push_back({"a mixed batch shows income, expense and net",
                   summary_of(2, -1000.0, 280.5, 1280.5, 1),
                   "校验：2 张凭证 · 收入 280.50 − 支出 1,280.50 = 净额 -1,000.00 元 · 1 页 · 没有发现问题"});
  cases.push_back({"an income batch shows the net", summary_of(1, 12.0, 12.0, 0.0, 1),
                   "校验：1 张凭证 · 合计 12.00 元 · 1 页 · 没有发现问题"});
  // The report words the problems in a fixed order: amounts, duplicates, limit, numbers. The four
  // counters are set to different values so that a swapped pair would show in the line.
  LedgerSummary problems = summary_of(10, -100.0, 0.0, 100.0, 2);
  problems.missing_amount = 2;
  problems.duplicates = 1;
  problems.over_limit = 3;
  problems.no_txn = 4;
  cases.push_back({"problems in their order", problems,
                   "校验：10 张凭证 · 合计 100.00 元 · 2 页 · 要注意：2 张没识别到金额（台账里金额列是空的）；1 "
                   "张标了重复；3 张单笔超过 5000 元；4 张没有交易单号"});
  for (const auto& c : cases) EXPECT_EQ(validation_report(c.summary, LayoutConfig{}).line, c.line) << c.name;
  // There is one entry per kind of problem, not per item: the counters add up to 10 but give 4
  // entries.
  EXPECT_EQ(validation_report(problems, LayoutConfig{}).problems.size(), 4u);
}

// Whatever could not be read fully says so in the note column: an invoice whose QR code gave
// only the amount before tax is marked for checking, a total read beside that code keeps the
// amount before tax, a supporting document is named, missing numbers and amounts are listed.
TEST(Ledger, NotesSayWhatNeedsCheckingAndWhatIsMissing) {
  struct Row {
    const char* name;
    const char* kind;
    double amount;
    double alt;
    int check;
    const char* txn;
    std::string note;
  };
  // The second reading alone is only noted; with the check flag set the note starts with 待核对 and
  // its wording depends on the kind. An invoice flagged this way with amount 0.0 does not also
  // report a missing amount. The kind also chooses what a missing number is called, and a trip
  // statement is not asked for one.
  const std::vector<Row> rows = {
      {"a complete screenshot", "微信支付", 35.0, 0.0, 0, "T1", ""},
      {"an invoice whose total was read beside the QR amount before tax", "电子发票", 25254.62, 24519.05, 0,
       "00008006", "不含税金额 24519.05"},
      {"an invoice without a readable total", "电子发票", 0.0, 1456.31, 1, "00472703",
       "待核对：未读到价税合计，二维码金额 1456.31 为不含税金额"},
      {"a picture of nothing but an older invoice's QR code", "电子发票", 24.41, 24.41, 1, "49801654",
       "待核对：未读到价税合计，二维码金额 24.41 为不含税金额"},
      {"words and figures that disagree", "支付宝", 94000.0, 9400.0, 1, "T2",
       "待核对：大写与小写金额不符（另一读数 9400.00）"},
      {"an invoice without number", "电子发票", 506.0, 0.0, 0, "", "未读到发票号码"},
      {"a fiscal receipt without number or amount", "财政电子票据", 0.0, 0.0, 0, "", "未读到金额；未读到票据号码"},
      {"a trip statement", "行程单", 37.2, 0.0, 0, "", "随附单据"},
      {"a screenshot without anything", "其他渠道", 0.0, 0.0, 0, "", "未读到金额；未读到交易单号"},
  };
  for (const auto& row : rows) {
    ShotItem item = shot("x.png", row.amount, -row.amount);
    item.kind = row.kind;
    item.amount_alt = row.alt;
    item.amount_check = row.check;
    item.txn = row.txn;
    EXPECT_EQ(ledger_note(item), row.note) << row.name;
  }
}

TEST(Ledger, TenItemsTwoWithoutAmount) {
  std::vector<ShotItem> items;
  for (int i = 0; i < 10; ++i) {
    const bool missing = i == 3 || i == 7;
    ShotItem item = shot("s" + std::to_string(i) + ".png", missing ? 0.0 : 10.0, missing ? 0.0 : -10.0);
    item.txn = "T" + std::to_string(i);
    items.push_back(item);
  }
  // Item 5 goes over the limit of 5000. Seven items at -10.0 remain beside it and the two without
  // amount, so the total is -70.0 - 6000.0 = -6070.0.
  items[5].amount = 6000.0;
  items[5].signed_ = -6000.0;
  const Ledger ledger = build_rows(items, LayoutConfig{});
  EXPECT_EQ(ledger.summary.missing_amount, 2);
  EXPECT_EQ(ledger.summary.over_limit, 1);
  EXPECT_DOUBLE_EQ(ledger.summary.total, -6070.0);
  int empty = 0;
  // A row's amount is optional, so this counts the rows that hold none.
  for (const auto& row : ledger.rows) empty += row.amount ? 0 : 1;
  EXPECT_EQ(empty, 2);
  const ValidationReport report = validation_report(ledger.summary, LayoutConfig{});
  ASSERT_FALSE(report.problems.empty());
  // Missing amounts come first, ahead of the item over the limit.
  EXPECT_EQ(report.problems[0], "2 张没识别到金额（台账里金额列是空的）");
  EXPECT_EQ(ledger.summary.by_subject, (std::vector<SubjectSum>{{"未归类", 10, -6070.0}}));
}

}  // namespace
}  // namespace velmora
