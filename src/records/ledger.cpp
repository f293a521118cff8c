/*
 * Turns items into ledger rows and totals, writes them as CSV or as a workbook, and words the
 * validation line. `build_rows` is the common source: it runs the page planner and makes one row
 * per placed item, so items the planner does not place appear in neither rows nor sums.
 * `export_csv` and `export_xlsx` each build a ledger, write it and return its summary with the
 * path set. `validation_report` works from such a summary alone. The cell order in both writers
 * must follow HEADERS, because columns are matched by position.
 */
#include "records/ledger.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "core/atomic_output.h"
#include "core/json_values.h"
#include "core/money.h"
#include "core/text_utf8.h"
#include "fields/invoice_fields.h"
#include "layout/page_planning.h"
#include "records/csv_text.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

constexpr const char* UNCLASSIFIED = "未归类";
constexpr const char* TOTAL_LABEL = "合计";
constexpr const char* SUBJECT_BLOCK_LABEL = "按科目汇总";
constexpr const char* SUBJECT_COUNT_LABEL = "张数";
constexpr const char* SUBJECT_AMOUNT_LABEL = "金额(元)";

// A zone that has no name, or whose index lies outside the name list, gets a default label: zone 0
// is "上框", any other number, negative ones included, is "下框".
std::string frame_name(const LayoutConfig& layout, int zone) {
  if (zone >= 0 && static_cast<std::size_t>(zone) < layout.zone_names.size() &&
      !layout.zone_names[static_cast<std::size_t>(zone)].empty())
    return layout.zone_names[static_cast<std::size_t>(zone)];
  return zone == 0 ? "上框" : "下框";
}

std::string dup_mark(int dup) {
  if (dup == 2) return "确认重复";
  if (dup == 1) return "疑似重复";
  return {};
}

// A confidence of exactly 0 gives an empty cell instead of "0%"; 0.87 gives "87%".
std::string confidence_text(double conf) {
  if (conf == 0.0 || !std::isfinite(conf)) return {};
  return format_fixed(conf * 100.0, 0) + "%";
}

std::string file_name_of(const std::string& path) { return fs::path(path).filename().string(); }

// Searching backwards from position 0 tests only the start of the text, so a kind with further
// words after the constant still counts.
bool is_invoice_kind(const std::string& kind) { return kind.rfind(DOC_INVOICE, 0) == 0; }
bool is_receipt_kind(const std::string& kind) {
  return kind.rfind(DOC_FISCAL_RECEIPT, 0) == 0 || kind.rfind(DOC_TOLL_RECEIPT, 0) == 0;
}

}  // namespace

// Collects the remarks for one row, joined by "；"; an item with nothing to remark gives empty
// text. Supporting documents are marked as such and are not asked for an amount or a number.
std::string ledger_note(const ShotItem& item) {
  std::vector<std::string> parts;
  const bool document = is_invoice_kind(item.kind) || is_receipt_kind(item.kind);
  const bool supporting = is_supporting_document(item.kind);
  if (item.amount_check == 1) {
    // For an invoice or receipt flagged for checking, the other reading is taken as the untaxed
    // amount when the main one is missing or equal to it within half a cent. With `amount_alt`
    // 100, an amount of 0 or 100 gets this note, while 113 gets the mismatch note below.
    if (document && item.amount_alt > 0.0 && (item.amount == 0.0 || std::fabs(item.amount - item.amount_alt) < 0.005))
      parts.push_back("待核对：未读到价税合计，二维码金额 " + format_fixed(item.amount_alt, 2) + " 为不含税金额");
    else if (item.amount_alt > 0.0)
      parts.push_back("待核对：大写与小写金额不符（另一读数 " + format_fixed(item.amount_alt, 2) + "）");
    else
      parts.push_back("待核对");
  } else if (document && item.amount_alt > 0.0 && item.amount > item.amount_alt) {
    // Without a flag the larger amount stands and the smaller is only mentioned: 106 with an
    // `amount_alt` of 100 adds "不含税金额 100.00".
    parts.push_back("不含税金额 " + format_fixed(item.amount_alt, 2));
  }
  if (supporting) parts.push_back("随附单据");
  // A flagged item already has a "待核对" remark, so the missing amount is not reported a second
  // time.
  if (item.amount == 0.0 && item.amount_check != 1 && !supporting) parts.push_back("未读到金额");
  if (item.txn.empty() && !supporting)
    parts.push_back(is_invoice_kind(item.kind) ? "未读到发票号码" : is_receipt_kind(item.kind) ? "未读到票据号码" : "未读到交易单号");
  return join(parts, "；");
}

