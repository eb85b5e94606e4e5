#pragma once

#include "common/painter/base/painting_thread.h"

#include <functional>

class LayerKestra;

// A low-priority worker that renders the light-field layer in the background: field-brush passes up
// to the target iteration count, the effects and a recomposition from time to time, progress
// reports, and a restart from zero when a new repaint is asked for while it runs. The painter core
// renders the layer itself; this worker is complete on its own and started with StartRepaint.
//
// Requests meet the worker only through flags under the thread mutex; it never holds that mutex
// while a pass renders.
class KestraPaintingThread : public PaintingThread
{
    Q_OBJECT
public:
    explicit KestraPaintingThread(PainterQtInterface* core, QObject* parent = nullptr);
    ~KestraPaintingThread() override;

    // Nothing unless the artwork is initialised: the next run starts from zero.
    void StartRepaint(bool highQuality, int layerId, bool doCreateActionAfterRepaint) override;
    // Continues from the current iteration count.
    void Resume() override;
    bool CanRestart() override { return true; }
    // Stops a running worker, runs f, and resumes it.
    void RunWithWorkerStopped(std::function<void()> const& f);
    // Effects and recomposition once; an update that overlaps another is skipped.
    void Update();

signals:
    void Progress(int iterations);

protected:
    void run() override;

private:
    LayerKestra* FieldLayer() const;

    bool mResetRequested = true;
};
