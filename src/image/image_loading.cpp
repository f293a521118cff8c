#include "image/image_loading.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <zlib.h>
#ifdef VELMORA_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include "core/logging.h"

#include "image/vips_bridge.h"
#include "ofd/ofd_reading.h"

namespace fs = std::filesystem;

namespace velmora {

namespace {

constexpr std::size_t SNIFF_BYTES = 1024;
const char* const IMAGE_FAILURE = "无法读取图片: ";
const char* const PDF_FAILURE = "无法读取 PDF：";

std::string file_label(const fs::path& path) { return path.filename().string(); }

std::string lower_extension(const fs::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

std::uint32_t read_le32(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

bool is_heif_brand(std::string_view brand) {
  static constexpr std::string_view BRANDS[] = {"heic", "heix", "hevc", "hevx", "heim", "heis",
                                                "hevm", "hevs", "mif1", "msf1", "avif", "avis"};
  return std::find(std::begin(BRANDS), std::end(BRANDS), brand) != std::end(BRANDS);
}

/// The first line of the current libvips error text, without the trailing newline.
std::string vips_reason(const vips::VError& error) {
  std::string text = error.what();
  vips_error_clear();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  const auto nl = text.find('\n');
  if (nl != std::string::npos) text = text.substr(0, nl);
  return text.empty() ? "解码失败" : text;
}

/// Width × height from the BMP header (the ImageMagick loader decodes before it reports a size).
std::optional<std::pair<std::int64_t, std::int64_t>> bmp_header_size(std::string_view head) {
  if (head.size() < 26) return std::nullopt;
  const std::uint32_t header_size = read_le32(head, 14);
  if (header_size == 12) {  // OS/2 BITMAPCOREHEADER: 16-bit sides
    const auto w = static_cast<unsigned char>(head[18]) | (static_cast<unsigned char>(head[19]) << 8);
    const auto h = static_cast<unsigned char>(head[20]) | (static_cast<unsigned char>(head[21]) << 8);
    return std::make_pair<std::int64_t, std::int64_t>(w, h);
  }
  const auto w = static_cast<std::int32_t>(read_le32(head, 18));
  const auto h = static_cast<std::int32_t>(read_le32(head, 22));
  return std::make_pair<std::int64_t, std::int64_t>(std::llabs(w), std::llabs(h));
}

/// Refuses an image whose header announces more pixels than the decoder may take.
void check_pixel_count(std::int64_t width, std::int64_t height, const fs::path& path) {
  const std::int64_t pixels = width * height;
  if (pixels > DECODE_PIXEL_REFUSE) {
    throw ImageError(std::string(IMAGE_FAILURE) + file_label(path) + " 的像素过多（" + std::to_string(width) +
                     " × " + std::to_string(height) + "），超过 " + std::to_string(DECODE_PIXEL_REFUSE) +
                     " 像素的上限");
  }
  if (pixels > DECODE_PIXEL_WARN) {
    get_logger("image")->warn("very large image {} ({} x {}), decoding anyway", path.string(), width, height);
  }
}

// Bytes of filtered image data a PNG must inflate to: one filter byte per row plus the packed
// samples, for each of the seven passes when interlaced.
std::uint64_t png_raw_size(std::uint64_t width, std::uint64_t height, int bit_depth, int colour_type, bool interlaced) {
  int channels = 1;
  switch (colour_type) {
    case 2: channels = 3; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: channels = 1;
  }
  const std::uint64_t bits = static_cast<std::uint64_t>(channels) * static_cast<std::uint64_t>(bit_depth);
  auto rows = [&](std::uint64_t w, std::uint64_t h) { return w == 0 || h == 0 ? 0 : h * (1 + (w * bits + 7) / 8); };
  if (!interlaced) return rows(width, height);
  static constexpr int X0[] = {0, 4, 0, 2, 0, 1, 0}, Y0[] = {0, 0, 4, 0, 2, 0, 1};
  static constexpr int DX[] = {8, 8, 4, 4, 2, 2, 1}, DY[] = {8, 8, 8, 4, 4, 2, 2};
  std::uint64_t total = 0;
  for (int p = 0; p < 7; ++p) {
    const std::uint64_t w = width > static_cast<std::uint64_t>(X0[p]) ? (width - X0[p] + DX[p] - 1) / DX[p] : 0;
    const std::uint64_t h = height > static_cast<std::uint64_t>(Y0[p]) ? (height - Y0[p] + DY[p] - 1) / DY[p] : 0;
    total += rows(w, h);
  }
  return total;
}

/// True when a PNG file is cut short: it ends before its IEND chunk, or its image data inflates
/// to fewer bytes than its header announces. libpng hands back whatever rows it decoded from such
/// a file, and whether libvips then reports the damage depends on thread timing, so the chunk
/// chain and the data length are checked here first (an inflate without keeping the output).
bool png_data_is_short(const fs::path& path);

// The same PNG is loaded for analysis, the preview and the export: its data is inflated for the
// check once per version of the file (path, size, modification time), not on every load.
bool png_is_truncated(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  const auto mtime = ec ? fs::file_time_type{} : fs::last_write_time(path, ec);
  if (ec) return png_data_is_short(path);
  const std::string key = path.string() + '\n' + std::to_string(size) + '\n' +
                          std::to_string(mtime.time_since_epoch().count());
  static std::mutex mutex;
  static std::set<std::string> whole;
  {
    std::lock_guard lock(mutex);
    if (whole.count(key) != 0) return false;
  }
  if (png_data_is_short(path)) return true;
  std::lock_guard lock(mutex);
  if (whole.size() >= 4096) whole.clear();
  whole.insert(key);
  return false;
}

#ifdef VELMORA_HAVE_LIBDEFLATE
// Largest inflated size checked in one piece; bigger images take the streaming check.
constexpr std::uint64_t WHOLE_CHECK_LIMIT = 256u << 20;

/// The same verdict as the streaming check below for the common cases, from one libdeflate call
/// over the whole image data (several times faster than zlib's inflate); nothing when the data
/// is damaged or unusual, which the streaming check then judges.
std::optional<bool> png_data_is_short_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
  const auto be = [&](std::uint64_t at) {
    return (std::uint64_t{bytes[at]} << 24) | (std::uint64_t{bytes[at + 1]} << 16) |
           (std::uint64_t{bytes[at + 2]} << 8) | std::uint64_t{bytes[at + 3]};
  };
  std::uint64_t at = 8;
  std::uint64_t expected = 0;
  std::string data;
  while (at + 8 <= file.size()) {
    const std::uint64_t length = be(at);
    const std::uint64_t end = at + 12 + length;
    if (end > file.size()) return true;
    const char* type = file.data() + at + 4;
    if (std::memcmp(type, "IEND", 4) == 0) break;
    if (std::memcmp(type, "IHDR", 4) == 0 && length >= 13) {
      const std::uint64_t width = be(at + 8), height = be(at + 12);
      if (width * height > static_cast<std::uint64_t>(DECODE_PIXEL_REFUSE)) return false;
      expected = png_raw_size(width, height, bytes[at + 16], bytes[at + 17], bytes[at + 20] != 0);
    } else if (std::memcmp(type, "IDAT", 4) == 0 && expected > 0) {
      data.append(file, at + 8, length);
    }
    at = end;
  }
  if (at + 8 > file.size()) return true;  // no IEND
  if (expected == 0) return false;
  if (expected > WHOLE_CHECK_LIMIT || data.empty()) return std::nullopt;
  struct Decompressor {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~Decompressor() { libdeflate_free_decompressor(d); }
  };
  thread_local Decompressor decompressor;
  if (!decompressor.d) return std::nullopt;
  const std::unique_ptr<unsigned char[]> out(new unsigned char[expected]);
  std::size_t used = 0, inflated = 0;
  switch (libdeflate_zlib_decompress_ex(decompressor.d, data.data(), data.size(), out.get(), expected, &used,
                                        &inflated)) {
    case LIBDEFLATE_SUCCESS: return inflated < expected;
    case LIBDEFLATE_INSUFFICIENT_SPACE: return false;  // inflates to at least what the header announces
    default: return std::nullopt;
  }
}
#endif

bool png_data_is_short(const fs::path& path) {
#ifdef VELMORA_HAVE_LIBDEFLATE
  if (const auto verdict = png_data_is_short_whole(path)) return *verdict;
#endif
  std::ifstream in(path, std::ios::binary);
  if (!in) return true;
  in.seekg(0, std::ios::end);
  const auto size = static_cast<std::uint64_t>(in.tellg());
  std::uint64_t at = 8;
  std::uint64_t expected = 0;
  std::uint64_t inflated = 0;
  bool stream_end = false;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  struct Guard {
    z_stream* z;
    ~Guard() { inflateEnd(z); }
  } guard{&z};
  std::vector<unsigned char> data;
  std::vector<unsigned char> sink(1 << 16);
  while (at + 8 <= size) {
    unsigned char header[8];
    in.seekg(static_cast<std::streamoff>(at));
    if (!in.read(reinterpret_cast<char*>(header), 8)) return true;
    const std::uint64_t length = (std::uint64_t{header[0]} << 24) | (std::uint64_t{header[1]} << 16) |
                                 (std::uint64_t{header[2]} << 8) | std::uint64_t{header[3]};
    const std::uint64_t end = at + 12 + length;  // length, type, data, CRC
    if (end > size) return true;
    if (std::memcmp(header + 4, "IEND", 4) == 0) return expected > 0 && inflated < expected;
    const bool ihdr = std::memcmp(header + 4, "IHDR", 4) == 0;
    const bool idat = std::memcmp(header + 4, "IDAT", 4) == 0;
    if ((ihdr && length >= 13) || (idat && expected > 0 && inflated < expected && !stream_end)) {
      data.resize(static_cast<std::size_t>(length));
      if (!in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(length))) return true;
      if (ihdr) {
        auto be = [&](int i) {
          return (std::uint64_t{data[i]} << 24) | (std::uint64_t{data[i + 1]} << 16) | (std::uint64_t{data[i + 2]} << 8) |
                 std::uint64_t{data[i + 3]};
        };
        // An image past the decoder's limit is refused from its header later, with that message.
        if (be(0) * be(4) > static_cast<std::uint64_t>(DECODE_PIXEL_REFUSE)) return false;
        expected = png_raw_size(be(0), be(4), data[8], data[9], data[12] != 0);
      } else {
        z.next_in = data.data();
        z.avail_in = static_cast<uInt>(data.size());
        while (z.avail_in > 0 && !stream_end && inflated < expected) {
          z.next_out = sink.data();
          z.avail_out = static_cast<uInt>(sink.size());
          const int rc = inflate(&z, Z_NO_FLUSH);
          inflated += sink.size() - z.avail_out;
          if (rc == Z_STREAM_END) stream_end = true;
          else if (rc != Z_OK) return true;  // corrupt data
        }
      }
    }
    at = end;
  }
  return true;
}

vips::VOption* loader_options() {
  // Truncated data is an error, not a grey tail: a half-written screenshot must not pass as whole.
  return vips::VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED)->set("access", VIPS_ACCESS_SEQUENTIAL);
}

/// Opens the file with the loader its content calls for; only the header is read here.
vips::VImage open_with_loader(ImageFormat format, const fs::path& path) {
  const char* name = path.c_str();
  switch (format) {
    case ImageFormat::png: return vips::VImage::pngload(name, loader_options());
    case ImageFormat::jpeg: return vips::VImage::jpegload(name, loader_options());
    case ImageFormat::gif: return vips::VImage::gifload(name, loader_options());
    case ImageFormat::webp: return vips::VImage::webpload(name, loader_options());
    case ImageFormat::tiff: return vips::VImage::tiffload(name, loader_options());
    case ImageFormat::heif: return vips::VImage::heifload(name, loader_options());
    case ImageFormat::bmp: return vips::VImage::magickload(name, loader_options());
    default: throw std::logic_error("open_with_loader: no loader");
  }
}

/// Header check, EXIF turn, flattening and the full decode into memory.
RgbImage decode_upright(vips::VImage image, const fs::path& path) {
  check_pixel_count(image.width(), image.height(), path);
  // A turn reads the stored rows out of order, which a sequential loader refuses ("out of order
  // read") once the picture is larger than its line buffer: decode first, then turn in memory.
  // Damaged data fails this decode like any other.
  const int orientation = image.get_typeof(VIPS_META_ORIENTATION) != 0 ? image.get_int(VIPS_META_ORIENTATION) : 1;
  if (orientation >= 2 && orientation <= 8) image = image.copy_memory();
  try {
    image = image.autorot();
  } catch (const vips::VError& error) {
    get_logger("image")->debug("orientation of {} ignored: {}", path.string(), error.what());
    vips_error_clear();
  }
  return to_rgb_image(normalise_to_rgb(image));
}

RgbImage decode_with(ImageFormat format, const fs::path& path) {
  return decode_upright(open_with_loader(format, path), path);
}

/// Routes libvips' warnings (damaged but readable files) to the run log instead of stderr.
void quiet_vips_warnings() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_log_set_handler(
        "VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO),
        [](const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
          get_logger("image")->debug("libvips: {}", message != nullptr ? message : "");
        },
        nullptr);
  });
}

