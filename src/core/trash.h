// Moving files to the desktop's Trash and back, following the freedesktop.org Trash rules,
// so that file managers show, restore and empty what the program moved there.
//
// A file goes to the home Trash ($XDG_DATA_HOME/Trash, else ~/.local/share/Trash) when it lies on
// the same file system, else to the Trash at the top of its own file system ($topdir/.Trash/$uid
// when an administrator made one, else $topdir/.Trash-$uid). It is never copied across file
// systems and never put in a folder relative to the working directory: when no Trash can take it,
// it stays where it is and the result says why. Thread-safe (no shared state); never throws.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

namespace velmora {

struct TrashResult {
  bool moved = false;
  /// Where the file now lies (…/files/<name>) when moved.
  std::filesystem::path in_trash;
  /// Its record (…/info/<name>.trashinfo) when moved.
  std::filesystem::path info_file;
  /// Why the file stayed where it was, in words for the user, when not moved.
  std::string reason;
};

/// The home Trash folder: $XDG_DATA_HOME/Trash (an absolute XDG_DATA_HOME only), else
/// $HOME/.local/share/Trash; empty when neither can be told.
std::filesystem::path home_trash_dir();

/// Moves `path` (a file or folder) to the Trash, with an info record holding its absolute path
/// (percent-encoded) and the deletion time (`when`, default now, local time). A name taken in the
/// Trash gets "_2", "_3", … before its extension.
TrashResult move_to_trash(const std::filesystem::path& path, std::optional<std::time_t> when = std::nullopt);

/// Brings a trashed file back to `original` (never over a file that has taken its place) and
/// removes its info record. False with `reason` when it cannot.
bool restore_from_trash(const std::filesystem::path& in_trash, const std::filesystem::path& original,
                        std::string& reason);

/// `path` percent-encoded for a Path= line: every byte but letters, digits, "-._~/" as %XX.
std::string trash_path_encode(const std::string& path);

}  // namespace velmora
