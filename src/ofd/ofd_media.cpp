/*
 * Turns the bytes of a picture resource into an RgbImage and keeps the result per resource ID.
 * MediaCache::get looks in its map, then reads the file from the archive and passes it to
 * decode_media, which picks between jbig2dec and the image layer. The JBIG2 path runs inside one
 * call with its own memory budget, context and page, released in reverse order of creation.
 * Failures of either decoder come out as OfdError, so callers have one exception type to handle.
 */
#include "ofd/ofd_media.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>

#include "core/logging.h"
#include "image/image_loading.h"
#include "ofd/ofd_error.h"

// Last: the header defines `inline` away when it finds no macro of that name, which C++ never has.
#include <jbig2.h>
#undef inline

namespace velmora::ofd {

namespace {

constexpr std::string_view JBIG2_MAGIC("\x97JB2\r\n\x1a\n", 8);
// The decoder may allocate at most this much for one image: a page header announcing a huge
// bitmap is refused by the allocator instead of filling the memory.
constexpr std::size_t JBIG2_MEMORY_LIMIT = 256u << 20;

// An allocator with a budget; jbig2dec hands the size of a block only on allocation, so each
// block carries its size in front of it.
struct CountingAllocator {
  // Must stay the first member: the callbacks receive a pointer to this base and cast it back to
  // CountingAllocator to reach the budget.
  Jbig2Allocator base{};
  std::size_t used = 0;
  // One maximally aligned unit, so the address handed out behind the size stays as aligned as
  // malloc's own.
  static constexpr std::size_t HEADER = alignof(std::max_align_t);

  static void* alloc(Jbig2Allocator* a, std::size_t size) {
    auto* self = reinterpret_cast<CountingAllocator*>(a);
    // The first test keeps the sum in the second from wrapping around for a huge size. The budget
    // counts requested bytes, without the headers.
    if (size > JBIG2_MEMORY_LIMIT || self->used + size > JBIG2_MEMORY_LIMIT) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + HEADER));
    if (!block) return nullptr;
    *reinterpret_cast<std::size_t*>(block) = size;
    self->used += size;
    return block + HEADER;
  }
  static void release(Jbig2Allocator* a, void* p) {
    if (!p) return;
    auto* self = reinterpret_cast<CountingAllocator*>(a);
    auto* block = static_cast<unsigned char*>(p) - HEADER;
    self->used -= *reinterpret_cast<std::size_t*>(block);
    std::free(block);
  }
  // On refusal or a failed realloc the old block and its count stay as they were, so the decoder
  // still owns the block and can release it. With 100 MiB in use, growing a 60 MiB block to 200
  // MiB asks for 100 - 60 + 200 = 240 MiB and passes.
  static void* grow(Jbig2Allocator* a, void* p, std::size_t size) {
    if (!p) return alloc(a, size);
    auto* self = reinterpret_cast<CountingAllocator*>(a);
    auto* block = static_cast<unsigned char*>(p) - HEADER;
    const std::size_t old = *reinterpret_cast<std::size_t*>(block);
    if (size > JBIG2_MEMORY_LIMIT || self->used - old + size > JBIG2_MEMORY_LIMIT) return nullptr;
    auto* moved = static_cast<unsigned char*>(std::realloc(block, size + HEADER));
    if (!moved) return nullptr;
    *reinterpret_cast<std::size_t*>(moved) = size;
    self->used = self->used - old + size;
    return moved + HEADER;
  }
  CountingAllocator() {
    base.alloc = &CountingAllocator::alloc;
    base.free = &CountingAllocator::release;
    base.realloc = &CountingAllocator::grow;
  }
};

void jbig2_message(void*, const char* message, Jbig2Severity severity, uint32_t) {
  if (severity >= JBIG2_SEVERITY_WARNING) get_logger("ofd")->debug("jbig2dec: {}", message ? message : "");
}

std::string upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

}  // namespace

bool is_jbig2(std::string_view bytes) { return bytes.substr(0, JBIG2_MAGIC.size()) == JBIG2_MAGIC; }

