// The audit trail: one JSON line per export or print in "audit.jsonl" of the app-support folder,
// recording which source files (with their digests) went into which produced file (with its
// SHA-256), the batch total, the time and the computer. The file is cut to its newest half when
// it grows past MAX_AUDIT_LINES lines. Also the file and source digests that the check page and
// the batch manifest show.
//
// Appends come from one thread at a time (the window's main thread, the command-line run).
// Nothing here throws: an audit line that cannot be written is reported by the result's flag,
// and hashing errors give empty digests.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/local_time.h"
#include "core/records.h"

namespace velmora {

inline constexpr const char* AUDIT_FILE = "audit.jsonl";
inline constexpr int MAX_AUDIT_LINES = 5000;
/// Appended by callers to their status text when the audit line was not written.
inline constexpr const char* AUDIT_NOT_WRITTEN = " · 审计记录未写入";

/// The actions callers record.
inline constexpr const char* AUDIT_ACTION_PDF = "导出PDF";
inline constexpr const char* AUDIT_ACTION_LEDGER = "导出台账";
inline constexpr const char* AUDIT_ACTION_ERP = "导出ERP模板";
inline constexpr const char* AUDIT_ACTION_PRINT = "打印";

/// app support / "audit.jsonl".
std::filesystem::path audit_file_path();

/// The record that was built and whether it reached the audit file.
struct AuditEntry {
  Json record;
  bool written = false;
};

/// Builds the record (keys "time", "action", "batch", "pdf", "pdf_sha256", "pages", "count",
/// "total", "source_fingerprint", "sources", "host", in that order), appends it as one line and
/// cuts the file when it holds more than MAX_AUDIT_LINES lines. `path` is the produced file (empty
/// for none); `total` is rounded to 2 decimals. Never throws.
AuditEntry log_export(const std::string& action, const std::string& path, std::span<const ShotItem> items,
                      double total, int pages, const std::string& batch = "");

/// AUDIT_NOT_WRITTEN when the entry was not written, else empty text.
std::string audit_status_note(const AuditEntry& entry);

/// Lower-case hex SHA-256 of the file, read in blocks of 1 MiB; empty text on any error.
std::string sha256_file(const std::filesystem::path& path);

/// One SHA-256 (lower-case hex) over the items sorted by path: for each, its path (invalid UTF-8
/// dropped), the decimal size and its digest (the item's `digest`, else the file's SHA-256).
/// Independent of the items' order; changes when a file is added, removed, moved, resized or altered.
std::string source_fingerprint(std::span<const ShotItem> items);

/// The digest a source is recorded with: its `digest` when it has one, else the SHA-256 of the
/// file, else empty.
std::string source_digest(const ShotItem& item);

/// Copies of the items with `digest` filled in from `source_digest`, so that several records of
/// the same sources read each file once.
std::vector<ShotItem> with_source_digests(std::span<const ShotItem> items);

}  // namespace velmora
