/*
 * Turns the slot values of one frame into positioned images, in millimetres. `_build_zone` first
 * discards slot values that name no item, then settles the drawn grid, and then hands a `Fill` to
 * either the grid fill or the flow fill, which append to the plan's placements. The growing step
 * reads the cells those fills left behind, and alignment measures the images after growing, so
 * that order has to stay. Hand-set offsets of items go in during alignment, as the last change of
 * position. The exported lookups resolve a frame's alignment settings from per-frame JSON first
 * and document values second.
 */
#include "layout/frame_filling.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/json_values.h"
#include "core/tunables.h"

namespace velmora {

namespace {

constexpr int TIGHT_ITEM_COUNT = 8;       // more items than this close the gaps
constexpr double PORTRAIT_ASPECT = 1.2;   // below: portrait
constexpr double MIN_FILL = 1.0 - MAX_WHITE_RATIO;
constexpr int GROW_ROUNDS = 8;
constexpr double FLOW_MIN_DPI = 100.0;    // flowed images never print wider than this allows
constexpr int BISECTION_ROUNDS = 40;
constexpr double MIN_FRAME_MM = 20.0;
constexpr double SCALE_EPSILON = 1e-6;
constexpr double WIDTH_TOLERANCE = 0.01;
constexpr double GROWTH_MIN_MM = 0.01;
constexpr double MOVE_MIN_MM = 0.01;
constexpr int ALIGN_STEP_DEFAULT = 5;

double usable_aspect(double aspect) { return (std::isfinite(aspect) && aspect > 0) ? aspect : FALLBACK_ASPECT; }
double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }
bool scaled(double frame_scale) { return std::fabs(frame_scale - 1.0) > SCALE_EPSILON; }

std::string frame_key(int page, int zone) { return std::to_string(page) + ":" + std::to_string(zone); }

// Keys look like "2:1" for page 2, frame 1. The pointer refers into `map`, so it holds only while
// that JSON value is unchanged; null covers both a missing key and a map that is not an object.
const Json* frame_value(const Json& map, int page, int zone) {
  if (!map.is_object()) return nullptr;
  const auto it = map.find(frame_key(page, zone));
  return it == map.end() ? nullptr : &*it;
}

// Shared state of one frame being filled.
struct Fill {
  // `Fill` holds references to locals of `_build_zone`, so it must not outlive that call, and the
  // grid must be final before the fills run.
  const FrameInput& frame;
  std::span<const ShotItem> items;
  const LayoutConfig& config;  // the working configuration (gaps closed in tight frames)
  const Geometry& grid;        // the drawn grid
  ZonePlan& zone;
  double frame_scale = 1.0;
  bool captions = false;

