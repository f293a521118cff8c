// The crop editor's working state: split detections found (and the one running beside the
// window), previews loading beside it, the open arrow-key series, the drag in progress and the
// "看原图" popup. Main thread only, except `split_thread` and `preview_thread`, which read copied
// paths (and the source images under their own lock) and answer through the event loop.
#pragma once

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "crop/long_split.h"
#include "ui/crop_editor/source_images.h"

class QTimer;

namespace velmora {

/// Split detections kept by the crop editor.
inline constexpr std::size_t SPLIT_CACHE_KEPT = 64;
/// Arrow-key nudges closer together than this are one undo step and one learning sample.
inline constexpr double NUDGE_SERIES_SECONDS = 0.8;
/// Items after and before the current one whose previews are loaded in advance.
inline constexpr int PREVIEWS_AHEAD = 2;
inline constexpr int PREVIEWS_BEHIND = 1;

/// What split detection found for one source image: parts (cuts + 1) and the amounts read.
struct SplitInfo {
  int parts = 1;
  std::string summary;
};

/// The crop flags of the current drag's item before the drag marked it manual.
struct CropDragStart {
  std::string path;
  bool manual = false;
  bool learned = false;
  bool size_remembered = false;
};

struct CropEditorState {
  /// At most SPLIT_CACHE_KEPT entries keyed by (path, modification time), oldest dropped first.
  std::list<std::pair<SourceKey, SplitInfo>> split_cache;
  /// Reads the positioned lines split detection and the split look at; without it text
  /// recognition does when the window reads text, and without either nothing is ever split.
  TextLineReader split_reader;
  /// Seconds on a steady clock; nudge coalescing reads it (tests step it by hand).
  std::function<double()> clock;
  /// An arrow-key series is open: it has its undo step and teaches the profile when it closes.
  bool nudge_undo_open = false;
  double nudge_last = 0;
  QTimer* nudge_timer = nullptr;
  std::optional<CropDragStart> drag_start;
  /// The "看原图" popup while it shows.
  QPointer<QWidget> original_popup;
  // One split detection at a time; the item asked for meanwhile waits its turn (only the latest).
  std::thread split_thread;
  bool split_running = false;
  std::optional<std::pair<SourceKey, std::filesystem::path>> split_wanted;
  // Previews are loaded beside the window, one file after another: the current item's first when
  // the view shows its stand-in, then its neighbours, so that stepping finds them ready. A request
  // while loading replaces the waiting one and stops the running one after its file.
  std::thread preview_thread;
  bool preview_loading = false;
  std::vector<SourceKey> previews_wanted;
  std::shared_ptr<std::atomic<bool>> preview_stop;
  /// The item whose list thumbnail stands in for its preview until the loader brings it.
  std::optional<SourceKey> stand_in;
};

}  // namespace velmora
