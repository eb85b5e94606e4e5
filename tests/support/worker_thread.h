#pragma once

#include "common/painter/base/functor_call.h"

#include <QSemaphore>
#include <QThread>

// A started thread with its own event loop, stopped and joined when the fixture goes.
struct WorkerThread
{
    QThread thread;
    QSemaphore gate;

    WorkerThread() { thread.start(); }
    ~WorkerThread()
    {
        thread.quit();
        thread.wait();
    }
    // Blocks the worker's event loop until Release, so work posted meanwhile queues up behind it.
    void Hold()
    {
        exec_in_thread(
            &thread, [this] { gate.acquire(); }, false, "hold");
    }
    void Release() { gate.release(); }
};
