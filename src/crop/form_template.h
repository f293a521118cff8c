// Form templates: a company's own voucher form drawn behind every page. The image is loaded once
// per (path, resolution) for the life of the process and shared by every renderer.
//
// Thread-safe (one mutex). Nothing here throws: a form that cannot be loaded is absent.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "image/rgb_image.h"

namespace velmora {

/// The form as an RGB image: a PDF's first page rendered at `dpi`, any other file decoded.
std::optional<RgbImage> load_template_image(const std::filesystem::path& path, int dpi = 150);
/// The cached form of (path, dpi), loaded on first use; failures are cached and not retried.
std::shared_ptr<const RgbImage> cached_template(const std::filesystem::path& path, int dpi = 150);
/// Empties the cache.
void clear_template_cache();

}  // namespace velmora
