#include "image/vips_bridge.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace velmora {

namespace {

// libvips keeps recently used operations (and with them their decoded pixels) in a cache of its
// own, keyed by file name: a screenshot rewritten since its last load would come back stale, and
// this libvips cannot revalidate. Every image we keep lives in ImageCache, so libvips keeps none.
constexpr int VIPS_CACHE_OPERATIONS = 0;
constexpr std::size_t VIPS_CACHE_BYTES = 0;
constexpr int VIPS_CACHE_FILES = 0;

bool is_colour_interpretation(VipsInterpretation kind) {
  switch (kind) {
    case VIPS_INTERPRETATION_sRGB:
    case VIPS_INTERPRETATION_RGB:
    case VIPS_INTERPRETATION_RGB16:
    case VIPS_INTERPRETATION_scRGB:
    case VIPS_INTERPRETATION_CMYK:
    case VIPS_INTERPRETATION_LAB:
    case VIPS_INTERPRETATION_LABS:
    case VIPS_INTERPRETATION_LCH:
    case VIPS_INTERPRETATION_CMC:
    case VIPS_INTERPRETATION_XYZ:
    case VIPS_INTERPRETATION_YXY:
    case VIPS_INTERPRETATION_HSV:
      return true;
    default:
      return false;
  }
}

}  // namespace

void ensure_vips() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (VIPS_INIT("velmora") != 0) {
      throw std::runtime_error("无法启动图像库 libvips");
    }
    vips_cache_set_max(VIPS_CACHE_OPERATIONS);
    vips_cache_set_max_mem(VIPS_CACHE_BYTES);
    vips_cache_set_max_files(VIPS_CACHE_FILES);
  });
}

vips::VImage to_vips(const RgbImage& image) {
  ensure_vips();
  if (image.empty()) {
    throw std::invalid_argument("to_vips: empty image");
  }
  VipsImage* raw = vips_image_new_from_memory_copy(image.pixels.data(), image.pixels.size(), image.width,
                                                   image.height, 3, VIPS_FORMAT_UCHAR);
  if (raw == nullptr) {
    throw vips::VError();
  }
  vips::VImage out(raw);  // takes the reference
  return out.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

vips::VImage normalise_to_rgb(vips::VImage image) {
  ensure_vips();
  const int bands = image.bands();
  const bool wide = image.format() == VIPS_FORMAT_USHORT;
  VipsInterpretation kind = image.interpretation();
  // Loaders sometimes leave a vague interpretation ("multiband", "histogram"); decide by bands.
  if (bands <= 2 && kind != VIPS_INTERPRETATION_B_W && kind != VIPS_INTERPRETATION_GREY16) {
    kind = wide ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_B_W;
    image = image.copy(vips::VImage::option()->set("interpretation", kind));
  } else if (bands >= 3 && !is_colour_interpretation(kind)) {
    kind = wide ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB;
    image = image.copy(vips::VImage::option()->set("interpretation", kind));
  }
  if (kind != VIPS_INTERPRETATION_sRGB || image.format() != VIPS_FORMAT_UCHAR) {
    image = image.colourspace(VIPS_INTERPRETATION_sRGB);
  }
  if (image.has_alpha()) {
    image = image.flatten(vips::VImage::option()
                              ->set("background", std::vector<double>{255.0, 255.0, 255.0})
                              ->set("max_alpha", 255.0));
  }
  if (image.bands() > 3) {
    image = image.extract_band(0, vips::VImage::option()->set("n", 3));
  } else if (image.bands() == 1) {
    image = image.bandjoin({image, image});
  }
  if (image.format() != VIPS_FORMAT_UCHAR) {
    image = image.cast(VIPS_FORMAT_UCHAR);
  }
  return image;
}

RgbImage to_rgb_image(const vips::VImage& image) {
  if (image.bands() != 3 || image.format() != VIPS_FORMAT_UCHAR) {
    throw std::logic_error("to_rgb_image: expects a 3-band 8-bit image");
  }
  // The pixels are written straight into the record's buffer: a very large image never exists
  // twice in full (once in libvips' buffer, once copied into ours).
  RgbImage out;
  out.width = image.width();
  out.height = image.height();
  const std::size_t want = static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 3;
  out.pixels.resize(want);
  VipsImage* target = vips_image_new_from_memory(out.pixels.data(), want, out.width, out.height, 3, VIPS_FORMAT_UCHAR);
  if (target == nullptr) throw vips::VError();
  const int failed = vips_image_write(image.get_image(), target);  // a decode error surfaces here
  g_object_unref(target);
  if (failed != 0) throw vips::VError();
  return out;
}

}  // namespace velmora
