#pragma once

#include "common/qt/colors/color_drag.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

// Delivers a drag of the data to the target as enter then drop events; true when the drop was
// accepted (false too when the enter was refused).
inline bool drop_on(QWidget* target, QMimeData const* data, QPoint pos = QPoint(2, 2))
{
    QDragEnterEvent enter(pos, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(pos), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    drop.setAccepted(false);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// While alive, colour drags are delivered to the target (none: refused) instead of run by Qt.
struct DragInto
{
    QWidget* target = nullptr;
    bool accepted = false;
    int count = 0;
    ColorDragExec saved = color_drag_exec();
    DragInto()
    {
        color_drag_exec() = [this](QDrag* drag) {
            ++count;
            accepted = target && drop_on(target, drag->mimeData());
            return accepted ? Qt::CopyAction : Qt::IgnoreAction;
        };
    }
    ~DragInto() { color_drag_exec() = saved; }
};
