/*
 * Paints each paper colour as a filled swatch for the ColorsView that owns the delegate, taking
 * the colour from the view by row and the swatch side from the view's SwatchSize.
 */
#include "common/qt/widgets/paper_color_item_delegate.h"

#include "common/qt/colors/colors_view.h"

#include <QPainter>

PaperColorItemDelegate::PaperColorItemDelegate(ColorsView* parent, QString const& name)
    : ListViewItemDelegateInterface(parent, name)
{}

ColorsView* PaperColorItemDelegate::View() const
{
    // The cast holds because the constructor only accepts a ColorsView as parent.
    return static_cast<ColorsView*>(parent());
}

void PaperColorItemDelegate::DrawContent(QRectF const& rect, QPainter* painter,
                                         QModelIndex const& index) const
{
    painter->save();
    QColor const color = View()->ColorAt(index.row());
    // Pen width 0 is Qt's cosmetic one-pixel pen, drawn in the fill colour.
    painter->setPen(QPen(color, 0));
    painter->setBrush(QBrush(color));
    painter->drawRect(QRectF(rect.x() + 0.01, rect.y() + 0.01, rect.width() - 0.02, rect.height() - 0.02));
    painter->restore();
}

QSize PaperColorItemDelegate::ContentSize() const
{
    int const side = View()->SwatchSize();
    return QSize(side, side);
}
