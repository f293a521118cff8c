// The records every subsystem passes around: one screenshot (`ShotItem`), the auto-crop
// parameters (`CropConfig`), the page layout parameters (`LayoutConfig`) and one whole working
// state (`Project`), plus the page-size table and the small functions that belong to them.
//
// Records are plain values that own their lists and maps; copying one gives an independent copy.
// Nothing here touches the disk except `save_project`/`load_project` (project_file.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/shot_item_fields.h"

namespace velmora {

using Json = nlohmann::ordered_json;

/// Crop rectangle as ratios (left, top, right, bottom) of the upright full-resolution image.
using RatioRect = std::array<double, 4>;
/// Lock position of an item: page, frame, ordinal in the frame.
using PinFrame = std::array<int, 3>;
/// Pixel box (x0, y0, x1, y1), x1/y1 exclusive.
struct PixelBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int width() const { return x1 - x0; }
  int height() const { return y1 - y0; }
  bool operator==(const PixelBox&) const = default;
};
using Rgb = std::array<int, 3>;

inline constexpr double MM_PER_INCH = 25.4;
inline constexpr double ITEM_SCALE_MIN = 0.12;
inline constexpr double ITEM_SCALE_MAX = 2.0;

/// One screenshot or document file. The member list lives in shot_item_fields.h so that the item
/// field table can be checked against it at start-up.
struct ShotItem {
#define VELMORA_DECLARE_FIELD(member, key, type, def) type member = def;
  VELMORA_SHOT_ITEM_FIELDS(VELMORA_DECLARE_FIELD)
#undef VELMORA_DECLARE_FIELD

  /// Base name of `path`.
  std::string name() const;
  /// The recognised type name, "未识别" when there is none.
  std::string kind_or_unknown() const { return kind.empty() ? std::string("未识别") : kind; }
  /// True when its file could not be read: the note then starts with "读取失败" or says "文件不可读".
  /// Other notes (a seal left out of an invoice's picture) leave the item usable.
  bool failed() const;
  /// True when the item has a crop and did not fail.
  bool ok() const { return rect.has_value() && !failed(); }
  /// The crop as a pixel box; absent without a crop or without pixel size.
  std::optional<PixelBox> crop_box_px() const;
  /// Width ÷ height of the crop box (reciprocal when turned by 90°); 0.6 without a box.
  double aspect() const;
  /// Map of every field in declaration order (rect/auto_rect as lists or null).
  Json to_dict() const;

  bool operator==(const ShotItem&) const = default;
};

/// Auto-crop parameters; the detector gives each its meaning.
struct CropConfig {
  int ink_tol = 26;
  double row_thr = 0.055;
  double col_thr = 0.025;
  double min_run_ratio = 0.003;
  double gap_ratio = 0.008;
  bool trim_top_chrome = true;
  double chrome_max_height_ratio = 0.05;
  double chrome_height_gain = 1.3;
  double max_chrome_ratio = 0.3;
  bool force_status_bar = true;
  double status_ratio = 0.055;
  bool trim_bottom_sparse = true;
  double bottom_sparse_mean = 0.11;
  double bottom_sparse_peak = 0.15;
  bool trim_top_blank = true;
  double blank_top_max = 0.2;
  double blank_top_frac = 0.022;
  bool trim_blank = true;
  double blank_max = 0.01;
  int blank_keep_px = 4;
  int pad_px = 8;
  double pad_ratio = 0.0;
  /// When true, a crop wider than tall is turned 90° clockwise wherever crops are drawn or exported.
  bool rotate_landscape = false;
  int min_side_px = 48;

  CropConfig copy() const { return *this; }
  Json to_dict() const;
  /// Tolerant read: unknown keys ignored, bad values keep defaults; a non-object gives defaults.
  static CropConfig from_dict(const Json& map);
  bool operator==(const CropConfig&) const = default;
};