namespace {

LedgerRow row_of(const Placement& placement, const ZonePlan& zone, const LayoutConfig& layout, int number) {
  const ShotItem& item = *placement.item;
  LedgerRow row;
  row.number = number;
  row.file_name = file_name_of(item.path);
  row.subject = item.subject;
  row.kind = item.kind_or_unknown();
  const double signed_amount = signed_amount_of(item);
  // A zero amount leaves the field unset, which gives an empty cell in the files and is what
  // `missing_amount` counts.
  if (signed_amount != 0.0) row.amount = round_cents(signed_amount);
  row.txn = item.txn;
  row.when = item.when;
  row.merchant = item.merchant;
  row.frame = frame_name(layout, placement.zone);
  row.page = placement.page + 1;
  // Cells are numbered from 1, row by row: with 3 columns, row 1 and column 2 (both from 0) give 2
  // + 1 + 1 * 3 = 6. The lower bound of 1 keeps rows distinct if a zone reports no columns.
  row.cell = placement.col + 1 + placement.row * std::max(1, zone.cols);
  row.dup_mark = dup_mark(item.dup);
  row.confidence = confidence_text(item.amount_conf);
  row.note = ledger_note(item);
  return row;
}

// The map finds a group by name but sorts its keys, so `order` keeps the sequence of first
// appearance separately. Items without a subject share the "未归类" group, together with any whose
// subject is literally that text.
std::vector<SubjectSum> subject_sums(const std::vector<const ShotItem*>& placed) {
  std::vector<std::string> order;
  std::map<std::string, std::vector<const ShotItem*>> groups;
  for (const ShotItem* item : placed) {
    const std::string key = item->subject.empty() ? UNCLASSIFIED : item->subject;
    auto [it, fresh] = groups.try_emplace(key);
    if (fresh) order.push_back(key);
    it->second.push_back(item);
  }
  std::vector<SubjectSum> out;
  for (const auto& key : order) {
    const auto& members = groups[key];
    out.push_back({key, static_cast<int>(members.size()), signed_totals(members).net});
  }
  // Sorting by absolute value ranks a large expense above a small income: 50, -300, 50 becomes
  // -300, 50, 50, with the two equal ones in their earlier order.
  std::stable_sort(out.begin(), out.end(),
                   [](const SubjectSum& a, const SubjectSum& b) { return std::fabs(a.amount) > std::fabs(b.amount); });
  return out;
}

std::string valid(const std::string& text) { return valid_utf8(text); }

}  // namespace

Json LedgerSummary::to_json() const {
  Json subjects = Json::array();
  for (const auto& s : by_subject) subjects.push_back(Json::array({s.subject, s.count, s.amount}));
  Json out{{"count", count},
           {"total", total},
           {"income", income},
           {"expense", expense},
           {"pages", pages},
           {"missing_amount", missing_amount},
           {"duplicates", duplicates},
           {"over_limit", over_limit},
           {"no_txn", no_txn},
           {"by_subject", std::move(subjects)}};
  if (!path.empty()) out["path"] = path;
  return out;
}

