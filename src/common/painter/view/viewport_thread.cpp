/*
 * Runs the viewport's updates in a thread of their own. StartAndWait blocks its caller until run
 * has signalled under the shared mutex and is about to enter its event loop. Update, called from
 * outside, skips the work when a resize is pending or the viewport has nothing queued, and
 * otherwise hands the viewport's Update to this thread through exec_in_thread.
 */
#include "common/painter/view/viewport_thread.h"

#include "common/painter/base/functor_call.h"
#include "common/painter/core/painter_interface.h"
#include "common/painter/view/viewport.h"

#include <QMutexLocker>

ViewportThread::ViewportThread(QObject* parent, PainterInterface* painter, std::atomic<bool> const* resized)
    : QThread(parent)
    , mpPainter(painter)
    , mpResized(resized)
    , mMutex("PainterThread_mutex", QMutex::NonRecursive)
{
    setObjectName("ViewportThread");
}

ViewportThread::~ViewportThread() = default;

void ViewportThread::StartAndWait()
{
    // The mutex is held before start, so run cannot signal mStarted until wait has released it,
    // and the signal is never lost.
    QMutexLocker lock(mMutex.GetMutex());
    start(QThread::InheritPriority);
    mStarted.wait(mMutex.GetMutex());
}

void ViewportThread::run()
{
    mMutex.Lock();
    mStarted.wakeAll();
    mMutex.Unlock();
    exec();
}

void ViewportThread::Update()
{
    // After a resize the widget's next paint updates the viewport itself.
    if (mpResized && mpResized->load())
        return;
    // The lambda captures this copy of the pointer, not the thread object's field.
    PainterInterface* painter = mpPainter;
    // A viewport with nothing queued would do nothing: the thread is not woken for it.
    if (painter && painter->IsArtworkInitialized())
        if (Viewport* viewport = painter->GetViewport())
            if (!viewport->HasQueuedWork())
                return;
    exec_in_thread(
        this,
        [painter] {
            // The artwork may have gone between posting and running, so the check is repeated
            // inside the thread.
            if (!painter || !painter->IsArtworkInitialized())
                return;
            if (Viewport* viewport = painter->GetViewport())
                viewport->Update();
        },
        true, "");
}
