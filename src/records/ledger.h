// The ledger: the table behind a reimbursement PDF, one row per exported screenshot in exactly the
// order the screenshots appear on the pages, with a total and a summary per expense subject.
// Written as CSV (always) and as an XLSX workbook; a one-line validation report lists what needs
// attention before the papers are handed in. The same rows feed the batch manifest and the ERP
// files.
//
// Rows follow a fresh page plan of the given items (pages, then frames, then placements), so the
// ledger's totals are the sums the pages print. No shared state; any thread.
// `build_rows` and `validation_report` never throw; the writers throw std::runtime_error /
// std::system_error when the file cannot be written, leaving any earlier file at the path intact.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/records.h"

namespace velmora {

/// A single amount whose magnitude exceeds this is reported.
inline constexpr double OVER_LIMIT = 5000.0;

/// Column headers, in order.
inline constexpr std::array<const char*, 14> HEADERS{
    "序号", "文件名", "费用科目", "类型", "金额(元)", "交易单号", "交易时间",
    "商户/收款方", "所属框", "页号", "格号", "重复标记", "金额识别置信度", "备注"};

/// Column widths A to N of the XLSX sheet, in character units.
inline constexpr std::array<double, 14> XLSX_COLUMN_WIDTHS{6, 34, 12, 24, 12, 30, 20, 22, 10, 6, 6, 10, 14, 40};
inline constexpr const char* XLSX_SHEET_NAME = "凭证台账";

/// One ledger row; text fields are empty when the item has no value.
struct LedgerRow {
  int number = 0;                 ///< running number from 1 in layout order
  std::string file_name;          ///< the file name without folder
  std::string subject;            ///< expense subject
  std::string kind;               ///< screenshot type, "未识别" when unknown
  std::optional<double> amount;   ///< signed amount rounded to 2 decimals; absent without an amount
  std::string txn;
  std::string when;
  std::string merchant;
  std::string frame;              ///< frame name
  int page = 0;                   ///< page index + 1
  int cell = 0;                   ///< column + 1 + row × the frame's columns
  std::string dup_mark;           ///< "确认重复", "疑似重复" or empty
  std::string confidence;         ///< "98%", or empty when the confidence is 0
  std::string note;               ///< what needs checking or is missing (`ledger_note`), or empty
};

/// The ledger note of an item: what needs checking and what could not be read, joined by "；".
/// "待核对" with the reason when the amount is marked for checking (an invoice whose QR code
/// gave only the amount before tax, or words and figures that disagree); the amount before tax
/// of an invoice whose total was read; "随附单据" for a trip statement or hotel folio; then
/// "未读到金额" and "未读到发票号码" / "未读到票据号码" / "未读到交易单号" for what is missing.
std::string ledger_note(const ShotItem& item);

/// Rows and net amount of one expense subject.
struct SubjectSum {
  std::string subject;
  int count = 0;
  double amount = 0.0;  ///< net signed amount, 2 decimals
  bool operator==(const SubjectSum&) const = default;
};

/// Figures of a ledger. Money is rounded to 2 decimals.
struct LedgerSummary {
  int count = 0;           ///< rows
  double total = 0.0;      ///< net of the signed amounts
  double income = 0.0;     ///< sum of the non-negative signed amounts
  double expense = 0.0;    ///< sum of the magnitudes of the negative ones
  int pages = 0;           ///< planned pages
  int missing_amount = 0;  ///< rows with an empty amount
  int duplicates = 0;      ///< rows with a duplicate mark
  int over_limit = 0;      ///< rows whose amount's magnitude exceeds OVER_LIMIT
  int no_txn = 0;          ///< rows without a transaction number
  std::vector<SubjectSum> by_subject;  ///< largest magnitude first; "未归类" for items without subject
  std::string path;        ///< the file written, set by the writers

  /// The summary as a map with the keys "count", "total", "income", "expense", "pages",
  /// "missing_amount", "duplicates", "over_limit", "no_txn", "by_subject" (list of
  /// [subject, rows, amount]) and "path" (only when set).
  Json to_json() const;
};

struct Ledger {
  std::vector<LedgerRow> rows;
  LedgerSummary summary;
};

/// Plans the pages of `items` afresh (on a copy; only enabled items with a crop take part) and
/// returns one row per placement in page order with the summary.
Ledger build_rows(std::span<const ShotItem> items, const LayoutConfig& layout);

/// The CSV file's bytes: byte-order mark, header, rows, total record and subject block.
std::string ledger_csv_text(const Ledger& ledger);

/// Writes the CSV ledger atomically (creating the folder) and returns the summary with "path".
LedgerSummary export_csv(std::span<const ShotItem> items, const LayoutConfig& layout,
                         const std::filesystem::path& path);

/// Writes the XLSX ledger (sheet "凭证台账") atomically and returns the summary with "path";
/// absent when no XLSX writer is available (never the case in this build).
std::optional<LedgerSummary> export_xlsx(std::span<const ShotItem> items, const LayoutConfig& layout,
                                         const std::filesystem::path& path);
/// The workbook of an already built ledger.
void write_ledger_xlsx(const Ledger& ledger, const std::filesystem::path& path);

struct ValidationReport {
  std::string line;                   ///< "校验：N 张凭证 · … · M 页 · …"
  std::vector<std::string> problems;  ///< what needs attention, in a fixed order
};

/// The one-line report and its problem list.
ValidationReport validation_report(const LedgerSummary& summary, const LayoutConfig& layout);

}  // namespace velmora
