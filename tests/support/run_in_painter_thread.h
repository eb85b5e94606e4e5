#pragma once

#include "common/painter/base/functor_call.h"
#include "common/painter/core/painter.h"
#include "common/painter/core/painter_thread.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <functional>

// Runs the function in the painter thread and returns once it has run, serving this (GUI) thread's
// events meanwhile: the painter thread may hold this thread paused while the function runs.
inline void run_in_painter_thread(PainterThread& thread, std::function<void()> const& fn)
{
    QSemaphore done;
    exec_in_thread(
        &thread,
        [&] {
            fn();
            done.release();
        },
        false, "test");
    while (!done.tryAcquire(1, 5))
        QCoreApplication::processEvents();
}

// Pauses the painter and ends its thread when the scope ends.
struct PainterThreadStop
{
    PainterThread& thread;
    ~PainterThreadStop()
    {
        thread.GetPainter()->Pause();
        thread.quit();
        thread.wait();
    }
};
