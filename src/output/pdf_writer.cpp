/*
 * Writes a PDF front to back while its pages are still being produced. Each page goes out as a
 * page object, its operators and its images, and the byte position of every object is noted on the
 * way. Closing adds the shared font of the invisible text, the catalog, the page tree and the
 * cross-reference table made from those positions. Image data is compressed beforehand or here, on
 * several cores, but is written in list order. Pages have to be added before `close()`, and a
 * builder given up before that drops its file.
 */
#include "output/pdf_writer.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <jpeglib.h>
#include <zlib.h>
#ifdef VELMORA_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "core/atomic_output.h"
#include "core/json_values.h"
#include "core/parallel_tasks.h"
#include "core/text_utf8.h"
#include "core/tunables.h"

namespace velmora {

namespace {

// Every image handed in is RGB, three bytes per pixel.
constexpr int kBands = 3;

// The length counts 9 bytes for the version line and 6 for the comment line. The bytes above 127
// mark the file as binary for programs that would otherwise treat it as text.
constexpr std::string_view HEADER{"%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", 15};
// Small pieces are gathered before they reach the file; payloads go straight through.
constexpr std::size_t BUFFER_LIMIT = 64 * 1024;
// Rows are compressed in independent pieces of about this many raw bytes, each primed with the
// previous piece's last 32 KiB, so several cores can share one image and the stream stays one
// zlib stream. Piece borders depend only on the image width, never on the thread count.
constexpr std::size_t FLATE_PIECE_BYTES = 1 << 20;
// Deflate matches reach back no farther than this, so a longer dictionary would gain nothing.
constexpr std::size_t DEFLATE_WINDOW = 32 * 1024;
constexpr int FLATE_LEVEL = 6;
// The largest side libjpeg accepts.
constexpr int JPEG_SIDE_LIMIT = 65500;
// The largest offset that fits the ten digits of a cross-reference entry.
constexpr std::uint64_t XREF_OFFSET_LIMIT = 9'999'999'999ULL;

// `std::to_chars` ignores the locale, so no grouping marks can get into the PDF syntax; 32
// characters hold any 64-bit value.
std::string int_text(std::int64_t value) {
  char buf[32];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, p);
}

// Table entries have a fixed width, so 1234 becomes 0000001234. An offset with more digits would
// shift everything after it and is refused.
std::string offset_text(std::uint64_t offset) {
  if (offset > XREF_OFFSET_LIMIT) throw std::runtime_error("PDF 文件过大（超过 10 GB），无法写入交叉引用表");
  std::string digits = int_text(static_cast<std::int64_t>(offset));
  return std::string(10 - digits.size(), '0') + digits;
}

// The size is computed in 64 bits, because 40000 × 40000 × 3 = 4.8 billion no longer fits an int.
// Surplus bytes are accepted; with too few, the encoders would read past the end.
void check_image(const RgbImage& image) {
  if (image.width <= 0 || image.height <= 0)
    throw std::invalid_argument("图片尺寸无效：" + int_text(image.width) + "×" + int_text(image.height));
  const auto need = static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height) *
                    static_cast<std::uint64_t>(kBands);
  if (image.pixels.size() < need) throw std::invalid_argument("图片像素数据不完整");
}

#ifndef VELMORA_HAVE_LIBDEFLATE
// Pointer to row `y` as RGB: the image's own bytes when it is RGB, else converted into `scratch`.
const std::uint8_t* rgb_row(const RgbImage& image, int y, std::vector<std::uint8_t>& scratch) {
  const std::size_t w = static_cast<std::size_t>(image.width);
  const std::uint8_t* src = image.pixels.data() + static_cast<std::size_t>(y) * w * kBands;
  if (kBands == 3) return src;
  scratch.resize(w * 3);
  std::uint8_t* dst = scratch.data();
  switch (kBands) {
    case 1:
    case 2:
      for (std::size_t x = 0; x < w; ++x, src += kBands, dst += 3) dst[0] = dst[1] = dst[2] = src[0];
      break;
    default:  // RGBA: alpha dropped
      for (std::size_t x = 0; x < w; ++x, src += 4, dst += 3) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
      }
  }
  return scratch.data();
}

// Checksum and length describe the raw rows, not the compressed bytes, since `adler32_combine`
// needs both to join pieces. An Adler-32 checksum starts at 1.
struct FlatePiece {
  std::string deflated;
  uLong adler = 1;
  std::size_t length = 0;
};