Ledger build_rows(std::span<const ShotItem> items, const LayoutConfig& layout) {
  // The planner writes slot hints of pinned items; it gets its own copy.
  std::vector<ShotItem> work(items.begin(), items.end());
  const std::vector<PagePlan> plans = plan_layout(work, layout);

  Ledger ledger;
  // These pointers come from the plans and are used only within this call, while `work` is still
  // alive.
  std::vector<const ShotItem*> placed;
  for (const auto& page : plans)
    for (const auto& zone : page.zones)
      for (const auto& placement : zone.placements) {
        if (!placement.item) continue;
        // The row number is the count of rows so far plus one, so numbering runs on across zones
        // and pages without gaps.
        ledger.rows.push_back(row_of(placement, zone, layout, static_cast<int>(ledger.rows.size()) + 1));
        placed.push_back(placement.item);
      }

  LedgerSummary& s = ledger.summary;
  s.count = static_cast<int>(ledger.rows.size());
  // Totals are taken from the placed items, not from the rows, whose amounts are already rounded
  // and may be unset.
  const SignedTotals totals = signed_totals(placed);
  s.total = totals.net;
  s.income = totals.income;
  s.expense = totals.expense;
  s.pages = static_cast<int>(plans.size());
  for (const auto& row : ledger.rows) {
    if (!row.amount) ++s.missing_amount;
    if (!row.dup_mark.empty()) ++s.duplicates;
    // The sign is ignored, so large expenses count too; an amount exactly at OVER_LIMIT does not.
    if (row.amount && std::fabs(*row.amount) > OVER_LIMIT) ++s.over_limit;
    if (row.txn.empty()) ++s.no_txn;
  }
  s.by_subject = subject_sums(placed);
  return ledger;
}

std::string ledger_csv_text(const Ledger& ledger) {
  std::string out(CSV_BOM);
  out += csv_record(std::vector<CsvCell>(HEADERS.begin(), HEADERS.end()));
  for (const auto& r : ledger.rows) {
    out += csv_record({static_cast<long long>(r.number), r.file_name, r.subject, r.kind, csv_number_or_empty(r.amount),
                       r.txn, r.when, r.merchant, r.frame, static_cast<long long>(r.page),
                       static_cast<long long>(r.cell), r.dup_mark, r.confidence, r.note});
  }
  // The total record is as wide as the header, with the sum in index 4, the amount column of the
  // rows above.
  std::vector<CsvCell> total(HEADERS.size());
  total[0] = std::string(TOTAL_LABEL);
  total[4] = ledger.summary.total;
  out += csv_record(total);
  if (!ledger.summary.by_subject.empty()) {
    // An empty line separates the subject block, whose records have only four cells: name, an
    // empty one, count and amount.
    out += "\r\n";
    out += csv_record({std::string(SUBJECT_BLOCK_LABEL), {}, std::string(SUBJECT_COUNT_LABEL),
                       std::string(SUBJECT_AMOUNT_LABEL)});
    for (const auto& s : ledger.summary.by_subject)
      out += csv_record({s.subject, {}, static_cast<long long>(s.count), s.amount});
  }
  return out;
}

LedgerSummary export_csv(std::span<const ShotItem> items, const LayoutConfig& layout, const fs::path& path) {
  Ledger ledger = build_rows(items, layout);
  // The whole text is built before the output is opened, so a failure while building it leaves the
  // target path untouched.
  const std::string bytes = ledger_csv_text(ledger);
  atomic_output(path, [&](std::ostream& out) { out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())); },
                ".csv");
  ledger.summary.path = path.string();
  return ledger.summary;
}

