// Keeping the user's hand work when the items are made afresh, and bringing dropped files into
// the source folder.
//
// A rescan builds new items from the folder; `merge_item_state` carries every field the item
// field table flags "carry" (crops, frames, pins, scales, subjects, enabled flags, ...) from the
// old item of the same path to the new one. The command line's `--keep-manual` does the same with
// the items of the project file saved by an earlier run (`keep_manual_state`).
//
// Dropped files are copied into the source folder under safe names that never clash with a file
// already there (`take_dropped_paths`); every copy goes through the atomic output.
//
// No shared state; any thread. Nothing here throws on bad input: failed copies fall back to the
// dropped file itself and unreadable project files are reported in the result.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"

namespace velmora {

/// Carries the hand work of `old_items` into `new_items` by path (a later old item with the same
/// path wins) and returns the number of new items that took state from an old one. When the new
/// scan read no amount but the old item had one, the amount, its text, confidence and direction
/// come back together, unless both items carry content digests that differ (the file was
/// replaced, so the old amount belongs to another voucher); so does a transfer time the new scan
/// did not read. Logs one information line when anything was carried.
int merge_item_state(const std::vector<ShotItem>& old_items, std::vector<ShotItem>& new_items);

/// The stem of a dropped file with the name parts that earlier drops and chat programs put in
/// front removed ("拖入_20260911_164120_01_账单" → "账单"); "微信拖入" when nothing is left.
std::string clean_drop_stem(const std::string& stem);

/// The paths to import for dropped files, in order, skipping paths that are not files. With a
/// target folder (created when missing) each file is copied there under a free, safe name
/// (extension in lower case, ".png" without one), keeping its modification time and permissions;
/// a failed copy takes the dropped file where it lies. Without a folder the paths are taken as
/// they are.
std::vector<std::filesystem::path> take_dropped_paths(const std::vector<std::filesystem::path>& paths,
                                                      const std::optional<std::filesystem::path>& folder);

/// Saves image data that comes without a file (a picture dragged out of a chat window) as a PNG in
/// `folder` (the desktop when empty; created when missing), named after `name` with drop
/// prefixes and unsafe characters removed (at most 30 characters, "微信拖入" when nothing is
/// left), "_" and the local time stamp "%Y%m%d_%H%M%S", numbered "_2", "_3", ... when taken.
/// Absent for no bytes, data that is not a supported image, an image above the decoding pixel
/// limit, or a failed write (nothing is left behind).
std::optional<std::filesystem::path> save_image_data(std::string_view bytes, const std::filesystem::path& folder,
                                                     const std::string& name = "");

/// The project file that `--save-project` writes for a batch: out_dir / (pdf_name + ".vmproj.json").
std::filesystem::path saved_project_path(const std::filesystem::path& out_dir, const std::string& pdf_name);

/// Outcome of reusing a saved project's hand work.
struct KeepManualResult {
  std::filesystem::path file;  ///< the project file looked for
  bool loaded = false;         ///< the file existed and was read
  int merged = 0;              ///< items that took state from it
  std::string error;           ///< why it was not read (empty when missing or read)
};

/// Reads the project file at `project_file` and merges its items' hand work into `items` with
/// `merge_item_state`; crops that were not adjusted by hand (`manual` false) keep this scan's
/// detection, so changed crop options still apply to them. A missing file merges nothing and leaves `error` empty; a file that cannot
/// be read merges nothing and says why in `error`.
KeepManualResult keep_manual_state(std::vector<ShotItem>& items, const std::filesystem::path& project_file);

}  // namespace velmora
