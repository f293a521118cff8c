/*
 * Turns an accepted crop into a rule for other pictures with the same pixel dimensions, holding
 * rectangles as ratios of width and height. A size becomes a text key, the key finds an entry in a
 * map, and normalize_rect checks the rectangle both on loading and on lookup. Lookups use the
 * caller's map or a fresh load, while remember and forget_key run through with_templates, which
 * holds the mutex from load to save. apply_to_item matches, then guards against the automatic
 * crop, then trims blank rows, in that order, since the trim works on the guarded rectangle.
 * apply_to_items copies the stored rectangle without looking at pixels.
 */
#include "crop/size_templates.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "core/local_time.h"
#include "core/atomic_output.h"
#include "core/json_values.h"
#include "core/locations.h"
#include "core/logging.h"
#include "crop/auto_crop.h"
#include "crop/crop_analysis.h"
#include "image/image_loading.h"

namespace fs = std::filesystem;

namespace velmora::size_templates {

namespace {

// Slack, as a ratio, before an edge counts as lying inside the automatic one: 5.6 pixels on a
// height of 2800.
constexpr double EDGE_TOLERANCE = 0.002;
constexpr double INK_ROW = 0.002;
// The bottom strip stays cut off when it passes both this limit on its share of ink rows and
// FOOTER_HEIGHT, its height as a ratio of the whole image.
constexpr double FOOTER_INK_SHARE = 0.38;
constexpr double FOOTER_HEIGHT = 0.25;
// Stands in for CropConfig::ink_tol when no crop configuration is given.
constexpr double DEFAULT_CONTENT_TOLERANCE = 8.0;
constexpr double TRIM_TOLERANCE = 0.002;

// The mutex is not recursive, so code that already holds it must use load_unlocked and
// save_unlocked, not load_templates or save_templates. The function-local static is created on
// first use, which the language makes thread-safe.
std::mutex& file_mutex() {
  static std::mutex mutex;
  return mutex;
}

fs::path resolve(const OptionalPath& path) { return path ? *path : sizes_file(); }

// Gives six decimals, so 0.1234567 becomes 0.123457. apply_to_items compares rectangles with ==,
// which works best when both sides went through this rounding.
double round6(double v) { return std::nearbyint(v * 1e6) / 1e6; }

// A number is accepted as text and other types read as empty, so an odd descriptive field does not
// cost the entry its rectangle.
std::string text_field(const Json& entry, const char* key) {
  const auto it = entry.find(key);
  if (it == entry.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number()) return text_of_number(*it);
  return {};
}

int int_field(const Json& entry, const char* key) {
  const auto it = entry.find(key);
  if (it == entry.end()) return 0;
  if (it->is_number()) {
    const double d = it->get<double>();
    // The range test comes before the cast because converting a NaN or an out-of-range double to
    // int is undefined. The fraction is cut off: 12.9 gives 12.
    if (std::isfinite(d) && std::fabs(d) < 2e9) return static_cast<int>(d);
  }
  if (it->is_string()) {
    std::int64_t v = 0;
    if (parse_integer_text(it->get_ref<const std::string&>(), v) && v > -2000000000 && v < 2000000000) {
      return static_cast<int>(v);
    }
  }
  return 0;
}

SizeTemplateMap load_unlocked(const fs::path& file) {
  SizeTemplateMap out;
  std::error_code ec;
  // This check sits outside the try block, so it uses the error_code overload: a failed check
  // counts as a missing file instead of throwing.
  if (!fs::exists(file, ec)) return out;
  try {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("无法打开 " + file.string());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Json doc = parse_json(text);
    if (!doc.is_object()) throw std::runtime_error("不是 JSON 对象");
    const auto sizes = doc.find("sizes");
    // A document without a usable "sizes" object is treated as having no templates and is not
    // logged, unlike one that is not an object at all.
    if (sizes == doc.end() || !sizes->is_object()) return out;
    for (const auto& [key, entry] : sizes->items()) {
      if (!entry.is_object()) continue;
      const auto rect_it = entry.find("rect");
      if (rect_it == entry.end()) continue;
      const auto rect = normalize_rect(*rect_it);
      if (!rect) continue;
      SizeTemplate t;
      t.rect = *rect;
      t.kind = text_field(entry, "kind");
      t.name = text_field(entry, "name");
      t.count = int_field(entry, "count");
      t.remembered_at = text_field(entry, "remembered_at");
      t.sample = text_field(entry, "sample");
      // Keys are taken as written. match_template finds only those in the form size_key builds,
      // such as 1264x2800.
      out[key] = std::move(t);
    }
  } catch (const std::exception& error) {
    std::cerr << "读取尺寸模板失败（忽略）：" << error.what() << std::endl;
    get_logger("crop")->warn("size templates {} unreadable: {}", file.string(), error.what());
    // Returns a new map, not out, so a failure halfway through never yields a partial set.
    return {};
  }
  return out;
}

// The caller must hold file_mutex. The map replaces the whole content of the file, and a write
// error passes to the caller.
void save_unlocked(const SizeTemplateMap& templates, const fs::path& file) {
  Json sizes = Json::object();
  for (const auto& [key, t] : templates) {
    Json entry = Json::object();
    entry["rect"] = Json::array({t.rect[0], t.rect[1], t.rect[2], t.rect[3]});
    entry["kind"] = t.kind;
    entry["name"] = t.name;
    entry["count"] = t.count;
    entry["remembered_at"] = t.remembered_at;
    entry["sample"] = t.sample;
    sizes[key] = std::move(entry);
  }
  Json doc = Json::object();
  doc["version"] = 1;
  doc["sizes"] = std::move(sizes);
  atomic_write_text(file, dump_json(doc, 2));
}

/// Removes ASCII blanks and the ideographic space.
std::string without_spaces(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    // The ideographic space is three bytes in UTF-8: two are skipped here and the third by the
    // loop's own increment. Near the end substr just returns a shorter piece, which does not
    // match.
    if (text.substr(i, 3) == "\u3000") {
      i += 2;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

/// Modifies the given map, or the file's, under the file lock; saves when `change` says so.
template <typename Change>
auto with_templates(SizeTemplateMap* templates, const OptionalPath& path, Change change) {
  const fs::path file = resolve(path);
  std::lock_guard lock(file_mutex());
  // The lock stays held while change runs, so change must not lock again. A caller's map is used
  // as it stands without reading the file, so saving it drops entries that exist only in the file.
  if (templates != nullptr) return change(*templates, file);
  SizeTemplateMap loaded = load_unlocked(file);
  return change(loaded, file);
}

}  // namespace

fs::path sizes_file() { return app_support_dir() / "sizes.json"; }

std::string size_key(double width, double height) {
  if (!std::isfinite(width) || !std::isfinite(height)) return {};
  const double w = std::nearbyint(width);
  const double h = std::nearbyint(height);
  // Tests the rounded values, so a width of 0.4 has become 0 and gives no key. The upper limit
  // keeps the casts to long long in range.
  if (w <= 0 || h <= 0 || w > 1e9 || h > 1e9) return {};
  return std::to_string(static_cast<long long>(w)) + "x" + std::to_string(static_cast<long long>(h));
}

std::string size_key(std::string_view text) {
  const std::string clean = without_spaces(text);
  // The order of this list decides, not the position in the text. Once a separator is found, an
  // unreadable number on either side ends the search without trying the others. "1264 × 2800"
  // loses its spaces, splits at × and gives 1264x2800.
  for (const std::string_view sep : {"x", "X", "×", "*", "＊"}) {
    const auto at = clean.find(sep);
    if (at == std::string::npos) continue;
    double w = 0, h = 0;
    if (!parse_number_text(std::string_view(clean).substr(0, at), w)) return {};
    // Advances by the separator's byte length, since × and ＊ take more than one byte in UTF-8.
    if (!parse_number_text(std::string_view(clean).substr(at + sep.size()), h)) return {};
    return size_key(w, h);
  }
  return {};
}

std::optional<RatioRect> normalize_rect(const RatioRect& rect) {
  for (double v : rect) {
    // Must come before the clamping, which would let a NaN through.
    if (!std::isfinite(v)) return std::nullopt;
  }
  // The cap of 0.99 leaves room for the minimum extent of 0.01 and keeps the lower bound of the
  // later clamps from passing 1.0, which std::clamp does not allow. Reversed edges are not
  // swapped: left 0.5 with right 0.3 gives right 0.51.
  const double left = std::clamp(rect[0], 0.0, 0.99);
  const double top = std::clamp(rect[1], 0.0, 0.99);
  const double right = std::clamp(rect[2], left + 0.01, 1.0);
  const double bottom = std::clamp(rect[3], top + 0.01, 1.0);
  return RatioRect{round6(left), round6(top), round6(right), round6(bottom)};
}

std::optional<RatioRect> normalize_rect(const Json& value) {
  if (!value.is_array() || value.size() != 4) return std::nullopt;
  RatioRect rect{};
  for (std::size_t i = 0; i < 4; ++i) {
    // Numbers written as text are refused here, although int_field accepts them for the count.
    if (!value[i].is_number()) return std::nullopt;
    rect[i] = value[i].get<double>();
  }
  return normalize_rect(rect);
}

SizeTemplateMap load_templates(const OptionalPath& path) {
  const fs::path file = resolve(path);
  std::lock_guard lock(file_mutex());
  return load_unlocked(file);
}

void save_templates(const SizeTemplateMap& templates, const OptionalPath& path) {
  const fs::path file = resolve(path);
  std::lock_guard lock(file_mutex());
  save_unlocked(templates, file);
}

std::optional<RatioRect> match_template(int width, int height, const SizeTemplateMap* templates,
                                        const OptionalPath& path) {
  const std::string key = size_key(width, height);
  // Leaves before the file is read, as an invalid size cannot have a template.
  if (key.empty()) return std::nullopt;
  SizeTemplateMap loaded;
  if (templates == nullptr) {
    loaded = load_templates(path);
    templates = &loaded;
  }
  const auto found = templates->find(key);
  if (found == templates->end()) return std::nullopt;
  // Normalised again because a caller's map may hold rectangles that did not come through
  // load_unlocked or remember.
  return normalize_rect(found->second.rect);
}

std::optional<RatioRect> template_for(const ShotItem& item, const SizeTemplateMap* templates,
                                      const OptionalPath& path) {
  return match_template(item.width, item.height, templates, path);
}

std::optional<std::string> remember(const ShotItem& item, const RememberOptions& options) {
  const std::string key = size_key(item.width, item.height);
  if (key.empty() || !item.rect) return std::nullopt;
  const auto rect = normalize_rect(*item.rect);
  if (!rect) return std::nullopt;
  SizeTemplate entry;
  entry.rect = *rect;
  entry.kind = options.kind.empty() ? item.kind : options.kind;
  entry.name = item.kind;
  entry.count = options.count;
  entry.remembered_at = local_time_text("%Y-%m-%d %H:%M");
  entry.sample = item.path;
  return with_templates(options.templates, options.path, [&](SizeTemplateMap& map, const fs::path& file) {
    // The map changes before the save, so if the write throws, a caller's map already holds the
    // new entry while the file does not.
    map[key] = entry;
    save_unlocked(map, file);
    return std::optional<std::string>(key);
  });
}

bool forget_key(const std::string& key, SizeTemplateMap* templates, const OptionalPath& path) {
  return with_templates(templates, path, [&](SizeTemplateMap& map, const fs::path& file) {
    if (map.erase(key) == 0) return false;
    save_unlocked(map, file);
    return true;
  });
}

bool forget(int width, int height, SizeTemplateMap* templates, const OptionalPath& path) {
  const std::string key = size_key(width, height);
  if (key.empty()) return false;
  return forget_key(key, templates, path);
}

// Copies the strip out, separates ink from background and counts the rows with ink. Coordinates
// are pixels of the full image, given as doubles because callers multiply ratios by the image
// size.
StripStats strip_stats(const RgbImage& image, double x0, double y0, double x1, double y1, double tolerance) {
  try {
    const int left = std::clamp(static_cast<int>(std::nearbyint(x0)), 0, image.width);
    const int top = std::clamp(static_cast<int>(std::nearbyint(y0)), 0, image.height);
    const int right = std::clamp(static_cast<int>(std::nearbyint(x1)), 0, image.width);
    const int bottom = std::clamp(static_cast<int>(std::nearbyint(y1)), 0, image.height);
    // A strip under two pixels in either direction counts as empty, so a sliver left by rounding
    // cannot move an edge.
    if (right - left < 2 || bottom - top < 2) return {false, 0.0};
    RgbImage strip(right - left, bottom - top);
    for (int y = top; y < bottom; ++y) {
      std::copy_n(image.at(left, y), strip.stride(), strip.at(0, y - top));
    }
    const RgbImage small = to_array(strip);
    // The background is estimated from the strip alone, so a footer on its own plain colour is
    // measured against that colour and not the rest of the page.
    const ContentMask mask = content_mask(small, estimate_background(small), tolerance);
    const std::vector<double> profile = row_profile(mask);
    int ink_rows = 0;
    for (double v : profile) ink_rows += v > INK_ROW ? 1 : 0;
    // The default StripStats means dense content. Here and in the catch below, that makes
    // guard_template give the edge back instead of cutting what it could not measure.
    if (profile.empty()) return {};
    return {ink_rows > 0, static_cast<double>(ink_rows) / static_cast<double>(profile.size())};
  } catch (const std::exception&) {
    return {};
  }
}

RatioRect guard_template(const ShotItem& item, const RatioRect& rect, const RgbImage* image, double tolerance) {
  if (!item.auto_rect || item.path.empty()) return rect;
  const RatioRect& a = *item.auto_rect;
  // Only edges inside the automatic crop can cut content it kept; those level with it or outside
  // stay as the template has them. With an automatic top of 0.100, a template top of 0.101 is
  // ignored and 0.110 is checked.
  const bool in_left = rect[0] > a[0] + EDGE_TOLERANCE;
  const bool in_top = rect[1] > a[1] + EDGE_TOLERANCE;
  const bool in_right = rect[2] < a[2] - EDGE_TOLERANCE;
  const bool in_bottom = rect[3] < a[3] - EDGE_TOLERANCE;
  if (!in_left && !in_top && !in_right && !in_bottom) return rect;
  try {
    RgbImage loaded;
    if (image == nullptr) {
      loaded = load_image(item.path);
      image = &loaded;
    }
    if (image->empty()) return rect;
    const double W = image->width;
    const double H = image->height;
    // Strips are measured from rect, not out, so moving one edge does not change the area tested
    // for the next.
    RatioRect out = rect;
    if (in_bottom) {
      const StripStats s = strip_stats(*image, rect[0] * W, rect[3] * H, rect[2] * W, a[3] * H, tolerance);
      // With a template bottom of 0.80 and an automatic one of 0.95, the strip is 0.15 high: an
      // ink share of 0.30 leaves it cut, 0.50 returns the bottom to 0.95. A strip higher than 0.25
      // is returned even when blank.
      const bool sparse_footer = s.ink_share <= FOOTER_INK_SHARE && (a[3] - rect[3]) <= FOOTER_HEIGHT;
      if (!sparse_footer) out[3] = a[3];
    }
    // The top and the sides have no footer exception: a single ink row in the strip restores the
    // automatic edge.
    if (in_top && strip_stats(*image, rect[0] * W, a[1] * H, rect[2] * W, rect[1] * H, tolerance).has_content) {
      out[1] = a[1];
    }
    if (in_left && strip_stats(*image, a[0] * W, rect[1] * H, rect[0] * W, rect[3] * H, tolerance).has_content) {
      out[0] = a[0];
    }
    if (in_right && strip_stats(*image, rect[2] * W, rect[1] * H, a[2] * W, rect[3] * H, tolerance).has_content) {
      out[2] = a[2];
    }
    return out;
  } catch (const std::exception&) {
    // Drops edges already moved in out, so a failure gives the plain template and not a
    // half-guarded one.
    return rect;
  }
}

bool apply_to_item(ShotItem& item, const ApplyOptions& options) {
  const auto matched = match_template(item.width, item.height, options.templates, options.path);
  if (!matched) return false;
  const double tolerance = options.crop != nullptr ? options.crop->ink_tol : DEFAULT_CONTENT_TOLERANCE;
  RgbImage loaded;
  const RgbImage* image = options.image;
  // Decode once for guard and trim when the caller has no image and either will look at pixels.
  const bool needs_pixels = !item.path.empty() && (item.auto_rect || (options.crop && options.crop->trim_blank));
  if (image == nullptr && needs_pixels) {
    try {
      loaded = load_image(item.path);
      image = &loaded;
    } catch (const std::exception&) {
      image = nullptr;  // guard and trim then keep the template as it is
    }
  }
  RatioRect rect = *matched;
  // Skipped without an image, because guard_template would take null as a request to decode the
  // file again.
  if (image != nullptr) rect = guard_template(item, rect, image, tolerance);
  if (options.crop != nullptr && options.crop->trim_blank && !item.path.empty() && image != nullptr) {
    const auto [trimmed, cut] = trim_blank_rect(*image, *options.crop, rect);
    if (trimmed && cut > 0) {
      // The trimmed bottom may not rise above the automatic bottom or the guarded one, whichever
      // is higher up the page, beyond TRIM_TOLERANCE. With an automatic bottom of 0.90 and a
      // guarded one of 0.95, a trim to 0.91 is taken and one to 0.85 is refused as a whole.
      const double floor_bottom = item.auto_rect ? std::min((*item.auto_rect)[3], rect[3]) : rect[3];
      if ((*trimmed)[3] >= floor_bottom - TRIM_TOLERANCE) rect = *trimmed;
    }
  }
  // The item's manual flag is left alone, and the result is true even when the rectangle equals
  // the old one.
  item.rect = rect;
  item.size_remembered = true;
  item.learned = false;
  return true;
}

int apply_to_items(std::vector<ShotItem>& items, int width, int height, const ApplyToItemsOptions& options) {
  const std::string key = size_key(width, height);
  const auto rect = match_template(width, height, options.templates, options.path);
  // Also covers an invalid size, whose empty key would otherwise equal that of every item without
  // a valid size.
  if (!rect) return 0;
  int changed = 0;
  for (ShotItem& item : items) {
    if (size_key(item.width, item.height) != key) continue;
    if (options.exclude_path && item.path == *options.exclude_path) continue;
    if (options.only_untouched && item.manual) continue;
    // An item that already has this rectangle keeps its flags and is not counted; one without a
    // rectangle differs and receives it.
    if (item.rect == rect) continue;
    item.rect = rect;
    item.size_remembered = true;
    item.learned = false;
    ++changed;
  }
  return changed;
}

int apply_all(std::vector<ShotItem>& items, const SizeTemplateMap* templates, bool include_manual,
              const OptionalPath& path) {
  SizeTemplateMap loaded;
  // Loaded once here, since a null map passed on would make apply_to_item read the file for each
  // item.
  if (templates == nullptr) {
    loaded = load_templates(path);
    templates = &loaded;
  }
  if (templates->empty()) return 0;
  int changed = 0;
  for (ShotItem& item : items) {
    if (item.manual && !include_manual) continue;
    ApplyOptions options;
    // With crop left null, the guard uses DEFAULT_CONTENT_TOLERANCE and nothing is trimmed. Items
    // with an automatic rectangle and a path are still decoded one by one, so a long list takes
    // time.
    options.templates = templates;
    if (apply_to_item(item, options)) ++changed;
  }
  return changed;
}

std::vector<TemplateRow> rows(const SizeTemplateMap* templates, const OptionalPath& path) {
  SizeTemplateMap loaded;
  if (templates == nullptr) {
    loaded = load_templates(path);
    templates = &loaded;
  }
  std::vector<TemplateRow> out;
  for (const auto& [key, t] : *templates) {
    const auto rect = normalize_rect(t.rect);
    if (!rect) continue;
    out.push_back({key, !t.name.empty() ? t.name : t.kind, t.kind, *rect, t.count, t.remembered_at, t.sample});
  }
  // Keys are unique, so the order is fully determined. Equal counts compare as text, which puts
  // 1080x2400 before 720x1600.
  std::stable_sort(out.begin(), out.end(), [](const TemplateRow& a, const TemplateRow& b) {
    if (a.count != b.count) return a.count > b.count;
    return a.size < b.size;
  });
  return out;
}

// An empty key counts the items without a valid size.
int affected(const std::vector<ShotItem>& items, const std::string& key) {
  return static_cast<int>(std::count_if(items.begin(), items.end(), [&](const ShotItem& item) {
    return size_key(item.width, item.height) == key;
  }));
}

std::string summary_text(const SizeTemplateMap* templates, const OptionalPath& path) {
  const std::vector<TemplateRow> list = rows(templates, path);
  // Tests the rows, not the map, so entries whose rectangle is not finite do not suppress the
  // usage text.
  if (list.empty()) {
    return "还没有按尺寸记过裁剪。\n\n"
           "用法：选中一张裁得正好的图 → 点左边「记住尺寸」→ 以后**像素尺寸完全一样**的图（比如同一部手机的微信付款截图）都照这张裁，不再逐张猜。";
  }
  std::string out;
  for (const TemplateRow& row : list) {
    if (!out.empty()) out += "\n";
    out += row.size + "  ";
    if (!row.name.empty()) out += "「" + row.name + "」";
    if (row.count > 0) out += "  · " + std::to_string(row.count) + " 张";
    // Ratios are shown as percentages with one decimal: 0.056 prints as 5.6%.
    out += "\n    框：左 " + format_fixed(row.rect[0] * 100, 1) + "% 上 " + format_fixed(row.rect[1] * 100, 1) + "% 右 " +
           format_fixed(row.rect[2] * 100, 1) + "% 下 " + format_fixed(row.rect[3] * 100, 1) + "%   " +
           row.remembered_at;
  }
  return out;
}

}  // namespace velmora::size_templates
