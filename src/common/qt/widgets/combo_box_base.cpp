/*
 * Sets up a combo box whose popup rows are drawn by a ComboBoxDelegate. The popup's minimum height
 * grows by one item height at construction, and DpiManager callbacks rescale it afterwards. The
 * separator properties read and write the delegate's fields directly, so style sheet values reach
 * the painting without an extra copy. The DPI callback captures this object, so the destructor
 * disconnects it before the widget is gone.
 */
#include "common/qt/widgets/combo_box_base.h"

#include "common/painter/base/float_to_int.h"
#include "common/qt/widgets/combo_box_delegate.h"

#include <QAbstractItemView>
#include <cmath>

ComboBoxBase::ComboBoxBase(QWidget* parent)
    : QComboBox(parent)
{
    // The delegate is parented to the combo box. Delegate() relies on it staying installed, since
    // it casts itemDelegate() statically.
    setItemDelegate(new ComboBoxDelegate(this));
    QAbstractItemView* popup = view();
    popup->setMinimumHeight(popup->minimumHeight() + ComboBoxDelegate::ItemHeight());
    // The height just added is already at the current DPI: only later changes rescale it.
    mDpiConnection = DpiManager::Instance().AddCallback(
        thread(), [this](int previousDpi, int dpi) { OnDpiChanged(previousDpi, dpi); }, false, this);
}

ComboBoxBase::~ComboBoxBase()
{
    mDpiConnection->Disconnect();
}

void ComboBoxBase::OnDpiChanged(int previousDpi, int dpi)
{
    // A zero or negative DPI would divide by zero or flip the sign, so such changes are ignored.
    if (previousDpi <= 0 || dpi <= 0)
        return;
    QAbstractItemView* popup = view();
    int const height = popup->minimumHeight();
    if (height == 0)
        return;
    // Scales in double and rounds. For example, a minimum height of 120 moving from 96 to 144 DPI
    // becomes round(120 * 144 / 96) = 180.
    int const scaled = truncate_to_int(std::round(double(height) * dpi / previousDpi));
    popup->setMinimumHeight(scaled < 1 ? 1 : scaled);
}

ComboBoxDelegate* ComboBoxBase::Delegate() const
{
    return static_cast<ComboBoxDelegate*>(itemDelegate());
}

QColor ComboBoxBase::separatorColor() const
{
    return Delegate()->mSeparatorColor;
}

void ComboBoxBase::setSeparatorColor(QColor const& color)
{
    Delegate()->mSeparatorColor = color;
}

QSize ComboBoxBase::separatorHorizontalPadding() const
{
    return QSize(Delegate()->mSeparatorPaddingLeft, Delegate()->mSeparatorPaddingRight);
}

// The QSize carries left in width and right in height; the vertical pair stores top and bottom the
// same way.
void ComboBoxBase::setSeparatorHorizontalPadding(QSize const& padding)
{
    Delegate()->mSeparatorPaddingLeft = padding.width();
    Delegate()->mSeparatorPaddingRight = padding.height();
}

QSize ComboBoxBase::separatorVerticalPadding() const
{
    return QSize(Delegate()->mSeparatorPaddingTop, Delegate()->mSeparatorPaddingBottom);
}

void ComboBoxBase::setSeparatorVerticalPadding(QSize const& padding)
{
    Delegate()->mSeparatorPaddingTop = padding.width();
    Delegate()->mSeparatorPaddingBottom = padding.height();
}

QSize ComboBoxBase::separatorWidth() const
{
    return QSize(Delegate()->mSeparatorWidth, Delegate()->mSeparatorWidth);
}

void ComboBoxBase::setSeparatorWidth(QSize const& width)
{
    Delegate()->mSeparatorWidth = width.width();
}