RgbImage decode_jbig2(std::string_view bytes, std::string_view name) {
  CountingAllocator allocator;
  // Without the file header the bytes are an embedded stream (as PDF holds them).
  const Jbig2Options options = is_jbig2(bytes) ? static_cast<Jbig2Options>(0) : JBIG2_OPTIONS_EMBEDDED;
  // The context keeps using the allocator until it is freed, so the allocator is declared first
  // and outlives it.
  Jbig2Ctx* ctx = jbig2_ctx_new(&allocator.base, options, nullptr, jbig2_message, nullptr);
  if (!ctx) throw OfdError("无法解码图片 " + std::string(name) + "（JBIG2）");
  struct Guard {
    Jbig2Ctx* ctx;
    ~Guard() { jbig2_ctx_free(ctx); }
  } guard{ctx};
  if (jbig2_data_in(ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) < 0)
    throw OfdError("图片 " + std::string(name) + " 已损坏（JBIG2）");
  Jbig2Image* page = jbig2_page_out(ctx);
  if (!page) {
    // A stream without its end-of-page segment still holds its page.
    jbig2_complete_page(ctx);
    page = jbig2_page_out(ctx);
  }
  if (!page) throw OfdError("图片 " + std::string(name) + " 中没有图像（JBIG2）");
  // Declared after the context's guard and therefore destroyed before it: the page goes back while
  // its context still exists, also when the size check below throws.
  struct PageGuard {
    Jbig2Ctx* ctx;
    Jbig2Image* page;
    ~PageGuard() { jbig2_release_page(ctx, page); }
  } page_guard{ctx, page};
  if (page->width == 0 || page->height == 0 ||
      static_cast<std::int64_t>(page->width) * page->height > DECODE_PIXEL_REFUSE)
    throw OfdError("图片 " + std::string(name) + " 的尺寸无效（JBIG2）");
  RgbImage out(static_cast<int>(page->width), static_cast<int>(page->height));
  for (std::uint32_t y = 0; y < page->height; ++y) {
    // Rows start at multiples of stride, which may be larger than the bytes the width needs.
    const std::uint8_t* row = page->data + static_cast<std::size_t>(y) * page->stride;
    for (std::uint32_t x = 0; x < page->width; ++x)
      if (row[x >> 3] & (0x80 >> (x & 7))) {
        // Eight pixels share a byte, leftmost in the highest bit, and a set bit is black. Pixel x
        // = 10 is in byte 1 under mask 0x80 >> 2 = 0x20. Clear bits leave the pixel as the new
        // image had it.
        std::uint8_t* p = out.at(static_cast<int>(x), static_cast<int>(y));
        p[0] = p[1] = p[2] = 0;
      }
  }
  return out;
}

// A declared JBIG2 format counts only when the bytes match no known raster format, so a PNG
// labelled "GBIG2" still goes to the image layer. The label is needed for embedded streams, which
// carry no file header to recognise.
RgbImage decode_media(std::string_view bytes, std::string_view format, std::string_view name) {
  if (bytes.empty()) throw OfdError("图片 " + std::string(name) + " 是空的");
  const std::string declared = upper(format);
  if (is_jbig2(bytes) ||
      (sniff_format(bytes) == ImageFormat::unknown && (declared == "GBIG2" || declared == "JBIG2" || declared == "JB2")))
    return decode_jbig2(bytes, name);
  try {
    return load_image_bytes(bytes, std::string(name));
  } catch (const std::exception& e) {
    throw OfdError(e.what());
  }
}

// An image is stored only after it decoded. A failure leaves the map unchanged, and the next call
// for that ID tries again. The shared pointer lets a caller keep the picture beyond the cache's
// life.
std::shared_ptr<const RgbImage> MediaCache::get(const std::string& id) {
  if (auto it = images_.find(id); it != images_.end()) return it->second;
  const auto res = doc_.media.find(id);
  if (res == doc_.media.end()) return nullptr;
  const MediaResource& media = res->second;
  if (media.file.empty()) throw OfdError("图片资源 " + id + " 没有文件");
  auto image = std::make_shared<const RgbImage>(decode_media(archive_.read(media.file), media.format, media.file));
  images_.emplace(id, image);
  return image;
}

}  // namespace velmora::ofd
