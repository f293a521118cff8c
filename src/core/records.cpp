/*
 * Converts the project records to and from JSON and derives crop boxes, aspect ratios, page sizes
 * and item scales from them. Each config has one field list, visited with Writer to save and with
 * Reader to load, so both directions share the same keys. Reader hands a stored value to the
 * convert overload for the field's type and keeps the default when that fails, so one bad value
 * does not cost the rest of the config. Project builds on these conversions and skips stored items
 * without a usable path.
 */
#include "core/records.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/field_table.h"
#include "core/json_values.h"
#include "core/tunables.h"

namespace velmora {

namespace {

// --- tolerant conversion of one stored value into a config field -------------------------------
// Each returns false when the value does not fit; the caller then keeps the field's default.

bool convert(const Json& v, int& out) {
  std::int64_t i = 0;
  if (v.is_boolean()) i = v.get<bool>() ? 1 : 0;
  else if (v.is_number_integer()) i = v.get<std::int64_t>();
  else if (v.is_number_float()) {
    const double d = v.get<double>();
    // The range is checked before the cast because converting a double that does not fit the
    // integer type is undefined. The cast then drops the fraction towards zero: 3.9 gives 3 and
    // -3.9 gives -3.
    if (!std::isfinite(d) || std::fabs(d) > 2e9) return false;
    i = static_cast<std::int64_t>(std::trunc(d));
  } else if (v.is_string()) {
    if (!parse_integer_text(v.get_ref<const std::string&>(), i)) return false;
  } else
    return false;
  // Integers and parsed text can be wider than an int; they are refused rather than wrapped, so
  // 3000000000 leaves out untouched.
  if (i > INT32_MAX || i < INT32_MIN) return false;
  out = static_cast<int>(i);
  return true;
}

bool convert(const Json& v, double& out) {
  if (v.is_boolean()) out = v.get<bool>() ? 1.0 : 0.0;
  else if (v.is_number()) {
    const double d = v.get<double>();
    if (!std::isfinite(d)) return false;
    out = d;
  } else if (v.is_string()) return parse_number_text(v.get_ref<const std::string&>(), out);
  else return false;
  return true;
}

// Text counts by being present, not by its meaning, so the string "0" gives true while the number
// 0 gives false.
bool convert(const Json& v, bool& out) {
  if (v.is_boolean()) out = v.get<bool>();
  else if (v.is_number()) out = v.get<double>() != 0.0;
  else if (v.is_string()) out = !v.get_ref<const std::string&>().empty();
  else return false;
  return true;
}

// A stored number is accepted as text, so 12 can still fill a text field; booleans, null, lists
// and objects are refused.
bool convert(const Json& v, std::string& out) {
  if (v.is_string()) out = v.get<std::string>();
  else if (v.is_number()) out = text_of_number(v);
  else return false;
  return true;
}

// Serves the fields kept as raw JSON, such as frame_align. Anything but an object is refused, so
// those fields stay maps.
bool convert(const Json& v, Json& out) {
  if (!v.is_object()) return false;
  out = v;
  return true;
}

// All or nothing: one element that does not convert rejects the whole list, and out changes only
// after the last element has passed. An empty list is valid and gives an empty vector.
template <typename T>
bool convert(const Json& v, std::vector<T>& out) {
  if (!v.is_array()) return false;
  std::vector<T> tmp;
  for (const auto& x : v) {
    T e{};
    if (!convert(x, e)) return false;
    tmp.push_back(e);
  }
  out = std::move(tmp);
  return true;
}

// Fixed-size sequences: a shorter stored list keeps the default's remaining entries.
template <typename T, std::size_t N>
bool convert(const Json& v, std::array<T, N>& out) {
  if (!v.is_array() || v.empty()) return false;
  // Starting from out is what keeps the remaining defaults, so the caller must pass the default
  // in. For zone_names, a stored ["A"] gives "A" and "下框"; entries beyond N are ignored.
  std::array<T, N> tmp = out;
  for (std::size_t i = 0; i < N && i < v.size(); ++i)
    if (!convert(v[i], tmp[i])) return false;
  out = tmp;
  return true;
}

template <typename T>
Json to_stored(const T& v) {
  return Json(v);
}

// --- the config field lists, in declaration order ----------------------------------------------

template <typename C, typename V>
void visit_crop(C& c, V&& f) {
  // The list is a template over C so that it takes a const config when writing and a mutable one
  // when reading. A field left out here is neither saved nor loaded. The order of the calls is the
  // key order in the output, because Json keeps insertion order.
  f("ink_tol", c.ink_tol);
  f("row_thr", c.row_thr);
  f("col_thr", c.col_thr);
  f("min_run_ratio", c.min_run_ratio);
  f("gap_ratio", c.gap_ratio);
  f("trim_top_chrome", c.trim_top_chrome);
  f("chrome_max_height_ratio", c.chrome_max_height_ratio);
  f("chrome_height_gain", c.chrome_height_gain);
  f("max_chrome_ratio", c.max_chrome_ratio);
  f("force_status_bar", c.force_status_bar);
  f("status_ratio", c.status_ratio);
  f("trim_bottom_sparse", c.trim_bottom_sparse);
  f("bottom_sparse_mean", c.bottom_sparse_mean);
  f("bottom_sparse_peak", c.bottom_sparse_peak);
  f("trim_top_blank", c.trim_top_blank);
  f("blank_top_max", c.blank_top_max);
  f("blank_top_frac", c.blank_top_frac);
  f("trim_blank", c.trim_blank);
  f("blank_max", c.blank_max);
  f("blank_keep_px", c.blank_keep_px);
  f("pad_px", c.pad_px);
  f("pad_ratio", c.pad_ratio);
  f("rotate_landscape", c.rotate_landscape);
  f("min_side_px", c.min_side_px);
}

template <typename C, typename V>
void visit_layout(C& c, V&& f) {
  f("page", c.page);
  f("cols", c.cols);
  f("rows", c.rows);
  f("max_rows", c.max_rows);
  f("margin_top", c.margin_top);
  f("margin_bottom", c.margin_bottom);
  f("margin_left", c.margin_left);
  f("margin_right", c.margin_right);
  f("gap_x", c.gap_x);
  f("gap_y", c.gap_y);
  f("dpi", c.dpi);
  f("two_halves", c.two_halves);
  f("gutter_mm", c.gutter_mm);
  f("cut_line", c.cut_line);
  f("zone_names", c.zone_names);
  f("show_zone_names", c.show_zone_names);
  f("zone_scale", c.zone_scale);
  f("page_merged", c.page_merged);
  f("frozen_frames", c.frozen_frames);
  f("spill", c.spill);
  f("show_totals", c.show_totals);
  f("total_size", c.total_size);
  f("zone_total_text", c.zone_total_text);
  f("blank_pages", c.blank_pages);
  f("max_pages", c.max_pages);
  f("batch_subdir", c.batch_subdir);
  f("template_path", c.template_path);
  f("template_area", c.template_area);
  f("template_dpi", c.template_dpi);
  f("caption", c.caption);
  f("caption_size", c.caption_size);
  f("caption_gap", c.caption_gap);
  f("border", c.border);
  f("border_width", c.border_width);
  f("border_color", c.border_color);
  f("align_v", c.align_v);
  f("zone_align", c.zone_align);
  f("zone_align_step", c.zone_align_step);
  f("zone_align_from", c.zone_align_from);
  f("frame_align", c.frame_align);
  f("frame_align_step", c.frame_align_step);
  f("frame_align_from", c.frame_align_from);
  f("sort", c.sort);
  f("reverse", c.reverse);
  f("title", c.title);
  f("title_size", c.title_size);
  f("page_number", c.page_number);
  f("every_n_pages_note", c.every_n_pages_note);
  f("filename_trim", c.filename_trim);
  f("bg_color", c.bg_color);
  f("lossless", c.lossless);
  f("check_page", c.check_page);
}

struct Writer {
  Json& out;
  template <typename T>
  void operator()(const char* key, const T& v) {
    out[key] = to_stored(v);
  }
};

struct Reader {
  const Json& in;
  template <typename T>
  void operator()(const char* key, T& v) {
    auto it = in.find(key);
    if (it == in.end()) return;
    // The conversion works on a copy of the current value, so a failed one cannot leave the field
    // half changed, and a fixed-size array finds its defaults already in place.
    T tmp = v;
    if (convert(*it, tmp)) v = std::move(tmp);
  }
};

// A missing key, null, or a value that is neither text nor a number gives the fallback.
std::string text_or_default(const Json& map, const char* key, const std::string& fallback) {
  auto it = map.find(key);
  if (it == map.end() || it->is_null()) return fallback;
  std::string s;
  return convert(*it, s) ? s : fallback;
}

}  // namespace

// --- ShotItem -------------------------------------------------------------------------------------

std::string ShotItem::name() const { return std::filesystem::path(path).filename().string(); }

// Searching backwards from position 0 can only match at the very start, so a note that mentions
// the phrase later on does not count as a failure.
bool ShotItem::failed() const { return note.rfind("读取失败", 0) == 0 || note == "文件不可读"; }

std::optional<PixelBox> ShotItem::crop_box_px() const {
  if (!rect || width <= 0 || height <= 0) return std::nullopt;
  auto px = [](double ratio, int side) {
    // A ratio that is not finite counts as 0, and the rest are limited to 0..1, before the product
    // is turned into an int. With a width of 1000, 0.1 gives 100 and 1.2 gives 1000.
    const double r = std::clamp(std::isfinite(ratio) ? ratio : 0.0, 0.0, 1.0);
    return static_cast<int>(std::nearbyint(r * side));
  };
  PixelBox b{px((*rect)[0], width), px((*rect)[1], height), px((*rect)[2], width), px((*rect)[3], height)};
  // Keeps the box at least one pixel wide and high even when both edges round to the same pixel or
  // are stored in reverse order; aspect() divides by these sizes.
  b.x1 = std::max(b.x1, b.x0 + 1);
  b.y1 = std::max(b.y1, b.y0 + 1);
  return b;
}

double ShotItem::aspect() const {
  const auto box = crop_box_px();
  if (!box) return 0.6;
  const double a = static_cast<double>(std::max(1, box->width())) / std::max(1, box->height());
  // The remainder of a negative angle is negative in C++, hence the added 180: -90, 90 and 270 all
  // reduce to 90. A 600×1000 box gives 0.6 upright and about 1.67 when turned.
  return ((rotate_deg % 180) + 180) % 180 == 90 ? 1.0 / a : a;
}

Json ShotItem::to_dict() const {
  Json out = Json::object();
// Expanded once per entry of the field list, so a field added there is written without a change
// here.
#define VELMORA_ITEM_TO_DICT(member, key, type, def) out[key] = get_item_field(*this, key);
  VELMORA_SHOT_ITEM_FIELDS(VELMORA_ITEM_TO_DICT)
#undef VELMORA_ITEM_TO_DICT
  return out;
}

// --- CropConfig / LayoutConfig ----------------------------------------------------------------------

Json CropConfig::to_dict() const {
  Json out = Json::object();
  visit_crop(*this, Writer{out});
  return out;
}

CropConfig CropConfig::from_dict(const Json& map) {
  CropConfig c;
  if (map.is_object()) visit_crop(c, Reader{map});
  return c;
}

std::pair<double, double> LayoutConfig::page_mm() const {
  // The name must match a table entry exactly, orientation text included.
  for (const auto& p : PAGE_SIZES)
    if (page == p.name) return {p.width_mm, p.height_mm};
  return {210.0, 297.0};
}

Json LayoutConfig::to_dict() const {
  Json out = Json::object();
  visit_layout(*this, Writer{out});
  return out;
}

LayoutConfig LayoutConfig::from_dict(const Json& map) {
  LayoutConfig c;
  if (!map.is_object()) return c;
  visit_layout(c, Reader{map});
  // Guarantees at least four scales, filling up with 1.0: a stored [0.8] becomes 0.8, 1.0, 1.0,
  // 1.0. Entries beyond the fourth are kept.
  if (c.zone_scale.empty()) c.zone_scale = {1.0, 1.0, 1.0, 1.0};
  while (c.zone_scale.size() < 4) c.zone_scale.push_back(1.0);
  // Alignment steps: exactly two entries, 0 or missing counts as the default step.
  std::vector<int> steps = c.zone_align_step;
  // Cuts a longer list and fills a shorter one; the clamp below then brings the remaining values
  // into range.
  steps.resize(2, ALIGN_STEP_MAX);
  for (int& s : steps) s = s == 0 ? ALIGN_STEP_MAX : std::clamp(s, ALIGN_STEP_MIN, ALIGN_STEP_MAX);
  c.zone_align_step = steps;
  // Starting alignments: the first two stored values, anything unknown becomes "_".
  std::array<std::string, 2> from{"_", "_"};
  // Read again from the raw map because the generic array conversion drops the whole list for one
  // bad entry and fills a short one from the defaults. Here each entry stands alone: in [null,
  // "center"] the first stays "_" and the second is still taken.
  if (auto it = map.find("zone_align_from"); it != map.end() && it->is_array()) {
    for (std::size_t i = 0; i < 2 && i < it->size(); ++i) {
      std::string s;
      if (convert((*it)[i], s)) from[i] = s;
    }
  } else {
    from = c.zone_align_from;
  }
  // The defaults used when the key is absent or not a list pass through the same check.
  for (auto& s : from)
    if (s.empty() || !is_align_key(s)) s = "_";
  c.zone_align_from = from;
  return c;
}

// --- Project --------------------------------------------------------------------------------------

Json Project::to_dict() const {
  Json out = Json::object();
  out["version"] = 1;
  out["src_dir"] = src_dir;
  out["out_dir"] = out_dir;
  out["pdf_name"] = pdf_name;
  out["crop"] = crop.to_dict();
  out["layout"] = layout.to_dict();
  Json list = Json::array();
  for (const auto& it : items) list.push_back(it.to_dict());
  out["items"] = std::move(list);
  // Both are free-form JSON that callers can set to anything, so a wrong type is written as an
  // empty container of the type from_dict accepts.
  out["ai_profile"] = ai_profile.is_object() ? ai_profile : Json::object();
  out["ai_history"] = ai_history.is_array() ? ai_history : Json::array();
  return out;
}

Project Project::from_dict(const Json& map_in) {
  // Swapping a non-object for an empty one lets every lookup below run without its own type check.
  const Json map = map_in.is_object() ? map_in : Json::object();
  Project p;
  p.src_dir = text_or_default(map, "src_dir", "");
  p.out_dir = text_or_default(map, "out_dir", "");
  p.pdf_name = text_or_default(map, "pdf_name", "Orvelle");
  if (auto it = map.find("ai_profile"); it != map.end() && it->is_object()) p.ai_profile = *it;
  if (auto it = map.find("ai_history"); it != map.end() && it->is_array()) p.ai_history = *it;
  if (auto it = map.find("crop"); it != map.end()) p.crop = CropConfig::from_dict(*it);
  if (auto it = map.find("layout"); it != map.end()) p.layout = LayoutConfig::from_dict(*it);
  if (auto it = map.find("items"); it != map.end() && it->is_array()) {
    // Built on the first call and reused. Only fields marked persist are read back, although
    // to_dict writes them all.
    static const std::vector<const FieldSpec*> persisted = entries_where(&FieldSpec::persist);
    for (const auto& raw : *it) {
      if (!raw.is_object()) continue;
      auto path = raw.find("path");
      if (path == raw.end() || path->is_null()) continue;
      ShotItem item;
      // The path is what makes an item usable, so an entry whose path is not text or a number is
      // dropped while the others still load.
      if (!convert(*path, item.path)) continue;
      read_into(item, raw, persisted, false);
      p.items.push_back(std::move(item));
    }
  }
  return p;
}

// --- shared helpers -------------------------------------------------------------------------------

double clamp_item_scale(double value, double fallback) {
  // Tested first because clamp would let nan through. The fallback is returned as given, without
  // limiting. Otherwise 5 gives 2.0 and 0.05 gives 0.12.
  if (!std::isfinite(value)) return fallback;
  return std::clamp(value, ITEM_SCALE_MIN, ITEM_SCALE_MAX);
}

// Uses the tolerant conversion, so true counts as 1.0 and numeric text is parsed before the limits
// apply.
double clamp_item_scale(const Json& value, double fallback) {
  double d = 0;
  if (!convert(value, d)) return fallback;
  return clamp_item_scale(d, fallback);
}

// These are the fields that reset_session_layout resets; the two lists must change together.
const std::vector<std::string>& session_layout_fields() {
  static const std::vector<std::string> names = {
      "page_merged", "max_pages",  "frozen_frames", "blank_pages",      "zone_align",      "zone_align_step",
      "zone_align_from", "zone_scale", "frame_align", "frame_align_step", "frame_align_from"};
  return names;
}

void reset_session_layout(LayoutConfig& layout) {
  const LayoutConfig d;
  layout.page_merged.clear();
  layout.frozen_frames.clear();
  layout.max_pages = 0;
  layout.blank_pages = 0;
  layout.zone_align = d.zone_align;
  layout.zone_align_from = d.zone_align_from;
  layout.zone_align_step = d.zone_align_step;
  layout.frame_align = Json::object();
  layout.frame_align_step = Json::object();
  layout.frame_align_from = Json::object();
  // Keeps the list's length when it is above four, so six scales become six times 1.0, and
  // restores the minimum of four that from_dict also guarantees.
  layout.zone_scale.assign(std::max<std::size_t>(4, layout.zone_scale.size()), 1.0);
}

}  // namespace velmora
