/*
 * Renders the light-field layer on a worker thread by repeated Kestra brush iterations. Each round
 * of run is a pass: either a full render that draws up to the target iteration count, or a single
 * pass that only applies queued changes and refreshes the canvas. StartRepaint asks for a reset
 * render, and Resume continues from the kept iterations. ScheduleChange queues a change that the
 * worker applies between iterations; a running full render is stopped first. The request flags are
 * shared with the worker under mMutex. Update applies glow, blur and tint and marks the canvas
 * dirty.
 */
#include "halvane/lightfield/kestra_painting_thread.h"

#include "common/painter/base/parameter_bool.h"
#include "common/painter/base/parameter_enum.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/base/random.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/image/image.h"
#include "common/painter/image/image_effects.h"
#include "common/painter/image/image_one_frame.h"
#include "common/painter/image/palette.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/canvas.h"
#include "common/painter/view/viewport.h"
#include "halvane/lightfield/brush_kestra.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/layer_kestra.h"

#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <climits>
#include <cmath>

using Ids = KestraFieldsParameterIds;

KestraPaintingThread::KestraPaintingThread(PainterQtInterface* core, QObject* parent)
    : PaintingThread(core, parent, "KestraPaintingThreadMutex")
{
    mText = "KestraPaintingThread";
}

KestraPaintingThread::~KestraPaintingThread()
{
    WaitForStop();
}

LayerKestra* KestraPaintingThread::FieldLayer() const
{
    // Null when there is no core or layer manager, or when the KESTRA layer is not a LayerKestra;
    // every caller checks for null.
    LayerManager* layers = mpCore ? mpCore->GetLayerManager() : nullptr;
    return layers ? dynamic_cast<LayerKestra*>(layers->GetLayerByType(LayerType::KESTRA)) : nullptr;
}

void KestraPaintingThread::WaitForEndedRun(QMutexLocker& lock)
{
    // A worker that has set mRunEnded is leaving run but may still be alive. The mutex is released
    // while waiting so the worker is not blocked on it, then retaken.
    if (mRunEnded && isRunning()) {
        lock.unlock();
        wait();
        lock.relock();
    }
    // A thread started from here on runs a new run.
    if (!isRunning())
        mRunEnded = false;
}

void KestraPaintingThread::StartRepaint(bool highQuality, int layerId, bool doCreateActionAfterRepaint)
{
    // Ignored until the artwork is initialised.
    if (!mpCore || !mpCore->IsArtworkInitialized())
        return;
    QMutexLocker lock(mMutex.GetMutex());
    WaitForEndedRun(lock);
    // Clears the single-pass flags so the next pass is a full render. The reset makes run clear
    // the frame, the sampler and the iteration count, and reseed.
    mSinglePassRunning = false;
    mSinglePassRequested = false;
    mResetRequested = true;
    PaintingThread::StartRepaint(highQuality, layerId, doCreateActionAfterRepaint);
}

void KestraPaintingThread::Resume()
{
    QMutexLocker lock(mMutex.GetMutex());
    WaitForEndedRun(lock);
    // No reset: drawing continues from the layer's kept iterations.
    mResetRequested = false;
    // Within a burst of changes the single passes go on; after it the full render resumes.
    if (!mProcessing) {
        mSinglePassRequested = false;
        mSinglePassRunning = false;
    }
    StartIfAllowed();
}

void KestraPaintingThread::ScheduleChange(std::function<void()> const& change, bool restartTimer)
{
    if (!mpCore || !mpCore->IsArtworkInitialized())
        return;
    QMutexLocker lock(mMutex.GetMutex());
    WaitForEndedRun(lock);
    bool stopped = false;
    // A single pass ends soon by itself and picks up the change; a full render is stopped.
    if (!mSinglePassRequested && !mSinglePassRunning && isRunning()) {
        // The worker takes this mutex to end its run.
        lock.unlock();
        WaitForStop();
        lock.relock();
        stopped = true;
    }
    // The processing timer restarts only when asked and when a render was interrupted or a burst
    // is already being processed.
    if (restartTimer && (stopped || mProcessing))
        RestartProcessingTimer();
    mDelayedEvents.Add(change, true);
    // This is false only when a full render was stopped outside a burst, so that change restarts a
    // full render. With stopped=false (idle thread or single pass), one single pass runs instead.
    mSinglePassRequested = !(stopped && !mProcessing);
    LayerKestra* layer = FieldLayer();
    // Without a light-field layer no run would take the change; the next one with a layer does.
    if (!layer)
        return;
    // A layer with no iterations yet needs a reset so that run begins a fresh stroke.
    mResetRequested = layer->mIterations.load() == 0;
    PaintingThread::StartRepaint(false, layer->GetId(), false);
}

