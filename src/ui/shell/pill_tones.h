// The status tones of the footer: text colour and the pill's band colour per tone ("normal",
// "busy", "warn", "error"); the pill's edge is the band darkened to 78 %. Main thread only.
#pragma once

#include <QColor>
#include <QPalette>
#include <optional>
#include <string>

namespace velmora {

/// Text colour of `tone`; the palette's text colour for "normal" and unknown tones.
QColor tone_text_colour(const std::string& tone, const QPalette& palette);
/// Band colour of `tone`; absent (no pill) for "normal" and unknown tones.
std::optional<QColor> tone_band_colour(const std::string& tone);
/// Each component of `band` multiplied by 0.78.
QColor tone_edge_colour(const QColor& band);

}  // namespace velmora
