// Encoding an RgbImage as PNG, JPEG and the other accepted formats, in memory or into a file
// through the atomic writer (temporary file, fsync, rename), the only way images reach disk.
//
// No shared state; any thread. Throws std::invalid_argument for an empty image or an unknown
// format, vips::VError when encoding fails, and the atomic writer's errors when writing fails
// (the target is then untouched).
#pragma once

#include <filesystem>
#include <string>

#include "core/atomic_output.h"
#include "core/tunables.h"
#include "image/rgb_image.h"

namespace velmora {

struct ImageEncodeOptions {
  int jpeg_quality = JPEG_QUALITY;  ///< JPEG quality 1..100
  bool jpeg_subsample = false;      ///< false keeps full chroma (4:4:4)
  bool jpeg_optimize = true;        ///< optimised Huffman tables
  int png_compression = 9;          ///< zlib level 0..9; 9 is the encoder's highest
  double dpi = 0.0;                 ///< resolution written into the file; 0 writes none
};

/// Upper-case format name for `format`, else the extension of `path` ("JPG" → "JPEG", "TIF" →
/// "TIFF", "HEIF" → "HEIC"), else "PNG". Accepted: PNG, JPEG, TIFF, WEBP, GIF, BMP, HEIC.
std::string image_format_for(const std::filesystem::path& path, const std::string& format = "");

/// The encoded bytes.
std::string encode_image(const RgbImage& image, const std::string& format,
                         const ImageEncodeOptions& options = {});

/// Saves `image` at `path` through `atomic_save_path`; the format is `format`, else the target's
/// extension, else PNG; the temporary file carries the target's extension (".img" without one).
/// Returns the path written (numbered when `existing` asks not to replace a taken name).
std::filesystem::path atomic_save_image(const RgbImage& image, const std::filesystem::path& path,
                                        const std::string& format = "", const ImageEncodeOptions& options = {},
                                        OnExisting existing = OnExisting::replace);

}  // namespace velmora
