/*
 * Loads images as 8-bit RGB, runs the shared OCR engine on them and returns the text lines in
 * reading order. Recognition by path goes through a per-thread cache of one decoded image, which a
 * caller can fill with share_decoded_image and empty with forget_decoded_image; recognition of an
 * image in memory bypasses it. Both routes end in lines_in_reading_order, which turns pixel boxes
 * into fractions of the image. A missing engine or unreadable image gives an empty result.
 */
#include "ocr/text_recognition.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

#include <vips/vips8>

#include "core/logging.h"
#include "image/image_loading.h"

namespace velmora {
namespace {

// libvips must be initialised before its first use; call_once makes threads arriving together wait
// until that is done.
void ensure_vips() {
  static std::once_flag once;
  std::call_once(once, [] { vips_init("velmora"); });
}

std::optional<std::string> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

int detect_side(int max_side, bool accurate) {
  // Replaces a zero or negative limit by the default before the accurate factor is applied, so the
  // factor works on the default as well.
  if (max_side <= 0) max_side = OCR_MAX_SIDE;
  return accurate ? max_side * OCR_ACCURATE_FACTOR : max_side;
}

// The decoded image of the last file this thread recognised, or the one its caller shared: the
// fast and the accurate pass over one file, and the split's reading after them, share one decode.
// One image per thread at most; a changed file (size or modification time) is decoded again.
struct LastDecoded {
  std::filesystem::path path;
  std::uintmax_t size = 0;
  std::filesystem::file_time_type mtime;
  std::shared_ptr<const RgbImage> image;
};

// Being thread-local, the cache needs no lock, but sharing or forgetting an image affects the
// calling thread only.
LastDecoded& last_decoded() {
  thread_local LastDecoded last;
  return last;
}

// Size and modification time of `path`; false when they cannot be read.
bool file_stamp(const std::filesystem::path& path, std::uintmax_t& size, std::filesystem::file_time_type& mtime) {
  // The error_code overloads report a missing file without throwing; the time is not queried once
  // the size has failed.
  std::error_code ec;
  size = std::filesystem::file_size(path, ec);
  if (!ec) mtime = std::filesystem::last_write_time(path, ec);
  return !ec;
}

std::shared_ptr<const RgbImage> decoded_image(const std::filesystem::path& path) {
  LastDecoded& last = last_decoded();
  std::uintmax_t size = 0;
  std::filesystem::file_time_type mtime;
  // The stamp is read before decoding. If the file changes in between, the stored stamp no longer
  // fits and the next call decodes again.
  const bool stamped = file_stamp(path, size, mtime);
  if (stamped && last.image && last.path == path && last.size == size && last.mtime == mtime) return last.image;
  last = LastDecoded{};  // released before the next decode, not after it
  auto image = load_rgb_image(path);
  if (!image) return nullptr;
  auto shared = std::make_shared<const RgbImage>(std::move(*image));
  // Without a stamp a later change could not be noticed, so the image is returned but not kept.
  if (stamped) last = LastDecoded{path, size, mtime, shared};
  return shared;
}

OcrLines run_ocr(const std::filesystem::path& path, int max_side, bool accurate) {
  // Checked before decoding, so no image is loaded when there is no engine to read it.
  const OcrEngine* engine = shared_ocr_engine();
  if (!engine) return {};
  const auto image = decoded_image(path);
  if (!image) {
    get_logger("ocr")->warn("文字识别读不了图片：{}", path.filename().string());
    return {};
  }
  return lines_in_reading_order(engine->run(*image, detect_side(max_side, accurate)), image->height, image->width);
}

}  // namespace

bool available() { return shared_ocr_engine() != nullptr; }

void share_decoded_image(const std::filesystem::path& path, std::shared_ptr<const RgbImage> image) {
  LastDecoded& last = last_decoded();
  // Clears the old entry first, so an image refused below does not leave an earlier one behind.
  last = LastDecoded{};
  // A PDF page is rendered differently here, and a huge image is recognised from a smaller copy:
  // both are left to this module's own decoding.
  std::string extension = path.extension().string();
  // Lower-cases the extension so that ".PDF" is caught too. The unsigned char parameter matters,
  // since std::tolower is undefined for negative values other than EOF.
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
  if (!image || image->width <= 0 || image->height <= 0 || extension == ".pdf" ||
      static_cast<long long>(image->width) * image->height > OCR_MAX_PIXELS) {
    return;
  }
  std::uintmax_t size = 0;
  std::filesystem::file_time_type mtime;
  // The stamp is taken at this call, so the image passed in must match the file as it is now.
  if (file_stamp(path, size, mtime)) last = LastDecoded{path, size, mtime, std::move(image)};
}

// Gives up this thread's reference; the pixels stay alive while another shared_ptr holds them.
void forget_decoded_image() { last_decoded() = LastDecoded{}; }

OcrLines recognize_lines(const std::filesystem::path& path, int max_side, bool accurate) {
  return run_ocr(path, max_side, accurate);
}

OcrLines recognize_image_lines(const RgbImage& image, int max_side, bool accurate) {
  const OcrEngine* engine = shared_ocr_engine();
  if (!engine || image.empty()) return {};
  return lines_in_reading_order(engine->run(image, detect_side(max_side, accurate)), image.height, image.width);
}

OcrLines recognize_lines_at(const std::filesystem::path& path, int max_side, bool accurate) {
  return run_ocr(path, max_side, accurate);
}

std::pair<int, int> recognition_size(int width, int height, int max_side) {
  const int longest = std::max(width, height);
  if (longest <= max_side || max_side <= 0) return {width, height};
  // Integer arithmetic: the longer side becomes exactly `max_side`, the other is floored.
  const auto scaled = [&](int side) {
    // 4000 × 3000 with a limit of 1000 gives 1000 × 750. The product is formed in 64 bits because
    // two large int sides could overflow, and a very thin side stays at least 1.
    return std::max(1, static_cast<int>(static_cast<long long>(side) * max_side / longest));
  };
  return {scaled(width), scaled(height)};
}

std::optional<RgbImage> load_rgb_image(const std::filesystem::path& path) {
  // Loading from memory keeps file names with "[" from being read as load options.
  const auto bytes = read_bytes(path);
  if (!bytes || bytes->empty()) return std::nullopt;
  ensure_vips();
  try {
    // libvips reads the buffer lazily and does not copy it, so `bytes` has to outlive everything
    // up to write_to_memory.
    vips::VImage image = vips::VImage::new_from_buffer(bytes->data(), bytes->size(), "");
    // Opening reads only the header: refuse what the image loader refuses before any decoding,
    // or a forged header would make recognition decode gigapixels.
    if (static_cast<std::int64_t>(image.width()) * image.height() > DECODE_PIXEL_REFUSE) {
      get_logger("ocr")->warn("文字识别跳过：{} 的像素过多（{} × {}）", path.filename().string(), image.width(), image.height());
      return std::nullopt;
    }
    // Applies the orientation tag, which can exchange width and height, so the sizes used for the
    // output are read after it.
    image = image.autorot();
    // Blends transparent areas onto white and removes the alpha band, leaving only colour bands
    // for the band checks below.
    if (image.has_alpha()) {
      image = image.flatten(vips::VImage::option()->set("background", std::vector<double>{255.0, 255.0, 255.0}));
    }
    if (image.interpretation() != VIPS_INTERPRETATION_sRGB) image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    if (image.bands() == 1) image = image.bandjoin({image, image});
    if (image.bands() > 3) image = image.extract_band(0, vips::VImage::option()->set("n", 3));
    if (image.format() != VIPS_FORMAT_UCHAR) image = image.cast(VIPS_FORMAT_UCHAR);
    const long long pixels = static_cast<long long>(image.width()) * image.height();
    // The factor applies to each side, hence the square root: four times too many pixels gives
    // 0.5.
    if (pixels > OCR_MAX_PIXELS) image = image.resize(std::sqrt(static_cast<double>(OCR_MAX_PIXELS) / pixels));
    if (image.bands() != 3 || image.width() <= 0 || image.height() <= 0) return std::nullopt;

    std::size_t size = 0;
    // Runs the whole pipeline. The returned block belongs to this function and is released with
    // g_free, which accepts null.
    void* memory = image.write_to_memory(&size);
    RgbImage out;
    out.width = image.width();
    out.height = image.height();
    const std::size_t expected = static_cast<std::size_t>(out.width) * out.height * 3;
    if (memory && size == expected) {
      out.pixels.resize(expected);
      std::memcpy(out.pixels.data(), memory, expected);
    }
    g_free(memory);
    if (out.pixels.empty()) return std::nullopt;
    return out;
  } catch (const std::exception& e) {
    get_logger("ocr")->debug("vips: {}", e.what());
    return std::nullopt;
  }
}

// Sorts boxes by vertical centre, gathers them into rows and orders each row from left to right.
// Boxes without text are dropped first, so they cannot start a row.
OcrLines lines_in_reading_order(const std::vector<OcrTextBox>& boxes, int image_height, int image_width) {
  if (image_height <= 0) return {};
  struct Item {
    // Points into `boxes`, so items are valid only during this call.
    const OcrTextBox* box;
    double top, bottom, center;
  };
  std::vector<Item> items;
  for (const OcrTextBox& b : boxes) {
    if (b.text.empty()) continue;
    items.push_back({&b, b.top(), b.bottom(), (b.top() + b.bottom()) / 2});
  }
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.center < b.center; });

  OcrLines lines;
  lines.reserve(items.size());
  const double h = image_height;
  for (std::size_t first = 0; first < items.size();) {
    const Item& head = items[first];
    std::size_t last = first + 1;
    while (last < items.size()) {
      const Item& next = items[last];
      // Compares with the row's first box, not the previous one, so a slanted run cannot chain
      // into one row. With a head centred at 100 and 40 high, a box 30 high joins at 112 (12 ≤ 15)
      // but not at 118.
      const double half = std::min(head.bottom - head.top, next.bottom - next.top) / 2;
      if (next.center - head.center > half) break;
      ++last;
    }
    // Runs after the row's extent is settled; `head` refers to a slot in `items` and may name
    // another box from here on.
    std::stable_sort(items.begin() + static_cast<std::ptrdiff_t>(first), items.begin() + static_cast<std::ptrdiff_t>(last),
                     [](const Item& a, const Item& b) { return a.box->left() < b.box->left(); });
    for (std::size_t i = first; i < last; ++i) {
      const Item& it = items[i];
      OcrLine line;
      line.text = it.box->text;
      line.confidence = std::clamp(it.box->confidence, 0.0, 1.0);
      line.height = std::clamp((it.bottom - it.top) / h, 0.0, 1.0);
      line.center = std::clamp(it.center / h, 0.0, 1.0);
      if (image_width > 0) {
        line.left = std::clamp(it.box->left() / image_width, 0.0, 1.0);
        const OcrPoint* c = it.box->corners;
        const double right = std::max({c[0].x, c[1].x, c[2].x, c[3].x});
        // The lower bound line.left keeps the right edge from falling left of the left one.
        line.right = std::clamp(right / image_width, line.left, 1.0);
      }
      lines.push_back(std::move(line));
    }
    first = last;
  }
  return lines;
}

}  // namespace velmora
