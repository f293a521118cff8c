// Test-only image writers: a known pattern saved in every format the loader accepts, PDF pages of
// a chosen media box, and forged headers. Everything is written into the caller's temporary folder.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "pipeline/rgb_image.h"

namespace velmora::testing {

/// Saves `image` with the named libvips saver: "png", "jpeg", "heif", "tiff", "webp", "bmp",
/// "gif". `orientation` (1..8) is written as the EXIF orientation tag when not 1 (JPEG).
void save_with(const RgbImage& image, const std::filesystem::path& path, const std::string& format,
               int orientation = 1);

/// Saves an 8-bit RGBA or grey+alpha PNG from raw bytes (bands 2 or 4).
void save_png_bands(const std::filesystem::path& path, int width, int height, int bands,
                    const std::string& bytes, bool sixteen_bit = false);

/// A one-page PDF with the given media box in points, white, with a filled rectangle given in
/// points from the top-left corner.
void write_pdf_page(const std::filesystem::path& path, double width_pt, double height_pt,
                    std::array<double, 4> rect_pt, std::array<double, 3> rgb);

/// The bytes of a PNG whose header announces width × height pixels but holds almost no data.
std::string forged_png(std::uint32_t width, std::uint32_t height);

/// Eight blocks of 8 × 8 pixels in a 4 × 2 grid, each its own flat colour (orientation checks).
RgbImage block_pattern();
/// Colour of block (column, row) of `block_pattern`.
std::array<int, 3> block_colour(int column, int row);

/// Largest channel difference between pixel (x, y) of `image` and `rgb`.
int colour_distance(const RgbImage& image, int x, int y, std::array<int, 3> rgb);

}  // namespace velmora::testing