// Raw-deflates rows [first, last) as one piece of the image's stream; `final` ends the stream.
FlatePiece deflate_rows(const RgbImage& image, int first, int last, bool final) {
  const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 3;
  z_stream z{};
  // The negative window size asks for raw deflate without header and trailer, so that pieces can
  // stand one behind the other; `flate_image_payload` adds both once for the whole stream.
  if (deflateInit2(&z, FLATE_LEVEL, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("压缩图片失败：zlib 初始化出错");
  // Releases zlib's state on every way out, including the exceptions below.
  struct Guard {
    z_stream* z;
    ~Guard() { deflateEnd(z); }
  } guard{&z};

  FlatePiece piece;
  std::vector<std::uint8_t> scratch;
  // Takes enough whole rows to fill the window, or all earlier rows when there are fewer. At 1000
  // px a row has 3000 bytes, so 11 rows are gathered and their 33,000 bytes cut to the last
  // 32,768.
  if (first > 0) {
    // Prime with the tail of the preceding rows so matches may reach back across the border.
    const int rows = static_cast<int>(std::min<std::size_t>(first, (DEFLATE_WINDOW + row_bytes - 1) / row_bytes));
    std::vector<std::uint8_t> dict;
    dict.reserve(row_bytes * static_cast<std::size_t>(rows));
    for (int y = first - rows; y < first; ++y) {
      const std::uint8_t* row = rgb_row(image, y, scratch);
      dict.insert(dict.end(), row, row + row_bytes);
    }
    if (dict.size() > DEFLATE_WINDOW) dict.erase(dict.begin(), dict.end() - DEFLATE_WINDOW);
    // The reader needs no such dictionary: by the time it reaches this piece it has already
    // decoded the same bytes.
    deflateSetDictionary(&z, dict.data(), static_cast<uInt>(dict.size()));
  }
  const std::size_t raw = row_bytes * static_cast<std::size_t>(last - first);
  // The spare bytes leave room for the marker of a sync flush. Should the estimate still be too
  // small, the loop below enlarges the buffer.
  piece.deflated.resize(deflateBound(&z, raw) + 16);
  z.next_out = reinterpret_cast<Bytef*>(piece.deflated.data());
  z.avail_out = static_cast<uInt>(piece.deflated.size());
  for (int y = first; y < last; ++y) {
    const std::uint8_t* row = rgb_row(image, y, scratch);
    piece.adler = adler32(piece.adler, row, static_cast<uInt>(row_bytes));
    z.next_in = const_cast<Bytef*>(row);
    z.avail_in = static_cast<uInt>(row_bytes);
    // A sync flush ends the piece on a byte border without closing the stream, so the next piece
    // can follow directly. Only the image's last row may finish the stream; a reader would stop at
    // an earlier end.
    const int flush = y + 1 < last ? Z_NO_FLUSH : (final ? Z_FINISH : Z_SYNC_FLUSH);
    for (;;) {
      // `resize` may move the bytes, so the output pointer is set anew, right behind what has been
      // written so far.
      if (z.avail_out == 0) {
        const std::size_t used = piece.deflated.size();
        piece.deflated.resize(used * 2);
        z.next_out = reinterpret_cast<Bytef*>(piece.deflated.data() + used);
        z.avail_out = static_cast<uInt>(piece.deflated.size() - used);
      }
      const int rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) throw std::runtime_error("压缩图片失败：zlib 出错");
      // A row is done when its input is used up and output space is left, which shows that zlib is
      // not holding anything back for want of room. The final row has to reach Z_STREAM_END
      // instead.
      if (flush == Z_FINISH ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out > 0)) break;
    }
  }
  piece.deflated.resize(piece.deflated.size() - z.avail_out);
  piece.length = raw;
  return piece;
}
#endif

