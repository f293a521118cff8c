/*
 * Finds one font face that can draw Chinese, turns it into cairo fonts at given pixel sizes and
 * measures text with them. The search result is shared by the process, while the FreeType library,
 * the opened faces and the fonts cached by size belong to each thread. `get_font` tries the cache
 * and then `open_font`, which opens the face through `ThreadFonts::face_for` and sizes it with
 * `scaled_font`, or falls back to cairo's own sans-serif. Ownership is chained from cairo face to
 * FreeType face to library, so they are released in that order.
 */
#include "output/cjk_fonts.h"

#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <utility>

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "core/text_utf8.h"

namespace velmora {

namespace {

constexpr int PROBE_PIXELS = 16;
constexpr char32_t CJK_PROBE_CHAR = U'\u4E2D';  // 中
constexpr int FALLBACK_CHAR_WIDTH = 8;

// Raised by each run of `search_cjk_face`; atomic because the search and the reader may be on
// different threads.
std::atomic<int> g_searches{0};

// One FreeType library per thread; faces opened from it keep it alive until cairo lets them go,
// which may happen after the thread has ended.
struct FtLibrary {
  FT_Library handle = nullptr;
  FtLibrary() {
    // A null handle marks a failed start; the destructor and `face_for` both test for it.
    if (FT_Init_FreeType(&handle) != 0) handle = nullptr;
  }
  ~FtLibrary() {
    if (handle) FT_Done_FreeType(handle);
  }
  // A copy would release the same FreeType library twice.
  FtLibrary(const FtLibrary&) = delete;
  FtLibrary& operator=(const FtLibrary&) = delete;
};

// Travels with a cairo face as its user data. The destructor body runs before the members go, so
// the face is closed while its library still exists; FT_Done_FreeType closes any faces left open,
// so the reverse order would leave `face` dangling.
struct FaceOwner {
  std::shared_ptr<FtLibrary> library;
  FT_Face face = nullptr;
  ~FaceOwner() {
    if (face) FT_Done_Face(face);
  }
};

// cairo identifies user data by the address of the key, not its content, so the key must be one
// object with static lifetime.
const cairo_user_data_key_t FACE_OWNER_KEY{};

void destroy_face_owner(void* data) { delete static_cast<FaceOwner*>(data); }

// Fonts of the calling thread: its FreeType library, the cairo faces made from it, and the
// `get_font` cache by pixel size.
struct ThreadFonts {
  std::shared_ptr<FtLibrary> library;
  std::map<std::pair<std::string, int>, cairo_font_face_t*> faces;
  std::map<int, Font> cache;

  // Gives up this thread's references only. A `Font` copied elsewhere keeps its cairo face, and
  // through it the `FaceOwner` and the library, alive.
  ~ThreadFonts() {
    cache.clear();
    for (auto& [key, face] : faces) cairo_font_face_destroy(face);
  }

