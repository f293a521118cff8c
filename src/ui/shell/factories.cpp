/*
 * Creates the window's styled widgets and keeps their text and wheel behaviour uniform. Each
 * factory sets up its widget completely and hands it to `place`, which gives it its frame and
 * shows it; the parent passed in owns the result. Label fitting keeps the full text on the label
 * itself, so it can be shortened again from the original after a resize. Combo boxes and sliders
 * also get an event filter that sends the wheel to the surrounding scroll area.
 */
#include "ui/shell/factories.h"

#include <QAbstractItemModel>
#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVariant>
#include <QWheelEvent>
#include <algorithm>

#include "ui/shell/green_progress_bar.h"
#include "ui/shell/key_table.h"
#include "ui/item_list/list_cells.h"
#include "ui/shell/panel_views.h"
#include "ui/shell/segmented_control.h"
#include "ui/shell/theme.h"
#include "ui/shell/value_slider.h"

namespace velmora {

namespace {

// The explicit `show()` matters when the parent is already visible, since Qt keeps children added
// later hidden. Returning the widget's own type lets the factories end in one expression.
template <typename W>
W* place(W* widget, const QRect& frame) {
  widget->setGeometry(frame);
  widget->show();
  return widget;
}

// Writes all four channels as integers from 0 to 255, alpha included: half-transparent white
// becomes rgba(255,255,255,128).
QString css_colour(const QColor& c) {
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

}  // namespace

// Keeps scrolling a panel from changing a value under the pointer. A control that has the focus
// still gets its wheel events; for the others, returning true stops the event before the control
// sees it.
bool WheelPassesOn::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Wheel) return false;
  const auto* control = qobject_cast<QWidget*>(watched);
  if (!control || control->hasFocus()) return false;
  // The scroll area holding the control gets the wheel as if it had met its viewport.
  const auto* wheel = static_cast<QWheelEvent*>(event);
  for (QWidget* up = control->parentWidget(); up; up = up->parentWidget()) {
    auto* area = qobject_cast<QAbstractScrollArea*>(up);
    if (!area) continue;
    // The event is rebuilt because its local position must be in the viewport's coordinates; the
    // global position and the deltas carry over unchanged.
    QWheelEvent passed(area->viewport()->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(),
                       wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(), wheel->modifiers(), wheel->phase(),
                       wheel->inverted(), wheel->source());
    QCoreApplication::sendEvent(area->viewport(), &passed);
    return true;
  }
  // With no scroll area above, the control is still spared, and the event is marked as not
  // accepted so that Qt can offer it to the parent.
  event->ignore();
  return true;
}

// The full text and line limit are stored as dynamic properties, which `refit_text` reads. Call
// that again when the label's width or font changes.
void set_fitted_text(QLabel* label, const QString& text, int lines) {
  if (!label) return;
  label->setProperty("velmora_full_text", text);
  label->setProperty("velmora_fit_lines", lines);
  refit_text(label);
}

void refit_text(QLabel* label) {
  if (!label) return;
  const QVariant stored = label->property("velmora_full_text");
  // A label that never went through `set_fitted_text` has no stored text and is left as it is.
  if (!stored.isValid()) return;
  const QString text = stored.toString();
  const int lines = std::max(1, label->property("velmora_fit_lines").toInt());
  const QFontMetrics metrics = label->fontMetrics();
  // The lower bound gives the metrics a usable width while the label has not been laid out yet.
  const int width = std::max(10, label->contentsRect().width());
  QString shown = text;
  if (lines == 1) {
    shown = metrics.elidedText(text, Qt::ElideRight, width);
  } else {
    // Wrapped lines lose a little at each break: a margin of one character per line.
    const QRect need = metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, text);
    if (need.height() > lines * metrics.lineSpacing()) {
      // The budget is the total width of all lines less one full-width character each. With 2
      // lines of 100 pixels and a 14-pixel character, the text is elided to 200 - 28 = 172 pixels.
      shown = metrics.elidedText(text, Qt::ElideRight, lines * width - lines * metrics.horizontalAdvance(QChar(0x4E00)));
    }
  }
  label->setText(shown);
  // The tooltip carries the full text only when something was cut, and is cleared when the text
  // fits again.
  label->setToolTip(shown == text ? QString() : text);
}

void pass_wheel_on(QWidget* control) {
  // The filter is a child of the control and is deleted with it. Calling this twice on one control
  // would install two filters.
  if (control) control->installEventFilter(new WheelPassesOn(control));
}

