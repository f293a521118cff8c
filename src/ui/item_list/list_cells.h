// The cells of the item list, as item delegates: every cell first paints its row's look (solid
// SELECT_BG on marked rows, a BORDER_SOFT separator under every row) in place of the style's
// own selection highlight; the name cell draws one line of text, cut in the middle and centred
// vertically (white on marked rows); the thumbnail cell draws a rounded white square with the
// image fitted inside. Main thread only.
#pragma once

#include <QStyledItemDelegate>

namespace velmora {

class KeyTable;

/// The row look shared by all cells; used as is for the check-box column.
class RowCellDelegate : public QStyledItemDelegate {
public:
  explicit RowCellDelegate(KeyTable* table);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
  /// Paints the row background and separator; true when the row is marked.
  bool paint_row(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
  KeyTable* table_;
};

/// One line of text (Qt::DisplayRole; Qt::ForegroundRole for its colour when the row is not
/// marked), elided in the middle, in a rectangle min(cell height, max(natural height, 17)) high
/// centred in the cell.
class VertTextCell : public RowCellDelegate {
public:
  VertTextCell(KeyTable* table, int pixel_size = 13);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
  int pixel_size_;
};

/// The thumbnail (Qt::DecorationRole as QPixmap or QImage) in a centred square of side
/// min(width, height) − 6: rounded (radius 3), white 0.94 fill, 0.8-wide white 0.8 edge, the
/// image scaled to fit the square less 3 and centred.
class ThumbCell : public RowCellDelegate {
public:
  explicit ThumbCell(KeyTable* table);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace velmora
