/*
 * Chooses a cairo font face for each character of an OFD font: the embedded file first, then an
 * installed font of the same family or name, then one shared fallback. `face_of` builds a `Face`
 * per font ID on first use and caches it, and `face_for` and `advance` apply the same coverage
 * test, so a glyph and its width come from the same font. The caches have no lock, so a `FontSet`
 * must not be used by two threads at once. It also keeps references to the archive and document,
 * which must outlive it.
 */
#include "ofd/ofd_fonts.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "core/logging.h"
#include "core/text_utf8.h"
#include "output/cjk_fonts.h"

namespace velmora::ofd {

namespace {

// Size at which the unit fonts are opened for coverage tests and advances; advances scale.
constexpr int PROBE_SIZE = 64;

std::string lower_ascii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// `handle` is null when FreeType could not start, and users must check for that. It is held
// through a shared pointer so that the library closes only after the last face made from it.
struct FtLibrary {
  FT_Library handle = nullptr;
  FtLibrary() {
    if (FT_Init_FreeType(&handle) != 0) handle = nullptr;
  }
  ~FtLibrary() {
    if (handle) FT_Done_FreeType(handle);
  }
};

// An embedded face: FreeType reads the font bytes in place for as long as the face lives, and
// cairo may keep the face past the FontSet, so the bytes, the face and the library go together.
struct MemoryFace {
  std::shared_ptr<FtLibrary> library;
  std::string bytes;
  FT_Face face = nullptr;
  // The face is closed in the body, before the members are destroyed in reverse order: first
  // `bytes`, which the face reads from, then this face's share of the library.
  ~MemoryFace() {
    if (face) FT_Done_Face(face);
  }
};

// Cairo identifies user data by the address of the key, so its contents don't matter but there
// must be just this one object.
const cairo_user_data_key_t MEMORY_FACE_KEY{};

// Cairo calls this when the last reference to the font face is dropped, which may be after the
// `FontSet` has gone.
void destroy_memory_face(void* data) { delete static_cast<MemoryFace*>(data); }

/// A face with a scaled font for coverage and advance queries.
struct Face {
  cairo_font_face_t* face = nullptr;
  cairo_scaled_font_t* probe = nullptr;
  FontSource source = FontSource::fallback;
  std::map<char32_t, bool> covers;

  // Answers are cached per character, failures included. Without a probe it claims coverage, but
  // `face_for` and `advance` ask only when `face` is set, and `make_face` sets both pointers or
  // neither.
  bool has(char32_t code) {
    if (!probe) return true;
    if (auto it = covers.find(code); it != covers.end()) return it->second;
    const std::string text = to_utf8(std::u32string(1, code));
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    bool found = false;
    if (cairo_scaled_font_text_to_glyphs(probe, 0, 0, text.data(), static_cast<int>(text.size()), &glyphs, &count,
                                         nullptr, nullptr, nullptr) == CAIRO_STATUS_SUCCESS) {
      // Glyph index 0 is the font's "missing glyph" box, so it counts as not covered.
      found = count > 0 && glyphs[0].index != 0;
      cairo_glyph_free(glyphs);
    }
    covers[code] = found;
    return found;
  }

  // The width for a font size of 1, to be multiplied by the real size: a full-width character
  // advancing 64 units at the probe size gives 1.0. It is 0 when there is no probe or the
  // conversion fails.
  double advance(char32_t code) {
    if (!probe) return 0.0;
    const std::string text = to_utf8(std::u32string(1, code));
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    double width = 0.0;
    if (cairo_scaled_font_text_to_glyphs(probe, 0, 0, text.data(), static_cast<int>(text.size()), &glyphs, &count,
                                         nullptr, nullptr, nullptr) == CAIRO_STATUS_SUCCESS) {
      cairo_text_extents_t extents{};
      cairo_scaled_font_glyph_extents(probe, glyphs, count, &extents);
      width = extents.x_advance / PROBE_SIZE;
      cairo_glyph_free(glyphs);
    }
    return width;
  }
};

// Takes over the caller's reference to `face`: it is either kept in the result or destroyed here,
// so the caller must not release it. On failure both pointers in the result are null.
Face make_face(cairo_font_face_t* face, FontSource source) {
  Face out;
  out.source = source;
  // Cairo reports errors through an object in an error state, not a null pointer, so the status
  // has to be tested too.
  if (!face || cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
    if (face) cairo_font_face_destroy(face);
    return out;
  }
  cairo_matrix_t size, identity;
  cairo_matrix_init_scale(&size, PROBE_SIZE, PROBE_SIZE);
  cairo_matrix_init_identity(&identity);
  cairo_font_options_t* options = cairo_font_options_create();
  // With metric hinting, advances could be rounded to whole pixels at size 64 and would no longer
  // scale: 35.5 / 64 is 0.555, but a rounded 36 / 64 is 0.5625.
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_scaled_font_t* probe = cairo_scaled_font_create(face, &size, &identity, options);
  cairo_font_options_destroy(options);
  if (cairo_scaled_font_status(probe) != CAIRO_STATUS_SUCCESS) {
    cairo_scaled_font_destroy(probe);
    cairo_font_face_destroy(face);
    return out;
  }
  out.face = face;
  out.probe = probe;
  return out;
}

// A plain function and not a destructor, because `Face` is copied by value and its copies share
// the same pointers. Only the copy kept in `Faces` may be released.
void release(Face& f) {
  if (f.probe) cairo_scaled_font_destroy(f.probe);
  if (f.face) cairo_font_face_destroy(f.face);
  f.probe = nullptr;
  f.face = nullptr;
}

/// The face of a font file on disk, opened through the CJK font module's per-thread faces.
cairo_font_face_t* file_face(const std::string& path, int index) {
  const auto font = open_font(FontFace{path, index}, PROBE_SIZE);
  if (!font || font->builtin) return nullptr;
  // The scaled font only lends its face, so a reference is added for `make_face` to own.
  return cairo_font_face_reference(cairo_scaled_font_get_font_face(font->get()));
}

}  // namespace

std::optional<std::pair<std::string, int>> system_font_for_family(const std::string& family) {
  if (family.empty()) return std::nullopt;
  static std::mutex fontconfig;  // fontconfig's configuration is not safe to query from two threads
  std::lock_guard lock(fontconfig);
  if (!FcInit()) return std::nullopt;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return std::nullopt;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  // Fontconfig answers with the nearest font it has, even when the family is not installed, so a
  // match alone proves nothing and the family names are compared below.
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return std::nullopt;
  std::optional<std::pair<std::string, int>> found;
  const std::string wanted = lower_ascii(family);
  FcChar8* name = nullptr;
  // One font may list several family names, for example in different languages; any of them may
  // match, ignoring ASCII case.
  for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (lower_ascii(reinterpret_cast<const char*>(name)) != wanted) continue;
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
      // The path is copied because its characters belong to `match`, which is destroyed below.
      found = std::make_pair(std::string(reinterpret_cast<const char*>(file)), index);
    }
    break;
  }
  FcPatternDestroy(match);
  return found;
}

