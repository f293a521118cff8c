// Small factory functions for every standard control, so that all controls share the theme's
// colours, fonts and sizes. Each creates the control at `frame` (window points, top-left origin),
// adds it to `parent`, shows it and returns it; the parent owns it. Main thread only.
#pragma once

#include <QColor>
#include <QKeySequence>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QAbstractItemModel;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace velmora {

class GreenProgressBar;
class KeyTable;
class PanelView;
class SegmentedControl;
class ValueSlider;

PanelView* panel(QWidget* parent, const QRect& frame, std::optional<QColor> background = std::nullopt);
/// A 1-point-high line in BORDER (or `colour`); the frame's height is ignored.
PanelView* separator(QWidget* parent, const QRect& frame, std::optional<QColor> colour = std::nullopt);
/// A 1-point-wide line in BORDER_SOFT; the frame's width is ignored.
PanelView* v_separator(QWidget* parent, const QRect& frame);

struct LabelStyle {
  int size = 12;                       ///< pixel size of the font
  bool bold = false;
  Qt::Alignment align = Qt::AlignLeft; ///< left, centre or right
  std::optional<QColor> colour;        ///< text colour; wins over `dim`
  bool dim = false;                    ///< TEXT_DIM when no colour is given
  bool wrap = false;                   ///< several lines
};
/// A non-editable, borderless, transparent text.
QLabel* label(QWidget* parent, const QRect& frame, const QString& text, const LabelStyle& style = {});

/// A borderless header button "▾  title" (expanded) or "▸  title", bold 13, left-aligned, tinted.
QPushButton* section_toggle(QWidget* parent, const QRect& frame, const QString& title, bool expanded);
/// The header title of a section: "▾  " or "▸  " before the title.
QString section_title(const QString& title, bool expanded);

struct ButtonOptions {
  QKeySequence key;      ///< optional shortcut
  bool enabled = true;
  bool accent = false;   ///< solid accent with white text
};
QPushButton* button(QWidget* parent, const QRect& frame, const QString& title, const ButtonOptions& options = {});
/// A borderless button in the accent colour.
QPushButton* link_button(QWidget* parent, const QRect& frame, const QString& title);
/// Paints a button solid accent with white content, or returns it to the platform look.
void set_button_accent(QPushButton* button, bool accent);
QCheckBox* checkbox(QWidget* parent, const QRect& frame, const QString& title, bool checked);
/// A pop-up with `titles`; `index` is selected when valid.
/// Shows `text` in `label` cut to `lines` lines of its width with "…" when longer, the whole
/// text as its tool tip; `refit_text` cuts the same text again for a new width.
void set_fitted_text(QLabel* label, const QString& text, int lines = 1);
void refit_text(QLabel* label);

/// The wheel over a control that has no keyboard focus (every settings control: none takes focus)
/// scrolls what holds it instead of changing its value: a user scrolling the settings column
/// changes nothing on the way. Installed by `popup` and `slider`.
class WheelPassesOn : public QObject {
public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override;
};
void pass_wheel_on(QWidget* control);

QComboBox* popup(QWidget* parent, const QRect& frame, const QStringList& titles, int index = 0);
ValueSlider* slider(QWidget* parent, const QRect& frame, double minimum, double maximum, double value);

struct TextFieldOptions {
  QString placeholder;
  int size = 12;
  std::function<void()> action;  ///< on Return
};
QLineEdit* textfield(QWidget* parent, const QRect& frame, const QString& value, const TextFieldOptions& options = {});
/// Segments sharing the width equally (less 2 each), `selected` selected.
SegmentedControl* segmented(QWidget* parent, const QRect& frame, const QStringList& titles, int selected);
GreenProgressBar* progress(QWidget* parent, const QRect& frame);

/// Column identifiers of the item list: "on" (check box), "thumb" (thumbnail), "name" (text).
struct TableOptions {
  int row_height = 38;
  std::vector<QString> columns{"on", "thumb", "name"};
};
/// The item list: a KeyTable showing `model` (may be null), panel background, no border, no
/// grid, alternating rows, multiple selection, no focus ring, cell delegates by column identifier.
KeyTable* make_table(QWidget* parent, const QRect& frame, QAbstractItemModel* model, const TableOptions& options = {});

/// Changes a button's title (an absent text becomes empty).
void set_title(QAbstractButton* button, const std::optional<QString>& title);
/// Changes a label's or text field's text (an absent text becomes empty).
void set_text(QWidget* field, const std::optional<QString>& text);

}  // namespace velmora
