/*
 * Verifies the PDF writer at the level of bytes and through independent readers. The builder takes
 * pages one by one and writes the catalog, page tree, cross-reference table and trailer on
 * closing; small documents are compared with a file assembled by hand. Larger ones go through qpdf
 * and the poppler tools, and their images are extracted and compared with the source pixels. Other
 * tests cover compression, failed exports and number formatting under foreign locales. The output
 * must not depend on thread count, destination or locale.
 */
#include "output/pdf_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <map>
#include <sstream>
#include <stdexcept>

#include <cairo.h>
#include <zlib.h>

#include "core/atomic_output.h"
#include "core/records.h"
#include "test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using velmora::testing::read_file;
using velmora::testing::TempDir;
using velmora::testing::write_file;

// An inch is 72 points or 25.4 mm, so A4's 210 mm become 595.2756 points.
constexpr double PT_PER_MM = 72.0 / 25.4;

// A deterministic picture: gradients plus a little noise, so compressors have real work. With
// fewer than three bands the picture is grey (one value repeated in R, G and B).
std::shared_ptr<RgbImage> make_image(int w, int h, int bands = 3, unsigned seed = 1) {
  auto img = std::make_shared<RgbImage>();
  img->width = w;
  img->height = h;
  img->pixels.resize(static_cast<std::size_t>(w) * h * 3);
  // Unsigned arithmetic wraps by definition, so a given seed yields the same pixels on every
  // platform. This lets tests build the same picture twice instead of passing it around.
  unsigned state = seed * 2654435761u + 12345u;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        state = state * 1103515245u + 12345u;
        const int noise = static_cast<int>((state >> 16) % 9) - 4;
        // The noise runs from -4 to 4 and is drawn anew for each byte. The mask folds the sum into
        // 0 to 255, also below zero: -4 becomes 252.
        const int v = (x * 7 + y * 3 + (bands < 3 ? 0 : c * 60) + noise) & 0xFF;
        img->pixels[(static_cast<std::size_t>(y) * w + x) * 3 + c] = static_cast<std::uint8_t>(v);
      }
  return img;
}

// Runs a fixed command line and returns its standard output; the exit status goes to `status`.
std::string run(const std::string& command, int* status = nullptr) {
  // Error output is merged into the result, so a failed check can show what the tool complained
  // about. If the pipe cannot be opened, the status is left alone, which is why callers start it
  // at -1.
  std::string out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buf{};
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
  const int rc = ::pclose(pipe);
  // The raw value from pclose packs several facts; a program ended by a signal has no exit code
  // and is reported as -1.
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// A content stream that paints images /Im0 .. /Im<n-1>; viewers and pdfimages see only painted ones.
std::string draw_all(std::size_t n) {
  std::string out;
  // Image i is painted 10 points square at x = 10 × i, so the pictures lie side by side and are
  // listed in index order.
  for (std::size_t i = 0; i < n; ++i) out += "q 10 0 0 10 " + std::to_string(10 * i) + " 10 cm /Im" + std::to_string(i) + " Do Q\n";
  return out;
}

// The command goes through a shell, so spaces in a path need quotes. A path that itself contains a
// single quote would break out of them.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Both the exit status and the closing message are checked; on failure the full output is shown.
void expect_qpdf_clean(const fs::path& pdf) {
  int status = -1;
  const std::string out = run("qpdf --check " + quoted(pdf), &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("No syntax or stream encoding errors found"), std::string::npos) << out;
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // The search resumes one character after each hit, so overlapping matches count too.
  for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

std::string compress_level6(const std::string& raw) {
  // The bound is the worst case for this input. The call replaces it with the real size, and the
  // string is then cut to that.
  uLongf size = compressBound(raw.size());
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                      raw.size(), 6),
            Z_OK);
  out.resize(size);
  return out;
}

std::string inflate_all(const std::string& payload, std::size_t expected) {
  // The buffer must be as large as the unpacked data, or zlib reports an error instead of growing
  // it. Data that turns out shorter trims the string, so a later comparison fails on length.
  std::string out(expected, '\0');
  uLongf size = expected;
  const int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                            reinterpret_cast<const Bytef*>(payload.data()), payload.size());
  EXPECT_EQ(rc, Z_OK);
  out.resize(size);
  return out;
}

