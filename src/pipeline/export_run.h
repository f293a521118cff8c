// The export run: one call turns a project into its output files (PDF, page images, cropped
// images) and then the batch manifest and the last-project snapshot. Confirmed duplicates are left
// out first, so a voucher is never counted twice. Also the statistics and batch folder that the
// window and the command line show.
//
// `export_all` throws with the user-facing message when nothing can be exported or a file cannot
// be written; files completed before the failure stay (each was written atomically).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/progress.h"
#include "core/records.h"
#include "layout/zone_slots.h"

namespace velmora {

class ImageCache;

struct ExportOptions {
  bool make_pdf = true;
  bool make_png = false;
  bool make_cropped = false;
  /// Images inside the PDF as JPEG.
  bool use_jpeg = false;
  /// Labels and recognised lines as invisible, searchable text in the PDF.
  bool text_layer = true;
  /// Confirmed duplicates are exported too.
  bool allow_duplicates = false;
  /// Give the PDF a free name ("_2" onwards) instead of replacing an existing file.
  bool unique_name = true;
  std::optional<std::filesystem::path> pdf_path;
  std::optional<std::filesystem::path> png_dir;
  std::optional<std::filesystem::path> cropped_dir;
  /// Lines of the closing check page; none adds no check page.
  std::vector<std::string> check_lines;
  std::string qr_text;
  ImageCache* cache = nullptr;
  ProgressFn progress;
  /// The window's frame locks; the command line has none.
  ZoneLocks locks;
};

struct ExportResult {
  int files = 0;
  int pages = 0;
  std::optional<std::filesystem::path> pdf;
  std::vector<std::filesystem::path> png;
  std::vector<std::filesystem::path> cropped;
  double min_dpi = 0.0;
  std::vector<std::string> duplicates_dropped;
  double total = 0.0;
  std::string duplicates_text;
  std::uintmax_t bytes = 0;
  int images = 0;
  std::vector<std::string> skipped;
  std::optional<std::filesystem::path> manifest;
  /// Page or cropped images that could not be written, as "file name：message"; the other files
  /// were written all the same.
  std::vector<std::string> write_failures;
};

/// Layout statistics of a project (its plan) with its file counts.
struct ProjectStats {
  int files = 0;    ///< all items
  int enabled = 0;  ///< enabled items with a crop
  int errors = 0;   ///< items with a note
  int pages = 0;
  int per_half = 0;  ///< capacity of the first page's first frame (columns × rows)
  int cols = 0;
  int rows = 0;
  double min_dpi = 0.0;  ///< lowest effective resolution of any placed image
};
/// `locks` are the window's frame locks; the command line has none.
ProjectStats stats(const Project& project, const ZoneLocks& locks = {});

/// Writes the project's outputs; see the header comment for failures.
ExportResult export_all(Project& project, const ExportOptions& options = {});
/// The batch folder (created when possible): out_dir (or the folder of src_dir) / pdf_name.
std::filesystem::path batch_dir(const Project& project);
/// The export name: pdf_name stripped, or `fallback` when that leaves nothing.
std::string export_name(const Project& project, const std::string& fallback = "Orvelle");

}  // namespace velmora
