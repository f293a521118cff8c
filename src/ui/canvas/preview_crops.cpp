/*
 * Crops are served in two stages: get() shrinks a cropped image once per key, and fitted() calls
 * get() and resamples that smaller copy to the cell's size. Both search their map under the mutex,
 * release it for the slow image work and lock again to store the result. Two threads that miss the
 * same key may therefore both do the work, and the later result replaces the earlier one.
 */
#include "ui/canvas/preview_crops.h"

#include <cstdio>
#include <stdexcept>

#include "core/records.h"
#include "image/image_ops.h"

namespace velmora {

namespace {

// A changed file time, box or rotation gives a new key, so the old entry is no longer found but
// stays in the map until clear().
std::string key_of(const ShotItem& item, const PixelBox& box) {
  char numbers[160];
  std::snprintf(numbers, sizeof numbers, "|%.6f|%d|%d|%d|%d|%d", item.mtime, box.x0, box.y0, box.x1, box.y1,
                item.rotate_deg);
  return item.path + numbers;
}

}  // namespace

std::shared_ptr<const RgbImage> PreviewCrops::get(const ShotItem& item, ImageCache* full) {
  const auto box = item.crop_box_px();
  if (!box) throw std::runtime_error("没有裁剪框: " + item.path);
  const std::string key = key_of(item, *box);
  {
    std::lock_guard lock(mutex_);
    if (const auto found = crops_.find(key); found != crops_.end()) return found->second;
  }
  const auto crop = load_cropped_cached(full, item.path, item.mtime, *box, false, item.rotate_deg);
  // A crop already within the limit on both sides is shared as it is, without a copy.
  std::shared_ptr<const RgbImage> small =
      crop->width <= PREVIEW_CROP_SIDE && crop->height <= PREVIEW_CROP_SIDE
          ? crop
          : std::make_shared<const RgbImage>(fit_into(*crop, PREVIEW_CROP_SIDE, PREVIEW_CROP_SIDE));
  std::lock_guard lock(mutex_);
  ++decodes_;
  crops_[key] = small;
  return small;
}

std::shared_ptr<const RgbImage> PreviewCrops::fitted(const ShotItem& item, ImageCache* full, int width, int height) {
  const auto base = get(item, full);
  // get() throws when there is no box, so the dereference is reached only with one.
  const std::string key = key_of(item, *item.crop_box_px());
  {
    std::lock_guard lock(mutex_);
    const auto found = fitted_.find(key);
    if (found != fitted_.end() && found->second.width == width && found->second.height == height) {
      return found->second.image;
    }
  }
  auto image = std::make_shared<const RgbImage>(fit_into(*base, width, height));
  std::lock_guard lock(mutex_);
  fitted_[key] = Fitted{width, height, image};
  return image;
}

std::size_t PreviewCrops::size() const {
  std::lock_guard lock(mutex_);
  return crops_.size();
}

void PreviewCrops::clear() {
  std::lock_guard lock(mutex_);
  crops_.clear();
  fitted_.clear();
}

int PreviewCrops::decodes() const {
  std::lock_guard lock(mutex_);
  return decodes_;
}

}  // namespace velmora
