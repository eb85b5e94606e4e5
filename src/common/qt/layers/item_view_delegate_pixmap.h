#pragma once

#include <QStyledItemDelegate>

// Draws a cell's pixmap unscaled, centred in the cell, over the usual background and highlight.
class ItemViewDelegatePixmap : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit ItemViewDelegatePixmap(QObject* parent = nullptr);

    void paint(QPainter* painter, QStyleOptionViewItem const& option, QModelIndex const& index) const override;
    QSize sizeHint(QStyleOptionViewItem const& option, QModelIndex const& index) const override;
};
