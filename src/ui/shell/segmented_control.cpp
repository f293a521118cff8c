/*
 * The exclusive button group holds the selection, and no copy of it is kept here. Each button's id
 * is its index in the titles, which is what the selection methods, the callback and the layout all
 * rely on.
 */
#include "ui/shell/segmented_control.h"

#include <QAbstractButton>
#include <QPushButton>

#include "ui/shell/theme.h"

namespace velmora {

SegmentedControl::SegmentedControl(const QStringList& titles, int selected, QWidget* parent) : QWidget(parent) {
  group_.setExclusive(true);
  for (int i = 0; i < titles.size(); ++i) {
    auto* button = new QPushButton(titles[i], this);
    button->setCheckable(true);
    button->setFont(theme::font(theme::S_SIZE));
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral("QPushButton:checked{background:%1;color:white;border:1px solid %2;"
                                         "border-radius:4px;}")
                              .arg(theme::ACCENT().name(), theme::ACCENT_DARK().name()));
    group_.addButton(button, i);
  }
  set_selected(selected);
  // This signal comes from user clicks and not from setChecked, which is why set_selected stays
  // silent.
  connect(&group_, &QButtonGroup::idClicked, this, [this](int id) {
    if (on_change) on_change(id);
  });
}

int SegmentedControl::selected() const { return group_.checkedId(); }

void SegmentedControl::set_selected(int index) {
  // An index without a button changes nothing, so the earlier selection stays.
  if (QAbstractButton* button = group_.button(index)) button->setChecked(true);
}

void SegmentedControl::resizeEvent(QResizeEvent*) {
  const auto buttons = group_.buttons();
  if (buttons.isEmpty()) return;
  const int n = int(buttons.size());
  // With 300 pixels and 4 segments each step is 75 and each button 73 wide; a remainder of the
  // division stays empty at the right.
  const int share = width() / n;
  for (int i = 0; i < n; ++i) group_.button(i)->setGeometry(i * share, 0, share - 2, height());
}

}  // namespace velmora