  Placement start(std::size_t id, int index_in_zone, int slot) const {
    Placement p;
    // The plan keeps a pointer into the caller's items, so those items have to outlive the plan
    // and stay where they are in memory.
    p.item = &items[id];
    p.item_index = id;
    p.page = frame.page;
    p.zone = frame.index;
    p.index_in_zone = index_in_zone;
    p.zone_slot = slot;
    p.label = make_label(items[id], index_in_zone, config);
    return p;
  }
  // Depends on the current image box: call it again after a change to `img_y` or `img_h`, as the
  // growing step does, or the caption stays at the old height.
  void set_caption(Placement& p) const {
    p.has_caption = captions;
    p.caption_y = captions ? p.img_y + p.img_h + std::max(0.0, config.caption_gap) : 0.0;
  }
};

// The lone full-bleed item: the whole frame below its header, no caption, no label.
void fill_lone_full_bleed(Fill& f, int slot, std::size_t id) {
  const MmRect& r = f.frame.rect;
  Placement p = f.start(id, slot + 1, slot);
  p.label.clear();
  p.cell_x = r.x;
  p.cell_y = r.y + f.grid.header_h;
  p.cell_w = std::max(1.0, r.w);
  p.cell_h = std::max(1.0, r.h - f.grid.header_h);
  const double aspect = usable_aspect(f.items[id].aspect());
  p.img_w = p.cell_w;
  p.img_h = p.img_w / aspect;
  if (p.img_h > p.cell_h) {
    p.img_h = p.cell_h;
    p.img_w = p.img_h * aspect;
  }
  p.img_x = p.cell_x + (p.cell_w - p.img_w) / 2.0;
  p.img_y = p.cell_y + (p.cell_h - p.img_h) / 2.0;
  f.zone.placements.push_back(std::move(p));
}

// Grid fill: each item in the cell of its slot (or in two or four cells when it spans).
void grid_fill(Fill& f, const std::vector<int>& slice) {
  const Geometry& g = f.grid;
  const MmRect& r = f.frame.rect;
  const double gap_x = std::max(0.0, f.config.gap_x);
  const double gap_y = std::max(0.0, f.config.gap_y);
  const auto [page_w, page_h] = f.config.page_mm();
  const int count = static_cast<int>(std::count_if(slice.begin(), slice.end(), [](int v) { return v >= 0; }));
  const bool single = count == 1;
  const auto merged_at = [&](long long s) { return s < static_cast<long long>(slice.size()) && slice[s] == MERGED; };
  for (int s = 0; s < static_cast<int>(slice.size()); ++s) {
    if (slice[s] < 0) continue;
    const auto id = static_cast<std::size_t>(slice[s]);
    const ShotItem& item = f.items[id];
    if (single && item.full_bleed) {
      fill_lone_full_bleed(f, s, id);
      continue;
    }
    Placement p = f.start(id, s + 1, s);
    p.row = s / g.cols;
    p.col = s % g.cols;
    const double scale = item_scale(item);
    // An item spreads over a second column or row only if its factor is large enough, the grid has
    // that neighbour and the neighbour slot is marked MERGED; otherwise it would cover a cell that
    // is not its own. The span also takes in the gap between: two 60 mm cells with a 4 mm gap give
    // 124 mm.
    const int span_c = (scale >= 1.2 && p.col + 1 < g.cols && merged_at(s + 1)) ? 2 : 1;
    const int span_r = (scale >= 1.5 && p.row + 1 < g.rows && merged_at(s + g.cols)) ? 2 : 1;
    p.cell_w = g.cell_w * span_c + (span_c == 2 ? gap_x : 0.0);
    p.cell_h = g.cell_h * span_r + (span_r == 2 ? gap_y : 0.0);
    p.cell_x = r.x + p.col * (g.cell_w + gap_x);
    p.cell_y = r.y + g.header_h + p.row * (g.cell_h + gap_y);
    const double avail = std::max(1.0, p.cell_h - g.caption_h);
    const double aspect = usable_aspect(item.aspect());
    double w = p.cell_w;
    double h = w / aspect;
    if (h > avail) {
      h = avail;
      w = h * aspect;
    }
    // A lone item may outgrow its cell up to the page size. With w = 150, a factor of 1.5 and a
    // 210 mm page, 225 is cut to 210 and the height follows from the aspect.
    if (single) {
      w *= scale;
      h *= scale;
      if (w > page_w) {
        w = page_w;
        h = w / aspect;
      }
      if (h > page_h) {
        h = page_h;
        w = h * aspect;
      }
    } else if (scale < 1.0) {
      w *= scale;
      h *= scale;
    }
    if (scaled(f.frame_scale)) {
      // One common factor keeps the aspect while holding the image within its limits: w = 50 in a
      // 60 mm cell with a frame factor of 1.5 gives k = 1.2 when the height leaves room.
      const double k = single ? std::min({f.frame_scale, page_w / w, page_h / h})
                              : std::min({f.frame_scale, p.cell_w / w, avail / h});
      w *= k;
      h *= k;
    }
    p.img_w = w;
    p.img_h = h;
    p.img_x = p.cell_x + (p.cell_w - w) / 2.0;
    p.img_y = f.config.align_v == "top" ? p.cell_y : p.cell_y + (avail - h) / 2.0;
    f.set_caption(p);
    f.zone.placements.push_back(std::move(p));
  }
}

// Flow fill for frames that mix landscape and portrait crops: rows of equal height, no gaps.
void flow_fill(Fill& f, const std::vector<int>& slice) {
  const MmRect& r = f.frame.rect;
  const double W = std::max(1.0, r.w);
  const double H = std::max(1.0, r.h - f.grid.header_h - zone_footer_mm(f.config));
  const double c = f.grid.caption_h;
  // What sizing needs of each item, looked up once: the bisection below sizes every item 40 times.
  struct Shape {
    std::size_t id;
    double aspect;
    double scale;
    double max_w;  // widest print at FLOW_MIN_DPI, or unlimited without a crop box
  };
  std::vector<Shape> shapes;
  for (int v : slice) {
    if (v < 0) continue;
    const ShotItem& item = f.items[static_cast<std::size_t>(v)];
    const auto box = item.crop_box_px();
    shapes.push_back({static_cast<std::size_t>(v), usable_aspect(item.aspect()), item_scale(item),
                      box ? box->width() * MM_PER_INCH / FLOW_MIN_DPI : std::numeric_limits<double>::infinity()});
  }

  // `a` is the height left for the image in a row. The limits run in order: own factor, print
  // resolution, frame width. The later two derive the height from the width again, so the image is
  // not distorted.
  auto size_for = [&](const Shape& s, double a) {
    double h = a;
    double w = std::max(1.0, a * s.aspect);
    if (s.scale < 1.0) {
      w *= s.scale;
      h *= s.scale;
    }
    if (w > s.max_w) {
      w = s.max_w;
      h = w / s.aspect;
    }
    if (w > W) {
      w = W;
      h = w / s.aspect;
    }
    return std::make_pair(w, h);
  };
  // Simulates the greedy wrapping of the placement loop below. With W = 180 and widths 100, 70 and
  // 40, the first two share a row (170) and the third opens another, so the result is 2. The `has`
  // flag stops the very first item from opening an extra row.
  auto rows_for = [&](double row_h) {
    const double a = std::max(1.0, row_h - c);
    int rows = 1;
    double x = 0.0;
    bool has = false;
    for (const Shape& s : shapes) {
      const double w = size_for(s, a).first;
      if (has && x + w > W + WIDTH_TOLERANCE) {
        ++rows;
        x = 0.0;
      }
      x += w;
      has = true;
    }
    return rows;
  };
  // Bisection for the tallest row height whose rows still fit in H. It works because taller rows
  // mean images at least as wide and so never fewer rows. If no tested height fits, `best` stays
  // at 1 mm.
  double lo = 1.0;
  double hi = std::max(2.0, H);
  double best = 1.0;
  for (int i = 0; i < BISECTION_ROUNDS; ++i) {
    const double mid = (lo + hi) / 2.0;
    if (rows_for(mid) * mid <= H) {
      best = mid;
      lo = mid;
    } else {
      hi = mid;
    }
  }
  const double a = std::max(1.0, best - c);
  double x = r.x;
  double y = r.y + f.grid.header_h;
  int row = 0;
  int col = 0;
  int n = 0;
  for (const Shape& s : shapes) {
    const std::size_t id = s.id;
    auto [w, h] = size_for(s, a);
    if (scaled(f.frame_scale)) {
      // The frame factor changes widths after the row height is settled; `a / h` keeps the image
      // within its row, so an image already at full row height does not grow.
      const double k = std::min({f.frame_scale, W / w, a / h});
      w *= k;
      h *= k;
    }
    if (n > 0 && col > 0 && x + w > r.x + W + WIDTH_TOLERANCE) {
      x = r.x;
      y += best;
      ++row;
      col = 0;
    }
    // Numbers run in flow order and skip empty slots: items in slots 0 and 2 become slots 0 and 1
    // here, whereas the grid fill keeps 0 and 2.
    Placement p = f.start(id, n + 1, n);
    p.row = row;
    p.col = col;
    p.cell_x = x;
    p.cell_y = y;
    // The cell is as wide as the image itself, so the growing step finds no room and leaves flowed
    // images at this size.
    p.cell_w = w;
    p.cell_h = best;
    p.img_x = x;
    p.img_y = y + (a - h) / 2.0;
    p.img_w = w;
    p.img_h = h;
    f.set_caption(p);
    f.zone.placements.push_back(std::move(p));
    x += w;
    ++col;
    ++n;
  }
}

// Enlarges images (never beyond their own cell) until at most 20 % of the frame stays white.
void grow_to_min_fill(Fill& f) {
  if (scaled(f.frame_scale)) return;  // a frame the user sized is left alone
  for (int round = 0; round < GROW_ROUNDS; ++round) {
    const double fill = zone_fill(f.zone);
    if (fill >= MIN_FILL) return;
    // Area grows with the square of the side, hence the root: a fill of 0.2 against a target of
    // 0.8 asks for k = 2. Where some images are stopped by their cells, further rounds let the
    // others make up the rest.
    const double k = std::sqrt(MIN_FILL / std::max(1e-6, fill));
    bool grew = false;
    for (Placement& p : f.zone.placements) {
      if (item_scale(*p.item) != 1.0) continue;
      const double aspect = usable_aspect(p.item->aspect());
      const double limit = std::min(p.cell_w, (p.cell_h - (p.has_caption ? f.grid.caption_h : 0.0)) * aspect);
      const double w = std::min(limit, p.img_w * k);
      if (w - p.img_w <= GROWTH_MIN_MM) continue;
      const double h = w / aspect;
      const double cx = p.img_x + p.img_w / 2.0;
      const double cy = p.img_y + p.img_h / 2.0;
      p.img_w = w;
      p.img_h = h;
      p.img_x = cx - w / 2.0;
      p.img_y = cy - h / 2.0;
      f.set_caption(p);
      grew = true;
    }
    if (!grew) return;
  }
}

// Move (dx, dy) that brings the block of images to the key's position in the frame.
std::pair<double, double> align_move(const ZonePlan& z, double footer, const std::string& key, double left,
                                     double top, double right, double bottom) {
  const double inner_w = z.w;
  const double inner_h = z.h - z.header_h - footer;
  double dx = 0.0;
  double dy = 0.0;
  // Keys that name no horizontal side, and unknown keys, centre the block in that direction. For a
  // frame at x = 10, 190 wide, and a block from 40 to 140, "left" gives -30, "right" gives 60 and
  // the centre 15.
  if (key == "left" || key == "top-left" || key == "bottom-left") dx = z.x - left;
  else if (key == "right" || key == "top-right" || key == "bottom-right") dx = z.x + inner_w - right;
  else dx = z.x + (inner_w - (right - left)) / 2.0 - left;
  const double inner_top = z.y + z.header_h;
  if (key == "top" || key == "top-left" || key == "top-right") dy = inner_top - top;
  else if (key == "bottom" || key == "bottom-left" || key == "bottom-right") dy = inner_top + inner_h - bottom;
  else dy = inner_top + (inner_h - (bottom - top)) / 2.0 - top;
  return {dx, dy};
}

void align_block(ZonePlan& z, const LayoutConfig& config, int page, const std::string& key) {
  if (z.placements.empty() || z.cell_w == 0) return;
  double left = z.placements[0].img_x;
  double top = z.placements[0].img_y;
  double right = left + z.placements[0].img_w;
  double bottom = top + z.placements[0].img_h;
  bool offsets = false;
  // A caption belongs to the block: aligning the images alone pushes the last row's captions
  // into the strip where the frame total is printed.
  const double caption_text_h = caption_height_mm(config) - std::max(0.0, config.caption_gap);
  for (const Placement& p : z.placements) {
    left = std::min(left, p.img_x);
    top = std::min(top, p.img_y);
    right = std::max(right, p.img_x + p.img_w);
    bottom = std::max(bottom, p.img_y + p.img_h);
    if (p.has_caption) bottom = std::max(bottom, p.caption_y + caption_text_h);
    // Offsets only raise a flag here and stay out of the measured box, so moving one image by hand
    // does not shift the others.
    if (finite_or_zero(p.item->off_x) != 0.0 || finite_or_zero(p.item->off_y) != 0.0) offsets = true;
  }
  const double footer = zone_footer_mm(config);
  auto [dx, dy] = align_move(z, footer, key, left, top, right, bottom);
  const std::string origin = align_from_of_frame(config, page, z.index);
  if (origin != "_") {
    const auto [ox, oy] = align_move(z, footer, origin, left, top, right, bottom);
    const double step = align_step_of_frame(config, page, z.index);
    // Goes part of the way from the origin position to the target. With ox = -20, dx = 40, step 3
    // and a maximum of 5, the move is -20 + 60 * 3 / 5 = 16; the full step lands on the target.
    dx = ox + (dx - ox) * step / ALIGN_STEP_MAX;
    dy = oy + (dy - oy) * step / ALIGN_STEP_MAX;
  }
  if (std::fabs(dx) < MOVE_MIN_MM && std::fabs(dy) < MOVE_MIN_MM && !offsets) return;
  for (Placement& p : z.placements) {
    const double ox = finite_or_zero(p.item->off_x);
    const double oy = finite_or_zero(p.item->off_y);
    p.cell_x += dx;
    p.cell_y += dy;
    // The cell takes the block's move alone, while the image and its caption add the item's own
    // offset.
    p.img_x += dx + ox;
    p.img_y += dy + oy;
    if (p.has_caption) p.caption_y += dy + oy;
  }
}

}  // namespace

