#pragma once

#include "common/painter/base/named_mutex.h"

#include <QThread>
#include <QWaitCondition>
#include <functional>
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
    // Makes the program's painter, called in the painter thread.
    using PainterFactory = std::function<std::unique_ptr<Painter>()>;

    explicit PainterThread(QObject* parent = nullptr);
    ~PainterThread() override;

    // The factory of threads that are given none; the program registers its painter here.
    static void SetDefaultPainterFactory(PainterFactory factory);
    // This thread's factory; set before start.
    void SetPainterFactory(PainterFactory factory) { mPainterFactory = std::move(factory); }

    Painter* GetPainter() const { return mpPainter.get(); }
    // The creator locks the mutex, starts the thread and waits on the condition until run has the
    // painter.
    NamedMutex& GetMutex() { return mMutex; }
    QWaitCondition& GetWaitCondition() { return mWaitCondition; }

protected:
    void run() override;
    // The program's painter: from this thread's factory, else from the default one; null when
    // neither is set.
    virtual std::unique_ptr<Painter> CreatePainter();

private:
    PainterFactory mPainterFactory;
    std::unique_ptr<Painter> mpPainter;
    bool mTearDown = false;
    QWaitCondition mWaitCondition;
    NamedMutex mMutex{"PainterThread_mutex", QMutex::NonRecursive};
};