struct FontSet::Faces {
  const Archive& archive;
  const Document& doc;
  std::shared_ptr<FtLibrary> library;
  std::map<std::string, Face> by_id;
  std::optional<Face> fallback;

  Faces(const Archive& a, const Document& d) : archive(a), doc(d) {}
  ~Faces() {
    for (auto& [id, face] : by_id) release(face);
    if (fallback) release(*fallback);
  }

  // Built on first need and then shared by all font IDs. The toy sans-serif steps in when no CJK
  // font is found or its file cannot be opened. If `make_face` rejects the chosen face, `face`
  // stays null and advances are 0.
  Face& fallback_face() {
    if (fallback) return *fallback;
    cairo_font_face_t* face = nullptr;
    if (const auto cjk = cjk_font_path()) face = file_face(cjk->path, cjk->index);
    if (!face) face = cairo_toy_font_face_create("sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    fallback = make_face(face, FontSource::fallback);
    return *fallback;
  }

  // Returns a new reference, or null when the font is not embedded or cannot be used, in which
  // case `face_of` goes on to installed fonts. A damaged font file therefore never stops the
  // document.
  cairo_font_face_t* embedded_face(const FontResource& font) {
    if (font.file.empty() || !archive.contains(font.file)) return nullptr;
    try {
      auto owner = std::make_unique<MemoryFace>();
      owner->bytes = archive.read(font.file);
      if (!library) library = std::make_shared<FtLibrary>();
      if (!library->handle) return nullptr;
      owner->library = library;
      if (FT_New_Memory_Face(library->handle, reinterpret_cast<const FT_Byte*>(owner->bytes.data()),
                             static_cast<FT_Long>(owner->bytes.size()), 0, &owner->face) != 0) {
        owner->face = nullptr;
        return nullptr;
      }
      cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(owner->face, 0);
      if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS ||
          cairo_font_face_set_user_data(face, &MEMORY_FACE_KEY, owner.get(), destroy_memory_face) !=
              CAIRO_STATUS_SUCCESS) {
        // The cairo face goes first; `owner` is destroyed on return and closes the FreeType face
        // beneath it.
        cairo_font_face_destroy(face);
        return nullptr;
      }
      // Cairo now owns the `MemoryFace` and will delete it through `destroy_memory_face`; keeping
      // it in `owner` as well would free it twice.
      owner.release();
      return face;
    } catch (const std::exception& e) {
      get_logger("ofd")->debug("embedded font {} not used: {}", font.file, e.what());
      return nullptr;
    }
  }

  // An ID that is unknown or yields no face is cached with a null `face`, so the costly search is
  // not repeated for each character. The returned reference stays valid as more IDs are added,
  // since map insertion does not move elements.
  Face& face_of(const std::string& id) {
    if (auto it = by_id.find(id); it != by_id.end()) return it->second;
    Face made;
    if (const auto res = doc.fonts.find(id); res != doc.fonts.end()) {
      if (cairo_font_face_t* face = embedded_face(res->second)) made = make_face(face, FontSource::embedded);
      if (!made.face)
        for (const std::string& family : {res->second.family, res->second.name})
          if (const auto file = system_font_for_family(family)) {
            made = make_face(file_face(file->first, file->second), FontSource::system);
            if (made.face) break;
          }
    }
    return by_id.emplace(id, made).first->second;
  }
};

FontSet::FontSet(const Archive& archive, const Document& doc) : faces_(std::make_unique<Faces>(archive, doc)) {}

FontSet::~FontSet() = default;

// Falls back per character, so one run of text can mix two faces. The fallback's own coverage is
// not tested, and the result is null if no fallback face could be made.
cairo_font_face_t* FontSet::face_for(const std::string& font_id, char32_t code) {
  Face& face = faces_->face_of(font_id);
  if (face.face && face.has(code)) return face.face;
  return faces_->fallback_face().face;
}

double FontSet::advance(const std::string& font_id, char32_t code) {
  Face& face = faces_->face_of(font_id);
  if (face.face && face.has(code)) return face.advance(code);
  return faces_->fallback_face().advance(code);
}

FontSource FontSet::source_of(const std::string& font_id) {
  const Face& face = faces_->face_of(font_id);
  // `source` may read `system` even when opening the file failed, so it counts only together with
  // a non-null `face`. The answer is for the font as a whole; single characters may still come
  // from the fallback.
  return face.face ? face.source : FontSource::fallback;
}

}  // namespace velmora::ofd