// Lays out the same content as `ledger_csv_text`, but with numbers as numeric cells. The workbook
// is made at the temporary path that `atomic_save_path` supplies; the final path appears here only
// in error messages.
void write_ledger_xlsx(const Ledger& ledger, const fs::path& path) {
  atomic_save_path(
      path,
      [&](const fs::path& temp) {
        lxw_workbook* book = workbook_new(temp.c_str());
        if (!book) throw std::runtime_error("无法创建表格文件：" + path.string());
        lxw_worksheet* sheet = workbook_add_worksheet(book, XLSX_SHEET_NAME);
        if (!sheet) {
          // Closing is what frees the workbook in libxlsxwriter, so it has to happen before the
          // exception leaves.
          workbook_close(book);
          throw std::runtime_error("无法创建工作表：" + path.string());
        }
        for (std::size_t c = 0; c < XLSX_COLUMN_WIDTHS.size(); ++c)
          worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), XLSX_COLUMN_WIDTHS[c],
                               nullptr);
        lxw_row_t row = 0;
        // Both helpers capture `row` by reference, so each ++row below moves all later writes to
        // the next line. Empty text writes no cell at all.
        auto text = [&](lxw_col_t col, const std::string& value) {
          // The repaired copy made by `valid` lives until the end of this statement, long enough
          // for the call that receives its c_str().
          if (!value.empty()) worksheet_write_string(sheet, row, col, valid(value).c_str(), nullptr);
        };
        auto number = [&](lxw_col_t col, double value) { worksheet_write_number(sheet, row, col, value, nullptr); };

        for (std::size_t c = 0; c < HEADERS.size(); ++c) text(static_cast<lxw_col_t>(c), HEADERS[c]);
        for (const auto& r : ledger.rows) {
          ++row;
          number(0, r.number);
          text(1, r.file_name);
          text(2, r.subject);
          text(3, r.kind);
          if (r.amount) number(4, *r.amount);
          text(5, r.txn);
          text(6, r.when);
          text(7, r.merchant);
          text(8, r.frame);
          number(9, r.page);
          number(10, r.cell);
          text(11, r.dup_mark);
          text(12, r.confidence);
          text(13, r.note);
        }
        ++row;
        text(0, TOTAL_LABEL);
        number(4, ledger.summary.total);
        if (!ledger.summary.by_subject.empty()) {
          // Moving two rows on leaves one blank row, like the empty line in the CSV.
          row += 2;
          text(0, SUBJECT_BLOCK_LABEL);
          text(2, SUBJECT_COUNT_LABEL);
          text(3, SUBJECT_AMOUNT_LABEL);
          for (const auto& s : ledger.summary.by_subject) {
            ++row;
            text(0, s.subject);
            number(2, s.count);
            number(3, s.amount);
          }
        }
        // libxlsxwriter writes the file during this call and releases the workbook, so its result
        // decides whether the save succeeded, and `book` and `sheet` must not be used afterwards.
        const lxw_error error = workbook_close(book);
        if (error != LXW_NO_ERROR)
          throw std::runtime_error("写入表格失败：" + path.string() + "（" + lxw_strerror(error) + "）");
      },
      ".xlsx");
}

// The returned optional always holds a summary; a failure leaves by exception, not as an absent
// value.
std::optional<LedgerSummary> export_xlsx(std::span<const ShotItem> items, const LayoutConfig& layout,
                                         const fs::path& path) {
  Ledger ledger = build_rows(items, layout);
  write_ledger_xlsx(ledger, path);
  ledger.summary.path = path.string();
  return ledger.summary;
}

// Each non-zero counter adds one problem, in a fixed order, and the line ends with either all of
// them or the note that none was found.
ValidationReport validation_report(const LedgerSummary& s, const LayoutConfig& /*layout*/) {
  ValidationReport report;
  auto count = [](int n) { return std::to_string(n); };
  if (s.missing_amount) report.problems.push_back(count(s.missing_amount) + " 张没识别到金额（台账里金额列是空的）");
  if (s.duplicates) report.problems.push_back(count(s.duplicates) + " 张标了重复");
  if (s.over_limit)
    report.problems.push_back(count(s.over_limit) + " 张单笔超过 " + format_fixed(OVER_LIMIT, 0) + " 元");
  if (s.no_txn) report.problems.push_back(count(s.no_txn) + " 张没有交易单号");

  std::string money;
  // The full sum is spelled out only when both sides occur: income 500 and expense 120 show a net
  // of 380. With expenses alone the positive expense figure is shown instead of the net total; in
  // the remaining cases the total is used.
  if (s.income > 0 && s.expense > 0)
    money = "收入 " + format_money_cents(s.income) + " − 支出 " + format_money_cents(s.expense) + " = 净额 " +
            format_money_cents(s.total) + " 元";
  else if (s.expense > 0)
    money = "合计 " + format_money_cents(s.expense) + " 元";
  else
    money = "合计 " + format_money_cents(s.total) + " 元";

  report.line = "校验：" + count(s.count) + " 张凭证 · " + money + " · " + count(s.pages) + " 页";
  if (report.problems.empty())
    report.line += " · 没有发现问题";
  else
    report.line += " · 要注意：" + join(report.problems, "；");
  return report;
}

}  // namespace velmora
