#include "output/qr_image.h"

#include <qrencode.h>

#include <memory>
#include <vector>

namespace velmora {

namespace {

// Sides above this are refused: the check page never asks for more, and a damaged setting must
// not allocate gigabytes.
constexpr int MAX_QR_SIZE = 8192;

}  // namespace

std::optional<RgbImage> qr_image(const std::string& text, int size_px) {
  if (size_px < 1 || size_px > MAX_QR_SIZE) return std::nullopt;
  std::unique_ptr<QRcode, void (*)(QRcode*)> code(
      QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                        QR_ECLEVEL_M),
      &QRcode_free);
  if (!code || code->width <= 0) return std::nullopt;

  // The code with its quiet zone, one value per module (true = dark).
  const int modules = code->width + 2 * QR_QUIET_MODULES;
  std::vector<bool> dark(static_cast<std::size_t>(modules) * modules, false);
  for (int y = 0; y < code->width; ++y)
    for (int x = 0; x < code->width; ++x)
      if (code->data[y * code->width + x] & 1)
        dark[static_cast<std::size_t>(y + QR_QUIET_MODULES) * modules + x + QR_QUIET_MODULES] = true;

  RgbImage image(size_px, size_px);
  for (int y = 0; y < size_px; ++y) {
    const int my = static_cast<int>(static_cast<long long>(y) * modules / size_px);
    for (int x = 0; x < size_px; ++x) {
      const int mx = static_cast<int>(static_cast<long long>(x) * modules / size_px);
      if (dark[static_cast<std::size_t>(my) * modules + mx]) {
        std::uint8_t* p = image.at(x, y);
        p[0] = p[1] = p[2] = 0;
      }
    }
  }
  return image;
}

}  // namespace velmora