PanelView* panel(QWidget* parent, const QRect& frame, std::optional<QColor> background) {
  return place(new PanelView(parent, std::move(background)), frame);
}

PanelView* separator(QWidget* parent, const QRect& frame, std::optional<QColor> colour) {
  // The frame's height is ignored, and the line is 1 pixel high at the frame's top edge.
  return place(new PanelView(parent, colour.value_or(theme::BORDER())), QRect(frame.x(), frame.y(), frame.width(), 1));
}

PanelView* v_separator(QWidget* parent, const QRect& frame) {
  return place(new PanelView(parent, theme::BORDER_SOFT()), QRect(frame.x(), frame.y(), 1, frame.height()));
}

QLabel* label(QWidget* parent, const QRect& frame, const QString& text, const LabelStyle& style) {
  auto* field = new QLabel(text, parent);
  field->setFont(theme::font(style.size, style.bold));
  field->setAlignment(style.align | (style.wrap ? Qt::AlignTop : Qt::AlignVCenter));
  field->setWordWrap(style.wrap);
  field->setAttribute(Qt::WA_TranslucentBackground);
  field->setTextInteractionFlags(Qt::NoTextInteraction);
  // An explicit colour wins over `dim`. With neither set, the palette is untouched and the label
  // follows its parent's text colour.
  if (style.colour || style.dim) {
    QPalette p = field->palette();
    p.setColor(QPalette::WindowText, style.colour.value_or(theme::TEXT_DIM()));
    field->setPalette(p);
  }
  return place(field, frame);
}

QString section_title(const QString& title, bool expanded) {
  return (expanded ? QStringLiteral("▾  ") : QStringLiteral("▸  ")) + title;
}

QPushButton* section_toggle(QWidget* parent, const QRect& frame, const QString& title, bool expanded) {
  auto* b = new QPushButton(section_title(title, expanded), parent);
  b->setFlat(true);
  b->setFont(theme::font(theme::M_SIZE, true));
  b->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;text-align:left;color:%1;}")
                       .arg(css_colour(theme::SECTION_TINT())));
  b->setFocusPolicy(Qt::NoFocus);
  return place(b, frame);
}

QPushButton* button(QWidget* parent, const QRect& frame, const QString& title, const ButtonOptions& options) {
  auto* b = new QPushButton(title, parent);
  b->setFont(theme::font(theme::S_SIZE));
  // Without a focus policy, clicking the button leaves the keyboard focus where it was, for
  // instance in a text field being edited.
  b->setFocusPolicy(Qt::NoFocus);
  if (!options.key.isEmpty()) b->setShortcut(options.key);
  b->setEnabled(options.enabled);
  if (options.accent) set_button_accent(b, true);
  return place(b, frame);
}

QPushButton* link_button(QWidget* parent, const QRect& frame, const QString& title) {
  auto* b = new QPushButton(title, parent);
  b->setFlat(true);
  b->setFont(theme::font(theme::S_SIZE));
  b->setCursor(Qt::PointingHandCursor);
  b->setFocusPolicy(Qt::NoFocus);
  b->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;color:%1;text-align:left;}")
                       .arg(css_colour(theme::ACCENT())));
  return place(b, frame);
}

void set_button_accent(QPushButton* b, bool accent) {
  if (!b) return;
  if (!accent) {
    // An empty style sheet removes the accent and returns the button to the look it inherits.
    b->setStyleSheet(QString());
    return;
  }
  // The first `arg` call fills %1 and %2 together, and the later ones each take the lowest marker
  // left, so the radius must come before the disabled colour. %2 serves both the border and the
  // pressed background.
  b->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;border:1px solid %2;border-radius:%3px;"
                                  "padding:2px 8px;}QPushButton:pressed{background:%2;}"
                                  "QPushButton:disabled{background:%4;color:white;}")
                       .arg(css_colour(theme::ACCENT()), css_colour(theme::ACCENT_DARK()))
                       .arg(theme::RADIUS_SM)
                       .arg(css_colour(theme::rgba(0.10, 0.46, 0.90, 0.45))));
}

QCheckBox* checkbox(QWidget* parent, const QRect& frame, const QString& title, bool checked) {
  auto* box = new QCheckBox(title, parent);
  box->setFont(theme::font(theme::S_SIZE));
  // Set before the caller has the box, so handlers connected afterwards don't fire for the initial
  // state.
  box->setChecked(checked);
  box->setFocusPolicy(Qt::NoFocus);
  return place(box, frame);
}