void quiet_poppler() {
  static std::once_flag once;
  std::call_once(once, [] {
    poppler::set_debug_error_function(
        [](const std::string& message, void*) { get_logger("image")->debug("poppler: {}", message); }, nullptr);
  });
}

}  // namespace

ImageFormat sniff_format(std::string_view head) {
  if (starts_with(head, "\x89PNG\r\n\x1a\n")) return ImageFormat::png;
  if (starts_with(head, "\xff\xd8\xff")) return ImageFormat::jpeg;
  if (starts_with(head, "GIF87a") || starts_with(head, "GIF89a")) return ImageFormat::gif;
  if (head.size() >= 12 && starts_with(head, "RIFF") && head.substr(8, 4) == "WEBP") return ImageFormat::webp;
  if (starts_with(head, std::string_view("II*\0", 4)) || starts_with(head, std::string_view("MM\0*", 4)) ||
      starts_with(head, std::string_view("II+\0", 4)) || starts_with(head, std::string_view("MM\0+", 4))) {
    return ImageFormat::tiff;
  }
  if (head.size() >= 26 && starts_with(head, "BM")) return ImageFormat::bmp;
  if (head.size() >= 12 && head.substr(4, 4) == "ftyp") {
    if (is_heif_brand(head.substr(8, 4))) return ImageFormat::heif;
    // Compatible brands follow the major brand and the minor version.
    std::size_t box = (static_cast<unsigned char>(head[0]) << 24) | (static_cast<unsigned char>(head[1]) << 16) |
                      (static_cast<unsigned char>(head[2]) << 8) | static_cast<unsigned char>(head[3]);
    box = std::min(box, head.size());
    for (std::size_t at = 16; at + 4 <= box; at += 4) {
      if (is_heif_brand(head.substr(at, 4))) return ImageFormat::heif;
    }
  }
  if (starts_with(head, std::string_view("PK\x03\x04", 4))) return ImageFormat::ofd;
  // A PDF may carry a few bytes of junk before its header.
  if (head.substr(0, std::min(head.size(), SNIFF_BYTES)).find("%PDF-") != std::string_view::npos) {
    return ImageFormat::pdf;
  }
  return ImageFormat::unknown;
}

