#pragma once

#include "common/painter/base/named_mutex.h"

#include <QThread>
#include <QWaitCondition>
#include <memory>

class Painter;

// The thread of the painter: builds the program's painter inside itself, tells the creating thread
// that it exists, then runs its event loop. The creator stops and joins it before destroying it;
// the destructor then runs the thread once more to delete the painter where it lives, so its
// timer and children go in their own thread.
class PainterThread : public QThread
{
    Q_OBJECT
public:
    explicit PainterThread(QObject* parent = nullptr);
    ~PainterThread() override;

    Painter* GetPainter() const { return mpPainter.get(); }
    // The creator locks the mutex, starts the thread and waits on the condition until run has the
    // painter.
    NamedMutex& GetMutex() { return mMutex; }
    QWaitCondition& GetWaitCondition() { return mWaitCondition; }

protected:
    void run() override;
    // The program's painter; PainterHalvane unless a subclass says otherwise.
    virtual std::unique_ptr<Painter> CreatePainter();

private:
    std::unique_ptr<Painter> mpPainter;
    bool mTearDown = false;
    QWaitCondition mWaitCondition;
    NamedMutex mMutex{"PainterThread_mutex", QMutex::NonRecursive};
};
