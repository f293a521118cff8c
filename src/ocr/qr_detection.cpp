/*
 * Searches an image for QR codes with ZXing and reports each one's text and place. Files are
 * loaded and passed to the in-memory search, which works on a shrunk copy and expresses boxes as
 * fractions, so they hold for the full-size image too. Exceptions from loading or reading are
 * logged at debug level and become an empty list. Without the ZXing build flag the search finds
 * nothing.
 */
#include "ocr/qr_detection.h"

#include <algorithm>
#include <cmath>

#ifdef VELMORA_HAVE_ZXING
// Has to precede the ZXing header, where it selects UTF-8 std::string results; the payload
// assignment below relies on that type.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>
#endif

#include "core/logging.h"
#include "core/text_utf8.h"
#include "image/image_loading.h"
#include "image/image_ops.h"

namespace velmora {

namespace {

/// The image shrunk (Lanczos) so its longer side is at most QR_DETECT_MAX_SIDE; each side
/// ⌊side × scale⌋, at least 1.
RgbImage detection_copy(const RgbImage& image, int max_side) {
  const int longer = std::max(image.width, image.height);
  if (longer <= max_side) return image;
  const double scale = static_cast<double>(max_side) / longer;
  // A 4000 × 3000 image with a limit of 1000 becomes 1000 × 750. The lower bound matters for thin
  // strips: 8000 × 4 would floor to a height of 0.
  const int w = std::max(1, static_cast<int>(std::floor(image.width * scale)));
  const int h = std::max(1, static_cast<int>(std::floor(image.height * scale)));
  return resize_exact(image, w, h);
}

bool well_formed(const std::optional<std::array<double, 4>>& box) {
  if (!box) return false;
  const auto [x, y, w, h] = *box;
  return std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(h) && w > 0.0 && h > 0.0;
}

}  // namespace

std::vector<QrObservation> detect_qr_image(const RgbImage& source) { return detect_qr_image(source, QR_DETECT_MAX_SIDE); }

std::vector<QrObservation> detect_qr_image(const RgbImage& source, int max_side) {
  std::vector<QrObservation> found;
#ifdef VELMORA_HAVE_ZXING
  if (source.empty()) return found;
  try {
    // A limit of zero or less is raised to 1, which keeps the scale positive.
    const RgbImage image = detection_copy(source, std::max(1, max_side));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    // Makes the reader also return codes it located but could not decode; they end up with an
    // empty payload.
    hints.setReturnErrors(true);
    const ZXing::Results results =
        ZXing::ReadBarcodes({image.pixels.data(), image.width, image.height, ZXing::ImageFormat::RGB}, hints);
    for (const ZXing::Result& result : results) {
      QrObservation o;
      o.symbology = ZXing::ToString(result.format());
      if (result.isValid()) {
        // Payloads written as UTF-8 without an ECI marker are kept byte for byte; anything else
        // goes through the reader's own character-set handling.
        const auto& bytes = result.bytes();
        const std::string raw(bytes.begin(), bytes.end());
        o.payload = valid_utf8(raw) == raw ? raw : result.text();
      }
      const auto& pos = result.position();
      // Takes the upright bounding box of the four corners, so a tilted code gets a box larger
      // than itself.
      int x0 = pos[0].x, x1 = pos[0].x, y0 = pos[0].y, y1 = pos[0].y;
      for (int i = 1; i < 4; ++i) {
        x0 = std::min(x0, pos[i].x);
        x1 = std::max(x1, pos[i].x);
        y0 = std::min(y0, pos[i].y);
        y1 = std::max(y1, pos[i].y);
      }
      if (x1 > x0 && y1 > y0) {
        const double w = image.width, h = image.height;
        // Flips y to a bottom-left origin. In a 1000 × 500 image, corners spanning x 100 to 300
        // and y 50 to 250 give {0.1, 0.5, 0.2, 0.4}.
        o.box = std::array<double, 4>{x0 / w, 1.0 - y1 / h, (x1 - x0) / w, (y1 - y0) / h};
      }
      found.push_back(std::move(o));
    }
  } catch (const std::exception& e) {
    get_logger("invoice")->debug("QR detection failed: {}", e.what());
    // Drops codes gathered before the exception, so a failure never returns a partial list.
    found.clear();
  }
#endif
  return found;
}

std::vector<QrObservation> detect_qr_file(const std::filesystem::path& path) {
  try {
    return detect_qr_image(load_image(path));
  } catch (const std::exception& e) {
    get_logger("invoice")->debug("QR detection of {}: {}", path.string(), e.what());
    return {};
  }
}

std::optional<std::string> decode_qr_file(const std::filesystem::path& path) {
  for (const QrObservation& o : detect_qr_file(path))
    if (!o.payload.empty()) return o.payload;
  return std::nullopt;
}

// Judges each code alone and adds no areas up: one box of 0.6 × 0.6 passes with 0.36, two of 0.5 ×
// 0.5 do not. The well_formed test must come first, as it guards the dereference.
bool is_qr_only(const std::vector<QrObservation>& observations) {
  return std::any_of(observations.begin(), observations.end(), [](const QrObservation& o) {
    return well_formed(o.box) && (*o.box)[2] * (*o.box)[3] >= QR_ONLY_MIN_AREA;
  });
}

}  // namespace velmora
