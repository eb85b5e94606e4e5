/*
 * paint first lets the base class draw the cell, then reads the model's DisplayRole value and,
 * when that converts to a pixmap, draws it offset by half the free space on each axis. sizeHint
 * gives every cell 32 by 32, whatever its content.
 */
#include "common/qt/layers/item_view_delegate_pixmap.h"

#include <QPainter>
#include <QPixmap>

ItemViewDelegatePixmap::ItemViewDelegatePixmap(QObject* parent)
    : QStyledItemDelegate(parent)
{}

void ItemViewDelegatePixmap::paint(QPainter* painter, QStyleOptionViewItem const& option,
                                   QModelIndex const& index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QVariant value = index.model() ? index.model()->data(index, Qt::DisplayRole) : QVariant();
    QPixmap pixmap;
    if (value.canConvert<QPixmap>())
        pixmap = value.value<QPixmap>();
    const QRect r = option.rect;
    // A pixmap wider than the cell starts at the cell's left edge: in a 40-wide cell, a 24-wide
    // pixmap gets dx 8 and a 50-wide one gets dx 0. Height is handled the same way.
    const int dx = pixmap.width() < r.width() ? (r.width() - pixmap.width()) / 2 : 0;
    const int dy = pixmap.height() < r.height() ? (r.height() - pixmap.height()) / 2 : 0;
    if (!pixmap.isNull())
        painter->drawPixmap(QPointF(r.left() + dx, r.top() + dy), pixmap);
    painter->restore();
}

QSize ItemViewDelegatePixmap::sizeHint(QStyleOptionViewItem const&, QModelIndex const&) const
{
    return QSize(32, 32);
}
