/*
 * Draws the item list cell by cell, with the row's look underneath and the cell's content on top.
 * Each paint starts with paint_row, which asks the KeyTable whether the row is marked and reports
 * the answer back, so the text cell can choose its colour by it. The plain cell then leaves its
 * content to Qt, while the text and thumbnail cells draw theirs directly from the model's roles.
 * Nothing is remembered between paints, so a changed mark shows at the next repaint.
 */
#include "ui/item_list/list_cells.h"

#include <QPainter>
#include <QPixmap>
#include <algorithm>

#include "ui/shell/key_table.h"
#include "ui/shell/theme.h"

namespace velmora {

// The table doubles as the Qt parent, which deletes the delegate along with itself.
RowCellDelegate::RowCellDelegate(KeyTable* table) : QStyledItemDelegate(table), table_(table) {}

bool RowCellDelegate::paint_row(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  const bool marked = table_ && table_->row_marked(index.row());
  if (marked) painter->fillRect(option.rect, theme::SELECT_BG());
  // QRect::bottom() is top + height - 1, so the line covers the cell's last pixel row: y 39 for a
  // 40-pixel cell at 0. It is drawn after the fill to stay visible on marked rows.
  painter->fillRect(QRect(option.rect.left(), option.rect.bottom(), option.rect.width(), 1), theme::BORDER_SOFT());
  return marked;
}

void RowCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const bool marked = paint_row(painter, option, index);
  QStyleOptionViewItem plain(option);
  // Without these states the style draws no highlight or focus frame of its own over the row's
  // look.
  plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
  if (marked) plain.backgroundBrush = Qt::NoBrush;
  plain.features &= ~QStyleOptionViewItem::Alternate;
  QStyledItemDelegate::paint(painter, plain, index);
}

VertTextCell::VertTextCell(KeyTable* table, int pixel_size) : RowCellDelegate(table), pixel_size_(pixel_size) {}

void VertTextCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const bool marked = paint_row(painter, option, index);
  const QFont font = theme::font(pixel_size_);
  const QFontMetrics metrics(font);
  // A 15-pixel font in a 40-pixel cell gets a box 17 high, starting 11 below the cell's top; a
  // cell lower than 17 caps the box at its own height.
  const int height = std::min(option.rect.height(), std::max(metrics.height(), 17));
  const QRect box(option.rect.left() + 2, option.rect.top() + (option.rect.height() - height) / 2,
                  option.rect.width() - 4, height);
  QColor colour = option.palette.color(QPalette::Text);
  if (marked) {
    colour = Qt::white;
  } else if (const QVariant fg = index.data(Qt::ForegroundRole); fg.canConvert<QColor>()) {
    colour = fg.value<QColor>();
  }
  const QString text = metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, box.width());
  // The view shares one painter among its cells, so font and pen must be put back afterwards.
  painter->save();
  painter->setFont(font);
  painter->setPen(colour);
  painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
  painter->restore();
}

ThumbCell::ThumbCell(KeyTable* table) : RowCellDelegate(table) {}

void ThumbCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  paint_row(painter, option, index);
  const int side = std::min(option.rect.width(), option.rect.height()) - 6;
  // Cells of 6 pixels or less in either direction show just the row's look.
  if (side <= 0) return;
  const QRectF square(option.rect.left() + (option.rect.width() - side) / 2.0,
                      option.rect.top() + (option.rect.height() - side) / 2.0, side, side);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->setBrush(QColor::fromRgbF(0.94f, 0.94f, 0.94f));
  painter->setPen(QPen(QColor::fromRgbF(0.8f, 0.8f, 0.8f), 0.8));
  painter->drawRoundedRect(square, 3, 3);
  const QVariant data = index.data(Qt::DecorationRole);
  QPixmap image = data.canConvert<QPixmap>() ? data.value<QPixmap>() : QPixmap();
  // canConvert tells only that a conversion exists, not that it gives a picture, hence the null
  // test before trying QImage.
  if (image.isNull() && data.canConvert<QImage>()) image = QPixmap::fromImage(data.value<QImage>());
  if (!image.isNull() && image.width() > 0 && image.height() > 0) {
    const double room = side - 3.0;
    // The smaller ratio keeps the whole image inside. With side 42 the room is 39, so a 100 × 200
    // image is scaled by 0.195 to 19.5 × 39. Images smaller than the room are enlarged.
    const double scale = std::min(room / image.width(), room / image.height());
    const QSizeF size(image.width() * scale, image.height() * scale);
    const QRectF target(square.center().x() - size.width() / 2, square.center().y() - size.height() / 2,
                        size.width(), size.height());
    painter->drawPixmap(target, image, QRectF(image.rect()));
  }
  painter->restore();
}

}  // namespace velmora
