// Turning page plans into output files: the PDF (every screenshot at its native pixels, borders
// and the cut line as vector strokes, text as 600 dpi strips), page images and cropped images.
//
// Each call uses its own painter and builder; any thread. `export_pdf` throws the user-facing
// message when there is nothing to export and passes write errors on (the target is untouched);
// screenshots that cannot be loaded become red outlined cells listed under `skipped`.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/atomic_output.h"
#include "core/progress.h"
#include "core/records.h"
#include "layout/page_plan.h"
#include "layout/page_rendering.h"
#include "layout/zone_slots.h"
#include "output/pdf_writer.h"
#include "image/rgb_image.h"

namespace velmora {

class ImageCache;

/// Points per millimetre.
inline constexpr double PT = 72.0 / 25.4;

/// Page size of the layout in points.
std::pair<double, double> page_points(const LayoutConfig& config);

struct TextStrip {
  std::shared_ptr<const RgbImage> image;
  double width_mm = 0.0;
  double height_mm = 0.0;
  std::string text;            ///< the text drawn (shortened with "…" when it had to be)
  double text_width_mm = 0.0;  ///< width of the drawn glyphs, centred in the strip
};
/// One line of text rendered at 600 dpi on `background`, cut with "…" to `max_width_mm`.
TextStrip text_strip(const std::string& text, double size_pt, Rgb color, Rgb background = {255, 255, 255},
                     std::optional<double> max_width_mm = std::nullopt);

/// Collects one PDF page: its images and content-stream operators.
class PagePainter {
public:
  PagePainter(double width_pt, double height_pt, Rgb background = {255, 255, 255});
  void draw_image(std::shared_ptr<const RgbImage> image, double x, double y, double w, double h, bool lossless = true);
  void draw_text(const std::string& text, double size_pt, double x, double y, Rgb color = {60, 60, 60},
                 const std::string& align = "left", std::optional<double> max_width_mm = std::nullopt);
  void draw_rect(double x, double y, double w, double h, Rgb color = {170, 170, 170}, double line_width = 0.4);
  void draw_line(double x0, double y0, double x1, double y1, Rgb color = {180, 180, 180}, double line_width = 0.4,
                 double dash = 0.0, double gap = 0.0);
  /// Invisible text over the box (mm, top-left) for search and copy: the recognised lines of a
  /// screenshot. Nothing when the text layer is off.
  void add_text(const std::string& text, double x, double y, double w, double h);
  /// Whether drawn labels and added lines also go into the invisible text layer (default on).
  void set_text_layer(bool on) { text_layer_ = on; }
  /// The operators joined by line feeds, one after the last ("\n" for an empty page).
  std::string content() const;
  const std::vector<PdfImage>& images() const { return images_; }
  const std::vector<PdfTextRun>& text_runs() const { return text_; }
  double width_pt() const { return width_; }
  double height_pt() const { return height_; }
  void clear();

private:
  double width_, height_;
  Rgb background_;
  std::vector<PdfImage> images_;
  std::vector<std::string> parts_;
  std::vector<PdfTextRun> text_;
  bool text_layer_ = true;
};

/// Paints a planned page; returns the items whose image failed to load.
std::vector<const ShotItem*> paint_plan(PagePainter& painter, const PagePlan& plan, const LayoutConfig& config,
                                        const ImageLoader& loader);
/// The closing check page: heading, lines and the QR code of `qr_text`.
void paint_check_page(PagePainter& painter, const LayoutConfig& config, const std::vector<std::string>& lines,
                      const std::string& qr_text = "");

struct PdfExportOptions {
  ProgressFn progress;
  bool use_jpeg = false;
  ImageCache* cache = nullptr;
  bool rotate = false;
  std::vector<std::string> check_lines;
  std::string qr_text;
  /// Every printed label and every screenshot's recognised lines as invisible, searchable text.
  bool text_layer = true;
  /// replace: the target is replaced; number: a taken name moves on to "_2", "_3", ... at the
  /// moment the finished file is put in place, so concurrent runs never replace each other.
  OnExisting existing = OnExisting::replace;
  /// The window's frame locks: the PDF is planned as the canvas shows it.
  ZoneLocks locks;
};

struct PdfExportResult {
  std::filesystem::path path;  ///< where the PDF went (numbered when the target was taken)
  int pages = 0;
  int images = 0;
  std::vector<std::string> skipped;
  std::uintmax_t bytes = 0;
  std::vector<PagePlan> plans;
};

/// Plans `items` and writes the PDF. Throws "没有可导出的截图（先选文件夹，或勾选至少一张截图）"
/// without pages. The plans refer into `items`.
PdfExportResult export_pdf(std::vector<ShotItem>& items, const LayoutConfig& config, const std::filesystem::path& path,
                           const PdfExportOptions& options = {});

/// Called with the file name and the message of one file that could not be written.
using WriteFailureFn = std::function<void(const std::string& name, const std::string& message)>;

struct ImageExportOptions {
  ProgressFn progress;
  ImageCache* cache = nullptr;
  /// "PNG" (any case) writes PNG; anything else JPEG.
  std::string format = "PNG";
  bool rotate = false;
  /// New files never replace a file already there; they take the next number.
  OnExisting existing = OnExisting::number;
  /// One file that cannot be written is reported here (else logged) and the others go on.
  WriteFailureFn on_failure;
  /// The window's frame locks, for page images planned as the canvas shows them.
  ZoneLocks locks;
};

/// One image per page named "<prefix>_NN.png"; returns the paths written, in page order.
std::vector<std::filesystem::path> export_png_pages(std::vector<ShotItem>& items, const LayoutConfig& config,
                                                    const std::filesystem::path& out_dir,
                                                    const std::string& prefix = "page",
                                                    const ImageExportOptions& options = {});
/// Every loadable item's crop as "<clean name>_已裁剪.png" ("_2", "_3" for repeated names);
/// names are shortened to the file system's limit. Returns the paths written.
std::vector<std::filesystem::path> export_cropped_images(const std::vector<ShotItem>& items,
                                                         const std::filesystem::path& out_dir,
                                                         const std::string& suffix = "_已裁剪",
                                                         const ImageExportOptions& options = {},
                                                         const CropConfig* crop = nullptr);

}  // namespace velmora
