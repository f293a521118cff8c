// The text recogniser behind the OCR adapter: PP-OCRv4 text detection (a differentiable
// binarisation probability map, turned into line boxes) and line recognition (CTC over the
// character list), both run with ONNX Runtime on the CPU.
//
// An `OcrEngine` owns one session per model. Sessions are created once, in the constructor, and
// `run` may then be called from any number of threads at once: each call uses its own buffers
// and ONNX Runtime sessions accept concurrent runs. Each run computes on the calling thread
// only (one intra-op thread), because the analysis already runs several workers.
//
// The constructor throws std::runtime_error with a user-facing message when a model file is
// missing or cannot be loaded; `run` never throws and returns nothing on failure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/rgb_image.h"

namespace velmora {

/// File names inside the model folder.
inline constexpr const char* OCR_DET_MODEL_FILE = "ch_PP-OCRv4_det_infer.onnx";
inline constexpr const char* OCR_REC_MODEL_FILE = "ch_PP-OCRv4_rec_infer.onnx";
inline constexpr const char* OCR_KEYS_FILE = "ppocr_keys_v1.txt";
/// The same models with their element-wise steps folded into the convolutions
/// (scripts/fold_ocr_models.py): used instead of the originals when setup wrote them.
inline constexpr const char* OCR_DET_FOLDED_FILE = "ch_PP-OCRv4_det_folded.onnx";
inline constexpr const char* OCR_REC_FOLDED_FILE = "ch_PP-OCRv4_rec_folded.onnx";

/// A point in pixels of the full-resolution image.
struct OcrPoint {
  double x = 0.0;
  double y = 0.0;
};

/// One detected and recognised text line. The corners run top-left, top-right, bottom-right,
/// bottom-left (a rectangle, possibly slightly rotated), in full-resolution pixels.
struct OcrTextBox {
  std::string text;
  double confidence = 0.0;  ///< mean probability of the decoded characters, 0..1
  OcrPoint corners[4];
  double top() const;
  double bottom() const;
  double left() const;
};

/// Tuning of detection and recognition; thresholds and unclip ratio are the models' own settings.
struct OcrEngineOptions {
  float binary_threshold = 0.3f;  ///< probability above which a pixel is text
  float box_threshold = 0.6f;     ///< minimum mean probability inside a box
  double unclip_ratio = 1.5;      ///< how far a shrunk text kernel is grown back
  int min_box_side = 3;           ///< boxes thinner than this (detection pixels) are noise
  int max_candidates = 1000;      ///< largest number of boxes taken from one image
  bool dilate = true;             ///< grow the thresholded map by one pixel: large bold digits
                                  ///< otherwise lose their first characters at the fast level
  bool extend_lines = true;        ///< re-read numbers whose box edge cuts through ink (line_extension.h)
  int rec_batch = 1;              ///< most lines per recogniser call
  double rec_bucket_slack = 0.1;  ///< lines share a call when the widest is at most this much
                                  ///< wider than the narrowest (the rest is padding)
  int rec_min_width = 96;         ///< narrower lines are padded to this width: a lone character
                                  ///< needs some context, padding every line to the training
                                  ///< width (320) doubled the recognition time
  bool folded_models = true;      ///< prefer OCR_DET_FOLDED_FILE / OCR_REC_FOLDED_FILE
};

/// The folder holding the models and the character list: $VELMORA_OCR_MODELS, then
/// <prefix>/share/velmora/models/ppocr, then the source tree's third_party/models/ppocr; the
/// first that holds all three files. Absent when none does.
std::optional<std::filesystem::path> find_ocr_model_dir();

/// True when this build links ONNX Runtime.
bool ocr_runtime_linked();

class OcrEngine {
public:
  /// Loads the detection and recognition models and the character list from `model_dir`, each
  /// model's folded copy when it is there and `options.folded_models` allows it.
  explicit OcrEngine(const std::filesystem::path& model_dir, OcrEngineOptions options = {});
  ~OcrEngine();
  OcrEngine(const OcrEngine&) = delete;
  OcrEngine& operator=(const OcrEngine&) = delete;

  /// Detects text lines on a copy of `image` scaled so that its longer side is at most
  /// `detect_side` (never enlarged), long runs of flat rows left out (flat_rows.h), then
  /// recognises every line from `image` itself. Boxes come in detection order; empty on any
  /// failure.
  std::vector<OcrTextBox> run(const RgbImage& image, int detect_side) const;

  /// Number of characters the recogniser can emit (the list plus the blank and the space).
  std::size_t charset_size() const;

private:
  /// Reads again, from a box widened over ink its edge cuts through, every line holding a digit;
  /// the wider reading replaces the first only when it merely adds sign, currency or digit
  /// characters at the ends (`widened_text_continues`).
  void widen_numeric_lines(const RgbImage& image, std::vector<OcrTextBox>& boxes) const;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// The process-wide engine over `find_ocr_model_dir()`, created on first use; null when the
/// runtime or the models are missing or failed to load (logged once).
const OcrEngine* shared_ocr_engine();

}  // namespace velmora