  // The cairo face for `face` on this thread, or null when it cannot be opened.
  cairo_font_face_t* face_for(const FontFace& face) {
    const auto key = std::make_pair(face.path, face.index);
    if (auto it = faces.find(key); it != faces.end()) return it->second;
    // Made on first need. A library that failed to start stays here with a null handle, so this
    // thread does not try again.
    if (!library) library = std::make_shared<FtLibrary>();
    if (!library->handle) return nullptr;
    // Held by the unique_ptr until cairo takes over, so each early return below frees the FreeType
    // face and the library reference.
    auto owner = std::make_unique<FaceOwner>();
    owner->library = library;
    if (FT_New_Face(library->handle, face.path.c_str(), face.index, &owner->face) != 0) {
      owner->face = nullptr;
      return nullptr;
    }
    cairo_font_face_t* cface = cairo_ft_font_face_create_for_ft_face(owner->face, 0);
    if (cairo_font_face_status(cface) != CAIRO_STATUS_SUCCESS) {
      cairo_font_face_destroy(cface);
      return nullptr;
    }
    // cairo may keep the face after our last reference goes; it frees the FreeType face then.
    if (cairo_font_face_set_user_data(cface, &FACE_OWNER_KEY, owner.get(), destroy_face_owner) !=
        CAIRO_STATUS_SUCCESS) {
      // cairo did not take the owner, so it is still ours. The cairo face goes first, then the
      // FreeType face it uses when `owner` leaves scope.
      cairo_font_face_destroy(cface);
      return nullptr;
    }
    // cairo now deletes the owner through `destroy_face_owner`; keeping it here would delete it
    // twice. The map entry holds the one reference that ~ThreadFonts gives back.
    owner.release();
    faces.emplace(key, cface);
    return cface;
  }
};

ThreadFonts& thread_fonts() {
  thread_local ThreadFonts fonts;
  return fonts;
}

// Makes `face` usable at one size, which is carried by the font matrix while the device matrix
// stays the identity. The scaled font takes its own reference to `face`, so the caller may drop
// its own afterwards.
std::optional<Font> scaled_font(cairo_font_face_t* face, int pixel_size, bool builtin) {
  cairo_matrix_t font_matrix;
  cairo_matrix_t identity;
  cairo_matrix_init_scale(&font_matrix, pixel_size, pixel_size);
  cairo_matrix_init_identity(&identity);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  // Unhinted advances: widths scale with the size, and text measured is text drawn.
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_scaled_font_t* scaled = cairo_scaled_font_create(face, &font_matrix, &identity, options);
  cairo_font_options_destroy(options);
  // cairo reports failure through an error object and not a null pointer, so the status must be
  // asked, and the object is destroyed either way.
  if (cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS) {
    cairo_scaled_font_destroy(scaled);
    return std::nullopt;
  }
  Font font;
  font.scaled = std::shared_ptr<cairo_scaled_font_t>(scaled, cairo_scaled_font_destroy);
  font.pixel_size = pixel_size;
  font.builtin = builtin;
  return font;
}

// Tests a candidate with a throwaway library, leaving the thread's fonts untouched. Setting the
// size also rejects bitmap-only faces that have no strike at 16 px.
bool opens_at_probe_size(const FontFace& face) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(face.path, ec)) return false;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return false;
  FT_Face ft = nullptr;
  bool ok = FT_New_Face(library, face.path.c_str(), face.index, &ft) == 0;
  if (ok) ok = FT_Set_Pixel_Sizes(ft, 0, PROBE_PIXELS) == 0;
  // The face must be closed before the library it came from.
  if (ft) FT_Done_Face(ft);
  FT_Done_FreeType(library);
  return ok;
}

// fontconfig is asked only when the whole fixed list fails, and its answer has to pass the same
// opening test.
std::optional<FontFace> search_cjk_face() {
  g_searches.fetch_add(1);
  if (auto found = first_usable_face(cjk_font_candidates())) return found;
  if (auto matched = fontconfig_cjk_face()) return first_usable_face({*matched});
  return std::nullopt;
}

}  // namespace

std::vector<FontFace> cjk_font_candidates() {
  return {
      {"/System/Library/Fonts/PingFang.ttc", 0},
      {"/System/Library/Fonts/PingFang.ttc", 1},
      {"/System/Library/Fonts/Hiragino Sans GB.ttc", 0},
      {"/System/Library/Fonts/STHeiti Light.ttc", 0},
      {"/System/Library/Fonts/Supplemental/Songti.ttc", 0},
      {"/System/Library/Fonts/Supplemental/Arial Unicode.ttf", 0},
      {"/Library/Fonts/Arial Unicode.ttf", 0},
      {"/System/Library/Fonts/Supplemental/Songti.ttc", 3},
      // Linux: face 2 of the Noto CJK collection is Simplified Chinese.
      {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 2},
      {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 0},
      {"/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", 0},
      {"/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf", 0},
  };
}

