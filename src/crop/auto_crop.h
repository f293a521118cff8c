// The auto-crop detector: finds the core information area of one screenshot from its pixels
// alone (no text recognition, no learned data) and returns it as ratios of the image, so that it
// survives a change of resolution. Work happens on a reduced analysis image (longer side at most
// ANALYSIS_MAX_SIDE); every rule only moves an edge inwards and gives up when in doubt; finding
// nothing gives an almost-full-image rectangle (1 % inset).
//
// Pure over its inputs and free of shared state: item analysis calls it from several workers at
// once (`detect_all` writes only the items it is given). Throws: `detect_rect_ratios` and
// `detect_rect_px` throw std::invalid_argument for an empty image; `trim_blank_rect` and
// `detect_all` never throw.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/progress.h"
#include "core/records.h"
#include "crop/crop_presets.h"
#include "image/rgb_image.h"

namespace velmora {

/// Crop ratios (left, top, right, bottom) of `image`. When `diagnostics` is given it receives:
/// "bg" (three integers), "size" (analysis width, height) and, as they occur, "fallback" (true),
/// "row_bounds", "col_bounds", "status_cut" (old top, new top), "top_chrome_cut" (old top, new
/// top), "bottom_chrome_cut", "sparse_cut", "footer_cut" (old bottom, new bottom), "top_blank_cut"
/// (old top, new top), "blank_cut" (old top − new top, new bottom − old bottom, old height, new
/// height) and "final" (top, bottom), all in analysis pixels.
RatioRect detect_rect_ratios(const RgbImage& image, const CropConfig& config, Json* diagnostics = nullptr);

/// The detected rectangle in pixels of `image`: the ratios times its width or height, rounded.
PixelBox detect_rect_px(const RgbImage& image, const CropConfig& config, Json* diagnostics = nullptr);

/// Moves only the bottom edge of an existing rectangle up past blank rows, as the detector's
/// bottom blank trim would. Returns (rectangle, full-resolution rows cut); the rectangle unchanged
/// with 0 when it is absent, `trim_blank` is off, the image is empty, nothing was trimmed or
/// anything fails.
std::pair<std::optional<RatioRect>, int> trim_blank_rect(const RgbImage& image, const CropConfig& config,
                                                         const std::optional<RatioRect>& rect);

/// Loads and detects every item in order: sets `width`, `height`, `auto_rect` = `rect` = the
/// detected ratios, `manual` false and `note` empty. A failing item gets `note` "读取失败：…" and no
/// `rect`, and its name goes into the returned list; the batch goes on. `stop` is asked before
/// each item; `progress` gets (done, total, item name) after each.
std::vector<std::string> detect_all(std::vector<ShotItem>& items, const CropConfig& config,
                                    const ProgressFn& progress = {}, const StopFn& stop = {});

}  // namespace velmora
