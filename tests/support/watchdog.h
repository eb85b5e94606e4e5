#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Ends the test process with a message when its scope is not left in time: a deadlock fails the
// test instead of hanging it. The limit is generous, for sanitizer builds. The last action (run in
// the watchdog's thread) ends what the abort would leave behind, such as a child process.
class Watchdog
{
public:
    explicit Watchdog(std::string what, int seconds = 60, std::function<void()> lastAction = {})
        : mWhat(std::move(what))
        , mLastAction(std::move(lastAction))
        , mThread([this, seconds] {
            std::unique_lock<std::mutex> lock(mMutex);
            if (!mCondition.wait_for(lock, std::chrono::seconds(seconds), [this] { return mDone; })) {
                std::fprintf(stderr, "FAIL! Watchdog: %s did not finish within %d s (deadlock)\n", mWhat.c_str(),
                             seconds);
                std::fflush(stderr);
                if (mLastAction)
                    mLastAction();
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
    std::function<void()> mLastAction;
    std::mutex mMutex;
    std::condition_variable mCondition;
    bool mDone = false;
    std::thread mThread;
};
