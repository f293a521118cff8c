// The window's design system: one set of colours, font sizes, radii and the first window size,
// and the application-wide look (Fusion style, a fixed light palette, the CJK font).
//
// Main thread only (Qt widgets). Nothing here throws.
#pragma once

#include <QColor>
#include <QFont>
#include <string>

class QApplication;

namespace velmora::theme {

inline constexpr int WINDOW_W = 1200;
inline constexpr int WINDOW_H = 780;
inline constexpr int T_SIZE = 11;
inline constexpr int S_SIZE = 12;
inline constexpr int M_SIZE = 13;
inline constexpr int L_SIZE = 15;
inline constexpr int RADIUS = 7;
inline constexpr int RADIUS_SM = 5;

/// (red, green, blue, alpha) in 0..1, as the colour table gives them.
QColor rgba(double r, double g, double b, double a = 1.0);

const QColor& ACCENT();
const QColor& ACCENT_DARK();
const QColor& ACCENT_SOFT();
const QColor& SELECT_BG();
const QColor& DROP_GLOW();
const QColor& SUCCESS();
const QColor& WARNING();
const QColor& DANGER();
const QColor& WECHAT_GREEN();
const QColor& FLASH_OK_GREEN();
const QColor& FLASH_OK_BLUE();
const QColor& WECHAT_RED();
const QColor& PURE_YELLOW();
const QColor& PICK_LINE();
const QColor& CROP_LINE();
const QColor& CROP_LINE_ACTIVE();
const QColor& BG_WINDOW();
const QColor& BG_CHROME();
const QColor& BG_PANEL();
const QColor& BG_DOCK();
const QColor& BORDER();
const QColor& BORDER_SOFT();
const QColor& BG_CANVAS();
const QColor& TEXT_DIM();
/// Tint of the section headers.
const QColor& SECTION_TINT();

/// Colour of a status-light state ("idle", "busy", "ok", "warn", "error"); any other state
/// gives the idle grey.
QColor light_color(const std::string& state);

/// The window font family ("Noto Sans CJK SC", which carries the Chinese texts).
const char* font_family();
/// The window font at `pixel_size`, bold when asked.
QFont font(int pixel_size, bool bold = false);

/// Fusion, the fixed light palette and the window font for the whole application: the window
/// is always light, whatever the desktop's colour scheme.
void apply_theme(QApplication& app);

}  // namespace velmora::theme