void KestraPaintingThread::ResetRender()
{
    // The clearing is queued, so the worker runs it between iterations and never while it is
    // drawing.
    ScheduleChange(
        [this] {
            if (ImageOneFrame* frame = mpCore->GetImageOneFrame())
                frame->Clear();
            if (LayerKestra* layer = FieldLayer())
                layer->mIterations = 0;
        },
        false);
}

void KestraPaintingThread::SetColor(ColorAuc color)
{
    // Listeners are called only when the colour actually changes; exchange does the compare and
    // the store in one atomic step.
    if (mColor.exchange(color) != color)
        mColorCallbacks.Process("", color);
}

KestraPaintingThread::ColorCallbacks::CallbackWeak
KestraPaintingThread::AddColorCallback(QThread* thread, std::function<void(ColorAuc)> const& callback,
                                       bool runNow)
{
    // With runNow the new listener is called at once with the current colour.
    return mColorCallbacks.AddAndExecute("", thread, callback, runNow, mColor.load());
}

bool KestraPaintingThread::IsSinglePassRequested()
{
    QMutexLocker lock(mMutex.GetMutex());
    return mSinglePassRequested;
}

bool KestraPaintingThread::IsSinglePassRunning()
{
    QMutexLocker lock(mMutex.GetMutex());
    return mSinglePassRunning;
}

void KestraPaintingThread::RunWithWorkerStopped(std::function<void()> const& f)
{
    // When idle, f runs directly and no worker is started afterwards.
    if (isRunning()) {
        WaitForStop();
        f();
        Resume();
    } else {
        f();
    }
}

void KestraPaintingThread::run()
{
    // Each round of this loop is one pass. It repeats until FinishPass returns true or the layer
    // or brush is missing.
    for (;;) {
        QMutexLocker lock(mMutex.GetMutex());
        AffineTransformMapper const mapping = mpCore->GetViewport()->GetCanvasToViewport();
        LayerKestra* layer = FieldLayer();
        BrushKestra* brush = mpCore->GetBrushKestra();
        // Without a layer or brush, pending requests are dropped and the run ends.
        if (!layer || !brush) {
            mRestartRequested = false;
            mStopRequested = false;
            mRunEnded = true;
            break;
        }
        mRunEnded = false;
        mRestartRequested = false;
        // The request flags are read and consumed under the mutex, which is then released for the
        // long drawing loop.
        bool const singlePass = mSinglePassRequested;
        mSinglePassRequested = false;
        mSinglePassRunning = singlePass;
        bool const reset = mResetRequested;
        KestraFields* fields = layer->GetKestraFields();
        // The layer records the painter's current colouring at the start of every pass.
        fields->mPaintParams.SetFromPainter(mpCore);
        bool highQuality = brush->mHighQuality.load();
        if (!singlePass)
            emit RepaintStarted();
        lock.unlock();

        brush->mpKestraFields = fields;
        if (reset) {
            if (ImageOneFrame* frame = brush->GetImageOneFrame())
                frame->Clear();
            brush->ResetSampler();
            layer->mIterations = 0;
            // A reset render is seeded from the set's mSeed.
            srand15(unsigned(fields->mSeed));
        }
        // A single pass draws nothing: no stroke.
        if (!singlePass) {
            // A layer that already has iterations continues its stroke; otherwise a new stroke
            // begins with this pass's mapping.
            if (layer->mIterations.load() > 0) {
                brush->SetDrawing();
            } else {
                brush->BeginStroke();
                brush->BeginStrokeInternal(mapping);
            }
        }
        ParameterInt* targetParameter = fields->mpParameters->GetInt(Ids::TARGET_ITERATIONS);
        ParameterBool* override = fields->mpParameters->GetBool(Ids::TARGET_ITERATIONS_OVERRIDE);
        // When the iterations have already reached the target, the override lifts the limit to
        // INT_MAX, and the target parameter follows the count.
        override->SetValue(layer->mIterations.load() >= targetParameter->GetValue());

        Image const* image = layer->GetImage();
        float const megapixels = float(image->GetWidth()) * float(image->GetHeight()) * 1e-6f;
        int const start = layer->mIterations.load();
        int i = start;
        int n = 1;
        for (;;) {
            // The target is read again on each iteration, so a change to it takes effect mid-pass.
            // A single pass starting at 40 stops at 41.
            int const target = override->GetValue() ? INT_MAX : targetParameter->GetValue();
            if (i >= (singlePass ? start + 1 : target))
                break;
            highQuality = brush->mHighQuality.load();
            if (!singlePass) {
                QMutexLocker check(mMutex.GetMutex());
                // Restart and stop are honoured only once at least one iteration exists, so a
                // fresh render always draws one.
                if ((mRestartRequested || mStopRequested) && layer->mIterations.load() > 0)
                    break;
            }
            // Changes queued by ScheduleChange run here, between iterations.
            mDelayedEvents.Process();
            if (singlePass) {
                Update();
                emit Progress(layer->mIterations.load());
                ++i;
                continue;
            }
            brush->Update(mapping);
            int const count = ++layer->mIterations;
            if (override->GetValue())
                targetParameter->SetValue(count);
            if (!highQuality || --n <= 0) {
                Update();
                // In high quality the canvas refreshes only every n iterations, with n growing
                // with the count. At count 100 on a 4-megapixel image, n = max(1, int(25.1 * 2 *
                // 0.5)) = 25. In low quality the canvas refreshes on every iteration.
                n = std::max(1, int(std::pow(float(count), 0.7f) * std::sqrt(megapixels) * 0.5f));
            }
            emit Progress(layer->mIterations.load());
            ++i;
        }

        lock.relock();
        // A single pass requested during this pass turns into a restart, and the stroke is left
        // open.
        if (mSinglePassRequested) {
            mRestartRequested = true;
        } else if (mRestartRequested || mStopRequested) {
            // An interrupted pass stops the stroke. A pass that reached its target finishes it,
            // refreshes the canvas and sets mStopRequested.
            brush->StopStroke();
        } else {
            brush->FinishStroke();
            Update();
            mStopRequested = true;
        }
        if (!mRestartRequested)
            emit RepaintFinished(highQuality, mDoCreateActionAfterRepaint, false);
        if (FinishPass()) {
            // From here on a request has to start a new run.
            mSinglePassRunning = false;
            mRunEnded = true;
            break;
        }
    }
    AfterRun();
}

