// The one system font that draws every piece of Chinese text the program renders into images
// (page captions, titles, totals, the PDF's text strips, invoice cards): found once per process,
// handed out by pixel size as cairo scaled fonts, and used to measure text widths.
//
// Threads: the face is resolved once per process under the C++ static-initialisation lock. Fonts
// are cached per thread, and each thread opens its own FreeType face, so no FreeType face is ever
// used by two threads; use a font on the thread that got it. Nothing here throws.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <cairo.h>

namespace velmora {

/// A face inside a font file: the file and the face's index within a collection (.ttc).
struct FontFace {
  std::string path;
  int index = 0;
  bool operator==(const FontFace&) const = default;
};

/// A font at one pixel size (em size in pixels), ready for cairo_set_scaled_font.
struct Font {
  std::shared_ptr<cairo_scaled_font_t> scaled;
  int pixel_size = 0;
  /// Set when the CJK face was not available and the rendering library's default font serves.
  bool builtin = false;
  cairo_scaled_font_t* get() const { return scaled.get(); }
};

/// The fixed search list: the macOS files first, then the usual Linux CJK files.
std::vector<FontFace> cjk_font_candidates();
/// fontconfig's best match for "sans-serif:lang=zh-cn" when it covers Chinese characters.
std::optional<FontFace> fontconfig_cjk_face();
/// The first candidate whose file exists and opens at 16 px; candidates that fail are passed over.
std::optional<FontFace> first_usable_face(const std::vector<FontFace>& candidates);
/// The CJK face of this process: the fixed list, then fontconfig. Searched once; the outcome,
/// "none found" included, is kept for the life of the process.
std::optional<FontFace> cjk_font_path();
/// How often this process has searched for the CJK face (0 before the first use, then 1).
int cjk_font_searches();

/// Opens `face` at `pixel_size` on the calling thread, uncached; without a face, or when it fails
/// to open, the rendering library's default sans-serif font. Absent when even that fails or the
/// size is below 1.
std::optional<Font> open_font(const std::optional<FontFace>& face, int pixel_size);
/// The CJK font at `pixel_size`, cached per thread by size; falls back like `open_font`.
/// A failed lookup is not cached.
std::optional<Font> get_font(int pixel_size);

/// Width of one line of text in whole pixels: 0 for empty text; else the font's advance length,
/// truncated; else the right edge of the text's ink; else 8 px per character (also without a font).
int text_width(std::string_view text, const std::optional<Font>& font);

}  // namespace velmora
