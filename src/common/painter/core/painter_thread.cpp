/*
 * Runs a painter in its own thread. run builds the painter from the thread's own factory or the
 * default one, wakes the creator, then runs the event loop. The destructor starts the thread once
 * more in tear-down mode, so the painter is deleted inside it.
 */
#include "common/painter/core/painter_thread.h"

#include "common/painter/core/painter.h"

#include <QMutexLocker>

PainterThread::PainterThread(QObject* parent)
    : QThread(parent)
{}

PainterThread::~PainterThread()
{
    // Without a painter there is nothing to delete in the thread.
    if (!mpPainter)
        return;
    // The first run must have finished before the thread can be started again for tear-down.
    wait();
    mTearDown = true;
    start(QThread::InheritPriority);
    wait();
}

namespace
{
// Function-local, so a registration made while static objects are built finds them ready.
QMutex& factory_mutex()
{
    static QMutex mutex;
    return mutex;
}

PainterThread::PainterFactory& default_factory()
{
    static PainterThread::PainterFactory factory;
    return factory;
}
} // namespace

void PainterThread::SetDefaultPainterFactory(PainterFactory factory)
{
    QMutexLocker lock(&factory_mutex());
    default_factory() = std::move(factory);
}

std::unique_ptr<Painter> PainterThread::CreatePainter()
{
    // The default factory is copied under the lock and called after the lock is released.
    PainterFactory factory = mPainterFactory;
    if (!factory) {
        QMutexLocker lock(&factory_mutex());
        factory = default_factory();
    }
    return factory ? factory() : nullptr;
}

void PainterThread::run()
{
    if (mTearDown) {
        mpPainter.reset();
        return;
    }
    if (!mpPainter)
        mpPainter = CreatePainter();
    {
        QMutexLocker lock(mMutex.GetMutex());
        // The wake happens under the mutex the creator holds while it waits, so it cannot come
        // before the creator is waiting.
        mWaitCondition.wakeAll();
    }
    exec();
}
