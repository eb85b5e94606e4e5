/*
 * A proxy style that hands every call to the base style except four cases. It draws no focus
 * rectangle and no focus frame of a QFocusFrame. It gives check boxes, combo boxes, push buttons
 * and radio buttons a layout item equal to their own rectangle. It turns off etched and dithered
 * disabled text.
 */
#include "common/qt/app/general_style.h"

#include <QFocusFrame>
#include <QStyleOption>

GeneralStyle::GeneralStyle(QStyle* base)
    : QProxyStyle(base)
{}

void GeneralStyle::drawPrimitive(PrimitiveElement element, QStyleOption const* option, QPainter* painter,
                                 QWidget const* widget) const
{
    if (element == PE_FrameFocusRect)
        return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void GeneralStyle::drawControl(ControlElement element, QStyleOption const* option, QPainter* painter,
                               QWidget const* widget) const
{
    // CE_FocusFrame for any other widget still reaches the base style.
    if (element == CE_FocusFrame && qobject_cast<QFocusFrame const*>(widget))
        return;
    QProxyStyle::drawControl(element, option, painter, widget);
}

QRect GeneralStyle::subElementRect(SubElement element, QStyleOption const* option,
                                   QWidget const* widget) const
{
    switch (element) {
    case SE_CheckBoxLayoutItem:
    case SE_ComboBoxLayoutItem:
    case SE_PushButtonLayoutItem:
    case SE_RadioButtonLayoutItem:
        // With the item equal to the widget's rectangle, a layout adds no margin around it;
        // without an option the rectangle is empty.
        return option ? option->rect : QRect();
    default:
        return QProxyStyle::subElementRect(element, option, widget);
    }
}

int GeneralStyle::styleHint(StyleHint hint, QStyleOption const* option, QWidget const* widget,
                            QStyleHintReturn* returnData) const
{
    if (hint == SH_EtchDisabledText || hint == SH_DitherDisabledText)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
