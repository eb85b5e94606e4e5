/*
 * Runs deferred work for the batch queue and the single-job slot. A drain lock keyed by thread
 * lets only one thread process at a time, and a nested Process in that thread returns at once.
 * Each object's mutex guards its data but is released while work runs. Work added during a batch
 * either runs at once in the caller's thread or waits in a pending queue, which is moved behind
 * the queue when the batch ends.
 */
#include "common/painter/base/delayed_events.h"

#include "common/painter/base/scoped_guard.h"

#include <QMutexLocker>

DelayedBase::DrainLock::DrainLock(DelayedBase& owner)
    : mOwner(owner)
{
    // A nested Process in the draining thread stops here, since locking the std::mutex again from
    // that thread would deadlock it.
    if (mOwner.mDrainingThread.load() == std::this_thread::get_id())
        return;
    mOwner.mDrainMutex.lock();
    mOwner.mDrainingThread.store(std::this_thread::get_id());
    mOwns = true;
}

DelayedBase::DrainLock::~DrainLock()
{
    if (!mOwns)
        return;
    mOwner.mDrainingThread.store(std::thread::id());
    mOwner.mDrainMutex.unlock();
}

DelayedEvents::DelayedEvents(std::string const& name)
    : DelayedBase(name)
    , mMutex(QString::fromStdString("DelayedEvents_" + name + "_mutex"), QMutex::Recursive)
{}

void DelayedEvents::Add(std::function<void()> const& fn, bool allowImmediate)
{
    QMutexLocker lock(mMutex.GetMutex());
    if (allowImmediate && mProcessing) {
        lock.unlock();
        fn();
    } else if (!mProcessing) {
        mQueue.push_back(fn);
    } else {
        mPending.push_back(fn);
    }
}

void DelayedEvents::Process()
{
    DrainLock drain(*this);
    if (!drain.Owns())
        return;
    QMutexLocker lock(mMutex.GetMutex());
    mProcessing = true;
    // When the batch ends, the flag clears and work that arrived meanwhile joins the queue for the
    // next batch.
    ScopedGuard finish([this] {
        mProcessing = false;
        while (!mPending.empty()) {
            mQueue.push_back(std::move(mPending.front()));
            mPending.pop_front();
        }
    });
    // Nobody else touches the queue while processing (new work goes to the pending queue and
    // other callers of Process wait for the drain lock), so the front can run in place with the
    // lock released.
    while (!mQueue.empty()) {
        lock.unlock();
        // The pop happens only after the front's call returns, with the mutex retaken, so the job
        // stays in place while it runs.
        ScopedGuard removeFront([&] {
            lock.relock();
            mQueue.pop_front();
        });
        mQueue.front()();
    }
}

bool DelayedEvents::IsEmpty()
{
    QMutexLocker lock(mMutex.GetMutex());
    return mQueue.empty() && mPending.empty();
}

DelayedEvent::DelayedEvent(std::string const& name)
    : DelayedBase(name)
    , mMutex(QString::fromStdString("DelayedEvent_" + name + "_mutex"), QMutex::Recursive)
{}

void DelayedEvent::Set(std::function<void()> const& fn)
{
    QMutexLocker lock(mMutex.GetMutex());
    // A request made while the job runs executes at once in the caller's thread and does not
    // re-arm the slot.
    if (mProcessing) {
        lock.unlock();
        fn();
        return;
    }
    mFn = fn;
    mArmed = true;
}

bool DelayedEvent::IsPending()
{
    QMutexLocker lock(mMutex.GetMutex());
    return mArmed;
}

void DelayedEvent::Process()
{
    DrainLock drain(*this);
    if (!drain.Owns())
        return;
    QMutexLocker lock(mMutex.GetMutex());
    if (!mArmed)
        return;
    mProcessing = true;
    lock.unlock();
    ScopedGuard finish([&] {
        lock.relock();
        mProcessing = false;
        mArmed = false;
    });
    mFn();
}
