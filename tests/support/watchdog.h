#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

// Ends the test process with a message when its scope is not left in time: a deadlock fails the
// test instead of hanging it. The limit is generous, for sanitizer builds.
class Watchdog
{
public:
    explicit Watchdog(std::string what, int seconds = 60)
        : mWhat(std::move(what))
        , mThread([this, seconds] {
            std::unique_lock<std::mutex> lock(mMutex);
            if (!mCondition.wait_for(lock, std::chrono::seconds(seconds), [this] { return mDone; })) {
                std::fprintf(stderr, "FAIL! Watchdog: %s did not finish within %d s (deadlock)\n", mWhat.c_str(),
                             seconds);
                std::fflush(stderr);
                std::abort();
            }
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
    std::string mWhat;
    std::mutex mMutex;
    std::condition_variable mCondition;
    bool mDone = false;
    std::thread mThread;
};
