// The program's only door to text recognition: opens an image file, detects text lines on a copy
// scaled to a maximum side ("fast") or on a larger copy ("accurate"), reads every line from the
// full-resolution pixels, and returns plain line records in reading order. Everything above it
// works on text and never touches the recogniser.
//
// All functions may be called from several threads at once; they share the one engine, whose
// models are loaded on first use. Nothing here throws: an unreadable file, missing models or a
// failed run give an empty list, which callers treat as nothing recognised.
#pragma once

#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "ocr/ocr_engine.h"
#include "ocr/ocr_line.h"

namespace velmora {

/// Longest side, in pixels, of the copy text is detected on at the fast level.
inline constexpr int OCR_MAX_SIDE = 900;
/// The accurate level detects on a copy this many times larger (never beyond the original).
inline constexpr int OCR_ACCURATE_FACTOR = 2;
/// Larger images are shrunk to this many pixels before recognition, to bound memory.
inline constexpr long long OCR_MAX_PIXELS = 60'000'000;

/// True when the runtime and the models are there and loaded.
bool available();

/// Lets recognition on this thread use `image`, already decoded from `path` by the caller (upright,
/// flattened, 8-bit RGB, as `load_rgb_image` gives it), instead of decoding the file again. Held
/// until another file is recognised or shared on this thread, or `forget_decoded_image`; ignored
/// for PDF files and for images beyond OCR_MAX_PIXELS.
void share_decoded_image(const std::filesystem::path& path, std::shared_ptr<const RgbImage> image);
/// Drops the decoded image this thread holds, so its memory goes back as soon as its item is done.
void forget_decoded_image();

/// Recognised lines of the image at `path`, top to bottom and left to right within a row; each
/// with its confidence (0..1), its height and its vertical centre as fractions of the image
/// height (centre measured from the top). Empty when unavailable or on any failure.
OcrLines recognize_lines(const std::filesystem::path& path, int max_side = OCR_MAX_SIDE, bool accurate = false);
/// Recognised lines of an image already in memory (a rendered PDF page), as `recognize_lines`
/// gives them for a file.
OcrLines recognize_image_lines(const RgbImage& image, int max_side = OCR_MAX_SIDE, bool accurate = false);
/// Same lines; the centre ratio is what callers that need positions read.
OcrLines recognize_lines_at(const std::filesystem::path& path, int max_side = OCR_MAX_SIDE, bool accurate = false);

/// Size of the copy text is detected on: unchanged when the longer side is at most `max_side`,
/// else both sides scaled by max_side / longer side and floored (each at least 1).
std::pair<int, int> recognition_size(int width, int height, int max_side);

/// The first frame of an image file, upright (EXIF orientation applied), transparency flattened
/// onto white, as 8-bit RGB; absent when it cannot be decoded.
std::optional<RgbImage> load_rgb_image(const std::filesystem::path& path);

/// Line records of recognised boxes in reading order: rows by vertical centre, boxes whose
/// centres lie within half a line height of a row's first box join that row, left to right.
/// With the image width the lines also carry their left and right edges.
OcrLines lines_in_reading_order(const std::vector<OcrTextBox>& boxes, int image_height, int image_width = 0);

}  // namespace velmora
