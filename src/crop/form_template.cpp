/*
 * Loads form images and keeps the outcome under the path text and resolution, so a file changed on
 * disk is not noticed until the cache is cleared.
 */
#include "crop/form_template.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "image/image_loading.h"

namespace velmora {

namespace {
struct TemplateCache {
  std::mutex mutex;
  std::map<std::pair<std::string, int>, std::shared_ptr<const RgbImage>> entries;
};
TemplateCache& cache() {
  static TemplateCache c;
  return c;
}
}  // namespace

std::optional<RgbImage> load_template_image(const std::filesystem::path& path, int dpi) {
  try {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return std::tolower(ch); });
    if (ext == ".pdf") return render_pdf_page(path, dpi);
    return load_image(path);
  } catch (...) {
    return std::nullopt;
  }
}

std::shared_ptr<const RgbImage> cached_template(const std::filesystem::path& path, int dpi) {
  const auto key = std::make_pair(path.string(), dpi);
  {
    // The lock is released before loading so that slow decoding does not hold up other lookups.
    // Two threads missing the same key may both load it; the later one replaces the entry.
    std::lock_guard lock(cache().mutex);
    if (auto it = cache().entries.find(key); it != cache().entries.end()) return it->second;
  }
  std::shared_ptr<const RgbImage> image;
  if (!path.empty())
    if (auto loaded = load_template_image(path, dpi)) image = std::make_shared<const RgbImage>(std::move(*loaded));
  std::lock_guard lock(cache().mutex);
  cache().entries[key] = image;
  return image;
}

// Images already handed out stay valid, because their holders share ownership.
void clear_template_cache() {
  std::lock_guard lock(cache().mutex);
  cache().entries.clear();
}

}  // namespace velmora
