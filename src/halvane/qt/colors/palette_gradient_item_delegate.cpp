/*
 * Paints each gradient preset as a one-pixel frame in the palette outline colour, with the preview
 * pixmap filling the inside. Both the pixmap and the item size come from the GradientsView that is
 * the delegate's parent. Without that view, only the frame is drawn and the size hint is empty.
 */
#include "halvane/qt/colors/palette_gradient_item_delegate.h"

#include "common/qt/colors/palette_color_item_delegate.h"
#include "halvane/qt/colors/gradients_view.h"

#include <QPainter>

PaletteGradientItemDelegate::PaletteGradientItemDelegate(QObject* parent)
    : QItemDelegate(parent)
{}

void PaletteGradientItemDelegate::paint(QPainter* painter, QStyleOptionViewItem const& option,
                                        QModelIndex const& index) const
{
    auto const* view = qobject_cast<GradientsView const*>(parent());
    // save and restore keep the pen and brush changes from leaking into later items.
    painter->save();
    painter->setPen(QPen(PaletteColorItemDelegate::OutlineColor(option, view), 1));
    painter->setBrush(Qt::NoBrush);
    // The pixmap is placed one pixel in from the frame's top-left corner; the empty source rect
    // stands for the whole pixmap, scaled to that area.
    QRect const frame = PaletteColorItemDelegate::SwatchRect(option.rect);
    painter->drawRect(frame);
    if (view)
        painter->drawPixmap(QRectF(frame.left() + 1, frame.top() + 1, frame.width() - 1, frame.height() - 1),
                            view->GradientPixmap(index), QRectF());
    painter->restore();
}

QSize PaletteGradientItemDelegate::sizeHint(QStyleOptionViewItem const&, QModelIndex const&) const
{
    auto const* view = qobject_cast<GradientsView const*>(parent());
    return view ? view->iconSize() : QSize();
}
