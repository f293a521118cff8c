/*
 * Builds the image files that loader tests read back. RgbImage pictures and raw bytes go out
 * through libvips, PDF pages are drawn with cairo, and the forged PNG is put together byte by byte
 * with zlib, since a normal saver would not write a header that disagrees with its data. The block
 * pattern and colour_distance work as a pair: one gives each position a known colour, the other
 * measures how far a decoded pixel is from it.
 */
#include "image_fixtures.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include <cairo-pdf.h>
#include <cairo.h>
#include <zlib.h>

#include "pipeline/vips_bridge.h"
#include "test_support.h"

namespace velmora::testing {

namespace {

// Writes the most significant byte first, as PNG requires; each cast keeps the low eight bits. A
// value of 32 becomes 00 00 00 20 in hex.
void put_be32(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

// The length field counts the data alone, while the checksum covers type and data together. Mixing
// these up would make a reader reject the chunk before it gets to the announced size. `type` must
// be exactly four characters.
void put_chunk(std::string& out, const std::string& type, const std::string& data) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  const std::string body = type + data;
  out += body;
  put_be32(out, static_cast<std::uint32_t>(
                    crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

}  // namespace

void save_with(const RgbImage& image, const std::filesystem::path& path, const std::string& format,
               int orientation) {
  vips::VImage v = to_vips(image);
  if (orientation != 1) {
    // libvips images can be shared, so metadata is set on a copy of its own.
    v = v.copy();
    v.set("orientation", orientation);
  }
  const char* name = path.c_str();
  if (format == "png") {
    v.pngsave(name);
  } else if (format == "jpeg") {
    // Without subsampling, colour keeps its full resolution, so neighbouring 8 × 8 blocks bleed
    // into each other less.
    v.jpegsave(name, vips::VImage::option()->set("Q", 95)->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF));
  } else if (format == "heif") {
    v.heifsave(name, vips::VImage::option()->set("Q", 95));
  } else if (format == "tiff") {
    v.tiffsave(name);
  } else if (format == "webp") {
    v.webpsave(name, vips::VImage::option()->set("lossless", true));
  } else if (format == "bmp") {
    v.magicksave(name, vips::VImage::option()->set("format", "bmp"));
  } else if (format == "gif") {
    v.gifsave(name);
  } else {
    throw std::invalid_argument("save_with: unknown format " + format);
  }
}

void save_png_bands(const std::filesystem::path& path, int width, int height, int bands,
                    const std::string& bytes, bool sixteen_bit) {
  ensure_vips();
  const VipsBandFormat fmt = sixteen_bit ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR;
  // The bytes are copied, so the image does not depend on the caller's string. Sixteen-bit samples
  // take two bytes each, in the machine's own byte order.
  VipsImage* raw = vips_image_new_from_memory_copy(bytes.data(), bytes.size(), width, height, bands, fmt);
  if (raw == nullptr) throw vips::VError();
  // The wrapper takes over the reference to `raw` and releases it, so there is no unref here.
  vips::VImage v(raw);
  // Raw memory does not say what its bands mean. Up to two are tagged as grey and more as RGB, at
  // the matching depth, which leaves the second or fourth band as alpha.
  VipsInterpretation kind = bands <= 2 ? (sixteen_bit ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_B_W)
                                       : (sixteen_bit ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB);
  v = v.copy(vips::VImage::option()->set("interpretation", kind));
  v.pngsave(path.c_str());
}

void write_pdf_page(const std::filesystem::path& path, double width_pt, double height_pt,
                    std::array<double, 4> rect_pt, std::array<double, 3> rgb) {
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), width_pt, height_pt);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, rgb[0], rgb[1], rgb[2]);
  // `rect_pt` holds left, top, right and bottom, but cairo wants a width and a height: {10, 20,
  // 60, 50} becomes 50 by 30 points.
  cairo_rectangle(cr, rect_pt[0], rect_pt[1], rect_pt[2] - rect_pt[0], rect_pt[3] - rect_pt[1]);
  cairo_fill(cr);
  cairo_show_page(cr);
  cairo_destroy(cr);
  // Finishing writes out the rest of the file, so a write error may show up only now. The status
  // has to be read after this and before the surface is destroyed.
  cairo_surface_finish(surface);
  const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  if (!ok) throw std::runtime_error("write_pdf_page failed");
}

std::string forged_png(std::uint32_t width, std::uint32_t height) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  // The explicit length is needed because the text contains zero bytes, at the first of which a
  // plain C string would end.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
  put_chunk(out, "IHDR", ihdr);
  // A few compressed bytes of the first row only.
  std::string row(1 + 3 * 16, '\0');
  // The row is 49 bytes, one filter byte and sixteen RGB pixels, whatever width was announced.
  // compressBound gives only an upper limit; compress replaces `size` with the real length, and
  // the resize below cuts off the unused tail before it can enter the chunk.
  uLongf size = compressBound(static_cast<uLong>(row.size()));
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(row.data()),
           static_cast<uLong>(row.size()));
  packed.resize(size);
  put_chunk(out, "IDAT", packed);
  put_chunk(out, "IEND", "");
  return out;
}

std::array<int, 3> block_colour(int column, int row) {
  static const std::array<std::array<int, 3>, 8> COLOURS{{{220, 30, 30},
                                                          {30, 200, 30},
                                                          {30, 30, 220},
                                                          {230, 230, 40},
                                                          {40, 220, 220},
                                                          {220, 40, 220},
                                                          {20, 20, 20},
                                                          {140, 140, 140}}};
  // Colours are stored row by row, four to a row, so block (2, 1) is entry 1 × 4 + 2 = 6. The
  // index is not checked: column must be 0 to 3 and row 0 or 1.
  return COLOURS[static_cast<std::size_t>(row * 4 + column)];
}

RgbImage block_pattern() {
  RgbImage image(32, 16);
  for (int row = 0; row < 2; ++row) {
    for (int col = 0; col < 4; ++col) {
      const auto c = block_colour(col, row);
      // The right and bottom edges are exclusive, so block (3, 1) fills x 24 to 31 and y 8 to 15,
      // and the blocks meet without overlapping.
      image.fill_rect(col * 8, row * 8, col * 8 + 8, row * 8 + 8, static_cast<std::uint8_t>(c[0]),
                      static_cast<std::uint8_t>(c[1]), static_cast<std::uint8_t>(c[2]));
    }
  }
  return image;
}

int colour_distance(const RgbImage& image, int x, int y, std::array<int, 3> rgb) {
  const std::uint8_t* p = image.at(x, y);
  int worst = 0;
  // Takes the worst channel rather than a sum, so a tolerance applies to each channel: (100, 150,
  // 200) against (104, 150, 190) gives 10, not 14.
  for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(static_cast<int>(p[c]) - rgb[static_cast<std::size_t>(c)]));
  return worst;
}

}  // namespace velmora::testing
