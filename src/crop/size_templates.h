// Size templates: crop rectangles remembered per exact pixel size in "sizes.json" of the
// app-support folder. Every screenshot of exactly the same size then gets the same crop, guarded
// so that a template taken from a short screenshot never cuts detail lines off a longer one.
//
// The functions live in `velmora::size_templates` because their short names (remember, forget,
// rows) are used by other subsystems too.
//
// Thread rules: reading and rewriting the file take one process-wide mutex, so a remember or
// forget (read, change, rewrite) is never interleaved with another. Callers that loop pass one
// loaded map instead of re-reading the file. Throws: only `save_templates` and the functions that
// save (`remember`, `forget_key`, `forget`) let the atomic writer's errors through (the old file
// stays intact). Reading never fails; guard and trim fall back to the less aggressive rectangle.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"
#include "image/rgb_image.h"

namespace velmora::size_templates {

struct SizeTemplate {
  RatioRect rect{};
  std::string kind;           ///< type name given when remembering, else the item's kind
  std::string name;           ///< the item's kind when remembered (display name)
  int count = 0;              ///< items of this size in the batch when remembered
  std::string remembered_at;  ///< local time "%Y-%m-%d %H:%M"
  std::string sample;         ///< path of the item it was taken from
  bool operator==(const SizeTemplate&) const = default;
};

/// Size key → template.
using SizeTemplateMap = std::map<std::string, SizeTemplate>;
using OptionalPath = std::optional<std::filesystem::path>;

/// app support / "sizes.json", resolved at call time.
std::filesystem::path sizes_file();

/// "%dx%d" of the sizes rounded half to even; empty for a non-positive or non-finite size.
std::string size_key(double width, double height);
/// The same from a text such as "1264 × 2800": spaces removed, split at the first of the
/// separators x, X, ×, *, ＊ that occurs; empty without a separator or readable numbers.
std::string size_key(std::string_view text);

/// Left and top clamped to 0..0.99, right to left+0.01..1, bottom to top+0.01..1, all rounded to
/// 6 decimals; absent when the value is not a list of four finite numbers.
std::optional<RatioRect> normalize_rect(const Json& value);
std::optional<RatioRect> normalize_rect(const RatioRect& rect);

/// The stored templates; empty for a missing file; empty plus the console line
/// "读取尺寸模板失败（忽略）：…" for an unreadable or malformed one. Bad entries are dropped.
SizeTemplateMap load_templates(const OptionalPath& path = std::nullopt);
/// Rewrites the whole file as {"version": 1, "sizes": …}.
void save_templates(const SizeTemplateMap& templates, const OptionalPath& path = std::nullopt);

/// Normalised rectangle stored for exactly width × height, or absent.
std::optional<RatioRect> match_template(int width, int height, const SizeTemplateMap* templates = nullptr,
                                        const OptionalPath& path = std::nullopt);
std::optional<RatioRect> template_for(const ShotItem& item, const SizeTemplateMap* templates = nullptr,
                                      const OptionalPath& path = std::nullopt);

struct RememberOptions {
  std::string kind;                       ///< type name to store; the item's kind when empty
  int count = 0;                          ///< items of this size in the batch
  SizeTemplateMap* templates = nullptr;   ///< map to update and save; the file's when null
  OptionalPath path;                      ///< file; sizes_file() when absent
};
/// Stores the item's current `rect` for its size (replacing any entry) and saves. The size key,
/// or absent when the item has no valid size or no valid `rect`.
std::optional<std::string> remember(const ShotItem& item, const RememberOptions& options = {});

/// Removes the entry and saves; false when there was none (nothing is written then).
bool forget_key(const std::string& key, SizeTemplateMap* templates = nullptr, const OptionalPath& path = std::nullopt);
bool forget(int width, int height, SizeTemplateMap* templates = nullptr, const OptionalPath& path = std::nullopt);

struct ApplyOptions {
  const SizeTemplateMap* templates = nullptr;  ///< the file's when null
  OptionalPath path;
  const CropConfig* crop = nullptr;  ///< when given: content tolerance and trailing blank trim
  const RgbImage* image = nullptr;   ///< the item's decoded image, when the caller has it
};
/// When a template matches the item's size: guard it against the automatic crop, trim trailing
/// blank rows (with a crop configuration), then set `rect`, `size_remembered` true and `learned`
/// false. True when applied. `auto_rect` is never changed.
bool apply_to_item(ShotItem& item, const ApplyOptions& options = {});

struct ApplyToItemsOptions {
  const SizeTemplateMap* templates = nullptr;
  std::optional<std::string> exclude_path;  ///< the item the template was just taken from
  bool only_untouched = true;               ///< skip items with `manual` set
  OptionalPath path;
};
/// The stored rectangle of width × height applied exactly (no guard) to every item of that size
/// whose `rect` differs; the number changed.
int apply_to_items(std::vector<ShotItem>& items, int width, int height, const ApplyToItemsOptions& options = {});

/// `apply_to_item` (without crop configuration) for every item, manual ones only when asked;
/// the number applied; nothing without templates.
int apply_all(std::vector<ShotItem>& items, const SizeTemplateMap* templates = nullptr, bool include_manual = false,
              const OptionalPath& path = std::nullopt);

/// One line of the template dialog.
struct TemplateRow {
  std::string size;
  std::string name;  ///< the entry's name, else its kind, else empty
  std::string kind;
  RatioRect rect{};
  int count = 0;
  std::string remembered_at;
  std::string sample;
};
/// Rows sorted by count (descending), then size key.
std::vector<TemplateRow> rows(const SizeTemplateMap* templates = nullptr, const OptionalPath& path = std::nullopt);
/// Number of items whose size key is `key`.
int affected(const std::vector<ShotItem>& items, const std::string& key);
/// Usage text without templates, else two lines per row.
std::string summary_text(const SizeTemplateMap* templates = nullptr, const OptionalPath& path = std::nullopt);

/// Content of a strip of the full-resolution image: whether any row holds ink, and the share of
/// ink rows. Dense (true, 1) when anything fails.
struct StripStats {
  bool has_content = true;
  double ink_share = 1.0;
};
StripStats strip_stats(const RgbImage& image, double x0, double y0, double x1, double y1, double tolerance);

/// The template rectangle with every inward edge that would cut content returned to the
/// automatic one (bottom: unless the strip is a sparse footer). `image` may be null (loaded from
/// the item's path). Unchanged without `auto_rect`, path or inward edge, or on any failure.
RatioRect guard_template(const ShotItem& item, const RatioRect& rect, const RgbImage* image, double tolerance);

}  // namespace velmora::size_templates
