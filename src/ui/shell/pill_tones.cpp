/*
 * Each tone name is matched to fixed text and band colours, and a name without a match falls back
 * to the palette's text and no band.
 */
#include "ui/shell/pill_tones.h"

#include "ui/shell/theme.h"

namespace velmora {

QColor tone_text_colour(const std::string& tone, const QPalette& palette) {
  if (tone == "busy") return theme::rgba(0.09, 0.27, 0.56);
  if (tone == "warn") return theme::rgba(0.48, 0.27, 0.0);
  if (tone == "error") return theme::rgba(0.58, 0.05, 0.05);
  // The Active group is named explicitly, so the text does not take the inactive colour when the
  // window loses focus.
  return palette.color(QPalette::Active, QPalette::Text);
}

std::optional<QColor> tone_band_colour(const std::string& tone) {
  if (tone == "busy") return theme::rgba(0.845, 0.91, 0.995);
  if (tone == "warn") return theme::rgba(1.0, 0.898, 0.706);
  if (tone == "error") return theme::rgba(0.972, 0.8, 0.784);
  return std::nullopt;
}

QColor tone_edge_colour(const QColor& band) {
  // Alpha is kept; a red of 0.845 becomes about 0.659.
  return QColor::fromRgbF(band.redF() * 0.78f, band.greenF() * 0.78f, band.blueF() * 0.78f, band.alphaF());
}

}  // namespace velmora
