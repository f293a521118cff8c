/*
 * Fits move_to_trash to one string that holds the new location or the reason.
 */
#include "ui/item_list/trash.h"

#include "core/trash.h"

namespace velmora {

bool trash_file(const std::string& path, std::string& result) {
  const TrashResult moved = move_to_trash(path);
  result = moved.moved ? moved.in_trash.string() : moved.reason;
  return moved.moved;
}

}  // namespace velmora
