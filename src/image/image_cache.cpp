/*
 * Keeps images in a list ordered by use, with a hash map from key to list position, so lookup,
 * promotion and eviction need no scan. Loading asks the cache first, decodes on a miss and stores
 * the result. List, map and byte total change together under the mutex, and the total must stay
 * equal to the pixel sizes of the listed images.
 */
#include "image/image_cache.h"

#include <functional>

#include "image/image_ops.h"

namespace velmora {

ImageCacheKey crop_cache_key(const std::filesystem::path& path, double mtime, PixelBox box,
                             bool rotate_landscape, int rotate_deg) {
  return ImageCacheKey{path.string(),
                       {mtime, static_cast<double>(box.x0), static_cast<double>(box.y0),
                        static_cast<double>(box.x1), static_cast<double>(box.y1), rotate_landscape ? 1.0 : 0.0,
                        static_cast<double>(rotate_deg)}};
}

std::size_t ImageCache::KeyHash::operator()(const ImageCacheKey& key) const {
  std::size_t h = std::hash<std::string>{}(key.path);
  // Multiplying before each XOR makes position count: corners (10, 20) and (20, 10) would collide
  // under plain XOR.
  for (double v : key.values) h = h * 1000003u ^ std::hash<double>{}(v);
  return h;
}

namespace {

std::size_t pixel_bytes(const std::shared_ptr<const RgbImage>& image) { return image ? image->pixels.size() : 0; }

}  // namespace

ImageCache::ImageCache(std::size_t capacity, std::size_t max_bytes) : capacity_(capacity), max_bytes_(max_bytes) {}

std::shared_ptr<const RgbImage> ImageCache::get(const ImageCacheKey& key) {
  std::lock_guard lock(mutex_);
  const auto found = index_.find(key);
  if (found == index_.end()) return nullptr;
  // Splicing relinks the node without copying it, so the iterator held in the map stays valid.
  order_.splice(order_.end(), order_, found->second);
  return found->second->second;
}

void ImageCache::put(const ImageCacheKey& key, std::shared_ptr<const RgbImage> image) {
  std::lock_guard lock(mutex_);
  if (const auto found = index_.find(key); found != index_.end()) {
    bytes_ -= pixel_bytes(found->second->second);
    order_.erase(found->second);
    index_.erase(found);
  }
  // A null image adds 0 bytes but still takes up an entry.
  bytes_ += pixel_bytes(image);
  order_.emplace_back(key, std::move(image));
  index_[key] = std::prev(order_.end());
  // With a budget of 100, adding 50 to a held 60 gives 110, so the 60 goes. An image over the
  // budget on its own is kept.
  while (order_.size() > capacity_ || (order_.size() > 1 && bytes_ > max_bytes_)) {
    bytes_ -= pixel_bytes(order_.front().second);
    // The key is read from the list node, so the map entry must go before the node does.
    index_.erase(order_.front().first);
    order_.pop_front();
  }
}

void ImageCache::put(const ImageCacheKey& key, RgbImage image) {
  // Takes no lock here: the other overload locks the mutex, which is not recursive.
  put(key, std::make_shared<const RgbImage>(std::move(image)));
}

void ImageCache::clear() {
  std::lock_guard lock(mutex_);
  index_.clear();
  order_.clear();
  bytes_ = 0;
}

void ImageCache::invalidate(const std::filesystem::path& path) {
  const std::string text = path.string();
  std::lock_guard lock(mutex_);
  // The map needs a full key, so finding all variants of one path means walking the list.
  for (auto it = order_.begin(); it != order_.end();) {
    if (it->first.path == text) {
      bytes_ -= pixel_bytes(it->second);
      index_.erase(it->first);
      it = order_.erase(it);
    } else {
      ++it;
    }
  }
}

std::size_t ImageCache::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

std::size_t ImageCache::size() const {
  std::lock_guard lock(mutex_);
  return order_.size();
}

std::shared_ptr<const RgbImage> load_cropped_cached(ImageCache* cache, const std::filesystem::path& path,
                                                    double mtime, PixelBox box, bool rotate_landscape,
                                                    int rotate_deg) {
  if (cache == nullptr) {
    return std::make_shared<const RgbImage>(cropped_image(path, box, rotate_landscape, rotate_deg));
  }
  const ImageCacheKey key = crop_cache_key(path, mtime, box, rotate_landscape, rotate_deg);
  if (auto hit = cache->get(key)) return hit;
  // Decoded outside the lock: two workers may decode the same file at once, the later put wins.
  auto image = std::make_shared<const RgbImage>(cropped_image(path, box, rotate_landscape, rotate_deg));
  cache->put(key, image);
  return image;
}

}  // namespace velmora
