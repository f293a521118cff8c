/*
 * Turns an RgbImage into encoded bytes, in memory or in a file. Both entry points first settle the
 * format name with image_format_for, then wrap the pixels with prepared, and finally let save pick
 * the libvips saver for that name. For files, save runs inside the callback of atomic_save_path
 * and writes to the temporary path it is given. Name and image are checked before that call, so a
 * bad argument throws before the atomic writer is involved.
 */
#include "image/image_saving.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include <glib.h>

#include "core/atomic_output.h"
#include "image/vips_bridge.h"

namespace velmora {

namespace {

std::string upper(std::string text) {
  // toupper is undefined for negative values, which plain char can hold for non-ASCII bytes, hence
  // the unsigned char parameter.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// Upper-casing comes first so that the comparisons can be exact, and the dot is dropped because
// path extensions carry one: ".jpg" becomes "JPEG". Unrecognised names pass through, and an empty
// name stays empty so the caller can fall back.
std::string canonical_format(std::string name) {
  name = upper(std::move(name));
  if (!name.empty() && name.front() == '.') name.erase(0, 1);
  if (name == "JPG" || name == "JPE") return "JPEG";
  if (name == "TIF") return "TIFF";
  if (name == "HEIF") return "HEIC";
  return name;
}

// Expects a canonical name; "JPG" would fail here. A name added to this list also needs a branch
// in save.
bool is_known(const std::string& format) {
  static const char* const KNOWN[] = {"PNG", "JPEG", "TIFF", "WEBP", "GIF", "BMP", "HEIC"};
  return std::find(std::begin(KNOWN), std::end(KNOWN), format) != std::end(KNOWN);
}

vips::VImage prepared(const RgbImage& image, const ImageEncodeOptions& options) {
  if (image.empty()) throw std::invalid_argument("encode_image: empty image");
  vips::VImage v = to_vips(image);
  if (options.dpi > 0.0) {
    // libvips stores resolution in pixels per millimetre, so 300 dpi becomes about 11.81.
    const double per_mm = options.dpi / 25.4;
    v = v.copy(vips::VImage::option()->set("xres", per_mm)->set("yres", per_mm));
  }
  return v;
}

/// Runs the saver of `format`, to a file when `path` is given, else into memory.
std::string save(const vips::VImage& v, const std::string& format, const ImageEncodeOptions& options,
                 const std::filesystem::path* path) {
  std::string bytes;
  // Copies the encoded data into the string before releasing the blob, which owns that memory.
  auto finish = [&](VipsBlob* blob) {
    std::size_t size = 0;
    const void* data = vips_blob_get(blob, &size);
    bytes.assign(static_cast<const char*>(data), size);
    vips_area_unref(VIPS_AREA(blob));
  };
  // A null file selects the in-memory saver in the branches below; when a file is written, the
  // returned string stays empty.
  const char* file = path != nullptr ? path->c_str() : nullptr;
  if (format == "PNG") {
    // The saver call takes ownership of the option object and frees it, so it must be passed to
    // exactly one call.
    auto* o = vips::VImage::option()->set("compression", std::clamp(options.png_compression, 0, 9));
    file ? v.pngsave(file, o) : finish(v.pngsave_buffer(o));
  } else if (format == "JPEG") {
    auto* o = vips::VImage::option()
                  ->set("Q", std::clamp(options.jpeg_quality, 1, 100))
                  ->set("optimize_coding", options.jpeg_optimize)
                  ->set("subsample_mode", options.jpeg_subsample ? VIPS_FOREIGN_SUBSAMPLE_ON : VIPS_FOREIGN_SUBSAMPLE_OFF);
    file ? v.jpegsave(file, o) : finish(v.jpegsave_buffer(o));
  } else if (format == "TIFF") {
    auto* o = vips::VImage::option()->set("compression", VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE);
    file ? v.tiffsave(file, o) : finish(v.tiffsave_buffer(o));
  } else if (format == "WEBP") {
    // WebP, like HEIC below, takes its quality from jpeg_quality.
    auto* o = vips::VImage::option()->set("Q", std::clamp(options.jpeg_quality, 1, 100));
    file ? v.webpsave(file, o) : finish(v.webpsave_buffer(o));
  } else if (format == "GIF") {
    file ? v.gifsave(file) : finish(v.gifsave_buffer());
  } else if (format == "BMP") {
    // The format is named outright because a memory buffer has no file name to infer it from, and
    // a temporary file may end in ".img".
    auto* o = vips::VImage::option()->set("format", "bmp");
    file ? v.magicksave(file, o) : finish(v.magicksave_buffer(o));
  } else if (format == "HEIC") {
    auto* o = vips::VImage::option()->set("Q", std::clamp(options.jpeg_quality, 1, 100));
    file ? v.heifsave(file, o) : finish(v.heifsave_buffer(o));
  } else {
    throw std::invalid_argument("unknown image format: " + format);
  }
  return bytes;
}

}  // namespace

std::string image_format_for(const std::filesystem::path& path, const std::string& format) {
  std::string name = canonical_format(format);
  if (name.empty()) name = canonical_format(path.extension().string());
  if (name.empty()) name = "PNG";
  // An unknown explicit format throws even if the path has a usable extension, since the fallbacks
  // apply only to an empty name.
  if (!is_known(name)) throw std::invalid_argument("unknown image format: " + name);
  return name;
}

std::string encode_image(const RgbImage& image, const std::string& format, const ImageEncodeOptions& options) {
  // With no path to consult, an empty format means PNG.
  const std::string name = image_format_for({}, format);
  return save(prepared(image, options), name, options, nullptr);
}

std::filesystem::path atomic_save_image(const RgbImage& image, const std::filesystem::path& path,
                                        const std::string& format, const ImageEncodeOptions& options,
                                        OnExisting existing) {
  const std::string name = image_format_for(path, format);
  const vips::VImage v = prepared(image, options);
  const std::string ext = path.extension().string();
  return atomic_save_path(
      path, [&](const std::filesystem::path& temp) { save(v, name, options, &temp); },
      ext.empty() ? std::string(".img") : ext, existing);
}

}  // namespace velmora