// Gives the pixels in file order, row by row with three bytes each: the same order the Flate
// stream holds once unpacked.
std::string rgb_bytes(const RgbImage& img) {
  std::string out;
  for (std::size_t i = 0; i < static_cast<std::size_t>(img.width) * img.height; ++i)
    for (int c = 0; c < 3; ++c) {
      out += static_cast<char>(img.pixels[i * 3 + c]);
    }
  return out;
}

// RGB bytes of a PNG file, read through cairo.
std::string png_rgb(const fs::path& path, int* w, int* h) {
  // On failure cairo still returns a surface object, which carries the error and must be destroyed
  // like a good one. In that case the result is empty and width and height keep the caller's
  // values.
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  std::string out;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    *w = cairo_image_surface_get_width(s);
    *h = cairo_image_surface_get_height(s);
    // Rows may be padded, so a row starts at y × stride and not at y × width × 4.
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    for (int y = 0; y < *h; ++y)
      for (int x = 0; x < *w; ++x) {
        // Cairo keeps a pixel as one 32-bit number in the machine's byte order, with red in bits
        // 16 to 23. Copying it into an integer and shifting works on either byte order and avoids
        // an unaligned read.
        std::uint32_t px;
        std::memcpy(&px, data + y * stride + x * 4, 4);
        out += static_cast<char>((px >> 16) & 0xFF);
        out += static_cast<char>((px >> 8) & 0xFF);
        out += static_cast<char>(px & 0xFF);
      }
  }
  cairo_surface_destroy(s);
  return out;
}

// The expected file, assembled from the layout: header, objects, xref, trailer.
struct ExpectedPdf {
  // The header is 15 bytes: 9 for the version line, then a percent sign, four bytes above 127 and
  // a line feed. The high bytes mark the file as binary.
  std::string bytes{"%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"};
  std::map<int, std::size_t> offsets;
  void object(int n, const std::string& body) {
    // The offset must be noted before the object is appended, as the table points at its first
    // digit. Objects may be added in any number order.
    offsets[n] = bytes.size();
    bytes += std::to_string(n) + " 0 obj\n" + body + "endobj\n";
  }
  std::string finish() {
    const std::size_t xref = bytes.size();
    // The map is sorted, so its last key is the highest object number; the size is one more
    // because entry 0, the head of the free list, counts too.
    const int size = offsets.rbegin()->first + 1;
    bytes += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
    for (int n = 1; n < size; ++n) {
      char line[32];
      // Each entry is exactly 20 bytes, including the space before the line feed, since readers
      // find entry n by multiplication. A gap in the numbering makes the lookup throw.
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets.at(n));
      bytes += line;
    }
    bytes += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
             "\n%%EOF\n";
    return bytes;
  }
};

TEST(PdfWriter, TinyFileMatchesTheLayoutByteForByte) {
  auto img = make_image(2, 2);
  const std::string payload = flate_image_payload(*img);
  const std::string content = "q 10.0000 0 0 20.0000 1.0000 2.0000 cm /Im0 Do Q\n";
  const double a4w = 210 * PT_PER_MM, a4h = 297 * PT_PER_MM;

  std::ostringstream out;
  PdfBuilder pdf(out, {.workers = 1});
  pdf.add_page(a4w, a4h, {{img, true}}, content);
  pdf.add_page(a4w, a4h, {}, "\n");
  pdf.close();

  // Numbers 1 and 2 are reserved for the catalog and page tree but written last, when the pages
  // are known. The first page takes 3, its content 4 and its image 5; the second continues with 6
  // and 7.
  ExpectedPdf e;
  e.object(3,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.2756 841.8898] /Resources << /XObject << /Im0 5 0 R >> "
           "/ProcSet [/PDF /ImageC] >> /Contents 4 0 R >>\n");
  e.object(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream\n");
  e.object(5,
           "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
           "/Filter /FlateDecode /Length " +
               std::to_string(payload.size()) + " >>\nstream\n" + payload + "\nendstream\n");
  e.object(6,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.2756 841.8898] /Resources << /XObject <<  >> "
           "/ProcSet [/PDF /ImageC] >> /Contents 7 0 R >>\n");
  // The length counts the single line feed of the content and not the one that separates it from
  // the end keyword.
  e.object(7, "<< /Length 1 >>\nstream\n\n\nendstream\n");
  e.object(1, "<< /Type /Catalog /Pages 2 0 R >>\n");
  e.object(2, "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>\n");
  const std::string expected = e.finish();

  EXPECT_EQ(e.offsets[3], 15u);
  EXPECT_EQ(out.str(), expected);
}

