/*
 * Paints combo box rows. Separator rows become one horizontal line inset by the padding fields;
 * other rows go to QItemDelegate with a DPI-based size.
 */
#include "common/qt/widgets/combo_box_delegate.h"

#include "common/painter/base/float_to_int.h"
#include "common/qt/app/dpi_manager.h"

#include <QPainter>
#include <cmath>

ComboBoxDelegate::ComboBoxDelegate(QObject* parent)
    : QItemDelegate(parent)
{}

int ComboBoxDelegate::ItemHeight()
{
    // For example, 144 DPI gives round(144 * 0.20833334) = 30.
    int const h = truncate_to_int(std::round(float(DpiManager::Instance().GetEffectiveDpi()) * 0.20833334f));
    return h < 1 ? 1 : h;
}

bool ComboBoxDelegate::IsSeparator(QModelIndex const& index)
{
    // QComboBox::insertSeparator marks its rows with this text in the accessible description role.
    return index.data(Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator");
}

void ComboBoxDelegate::paint(QPainter* painter, QStyleOptionViewItem const& option,
                             QModelIndex const& index) const
{
    if (!IsSeparator(index)) {
        QItemDelegate::paint(painter, option, index);
        return;
    }
    QRect const r = option.rect;
    // sizeHint makes a separator row top plus bottom padding tall. With the defaults of 1 and 1,
    // the row is 2 pixels and the line lies on its second pixel row.
    int const y = r.top() + mSeparatorPaddingTop;
    painter->save();
    painter->setPen(QPen(mSeparatorColor, mSeparatorWidth));
    painter->drawLine(r.left() + mSeparatorPaddingLeft, y, r.right() - mSeparatorPaddingRight, y);
    painter->restore();
}

QSize ComboBoxDelegate::sizeHint(QStyleOptionViewItem const&, QModelIndex const& index) const
{
    if (IsSeparator(index))
        return QSize(0, mSeparatorPaddingTop + mSeparatorPaddingBottom);
    int const h = ItemHeight();
    return QSize(h, h);
}
