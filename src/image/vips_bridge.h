// Bridge between RgbImage and libvips: starting libvips once per process, and moving pixels
// between the two forms. Only image code includes this header; the rest of the system sees
// RgbImage alone.
//
// Thread rules: `ensure_vips` may be called from any thread, any number of times; the first call
// starts libvips (thread-safe), later calls return at once. The conversions share no state.
// Throws: `to_rgb_image` lets vips::VError through when libvips cannot compute the pixels.
#pragma once

#include <vips/vips8>

#include "image/rgb_image.h"

namespace velmora {

/// Starts libvips once (process-wide) with its operation cache off, so a rewritten file is never
/// served stale and decoded images are owned by our own caches only.
void ensure_vips();

/// A libvips image holding a copy of the pixels (3 bands, 8-bit, sRGB).
vips::VImage to_vips(const RgbImage& image);

/// Normalises any libvips image to opaque 8-bit sRGB: images with alpha (or palettes, which the
/// loaders expand to RGBA) are composited onto white; grey, CMYK, 16-bit and other colour spaces
/// are converted to sRGB; extra bands are dropped. Lazy: nothing is computed yet.
vips::VImage normalise_to_rgb(vips::VImage image);

/// Computes `image` (already 3-band 8-bit, e.g. from `normalise_to_rgb`) into an RgbImage.
RgbImage to_rgb_image(const vips::VImage& image);

}  // namespace velmora
