/*
 * Sends dial drawing to QCommonStyle and every other complex control to the wrapped base style,
 * which the caller keeps alive.
 */
#include "common/qt/widgets/label_dial_style.h"

#include <QStyleOptionSlider>

LabelDialStyle::LabelDialStyle(QStyle* baseStyle)
    : mpBaseStyle(baseStyle)
{}

void LabelDialStyle::drawComplexControl(ComplexControl control, QStyleOptionComplex const* option,
                                        QPainter* painter, QWidget const* widget) const
{
    if (control == CC_Dial) {
        // A dial option of another type draws nothing.
        if (qstyleoption_cast<QStyleOptionSlider const*>(option))
            QCommonStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    mpBaseStyle->drawComplexControl(control, option, painter, widget);
}