// libjpeg reports fatal errors through error_exit; jump back instead of exiting the process.
struct JpegError {
  // Must stay the first member: libjpeg knows only this part, and `jpeg_error_exit` casts its
  // address back to the whole struct.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg does not expect this function to return. The message is formatted first, while `cinfo`
// still exists; the jump then lands in `encode_jpeg`, which destroys it.
void jpeg_error_exit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Plain C-style body: no objects with destructors live across setjmp.
bool encode_jpeg(const RgbImage& image, std::uint8_t* scratch, unsigned char** out, unsigned long* out_size,
                 JpegError* err) {
  jpeg_compress_struct cinfo;
  cinfo.err = jpeg_std_error(&err->mgr);
  err->mgr.error_exit = jpeg_error_exit;
  // Gives 0 when first passed and 1 when `jpeg_error_exit` jumps back. It has to come before the
  // libjpeg calls that can fail, or the jump would have no target.
  if (setjmp(err->jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  // libjpeg allocates this buffer; `jpeg_image_payload` owns it afterwards and frees it after
  // success and failure alike.
  jpeg_mem_dest(&cinfo, out, out_size);
  cinfo.image_width = static_cast<JDIMENSION>(image.width);
  cinfo.image_height = static_cast<JDIMENSION>(image.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, JPEG_QUALITY, TRUE);
  // Computes Huffman tables for this image, which costs a further pass but makes the data smaller
  // without changing the picture.
  cinfo.optimize_coding = TRUE;
  cinfo.dct_method = JDCT_ISLOW;
  // Full sampling for each component keeps colour at the picture's resolution; libjpeg's default
  // halves it, which blurs small coloured text.
  for (int c = 0; c < cinfo.num_components; ++c) {
    cinfo.comp_info[c].h_samp_factor = 1;
    cinfo.comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(&cinfo, TRUE);
  const std::size_t w = static_cast<std::size_t>(image.width);
  // `jpeg_write_scanlines` advances `next_scanline` itself, so the loop needs no counter.
  while (cinfo.next_scanline < cinfo.image_height) {
    const std::uint8_t* src = image.pixels.data() + cinfo.next_scanline * w * kBands;
    JSAMPROW row;
    if (kBands == 3) {
      row = const_cast<JSAMPROW>(src);
    } else {
      for (std::size_t x = 0; x < w; ++x, src += kBands) {
        const bool grey = kBands < 3;
        scratch[3 * x] = src[0];
        scratch[3 * x + 1] = grey ? src[0] : src[1];
        scratch[3 * x + 2] = grey ? src[0] : src[2];
      }
      row = scratch;
    }
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

bool fits_jpeg(const RgbImage& image) { return image.width <= JPEG_SIDE_LIMIT && image.height <= JPEG_SIDE_LIMIT; }

#ifdef VELMORA_HAVE_LIBDEFLATE
// One zlib stream in one call: libdeflate at this level compresses screenshots better than zlib
// level 6 in well under half its time. It has no streaming, so an image is one piece and the
// cores share a page's images instead (`PdfBuilder::add_page`).
constexpr int LIBDEFLATE_LEVEL = 6;

// The worker count is ignored here: the whole image is compressed in one call on the calling
// thread.
std::string flate_image_payload(const RgbImage& image, unsigned) {
  check_image(image);
  const std::size_t raw = static_cast<std::size_t>(image.width) * image.height * kBands;
  struct Compressor {
    libdeflate_compressor* c = libdeflate_alloc_compressor(LIBDEFLATE_LEVEL);
    ~Compressor() { libdeflate_free_compressor(c); }
  };
  // A compressor serves one thread at a time, so each thread keeps its own, reuses it for later
  // images and frees it when the thread ends.
  thread_local Compressor compressor;
  if (!compressor.c) throw std::runtime_error("压缩图片失败：内存不足");
  std::string out(libdeflate_zlib_compress_bound(compressor.c, raw), '\0');
  const std::size_t size = libdeflate_zlib_compress(compressor.c, image.pixels.data(), raw, out.data(), out.size());
  // libdeflate answers 0 when the result does not fit the buffer.
  if (size == 0) throw std::runtime_error("压缩图片失败：压缩结果超出预计大小");
  out.resize(size);
  // The bound can be far larger than the result, and payloads wait in memory until they are
  // written, so the spare room is given back.
  out.shrink_to_fit();
  return out;
}
#else
std::string flate_image_payload(const RgbImage& image, unsigned workers) {
  check_image(image);
  const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 3;
  // At 1000 px a row has 3000 bytes, so a piece holds 349 rows. An image 1754 rows high then needs
  // 6 pieces, the last with 9 rows. Rows wider than a piece still get one row each.
  const int rows_per_piece = static_cast<int>(std::max<std::size_t>(1, FLATE_PIECE_BYTES / row_bytes));
  const int pieces_count = (image.height + rows_per_piece - 1) / rows_per_piece;
  std::vector<FlatePiece> pieces(static_cast<std::size_t>(pieces_count));
  // Each task fills its own slot, so pieces may finish in any order and are still joined from top
  // to bottom.
  run_parallel(pieces.size(), worker_threads(workers), [&](std::size_t i) {
    const int first = static_cast<int>(i) * rows_per_piece;
    const int last = std::min(image.height, first + rows_per_piece);
    pieces[i] = deflate_rows(image, first, last, last == image.height);
  });

  // Two header bytes and four checksum bytes surround the pieces.
  std::size_t total = 2 + 4;
  for (const auto& p : pieces) total += p.deflated.size();
  std::string out;
  out.reserve(total);
  out += "\x78\x9C";  // zlib header: deflate, 32 KiB window, default level
  uLong adler = 1;
  for (auto& p : pieces) {
    out += p.deflated;
    // Gives the checksum of the whole image without reading the pixels again; the order of the
    // pieces matters here too.
    adler = adler32_combine(adler, p.adler, static_cast<z_off_t>(p.length));
    // Frees each piece as soon as it is copied, where `clear()` would usually keep the memory.
    std::string().swap(p.deflated);
  }
  // The zlib format wants the checksum with its highest byte first.
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((adler >> shift) & 0xFF);
  return out;
}
#endif

std::string jpeg_image_payload(const RgbImage& image) {
  check_image(image);
  if (!fits_jpeg(image))
    throw std::invalid_argument("图片过大，JPEG 每边最多 65500 像素：" + int_text(image.width) + "×" +
                                int_text(image.height));
  std::vector<std::uint8_t> scratch(static_cast<std::size_t>(image.width) * 3);
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  JpegError err{};
  const bool ok = encode_jpeg(image, scratch.data(), &out, &out_size, &err);
  std::string payload;
  if (ok && out) payload.assign(reinterpret_cast<const char*>(out), out_size);
  // Freed before the failure is thrown. `out` may still be null when the encoder failed early,
  // which `free` accepts.
  std::free(out);
  if (!ok) throw std::runtime_error(std::string("JPEG 编码失败：") + err.message);
  return payload;
}

PdfBuilder::PdfBuilder(const std::filesystem::path& path, PdfBuilderOptions options)
    : target_(path),
      file_(std::make_unique<AtomicFile>(path, "", options.existing)),
      workers_(worker_threads(options.workers)) {
  // Slot 0 belongs to the free entry of the cross-reference table, 1 to the catalog and 2 to the
  // page tree. The last two are written at the end, once all pages are known.
  offsets_.assign(3, 0);
  emit(HEADER);
  flush_buffer();
}

// Only the stream's address is kept, so the stream must outlive the builder. There is no target
// file, hence `options.existing` plays no part.
PdfBuilder::PdfBuilder(std::ostream& stream, PdfBuilderOptions options)
    : stream_(&stream), workers_(worker_threads(options.workers)) {
  offsets_.assign(3, 0);
  emit(HEADER);
  flush_buffer();
}

// Does nothing after `close()`; otherwise the unfinished output is given up.
PdfBuilder::~PdfBuilder() { abort(); }

void PdfBuilder::flush_buffer() {
  if (buffer_.empty()) return;
  if (file_) {
    file_->write(buffer_);
  } else {
    stream_->write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    if (!*stream_) throw std::runtime_error("写入 PDF 失败");
  }
  buffer_.clear();
}

// A large piece goes straight through, but only after the buffer is emptied, or the bytes would
// land out of order. `position_` also counts bytes still in the buffer, so it tells where the next
// byte will stand in the output.
void PdfBuilder::emit(std::string_view bytes) {
  if (bytes.size() >= BUFFER_LIMIT) {
    flush_buffer();
    if (file_) {
      file_->write(bytes);
    } else {
      stream_->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (!*stream_) throw std::runtime_error("写入 PDF 失败");
    }
  } else {
    buffer_.append(bytes);
    if (buffer_.size() >= BUFFER_LIMIT) flush_buffer();
  }
  position_ += bytes.size();
}

// Must come directly before the object's own bytes, because the current position becomes its table
// entry. Numbers need not arrive in order: object 1 is written near the end.
void PdfBuilder::begin_object(int number) {
  if (offsets_.size() <= static_cast<std::size_t>(number)) offsets_.resize(static_cast<std::size_t>(number) + 1, 0);
  offsets_[static_cast<std::size_t>(number)] = position_;
  emit(int_text(number) + " 0 obj\n");
}

// An image too large for JPEG is stored as Flate even when `lossless` is off. Encoding and filter
// name both rely on this function, which keeps them in agreement.
bool stored_as_jpeg(const PdfImage& entry) { return !entry.lossless && entry.image && fits_jpeg(*entry.image); }

// Uses one worker per image because callers already run one task per image.
std::string pdf_image_stream(const PdfImage& entry) {
  if (!entry.image) throw std::invalid_argument("页面图片为空");
  return stored_as_jpeg(entry) ? jpeg_image_payload(*entry.image) : flate_image_payload(*entry.image, 1);
}

// `payload` has to be encoded the way `jpeg` says, since that picks the filter name. The
// dictionary with the length precedes the data, so the payload must be complete by now; the line
// feed before endstream is not counted.
void PdfBuilder::write_image(int number, const PdfImage& entry, std::string_view payload, bool jpeg) {
  const RgbImage& image = *entry.image;
  begin_object(number);
  emit("<< /Type /XObject /Subtype /Image /Width " + int_text(image.width) + " /Height " + int_text(image.height) +
       " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter " + (jpeg ? "/DCTDecode" : "/FlateDecode") +
       " /Length " + int_text(static_cast<std::int64_t>(payload.size())) + " >>\nstream\n");
  emit(payload);
  emit("\nendstream\nendobj\n");
}

namespace {

std::string hex4(unsigned v) {
  static const char* const DIGITS = "0123456789ABCDEF";
  std::string out(4, '0');
  for (int i = 3; i >= 0; --i, v >>= 4) out[static_cast<std::size_t>(i)] = DIGITS[v & 0xF];
  return out;
}

// UTF-16 of one code point in hexadecimal, as ToUnicode maps want it.
std::string utf16_hex(char32_t c) {
  // Characters beyond U+FFFF need a surrogate pair: U+1F600 leaves 0xF600, which gives D83D and
  // DE00.
  if (c < 0x10000) return hex4(static_cast<unsigned>(c));
  const char32_t v = c - 0x10000;
  return hex4(0xD800 + static_cast<unsigned>(v >> 10)) + hex4(0xDC00 + static_cast<unsigned>(v & 0x3FF));
}

// Codes of the glyphless font: every glyph is one em wide, so a run's spread is exact.
constexpr int FONT_CODES_MAX = 0xFFFF;
// A CMap allows at most 100 entries in one bfchar block.
constexpr int CMAP_BLOCK = 100;

}  // namespace

// A character gets its code at first use and keeps it on all later pages, so one font serves the
// whole document. Known characters go on working even when no new codes are left.
std::string PdfBuilder::text_operators(const std::vector<PdfTextRun>& runs) {
  std::string ops;
  for (const PdfTextRun& run : runs) {
    std::string codes;
    int count = 0;
    for (char32_t c : to_u32(run.text)) {
      if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF)) continue;
      auto it = codes_.find(c);
      if (it == codes_.end()) {
        // Codes start at 1 and end at 65534, so each fits the four hexadecimal digits written
        // below.
        if (static_cast<int>(codes_.size()) >= FONT_CODES_MAX - 1) continue;
        it = codes_.emplace(c, static_cast<int>(codes_.size()) + 1).first;
      }
      codes += hex4(static_cast<unsigned>(it->second));
      ++count;
    }
    if (count == 0 || !(run.size > 0) || !(run.width > 0)) continue;
    // Each glyph is one em wide, so 5 characters at 10 pt would span 50 pt; for a width of 30 pt
    // the factor is 0.6. Text mode 3 below neither fills nor strokes, which keeps the run
    // invisible.
    const double stretch = run.width / (run.size * count);
    ops += "BT 3 Tr /F1 " + format_fixed(run.size, 3) + " Tf " + format_fixed(stretch, 5) + " 0 0 1 " +
           format_fixed(run.x, 4) + " " + format_fixed(run.y, 4) + " Tm <" + codes + "> Tj ET\n";
  }
  return ops;
}

// Writes the four objects whose numbers `add_page` reserved. It has to wait for `close()`, because
// only then does `codes_` hold the characters of all pages.
void PdfBuilder::write_font() {
  const int f = font_object_;
  begin_object(f);
  emit("<< /Type /Font /Subtype /Type0 /BaseFont /VelmoraGlyphless /Encoding /Identity-H /DescendantFonts [" +
       int_text(f + 1) + " 0 R] /ToUnicode " + int_text(f + 2) + " 0 R >>\nendobj\n");
  begin_object(f + 1);
  // The default width of 1000 units is the one em that `text_operators` counts on when it
  // stretches a run.
  emit("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /VelmoraGlyphless /CIDSystemInfo << /Registry (Adobe) "
       "/Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
       int_text(f + 3) + " 0 R /DW 1000 /CIDToGIDMap /Identity >>\nendobj\n");
  std::vector<std::pair<int, char32_t>> by_code;
  for (const auto& [c, code] : codes_) by_code.emplace_back(code, c);
  std::sort(by_code.begin(), by_code.end());
  std::string cmap =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (UCS) /Supplement 0 >> def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  // 250 characters give blocks of 100, 100 and 50; each block has to state its own size first.
  for (std::size_t i = 0; i < by_code.size(); i += CMAP_BLOCK) {
    const std::size_t end = std::min(by_code.size(), i + CMAP_BLOCK);
    cmap += int_text(static_cast<std::int64_t>(end - i)) + " beginbfchar\n";
    for (std::size_t j = i; j < end; ++j)
      cmap += "<" + hex4(static_cast<unsigned>(by_code[j].first)) + "> <" + utf16_hex(by_code[j].second) + ">\n";
    cmap += "endbfchar\n";
  }
  cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  begin_object(f + 2);
  emit("<< /Length " + int_text(static_cast<std::int64_t>(cmap.size())) + " >>\nstream\n");
  emit(cmap);
  emit("\nendstream\nendobj\n");
  begin_object(f + 3);
  // Ascent and descent match the 0.2 em by which `PagePainter::add_text` lifts the baseline;
  // change them only together.
  emit("<< /Type /FontDescriptor /FontName /VelmoraGlyphless /Flags 4 /FontBBox [0 -200 1000 800] /ItalicAngle 0 "
       "/Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >>\nendobj\n");
}

void PdfBuilder::add_page(double width_pt, double height_pt, const std::vector<PdfImage>& images,
                          std::string_view content_in, const std::vector<PdfTextRun>& text) {
  if (closed_) throw std::logic_error("PdfBuilder: add_page after close");
  if (!std::isfinite(width_pt) || !std::isfinite(height_pt) || width_pt <= 0 || height_pt <= 0)
    throw std::invalid_argument("页面尺寸无效：" + format_double(width_pt) + "×" + format_double(height_pt));
  // All images are checked before a number is taken or a byte written, so a refused page leaves
  // the document as it was.
  for (const auto& entry : images) {
    if (!entry.image) throw std::invalid_argument("页面图片为空");
    check_image(*entry.image);
  }

  std::string with_text;
  std::string_view content = content_in;
  if (!text.empty()) {
    const std::string ops = text_operators(text);
    if (!ops.empty()) {
      // The first page with text reserves four numbers in a row for the font. Pages may refer to
      // it long before it is written, since PDF finds objects through the table.
      if (font_object_ == 0) {
        font_object_ = next_object_;
        next_object_ += 4;
      }
      with_text.reserve(content_in.size() + ops.size());
      with_text.append(content_in);
      with_text.append(ops);
      content = with_text;
    }
  }
  const bool has_text = !with_text.empty();
  // The page takes `k`, its operators `k + 1` and its images the numbers from `k + 2`. With k = 3
  // and two images these are 3, 4, 5 and 6, and the next free number is 7.
  const int k = next_object_;
  const int n = static_cast<int>(images.size());
  next_object_ = k + 2 + n;
  page_objects_.push_back(k);

  std::string xobjects;
  for (int i = 0; i < n; ++i) {
    if (i > 0) xobjects += ' ';
    xobjects += "/Im" + int_text(i) + " " + int_text(k + 2 + i) + " 0 R";
  }
  begin_object(k);
  emit("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + format_fixed(width_pt, 4) + " " + format_fixed(height_pt, 4) +
       "] /Resources << /XObject << " + xobjects + " >>" +
       (has_text ? " /Font << /F1 " + int_text(font_object_) + " 0 R >> /ProcSet [/PDF /Text /ImageC]"
                 : " /ProcSet [/PDF /ImageC]") +
       " >> /Contents " + int_text(k + 1) + " 0 R >>\nendobj\n");
  begin_object(k + 1);
  emit("<< /Length " + int_text(static_cast<std::int64_t>(content.size())) + " >>\nstream\n");
  emit(content);
  emit("\nendstream\nendobj\n");

  // Images are encoded a few at a time, so at most `workers_` payloads are held at once; without
  // libdeflate a Flate image shares the cores piece by piece instead. Either way they are written
  // in list order.
  std::size_t i = 0;
  while (i < images.size()) {
    const auto jpeg_of = [&](std::size_t j) { return stored_as_jpeg(images[j]); };
    const bool jpeg = jpeg_of(i);
    // A stream made beforehand is written as it is. It must have been encoded with this entry's
    // `lossless` setting, because `jpeg` decides the filter name.
    if (images[i].stream) {
      write_image(k + 2 + static_cast<int>(i), images[i], *images[i].stream, jpeg);
      ++i;
      continue;
    }
#ifndef VELMORA_HAVE_LIBDEFLATE
    if (!jpeg) {
      write_image(k + 2 + static_cast<int>(i), images[i], flate_image_payload(*images[i].image, workers_), false);
      ++i;
      continue;
    }
#endif
    // Gathers neighbouring images of the same kind that have no stream yet: with 4 workers, 10
    // such images go in rounds of 4, 4 and 2.
    std::size_t end = i;
    while (end < images.size() && end - i < workers_ && jpeg_of(end) == jpeg && !images[end].stream) ++end;
    std::vector<std::string> payloads(end - i);
    run_parallel(payloads.size(), workers_, [&](std::size_t j) { payloads[j] = pdf_image_stream(images[i + j]); });
    for (std::size_t j = 0; j < payloads.size(); ++j)
      write_image(k + 2 + static_cast<int>(i + j), images[i + j], std::move(payloads[j]), jpeg);
    i = end;
  }
  flush_buffer();
}

void PdfBuilder::close() {
  if (closed_) return;
  // Set before anything is written, so a failed close is final. The destructor's `abort()` then
  // returns at once, which is why the handler below has to abort the file itself.
  closed_ = true;
  try {
    if (font_object_ != 0) write_font();
    begin_object(1);
    emit("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
    std::string kids;
    for (std::size_t i = 0; i < page_objects_.size(); ++i) {
      if (i > 0) kids += ' ';
      kids += int_text(page_objects_[i]) + " 0 R";
    }
    begin_object(2);
    emit("<< /Type /Pages /Kids [" + kids + "] /Count " + int_text(static_cast<std::int64_t>(page_objects_.size())) +
         " >>\nendobj\n");

    // Read before the table is emitted, because startxref must point to its first byte.
    const std::uint64_t xref = position_;
    const int size = next_object_;
    // An entry is exactly 20 bytes long: 10 digits, a space, 5 digits, a space, a letter, a space
    // and a line feed. The space before the line feed is therefore part of the format.
    std::string table = "xref\n0 " + int_text(size) + "\n0000000000 65535 f \n";
    for (int number = 1; number < size; ++number)
      table += offset_text(offsets_[static_cast<std::size_t>(number)]) + " 00000 n \n";
    table += "trailer\n<< /Size " + int_text(size) + " /Root 1 0 R >>\nstartxref\n" +
             int_text(static_cast<std::int64_t>(xref)) + "\n%%EOF\n";
    emit(table);
    flush_buffer();
  } catch (...) {
    if (file_) file_->abort();
    throw;
  }
  if (file_) {
    // `target_` takes the name the file really got, which may be a numbered one.
    target_ = file_->commit();  // removes its temporary file itself when the commit fails
  } else {
    try {
      stream_->flush();
    } catch (...) {
      // closing the caller's stream may fail; the bytes are already handed over
    }
  }
}

// Bytes that already reached a caller's stream stay there; only the buffer and the builder's own
// file can be dropped.
void PdfBuilder::abort() noexcept {
  if (closed_) return;
  closed_ = true;
  buffer_.clear();
  if (file_) file_->abort();
}

// Any exception from `body` drops the file and goes on to the caller. `close()` stands outside the
// try block because it cleans up after its own failures.
std::filesystem::path build_pdf(const std::filesystem::path& path, const std::function<void(PdfBuilder&)>& body,
                                PdfBuilderOptions options) {
  PdfBuilder builder(path, options);
  try {
    body(builder);
  } catch (...) {
    builder.abort();
    throw;
  }
  builder.close();
  return builder.path();
}

}  // namespace velmora
