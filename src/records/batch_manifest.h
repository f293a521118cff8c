// The batch manifest and the last-project snapshot.
//
// Every exported PDF gets a manifest beside it ("<pdf stem>_批次清单.json"): the batch's totals,
// the ledger summary of the exported items, every enabled source with a crop (digest, amount,
// signed amount) and a snapshot of the whole project, so a batch can be traced and reopened. The
// last batch is also kept as a project file in the app-support folder ("last.vmproj.json") for
// "继续上次批次".
//
// All three operations are best effort: failures print one console line and give an empty or
// absent result; none of them throws. Files are written atomically. No shared state; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/records.h"
#include "records/ledger.h"

namespace velmora {

inline constexpr const char* MANIFEST_SUFFIX = "_批次清单.json";
inline constexpr int MANIFEST_VERSION = 2;

/// The manifest path beside the PDF: the PDF's path without extension + MANIFEST_SUFFIX; empty
/// for an empty path.
std::filesystem::path manifest_path_for(const std::filesystem::path& pdf_path);

/// The manifest object (keys in file order) for `project`; "exported_at" is the local time now.
Json manifest_json(const Project& project, const std::filesystem::path& pdf_path, int pages,
                   const std::optional<LedgerSummary>& ledger);

/// Writes the manifest and returns its path, or empty text when nothing was written. Target: the
/// explicit `path`, else the path beside the PDF, else out_dir / (pdf_name or "付款凭证") +
/// MANIFEST_SUFFIX; no output folder → nothing. "count" and the totals cover every enabled item
/// with a crop (duplicates left out of the export included); "ledger" is the summary handed in.
std::string write_manifest(const Project& project, const std::filesystem::path& pdf_path = {}, int pages = 0,
                           const std::optional<LedgerSummary>& ledger = std::nullopt,
                           const std::filesystem::path& path = {});

/// Saves the project file at `path` (default app support / "last.vmproj.json") and returns the
/// path, or empty text. A project with no items and no source folder is not saved, so an empty
/// working state never replaces a useful snapshot.
std::string save_last_project(const Project& project, const std::filesystem::path& path = {});

/// The project in the snapshot, or absent when there is none or it cannot be read.
std::optional<Project> load_last_project(const std::filesystem::path& path = {});

}  // namespace velmora