TEST(PdfWriter, EmptyDocumentHasTwoObjectsAndSizeThree) {
  std::ostringstream out;
  PdfBuilder pdf(out);
  pdf.close();
  // The offsets can be added up by hand: the first object starts after the 15-byte header and
  // takes 49 bytes, giving 64; the second takes 52, so the table starts at 116.
  const std::string expected =
      "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"
      "xref\n0 3\n0000000000 65535 f \n0000000015 00000 n \n0000000064 00000 n \n"
      "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n116\n%%EOF\n";
  EXPECT_EQ(out.str(), expected);
}

TEST(PdfWriter, FilesOfZeroOneAndThirtyPagesPassQpdf) {
  TempDir dir;
  for (int pages : {0, 1, 30}) {
    for (bool lossless : {true, false}) {
      SCOPED_TRACE(std::to_string(pages) + " pages, lossless " + std::to_string(lossless));
      const fs::path path = dir / ("doc_" + std::to_string(pages) + (lossless ? "_flate" : "_jpeg") + ".pdf");
      build_pdf(path, [&](PdfBuilder& pdf) {
        for (int i = 0; i < pages; ++i) {
          // The seeds differ from page to page, so no two pages share a picture and a mix-up of
          // streams would not go unnoticed.
          std::vector<PdfImage> images{{make_image(40 + i, 30, 3, i), lossless}, {make_image(17, 9, 3, i + 99), true}};
          pdf.add_page(595.2756, 841.8898, images,
                       "q 100.0000 0 0 75.0000 50.0000 600.0000 cm /Im0 Do Q\n"
                       "q 51.0000 0 0 27.0000 50.0000 500.0000 cm /Im1 Do Q\n");
        }
      });
      expect_qpdf_clean(path);
      if (pages == 0) continue;  // poppler refuses documents without pages; qpdf accepts them
      const std::string info = run("pdfinfo " + quoted(path));
      const auto at = info.find("Pages:");
      ASSERT_NE(at, std::string::npos) << info;
      // The label "Pages:" has six characters, and atoi skips the padding after it.
      EXPECT_EQ(std::atoi(info.c_str() + at + 6), pages) << info;
    }
  }
}

TEST(PdfWriter, PdfinfoShowsEveryPageSize) {
  TempDir dir;
  const fs::path path = dir / "sizes.pdf";
  build_pdf(path, [&](PdfBuilder& pdf) {
    for (const auto& size : PAGE_SIZES) pdf.add_page(size.width_mm * PT_PER_MM, size.height_mm * PT_PER_MM, {}, "\n");
  });
  expect_qpdf_clean(path);
  const std::string info = run("pdfinfo -f 1 -l " + std::to_string(PAGE_SIZES.size()) + " " + quoted(path));
  for (std::size_t i = 0; i < PAGE_SIZES.size(); ++i) {
    SCOPED_TRACE(PAGE_SIZES[i].name);
    char key[64];
    // The tool pads page numbers to four places, so the search key has to be padded as well.
    std::snprintf(key, sizeof key, "Page %4zu size:", i + 1);
    const auto pos = info.find(key);
    ASSERT_NE(pos, std::string::npos) << info;
    // pdfinfo prints the media box with six significant digits.
    char expected[64];
    // The value is first rounded to four decimals, as the file holds it, and then printed with six
    // digits: A4's 841.8898 is shown as 841.89.
    std::snprintf(expected, sizeof expected, "%g x %g pts", std::round(PAGE_SIZES[i].width_mm * PT_PER_MM * 1e4) / 1e4,
                  std::round(PAGE_SIZES[i].height_mm * PT_PER_MM * 1e4) / 1e4);
    const std::size_t value = info.find_first_not_of(' ', pos + std::strlen(key));
    EXPECT_EQ(info.compare(value, std::strlen(expected), expected), 0)
        << info.substr(pos, 60) << " vs " << expected;
  }
}

