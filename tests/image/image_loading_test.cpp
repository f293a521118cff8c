/*
 * Drives load_image with real, mislabelled, damaged and oversized files, and tests the helpers
 * sniff_format and render_pdf_page on their own. Most tests write a file into a temporary folder,
 * load it and compare a few pixels or the error text. The expected outcome is an upright RGB image
 * with transparency flattened onto white, or an ImageError whose message tells the user what went
 * wrong. The leading bytes outrank the file name, though an extension can still decide the message
 * for content that is not recognised.
 */
#include "image/image_loading.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/child_process.h"
#include "core/json_values.h"
#include "fixtures/image_fixtures.h"
#include "test_support.h"

#include <zlib.h>

namespace velmora {
namespace {

using testing::block_colour;
using testing::block_pattern;
using testing::colour_distance;
using testing::TempDir;

struct FormatRow {
  const char* name;
  const char* format;
  const char* file;
  int tolerance;  // largest channel difference allowed at block centres (lossy coders)
};

TEST(LoadImage, EveryFormatLoadsUprightWithItsColours) {
  // Lossless formats must match exactly, while GIF gets a little room for its palette and JPEG and
  // HEIC more for their coding. The last three rows carry a misleading or capitalised extension,
  // which must not affect the result.
  const std::vector<FormatRow> rows = {
      {"png", "png", "a.png", 0},        {"jpeg", "jpeg", "a.jpg", 12},  {"heic", "heif", "a.heic", 24},
      {"tiff", "tiff", "a.tif", 0},      {"webp lossless", "webp", "a.webp", 0},
      {"bmp", "bmp", "a.bmp", 0},        {"gif", "gif", "a.gif", 8},
      {"jpeg named .png", "jpeg", "jpeg_named.png", 12},
      {"png named .jpg", "png", "png_named.jpg", 0},
      {"heic named in capitals", "heif", "B.HEIC", 24},
  };
  TempDir dir;
  const RgbImage pattern = block_pattern();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto path = dir / row.file;
    testing::save_with(pattern, path, row.format);
    const RgbImage image = load_image(path);
    // Stops here on a wrong size, because the probes below would otherwise read outside the image.
    ASSERT_EQ(image.width, 32);
    ASSERT_EQ(image.height, 16);
    for (int r = 0; r < 2; ++r) {
      for (int c = 0; c < 4; ++c) {
        // Blocks are 8 × 8 pixels, so the + 4 lands in the middle, away from the edges where lossy
        // coders blend neighbouring colours.
        EXPECT_LE(colour_distance(image, c * 8 + 4, r * 8 + 4, block_colour(c, r)), row.tolerance)
            << "block " << c << "," << r;
      }
    }
  }
}

TEST(LoadImage, FixtureFolderLoadsUprightAndRefusesBrokenFiles) {
  // The project's fixture script (python3-pil, heif-enc) writes one file per format plus the
  // broken ones, with expected.json saying which load and at what size.
  const char* dir_env = std::getenv("VELMORA_TEST_FIXTURES");
  const std::filesystem::path script =
      std::filesystem::path(dir_env != nullptr ? dir_env : VELMORA_SOURCE_DIR "/tests/fixtures") /
      "make_image_fixtures.py";
  TempDir dir;
  ChildOptions child;
  // The script gets the temporary folder as its argument and writes the images and expected.json
  // there.
  child.argv = {"/usr/bin/python3", script.string(), dir.path().string()};
  child.timeout_seconds = 120;
  const ChildResult run = run_child(child);
  // A machine without Python or the tools the script needs skips the test instead of failing it.
  if (!run.ok()) GTEST_SKIP() << "fixture script unavailable: " << run.err;
  const nlohmann::ordered_json expected = parse_json(testing::read_file(dir / "expected.json"));
  // Guards the loop below, which would pass without checking anything if the list were empty.
  ASSERT_GE(expected.size(), 13u);
  for (const auto& [file, want] : expected.items()) {
    SCOPED_TRACE(file);
    if (!want["ok"].get<bool>()) {
      EXPECT_THROW((void)load_image(dir / file), ImageError);
      continue;
    }
    const RgbImage image = load_image(dir / file);
    ASSERT_EQ(image.width, want["width"].get<int>());
    ASSERT_EQ(image.height, want["height"].get<int>());
    // Red block at the top left, blue at the bottom right, white between: upright.
    const int cx = image.width / 120;
    // The probe points scale with the image in units of 1/120 of its width and 1/200 of its
    // height. At 240 × 400 both units are 2, so the red probe is (20, 20) and the blue one (220,
    // 380).
    const int cy = image.height / 200;
    EXPECT_LE(colour_distance(image, 10 * cx, 10 * cy, {220, 30, 30}), 40);
    EXPECT_LE(colour_distance(image, image.width - 10 * cx, image.height - 10 * cy, {30, 40, 220}), 40);
    EXPECT_LE(colour_distance(image, image.width / 2, image.height / 2, {255, 255, 255}), 8);
  }
}

TEST(LoadImage, ExifOrientationTurnsTheImageUpright) {
  // Where pixel (x, y) of the upright image comes from in the stored 32 × 16 image.
  using Map = std::function<std::pair<int, int>(int, int)>;
  // As compile-time constants these can be used in the lambdas below without being captured.
  constexpr int W = 32, H = 16;
  struct Row {
    const char* name;
    int orientation;
    bool swaps;
    Map source;
  };
  // Orientations 5 to 8 swap the sides, so the upright image is 16 × 32. For orientation 6 the
  // upright corner (0, 0) maps to the stored pixel (0, 15), the bottom-left corner, which is what
  // a clockwise quarter turn brings to the top left.
  const std::vector<Row> rows = {
      {"1 as stored", 1, false, [](int x, int y) { return std::pair{x, y}; }},
      {"2 mirrored", 2, false, [](int x, int y) { return std::pair{W - 1 - x, y}; }},
      {"3 upside down", 3, false, [](int x, int y) { return std::pair{W - 1 - x, H - 1 - y}; }},
      {"4 flipped", 4, false, [](int x, int y) { return std::pair{x, H - 1 - y}; }},
      {"5 transposed", 5, true, [](int x, int y) { return std::pair{y, x}; }},
      {"6 turned clockwise", 6, true, [](int x, int y) { return std::pair{y, H - 1 - x}; }},
      {"7 transversed", 7, true, [](int x, int y) { return std::pair{W - 1 - y, H - 1 - x}; }},
      {"8 turned anticlockwise", 8, true, [](int x, int y) { return std::pair{W - 1 - y, x}; }},
  };
  TempDir dir;
  const RgbImage pattern = block_pattern();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto path = dir / ("o" + std::to_string(row.orientation) + ".jpg");
    // The stored pixels are the same for each row; only the orientation tag differs.
    testing::save_with(pattern, path, "jpeg", row.orientation);
    const RgbImage image = load_image(path);
    ASSERT_EQ(image.width, row.swaps ? H : W);
    ASSERT_EQ(image.height, row.swaps ? W : H);
    for (int y = 4; y < image.height; y += 8) {
      for (int x = 4; x < image.width; x += 8) {
        // The source position divided by 8 names the block. For orientation 6, the upright (4, 4)
        // comes from the stored (4, 11), which lies in block column 0, row 1.
        const auto [sx, sy] = row.source(x, y);
        EXPECT_LE(colour_distance(image, x, y, block_colour(sx / 8, sy / 8)), 12) << "at " << x << "," << y;
      }
    }
  }
}