ImageFormat sniff_file_format(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return ImageFormat::unknown;
  std::string head(SNIFF_BYTES, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  return sniff_format(head);
}

RgbImage load_image(const fs::path& path) {
  ensure_vips();
  quiet_vips_warnings();
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) {
    throw ImageError(std::string(IMAGE_FAILURE) + file_label(path) + " 不存在");
  }
  if (!fs::is_regular_file(status)) {
    throw ImageError(std::string(IMAGE_FAILURE) + file_label(path) + " 不是文件");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw ImageError(std::string(IMAGE_FAILURE) + "无法打开 " + file_label(path));
  }
  std::string head(SNIFF_BYTES, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  in.close();
  if (head.empty()) {
    throw ImageError(std::string(IMAGE_FAILURE) + file_label(path) + " 是空文件（0 字节）");
  }

  const ImageFormat format = sniff_format(head);
  if (format == ImageFormat::pdf || (format == ImageFormat::unknown && lower_extension(path) == ".pdf")) {
    if (auto page = render_pdf_page(path, PDF_RENDER_DPI)) return std::move(*page);
    throw ImageError(std::string(PDF_FAILURE) + path.string());
  }
  if (format == ImageFormat::ofd || (format == ImageFormat::unknown && lower_extension(path) == ".ofd")) {
    try {
      return ofd::render_first_page(path, PDF_RENDER_DPI);
    } catch (const std::exception& error) {
      throw ImageError(error.what());
    }
  }
  if (format == ImageFormat::unknown) {
    throw ImageError(std::string(IMAGE_FAILURE) + file_label(path) + " 不是支持的图片格式");
  }
  if (format == ImageFormat::png && png_is_truncated(path)) {
    throw ImageError(std::string(IMAGE_FAILURE) + file_label(path) + " 不完整（文件被截断）");
  }
  if (format == ImageFormat::bmp) {
    if (auto size = bmp_header_size(head)) check_pixel_count(size->first, size->second, path);
  }

  // The native loader first reads the header only. A file it opens but whose pixel data then
  // fails (cut short, corrupt) is unreadable, whichever decoder might paper over the damage: the
  // second decoder below would hand back a grey tail, and the verdict must not depend on which
  // decoder runs.
  std::string first_error;
  std::optional<vips::VImage> opened;
  try {
    opened = open_with_loader(format, path);
  } catch (const vips::VError& error) {
    first_error = vips_reason(error);
  } catch (const std::exception& error) {
    first_error = error.what();
  }
  if (opened) {
    try {
      return decode_upright(*opened, path);
    } catch (const ImageError&) {
      throw;
    } catch (const vips::VError& error) {
      throw ImageError(std::string(IMAGE_FAILURE) + file_label(path) + " 已损坏或不完整（" + vips_reason(error) + "）");
    } catch (const std::exception& error) {
      throw ImageError(std::string(IMAGE_FAILURE) + file_label(path) + " 已损坏或不完整（" + error.what() + "）");
    }
  }
  // Second chance: ImageMagick's decoder for content we recognise but whose header the native
  // one refused (odd TIFF or BMP variants). Unrecognised content never reaches it: it reads far
  // more formats than this system accepts, some of which fetch other files.
  if (format != ImageFormat::bmp) {
    try {
      return decode_with(ImageFormat::bmp, path);
    } catch (const ImageError&) {
      throw;
    } catch (const std::exception& error) {
      vips_error_clear();
      get_logger("image")->debug("second decoder refused {}: {}", path.string(), error.what());
    }
  }
  throw ImageError(std::string(IMAGE_FAILURE) + first_error);
}

RgbImage load_image_bytes(std::string_view bytes, const std::string& label) {
  ensure_vips();
  quiet_vips_warnings();
  const ImageFormat format = sniff_format(bytes.substr(0, SNIFF_BYTES));
  // Only raster formats: a document inside a document is not drawn.
  if (format == ImageFormat::unknown || format == ImageFormat::pdf || format == ImageFormat::ofd ||
      format == ImageFormat::heif) {
    throw ImageError(std::string(IMAGE_FAILURE) + label + " 不是支持的图片格式");
  }
  if (format == ImageFormat::bmp) {
    if (auto size = bmp_header_size(bytes)) check_pixel_count(size->first, size->second, label);
  }
  // The blob refers to the caller's bytes, which outlive the decode below.
  VipsBlob* blob = vips_blob_new(nullptr, bytes.data(), bytes.size());
  struct BlobGuard {
    VipsBlob* blob;
    ~BlobGuard() { vips_area_unref(VIPS_AREA(blob)); }
  } guard{blob};
  try {
    auto options = [] { return vips::VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED); };
    vips::VImage image;
    switch (format) {
      case ImageFormat::png: image = vips::VImage::pngload_buffer(blob, options()); break;
      case ImageFormat::jpeg: image = vips::VImage::jpegload_buffer(blob, options()); break;
      case ImageFormat::gif: image = vips::VImage::gifload_buffer(blob, options()); break;
      case ImageFormat::webp: image = vips::VImage::webpload_buffer(blob, options()); break;
      case ImageFormat::tiff: image = vips::VImage::tiffload_buffer(blob, options()); break;
      default: image = vips::VImage::magickload_buffer(blob, options()); break;
    }
    return decode_upright(image, label);
  } catch (const ImageError&) {
    throw;
  } catch (const vips::VError& error) {
    throw ImageError(std::string(IMAGE_FAILURE) + label + " 已损坏或不完整（" + vips_reason(error) + "）");
  }
}

