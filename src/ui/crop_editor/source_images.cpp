/*
 * Keeps two bounded caches of decoded images behind one lock and makes the shrunken previews that
 * go into them. Lookups and stores take the lock, then leave the list work to two static helpers
 * that take none themselves. Previews are made in two stages: files are decoded and shrunk into
 * plain pixel buffers, with the caches asked only which keys to skip, and to_qimage then turns a
 * buffer into an image fit for storing.
 */
#include "ui/crop_editor/source_images.h"

#include <exception>

#include "core/records.h"
#include "image/image_loading.h"
#include "image/image_ops.h"

namespace velmora {

// A file that was rewritten gets a new time and so a new key; its old image is no longer found and
// stays until pushed out or cleared.
SourceKey source_key(const ShotItem& item) { return {item.path, item.mtime}; }

// The caller holds lock_. The returned QImage shares its pixels by reference count, so it stays
// valid after the entry is dropped.
std::optional<QImage> SourceImages::find(const Entries& entries, const SourceKey& key) {
  for (const auto& [stored, image] : entries) {
    if (stored == key) return image;
  }
  return std::nullopt;
}

void SourceImages::put(Entries& entries, std::size_t kept, const SourceKey& key, QImage image) {
  // Removing first keeps each key single and makes a stored-again image the newest. With 6 kept
  // and 6 present, a new key drops the front entry, while a known key drops none.
  entries.remove_if([&](const auto& entry) { return entry.first == key; });
  entries.emplace_back(key, std::move(image));
  while (entries.size() > kept) entries.pop_front();
}

bool SourceImages::has(const SourceKey& key) const {
  std::lock_guard guard(lock_);
  return find(previews_, key) || find(fulls_, key);
}

std::optional<QImage> SourceImages::preview(const SourceKey& key) const {
  std::lock_guard guard(lock_);
  return find(previews_, key);
}

std::optional<QImage> SourceImages::full(const SourceKey& key) const {
  std::lock_guard guard(lock_);
  return find(fulls_, key);
}

void SourceImages::store_preview(const SourceKey& key, QImage image) {
  std::lock_guard guard(lock_);
  put(previews_, SOURCE_PREVIEWS_KEPT, key, std::move(image));
}

void SourceImages::store_full(const SourceKey& key, QImage image) {
  std::lock_guard guard(lock_);
  put(fulls_, FULL_IMAGES_KEPT, key, std::move(image));
}

bool SourceImages::store_preview_if_absent(const SourceKey& key, QImage image) {
  std::lock_guard guard(lock_);
  // Check and store share one lock, so no other store can slip in between. Calling has() here
  // would lock the same non-recursive mutex twice.
  if (find(previews_, key) || find(fulls_, key)) return false;
  put(previews_, SOURCE_PREVIEWS_KEPT, key, std::move(image));
  return true;
}

void SourceImages::rename(const std::string& old_path, const std::string& new_path) {
  std::lock_guard guard(lock_);
  for (Entries* entries : {&previews_, &fulls_}) {
    for (auto& [key, image] : *entries) {
      if (key.first == old_path) key.first = new_path;
    }
  }
}

void SourceImages::clear() {
  std::lock_guard guard(lock_);
  previews_.clear();
  fulls_.clear();
}

std::size_t SourceImages::preview_count() const {
  std::lock_guard guard(lock_);
  return previews_.size();
}

SourcePreviewBatch make_source_previews(const std::vector<SourceKey>& keys, const SourceImages& images,
                                        const std::atomic<bool>& stop) {
  SourcePreviewBatch batch;
  for (const SourceKey& key : keys) {
    if (stop) break;
    // The lock is held only for this lookup, never while a file is decoded.
    if (images.has(key)) continue;
    try {
      RgbImage image = load_image(key.first);
      // Read before the move below: the thumbnail no longer tells the file's own size.
      const int width = image.width;
      const int height = image.height;
      batch.made.push_back({key, make_thumb(std::move(image), SOURCE_PREVIEW_SIDE), width, height});
    } catch (const std::exception& error) {
      batch.failed.emplace_back(key, error.what());
    } catch (...) {
      batch.failed.emplace_back(key, "无法读取");
    }
  }
  return batch;
}

QImage to_qimage(const RgbImage& image) {
  if (image.empty()) return {};
  // This constructor only points at the buffer, so copy() is what lets the result outlive `image`.
  // The stride is passed because Qt otherwise assumes lines padded to 4 bytes: 12 for 3 pixels
  // that fill 9.
  return QImage(image.pixels.data(), image.width, image.height, qsizetype(image.stride()), QImage::Format_RGB888)
      .copy();
}

}  // namespace velmora
