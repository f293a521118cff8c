// The QR code image of the check page: the text's UTF-8 bytes encoded with error correction
// level M, a quiet zone of four modules, scaled by nearest neighbour so the image is exactly the
// requested number of pixels wide and high (black modules on white).
//
// No shared state; any thread. Never throws: text too long for a QR code, a size below 1 or an
// encoder failure gives no image, and the check page is drawn without the code.
#pragma once

#include <optional>
#include <string>

#include "image/rgb_image.h"

namespace velmora {

inline constexpr int QR_DEFAULT_SIZE = 220;
inline constexpr int QR_QUIET_MODULES = 4;

/// The QR code of `text`, `size_px` × `size_px` pixels, or absent.
std::optional<RgbImage> qr_image(const std::string& text, int size_px = QR_DEFAULT_SIZE);

}  // namespace velmora
