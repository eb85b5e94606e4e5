/*
 * Paints palette swatches for a ColorsView parent. Each swatch is a rectangle with a one-pixel
 * outline, coloured by selection and hover state and filled with the view's colour for that row.
 * The rectangle leaves a gap the size of the DPI pixel factor on its right and bottom, and
 * sizeHint takes the side from the view.
 */
#include "common/qt/colors/palette_color_item_delegate.h"

#include "common/qt/app/dpi_manager.h"
#include "common/qt/colors/colors_view.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

PaletteColorItemDelegate::PaletteColorItemDelegate(QObject* parent)
    : QItemDelegate(parent)
{}

int PaletteColorItemDelegate::PixelFactor()
{
    float const f = float(DpiManager::Instance().GetEffectiveDpi()) / 96.0f;
    // At 144 DPI the factor is 1.5, rounded to 2; below 48 DPI rounding gives 0 and the floor of 1
    // applies.
    return std::max(1, int(std::lround(f)));
}

QColor PaletteColorItemDelegate::OutlineColor(QStyleOptionViewItem const& option, QWidget const* view)
{
    if (option.state & QStyle::State_Selected)
        return QColor("#d0d0d0");
    if (option.state & QStyle::State_MouseOver)
        return QColor("#808080");
    return view ? view->palette().color(QPalette::Current, QPalette::Base)
                : option.palette.color(QPalette::Base);
}

QRect PaletteColorItemDelegate::SwatchRect(QRect const& rect)
{
    int const f = PixelFactor();
    return rect.adjusted(0, 0, -f, -f);
}

void PaletteColorItemDelegate::paint(QPainter* painter, QStyleOptionViewItem const& option,
                                     QModelIndex const& index) const
{
    auto const* view = qobject_cast<ColorsView const*>(parent());
    painter->save();
    painter->setPen(QPen(OutlineColor(option, view), 1));
    // Without a ColorsView parent the brush colour is invalid.
    painter->setBrush(QBrush(view ? view->ColorAt(index.row()) : QColor()));
    painter->drawRect(SwatchRect(option.rect));
    painter->restore();
}

QSize PaletteColorItemDelegate::sizeHint(QStyleOptionViewItem const&, QModelIndex const&) const
{
    auto const* view = qobject_cast<ColorsView const*>(parent());
    // The fallback of 14 matches the view's own default swatch size.
    int const side = view ? view->SwatchSize() : 14;
    return QSize(side, side);
}