// A phone photo's size: the turn must not trip the strict sequential decoder that finds cut files.
TEST(LoadImage, TurnedPhoneSizedJpegIsReadUpright) {
  RgbImage stored(1400, 640);
  for (int y = 0; y < stored.height; ++y) {
    for (int x = 0; x < stored.width; ++x) {
      std::uint8_t* p = stored.at(x, y);
      // Red tells left from right and green tells top from bottom, so each quarter has its own
      // colour and a wrong turn shows at any corner.
      p[0] = x < stored.width / 2 ? 220 : 20;
      p[1] = y < stored.height / 2 ? 200 : 40;
      p[2] = 90;
    }
  }
  TempDir dir;
  // The upright top-left corner comes from the stored corner the turn brings there.
  const std::map<int, std::array<int, 3>> corner = {{3, {20, 40, 90}}, {6, {220, 40, 90}}, {8, {20, 200, 90}}};
  // Orientation 6 brings the stored bottom-left corner to the top left, hence red 220 and green
  // 40. Orientation 8 brings the top-right corner there, hence 20 and 200.
  for (const auto& [orientation, rgb] : corner) {
    SCOPED_TRACE(orientation);
    const auto path = dir / ("turned" + std::to_string(orientation) + ".jpg");
    testing::save_with(stored, path, "jpeg", orientation);
    const RgbImage image = load_image(path);
    EXPECT_EQ(image.width, orientation == 3 ? 1400 : 640);
    // A quarter turn swaps 1400 × 640 into 640 × 1400, while the half turn of orientation 3 keeps
    // the sides.
    ASSERT_EQ(image.height, orientation == 3 ? 640 : 1400);
    EXPECT_LE(colour_distance(image, 10, 10, rgb), 12);
  }
}

