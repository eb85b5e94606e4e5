/*
 * Drives a QThread worker through flags and a pause count that a named mutex guards.
 * StartIfAllowed launches the worker only while the pause count is zero. WaitForStop and pausing
 * raise the count for as long as they block in wait(), so no start from another thread can slip in
 * meanwhile. RestartProcessingTimer sets the processing mark and re-arms a one-second single-shot
 * timer in the object's own thread, so each call pushes the timeout back. The timeout stops the
 * worker, clears the mark and calls Resume.
 */
#include "common/painter/base/thread_base.h"

#include "common/painter/base/scoped_guard.h"

#include <QMetaObject>
#include <QMutexLocker>

ThreadBase::ThreadBase(QObject* parent, QString const& mutexName)
    : QThread(parent)
    , mMutex(mutexName)
{
    mProcessingTimer.setSingleShot(true);
    connect(&mProcessingTimer, &QTimer::timeout, this, &ThreadBase::OnProcessingTimeout);
}

ThreadBase::~ThreadBase()
{
    WaitForStop();
}

void ThreadBase::StartIfAllowed()
{
    QMutexLocker lock(mMutex.GetMutex());
    if (mPauseCount > 0)
        return;
    mStopRequested = false;
    if (!isRunning()) {
        mRestartRequested = false;
        // A new run begins with no pending restart request.
        start(QThread::LowPriority);
    }
}

void ThreadBase::WaitForStop()
{
    QMutexLocker lock(mMutex.GetMutex());
    mStopRequested = true;
    if (!isRunning())
        return;
    ++mPauseCount;
    // The lock is released before wait(): a worker that checks IsStopRequested takes the same
    // mutex and would otherwise block while this thread waits for it.
    lock.unlock();
    // Lowers the count again however wait() returns.
    ScopedGuard lower([this] {
        QMutexLocker relock(mMutex.GetMutex());
        --mPauseCount;
    });
    wait();
}

void ThreadBase::PauseResume(bool resume)
{
    QMutexLocker lock(mMutex.GetMutex());
    if (resume) {
        // Lowers the count even when it is already zero; the caller must balance each pause.
        --mPauseCount;
        return;
    }
    ++mPauseCount;
    if (isRunning()) {
        lock.unlock();
        WaitForStop();
    }
}

void ThreadBase::Resume()
{
    PauseResume(true);
    StartIfAllowed();
}

bool ThreadBase::CanRestart()
{
    return true;
}

bool ThreadBase::IsProcessing()
{
    QMutexLocker lock(mMutex.GetMutex());
    return mProcessing;
}

void ThreadBase::RestartProcessingTimer()
{
    {
        QMutexLocker lock(mMutex.GetMutex());
        mProcessing = true;
    }
    // The timer is touched only in the object's own thread.
    QMetaObject::invokeMethod(this, "RestartProcessingTimer_impl", Qt::AutoConnection);
}

void ThreadBase::RestartProcessingTimer_impl()
{
    mProcessingTimer.stop();
    mProcessingTimer.start(1000);
}

void ThreadBase::OnProcessingTimeout()
{
    {
        QMutexLocker lock(mMutex.GetMutex());
        ++mPauseCount;
    }
    WaitForStop();
    QMutexLocker lock(mMutex.GetMutex());
    --mPauseCount;
    mProcessing = false;
    Resume();
}

void ThreadBase::StopAndRestartLater()
{
    if (isRunning()) {
        WaitForStop();
        RestartProcessingTimer();
    } else if (IsProcessing()) {
        RestartProcessingTimer();
    }
}

bool ThreadBase::IsRestartRequested()
{
    QMutexLocker lock(mMutex.GetMutex());
    return mRestartRequested;
}

bool ThreadBase::IsStopRequested()
{
    QMutexLocker lock(mMutex.GetMutex());
    return mStopRequested;
}

int ThreadBase::GetPauseCount()
{
    QMutexLocker lock(mMutex.GetMutex());
    return mPauseCount;
}
