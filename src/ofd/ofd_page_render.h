// Drawing one loaded OFD page with cairo into an RGB image: white paper, then every text, path
// and image object in drawing order, then the seal pictures stamped onto the page. The page is
// sized like a rendered PDF page: floor(side in mm × dpi ÷ 25.4) pixels per side.
//
// Thread rules: one rendering per thread at a time with its own FontSet and MediaCache.
// Throws: OfdError when the page is too large to draw or an image it shows cannot be decoded.
#pragma once

#include <vector>

#include "image/rgb_image.h"
#include "ofd/ofd_fonts.h"
#include "ofd/ofd_media.h"
#include "ofd/ofd_page.h"
#include "ofd/ofd_seal.h"

namespace velmora::ofd {

/// Pixel size of a page side of `mm` millimetres at `dpi` (at least 1).
int page_pixels(double mm, int dpi);

/// What a rendering draws with and onto.
struct PageRenderInput {
  const LoadedPage* page = nullptr;
  FontSet* fonts = nullptr;
  MediaCache* media = nullptr;
  /// Seal pictures; those of other pages are passed over.
  const std::vector<SealPicture>* seals = nullptr;
  int dpi = 200;
};

/// The page as an image.
RgbImage render_page(const PageRenderInput& input);

}  // namespace velmora::ofd
