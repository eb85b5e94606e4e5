#pragma once

#include "common/painter/base/named_mutex.h"

#include <QThread>
#include <QTimer>
#include <string>

// A low-priority worker thread with start and stop requests, a count of pauses that keeps it from
// starting while someone stops it, and a one-second timer that stops it and starts it again a
// moment after the last of a burst of requests. Concrete workers supply run().
//
// Requests come from any thread; every flag and the pause count are read and written under the
// thread's mutex (recursive). The timer belongs to the thread the object lives in, never to the
// worker.
class ThreadBase : public QThread
{
    Q_OBJECT
public:
    explicit ThreadBase(QObject* parent = nullptr, QString const& mutexName = "PaintingThreadMutex");
    // Stops the worker and waits for it first.
    ~ThreadBase() override;

    // Starts the worker at low priority unless paused; a running worker only loses its stop request.
    void StartIfAllowed();
    // Asks the worker to stop and, when it runs, waits for it without a time limit; the pause count
    // is raised meanwhile so no request starts it again.
    void WaitForStop();
    // Resuming lowers the pause count (it does not start the worker); pausing raises it and stops
    // a running worker.
    void PauseResume(bool resume);
    virtual void Resume();
    // Whether a running pass may be asked to begin again.
    virtual bool CanRestart();

    bool IsRunning() const { return isRunning(); }
    bool IsProcessing();
    // Stop and restart 1000 ms after the last call; callable from any thread.
    void RestartProcessingTimer();
    // Nothing in the program calls it.
    void StopAndRestartLater();

    bool IsRestartRequested();
    bool IsStopRequested();
    int GetPauseCount();
    NamedMutex& GetMutex() { return mMutex; }

signals:
    void Started();
    void Finished();
    void Progress(int i, int iMax);

public slots:
    void OnProcessingTimeout();
    void RestartProcessingTimer_impl();

protected:
    NamedMutex mMutex;
    bool mRestartRequested = false;
    bool mStopRequested = false;
    int mPauseCount = 0;
    QTimer mProcessingTimer;
    bool mProcessing = false;
    std::string mText;
};