/// Page layout parameters. "Frame" is one half of a page (0 upper, 1 lower); a frame key is
/// "<page>:<frame>" with 0-based numbers.
struct LayoutConfig {
  std::string page = "A4 竖版 (210×297)";
  int cols = 0;
  int rows = 0;
  int max_rows = 3;
  double margin_top = 9.0;
  double margin_bottom = 8.0;
  double margin_left = 9.0;
  double margin_right = 9.0;
  double gap_x = 3.0;
  double gap_y = 3.5;
  int dpi = 600;
  bool two_halves = true;
  double gutter_mm = 10.0;
  bool cut_line = true;
  std::array<std::string, 2> zone_names{"上框", "下框"};
  bool show_zone_names = false;
  std::vector<double> zone_scale{1.0, 1.0, 1.0, 1.0};
  std::vector<int> page_merged;
  std::vector<int> frozen_frames;
  bool spill = true;
  bool show_totals = true;
  double total_size = 9.0;
  std::array<std::string, 2> zone_total_text{"", ""};
  int blank_pages = 0;
  int max_pages = 0;
  bool batch_subdir = true;
  std::string template_path;
  std::vector<double> template_area;
  int template_dpi = 150;
  std::string caption = "none";
  double caption_size = 7.5;
  double caption_gap = 1.0;
  bool border = true;
  int border_width = 1;
  Rgb border_color{170, 170, 170};
  std::string align_v = "center";
  std::array<std::string, 2> zone_align{"center", "center"};
  std::vector<int> zone_align_step{5, 5};
  std::array<std::string, 2> zone_align_from{"center", "center"};
  Json frame_align = Json::object();
  Json frame_align_step = Json::object();
  Json frame_align_from = Json::object();
  std::string sort = "name";
  bool reverse = false;
  std::string title;
  double title_size = 12.0;
  bool page_number = false;
  std::string every_n_pages_note;
  bool filename_trim = true;
  Rgb bg_color{255, 255, 255};
  bool lossless = true;
  bool check_page = false;

  /// (width, height) in mm of `page`; an unknown name gives A4 portrait.
  std::pair<double, double> page_mm() const;
  LayoutConfig copy() const { return *this; }
  Json to_dict() const;
  /// Tolerant read followed by the zone_scale / zone_align_step / zone_align_from normalisations.
  static LayoutConfig from_dict(const Json& map);
  bool operator==(const LayoutConfig&) const = default;
};

/// One whole working state.
struct Project {
  std::string src_dir;
  std::string out_dir;
  CropConfig crop;
  LayoutConfig layout;
  std::vector<ShotItem> items;
  std::string pdf_name = "Orvelle";
  Json ai_profile = Json::object();
  Json ai_history = Json::array();

  /// The project-file object.
  Json to_dict() const;
  /// Tolerant read of a project-file object (an absent map counts as empty).
  static Project from_dict(const Json& map);
  bool operator==(const Project&) const = default;
};

/// Ordered table of page-size names and (width, height) in mm; the first entry is the default.
struct PageSize {
  const char* name;
  double width_mm;
  double height_mm;
};
inline constexpr std::array<PageSize, 9> PAGE_SIZES{{
    {"A4 竖版 (210×297)", 210, 297},
    {"A4 横版 (297×210)", 297, 210},
    {"A5 竖版 (148×210)", 148, 210},
    {"A5 横版 (210×148)", 210, 148},
    {"B5 竖版 (176×250)", 176, 250},
    {"A3 竖版 (297×420)", 297, 420},
    {"A3 横版 (420×297)", 420, 297},
    {"Letter (216×279)", 215.9, 279.4},
    {"Letter 横版 (279×216)", 279.4, 215.9},
}};

/// `value` limited to ITEM_SCALE_MIN..ITEM_SCALE_MAX; a value that is not a number gives `fallback`.
double clamp_item_scale(const Json& value, double fallback = 1.0);
double clamp_item_scale(double value, double fallback = 1.0);
/// Resets the fields that describe the pages being worked on rather than a lasting preference.
void reset_session_layout(LayoutConfig& layout);
/// Names of the session layout fields.
const std::vector<std::string>& session_layout_fields();

}  // namespace velmora