QComboBox* popup(QWidget* parent, const QRect& frame, const QStringList& titles, int index) {
  auto* box = new QComboBox(parent);
  box->setFont(theme::font(theme::S_SIZE));
  box->addItems(titles);
  // An index out of range keeps the selection Qt made when the items were added: the first entry,
  // or none for an empty list.
  if (index >= 0 && index < titles.size()) box->setCurrentIndex(index);
  box->setFocusPolicy(Qt::NoFocus);
  pass_wheel_on(box);
  return place(box, frame);
}

ValueSlider* slider(QWidget* parent, const QRect& frame, double minimum, double maximum, double value) {
  auto* s = new ValueSlider(minimum, maximum, value, parent);
  // Since neither a click nor the Tab key focuses the slider, the wheel filter normally passes the
  // wheel on.
  s->setFocusPolicy(Qt::NoFocus);
  pass_wheel_on(s);
  QPalette p = s->palette();
  p.setColor(QPalette::Highlight, theme::ACCENT());
  s->setPalette(p);
  return place(s, frame);
}

QLineEdit* textfield(QWidget* parent, const QRect& frame, const QString& value, const TextFieldOptions& options) {
  auto* field = new QLineEdit(value, parent);
  field->setFont(theme::font(options.size));
  field->setPlaceholderText(options.placeholder);
  // The action runs on Return only, not when the field loses focus. The field is the connection's
  // context, so the two end together.
  if (options.action) QObject::connect(field, &QLineEdit::returnPressed, field, options.action);
  return place(field, frame);
}

SegmentedControl* segmented(QWidget* parent, const QRect& frame, const QStringList& titles, int selected) {
  return place(new SegmentedControl(titles, selected, parent), frame);
}

GreenProgressBar* progress(QWidget* parent, const QRect& frame) { return place(new GreenProgressBar(parent), frame); }

// Column widths are left to the caller: sections are fixed, the last one doesn't stretch and there
// is no horizontal scroll bar, so columns wider than the frame are cut off. The model may be null
// and set later.
KeyTable* make_table(QWidget* parent, const QRect& frame, QAbstractItemModel* model, const TableOptions& options) {
  auto* table = new KeyTable(parent);
  if (model) table->setModel(model);
  table->setFrameShape(QFrame::NoFrame);
  table->setShowGrid(false);
  table->setAlternatingRowColors(true);
  table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setFocusPolicy(Qt::NoFocus);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  table->verticalHeader()->hide();
  table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table->verticalHeader()->setDefaultSectionSize(options.row_height);
  table->horizontalHeader()->setStretchLastSection(false);
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  QPalette p = table->palette();
  p.setColor(QPalette::Base, theme::BG_PANEL());
  // The style's own selection highlight is off: the cells paint marked rows themselves.
  p.setColor(QPalette::Highlight, Qt::transparent);
  table->setPalette(p);
  // The position in `options.columns` is the model column, so both must keep the same order. For
  // "thumb", "name" and a third id, columns 0, 1 and 2 get `ThumbCell`, `VertTextCell` and
  // `RowCellDelegate`.
  for (int column = 0; column < int(options.columns.size()); ++column) {
    const QString& id = options.columns[column];
    QStyledItemDelegate* cell = nullptr;
    if (id == QLatin1String("thumb")) {
      cell = new ThumbCell(table);
    } else if (id == QLatin1String("name")) {
      cell = new VertTextCell(table, theme::M_SIZE);
    } else {
      cell = new RowCellDelegate(table);
    }
    // The view does not take ownership of a delegate, which is why each is created with the table
    // as its parent.
    table->setItemDelegateForColumn(column, cell);
  }
  return place(table, frame);
}

void set_title(QAbstractButton* b, const std::optional<QString>& title) {
  if (b) b->setText(title.value_or(QString()));
}

// Handles labels and line edits; other widgets and null are ignored, and a missing text clears the
// field. Text kept by `set_fitted_text` is not updated here, so a later `refit_text` shows the
// stored text again.
void set_text(QWidget* field, const std::optional<QString>& text) {
  if (auto* l = qobject_cast<QLabel*>(field)) l->setText(text.value_or(QString()));
  if (auto* e = qobject_cast<QLineEdit*>(field)) e->setText(text.value_or(QString()));
}

}  // namespace velmora