std::optional<RgbImage> render_pdf_page(const fs::path& path, int dpi) {
  quiet_poppler();
  try {
    if (dpi <= 0) return std::nullopt;
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path.string()));
    if (!doc || doc->is_locked() || doc->pages() < 1) return std::nullopt;
    std::unique_ptr<poppler::page> page(doc->create_page(0));
    if (!page) return std::nullopt;
    const poppler::rectf box = page->page_rect(poppler::media_box);
    double box_w = box.width();
    double box_h = box.height();
    const auto turn = page->orientation();
    if (turn == poppler::page::landscape || turn == poppler::page::seascape) std::swap(box_w, box_h);
    const double scale = dpi / 72.0;
    const double fw = std::floor(std::abs(box_w) * scale);
    const double fh = std::floor(std::abs(box_h) * scale);
    if (!std::isfinite(fw) || !std::isfinite(fh) || fw * std::max(1.0, fh) > static_cast<double>(DECODE_PIXEL_REFUSE)) {
      return std::nullopt;
    }
    const int width = std::max(1, static_cast<int>(fw));
    const int height = std::max(1, static_cast<int>(fh));
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_paper_color(0xffffffff);
    renderer.set_image_format(poppler::image::format_bgr24);
    const poppler::image bitmap = renderer.render_page(page.get(), dpi, dpi, 0, 0, width, height);
    if (!bitmap.is_valid() || bitmap.width() <= 0 || bitmap.height() <= 0) return std::nullopt;
    RgbImage out(width, height);
    const int copy_w = std::min(width, bitmap.width());
    const int copy_h = std::min(height, bitmap.height());
    const char* data = bitmap.const_data();
    for (int y = 0; y < copy_h; ++y) {
      const auto* src = reinterpret_cast<const std::uint8_t*>(data + static_cast<std::ptrdiff_t>(y) * bitmap.bytes_per_row());
      std::uint8_t* dst = out.at(0, y);
      for (int x = 0; x < copy_w; ++x, src += 3, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
      }
    }
    return out;
  } catch (const std::exception& error) {
    get_logger("image")->debug("PDF page of {} not rendered: {}", path.string(), error.what());
    return std::nullopt;
  }
}

}  // namespace velmora