std::string align_of_frame(const LayoutConfig& config, int page, int zone) {
  if (const Json* v = frame_value(config.frame_align, page, zone); v && v->is_string() && !v->get_ref<const std::string&>().empty())
    return v->get<std::string>();
  if (zone >= 0 && zone < 2 && !config.zone_align[static_cast<std::size_t>(zone)].empty())
    return config.zone_align[static_cast<std::size_t>(zone)];
  return "center";
}

int align_step_of_frame(const LayoutConfig& config, int page, int zone) {
  int step = ALIGN_STEP_DEFAULT;
  if (const Json* v = frame_value(config.frame_align_step, page, zone); v && !v->is_null()) {
    double d = 0.0;
    // Converting a double beyond int range is undefined in C++, hence the clamp before the cast.
    // 3.9 becomes 3, and 12 ends at the maximum. Text that is no number keeps the default and does
    // not fall through to the document value.
    if (v->is_number() && std::isfinite(v->get<double>())) step = static_cast<int>(std::trunc(std::clamp(v->get<double>(), -1e6, 1e6)));
    else if (v->is_string() && parse_number_text(v->get_ref<const std::string&>(), d)) step = static_cast<int>(std::trunc(std::clamp(d, -1e6, 1e6)));
  } else if (zone >= 0 && static_cast<std::size_t>(zone) < config.zone_align_step.size()) {
    step = config.zone_align_step[static_cast<std::size_t>(zone)];
  }
  return std::clamp(step, ALIGN_STEP_MIN, ALIGN_STEP_MAX);
}

