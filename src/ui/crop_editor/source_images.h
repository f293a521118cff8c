// The source images the window shows whole, keyed by (path, modification time): previews fitted
// into 1200 × 1200 for the crop editor (at most 48) and full images for the right column (at
// most 6), the oldest dropped first. After a scan a preloading thread prepares the previews of
// the first items so that opening one shows it at once.
//
// Thread rules: one lock guards both caches, because the preloading thread looks keys up while
// the main thread stores. The preloading thread only decodes and shrinks into RgbImages from
// copied keys (it never sees the project); images for the screen are made on the main thread.
// Nothing here throws: a file that cannot be read is skipped.
#pragma once

#include <QImage>
#include <atomic>
#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "image/rgb_image.h"

namespace velmora {

struct ShotItem;

inline constexpr int SOURCE_PREVIEW_SIDE = 1200;
inline constexpr std::size_t SOURCE_PREVIEWS_KEPT = 48;
inline constexpr std::size_t FULL_IMAGES_KEPT = 6;
/// How many items from the top of the list the preloading thread prepares.
inline constexpr std::size_t PRELOAD_COUNT = 48;

/// (path, modification time) of a source image.
using SourceKey = std::pair<std::string, double>;
SourceKey source_key(const ShotItem& item);

class SourceImages {
public:
  /// True when either cache holds `key`. Any thread.
  bool has(const SourceKey& key) const;
  std::optional<QImage> preview(const SourceKey& key) const;
  std::optional<QImage> full(const SourceKey& key) const;
  /// Stores as the newest entry (replacing the same key), dropping the oldest beyond the limit.
  void store_preview(const SourceKey& key, QImage image);
  void store_full(const SourceKey& key, QImage image);
  /// Stores a preloaded preview unless either cache got the key meanwhile; true when stored.
  bool store_preview_if_absent(const SourceKey& key, QImage image);
  /// A renamed file keeps its images: entries of `old_path` move to `new_path`.
  void rename(const std::string& old_path, const std::string& new_path);
  void clear();
  std::size_t preview_count() const;

private:
  using Entries = std::list<std::pair<SourceKey, QImage>>;
  static std::optional<QImage> find(const Entries& entries, const SourceKey& key);
  static void put(Entries& entries, std::size_t kept, const SourceKey& key, QImage image);
  mutable std::mutex lock_;
  Entries previews_;
  Entries fulls_;
};

/// A source preview made off the main thread: the picture fitted into SOURCE_PREVIEW_SIDE and the
/// upright file's own pixel size.
struct SourcePreview {
  SourceKey key;
  RgbImage image;
  int width = 0;
  int height = 0;
};

/// What `make_source_previews` made, and the files it could not read with the reason.
struct SourcePreviewBatch {
  std::vector<SourcePreview> made;
  std::vector<std::pair<SourceKey, std::string>> failed;
};

/// The loading threads' work: each key in neither cache of `images` is loaded and shrunk to fit
/// SOURCE_PREVIEW_SIDE; stops between files once `stop` is set. Any thread.
SourcePreviewBatch make_source_previews(const std::vector<SourceKey>& keys, const SourceImages& images,
                                        const std::atomic<bool>& stop);

/// A QImage holding its own copy of `image`'s pixels. Main thread (it makes a screen image).
QImage to_qimage(const RgbImage& image);

}  // namespace velmora
