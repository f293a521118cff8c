// ERP import files: the ledger rows mapped column for column onto the CSV import template of an
// expense or accounting system, so the file imports without rework. Each template is one profile:
// its column headers and the rule that turns a ledger row into their values; the third column is
// always the amount.
//
// No shared state; any thread. `export_erp` throws std::runtime_error / std::system_error when the
// file cannot be written; any earlier file at the path stays intact.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/records.h"
#include "records/csv_text.h"
#include "records/ledger.h"

namespace velmora {

inline constexpr const char* DEFAULT_ERP_PROFILE = "通用报销（简版）";

/// The profile names in table order.
std::vector<std::string> profile_names();

/// The columns of a profile (an unknown name gives the generic profile's).
std::vector<std::string> profile_columns(const std::string& profile);

/// The row's summary text: type, merchant (trimmed) when there is one, "单号末6位 " with the last six
/// characters of the transaction number when there is one; joined by blanks, at most 80 characters.
std::string erp_summary_text(const LedgerRow& row);

/// The profile's values for one ledger row; `today` ("%Y-%m-%d") stands in for a missing time.
std::vector<CsvCell> profile_values(const std::string& profile, const LedgerRow& row, const std::string& today);

/// The ledger summary extended by what the ERP file holds.
struct ErpSummary {
  LedgerSummary ledger;  ///< with "path" set
  std::string profile;   ///< the profile used (after falling back to the generic one)
  int rows = 0;          ///< data rows written
  double erp_total = 0;  ///< sum of the written amounts, 2 decimals

  /// The ledger summary's map plus "path", "profile", "rows" and "erp_total".
  Json to_json() const;
};

/// Writes the ERP CSV (creating the folder) with the profile's header, one record per ledger row
/// in page order and, when `include_total`, the record "合计", empty, total, empty up to the width.
ErpSummary export_erp(std::span<const ShotItem> items, const LayoutConfig& layout, const std::filesystem::path& path,
                      const std::string& profile = DEFAULT_ERP_PROFILE, bool include_total = true);

}  // namespace velmora