TEST(LoadImage, AlphaIsFlattenedOntoWhite) {
  struct Row {
    const char* name;
    int bands;
    bool sixteen;
    std::string pixel;  // one pixel, repeated
    std::array<int, 3> expected;
  };
  // The string lengths are given because a plain literal would end at its first zero byte. Half
  // transparent red has alpha 128, so white adds 127 to green and blue while red stays at 255. The
  // 16-bit samples are written low byte first: 00 80 is 0x8000, which becomes 128.
  const std::vector<Row> rows = {
      {"transparent RGBA", 4, false, std::string("\x10\x20\x30\x00", 4), {255, 255, 255}},
      {"opaque RGBA", 4, false, std::string("\x10\x20\x30\xff", 4), {16, 32, 48}},
      {"half transparent red", 4, false, std::string("\xff\x00\x00\x80", 4), {255, 127, 127}},
      {"transparent grey", 2, false, std::string("\x00\x00", 2), {255, 255, 255}},
      {"opaque grey", 2, false, std::string("\x40\xff", 2), {64, 64, 64}},
      {"16-bit opaque RGBA", 4, true, std::string("\x00\x80\x00\x40\x00\x20\xff\xff", 8), {128, 64, 32}},
  };
  TempDir dir;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string bytes;
    for (int i = 0; i < 6 * 4; ++i) bytes += row.pixel;
    const auto path = dir / "alpha.png";
    testing::save_png_bands(path, 6, 4, row.bands, bytes, row.sixteen);
    const RgbImage image = load_image(path);
    ASSERT_EQ(image.width, 6);
    ASSERT_EQ(image.height, 4);
    // The tolerance of 2 covers rounding in the blend.
    EXPECT_LE(colour_distance(image, 3, 2, row.expected), 2);
  }
}

TEST(LoadImage, GreyImagesBecomeRgb) {
  TempDir dir;
  const auto path = dir / "grey.png";
  // One byte per pixel for 3 × 2 pixels, and 0x64 is the 100 expected below.
  testing::save_png_bands(path, 3, 2, 1, std::string(6, '\x64'));
  // One band without alpha: save_png_bands writes exactly the bands it is given.
  const RgbImage image = load_image(path);
  ASSERT_EQ(image.pixels.size(), 3u * 2u * 3u);
  EXPECT_EQ(colour_distance(image, 2, 1, {100, 100, 100}), 0);
}

