// The undo history: each step holds the whole project before a command (its map form) and the
// files the command moved to the Trash, which undo brings back. Main thread only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/records.h"

namespace velmora {

/// Entries the undo history keeps; pushing one more drops the oldest.
inline constexpr std::size_t UNDO_LIMIT = 50;
/// Characters of an undo label shown on its button; a longer one shows one less and "…".
inline constexpr std::size_t UNDO_TITLE_CHARS = 7;

/// A file a command moved to the Trash: where it was and where the Trash put it.
struct TrashedFile {
  std::string path;
  std::string in_trash;
};

/// One step of the undo history: what the command was called and the whole project before it,
/// and the files the command moved to the Trash (undo brings them back).
struct UndoEntry {
  std::string label;
  Json state;  ///< the project's map form
  std::vector<TrashedFile> trashed = {};
};

struct UndoHistory {
  std::vector<UndoEntry> undo_stack;
  std::vector<UndoEntry> redo_stack;
};

}  // namespace velmora
