#pragma once

#include "common/painter/base/delayed_events.h"
#include "common/painter/base/painting_thread.h"

// The repaint thread of the wet-media engine. The engine draws the wet layer itself in the
// painter thread, so a pass only reports a finished repaint of the wet layer to its listeners.
class OsmelPaintingThread : public PaintingThread
{
    Q_OBJECT
public:
    OsmelPaintingThread(PainterQtInterface* core, QObject* parent);
    ~OsmelPaintingThread() override;

    void Resume() override;
    bool CanRestart() override;
    void StartRepaint(bool highQuality, int layerId, bool doCreateActionAfterRepaint) override;

signals:
    void Progress(int value);

protected:
    void run() override;

private:
    DelayedEvents mDelayedEvents;
};
