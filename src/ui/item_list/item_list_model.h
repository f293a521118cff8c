// The item list's table model: one row per project item in item order, columns "on" (check box
// bound to `enabled`), "thumb" (an 84-pixel thumbnail kept per path and modification time) and
// "name" (the file name in its colour).
//
// Threads: the model lives on the main thread. A thumbnail not made yet is asked of the model's
// own thumbnail thread, which decodes and shrinks the file (copied path, never the project) and
// hands the pixels back to the main thread, where the row is redrawn; until then the cell shows
// its empty white square. Decoding a phone screenshot takes 50–150 ms: on the main thread a list
// of them froze the window for seconds after every change that reloaded the list.
#pragma once

#include <QAbstractTableModel>
#include <QImage>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmora {

struct Project;

inline constexpr int THUMB_SIDE = 84;

class ItemListModel : public QAbstractTableModel {
public:
  explicit ItemListModel(Project* project, QObject* parent = nullptr);
  /// Stops and joins the thumbnail thread.
  ~ItemListModel() override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  /// Rows drawn as selected without being selected (a frame's items).
  void set_highlighted(std::set<int> rows);
  void set_selected(std::set<int> rows) { selected_ = std::move(rows); }
  /// Reloads every row (after the items changed); thumbnails of files no longer listed go, the
  /// others stay (a changed file has another modification time, hence another key).
  void reload();
  /// The path row `row` showed at the last reload: the view's rows keep meaning those items
  /// until the next reload, even when the project's items were replaced meanwhile. Empty when out of range.
  std::string shown_path(int row) const;
  /// Forgets every thumbnail; they are made again when drawn.
  void clear_thumbs();
  /// The thumbnail made for (path, modification time), if one was; never asks for one.
  std::optional<QImage> thumbnail(const std::pair<std::string, double>& key) const;
  /// Thumbnails asked of the thumbnail thread and not back yet.
  std::size_t thumbs_pending() const { return requested_.size(); }
  /// Called after a check box changed an item's `enabled`.
  std::function<void(int row)> on_toggle;

private:
  Project* project_;
  std::set<int> highlighted_;
  std::set<int> selected_;
  using ThumbKey = std::pair<std::string, double>;
  /// Asks the thumbnail thread for `key` once (main thread).
  void request_thumb(const ThumbKey& key) const;
  /// A thumbnail came back (main thread): kept, and its rows redrawn.
  void thumb_made(const ThumbKey& key, QImage image);
  mutable std::map<ThumbKey, QImage> thumbs_;
  mutable std::set<ThumbKey> requested_;
  std::vector<std::string> shown_paths_;
  /// What the thumbnail thread shares with the main thread, under its own lock.
  struct ThumbQueue {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<ThumbKey> waiting;
    bool stop = false;
  };
  std::shared_ptr<ThumbQueue> queue_ = std::make_shared<ThumbQueue>();
  mutable std::thread worker_;
};

}  // namespace velmora
