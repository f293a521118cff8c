// A row of exclusive, equally wide segments (the tab switch of the centre column); the selected
// segment is reported to `on_change`. Main thread only.
#pragma once

#include <QButtonGroup>
#include <QStringList>
#include <QWidget>
#include <functional>

namespace velmora {

class SegmentedControl : public QWidget {
public:
  SegmentedControl(const QStringList& titles, int selected, QWidget* parent = nullptr);
  int selected() const;
  /// Selects a segment without reporting it.
  void set_selected(int index);
  int count() const { return int(group_.buttons().size()); }
  std::function<void(int)> on_change;

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  QButtonGroup group_;
};

}  // namespace velmora
