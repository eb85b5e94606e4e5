#pragma once

#include "common/painter/base/named_mutex.h"

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// What the delayed-work queues share: the processing flag and the owner's label.
class DelayedBase
{
public:
    explicit DelayedBase(std::string const& name)
        : mName(name)
    {}

    std::string const& GetName() const { return mName; }

protected:
    // Several threads may process one queue (the render workers all update the palette): one
    // drains it at a time, the others wait for it. Held for a whole Process, unlike mMutex, which
    // is released while work runs.
    class DrainLock
    {
    public:
        explicit DrainLock(DelayedBase& owner);
        ~DrainLock();
        DrainLock(DrainLock const&) = delete;
        DrainLock& operator=(DrainLock const&) = delete;
        // False when the calling thread is already draining (a Process from inside the work).
        bool Owns() const { return mOwns; }

    private:
        DelayedBase& mOwner;
        bool mOwns = false;
    };

    bool mProcessing = false; // guarded by the owner's mMutex
    std::string mName;

private:
    std::mutex mDrainMutex;
    std::atomic<std::thread::id> mDrainingThread{};
};

// Work that the owner runs in one batch at a point of its choosing. Work added while a batch runs
// waits for the next batch, unless the caller lets it run at once in its own thread.
class DelayedEvents : public DelayedBase
{
public:
    explicit DelayedEvents(std::string const& name);

    void Add(std::function<void()> const& fn, bool allowImmediate);
    // Runs the work queued when it starts, oldest first. Any thread may call it; a call made while
    // another thread processes waits for that batch first. Called from inside the work it runs, it
    // returns at once.
    void Process();
    // True when no work waits, neither for the next batch nor behind the running one.
    bool IsEmpty();

private:
    std::deque<std::function<void()>> mQueue;
    std::deque<std::function<void()>> mPending;
    NamedMutex mMutex;
};

// One waiting job; a newer request replaces an older one.
class DelayedEvent : public DelayedBase
{
public:
    explicit DelayedEvent(std::string const& name);

    void Set(std::function<void()> const& fn);
    // True while stored work waits for the next run.
    bool IsPending();
    // Runs the stored work once if it was set since the last run; concurrent calls as above.
    void Process();

private:
    bool mArmed = false;
    std::function<void()> mFn;
    NamedMutex mMutex;
};
