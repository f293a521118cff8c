/*
 * Splits a screenshot with several amounts into strips. Recognised amount lines give cuts as
 * fractions of the height, each cut is shifted into a nearby blank gap on the reduced image, and
 * the fractions then become full-resolution row ranges. Planning alone and actual splitting share
 * this path; splitting hands over its decoded image, while planning lets the file be read again.
 * Row ranges are checked as a set before any strip is written, so one strip that is too short
 * cancels the whole split.
 */
#include "crop/long_split.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/atomic_output.h"
#include "core/json_values.h"
#include "crop/crop_analysis.h"
#include "image/image_loading.h"
#include "image/image_saving.h"
#include "ocr/text_recognition.h"

namespace velmora {

namespace {

namespace fs = std::filesystem;

using RowRanges = std::vector<std::pair<int, int>>;

OcrLines read_lines_of(const fs::path& path, const TextLineReader& read_lines) {
  return read_lines ? read_lines(path) : recognize_lines_at(path);
}

// Moves one cut to the middle of the longest run of blank rows within ±SCAN_HALF of it; a cut
// with no long enough run nearby stays where the amounts put it.
double refine_cut(const std::vector<bool>& blank, double cut) {
  const int n = static_cast<int>(blank.size());
  // For 1000 rows and a cut at 0.5 the search covers roughly rows 440 to 560. The limits are
  // clamped because a cut near the top or bottom would otherwise reach outside the vector.
  const int lo = std::max(0, static_cast<int>((cut - SCAN_HALF) * n));
  const int hi = std::min(n, static_cast<int>((cut + SCAN_HALF) * n));
  if (hi - lo < 3) return cut;
  int best_start = 0, best_len = 0, run_start = lo, run_len = 0;
  for (int row = lo; row < hi; ++row) {
    if (blank[static_cast<std::size_t>(row)]) {
      if (run_len == 0) run_start = row;
      ++run_len;
      // Strictly longer, so the upper of two equally long runs wins.
      if (run_len > best_len) {
        best_len = run_len;
        best_start = run_start;
      }
    } else {
      run_len = 0;
    }
  }
  // The run must fill 1 % of the rows, and at least 3: with 1000 rows, a run of 20 starting at row
  // 480 passes and moves the cut to (480 + 10) / 1000 = 0.49.
  if (best_len < std::max(3, static_cast<int>(0.01 * n))) return cut;
  return (best_start + best_len / 2.0) / n;
}

std::vector<double> refine_cuts(const RgbImage& image, std::vector<double> cuts) {
  const RgbImage analysis = to_array(image);
  const ContentMask mask = content_mask(analysis, estimate_background(analysis), SPLIT_CONTENT_TOLERANCE);
  const std::vector<double> profile = row_profile(mask);
  std::vector<bool> blank(profile.size());
  // A few stray pixels are tolerated: in a row 500 pixels wide, up to 5 content pixels still count
  // as blank.
  for (std::size_t i = 0; i < profile.size(); ++i) blank[i] = profile[i] <= SPLIT_BLANK_ROW_RATIO;
  for (double& cut : cuts) cut = refine_cut(blank, cut);
  return cuts;
}

std::optional<RowRanges> rows_of(const std::vector<double>& cuts, int height) {
  std::vector<int> edges{0};
  for (double cut : cuts) edges.push_back(round_even(cut * height));
  edges.push_back(height);
  // For height 2000 the minimum is 120 rows. Cuts 0.3 and 0.65 give edges 0, 600, 1300 and 2000
  // and are accepted; a cut at 0.04 would leave a first strip of 80 rows and reject the plan.
  const int min_rows = std::max(MIN_PART_PX, static_cast<int>(MIN_PART_RATIO * height));
  RowRanges parts;
  for (std::size_t i = 1; i < edges.size(); ++i) {
    // Refined cuts can cross each other; such a strip is negative and abandons the split as well.
    if (edges[i] - edges[i - 1] < min_rows) return std::nullopt;
    parts.emplace_back(edges[i - 1], edges[i]);
  }
  if (parts.size() < 2) return std::nullopt;
  return parts;
}

// The plan on an image the caller may already hold (`image` null: read it from the file).
std::optional<RowRanges> plan_on(const fs::path& path, int width, int height, const RgbImage* image,
                                 const TextLineReader& read_lines) {
  if (width <= 0 || height <= 0) return std::nullopt;
  std::vector<double> cuts = detect_parts(path, read_lines).cuts;
  if (cuts.empty()) return std::nullopt;
  try {
    if (image) {
      // The cuts are passed by copy and assigned only on success, so an exception leaves the
      // unrefined ones intact for rows_of.
      cuts = refine_cuts(*image, cuts);
    } else {
      cuts = refine_cuts(load_image(path), cuts);
    }
  } catch (...) {
    // the gap search is an improvement only; the amounts' midpoints still separate transactions
  }
  return rows_of(cuts, height);
}

RgbImage rows_of_image(const RgbImage& image, int y0, int y1) {
  y0 = std::clamp(y0, 0, image.height);
  // Bounding y1 below by y0 keeps the two iterators in order; a reversed range gives an empty
  // strip.
  y1 = std::clamp(y1, y0, image.height);
  RgbImage strip;
  strip.width = image.width;
  strip.height = y1 - y0;
  strip.pixels.assign(image.pixels.begin() + static_cast<std::ptrdiff_t>(image.stride() * y0),
                      image.pixels.begin() + static_cast<std::ptrdiff_t>(image.stride() * y1));
  return strip;
}

std::string strip_extension(const fs::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  static const std::set<std::string> kept{".png", ".jpg", ".jpeg", ".webp", ".tiff", ".bmp"};
  // The match is exact, so .tif or .gif sources produce .png strips.
  return kept.count(ext) ? ext : ".png";
}

}  // namespace

SplitDetection detect_parts(const fs::path& path, const TextLineReader& read_lines) {
  OcrLines lines;
  try {
    lines = read_lines_of(path, read_lines);
  } catch (...) {
    return {};
  }
  if (lines.empty()) return {};
  SplitDetection found;
  found.spans = amount_spans(lines);
  // A single amount is still returned in spans, without cuts, so it remains available for display.
  if (found.spans.size() < 2) return found;
  found.cuts = split_points(found.spans);
  // Drops the lowest cuts: of five, the first three stay, and the fourth strip runs to the bottom
  // with everything below the third cut.
  if (found.cuts.size() > static_cast<std::size_t>(MAX_PARTS - 1)) found.cuts.resize(MAX_PARTS - 1);
  return found;
}

std::optional<std::vector<std::pair<int, int>>> plan_split(const fs::path& path, int width, int height,
                                                            const TextLineReader& read_lines) {
  return plan_on(path, width, height, nullptr, read_lines);
}

std::vector<fs::path> split_image(const fs::path& path, const std::optional<fs::path>& out_dir,
                                  const TextLineReader& read_lines) {
  const RgbImage image = load_image(path);
  const auto parts = plan_on(path, image.width, image.height, &image, read_lines);
  if (!parts) return {};

  fs::path folder = out_dir ? *out_dir : path.parent_path();
  // A bare file name has an empty parent path, which cannot be created as a directory.
  if (folder.empty()) folder = ".";
  fs::create_directories(folder);
  const std::string ext = strip_extension(path);
  const std::string stem = path.stem().string();
  ImageEncodeOptions options;
  options.jpeg_quality = 95;

  std::vector<fs::path> written;
  std::set<std::string> taken;
  // Strips are saved one by one; if a later save throws, the earlier files remain and the list of
  // paths is not returned.
  for (std::size_t i = 0; i < parts->size(); ++i) {
    const auto [y0, y1] = (*parts)[i];
    const fs::path target = unique_in_dir(folder, stem + "_第" + std::to_string(i + 1) + "笔", ext, taken);
    taken.insert(target.filename().string());
    atomic_save_image(rows_of_image(image, y0, y1), target, "", options);
    written.push_back(target);
  }
  return written;
}

std::string summarize(const std::vector<AmountSpan>& spans) {
  if (spans.empty()) return "没认出金额";
  std::string out;
  for (const AmountSpan& span : spans) {
    if (!out.empty()) out += "、";
    out += span.text.empty() ? format_double(span.value) : span.text;
  }
  return out;
}

}  // namespace velmora
