// Base64 (standard alphabet, padded) for the grey signatures stored in items and caches.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

std::string base64_encode(const std::vector<std::uint8_t>& bytes);
/// The decoded bytes; absent for text that is not valid Base64.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace velmora
