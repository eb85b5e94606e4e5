#pragma once

#include <QtGlobal>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/resource.h>
#include <thread>

// Ends the test process with a message when the scope is not left in time, so that a hang fails
// the test instead of stalling the run.
class Watchdog
{
public:
    Watchdog(std::chrono::seconds limit, char const* what)
        : mThread([this, limit, what] {
            std::unique_lock<std::mutex> lock(mMutex);
            if (!mCondition.wait_for(lock, limit, [this] { return mDone; }))
                qFatal("%s did not finish within %lld s", what, static_cast<long long>(limit.count()));
        })
    {}
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mDone = true;
        }
        mCondition.notify_all();
        mThread.join();
    }
    Watchdog(Watchdog const&) = delete;
    Watchdog& operator=(Watchdog const&) = delete;

private:
    std::mutex mMutex;
    std::condition_variable mCondition;
    bool mDone = false;
    std::thread mThread;
};

// The most memory the process has held at once, in bytes. What a step took shows as the growth
// of this peak across it (never more than the step took).
inline qint64 PeakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}
