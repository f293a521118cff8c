// The two small fingerprints used to find near-duplicate screenshots: a 64-bit difference hash
// (`phash` of an item) and a 16 × 16 grey signature (`sig` of an item, stored as Base64).
//
// Pure functions, no shared state. None of them throws: on failure each returns its neutral value
// (hash 0, empty signature, distance 64 or 255.0).
#pragma once

#include <cstdint>
#include <vector>

#include "core/tunables.h"
#include "image/box_resample.h"
#include "image/rgb_image.h"

namespace velmora {

/// dHash: grey, box-reduced to 9 × 8; per row, one bit per adjacent pair, 1 when the right pixel
/// is brighter; rows top to bottom, the first bit the most significant. 0 on failure.
std::uint64_t perceptual_hash(const RgbImage& image);
/// The same of an image already made grey (`to_grey`), so one conversion serves both fingerprints.
std::uint64_t perceptual_hash(const GreyImage& grey);
/// Number of differing bits (0..64).
int hash_distance(std::uint64_t a, std::uint64_t b);

/// Grey, box-reduced to side × side, the bytes row by row; empty on failure or side < 1.
std::vector<std::uint8_t> image_signature(const RgbImage& image, int side = SIGNATURE_SIDE);
std::vector<std::uint8_t> image_signature(const GreyImage& grey, int side = SIGNATURE_SIDE);
/// Mean absolute byte difference (0 identical .. 255); 255.0 when either is empty or the lengths
/// differ.
double signature_distance(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

}  // namespace velmora