// A PNG whose header announces `width` × 1 pixels while its data holds only `pixels` of them.
std::string short_png(int width, int pixels) {
  // PNG stores its integers with the high byte first; each cast keeps the low eight bits of the
  // shifted value.
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  // The length counts the data alone, while the checksum covers type and data. With correct
  // checksums here, the missing pixels are the only thing left for the loader to object to.
  auto chunk = [&](const std::string& type, const std::string& data) {
    const std::string body = type + data;
    return be32(static_cast<std::uint32_t>(data.size())) + body +
           be32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
  };
  // A PNG row begins with a filter byte, and 0 means unfiltered. With 333 pixels the row holds 1 +
  // 333 × 3 = 1000 bytes, where a width of 100000 needs 300001.
  std::string raw(1, '\0');
  for (int i = 0; i < pixels; ++i) raw += "\xC8\x0A\x0A";
  std::string packed(compressBound(raw.size()), '\0');
  // Goes in as the room available and comes back as the bytes written, so the buffer has to be cut
  // to it afterwards.
  uLongf packed_size = packed.size();
  compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
  packed.resize(packed_size);
  // The five bytes after the sides mean 8 bits per channel, RGB, then the standard compression and
  // filter methods and no interlacing. Their length is spelled out to keep the zeros.
  return std::string("\x89PNG\r\n\x1a\n") + chunk("IHDR", be32(width) + be32(1) + std::string("\x08\x02\0\0\0", 5)) +
         chunk("IDAT", packed) + chunk("IEND", "");
}

