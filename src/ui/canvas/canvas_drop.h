// What a drop on the page canvas carries: the dropped files that still exist as regular files, or
// else the first image data in the order TIFF, PNG, JPEG, GIF as one blob. Folders, remote
// addresses and files gone since the drag started are left out.
//
// Main thread (it reads a QMimeData). Nothing here throws.
#pragma once

#include <QByteArray>
#include <string>
#include <vector>

class QMimeData;

namespace velmora {

struct CanvasDrop {
  std::vector<std::string> paths;  ///< UTF-8
  std::vector<QByteArray> blobs;   ///< at most one
  bool empty() const { return paths.empty() && blobs.empty(); }
};

/// The drag offers something the canvas may take: file addresses or one of the image types.
bool canvas_accepts(const QMimeData& mime);
/// Reads a drop; an unreadable type is skipped and the next one tried.
CanvasDrop read_canvas_drop(const QMimeData& mime);

}  // namespace velmora
