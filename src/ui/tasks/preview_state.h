// The page preview's working state: whether it is out of date, running or wanted again, the last
// preview's pages and the project snapshot their plans point into, and where the canvas scrolls
// once the next preview arrives. Main thread only; the preview worker gets its own snapshot.
#pragma once

#include <QImage>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/records.h"

class QTimer;

namespace velmora {

struct PreviewState {
  /// The preview no longer matches the project.
  bool dirty = true;
  bool running = false;
  /// Asked for again while one runs: it starts once the running one is done.
  bool pending = false;
  /// The last preview's pages, as the canvas shows them.
  std::vector<QImage> pages;
  /// The project the pages' plans point into.
  std::shared_ptr<const Project> snapshot;
  /// Where the canvas scrolls after the next preview: an item's path, or a page.
  std::optional<std::string> pending_scroll_item;
  std::optional<int> pending_scroll_page;
  /// Coalesces the change handlers' requests into one rendering.
  QTimer* timer = nullptr;
};

}  // namespace velmora