TEST(PdfWriter, LetterPageHasAnExactMediaBox) {
  std::ostringstream out;
  PdfBuilder pdf(out);
  // Letter is 8.5 by 11 inches, which in points is exactly 612 by 792.
  pdf.add_page(215.9 * PT_PER_MM, 279.4 * PT_PER_MM, {}, "\n");
  pdf.close();
  EXPECT_NE(out.str().find("/MediaBox [0 0 612.0000 792.0000]"), std::string::npos);
}

// pdfimages -list rows: page, num, type, width, height, color, comp, bpc, enc, ...
struct ListedImage {
  int width = 0, height = 0, comp = 0;
  std::string color, enc;
};

std::vector<ListedImage> list_images(const fs::path& pdf) {
  std::istringstream lines(run("pdfimages -list " + quoted(pdf)));
  std::string line;
  std::vector<ListedImage> out;
  // The two heading lines hold no data. A later row that does not parse is left out, so callers
  // compare the count before they index the result.
  int skip = 2;  // heading and rule
  while (std::getline(lines, line)) {
    if (skip-- > 0) continue;
    std::istringstream row(line);
    int page, num, bpc;
    std::string type;
    ListedImage img;
    if (row >> page >> num >> type >> img.width >> img.height >> img.color >> img.comp >> bpc >> img.enc) out.push_back(img);
  }
  return out;
}

TEST(PdfWriter, ImagesKeepTheirPixelSizeAndLosslessOnesComeBackExactly) {
  struct Row {
    const char* name;
    int w, h, bands;
  };
  const Row rows[] = {
      {"RGB", 37, 23, 3},   {"single pixel", 1, 1, 3}, {"grey", 12, 40, 1},
      {"grey with alpha", 9, 9, 2}, {"RGBA", 31, 7, 4},  {"wide strip", 700, 3, 3},
  };
  TempDir dir;
  const fs::path path = dir / "images.pdf";
  std::vector<PdfImage> images;
  // Index i serves as seed, position in the list and name of the drawing command, which ties each
  // extracted file to its source.
  for (std::size_t i = 0; i < std::size(rows); ++i)
    images.push_back({make_image(rows[i].w, rows[i].h, rows[i].bands, static_cast<unsigned>(i)), true});
  build_pdf(path, [&](PdfBuilder& pdf) { pdf.add_page(300, 300, images, draw_all(images.size())); });
  expect_qpdf_clean(path);

  const auto listed = list_images(path);
  ASSERT_EQ(listed.size(), std::size(rows));
  int status = -1;
  run("pdfimages -png " + quoted(path) + " " + quoted(dir / "x"), &status);
  ASSERT_EQ(status, 0);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(listed[i].width, rows[i].w);
    EXPECT_EQ(listed[i].height, rows[i].h);
    // The builder is handed RGB pixels whatever band count the picture was made with, so the
    // listing shows three components for the grey rows too.
    EXPECT_EQ(listed[i].color, "rgb");
    EXPECT_EQ(listed[i].comp, 3);
    EXPECT_EQ(listed[i].enc, "image");
    char name[32];
    // The tool numbers its files from 0 with three digits, such as x-000.png, in the order of the
    // listing.
    std::snprintf(name, sizeof name, "x-%03zu.png", i);
    int w = 0, h = 0;
    const std::string got = png_rgb(dir / name, &w, &h);
    EXPECT_EQ(w, rows[i].w);
    EXPECT_EQ(h, rows[i].h);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing thousands of binary bytes.
    EXPECT_TRUE(got == rgb_bytes(*images[i].image)) << "pixels differ";
  }
}

