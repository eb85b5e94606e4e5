/*
 * Draws every primitive through the base style, or Qt's common style when no base was given,
 * except the focus frame.
 */
#include "common/qt/app/style_no_focus_rect.h"

StyleNoFocusRect::StyleNoFocusRect(QStyle* base)
    : mpBaseStyle(base)
{}

void StyleNoFocusRect::drawPrimitive(PrimitiveElement element, QStyleOption const* option, QPainter* painter,
                                     QWidget const* widget) const
{
    // The focus frame is dropped with nothing drawn in its place.
    if (element == PE_FrameFocusRect)
        return;
    if (mpBaseStyle)
        mpBaseStyle->drawPrimitive(element, option, painter, widget);
    else
        QCommonStyle::drawPrimitive(element, option, painter, widget);
}
