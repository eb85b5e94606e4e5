/*
 * Keeps a repaint worker's restart bookkeeping. StartRepaint records a request under the thread
 * mutex and starts the worker. run() reads that request through the locked getters, and FinishPass
 * decides at the end of each pass whether run() loops again. The layer helpers work on layer
 * images without taking that mutex.
 */
#include "common/painter/base/painting_thread.h"

#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/image/image.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_manager.h"

#include <QMutexLocker>

PaintingThread::PaintingThread(PainterQtInterface* core, QObject* parent, QString const& mutexName)
    : ThreadBase(parent, mutexName)
    , mpCore(core)
{}

// The worker may still read these members: it is stopped before they go.
PaintingThread::~PaintingThread()
{
    WaitForStop();
}

void PaintingThread::Resume()
{
    StartIfAllowed();
}

void PaintingThread::StartRepaint(bool, int layerId, bool doCreateActionAfterRepaint)
{
    QMutexLocker lock(mMutex.GetMutex());
    // While paused the request is dropped, not kept for Resume.
    if (mPauseCount != 0)
        return;
    if (!mpCore || !mpCore->IsArtworkInitialized())
        return;
    const bool running = isRunning();
    // Only the first request during a pass asks CanRestart(); later ones keep its answer until
    // FinishPass clears the flag.
    if (running && !mRestartRequested)
        mRestartRequested = CanRestart();
    // Cleared whenever the worker is already running, even when CanRestart() refused; FinishPass
    // then finds both flags false and still adds one more pass.
    mFreshStart = !running;
    mLayerId = layerId;
    mDoCreateActionAfterRepaint = doCreateActionAfterRepaint;
    if (LayerManager* layers = mpCore->GetLayerManager())
        layers->SetCurrentLayerById(layerId, true);
    StartIfAllowed();
}

bool PaintingThread::FinishPass()
{
    QMutexLocker lock(mMutex.GetMutex());
    // Trace: an idle request has fresh true and restart false, so the loop ends. A mid-pass
    // request has restart true and fresh false, so the first FinishPass clears restart and stays.
    // The next finds both false, sets both and stays. The one after finds fresh true and leaves.
    if (!mRestartRequested && !mFreshStart) {
        mFreshStart = true;
        mRestartRequested = true;
    }
    // With a restart pending, only a stop request ends the loop; without one, the loop always
    // ends.
    const bool leave = mRestartRequested ? mStopRequested : true;
    mStopRequested = false;
    mRestartRequested = false;
    return leave;
}

void PaintingThread::RefreshLayer(int layerId)
{
    LayerManager* layers = mpCore ? mpCore->GetLayerManager() : nullptr;
    if (!layers)
        return;
    if (LayerBitmap* bitmap = dynamic_cast<LayerBitmap*>(layers->GetLayerById(layerId))) {
        Image* image = bitmap->GetImage();
        // The rectangle runs to width-1 and height-1, for example 0,0 to 639,479 for a 640x480
        // image.
        image->AddDirtyRect(0, 0, image->GetWidth() - 1, image->GetHeight() - 1);
        layers->UpdateLayer(bitmap);
    }
    // Recomposes even when the id names no bitmap layer.
    layers->Update(true);
}

void PaintingThread::ClearLayerImage(int layerId)
{
    LayerManager* layers = mpCore ? mpCore->GetLayerManager() : nullptr;
    if (!layers)
        return;
    // Fills with fully transparent black; layers of other kinds are left as they are.
    if (LayerBitmap* bitmap = dynamic_cast<LayerBitmap*>(layers->GetLayerById(layerId)))
        bitmap->GetImage()->Clear(ColorAucPremultiplied(0, 0, 0, 0));
}

// These getters lock because StartRepaint writes the fields from another thread while run() reads
// them.
bool PaintingThread::IsFreshStart()
{
    QMutexLocker lock(mMutex.GetMutex());
    return mFreshStart;
}

int PaintingThread::GetLayerId()
{
    QMutexLocker lock(mMutex.GetMutex());
    return mLayerId;
}

bool PaintingThread::GetDoCreateActionAfterRepaint()
{
    QMutexLocker lock(mMutex.GetMutex());
    return mDoCreateActionAfterRepaint;
}
