#pragma once

#include "common/painter/base/named_mutex.h"

#include <deque>
#include <functional>
#include <string>

// What the delayed-work queues share: the processing flag and the owner's label.
class DelayedBase
{
public:
    explicit DelayedBase(std::string const& name)
        : mName(name)
    {}

    std::string const& GetName() const { return mName; }

protected:
    bool mProcessing = false;
    std::string mName;
};

// Work that the owner runs in one batch at a point of its choosing. Work added while a batch runs
// waits for the next batch, unless the caller lets it run at once in its own thread.
class DelayedEvents : public DelayedBase
{
public:
    explicit DelayedEvents(std::string const& name);

    void Add(std::function<void()> const& fn, bool allowImmediate);
    // Runs the work queued when it starts, oldest first. Only the owner's thread calls it, and
    // never from inside the work it runs.
    void Process();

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
    // Runs the stored work once if it was set since the last run.
    void Process();

private:
    bool mArmed = false;
    std::function<void()> mFn;
    NamedMutex mMutex;
};
