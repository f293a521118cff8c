/*
 * Finds the part of a phone page screenshot to keep and returns it as ratios of the image size.
 * analyse reduces the image to smoothed row and column profiles; detect_rect_ratios takes outer
 * bounds from them, groups the rows into bands and lets the cut helpers move the top down and the
 * bottom up in turn. finalise then pads the box and turns it into ratios. A helper whose rule does
 * not apply returns the edge it was given. Edges are rows of the analysis image, with the bottom
 * exclusive.
 */
#include "crop/auto_crop.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "crop/crop_analysis.h"
#include "image/image_loading.h"

namespace velmora {

namespace {

// Fixed shape rules of phone payment pages (fractions of the analysis height or width).
constexpr double ROW_SMOOTH = 0.004;
constexpr double COL_SMOOTH = 0.006;
constexpr double GAP_FLOOR = 0.006;
constexpr double GAP_FACTOR = 0.4;
constexpr double BOTTOM_CHROME_ZONE = 0.045;
constexpr double BOTTOM_CHROME_HEIGHT = 0.03;
constexpr double SPARSE_BAND_LIMIT = 0.12;
constexpr double FOOTER_REGION = 0.58;
constexpr double FOOTER_GAP = 0.05;
constexpr int FOOTER_GAP_MIN = 8;
constexpr double FOOTER_LIMIT = 0.28;
constexpr double FOOTER_DENSITY = 0.3;
constexpr double FALLBACK_INSET = 0.01;
constexpr int MIN_SIDE_FLOOR = 16;
constexpr int BLANK_TRIM_MIN_ROWS = 8;

/// Everything one detection learns about the analysis image.
struct Analysis {
  int full_w = 0;
  int full_h = 0;
  int w = 0;
  int h = 0;
  std::array<double, 3> background{};
  std::vector<double> rows;  // smoothed row profile
  std::vector<double> cols;  // smoothed column profile
};

Analysis analyse(const RgbImage& image, const CropConfig& config) {
  Analysis a;
  a.full_w = image.width;
  a.full_h = image.height;
  const RgbImage small = to_array(image);
  a.w = small.width;
  a.h = small.height;
  a.background = estimate_background(small);
  const ContentMask mask = content_mask(small, a.background, config.ink_tol);
  const int row_k = std::max(1, static_cast<int>(ROW_SMOOTH * a.h));
  const int col_k = std::max(1, static_cast<int>(COL_SMOOTH * a.w));
  a.rows = smooth_profile(row_profile(mask), row_k);
  a.cols = smooth_profile(column_profile(mask), col_k);
  return a;
}

Json pair_json(int a, int b) { return Json::array({a, b}); }

void note(Json* diagnostics, const char* key, Json value) {
  if (diagnostics != nullptr) (*diagnostics)[key] = std::move(value);
}

/// Bands starting above `bottom` − 1.
std::vector<Band> bands_above(const std::vector<Band>& bands, int bottom) {
  std::vector<Band> out;
  for (const Band& b : bands) {
    if (b.start < bottom - 1) out.push_back(b);
  }
  return out;
}

/// A short decorative band at the top is cut when a clearly taller band (the amount) follows it.
int top_chrome_cut(const std::vector<Band>& bands, int top, int h, const CropConfig& config) {
  const int limit = round_even(config.max_chrome_ratio * h);
  const int tallest = std::max(3, round_even(config.chrome_max_height_ratio * h));
  std::vector<Band> candidates;
  for (const Band& b : bands) {
    // A band that straddles top counts only with its part below it, so rows already removed cannot
    // make it look tall.
    if (b.end > top + 1) candidates.push_back({std::max(b.start, top), b.end});
  }
  // At most two bands go, and the last one left is never cut. With chrome_height_gain at 2, a band
  // 10 rows high goes only if the next has 20 or more; top then moves to the start of that next
  // band.
  for (int round = 0; round < 2 && candidates.size() >= 2; ++round) {
    const Band a = candidates[0];
    const Band b = candidates[1];
    if (a.height() <= 0 || a.start > limit || a.height() > tallest) break;
    if (b.height() < config.chrome_height_gain * a.height()) break;
    top = b.start;
    candidates.erase(candidates.begin());
  }
  return top;
}

/// Thin bars touching the bottom edge (home indicator, navigation bar), several if stacked.
int bottom_chrome_cut(const std::vector<Band>& bands, int top, int bottom, int h) {
  std::vector<Band> candidates = bands_above(bands, bottom);
  // At h = 1000 a bar must start at row 955 or lower and be at most 30 rows high. If it starts at
  // 960 and the band above ends at 900, bottom becomes 900, so the blank between them goes too.
  const int zone = h - round_even(BOTTOM_CHROME_ZONE * h);
  const int thin = round_even(BOTTOM_CHROME_HEIGHT * h);
  while (candidates.size() >= 2) {
    const Band last = candidates.back();
    if (!(last.start >= zone && last.height() <= thin && last.start > top + 2)) break;
    bottom = std::min(bottom, candidates[candidates.size() - 2].end);
    candidates.pop_back();
  }
  return bottom;
}

/// Sparse link lines below the transaction block; only bands sparse throughout are cut.
int sparse_bottom_cut(const std::vector<Band>& bands, const std::vector<double>& rows, int bottom, int h,
                      double gap, const CropConfig& config) {
  std::vector<Band> candidates = bands_above(bands, bottom);
  const int limit = round_even(SPARSE_BAND_LIMIT * h);
  for (int round = 0; round < 3 && candidates.size() >= 2; ++round) {
    Band last = candidates.back();
    // The current bottom may lie inside this band; only the rows still kept are measured.
    last.end = std::min(last.end, bottom);
    const double density = band_density(rows, last, gap);
    if (last.height() > limit || density <= 0.0) break;
    // Both tests must pass: a single dense row raises the peak and keeps a band whose mean is low.
    if (!(density < config.bottom_sparse_mean && band_peak(rows, last) < config.bottom_sparse_peak)) break;
    bottom = std::min(bottom, candidates[candidates.size() - 2].end);
    candidates.pop_back();
  }
  return bottom;
}

/// A footer block of service links under the largest gap of the lower part of the page. The
/// largest gap (not the first from the bottom) keeps same-size screenshots on the same edge.
int footer_cut(const std::vector<Band>& bands, const std::vector<double>& rows, int top, int bottom, int h,
               double gap) {
  const std::vector<Band> candidates = bands_above(bands, bottom);
  if (candidates.size() < 3) return bottom;
  const int region = static_cast<int>(FOOTER_REGION * h);
  const int min_gap = std::max(FOOTER_GAP_MIN, round_even(FOOTER_GAP * h));
  int best_gap = -1;
  int keep = -1;
  for (std::size_t i = 0; i + 1 < candidates.size(); ++i) {
    const Band upper = candidates[i];
    const Band lower = candidates[i + 1];
    if (lower.start < region) continue;
    const int size = lower.start - upper.end;
    // The strict comparison keeps the upper of two equal gaps. At h = 1000, with bands ending at
    // 500, then 600 to 650 and 720 to 740, the gaps are 100 and 70, so keep is 500 and both lower
    // bands form the footer.
    if (size >= min_gap && size > best_gap) {
      best_gap = size;
      keep = upper.end;
    }
  }
  if (keep < 0) return bottom;
  std::vector<Band> footer;
  for (const Band& b : candidates) {
    if (b.start >= keep + 1) footer.push_back(b);
  }
  if (footer.empty()) return bottom;
  const int height = std::min(bottom, footer.back().end) - footer.front().start;
  // At h = 1000 a block over 280 rows high is taken for page content, not a footer, and stays.
  if (height <= 0 || height > FOOTER_LIMIT * h) return bottom;
  double density = 0.0;
  for (const Band& b : footer) density += band_density(rows, b, gap);
  if (density / static_cast<double>(footer.size()) > FOOTER_DENSITY) return bottom;
  // A keep above top + 2 yields top + 2, which detect_rect_ratios treats as a failed cut and
  // answers by going back to the row bounds.
  return std::max(top + 2, std::min(bottom, keep));
}

/// Blank rows left under the status-bar strip; stops at the first row with any content.
int top_blank_trim(const std::vector<double>& rows, int top, int bottom, int h, const CropConfig& config) {
  if (bottom - top < BLANK_TRIM_MIN_ROWS) return top;
  // The ceiling is a row of the page, not a distance from top: with blank_top_max 0.25 and h = 800
  // the scan ends by row 200 wherever it began.
  const int ceiling = std::min(bottom, round_even(h * config.blank_top_max));
  int t = top;
  while (t + 1 < bottom && t < ceiling && rows[static_cast<std::size_t>(t)] <= config.blank_top_frac) ++t;
  if (t == top) return top;
  // Leaves a margin: top 40, first content at row 60 and blank_keep_px 4 give 56. A margin wider
  // than the blank gives top back.
  t = std::max(top, t - std::max(0, config.blank_keep_px));
  // A trim that would leave under a quarter of the height, or under 8 rows, is dropped whole: of
  // 400 rows at least 100 must remain.
  if (bottom - t < std::max(BLANK_TRIM_MIN_ROWS, static_cast<int>(0.25 * (bottom - top)))) return top;
  return t;
}

/// Blank rows above the bottom edge; the top edge never moves.
int bottom_blank_trim(const std::vector<double>& rows, int top, int bottom, const CropConfig& config) {
  if (bottom - top < BLANK_TRIM_MIN_ROWS) return bottom;
  const int start = std::min(bottom, static_cast<int>(rows.size()));
  int b = start;
  while (b - 1 > top && rows[static_cast<std::size_t>(b - 1)] <= config.blank_max) --b;
  if (b == start) return bottom;
  // b is one past the last row with content: content ending in row 649 gives 650, and
  // blank_keep_px 6 makes it 656. The cap at bottom - 1 takes off at least one row once blank was
  // found, even when the margin is wider.
  b = std::min(bottom - 1, b + std::max(1, config.blank_keep_px));
  if (b - top < std::max(BLANK_TRIM_MIN_ROWS, static_cast<int>(0.25 * (bottom - top)))) return bottom;
  return b;
}

/// Padding, minimum side and conversion to ratios.
RatioRect finalise(int left, int top, int right, int bottom, int padding, const Analysis& a, const CropConfig& config,
                   Json* diagnostics) {
  const int w = a.w;
  const int h = a.h;
  const int pad = padding + round_even(std::min(w, h) * config.pad_ratio);
  left = std::max(0, left - pad);
  top = std::max(0, top - pad);
  right = std::min(w, right + pad);
  bottom = std::min(h, bottom + pad);
  const int min_side = std::max(MIN_SIDE_FLOOR, config.min_side_px);
  if (right - left < min_side) {
    // Grows around the centre, then regains on the other side what an image edge cut off: with w =
    // 300 and min_side 40, 280 to 300 becomes 270 to 300 and then 260 to 300. An image narrower
    // than min_side is used at full width.
    const int centre = (left + right) / 2;
    left = std::max(0, centre - min_side / 2);
    right = std::min(w, left + min_side);
    left = std::max(0, right - min_side);
  }
  if (bottom - top < min_side) {
    const int centre = (top + bottom) / 2;
    top = std::max(0, centre - min_side / 2);
    bottom = std::min(h, top + min_side);
    top = std::max(0, bottom - min_side);
  }
  note(diagnostics, "final", pair_json(top, bottom));
  return {static_cast<double>(left) / w, static_cast<double>(top) / h, static_cast<double>(right) / w,
          static_cast<double>(bottom) / h};
}

}  // namespace

RatioRect detect_rect_ratios(const RgbImage& image, const CropConfig& config, Json* diagnostics) {
  if (image.empty()) throw std::invalid_argument("detect_rect_ratios: empty image");
  const Analysis a = analyse(image, config);
  const int w = a.w;
  const int h = a.h;
  note(diagnostics, "bg",
       Json::array({round_even(a.background[0]), round_even(a.background[1]), round_even(a.background[2])}));
  note(diagnostics, "size", pair_json(w, h));

  const auto row_bounds =
      sustained_bounds(a.rows, config.row_thr, std::max(1, round_even(config.min_run_ratio * h)));
  const auto col_bounds =
      sustained_bounds(a.cols, config.col_thr, std::max(1, round_even(config.min_run_ratio * w * 2)));
  // Without bounds in both directions there is nothing to cut by, so the page less 1% on each side
  // is used; finalise still applies pad_ratio and the minimum side to it.
  if (!row_bounds || !col_bounds) {
    note(diagnostics, "fallback", true);
    const int ix = static_cast<int>(FALLBACK_INSET * w);
    const int iy = static_cast<int>(FALLBACK_INSET * h);
    return finalise(ix, iy, w - ix, h - iy, 0, a, config, diagnostics);
  }
  note(diagnostics, "row_bounds", pair_json(row_bounds->first, row_bounds->second));
  note(diagnostics, "col_bounds", pair_json(col_bounds->first, col_bounds->second));

  int top = row_bounds->first;
  int bottom = row_bounds->second;
  const int left = col_bounds->first;
  const int right = col_bounds->second;
  const double gap = std::max(GAP_FLOOR, GAP_FACTOR * config.row_thr);
  const int min_gap = std::max(2, round_even(config.gap_ratio * h));
  // Found once, before any cut. The helpers all get this same list, so each must filter or clip it
  // by the current edges itself.
  const std::vector<Band> bands = find_bands(a.rows, gap, min_gap);

  if (config.force_status_bar && is_phone_screenshot(a.full_w, a.full_h)) {
    const int strip = round_even(config.status_ratio * h);
    if (strip > top) {
      note(diagnostics, "status_cut", pair_json(top, strip));
      top = strip;
    }
  }
  // A strip that leaves two rows or fewer is taken back, although its note stays in the
  // diagnostics.
  if (top >= bottom - 2) top = row_bounds->first;

  if (config.trim_top_chrome) {
    const int cut = top_chrome_cut(bands, top, h, config);
    if (cut != top) note(diagnostics, "top_chrome_cut", pair_json(top, cut));
    top = cut;
  }
  {
    // Must run before the sparse cut, which starts from the lowest band and would otherwise be
    // judging the bar.
    const int cut = bottom_chrome_cut(bands, top, bottom, h);
    if (cut != bottom) note(diagnostics, "bottom_chrome_cut", pair_json(bottom, cut));
    bottom = cut;
  }
  if (config.trim_bottom_sparse && bottom > top + 2) {
    const int sparse = sparse_bottom_cut(bands, a.rows, bottom, h, gap, config);
    if (sparse != bottom) {
      note(diagnostics, "sparse_cut", pair_json(bottom, sparse));
      bottom = sparse;
    } else {
      // Tried only when no sparse band went, so the lower part is cut by one of the two rules, not
      // both.
      const int footer = footer_cut(bands, a.rows, top, bottom, h, gap);
      if (footer != bottom) note(diagnostics, "footer_cut", pair_json(bottom, footer));
      bottom = footer;
    }
  }
  // The cuts have met or nearly so; both edges go back, since either may be the wrong one.
  if (bottom <= top + 2) {
    top = row_bounds->first;
    bottom = row_bounds->second;
  }
  if (config.trim_top_blank) {
    const int t = top_blank_trim(a.rows, top, bottom, h, config);
    if (t != top) note(diagnostics, "top_blank_cut", pair_json(top, t));
    top = t;
  }
  if (config.trim_blank) {
    const int b = bottom_blank_trim(a.rows, top, bottom, config);
    // Edges 50 and 700 with the bottom trimmed to 656 are noted as [0, -44, 650, 606]: edge
    // changes, then the height before and after.
    if (b != bottom) note(diagnostics, "blank_cut", Json::array({0, b - bottom, bottom - top, b - top}));
    bottom = b;
  }
  // pad_px is in full-resolution pixels.
  const int padding = round_even(static_cast<double>(config.pad_px) * h / a.full_h);
  return finalise(left, top, right, bottom, padding, a, config, diagnostics);
}

PixelBox detect_rect_px(const RgbImage& image, const CropConfig& config, Json* diagnostics) {
  const RatioRect r = detect_rect_ratios(image, config, diagnostics);
  return {round_even(r[0] * image.width), round_even(r[1] * image.height), round_even(r[2] * image.width),
          round_even(r[3] * image.height)};
}

std::pair<std::optional<RatioRect>, int> trim_blank_rect(const RgbImage& image, const CropConfig& config,
                                                         const std::optional<RatioRect>& rect) {
  if (!rect || !config.trim_blank || image.width <= 0 || image.empty()) return {rect, 0};
  try {
    const Analysis a = analyse(image, config);
    const int top = std::clamp(round_even((*rect)[1] * a.h), 0, a.h);
    const int bottom = std::clamp(round_even((*rect)[3] * a.h), 0, a.h);
    const int trimmed = bottom_blank_trim(a.rows, top, bottom, config);
    if (trimmed >= bottom) return {rect, 0};
    RatioRect out = *rect;
    out[3] = static_cast<double>(trimmed) / a.h;
    // Callers get the cut in full-size rows: 44 rows at a.h = 800 are 132 in an image 2400 high.
    const int cut = round_even(static_cast<double>(bottom - trimmed) * a.full_h / a.h);
    return {out, cut};
  } catch (const std::exception&) {
    // The trim is optional, so a failed analysis leaves the rect as it was and does not reach the
    // caller.
    return {rect, 0};
  }
}

std::vector<std::string> detect_all(std::vector<ShotItem>& items, const CropConfig& config,
                                    const ProgressFn& progress, const StopFn& stop) {
  std::vector<std::string> failed;
  const int total = static_cast<int>(items.size());
  for (int i = 0; i < total; ++i) {
    // Asked only between items, so a stop never leaves an item half updated.
    if (stop && stop()) break;
    ShotItem& item = items[static_cast<std::size_t>(i)];
    try {
      const RgbImage image = load_image(item.path);
      // Stored before detection, so the new size remains even if detection throws.
      item.width = image.width;
      item.height = image.height;
      const RatioRect rect = detect_rect_ratios(image, config);
      item.auto_rect = rect;
      item.rect = rect;
      item.manual = false;
      item.note.clear();
    } catch (const std::exception& error) {
      item.note = std::string("读取失败：") + error.what();
      // Only rect is dropped; auto_rect and manual keep their earlier values.
      item.rect.reset();
      failed.push_back(item.name());
    }
    // Failed items are reported too, so the count reaches total unless stop ends the loop.
    if (progress) progress(i + 1, total, item.name());
  }
  return failed;
}

}  // namespace velmora
