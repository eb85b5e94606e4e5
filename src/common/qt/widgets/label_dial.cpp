/*
 * A QDial drawn through its own LabelDialStyle, with a fixed light-grey button brush and mText
 * centred on top. It emits signals on left-button press and release, then leaves the event to the
 * dial.
 */
#include "common/qt/widgets/label_dial.h"

#include "common/qt/widgets/label_dial_style.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionSlider>

LabelDial::LabelDial(QWidget* parent)
    : QDial(parent)
    , mpStyle(new LabelDialStyle(style()))
{
    // The new style wraps the widget's current style and uses it for every control except the
    // dial.
    setStyle(mpStyle);
}

LabelDial::~LabelDial()
{
    // The widget must not keep a style that is gone.
    setStyle(nullptr);
    delete mpStyle;
}

void LabelDial::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);
    // The grey is set only on this option copy, so the widget's palette stays unchanged.
    option.palette.setBrush(QPalette::All, QPalette::Button, QBrush(QColor(187, 187, 187)));
    style()->drawComplexControl(QStyle::CC_Dial, &option, &painter, this);
    style()->drawItemText(&painter, contentsRect(), Qt::AlignCenter, option.palette, true, mText,
                          QPalette::Window);
}

void LabelDial::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit MousePressed();
    QDial::mousePressEvent(event);
}

void LabelDial::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit MouseReleased();
    QDial::mouseReleaseEvent(event);
}
