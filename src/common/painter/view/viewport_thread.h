#pragma once

#include "common/painter/base/named_mutex.h"

#include <QThread>
#include <QWaitCondition>
#include <atomic>

class PainterInterface;

// The thread in which the viewport transforms the canvas for the screen. Its object lives in the
// creating (GUI) thread; Update posts the viewport's update into the thread's event loop, so at most
// one update runs there at a time.
class ViewportThread : public QThread
{
    Q_OBJECT
public:
    // resized: the canvas widget's flag that a resize happened since its last paint (then the paint
    // updates the viewport itself); may be null.
    ViewportThread(QObject* parent, PainterInterface* painter, std::atomic<bool> const* resized);
    ~ViewportThread() override;

    // Starts the thread with inherited priority and returns once it runs.
    void StartAndWait();

    PainterInterface* GetPainter() const { return mpPainter; }

public slots:
    void Update();

protected:
    void run() override;

private:
    PainterInterface* mpPainter = nullptr;
    std::atomic<bool> const* mpResized = nullptr;
    QWaitCondition mStarted;
    NamedMutex mMutex;
};
