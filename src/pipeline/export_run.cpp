/*
 * Turns the ticked, cropped items of a project into a PDF, cropped images and A4 page images, and
 * works out the statistics and target folder for them. The run copies the candidates, takes
 * confirmed duplicates out of the copy, and gives that one list to the total, the three writers
 * and the ledger, so they describe the same vouchers. Before the writers run, the project's items
 * receive only duplicate marks. The PDF goes first: its page count takes precedence over that of
 * the PNG pages, and the manifest and snapshot are attempted only when it exists.
 */
#include "pipeline/export_run.h"

#include <cmath>

#include "core/atomic_output.h"
#include "records/batch_manifest.h"
#include "core/money.h"
#include "core/text_utf8.h"
#include "layout/page_planning.h"
#include "output/page_painting.h"
#include "pipeline/duplicates.h"
#include "records/ledger.h"

namespace velmora {

namespace fs = std::filesystem;

std::string export_name(const Project& project, const std::string& fallback) {
  const std::string name = strip_chars(project.pdf_name);
  return name.empty() ? fallback : name;
}

// A set out_dir wins. Otherwise the batch lands beside the source folder, so src_dir "/data/may"
// gives "/data"; with neither set, the current directory is used.
fs::path batch_dir(const Project& project) {
  fs::path out = project.out_dir;
  if (out.empty()) out = project.src_dir.empty() ? fs::current_path() : fs::path(project.src_dir).parent_path();
  if (!project.layout.batch_subdir) return out;
  std::string name = strip_chars(project.pdf_name);
  if (name.empty()) name = "付款凭证";
  const fs::path batch = out / fit_file_name(name, "");
  std::error_code ec;
  fs::create_directories(batch, ec);
  // Tests the folder itself rather than the result of creating it, so an existing folder is
  // accepted. When creation failed or a plain file holds the name, output goes straight into
  // `out`.
  return fs::is_directory(batch, ec) ? batch : out;
}

// Counting and planning are separate: an item with a crop and a note can add to both `enabled` and
// `errors`, and the whole list, ticked or not, goes to the planner.
ProjectStats stats(const Project& project, const ZoneLocks& locks) {
  ProjectStats s;
  s.files = static_cast<int>(project.items.size());
  for (const auto& it : project.items) {
    if (it.enabled && it.rect) ++s.enabled;
    if (it.failed()) ++s.errors;
  }
  std::vector<ShotItem> items = project.items;  // planning may rewrite hints; keep the project as is
  const auto plans = plan_layout(items, project.layout, locks);
  const PlanStats p = plan_stats(plans);
  s.pages = p.pages;
  s.per_half = p.per_half;
  s.cols = p.cols;
  s.rows = p.rows;
  s.min_dpi = p.min_dpi;
  return s;
}

ExportResult export_all(Project& project, const ExportOptions& options) {
  ExportResult result;
  // Holds project indexes in step with `chosen`: if items 0, 2 and 5 qualify, chosen[1] is a copy
  // of project.items[2]. The pairing ends once `chosen` is replaced by the kept items.
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < project.items.size(); ++i)
    if (project.items[i].enabled && project.items[i].rect) candidates.push_back(i);
  const fs::path batch = batch_dir(project);
  result.files = static_cast<int>(candidates.size());

  // Confirmed duplicates leave before anything is written: a voucher counted twice makes the
  // batch total wrong.
  std::vector<ShotItem> chosen;
  for (std::size_t i : candidates) chosen.push_back(project.items[i]);
  if (!options.allow_duplicates && !chosen.empty()) {
    // With apply false the ticks stay as the user set them. The marks land on copies, so the loop
    // carries them back to the project.
    const DuplicateCheck check = mark_duplicates(chosen, false);
    for (std::size_t k = 0; k < candidates.size(); ++k) {
      project.items[candidates[k]].dup = chosen[k].dup;
      project.items[candidates[k]].dup_group = chosen[k].dup_group;
    }
    const auto [kept, dropped] = split_confirmed_duplicates(chosen);
    if (!dropped.empty()) {
      // The dropped indexes refer to the list as it was checked, so the names must be collected
      // before `chosen` is replaced.
      for (std::size_t d : dropped) result.duplicates_dropped.push_back(chosen[d].name());
      result.duplicates_text = check.text;
      std::vector<ShotItem> remaining;
      for (std::size_t k : kept) remaining.push_back(chosen[k]);
      chosen = std::move(remaining);
    }
  }
  result.files = static_cast<int>(chosen.size());
  // Summed after the drop: two confirmed copies of a 50.00 voucher and one of 20.00, all of the
  // same sign, give 70.00 and not 120.00.
  result.total = round_cents(signed_totals(chosen).net);

  const std::string name = export_name(project);
  const bool rotate = project.crop.rotate_landscape;
  if (options.make_pdf) {
    // An explicit pdf_path is numbered too while unique_name is on; only with it off is the file
    // at that path replaced.
    fs::path target = options.pdf_path.value_or(batch / fit_file_name(name, ".pdf"));
    // The free name is only a first guess: the name is reserved when the finished file is put in
    // place, so a concurrent run with the same name takes the next number instead of replacing.
    if (options.unique_name) target = unique_path(target);
    PdfExportOptions po;
    po.progress = options.progress;
    po.use_jpeg = options.use_jpeg;
    po.text_layer = options.text_layer;
    po.cache = options.cache;
    po.rotate = rotate;
    po.check_lines = options.check_lines;
    po.qr_text = options.qr_text;
    po.existing = options.unique_name ? OnExisting::number : OnExisting::replace;
    po.locks = options.locks;
    const PdfExportResult pdf = export_pdf(chosen, project.layout, target, po);
    result.pdf = pdf.path;
    result.pages = pdf.pages;
    result.bytes = pdf.bytes;
    result.images = pdf.images;
    result.skipped = pdf.skipped;
    result.min_dpi = plan_stats(pdf.plans).min_dpi;
  }
  const WriteFailureFn note_failure = [&result](const std::string& file, const std::string& message) {
    result.write_failures.push_back(file + "：" + message);
  };
  if (options.make_cropped) {
    ImageExportOptions io;
    io.progress = options.progress;
    io.cache = options.cache;
    io.on_failure = note_failure;
    result.cropped = export_cropped_images(chosen, options.cropped_dir.value_or(batch / "裁剪后单张图"), "_已裁剪", io,
                                           &project.crop);
  }
  if (options.make_png) {
    ImageExportOptions io;
    io.progress = options.progress;
    io.cache = options.cache;
    io.rotate = rotate;
    io.on_failure = note_failure;
    io.locks = options.locks;
    result.png = export_png_pages(chosen, project.layout, options.png_dir.value_or(batch / "A4分页图"), name, io);
    // Without a PDF the page count is still 0 here, so the number of returned PNG files stands in
    // for it.
    if (result.pages == 0) result.pages = static_cast<int>(result.png.size());
  }
  if (result.pdf) {
    try {
      // Built from `chosen`, so dropped duplicates stay out of the ledger summary. If this or the
      // manifest throws, the snapshot is skipped as well.
      const auto ledger = build_rows(chosen, project.layout).summary;
      const std::string manifest = write_manifest(project, result.pdf->string(), result.pages, ledger);
      if (!manifest.empty()) result.manifest = manifest;
      save_last_project(project);
    } catch (...) {
      // The export itself has succeeded; the manifest and snapshot are best effort.
    }
  }
  return result;
}

}  // namespace velmora
