/*
 * Assembles the manifest object, picks where it goes and writes it, and also saves and reloads the
 * last-project snapshot. `write_manifest` settles the target path first, then lets `manifest_json`
 * gather items, totals and digests, and hands the finished text to `atomic_write_text`. The PDF
 * has to be complete on disk before that call, because its digest is read from the file.
 * `write_manifest`, `save_last_project` and `load_last_project` catch std::exception, report it
 * through `console_line` and return an empty value.
 */
#include "records/batch_manifest.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "core/atomic_output.h"
#include "core/json_values.h"
#include "core/locations.h"
#include "core/logging.h"
#include "core/money.h"
#include "core/project_file.h"
#include "core/text_utf8.h"
#include "records/audit_trail.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

constexpr const char* FALLBACK_BATCH = "付款凭证";

// Stdout is flushed first so that earlier output appears before this line when both streams share
// a terminal.
void console_line(const std::string& text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  // The text goes in as an argument, not as the format, so braces in a path or message are logged
  // as they stand.
  get_logger("velmora")->warn("{}", text);
}

std::string batch_name(const Project& project) {
  const std::string name = strip_chars(project.pdf_name);
  return name.empty() ? FALLBACK_BATCH : name;
}

std::vector<ShotItem> manifest_items(const Project& project) {
  std::vector<ShotItem> out;
  for (const auto& item : project.items)
    if (item.enabled && item.rect) out.push_back(item);
  return out;
}

// NaN and infinity become 0.0, so the amount fields hold ordinary numbers.
double cents(double value) { return std::isfinite(value) ? round_cents(value) : 0.0; }

}  // namespace

// Only the last extension is dropped: "out/a.b.pdf" gives "out/a.b_批次清单.json". The suffix is added
// with += because / would start a new path component.
fs::path manifest_path_for(const fs::path& pdf_path) {
  if (pdf_path.empty()) return {};
  fs::path out = pdf_path;
  out.replace_extension();
  out += MANIFEST_SUFFIX;
  return out;
}

Json manifest_json(const Project& project, const std::filesystem::path& pdf_path, int pages,
                   const std::optional<LedgerSummary>& ledger) {
  // The digests are filled in once here; the "sha256" fields and `source_fingerprint` below then
  // use the same values, and a file is read again only if its digest stayed empty.
  const std::vector<ShotItem> items = with_source_digests(manifest_items(project));
  const SignedTotals totals = signed_totals(items);
  Json sources = Json::array();
  for (const auto& item : items)
    sources.push_back(Json{{"path", item.path},
                           {"size", item.size_bytes},
                           {"sha256", item.digest},
                           {"amount", cents(item.amount)},
                           {"signed", cents(signed_amount_of(item))},
                           {"txn", item.txn},
                           {"when", item.when},
                           {"merchant", item.merchant},
                           {"subject", item.subject}});
  Json m = Json::object();
  m["manifest_version"] = MANIFEST_VERSION;
  m["batch"] = batch_name(project);
  m["exported_at"] = local_time_text();
  m["pdf"] = pdf_path.string();
  m["pdf_sha256"] = pdf_path.empty() ? std::string() : sha256_file(pdf_path);
  m["pages"] = pages;
  m["count"] = items.size();
  m["total"] = totals.net;
  m["income"] = totals.income;
  m["expense"] = totals.expense;
  m["source_fingerprint"] = source_fingerprint(items);
  m["ledger"] = ledger ? ledger->to_json() : Json::object();
  m["sources"] = std::move(sources);
  m["project"] = project.to_dict();
  return m;
}

std::string write_manifest(const Project& project, const fs::path& pdf_path, int pages,
                           const std::optional<LedgerSummary>& ledger, const fs::path& path) {
  try {
    fs::path target = path;
    if (target.empty()) target = manifest_path_for(pdf_path);
    if (target.empty() && !strip_chars(project.out_dir).empty())
      target = fs::path(project.out_dir) / (batch_name(project) + MANIFEST_SUFFIX);
    if (target.empty()) return {};
    return atomic_write_text(target, dump_json(manifest_json(project, pdf_path, pages, ledger), 2)).string();
  } catch (const std::exception& e) {
    console_line(std::string("写入批次清单失败：") + e.what());
    return {};
  }
}

std::string save_last_project(const Project& project, const fs::path& path) {
  try {
    if (project.items.empty() && strip_chars(project.src_dir).empty()) return {};
    const fs::path target = path.empty() ? default_project_file() : path;
    save_project(project, target);
    return target.string();
  } catch (const std::exception& e) {
    console_line(std::string("保存上次批次失败：") + e.what());
    return {};
  }
}

std::optional<Project> load_last_project(const fs::path& path) {
  try {
    const fs::path source = path.empty() ? default_project_file() : path;
    // This form of exists does not throw, so a path that cannot be examined counts as no snapshot
    // and prints nothing.
    std::error_code ec;
    if (!fs::exists(source, ec)) return std::nullopt;
    return load_project(source);
  } catch (const std::exception& e) {
    console_line(std::string("读取上次批次失败：") + e.what());
    return std::nullopt;
  }
}

}  // namespace velmora
