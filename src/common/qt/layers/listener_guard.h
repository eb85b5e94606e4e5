#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QWaitCondition>
#include <memory>
#include <utility>
#include <vector>

// Listener registrations on the layer manager and on layers cannot be taken back, so an owner wraps
// its listeners here: once the owner closes the guard (at the latest in its destructor) they do
// nothing, and Close waits for calls already running in other threads. Calls never hold a lock while
// they run, so two listeners of one owner never wait for each other.
class ListenerGuard
{
public:
    ListenerGuard()
        : mpState(std::make_shared<State>())
    {}
    ~ListenerGuard() { Close(); }
    ListenerGuard(ListenerGuard const&) = delete;
    ListenerGuard& operator=(ListenerGuard const&) = delete;

    // A copy of the function that runs only while the guard is open.
    template <typename Function> auto Wrap(Function function) const
    {
        std::shared_ptr<State> state = mpState;
        return [state, function](auto&&... args) {
            if (!state->Enter())
                return;
            struct Leave
            {
                State& s;
                ~Leave() { s.Leave(); }
            } leave{*state};
            function(std::forward<decltype(args)>(args)...);
        };
    }

    void Close()
    {
        QMutexLocker lock(&mpState->mutex);
        mpState->open = false;
        QThread* self = QThread::currentThread();
        // A listener running in this thread (the owner destroyed from inside it) is not waited for.
        while (mpState->OthersRunning(self))
            mpState->done.wait(&mpState->mutex);
    }

    bool IsOpen() const
    {
        QMutexLocker lock(&mpState->mutex);
        return mpState->open;
    }

private:
    struct State
    {
        QMutex mutex;
        QWaitCondition done;
        bool open = true;
        std::vector<QThread*> running;

        bool Enter()
        {
            QMutexLocker lock(&mutex);
            if (!open)
                return false;
            running.push_back(QThread::currentThread());
            return true;
        }
        void Leave()
        {
            QMutexLocker lock(&mutex);
            for (auto it = running.begin(); it != running.end(); ++it)
                if (*it == QThread::currentThread()) {
                    running.erase(it);
                    break;
                }
            done.wakeAll();
        }
        bool OthersRunning(QThread* self) const
        {
            for (QThread* t : running)
                if (t != self)
                    return true;
            return false;
        }
    };
    std::shared_ptr<State> mpState;
};