// Markers of a JPEG file: SOF type, component sampling, JFIF presence, DC luminance table.
struct JpegInfo {
  // Stays at -1 when no frame header of the types 0xC0 to 0xC3 was met.
  int sof = -1;
  std::vector<int> sampling;
  bool jfif = false;
  std::vector<int> dqt0;  // first quantisation table in file order
  std::string dc0_bits;   // 16 code-length counts of the first DHT table
};

JpegInfo jpeg_info(const std::string& data) {
  JpegInfo info;
  // The first two bytes are the start marker, which has no length; segments follow from offset 2.
  std::size_t i = 2;
  while (i + 4 <= data.size() && static_cast<unsigned char>(data[i]) == 0xFF) {
    const int marker = static_cast<unsigned char>(data[i + 1]);
    // The length is stored high byte first and includes its own two bytes, so the data has len - 2
    // bytes and the next marker lies 2 + len further on.
    const std::size_t len = (static_cast<unsigned char>(data[i + 2]) << 8) | static_cast<unsigned char>(data[i + 3]);
    const std::string seg = data.substr(i + 4, len - 2);
    if (marker == 0xE0 && seg.compare(0, 5, std::string("JFIF\0", 5)) == 0) info.jfif = true;
    // The first byte of the segment gives precision and table number; the 64 entries after it are
    // read as single bytes, in the zigzag order of the file.
    if (marker == 0xDB && info.dqt0.empty())
      for (int k = 0; k < 64; ++k) info.dqt0.push_back(static_cast<unsigned char>(seg[1 + k]));
    if (marker == 0xC4 && info.dc0_bits.empty()) info.dc0_bits = seg.substr(1, 16);
    if (marker >= 0xC0 && marker <= 0xC3) {
      info.sof = marker;
      // Precision, height and width take bytes 0 to 4, and byte 5 is the number of components.
      // Each component then has three bytes, the middle one holding its sampling: 0x11 is one by
      // one, so three of them mean full colour resolution.
      const int n = static_cast<unsigned char>(seg[5]);
      for (int c = 0; c < n; ++c) info.sampling.push_back(static_cast<unsigned char>(seg[6 + 3 * c + 1]));
    }
    // Compressed data follows this marker without segment lengths, so the walk has to stop here.
    if (marker == 0xDA) break;
    i += 2 + len;
  }
  return info;
}

TEST(PdfWriter, JpegImagesAreBaselineFullChromaQuality92WithOptimisedTables) {
  TempDir dir;
  const fs::path path = dir / "jpeg.pdf";
  auto img = make_image(120, 80);
  build_pdf(path, [&](PdfBuilder& pdf) { pdf.add_page(300, 300, {{img, false}, {make_image(5, 5, 1), false}}, draw_all(2)); });
  expect_qpdf_clean(path);
  const auto listed = list_images(path);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].enc, "jpeg");
  EXPECT_EQ(listed[0].width, 120);
  EXPECT_EQ(listed[0].height, 80);
  EXPECT_EQ(listed[1].color, "rgb");

  int status = -1;
  run("pdfimages -j " + quoted(path) + " " + quoted(dir / "j"), &status);
  ASSERT_EQ(status, 0);
  const std::string jpg = read_file(dir / "j-000.jpg");
  // The extraction copies the stored stream unchanged, so the bytes in the PDF must equal what the
  // encoder returns by itself.
  EXPECT_EQ(jpg, jpeg_image_payload(*img));
  const JpegInfo info = jpeg_info(jpg);
  EXPECT_TRUE(info.jfif);
  EXPECT_EQ(info.sof, 0xC0) << "baseline sequential";
  EXPECT_EQ(info.sampling, (std::vector<int>{0x11, 0x11, 0x11})) << "4:4:4";
  // Quality 92 scales the standard luminance table by 16%: 16 -> 3, 11 -> 2, 12 -> 2.
  ASSERT_GE(info.dqt0.size(), 3u);
  // The scale is 200 - 2 × 92 = 16, applied as (16 × 16 + 50) / 100 = 3 in whole numbers. For 11
  // and 12 the results are 226 / 100 and 242 / 100, both 2.
  EXPECT_EQ(info.dqt0[0], 3);
  EXPECT_EQ(info.dqt0[1], 2);
  EXPECT_EQ(info.dqt0[2], 2);
  // The standard DC luminance table would have these code-length counts.
  EXPECT_NE(info.dc0_bits, std::string("\0\1\5\1\1\1\1\1\1\0\0\0\0\0\0\0", 16)) << "Huffman tables not optimised";
}

