/*
 * Shrinks an image to a tiny grey grid, then either packs brightness steps between neighbours into
 * 64 bits or returns the grid's bytes. The colour overloads convert to grey and hand over to the
 * grey ones; the distance functions compare two results of the same kind.
 */
#include "image/image_hash.h"

#include <bit>
#include <cstdlib>
#include <exception>

#include "image/box_resample.h"

namespace velmora {

std::uint64_t perceptual_hash(const RgbImage& image) {
  try {
    return image.empty() ? 0 : perceptual_hash(to_grey(image));
  } catch (const std::exception&) {
    return 0;
  }
}

std::uint64_t perceptual_hash(const GreyImage& grey) {
  try {
    // Nine columns give eight neighbour pairs per row, so eight rows fill the 64 bits exactly.
    const GreyImage small = box_resize(grey, 9, 8);
    std::uint64_t bits = 0;
    for (int y = 0; y < 8; ++y) {
      const std::uint8_t* row = small.pixels.data() + static_cast<std::size_t>(y) * 9;
      // A row starting 10, 20, 20, 5 yields 1, 0, 0. Equal neighbours give 0, so a flat image
      // hashes to 0, the same value as a failure.
      for (int x = 0; x < 8; ++x) bits = (bits << 1) | (row[x + 1] > row[x] ? 1u : 0u);
    }
    return bits;
  } catch (const std::exception&) {
    return 0;
  }
}

int hash_distance(std::uint64_t a, std::uint64_t b) { return std::popcount(a ^ b); }

std::vector<std::uint8_t> image_signature(const RgbImage& image, int side) {
  try {
    if (image.empty() || side < 1) return {};
    return image_signature(to_grey(image), side);
  } catch (const std::exception&) {
    return {};
  }
}

std::vector<std::uint8_t> image_signature(const GreyImage& grey, int side) {
  try {
    if (side < 1) return {};
    return box_resize(grey, side, side).pixels;
  } catch (const std::exception&) {
    return {};
  }
}

double signature_distance(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.empty() || b.empty() || a.size() != b.size()) return 255.0;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < a.size(); ++i) total += static_cast<std::uint64_t>(std::abs(int{a[i]} - int{b[i]}));
  return static_cast<double>(total) / static_cast<double>(a.size());
}

}  // namespace velmora
