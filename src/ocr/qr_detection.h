// Finding and decoding the QR codes of an image (ZXing), for e-invoices: the payload of the first
// readable code, every code found with its place, and whether the image is essentially just one
// QR code. Nothing is sent anywhere; the image is read from the file only.
//
// No shared state; analysis workers call these in parallel. Never throws: a file that cannot be
// decoded, or a build without the QR reader, gives no observations.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "image/rgb_image.h"

namespace velmora {

/// Images are shrunk to this longer side before the search (codes of invoices stay readable).
inline constexpr int QR_DETECT_MAX_SIDE = 1000;
/// A code covering at least this share of the image area makes the image "just a QR code".
inline constexpr double QR_ONLY_MIN_AREA = 0.3;

/// One QR code found in an image.
struct QrObservation {
  /// Decoded text; empty when the code was found but could not be decoded.
  std::string payload;
  /// Name of the symbology ("QRCode").
  std::string symbology;
  /// x, y, width, height of the code's bounding box as fractions of the image, origin at the
  /// bottom-left corner (y grows upwards); absent when the reader gave no usable position.
  std::optional<std::array<double, 4>> box;
};

/// Every QR code of the image, including codes whose decoding failed; empty for an image without
/// codes or a file that cannot be decoded.
std::vector<QrObservation> detect_qr_file(const std::filesystem::path& path);
/// The same for an image already in memory.
std::vector<QrObservation> detect_qr_image(const RgbImage& image);
/// The same, searched on a copy whose longer side is at most `max_side` (a rendered page at
/// 300 dpi keeps its small codes readable only near full size).
std::vector<QrObservation> detect_qr_image(const RgbImage& image, int max_side);

/// The first non-empty payload among the image's QR codes, or absent (also for a missing file).
std::optional<std::string> decode_qr_file(const std::filesystem::path& path);

/// True when a code with a well-formed box covers at least QR_ONLY_MIN_AREA of the image; false
/// without observations.
bool is_qr_only(const std::vector<QrObservation>& observations);

}  // namespace velmora