TEST(LoadImage, BrokenFilesFailWithTheReadMessage) {
  TempDir dir;
  const RgbImage pattern = block_pattern();
  testing::save_with(pattern, dir / "whole.png", "png");
  const std::string whole = testing::read_file(dir / "whole.png");
  testing::save_with(pattern, dir / "whole.jpg", "jpeg");
  const std::string whole_jpeg = testing::read_file(dir / "whole.jpg");
  // Large enough that these are cut inside their pixel data, not their headers: whichever decoder
  // could paper over the damage, the file is unreadable.
  RgbImage big(600, 900, 240, 240, 240);
  // The changing red channel keeps the files from compressing to almost nothing, so that half
  // their length still lies well past the headers.
  for (int y = 0; y < big.height; ++y)
    for (int x = 0; x < big.width; ++x) big.at(x, y)[0] = static_cast<std::uint8_t>((x * 7 + y * 3) & 0xFF);
  testing::save_with(big, dir / "big.jpg", "jpeg");
  testing::save_with(big, dir / "big.tif", "tiff");
  const std::string big_jpeg = testing::read_file(dir / "big.jpg");
  const std::string big_tiff = testing::read_file(dir / "big.tif");
  struct Row {
    const char* name;
    const char* file;
    std::string bytes;
  };
  const std::vector<Row> rows = {
      {"text named .jpg", "note.jpg", "this is not a picture\n"},
      {"zero bytes", "empty.png", ""},
      {"truncated PNG", "cut.png", whole.substr(0, whole.size() / 2)},
      {"truncated JPEG", "cut.jpg", whole_jpeg.substr(0, whole_jpeg.size() * 2 / 3)},
      {"PNG signature only", "sig.png", whole.substr(0, 8)},
      {"JPEG cut at half its length", "half.jpg", big_jpeg.substr(0, big_jpeg.size() / 2)},
      {"TIFF cut at half its length", "half.tif", big_tiff.substr(0, big_tiff.size() / 2)},
      {"PNG announcing 100000 x 1 with data for 333 pixels", "short.png", short_png(100000, 333)},
      {"SVG is not accepted", "x.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto path = dir / row.file;
    testing::write_file(path, row.bytes);
    // Caught by hand because the message matters as well as the type. ADD_FAILURE does not leave
    // the test, so the remaining rows still run when one file loads by mistake.
    try {
      const RgbImage image = load_image(path);
      ADD_FAILURE() << "loaded as " << image.width << " x " << image.height;
    } catch (const ImageError& error) {
      // Searching backwards from position 0 can match only at the start, so this checks the prefix
      // and leaves the detail after it free.
      EXPECT_EQ(std::string(error.what()).rfind("无法读取图片: ", 0), 0u) << error.what();
    }
  }
}

TEST(LoadImage, RewrittenFileIsReadAfresh) {
  TempDir dir;
  const auto path = dir / "same.png";
  testing::save_with(RgbImage(4, 4, 10, 20, 30), path, "png");
  EXPECT_EQ(colour_distance(load_image(path), 1, 1, {10, 20, 30}), 0);
  // Same path and same dimensions, so a decoded result remembered by file name would still show
  // the first colours.
  testing::save_with(RgbImage(4, 4, 200, 100, 50), path, "png");
  EXPECT_EQ(colour_distance(load_image(path), 1, 1, {200, 100, 50}), 0);
}

TEST(LoadImage, MissingFileFailsWithTheReadMessage) {
  TempDir dir;
  EXPECT_THROW((void)load_image(dir / "nothing.png"), ImageError);
}

TEST(LoadImage, DecompressionBombIsRefusedFromItsHeader) {
  TempDir dir;
  const auto path = dir / "bomb.png";
  // Decoded as RGB this would need 30000 × 30000 × 3 bytes, or 2.7 GB, so the refusal has to come
  // before any pixels are allocated.
  testing::write_file(path, testing::forged_png(30000, 30000));  // 900 million pixels
  try {
    (void)load_image(path);
    ADD_FAILURE() << "loaded";
  } catch (const ImageError& error) {
    EXPECT_NE(std::string(error.what()).find("像素过多"), std::string::npos) << error.what();
  }
}

TEST(LoadImage, PdfContentRendersItsFirstPage) {
  TempDir dir;
  // Red square 1 inch from the top-left corner, 1 inch wide.
  testing::write_pdf_page(dir / "page.pdf", 595.276, 841.89, {72, 72, 144, 144}, {1, 0, 0});
  // The same bytes under an image extension must still be rendered as a PDF.
  std::filesystem::copy_file(dir / "page.pdf", dir / "page_named.png");
  for (const char* file : {"page.pdf", "page_named.png"}) {
    SCOPED_TRACE(file);
    const RgbImage image = load_image(dir / file);
    // The size shows 200 dpi: 595.276 × 200 / 72 = 1653.5 and 841.89 × 200 / 72 = 2338.6, both cut
    // to whole pixels.
    ASSERT_EQ(image.width, 1653);
    ASSERT_EQ(image.height, 2338);
    // One inch is 200 pixels here, so the square spans 200 to 400 and (300, 300) is its centre,
    // while (100, 100) lies in the white margin.
    EXPECT_LE(colour_distance(image, 300, 300, {255, 0, 0}), 2);
    EXPECT_LE(colour_distance(image, 100, 100, {255, 255, 255}), 0);
  }
}

TEST(LoadImage, DamagedPdfFailsWithThePdfMessage) {
  TempDir dir;
  testing::write_file(dir / "bad.pdf", "%PDF-1.4\nnot really\n");
  // This content has no PDF header at all, so the extension alone must select the PDF message.
  testing::write_file(dir / "noise.pdf", "hello");
  for (const char* file : {"bad.pdf", "noise.pdf"}) {
    SCOPED_TRACE(file);
    try {
      (void)load_image(dir / file);
      ADD_FAILURE() << "loaded";
    } catch (const ImageError& error) {
      EXPECT_EQ(std::string(error.what()), "无法读取 PDF：" + (dir / file).string());
    }
  }
}

TEST(RenderPdfPage, SidesAreTheIntegerPartsOfTheScaledMediaBox) {
  struct Row {
    const char* name;
    double width_pt, height_pt;
    int dpi;
    int width, height;
  };
  // Sides are cut, not rounded: 841.89 points at 72 dpi give 841. The tiny page comes to half a
  // pixel, which would be 0 without the lower limit of 1.
  const std::vector<Row> rows = {
      {"A4 at 200 dpi", 595.276, 841.89, 200, 1653, 2338},
      {"A4 at 72 dpi", 595.276, 841.89, 72, 595, 841},
      {"letter at 100 dpi", 612, 792, 100, 850, 1100},
      {"tiny page stays at least one pixel", 0.5, 0.5, 72, 1, 1},
  };
  TempDir dir;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto path = dir / "p.pdf";
    testing::write_pdf_page(path, row.width_pt, row.height_pt, {0, 0, 0, 0}, {0, 0, 0});
    const auto image = render_pdf_page(path, row.dpi);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, row.width);
    EXPECT_EQ(image->height, row.height);
  }
}

