/*
 * Serves the list's cells straight from the project's items and fills in thumbnails on demand.
 * Drawing a thumbnail cell without an entry queues its key; a thread started at the first request
 * decodes the file and posts the result through the event loop to thumb_made, which stores it and
 * redraws the matching rows. The thumbnail map and the set of requested keys are touched on the
 * main thread only, so just the queue needs a lock.
 */
#include "ui/item_list/item_list_model.h"
#include "ui/shell/app_controller.h"
#include "ui/shell/ui_text.h"

#include <QApplication>
#include <QPalette>

#include "core/records.h"
#include "image/image_loading.h"
#include "image/image_ops.h"

namespace velmora {

ItemListModel::ItemListModel(Project* project, QObject* parent) : QAbstractTableModel(parent), project_(project) {}

ItemListModel::~ItemListModel() {
  {
    std::lock_guard guard(queue_->lock);
    // Set under the lock, so the worker cannot test the condition, miss the wake-up and then sleep
    // for good. A decode under way is still finished before join() returns.
    queue_->stop = true;
    queue_->waiting.clear();
  }
  queue_->wake.notify_all();
  if (worker_.joinable()) worker_.join();
}

void ItemListModel::request_thumb(const ThumbKey& key) const {
  // Every repaint asks again, so a key stays in requested_ until its result is back, and repeated
  // asks end here.
  if (!requested_.insert(key).second) return;
  {
    std::lock_guard guard(queue_->lock);
    // The rows drawn last are the ones on screen now: they go first.
    queue_->waiting.push_front(key);
  }
  // No wake-up is lost when the thread does not exist yet: the key is already queued, and the wait
  // tests its condition before sleeping.
  queue_->wake.notify_one();
  if (worker_.joinable()) return;
  auto* model = const_cast<ItemListModel*>(this);
  worker_ = std::thread([model, queue = queue_] {
    give_way_to_the_window();
    for (;;) {
      ThumbKey key;
      {
        std::unique_lock guard(queue->lock);
        queue->wake.wait(guard, [&] { return queue->stop || !queue->waiting.empty(); });
        if (queue->stop) return;
        key = std::move(queue->waiting.front());
        queue->waiting.pop_front();
      }
      // Stays null when loading fails and is delivered all the same: thumb_made stores the null
      // image, so data() finds an entry and does not ask for the file over and over.
      QImage image;
      try {
        const RgbImage thumb = make_thumb(load_image(key.first), THUMB_SIDE);
        image = QImage(thumb.pixels.data(), thumb.width, thumb.height, qsizetype(thumb.stride()),
                       QImage::Format_RGB888)
                    .copy();
      } catch (...) {
        // A failing load gives no thumbnail.
      }
      // Delivered only while the model lives: the destructor joins this thread first.
      QMetaObject::invokeMethod(
          model, [model, key, image] { model->thumb_made(key, image); },
          Qt::QueuedConnection);
    }
  });
}

std::optional<QImage> ItemListModel::thumbnail(const ThumbKey& key) const {
  const auto found = thumbs_.find(key);
  if (found == thumbs_.end() || found->second.isNull()) return std::nullopt;
  return found->second;
}

void ItemListModel::thumb_made(const ThumbKey& key, QImage image) {
  if (!requested_.erase(key)) return;  // forgotten meanwhile
  thumbs_[key] = std::move(image);
  for (int row = 0; row < rowCount(); ++row) {
    const ShotItem& item = project_->items[std::size_t(row)];
    if (item.path == key.first && item.mtime == key.second) emit dataChanged(index(row, 1), index(row, 1));
  }
}

void ItemListModel::clear_thumbs() {
  thumbs_.clear();
  // A decode already under way cannot be called back. With its key gone from here, thumb_made
  // drops the result, unless the key was asked for again meanwhile.
  requested_.clear();
  std::lock_guard guard(queue_->lock);
  queue_->waiting.clear();
}

int ItemListModel::rowCount(const QModelIndex& parent) const {
  // A table has no child rows, so a valid parent gets 0.
  return parent.isValid() ? 0 : static_cast<int>(project_->items.size());
}

int ItemListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant ItemListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return section == 2 ? QStringLiteral("文件名（结账日期_方式_金额_拖入次数）") : QString();
}

Qt::ItemFlags ItemListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == 0) flags |= Qt::ItemIsUserCheckable;
  return flags;
}

QVariant ItemListModel::data(const QModelIndex& index, int role) const {
  // The view may still hold more rows than the project has items until reload() runs; those rows
  // draw blank.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const ShotItem& item = project_->items[static_cast<std::size_t>(index.row())];
  switch (index.column()) {
    case 0:
      if (role == Qt::CheckStateRole) return item.enabled ? Qt::Checked : Qt::Unchecked;
      return {};
    case 1: {
      if (role != Qt::DecorationRole) return {};
      const auto key = std::make_pair(item.path, item.mtime);
      const auto found = thumbs_.find(key);
      if (found == thumbs_.end()) {
        request_thumb(key);
        return {};
      }
      if (found->second.isNull()) return {};
      return found->second;
    }
    default:
      if (role == Qt::DisplayRole) return qs(item.name());
      if (role == Qt::ForegroundRole) {
        const int row = index.row();
        // The order decides: white on a selected or highlighted row wins over orange, and orange
        // wins over the greyed text of an unchecked item.
        if (selected_.count(row) || highlighted_.count(row)) return QColor(Qt::white);
        if (item.amount_check == 1 || item.photo) return QColor(255, 149, 0);
        const QPalette palette = QApplication::palette();
        return item.enabled ? palette.color(QPalette::WindowText)
                            : palette.color(QPalette::Disabled, QPalette::WindowText);
      }
      return {};
  }
}

bool ItemListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole) return false;
  auto& item = project_->items[static_cast<std::size_t>(index.row())];
  item.enabled = value.toInt() == Qt::Checked;
  // All three columns are redrawn because the name's colour depends on `enabled` too.
  emit dataChanged(this->index(index.row(), 0), this->index(index.row(), 2));
  if (on_toggle) on_toggle(index.row());
  return true;
}

void ItemListModel::set_highlighted(std::set<int> rows) {
  highlighted_ = std::move(rows);
  // Only the name column reads highlighted_. An empty table has no last row to build an index
  // from.
  if (rowCount() > 0) emit dataChanged(index(0, 2), index(rowCount() - 1, 2));
}

void ItemListModel::reload() {
  beginResetModel();
  // The paths are copied inside the reset, so shown_path() and the view's rows change together.
  shown_paths_.clear();
  for (const ShotItem& item : project_->items) shown_paths_.push_back(item.path);
  const std::set<std::string> listed(shown_paths_.begin(), shown_paths_.end());
  // Judged by path alone; thumbnails of listed files survive a reload and need no new decode.
  std::erase_if(thumbs_, [&](const auto& entry) { return !listed.count(entry.first.first); });
  endResetModel();
}

std::string ItemListModel::shown_path(int row) const {
  return row >= 0 && row < static_cast<int>(shown_paths_.size()) ? shown_paths_[std::size_t(row)] : std::string();
}

}  // namespace velmora