std::string align_from_of_frame(const LayoutConfig& config, int page, int zone) {
  std::string key = "_";
  if (const Json* v = frame_value(config.frame_align_from, page, zone); v && v->is_string() && !v->get_ref<const std::string&>().empty())
    key = v->get<std::string>();
  else if (zone >= 0 && zone < 2 && !config.zone_align_from[static_cast<std::size_t>(zone)].empty())
    key = config.zone_align_from[static_cast<std::size_t>(zone)];
  return is_align_key(key) ? key : "_";
}

double zone_fill(const ZonePlan& zone) {
  // The divisor is the whole frame, so the header strip, the captions and the footer count as
  // white.
  double area = 0.0;
  for (const Placement& p : zone.placements) area += p.img_w * p.img_h;
  return area / std::max(1.0, zone.w * zone.h);
}

ZonePlan _build_zone(const FrameInput& frame, std::span<const ShotItem> items, const LayoutConfig& config) {
  const int cap_cols = std::max(1, frame.grid.cols);
  const int cap_rows = std::max(1, frame.grid.rows);
  // Only entries that name an existing item count; anything else is an empty slot.
  std::vector<int> slice = frame.slots;
  for (int& v : slice)
    if (v >= static_cast<int>(items.size()) || (v < 0 && v != MERGED)) v = EMPTY_SLOT;
  std::vector<std::size_t> ids;
  for (int v : slice)
    if (v >= 0) ids.push_back(static_cast<std::size_t>(v));
  const int n = static_cast<int>(ids.size());
  const bool lone_full = n == 1 && items[ids[0]].full_bleed;
  const bool tight = n > TIGHT_ITEM_COUNT && !lone_full;
  // Full-bleed items that share the frame with others are treated as ordinary cells in one column,
  // a row per item.
  const bool stacked =
      !lone_full && n >= 1 && std::any_of(ids.begin(), ids.end(), [&](std::size_t id) { return items[id].full_bleed; });
  const double frame_scale = frame.locked ? 1.0 : zone_scale_of(zone_scale_at(config, frame.page, frame.index));

  LayoutConfig tight_config;
  if (tight) {
    tight_config = config;
    tight_config.gap_x = 0.0;
    tight_config.gap_y = 0.0;
  }
  const LayoutConfig& cfg = tight ? tight_config : config;
  const MmRect& r = frame.rect;
  const double reduced_h = std::max(MIN_FRAME_MM, r.h - zone_footer_mm(cfg));

  Geometry g = frame.grid;
  if (lone_full) {
    g = geometry_for(cfg, 1, 1, r.w, r.h);
  } else if (stacked) {
    g = geometry_for(cfg, 1, n, r.w, reduced_h);
  } else {
    int cols = cap_cols;
    int rows = cap_rows;
    int highest = -1;
    for (int s = 0; s < static_cast<int>(slice.size()); ++s)
      if (slice[s] != EMPTY_SLOT) highest = s;
    const bool all_landscape = n > 1 && std::all_of(ids.begin(), ids.end(), [&](std::size_t id) {
                                 return usable_aspect(items[id].aspect()) > WIDE_ASPECT;
                               });
    if (all_landscape) {
      std::vector<ItemMeta> metas;
      for (std::size_t id : ids) metas.push_back(item_meta(items[id]));
      AutoGridLimits limits;
      if (cfg.cols > 0) limits.col_limit = cfg.cols;
      std::tie(cols, rows) = auto_grid(cfg, metas, r.w, reduced_h, n, limits);
      g = geometry_for(cfg, cols, rows, r.w, reduced_h);
    } else if (frame.align == "center" && highest >= 0) {
      // Slots 0 and 1 used in a 3 × 2 grid are drawn as 2 × 1. Columns are dropped only when the
      // used slots run without a hole from slot 0; fewer columns then imply a single row, so no
      // item changes its row or column.
      rows = highest / cap_cols + 1;
      bool contiguous = true;
      int widest = 0;
      for (int s = 0; s < static_cast<int>(slice.size()); ++s) {
        if (slice[s] == EMPTY_SLOT) {
          if (s < highest) contiguous = false;
          continue;
        }
        widest = std::max(widest, s % cap_cols);
      }
      cols = contiguous ? widest + 1 : cap_cols;
      if (cols != cap_cols || rows != cap_rows) g = geometry_for(cfg, cols, rows, r.w, reduced_h);
    }
    // Items must never fall below the drawn grid.
    if (highest >= cols * rows) {
      // A hole in the slots can put an item past a grid chosen by item count: three items with the
      // last in slot 4 and a 1 × 3 grid need 5 rows.
      rows = highest / cols + 1;
      g = geometry_for(cfg, cols, rows, r.w, reduced_h);
    }
    if (tight) g = geometry_for(cfg, g.cols, g.rows, r.w, r.h);
  }

  ZonePlan z;
  z.index = frame.index;
  z.name = frame.name;
  z.x = r.x;
  z.y = r.y;
  z.w = r.w;
  z.h = r.h;
  z.cols = g.cols;
  z.rows = g.rows;
  z.header_h = g.header_h;
  z.cell_w = g.cell_w;
  z.cell_h = g.cell_h;
  z.gap_x = std::max(0.0, cfg.gap_x);
  z.gap_y = std::max(0.0, cfg.gap_y);
  z.slots = frame.capacity;
  z.cap_cols = cap_cols;
  z.cap_rows = cap_rows;

  Fill fill{frame, items, cfg, g, z, frame_scale, cfg.caption != "none"};
  if (stacked) {
    // Packing drops empty and merged slots, so the item at position i lands in row i of the
    // one-column grid.
    std::vector<int> packed;
    for (std::size_t id : ids) packed.push_back(static_cast<int>(id));
    grid_fill(fill, packed);
  } else {
    const bool landscape = std::any_of(ids.begin(), ids.end(), [&](std::size_t id) {
      return usable_aspect(items[id].aspect()) > WIDE_ASPECT;
    });
    const bool portrait = std::any_of(ids.begin(), ids.end(), [&](std::size_t id) {
      return usable_aspect(items[id].aspect()) < PORTRAIT_ASPECT;
    });
    if (!lone_full && landscape && portrait) flow_fill(fill, slice);
    else grid_fill(fill, slice);
  }
  // The lone full-bleed image is already fitted and centred, so it skips growing and alignment,
  // and with them the item's offsets.
  if (!(lone_full && !z.placements.empty())) {
    grow_to_min_fill(fill);
    align_block(z, config, frame.page, frame.align);
  }

  for (const Placement& p : z.placements)
    if (p.item->amount > 0) ++z.read_count;
  z.total = ai_total(z.placements);
  return z;
}

}  // namespace velmora