std::optional<FontFace> fontconfig_cjk_face() {
  if (!FcInit()) return std::nullopt;
  FcConfig* config = nullptr;  // the process's current configuration
  std::optional<FontFace> found;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=zh-cn"));
  if (pattern) {
    // FcFontMatch expects both substitutions to have been applied to the pattern; without them the
    // configured aliases and defaults would not take part in the match.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    if (match) {
      FcChar8* file = nullptr;
      int index = 0;
      FcCharSet* charset = nullptr;
      // fontconfig always answers with something; only a face that covers Chinese will do.
      if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
          FcPatternGetCharSet(match, FC_CHARSET, 0, &charset) == FcResultMatch &&
          FcCharSetHasChar(charset, CJK_PROBE_CHAR)) {
        // A match without an index means the first face of the file.
        if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
        // `file` points into `match`, so the path is copied into the string before the pattern is
        // destroyed.
        found = FontFace{reinterpret_cast<const char*>(file), index};
      }
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
  }
  return found;
}

std::optional<FontFace> first_usable_face(const std::vector<FontFace>& candidates) {
  for (const auto& face : candidates)
    if (opens_at_probe_size(face)) return face;
  return std::nullopt;
}

std::optional<FontFace> cjk_font_path() {
  static const std::optional<FontFace> resolved = search_cjk_face();
  return resolved;
}

int cjk_font_searches() { return g_searches.load(); }

std::optional<Font> open_font(const std::optional<FontFace>& face, int pixel_size) {
  if (pixel_size < 1) return std::nullopt;
  // A face that cannot be opened or sized falls through to the default font, just like no face at
  // all.
  if (face) {
    if (cairo_font_face_t* cface = thread_fonts().face_for(*face))
      if (auto font = scaled_font(cface, pixel_size, false)) return font;
  }
  cairo_font_face_t* fallback =
      cairo_toy_font_face_create("sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  std::optional<Font> font;
  if (cairo_font_face_status(fallback) == CAIRO_STATUS_SUCCESS) font = scaled_font(fallback, pixel_size, true);
  // Right in both cases: a scaled font made from it holds its own reference.
  cairo_font_face_destroy(fallback);
  return font;
}

std::optional<Font> get_font(int pixel_size) {
  auto& cache = thread_fonts().cache;
  if (auto it = cache.find(pixel_size); it != cache.end()) {
    // A cairo error is permanent for the object, so a cached font that has failed is dropped and
    // opened afresh.
    if (cairo_scaled_font_status(it->second.get()) == CAIRO_STATUS_SUCCESS) return it->second;
    cache.erase(it);
  }
  auto font = open_font(cjk_font_path(), pixel_size);
  if (font) cache.emplace(pixel_size, *font);
  return font;
}

int text_width(std::string_view text, const std::optional<Font>& font) {
  if (text.empty()) return 0;
  // cairo refuses malformed UTF-8. The fallback counts the characters of the same cleaned text, so
  // 10 of them give 80 px.
  const std::string clean = valid_utf8(text);
  const int fallback = FALLBACK_CHAR_WIDTH * static_cast<int>(char_count(clean));
  if (!font || !font->get()) return fallback;
  cairo_scaled_font_t* scaled = font->get();
  // A null pointer asks cairo to allocate the glyphs; they are freed below before any of the later
  // returns.
  cairo_glyph_t* glyphs = nullptr;
  int count = 0;
  if (cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS) return fallback;
  const cairo_status_t status = cairo_scaled_font_text_to_glyphs(scaled, 0, 0, clean.data(),
                                                                 static_cast<int>(clean.size()), &glyphs, &count,
                                                                 nullptr, nullptr, nullptr);
  if (status != CAIRO_STATUS_SUCCESS) return fallback;
  cairo_text_extents_t extents{};
  cairo_scaled_font_glyph_extents(scaled, glyphs, count, &extents);
  cairo_glyph_free(glyphs);
  if (cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS) return fallback;
  // An advance of 41.9 gives 41.
  if (std::isfinite(extents.x_advance) && extents.x_advance >= 0) return static_cast<int>(extents.x_advance);
  // Distance from the origin to the right edge of the ink: a bearing of 1.5 and a width of 40 give
  // 41.5, returned as 41.
  const double right = extents.x_bearing + extents.width;
  if (std::isfinite(right) && right >= 0) return static_cast<int>(right);
  return fallback;
}

}  // namespace velmora
