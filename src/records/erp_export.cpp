/*
 * Maps ledger rows onto the column layout of a chosen ERP profile and writes them as one CSV file.
 * `export_erp` resolves the profile, takes its rows from `build_rows`, turns each into cells with
 * `profile_values` and writes the collected text in one go. The column table and the value lists
 * in `profile_values` are tied by position only, so a change to one needs the same change in the
 * other.
 */
#include "records/erp_export.h"

#include <array>

#include "core/atomic_output.h"
#include "core/money.h"
#include "core/text_utf8.h"
#include "records/audit_trail.h"

namespace velmora {

namespace {

enum class ProfileId { Generic, Kingdee, Yonyou };

struct Profile {
  ProfileId id;
  const char* name;
  std::vector<std::string> columns;
};

// The table is built on first use and lives until the program ends, so references handed out by
// `profile_named` stay valid.
const std::vector<Profile>& profiles() {
  static const std::vector<Profile> table{
      {ProfileId::Generic, "通用报销（简版）", {"报销日期", "费用类型", "金额(元)", "摘要", "附件张数", "备注"}},
      {ProfileId::Kingdee,
       "金蝶（费用报销单）",
       {"单据日期", "费用项目", "申请金额", "币别", "摘要", "附件数", "单据编号"}},
      {ProfileId::Yonyou, "用友（费用报销）", {"日期", "费用项目", "金额", "摘要", "结算方式", "票据号"}},
  };
  return table;
}

const Profile& profile_named(const std::string& name) {
  for (const auto& p : profiles())
    if (name == p.name) return p;
  // An unknown name falls back to the first entry, so the generic profile must stay at the front
  // of the table.
  return profiles().front();
}

// Counts code points, not bytes, so a multi-byte character is never cut in half. Text of `count`
// characters or fewer comes back whole; "1234567890" with 6 gives "567890".
std::string last_chars(const std::string& text, std::size_t count) {
  const std::u32string all = to_u32(text);
  return all.size() <= count ? text : to_utf8(std::u32string_view(all).substr(all.size() - count));
}

}  // namespace

std::vector<std::string> profile_names() {
  std::vector<std::string> out;
  for (const auto& p : profiles()) out.push_back(p.name);
  return out;
}

std::vector<std::string> profile_columns(const std::string& profile) { return profile_named(profile).columns; }

std::string erp_summary_text(const LedgerRow& row) {
  std::vector<std::string> parts{row.kind};
  const std::string merchant = strip_chars(row.merchant);
  if (!merchant.empty()) parts.push_back(merchant);
  if (!row.txn.empty()) parts.push_back("单号末6位 " + last_chars(row.txn, 6));
  return cut_chars(join(parts, " "), 80);
}

std::vector<CsvCell> profile_values(const std::string& profile, const LedgerRow& row, const std::string& today) {
  const std::string date = row.when.empty() ? today : row.when;
  const CsvCell amount = csv_number_or_empty(row.amount);
  const CsvCell one = 1LL;
  switch (profile_named(profile).id) {
    case ProfileId::Kingdee:
      return {date, row.subject.empty() ? "其他费用" : row.subject, amount, std::string("RMB"), erp_summary_text(row),
              one, row.txn};
    case ProfileId::Yonyou:
      return {date, row.subject.empty() ? "其他" : row.subject, amount, erp_summary_text(row), std::string("转账"),
              row.txn};
    case ProfileId::Generic:
      // The generic values are returned after the switch, so every path through the function
      // returns a list.
      break;
  }
  return {date, row.subject.empty() ? "未归类" : row.subject, amount, erp_summary_text(row), one,
          "凭证 " + row.file_name};
}

Json ErpSummary::to_json() const {
  Json out = ledger.to_json();
  out["path"] = ledger.path;
  out["profile"] = profile;
  out["rows"] = rows;
  out["erp_total"] = erp_total;
  return out;
}

ErpSummary export_erp(std::span<const ShotItem> items, const LayoutConfig& layout, const std::filesystem::path& path,
                      const std::string& profile, bool include_total) {
  const Profile& chosen = profile_named(profile);
  const Ledger ledger = build_rows(items, layout);
  const std::string today = local_time_text("%Y-%m-%d");

  std::string bytes(CSV_BOM);
  bytes += csv_record(std::vector<CsvCell>(chosen.columns.begin(), chosen.columns.end()));
  double total = 0.0;
  int rows = 0;
  for (const auto& row : ledger.rows) {
    std::vector<CsvCell> values = profile_values(chosen.name, row, today);
    // A row without an amount holds an empty cell here: the cell stays empty and the total is
    // unchanged, but the row is still written and counted.
    if (const auto* amount = std::get_if<double>(&values[2])) {
      total += *amount;
      values[2] = round_cents(*amount);
    }
    bytes += csv_record(values);
    ++rows;
  }
  // Rounding the sum removes binary residue: 0.1 + 0.2 adds up to 0.30000000000000004 and is
  // written as 0.3.
  total = round_cents(total);
  if (include_total) {
    // New cells start out empty, so only the label and the amount column need setting, whatever
    // the profile's width.
    std::vector<CsvCell> last(chosen.columns.size());
    last[0] = std::string("合计");
    last[2] = total;
    bytes += csv_record(last);
  }
  atomic_output(path, [&](std::ostream& out) { out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())); },
                ".csv");

  ErpSummary summary;
  summary.ledger = ledger.summary;
  summary.ledger.path = path.string();
  summary.profile = chosen.name;
  summary.rows = rows;
  summary.erp_total = total;
  return summary;
}

}  // namespace velmora