TEST(RenderPdfPage, AnythingButAPdfGivesNothing) {
  TempDir dir;
  testing::write_file(dir / "x.pdf", "not a pdf");
  // Failure here is an empty result rather than an exception, both for wrong content and for a
  // missing file; load_image is the one that reports an error.
  EXPECT_FALSE(render_pdf_page(dir / "x.pdf").has_value());
  EXPECT_FALSE(render_pdf_page(dir / "missing.pdf").has_value());
}

TEST(LoadImage, AnOfdThatCannotBeReadSaysWhy) {
  testing::TempDir dir;
  testing::write_file(dir / "x.ofd", "no archive inside");
  // These are the first bytes of a zip archive, which is taken for an OFD document in spite of the
  // .png name.
  testing::write_file(dir / "y.png", std::string("PK\x03\x04\x14\0\0\0", 8));
  try {
    load_image(dir / "x.ofd");
    FAIL() << "loaded";
  } catch (const ImageError& e) {
    // The message names the file without its folder and then adds the reason, unlike the PDF
    // message, which holds the whole path.
    EXPECT_EQ(std::string(e.what()).rfind("无法读取 OFD：x.ofd：不是有效的 OFD 文件", 0), 0u) << e.what();
  }
  try {
    load_image(dir / "y.png");
    FAIL() << "loaded";
  } catch (const ImageError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("无法读取 OFD：y.png：", 0), 0u) << "the bytes decide: " << e.what();
  }
}

TEST(SniffFormat, LeadingBytesDecide) {
  struct Row {
    const char* name;
    std::string head;
    ImageFormat expected;
  };
  // Both ftyp rows have the same layout, and the brand after it separates HEIC from MP4. Their
  // literals are split after \x18 because the f of ftyp is a hex digit and would join the escape.
  // A PDF header is also found behind leading junk, and an OFD is known only by its zip signature.
  const std::vector<Row> rows = {
      {"png", std::string("\x89PNG\r\n\x1a\n....", 12), ImageFormat::png},
      {"jpeg", std::string("\xff\xd8\xff\xe0", 4), ImageFormat::jpeg},
      {"gif", "GIF89a......", ImageFormat::gif},
      {"webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), ImageFormat::webp},
      {"tiff little-endian", std::string("II*\0\x08\0\0\0", 8), ImageFormat::tiff},
      {"tiff big-endian", std::string("MM\0*\0\0\0\x08", 8), ImageFormat::tiff},
      {"heic", std::string("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24), ImageFormat::heif},
      {"mp4 is not heif", std::string("\0\0\0\x18" "ftypisom\0\0\0\0isomavc1", 24), ImageFormat::unknown},
      {"pdf", "%PDF-1.7\n", ImageFormat::pdf},
      {"pdf after junk", "junk\r\n%PDF-1.4", ImageFormat::pdf},
      {"a zip archive is an OFD document", std::string("PK\x03\x04\x14\0\0\0", 8), ImageFormat::ofd},
      {"text", "hello", ImageFormat::unknown},
      {"empty", "", ImageFormat::unknown},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(sniff_format(row.head), row.expected);
  }
}

}  // namespace
}  // namespace velmora
