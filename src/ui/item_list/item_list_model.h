// The item list's table model: one row per project item in item order, columns "on" (check box
// bound to `enabled`), "thumb" (an 84-pixel thumbnail made on demand and kept per path and
// modification time) and "name" (the file name in its colour). Main thread only: thumbnails are
// decoded and turned into images here, never on a worker.
#pragma once

#include <QAbstractTableModel>
#include <QImage>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

struct Project;

inline constexpr int THUMB_SIDE = 84;

class ItemListModel : public QAbstractTableModel {
public:
  explicit ItemListModel(Project* project, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  /// Rows drawn as selected without being selected (a frame's items).
  void set_highlighted(std::set<int> rows);
  void set_selected(std::set<int> rows) { selected_ = std::move(rows); }
  /// Reloads every row (after the items changed).
  void reload();
  /// The path row `row` showed at the last reload: the view's rows keep meaning those items
  /// until the next reload, even when the project's items were replaced meanwhile. Empty when out of range.
  std::string shown_path(int row) const;
  void clear_thumbs() { thumbs_.clear(); }
  /// Called after a check box changed an item's `enabled`.
  std::function<void(int row)> on_toggle;

private:
  Project* project_;
  std::set<int> highlighted_;
  std::set<int> selected_;
  mutable std::map<std::pair<std::string, double>, QImage> thumbs_;
  std::vector<std::string> shown_paths_;
};

}  // namespace velmora
