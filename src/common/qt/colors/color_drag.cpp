/*
 * Starts copy drags of a colour and reads colours back out of drops. start_color_drag puts the
 * colour into MIME colour data and sets a framed swatch picture. It then runs the replaceable exec
 * function. While that call runs, the file-level source pointer names the drag's source, and
 * color_drag_source falls back to it when the event carries none.
 */
#include "common/qt/colors/color_drag.h"

#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

ColorDragExec& color_drag_exec()
{
    static ColorDragExec exec = [](QDrag* drag) { return drag->exec(Qt::CopyAction); };
    return exec;
}

namespace
{
QObject* gDragSource = nullptr;
}

QObject* color_drag_source(QDropEvent const* event)
{
    return event->source() ? event->source() : gDragSource;
}

QPixmap color_drag_picture(QColor const& color)
{
    QPixmap const frame(":/images/drag.png");
    // Without the resource image, the null frame is returned as is and nothing is painted.
    if (frame.isNull())
        return frame;
    // The frame's clear middle shows the colour, opaque as a swatch shows it.
    QPixmap picture(frame.size());
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath middle;
    // Within the frame's rounded rings, which cover its edge.
    middle.addRoundedRect(QRectF(picture.rect()).adjusted(1.0, 1.0, -1.0, -1.0), 4.0, 4.0);
    painter.fillPath(middle, QColor(color.red(), color.green(), color.blue()));
    painter.drawPixmap(0, 0, frame);
    return picture;
}

void start_color_drag(QObject* source, QColor const& color)
{
    auto* mime = new QMimeData;
    mime->setColorData(color);
    auto* drag = new QDrag(source);
    drag->setMimeData(mime);
    drag->setPixmap(color_drag_picture(color));
    // The previous source is kept and put back afterwards, so a drag started during another drag
    // leaves the outer drag's source in place when it returns.
    QObject* const outer = gDragSource;
    gDragSource = source;
    color_drag_exec()(drag);
    gDragSource = outer;
}

QColor dropped_color(QMimeData const* data)
{
    QVariant const value = data->colorData();
    if (value.userType() == QMetaType::QColor)
        return value.value<QColor>();
    if (value.canConvert<QColor>())
        return value.value<QColor>();
    return QColor();
}
