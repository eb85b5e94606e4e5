/*
 * Runs the repaint loop for the wet layer. Each pass, taken with mMutex held, looks up the layer
 * of type FLUID, emits RepaintStarted, briefly releases the mutex, then emits RepaintFinished
 * unless a restart was requested in that gap. Passes repeat until FinishPass returns true or no
 * suitable layer exists. Resume and StartRepaint take the same mutex, so they never interleave
 * with the locked parts of a pass.
 */
#include "common/painter/fluid/osmel_painting_thread.h"

#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_manager.h"

#include <QMutexLocker>

OsmelPaintingThread::OsmelPaintingThread(PainterQtInterface* core, QObject* parent)
    : PaintingThread(core, parent, "OsmelPaintingThreadMutex")
    , mDelayedEvents("")
{
    mText = "OsmelPaintingThread";
}

OsmelPaintingThread::~OsmelPaintingThread()
{
    WaitForStop();
}

void OsmelPaintingThread::Resume()
{
    // The lock keeps the base class's state change from landing in the middle of a locked section
    // of run.
    QMutexLocker lock(mMutex.GetMutex());
    PaintingThread::Resume();
}

bool OsmelPaintingThread::CanRestart()
{
    return true;
}

void OsmelPaintingThread::StartRepaint(bool highQuality, int layerId, bool doCreateActionAfterRepaint)
{
    // Locked for the same reason as Resume, so the flags a request sets are seen whole by the next
    // locked step of run.
    QMutexLocker lock(mMutex.GetMutex());
    PaintingThread::StartRepaint(highQuality, layerId, doCreateActionAfterRepaint);
}

void OsmelPaintingThread::run()
{
    for (;;) {
        mMutex.Lock();
        LayerManager* layers = mpCore ? mpCore->GetLayerManager() : nullptr;
        // The wet layer is the one this thread serves.
        Layer* layer = layers ? layers->GetLayerByType(LayerType::FLUID) : nullptr;
        // Without a wet layer that is also a bitmap layer, both request flags are cleared so no
        // request is left pending, and the thread ends.
        if (!layer || !dynamic_cast<LayerBitmap*>(layer)) {
            mRestartRequested = false;
            mStopRequested = false;
            mMutex.Unlock();
            return;
        }
        mRestartRequested = false;
        emit RepaintStarted();
        // A request may get in here.
        mMutex.Unlock();
        mMutex.Lock();
        // A restart requested in the unlocked gap skips the finish report, so listeners hear of a
        // repaint only once it has completed without interruption.
        if (!mRestartRequested)
            emit RepaintFinished(true, mDoCreateActionAfterRepaint, false);
        if (FinishPass()) {
            mMutex.Unlock();
            return;
        }
        mMutex.Unlock();
    }
}
