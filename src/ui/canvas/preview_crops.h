// Preview-sized crops for the page preview. The full-resolution image cache holds 48 crops, too
// few for a batch of hundreds, so every preview would decode each file again. The preview only
// needs each crop at canvas size: this store keeps one shrunk copy per (path, mtime, box,
// rotation), so a warm preview decodes nothing, and the copy last fitted into its cell, so a
// gesture that leaves a cell's size alone does not resample that crop either. Thread-safe; the preview worker fills it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "image/image_cache.h"
#include "image/rgb_image.h"

namespace velmora {

struct ShotItem;

/// Longest side a preview crop keeps: a crop filling a whole half page of a full-screen preview.
inline constexpr int PREVIEW_CROP_SIDE = 1000;

class PreviewCrops {
public:
  /// The shrunk crop of `item`, decoded through `full` (may be null) on a miss. Throws as
  /// `load_cropped_cached` does; an item without a crop box throws "没有裁剪框: <path>".
  std::shared_ptr<const RgbImage> get(const ShotItem& item, ImageCache* full);
  /// The crop of `item` already fitted into width × height pixels (never enlarged), the last
  /// such size kept per crop: drawing it into a cell of that size resamples nothing.
  std::shared_ptr<const RgbImage> fitted(const ShotItem& item, ImageCache* full, int width, int height);
  std::size_t size() const;
  void clear();
  /// How many crops were decoded since the store was made (for benchmarks and tests).
  int decodes() const;

private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const RgbImage>> crops_;
  struct Fitted {
    int width = 0;
    int height = 0;
    std::shared_ptr<const RgbImage> image;
  };
  std::map<std::string, Fitted> fitted_;
  int decodes_ = 0;
};

}  // namespace velmora