void KestraPaintingThread::Update()
{
    if (!mpCore || !mpCore->IsArtworkInitialized())
        return;
    // The static mutex is shared by every thread object.
    static QMutex updateMutex;
    // An update that overlaps another one is skipped, not queued.
    if (!updateMutex.tryLock())
        return;
    struct Unlock
    {
        ~Unlock() { updateMutex.unlock(); }
    } unlock;
    mpCore->GetPalette()->UpdateTargetVars();
    LayerKestra* layer = FieldLayer();
    BrushKestra* brush = mpCore->GetBrushKestra();
    Canvas* canvas = mpCore->GetCanvas();
    if (!layer || !brush || !canvas)
        return;
    auto& table = *layer->GetKestraFields()->mpParameters;
    bool const doTint = table.GetBool(Ids::DO_TINT)->GetValue();
    bool const doGlow = table.GetBool(Ids::DO_GLOW)->GetValue();
    bool const doBlur = table.GetBool(Ids::DO_BLUR)->GetValue();
    float const glowStrength = table.GetFloat(Ids::GLOW_STRENGTH)->GetValue();
    int const glowRadius = int(std::lround(table.GetFloat(Ids::GLOW_RADIUS)->GetValue()));
    int const blurRadius = int(std::lround(table.GetFloat(Ids::BLUR_RADIUS)->GetValue()));
    LayerManager* layers = mpCore->GetLayerManager();
    ImageEffects::ReleaseUnused(doGlow, doBlur);
    // Glow and blur are applied to the layer image only in high quality. In low quality the canvas
    // mutex is only taken and released, waiting for any current holder.
    if (brush->mHighQuality.load()) {
        if (doGlow)
            ImageEffects::Glow(layer->GetImage(), glowStrength, glowRadius);
        if (doBlur)
            ImageEffects::FastBlur(layer->GetImage(), blurRadius);
        layers->Update(true);
        layers->UpdateLayer(layer);
    } else {
        QMutexLocker wait(canvas->GetMutex().GetMutex());
    }
    // The viewport reads the canvas image under the canvas's mutex: the blend writes under it.
    QMutexLocker canvasLock(canvas->GetMutex().GetMutex());
    Image* canvasImage = canvas->GetImage();
    // The tint is blended over the whole canvas only when tinting is on and the layer has a tint
    // image.
    if (doTint && layer->GetTintImage())
        canvasImage->MixImage(
            layer->GetTintImage(), ColorMixMode::Enum(1),
            BoundingBox<int>(0, 0, canvasImage->GetWidth() - 1, canvasImage->GetHeight() - 1));
    // The whole canvas is marked dirty even without a tint, so the view redraws after every
    // update.
    canvasImage->AddDirtyRect(0, 0, canvasImage->GetWidth() - 1, canvasImage->GetHeight() - 1);
}
