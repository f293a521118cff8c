// Long screenshots that hold several transactions (bill lists with two or three cards): finding
// how many transactions one image shows, from the large amount lines text recognition reads, and
// cutting it into horizontal strips saved as new files beside the source, which is never changed.
// The strips then go through the normal pipeline like any other screenshot.
//
// No shared state; any thread (recognition has its own rules, see text_recognition.h).
// Recognition failures count as "nothing to split"; `split_image` throws ImageError when the
// source cannot be read and the atomic writer's errors when a strip cannot be written.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ocr/ocr_line.h"
#include "ocr/ocr_text.h"

namespace velmora {

/// At most this many strips (so at most MAX_PARTS − 1 cuts).
inline constexpr int MAX_PARTS = 4;
/// A strip must be at least this fraction of the image height (and at least MIN_PART_PX rows).
inline constexpr double MIN_PART_RATIO = 0.06;
inline constexpr int MIN_PART_PX = 8;
/// A cut is moved into a blank gap within this fraction of the height on either side.
inline constexpr double SCAN_HALF = 0.06;
/// Content tolerance of the blank-row test, and the largest content fraction of a blank row.
inline constexpr double SPLIT_CONTENT_TOLERANCE = 26.0;
inline constexpr double SPLIT_BLANK_ROW_RATIO = 0.01;

/// Positioned text lines of an image file; recognition's `recognize_lines_at` when not given.
using TextLineReader = std::function<OcrLines(const std::filesystem::path&)>;

/// What recognition found: cut positions (fractions of the height, top to bottom) and the amount
/// lines they came from.
struct SplitDetection {
  std::vector<double> cuts;
  std::vector<AmountSpan> spans;
};

/// Cuts between the amount lines of the file, at most MAX_PARTS − 1 of them. No cuts with fewer
/// than two amount lines; nothing at all when recognition fails or reads no line.
SplitDetection detect_parts(const std::filesystem::path& path, const TextLineReader& read_lines = {});

/// Row ranges [y0, y1) of the full-resolution image, one per transaction, each cut moved into the
/// nearest long blank gap. Absent for a non-positive size, no cuts, fewer than two strips, or a
/// strip shorter than max(MIN_PART_PX, MIN_PART_RATIO × height): halving a transaction is worse
/// than not splitting. The file is read again for the gap search (unrefined cuts if that fails).
std::optional<std::vector<std::pair<int, int>>> plan_split(const std::filesystem::path& path, int width, int height,
                                                            const TextLineReader& read_lines = {});

/// Writes one file per strip as "<stem>_第<n>笔<ext>" (n from 1) in `out_dir` (default: the
/// source's folder, created when missing), each name made unique so no existing file is replaced.
/// The extension is the source's in lower case when it is .png, .jpg, .jpeg, .webp, .tiff or .bmp,
/// else .png; JPEG strips at quality 95. Returns the new paths; empty when nothing was split.
std::vector<std::filesystem::path> split_image(const std::filesystem::path& path,
                                               const std::optional<std::filesystem::path>& out_dir = std::nullopt,
                                               const TextLineReader& read_lines = {});

/// The recognised amounts for a confirmation prompt: each span's text (its value when the text is
/// empty) joined by "、"; "没认出金额" without spans.
std::string summarize(const std::vector<AmountSpan>& spans);

}  // namespace velmora
