/*
 * Holds the colour table and applies it to the whole application. Each named colour is a function
 * returning one shared constant, which the status colours and the palette both draw on, so
 * changing SUCCESS, for example, also changes the "ok" light. apply_theme needs an existing
 * application object and sets style, palette and font in that order.
 */
#include "ui/shell/theme.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace velmora::theme {

QColor rgba(double r, double g, double b, double a) { return QColor::fromRgbF(float(r), float(g), float(b), float(a)); }

// The function-local static is built on the first call and lives until the program ends, so
// callers may keep the reference. The variadic parameter carries the four channel values through
// to rgba.
#define VELMORA_THEME_COLOUR(name, ...)       \
  const QColor& name() {                       \
    static const QColor colour = rgba(__VA_ARGS__); \
    return colour;                             \
  }
// Entries written as fractions need the decimal point in 255.0: 193 / 255 in integers would give
// 0.
VELMORA_THEME_COLOUR(ACCENT, 0.10, 0.46, 0.90, 1)
VELMORA_THEME_COLOUR(ACCENT_DARK, 0.07, 0.36, 0.74, 1)
VELMORA_THEME_COLOUR(ACCENT_SOFT, 0.88, 0.93, 0.99, 1)
VELMORA_THEME_COLOUR(SELECT_BG, 0.16, 0.46, 0.88, 0.9)
VELMORA_THEME_COLOUR(DROP_GLOW, 0.20, 0.55, 0.98, 0.14)
VELMORA_THEME_COLOUR(SUCCESS, 0.20, 0.72, 0.38, 1)
VELMORA_THEME_COLOUR(WARNING, 0.98, 0.66, 0.14, 1)
VELMORA_THEME_COLOUR(DANGER, 0.90, 0.27, 0.25, 1)
VELMORA_THEME_COLOUR(WECHAT_GREEN, 7 / 255.0, 193 / 255.0, 96 / 255.0, 1)
VELMORA_THEME_COLOUR(FLASH_OK_GREEN, 0, 242 / 255.0, 103 / 255.0, 1)
VELMORA_THEME_COLOUR(FLASH_OK_BLUE, 26 / 255.0, 128 / 255.0, 240 / 255.0, 1)
VELMORA_THEME_COLOUR(WECHAT_RED, 250 / 255.0, 81 / 255.0, 81 / 255.0, 1)
VELMORA_THEME_COLOUR(PURE_YELLOW, 1, 0.8, 0, 1)
VELMORA_THEME_COLOUR(PICK_LINE, 0.10, 0.46, 0.90, 1)
VELMORA_THEME_COLOUR(CROP_LINE, 0.10, 0.46, 0.90, 1)
VELMORA_THEME_COLOUR(CROP_LINE_ACTIVE, 0.98, 0.62, 0.10, 1)
VELMORA_THEME_COLOUR(BG_WINDOW, 0.968, 0.968, 0.975, 1)
VELMORA_THEME_COLOUR(BG_CHROME, 0.955, 0.957, 0.964, 1)
VELMORA_THEME_COLOUR(BG_PANEL, 0.985, 0.985, 0.988, 1)
VELMORA_THEME_COLOUR(BG_DOCK, 0.95, 0.952, 0.96, 1)
VELMORA_THEME_COLOUR(BORDER, 0.855, 0.858, 0.872, 1)
VELMORA_THEME_COLOUR(BORDER_SOFT, 0.915, 0.917, 0.927, 1)
VELMORA_THEME_COLOUR(BG_CANVAS, 0.13, 0.14, 0.16, 1)
VELMORA_THEME_COLOUR(TEXT_DIM, 0.42, 0.44, 0.48, 1)
VELMORA_THEME_COLOUR(SECTION_TINT, 0.22, 0.24, 0.30, 1)
#undef VELMORA_THEME_COLOUR

QColor light_color(const std::string& state) {
  // Matching is exact and case-sensitive, so "Busy" or an empty string falls through to the last
  // return.
  if (state == "busy") return rgba(0.98, 0.72, 0.20);
  if (state == "ok") return SUCCESS();
  if (state == "warn") return WARNING();
  if (state == "error") return DANGER();
  return rgba(0.62, 0.64, 0.66);
}

const char* font_family() { return "Noto Sans CJK SC"; }

QFont font(int pixel_size, bool bold) {
  QFont f(QString::fromUtf8(font_family()));
  f.setPixelSize(pixel_size);
  f.setBold(bold);
  return f;
}

void apply_theme(QApplication& app) {
  // create returns null when the style is unavailable, and the current style then stays. The
  // application takes ownership of the style passed to setStyle.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
  QPalette p;
  const QColor text = rgba(0.11, 0.11, 0.12);
  p.setColor(QPalette::Window, BG_WINDOW());
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, Qt::white);
  p.setColor(QPalette::AlternateBase, rgba(0.957, 0.961, 0.969));
  p.setColor(QPalette::ToolTipBase, rgba(1, 1, 0.94));
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, TEXT_DIM());
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, rgba(0.985, 0.985, 0.99));
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, Qt::white);
  p.setColor(QPalette::Light, Qt::white);
  p.setColor(QPalette::Midlight, rgba(0.93, 0.93, 0.94));
  p.setColor(QPalette::Mid, BORDER());
  p.setColor(QPalette::Dark, rgba(0.62, 0.63, 0.66));
  p.setColor(QPalette::Shadow, rgba(0.3, 0.3, 0.32));
  p.setColor(QPalette::Highlight, ACCENT());
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Link, ACCENT());
  p.setColor(QPalette::LinkVisited, ACCENT_DARK());
  // The two-argument setColor calls above fill the active, inactive and disabled groups alike, so
  // these disabled greys must come after them or they would be overwritten with the normal text
  // colour.
  p.setColor(QPalette::Disabled, QPalette::Text, rgba(0.6, 0.6, 0.62));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, rgba(0.6, 0.6, 0.62));
  p.setColor(QPalette::Disabled, QPalette::WindowText, rgba(0.6, 0.6, 0.62));
  app.setPalette(p);
  app.setFont(font(M_SIZE));
}

}  // namespace velmora::theme