TEST(PdfWriter, CropTooLargeForJpegFallsBackToFlate) {
  TempDir dir;
  const fs::path path = dir / "huge.pdf";
  // A width of 65501 is past what the JPEG path accepts, while two rows keep the picture below
  // 400,000 bytes.
  auto huge = make_image(65501, 2);
  build_pdf(path, [&](PdfBuilder& pdf) { pdf.add_page(300, 300, {{huge, false}, {make_image(8, 8), false}}, draw_all(2)); });
  expect_qpdf_clean(path);
  const auto listed = list_images(path);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].width, 65501);
  EXPECT_EQ(listed[0].enc, "image");
  // The fallback is decided per image: the small neighbour on the same page stays JPEG.
  EXPECT_EQ(listed[1].enc, "jpeg");
  EXPECT_THROW(jpeg_image_payload(*huge), std::invalid_argument);
}

TEST(PdfWriter, FlatePayloadIsOneZlibStreamWhateverTheThreadCount) {
  // Taller than one compression piece, so several pieces are joined.
  auto img = make_image(1080, 1200);
  const std::string one = flate_image_payload(*img, 1);
  const std::string four = flate_image_payload(*img, 4);
  // Pieces are compressed in parallel, yet their boundaries must not depend on the number of
  // threads, or the same export would differ between machines.
  EXPECT_EQ(one, four);
  const std::string raw = rgb_bytes(*img);
  // A single call unpacks the whole payload, which proves that the joined pieces form one stream
  // with a valid checksum.
  EXPECT_TRUE(inflate_all(one, raw.size()) == raw);
  // Never looser than zlib's own level 6, whichever compressor the build has.
  EXPECT_LE(one.size(), compress_level6(raw).size());
  auto small = make_image(30, 20);
  EXPECT_TRUE(inflate_all(flate_image_payload(*small, 3), 30 * 20 * 3) == rgb_bytes(*small));
}

TEST(PdfWriter, CrossReferenceEntriesPointAtTheirObjects) {
  std::ostringstream out;
  PdfBuilder pdf(out, {.workers = 2});
  // Each page needs four objects: the page, its content and two images. Four pages give 16, plus
  // catalog and page tree, so the highest number is 18.
  for (int p = 0; p < 4; ++p) pdf.add_page(200, 300, {{make_image(9, 4), p % 2 == 0}, {make_image(3, 3), true}}, "\n");
  pdf.close();
  const std::string file = out.str();
  const auto startxref = file.rfind("startxref\n");
  const std::size_t xref = std::stoul(file.substr(startxref + 10));
  ASSERT_EQ(file.compare(xref, 5, "xref\n"), 0);
  // Skips "xref" and the range line; the fixed-width entries begin here.
  const std::size_t table = file.find('\n', xref + 5) + 1;
  // Eighteen objects plus the free entry 0 make 19.
  EXPECT_EQ(file.substr(xref + 5, table - xref - 5), "0 19\n");
  EXPECT_EQ(file.substr(table, 20), "0000000000 65535 f \n");
  for (int n = 1; n < 19; ++n) {
    const std::string entry = file.substr(table + 20 * n, 20);
    ASSERT_EQ(entry.substr(10), " 00000 n \n") << n;
    const std::size_t offset = std::stoul(entry.substr(0, 10));
    // The text after the number, " 0 obj" with its line feed, has seven characters. Comparing the
    // number as well catches an offset that leads to the wrong object.
    EXPECT_EQ(file.compare(offset, std::to_string(n).size() + 7, std::to_string(n) + " 0 obj\n"), 0) << n;
  }
  EXPECT_EQ(file.compare(table + 20 * 19, 8, "trailer\n"), 0);
}

