// The fonts an OFD page draws with. A font resource is taken, in this order, from its embedded
// font file (FreeType, from the archive's bytes), from a system font of the same family name
// (fontconfig, only an exact family match: its nearest guess is often a face without Chinese),
// else the program's CJK font. A character the chosen face lacks is drawn with the CJK font.
//
// Thread rules: a FontSet belongs to the thread that renders one page and lives as long as that
// rendering; its FreeType faces are never handed to another thread. Nothing here throws: a font
// that cannot be opened is replaced by the fallback.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include <cairo.h>

#include "ofd/ofd_archive.h"
#include "ofd/ofd_document.h"

namespace velmora::ofd {

/// Where a font resource's face comes from.
enum class FontSource { embedded, system, fallback };

class FontSet {
public:
  FontSet(const Archive& archive, const Document& doc);
  ~FontSet();
  FontSet(const FontSet&) = delete;
  FontSet& operator=(const FontSet&) = delete;

  /// The face that draws `code` for the font resource `font_id` (unknown IDs take the fallback);
  /// null only when not even the rendering library's default font can be had.
  cairo_font_face_t* face_for(const std::string& font_id, char32_t code);
  /// Natural advance of `code` in that face at em size 1.
  double advance(const std::string& font_id, char32_t code);
  /// Where the face of a font resource came from.
  FontSource source_of(const std::string& font_id);

private:
  struct Faces;
  std::unique_ptr<Faces> faces_;
};

/// The file and face index of an installed font whose family name is exactly `family` (case
/// ignored); absent when the system has no such family.
std::optional<std::pair<std::string, int>> system_font_for_family(const std::string& family);

}  // namespace velmora::ofd
