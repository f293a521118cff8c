// Raster rendering of planned pages: the on-screen preview (low resolution, duplicates marked) and
// the exported page images. Also the text of a frame's total, shared with the PDF painter.
//
// Any thread; each call draws on its own canvas. A crop that cannot be loaded becomes an outlined
// empty cell and a form template that cannot be loaded is skipped, so rendering a page does not
// fail for missing files.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/progress.h"
#include "core/records.h"
#include "layout/page_plan.h"
#include "image/rgb_image.h"

namespace velmora {

class ImageCache;

/// An item's cropped, turned image; throws or returns null when it is missing.
using ImageLoader = std::function<std::shared_ptr<const RgbImage>(const ShotItem&)>;

/// Loader that crops through `cache` (may be null) with the key (path, mtime, box, landscape turn,
/// the item's rotation); fails with "没有裁剪框: <path>" for an item without a pixel crop box.
ImageLoader default_loader(ImageCache* cache, bool rotate = false);
/// (width, height) of the page in pixels at the layout's dpi.
std::pair<int, int> page_pixel_size(const LayoutConfig& config);
/// The page as an RGB image at the layout's dpi. Crops are only shrunk into their boxes unless
/// `enlarge` is set: exported page images enlarge them too, so they look like the PDF page.
RgbImage render_page(const PagePlan& plan, const LayoutConfig& config, const ImageLoader& loader,
                     bool mark_duplicates = false, bool enlarge = false);
/// One image per plan, without duplicate marks; progress after each page. With `fit_width` and
/// `fit_height` above 0 each page is shrunk (never enlarged) to fit that box as soon as it is
/// drawn, so the pages held grow by the shrunk size only.
std::vector<RgbImage> build_preview_pages(std::span<const PagePlan> plans, const LayoutConfig& config,
                                          const ImageLoader& loader, const ProgressFn& progress = {},
                                          int fit_width = 0, int fit_height = 0);
/// (text, note) printed in a frame's corner: custom text, merged-page total, or "合计 … 元".
std::pair<std::string, std::string> zone_total_text(const ZonePlan& zone, const LayoutConfig& config);
/// Millimetres to pixels at `dpi`, halves to even.
int mm_to_px(double mm, double dpi);

}  // namespace velmora
