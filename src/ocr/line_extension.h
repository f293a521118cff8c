// Widening of detected text lines over ink the detector left out.
//
// At some scales the detector loses the first or last glyphs of large bold text (the "-2," of a
// headline amount "-2,630.71"), and the line is then read without them: a wrong amount that
// looks right. A near-horizontal line box whose left or right edge cuts
// through ink is therefore followed sideways over the full-resolution image while ink continues
// the line with gaps no wider than a third of the line's height; a real gap, another detected
// line or the image edge stops it. A box that ends in blank margin is taken as whole: what lies
// beyond (an icon, a border, the next column) is not part of the line. Boxes are only ever
// widened, never narrowed or moved vertically. The engine reads numbers again from the widened
// box and keeps that reading only when it merely adds the characters of a number.
//
// Pure functions over the image; safe from any thread. Never throws.
#pragma once

#include <string>
#include <vector>

#include "image/rgb_image.h"
#include "ocr/ocr_engine.h"

namespace velmora {

/// Largest blank run, as a share of the line height, that still continues a line.
inline constexpr double LINE_GAP_SHARE = 0.3;
/// Padding kept beyond the last ink column, as a share of the line height.
inline constexpr double LINE_PAD_SHARE = 0.15;
/// A box more rotated than this (rise over run of its top edge) is left as it is.
inline constexpr double LINE_MAX_SLOPE = 0.1;

/// True when `widened`, the reading of a widened box, is `original` with only characters of a
/// number added before it (signs, currency signs, digits, group and decimal separators) and
/// after it (digits, separators, 元), and at least one added; the digit at the one edge that was
/// cut may read differently (a cut "8" reads as "3"). Anything else (another change, an icon read
/// as a character, a neighbouring word) keeps the original reading.
bool widened_text_continues(const std::string& original, const std::string& widened);

/// Widens every near-horizontal box of `boxes` (corners in full-resolution pixels of `image`)
/// left and right over ink that continues its line.
void extend_lines_over_ink(const RgbImage& image, std::vector<OcrTextBox>& boxes);

}  // namespace velmora
