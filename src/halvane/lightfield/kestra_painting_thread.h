#pragma once

#include "common/painter/base/callbacks.h"
#include "common/painter/base/delayed_events.h"
#include "common/painter/base/painting_thread.h"
#include "common/painter/image/color_a.h"

#include <QMutexLocker>
#include <atomic>
#include <functional>

class LayerKestra;

// A low-priority worker that renders the light-field layer in the background: field-brush passes up
// to the target iteration count, the effects and a recomposition from time to time, progress
// reports, and a restart from zero when a new repaint is asked for while it runs. The painter core
// renders the layer itself; this worker is complete on its own and started with StartRepaint.
//
// A change scheduled while the user edits (ScheduleChange) runs between passes; it is followed by a
// single pass that only reapplies the effects and recomposes, and the full render resumes from the
// current count when the processing timer fires a second after the last change.
//
// Requests meet the worker only through flags under the thread mutex; it never holds that mutex
// while a pass renders.
class KestraPaintingThread : public PaintingThread
{
    Q_OBJECT
public:
    using ColorCallbacks = Callbacks<ColorAuc>;

    explicit KestraPaintingThread(PainterQtInterface* core, QObject* parent = nullptr);
    ~KestraPaintingThread() override;

    // Nothing unless the artwork is initialised: the next run starts from zero.
    void StartRepaint(bool highQuality, int layerId, bool doCreateActionAfterRepaint) override;
    // Continues from the current iteration count; outside a burst of changes (the processing flag
    // clear) it is a full render, not a single pass.
    void Resume() override;
    bool CanRestart() override { return true; }
    // Stops a running worker, runs f, and resumes it.
    void RunWithWorkerStopped(std::function<void()> const& f);
    // Effects and recomposition once; an update that overlaps another is skipped.
    void Update();
    // Queues change for the worker (or runs it at once while the worker is running its queue) and
    // follows it with a single pass. A running full render is stopped first; outside a burst of
    // changes it then goes on from its count instead. restartTimer restarts the processing timer,
    // which resumes the full render a second after the last change.
    void ScheduleChange(std::function<void()> const& change, bool restartTimer);
    // Clears the accumulation and the iteration count, between passes.
    void ResetRender();

    void SetColor(ColorAuc color);
    ColorAuc GetColor() const { return mColor.load(); }
    ColorCallbacks::CallbackWeak AddColorCallback(QThread* thread,
                                                  std::function<void(ColorAuc)> const& callback, bool runNow);

    bool IsSinglePassRequested();
    bool IsSinglePassRunning();

signals:
    void Progress(int iterations);

protected:
    void run() override;
    // Runs in the worker once a run has ended, before its thread finishes; nothing here.
    virtual void AfterRun() {}

private:
    LayerKestra* FieldLayer() const;
    // A run that has ended takes no more requests, though its thread may not have finished: waits
    // for it, so that a request starts a new run instead of being left to the one that is going.
    void WaitForEndedRun(QMutexLocker& lock);

    bool mResetRequested = true;
    // Set and read from any thread: exchanged, so one change notifies once.
    std::atomic<ColorAuc> mColor{ColorAuc(95, 0, 255, 255)};
    bool mSinglePassRequested = false;
    bool mSinglePassRunning = false;
    // The worker's run is over; its thread may still be finishing.
    bool mRunEnded = false;
    DelayedEvents mDelayedEvents{""};
    ColorCallbacks mColorCallbacks;
};
