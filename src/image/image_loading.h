// Loading any supported file as one upright, opaque RGB image: PNG, JPEG, HEIC/HEIF, TIFF, WebP,
// BMP, GIF and the first page of a PDF or an OFD document. The file's leading bytes decide the
// decoder, never its extension: a JPEG named ".png" loads, a text file named ".jpg" is refused.
//
// No shared state: every function may run on several analysis workers at once.
// Throws: `load_image` throws ImageError with the user-facing message ("无法读取图片: …",
// "无法读取 PDF：…" or "无法读取 OFD：…"); `render_pdf_page` never throws (absent on failure).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/tunables.h"
#include "image/rgb_image.h"

namespace velmora {

/// Decoding limit: above this many pixels the decoder only warns (long statement screenshots).
inline constexpr std::int64_t DECODE_PIXEL_WARN = 300000000;
/// Above this many pixels an image is refused before any pixel is decoded (decompression bombs).
inline constexpr std::int64_t DECODE_PIXEL_REFUSE = 2 * DECODE_PIXEL_WARN;

/// A file that cannot be read as an image; `what()` is the user-facing message.
class ImageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// What the leading bytes of a file say it holds.
/// A ZIP archive counts as an OFD document, the only kind of archive read.
enum class ImageFormat { unknown, png, jpeg, gif, webp, tiff, bmp, heif, pdf, ofd };

/// Format from the leading bytes (at least the first 1024 bytes when the file has them).
ImageFormat sniff_format(std::string_view head);
/// Format of a file from its leading bytes; unknown when it cannot be read.
ImageFormat sniff_file_format(const std::filesystem::path& path);

/// The file as an upright RGB image: turned by its EXIF orientation, alpha composited onto white,
/// any colour mode converted to 8-bit RGB; a PDF or an OFD gives its first page at PDF_RENDER_DPI.
/// Throws ImageError for a missing, empty, unknown, truncated or damaged file and for an image of
/// more than DECODE_PIXEL_REFUSE pixels (refused from the header, before decoding).
RgbImage load_image(const std::filesystem::path& path);

/// An image held in memory (PNG, JPEG, GIF, WebP, TIFF or BMP), upright and opaque as from
/// `load_image`; `label` names it in messages. Throws ImageError like `load_image`.
RgbImage load_image_bytes(std::string_view bytes, const std::string& label);

/// First page of a PDF rendered on white at `dpi`: floor(media box side × dpi ÷ 72) pixels per
/// side (at least 1), so an A4 page at 200 dpi is 1653 × 2338. Absent on any failure.
std::optional<RgbImage> render_pdf_page(const std::filesystem::path& path, int dpi = PDF_RENDER_DPI);

}  // namespace velmora