TEST(PdfWriter, CloseTwiceWritesTheTailOnceAndAbortAfterCloseKeepsTheFile) {
  TempDir dir;
  const fs::path path = dir / "twice.pdf";
  PdfBuilder pdf(path);
  pdf.add_page(100, 100, {}, "\n");
  pdf.close();
  pdf.close();
  pdf.abort();
  const std::string file = read_file(path);
  EXPECT_EQ(count_of(file, "%%EOF"), 1u);
  // The leading line feed keeps "startxref" from being counted as a second table.
  EXPECT_EQ(count_of(file, "\nxref\n"), 1u);
  // After closing, the trailer is already written, so another page is a programming error and not
  // bad input.
  EXPECT_THROW(pdf.add_page(100, 100, {}, "\n"), std::logic_error);
  EXPECT_TRUE(find_leftover_temp_files(dir.path()).empty());
}

TEST(PdfWriter, FailureLeavesNoFileAndNoTemporaryFile) {
  struct Row {
    const char* name;
    bool previous_file;
  };
  for (const Row row : {Row{"no earlier file", false}, Row{"earlier file kept byte for byte", true}}) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const fs::path path = dir / "out.pdf";
    const std::string before = "%PDF-1.4 earlier export\n";
    if (row.previous_file) write_file(path, before);
    // The page before the throw makes sure that output has begun; the exception must still reach
    // the caller once the partial file is gone.
    EXPECT_THROW(build_pdf(path,
                           [&](PdfBuilder& pdf) {
                             pdf.add_page(100, 100, {{make_image(50, 50), true}}, "\n");
                             throw std::runtime_error("painting failed");
                           }),
                 std::runtime_error);
    {
      PdfBuilder abandoned(path);  // destroyed without close: same as abort
      abandoned.add_page(100, 100, {}, "\n");
    }
    {
      PdfBuilder aborted(path);
      aborted.add_page(100, 100, {}, "\n");
      aborted.abort();
      aborted.close();  // does nothing after abort
    }
    // Three failed attempts have now used the same path; the target must be exactly as it was
    // before the first.
    EXPECT_EQ(fs::exists(path), row.previous_file);
    if (row.previous_file) {
      EXPECT_EQ(read_file(path), before);
    }
    EXPECT_TRUE(find_leftover_temp_files(dir.path()).empty());
  }
}

TEST(PdfWriter, BadInputIsRefusedBeforeAnythingIsWritten) {
  std::ostringstream out;
  PdfBuilder pdf(out);
  auto empty = std::make_shared<RgbImage>();
  auto short_pixels = make_image(4, 4);
  // A 4 by 4 picture needs 48 bytes. Ten would make the compressor read past the end, so the size
  // is checked first.
  short_pixels->pixels.resize(10);
  EXPECT_THROW(pdf.add_page(0, 100, {}, "\n"), std::invalid_argument);
  EXPECT_THROW(pdf.add_page(100, std::nan(""), {}, "\n"), std::invalid_argument);
  EXPECT_THROW(pdf.add_page(100, 100, {{empty, true}}, "\n"), std::invalid_argument);
  EXPECT_THROW(pdf.add_page(100, 100, {{short_pixels, true}}, "\n"), std::invalid_argument);
  EXPECT_THROW(pdf.add_page(100, 100, {{nullptr, true}}, "\n"), std::invalid_argument);
  EXPECT_EQ(pdf.page_count(), 0u);
  // The 15 bytes are the header from the constructor; five refused pages added nothing.
  EXPECT_EQ(out.str().size(), 15u);
}

TEST(PdfWriter, PathAndStreamOutputsAreIdentical) {
  TempDir dir;
  const fs::path path = dir / "same.pdf";
  // Both documents come from the same steps, so a difference could only stem from the destination.
  auto write = [](PdfBuilder& pdf) {
    pdf.add_page(300, 400, {{make_image(20, 10), true}, {make_image(10, 20), false}}, "q Q\n");
    pdf.add_page(400, 300, {}, "\n");
  };
  build_pdf(path, write);
  std::ostringstream out;
  PdfBuilder pdf(out);
  write(pdf);
  pdf.close();
  EXPECT_EQ(read_file(path), out.str());
}

