// A small least-recently-used cache of decoded (usually cropped) images, shared by the window,
// its preview and export workers, so that the same file is not decoded again and again.
//
// Thread rules: every operation takes the cache's one mutex; images are handed out as
// shared_ptr<const RgbImage>, so a caller may keep using an image after it was evicted. The cache
// never owns user data and may be emptied at any time. Nothing here throws except what loading
// throws in `load_cropped_cached`.
#pragma once

#include <cstddef>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/records.h"
#include "image/rgb_image.h"

namespace velmora {

inline constexpr std::size_t IMAGE_CACHE_WINDOW = 48;
inline constexpr std::size_t IMAGE_CACHE_CLI = 64;
/// Most pixel bytes a cache holds, whatever its entry count: 64 full phone screenshots alone
/// would take half a gigabyte.
inline constexpr std::size_t IMAGE_CACHE_BYTES = 256u << 20;

/// A cache key: the source path first, then a fixed sequence of values that tell variants of that
/// source apart (for crops: mtime, pixel box, landscape flag, manual rotation).
struct ImageCacheKey {
  std::string path;
  std::vector<double> values;
  bool operator==(const ImageCacheKey&) const = default;
};

/// Key of a cropped image: (path, mtime, x0, y0, x1, y1, landscape turn 0/1, rotation degrees),
/// so any change of file, crop or rotation misses.
ImageCacheKey crop_cache_key(const std::filesystem::path& path, double mtime, PixelBox box,
                             bool rotate_landscape, int rotate_deg);

class ImageCache {
public:
  explicit ImageCache(std::size_t capacity = IMAGE_CACHE_WINDOW, std::size_t max_bytes = IMAGE_CACHE_BYTES);
  ImageCache(const ImageCache&) = delete;
  ImageCache& operator=(const ImageCache&) = delete;

  /// The image stored under `key`, made the most recent; null when absent.
  std::shared_ptr<const RgbImage> get(const ImageCacheKey& key);
  /// Stores (replacing the same key) as the most recent, then drops the least recent entries
  /// while more than the capacity, or more than the byte budget, are held (the newest always stays).
  void put(const ImageCacheKey& key, std::shared_ptr<const RgbImage> image);
  void put(const ImageCacheKey& key, RgbImage image);
  void clear();
  /// Removes every entry whose key's path is `path`, whatever its crop or rotation.
  void invalidate(const std::filesystem::path& path);
  std::size_t size() const;
  std::size_t capacity() const { return capacity_; }
  /// Pixel bytes held.
  std::size_t bytes() const;

private:
  struct KeyHash {
    std::size_t operator()(const ImageCacheKey& key) const;
  };
  using Entry = std::pair<ImageCacheKey, std::shared_ptr<const RgbImage>>;

  std::size_t capacity_;
  std::size_t max_bytes_;
  std::size_t bytes_ = 0;
  mutable std::mutex mutex_;
  std::list<Entry> order_;  // least recent first
  std::unordered_map<ImageCacheKey, std::list<Entry>::iterator, KeyHash> index_;
};

/// The cropped image of (path, mtime, box, landscape, rotation) from `cache` when present, else
/// `cropped_image` stored into it. With a null cache it just loads. Throws ImageError.
std::shared_ptr<const RgbImage> load_cropped_cached(ImageCache* cache, const std::filesystem::path& path,
                                                    double mtime, PixelBox box, bool rotate_landscape,
                                                    int rotate_deg);

}  // namespace velmora
