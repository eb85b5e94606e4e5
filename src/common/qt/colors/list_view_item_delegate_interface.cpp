/*
 * Paints each item as an antialiased rounded card whose pen, fill, margins and radii come from the
 * ListViewItemProperties texts, then hands the inner rectangle to the subclass's DrawContent.
 * sizeHint adds the border and background margin on each side to ContentSize.
 */
#include "common/qt/colors/list_view_item_delegate_interface.h"

#include <QPainter>
#include <cmath>

namespace
{
// True when the fractional part lies within 0.01 of one half; negative values give a negative
// fraction and never match.
bool near_half(double v)
{
    double const fraction = v - std::trunc(v);
    return fraction > 0.49 && fraction < 0.51;
}
} // namespace

ListViewItemDelegateInterface::ListViewItemDelegateInterface(QObject* parent, QString const& name)
    : QItemDelegate(parent)
{
    mProperties.setObjectName(name);
}

void ListViewItemDelegateInterface::paint(QPainter* painter, QStyleOptionViewItem const& option,
                                          QModelIndex const& index) const
{
    painter->save();
    bool const selected = option.state & QStyle::State_Selected;
    QPen pen(selected ? mProperties.mBorderColorSelected : mProperties.mBorderColor);
    pen.setWidth(ListViewItemProperties::Number(mProperties.mBorderWidth));
    painter->setPen(pen);
    painter->setBrush(option.state & QStyle::State_MouseOver ? mProperties.mBackgroundColorHover
                                                             : mProperties.mBackgroundColor);
    painter->setRenderHint(QPainter::Antialiasing, true);

    // With the default "1px" margin and a tight card, m is 1 and e is 0: the card fills the item
    // rectangle, and the odd m shifts it by half a pixel.
    int const m = ListViewItemProperties::Number(mProperties.mMargin) + (mProperties.mTightMargin ? 0 : 2);
    int const e = m / 2;
    QRect const r = option.rect;
    QRectF card(r.left() + e, r.top() + e, (r.right() - r.left() + 1) - 2 * e, r.height() - 2 * e);
    if (m % 2)
        card.translate(0.5, 0.5); // a one-pixel outline on pixel centres
    painter->drawRoundedRect(card, ListViewItemProperties::Number(mProperties.mBorderXRadius),
                             ListViewItemProperties::Number(mProperties.mBorderYRadius), Qt::AbsoluteSize);
    painter->setRenderHint(QPainter::Antialiasing, false);

    // Inset by background margin plus pen width; with the defaults d is 2, so a card edge at x 0.5
    // puts the content edge at 2.5.
    double const d = ListViewItemProperties::Number(mProperties.mBackgroundMargin) + painter->pen().widthF();
    QRectF content = card.adjusted(d, d, -d, -d);
    // Edges that land on a .5 coordinate are nudged 0.01 inward, so 2.5 becomes 2.51 and the
    // non-antialiased content does not rest on a rounding tie.
    if (near_half(content.y())) {
        content.setY(content.y() + 0.01);
    }
    if (near_half(content.x())) {
        content.setX(content.x() + 0.01);
    }
    if (near_half(content.y() + content.height()))
        content.setHeight(content.height() - 0.01);
    if (near_half(content.x() + content.width()))
        content.setWidth(content.width() - 0.01);
    DrawContent(content, painter, index);
    painter->restore();
}

QSize ListViewItemDelegateInterface::sizeHint(QStyleOptionViewItem const&, QModelIndex const&) const
{
    // With the default 1px border and background margin, each side grows by 2, so the hint is
    // ContentSize plus 4 in both directions.
    int const grow = 2 * (ListViewItemProperties::Number(mProperties.mBorderWidth) +
                          ListViewItemProperties::Number(mProperties.mBackgroundMargin));
    return ContentSize() + QSize(grow, grow);
}
