#pragma once

#include "common/painter/base/thread_base.h"

#include <string>

class PainterQtInterface;

// The base of the layer repaint workers: the painter whose artwork they render, the layer to
// repaint, the start-repaint entry point and the end-of-pass rule. A repaint asked for while the
// worker is idle runs one pass; one asked for during a pass makes run() begin again, and the pass
// that completes after that is followed by one more.
class PaintingThread : public ThreadBase
{
    Q_OBJECT
public:
    explicit PaintingThread(PainterQtInterface* core, QObject* parent = nullptr,
                            QString const& mutexName = "PaintingThreadMutex");
    ~PaintingThread() override;

    // Starts the worker if allowed; the pause count stays as it is.
    void Resume() override;
    // The first argument is for the concrete workers. Ignored while paused or while the painter
    // has no artwork; makes the layer current and starts (or restarts) the worker.
    virtual void StartRepaint(bool highQuality, int layerId, bool doCreateActionAfterRepaint);
    // Called by run() at the end of every pass; true when run() is to leave its loop.
    bool FinishPass();

    // For run(): marks a bitmap layer wholly changed and recomposes; clears a bitmap layer's image.
    void RefreshLayer(int layerId);
    void ClearLayerImage(int layerId);

    bool IsFreshStart();
    int GetLayerId();
    bool GetDoCreateActionAfterRepaint();

signals:
    void RepaintStarted();
    void RepaintFinished(bool highQuality, bool doCreateActionAfterRepaint, bool doRestart);
    void Progress(int i, int iMax, int id, bool highQuality);

protected:
    PainterQtInterface* mpCore;
    bool mFreshStart = false;
    int mLayerId = 0;
    bool mDoCreateActionAfterRepaint = true;
    std::string mText;
};