TEST(PdfWriter, StreamsMadeBeforehandGiveTheSameFile) {
  // Flate, JPEG, and a lossy image too large for JPEG (stored as Flate).
  const std::vector<PdfImage> plain = {
      {make_image(40, 30, 3, 1), true}, {make_image(30, 40, 3, 2), false}, {make_image(65501, 1, 3, 3), false}};
  std::vector<PdfImage> ready = plain;
  // The stream is made from the image alone, so a caller may prepare it ahead, away from the
  // builder. It has to match what the builder would choose, because the filter entry still depends
  // on the image and its lossless flag.
  for (PdfImage& image : ready) image.stream = std::make_shared<const std::string>(pdf_image_stream(image));
  EXPECT_FALSE(stored_as_jpeg(plain[0]));
  EXPECT_TRUE(stored_as_jpeg(plain[1]));
  EXPECT_FALSE(stored_as_jpeg(plain[2]));
  const auto write = [](const std::vector<PdfImage>& images) {
    std::ostringstream out;
    PdfBuilder pdf(out);
    pdf.add_page(300, 400, images, "q Q\n");
    pdf.close();
    return out.str();
  };
  EXPECT_EQ(write(ready), write(plain));
  // Only the stream given is written: the builder does not make its own.
  ready[0].stream = std::make_shared<const std::string>("not a stream");
  // This is looked for as plain text and not parsed: the document is no longer a valid PDF.
  EXPECT_NE(write(ready).find("not a stream"), std::string::npos);
}

// Grouping and a decimal comma for C++ streams, in case anything formats through them.
struct CommaPunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // Groups of three turn 1234.5678 into 1.234,5678, so both the separator and the decimal sign
  // would show up in the output.
  std::string do_grouping() const override { return "\3"; }
};

std::string locale_sample() {
  std::ostringstream out;
  PdfBuilder pdf(out);
  // A page width and an image width above 1000 are needed, since smaller numbers would never show
  // grouping.
  pdf.add_page(1234.56789, 841.8898, {{make_image(1200, 3), true}}, "\n");
  for (const auto& size : PAGE_SIZES) pdf.add_page(size.width_mm * PT_PER_MM, size.height_mm * PT_PER_MM, {}, "\n");
  pdf.close();
  return out.str();
}

TEST(PdfWriter, NumbersDoNotDependOnTheStreamLocale) {
  const std::string plain = locale_sample();
  ASSERT_NE(plain.find("/MediaBox [0 0 1234.5679 841.8898]"), std::string::npos);
  // A stream copies the global locale when it is constructed, so the change must come before the
  // sample is made. The locale object takes ownership of the facet and deletes it.
  const std::locale old_global = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
  const std::string with_stream_locale = locale_sample();
  // Restored before the comparison, so the formatting of a failure message and later tests are not
  // affected.
  std::locale::global(old_global);
  EXPECT_EQ(with_stream_locale, plain);
}

TEST(PdfWriter, NumbersDoNotDependOnTheCLocale) {
  const std::string plain = locale_sample();
  // Copied into a string because the returned pointer may refer to a buffer that the next
  // setlocale call overwrites.
  const std::string old_c = std::setlocale(LC_ALL, nullptr);
  const char* chosen = nullptr;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8", "es_ES.UTF-8",
                           "it_IT.UTF-8", "nl_NL.UTF-8", "pt_BR.UTF-8"})
    if (std::setlocale(LC_ALL, name)) {
      chosen = name;
      break;
    }
  // None of the calls succeeded, so the locale was not changed; skipping is more honest than
  // passing under the plain one.
  if (!chosen) {
    std::setlocale(LC_ALL, old_c.c_str());
    GTEST_SKIP() << "no comma-decimal C locale is installed here (tried de_DE.UTF-8 and others); "
                    "the C++ stream locale is checked by the test before";
  }
  const std::string with_c_locale = locale_sample();
  std::setlocale(LC_ALL, old_c.c_str());
  EXPECT_EQ(with_c_locale, plain) << "under " << chosen;
}

}  // namespace
}  // namespace velmora
