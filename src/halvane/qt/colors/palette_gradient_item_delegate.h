#pragma once

#include <QItemDelegate>

// Draws a gradient preview of the gradient list inside a thin frame in the palette swatches'
// outline colour. Created with its `GradientsView` as parent: painting and sizing find the view by
// casting the parent.
class PaletteGradientItemDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    explicit PaletteGradientItemDelegate(QObject* parent);

    void paint(QPainter* painter, QStyleOptionViewItem const& option, QModelIndex const& index) const override;
    QSize sizeHint(QStyleOptionViewItem const& option, QModelIndex const& index) const override;
};
