/*
 * Answers two questions about a drag: a cheap check of the offered types while it hovers, and a
 * full read once it is dropped, where files win over image data.
 */
#include "ui/canvas/canvas_drop.h"

#include <QMimeData>
#include <QUrl>
#include <array>
#include <filesystem>

namespace velmora {

namespace {

constexpr std::array<const char*, 4> IMAGE_TYPES = {"image/tiff", "image/png", "image/jpeg", "image/gif"};

}  // namespace

bool canvas_accepts(const QMimeData& mime) {
  if (mime.hasUrls()) return true;
  for (const char* type : IMAGE_TYPES)
    if (mime.hasFormat(QString::fromLatin1(type))) return true;
  return false;
}

CanvasDrop read_canvas_drop(const QMimeData& mime) {
  CanvasDrop drop;
  try {
    for (const QUrl& url : mime.urls()) {
      if (!url.isLocalFile()) continue;
      const std::string path = url.toLocalFile().toStdString();
      std::error_code error;
      if (!path.empty() && std::filesystem::is_regular_file(std::filesystem::path(path), error))
        drop.paths.push_back(path);
    }
  } catch (...) {
    // Paths gathered before a failure are discarded too, so the image data gets its turn.
    drop.paths.clear();
  }
  if (!drop.paths.empty()) return drop;
  for (const char* type : IMAGE_TYPES) {
    try {
      const QByteArray data = mime.data(QString::fromLatin1(type));
      if (data.isEmpty()) continue;
      drop.blobs.push_back(data);
      // One picture may be offered in several encodings; stopping here keeps it from being added
      // twice.
      break;
    } catch (...) {
    }
  }
  return drop;
}

}  // namespace velmora
