#include "common/qt/colors/color_drag.h"

#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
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

void start_color_drag(QObject* source, QColor const& color)
{
    auto* mime = new QMimeData;
    mime->setColorData(color);
    auto* drag = new QDrag(source);
    drag->setMimeData(mime);
    drag->setPixmap(QPixmap(":/images/drag.png"));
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
