#pragma once

#include "common/painter/core/painter_thread.h"

#include <QMutexLocker>
#include <QThread>

// Starts the painter thread and waits until it has built its painter, as the canvas widget does.
inline Painter* start_painter_thread(PainterThread& thread)
{
    QMutexLocker lock(thread.GetMutex().GetMutex());
    thread.start(QThread::InheritPriority);
    thread.GetWaitCondition().wait(thread.GetMutex().GetMutex());
    return thread.GetPainter();
}
