#pragma once

#include "common/painter/base/functor_call.h"
#include "common/painter/base/named_mutex.h"

#include <QMutexLocker>
#include <QThread>
#include <atomic>
#include <boost/container/small_vector.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <vector>

// How a callback list delivers its calls.
enum CallbacksMode : int
{
    CALLBACKS_DIRECT = 0,       // every call at once, in the processing thread
    CALLBACKS_THREAD_AWARE = 2, // at once in the listener's thread, posted to it otherwise
};

// The thread value that accepts any thread: the listener is called in whatever thread processes
// the list. It is the pointer with all bits set and is never dereferenced.
inline QThread* any_thread()
{
    return reinterpret_cast<QThread*>(~std::uintptr_t(0));
}

// The observer list of the system. Owners keep one list per kind of change and process it with the
// values that describe the change; listeners register a function object with the thread in which
// they want to be called.
//
// Passes are re-entrant: a callback may add or remove registrations of the same list, block it or
// process it again. A registration added during a pass is first called by the next pass; one
// removed during a pass is not called after its removal. A callback may even destroy the list (its
// owner replaces it): the pass then goes on only to records that another list still holds.
template <CallbacksMode Mode, typename... Args> class Callbacks_Impl
{
public:
    using Function = std::function<void(Args...)>;

    struct Callback
    {
        Callback(QThread* t, Function f)
            : thread(t)
            , function(std::move(f))
        {}
        QThread* thread;
        Function function;
        std::atomic<bool> blocked{false};
        std::atomic<bool> removed{false}; // set when no list holds it any more: running passes skip it
        std::atomic<int> lists{0};        // how many lists hold it (copies of a list share records)
    };
    using CallbackPtr = std::shared_ptr<Callback>;
    using CallbackWeak = std::weak_ptr<Callback>;

    Callbacks_Impl()
        : mpState(std::make_shared<State>("Callbacks_mutex"))
    {}

    // The copy shares the registration records (each then sits in both lists) and has its own mutex.
    Callbacks_Impl(Callbacks_Impl const& other)
        : mpState(std::make_shared<State>(other.mpState->mutex.GetName()))
    {
        QMutexLocker lock(other.mpState->mutex.GetMutex());
        mpState->callbacks = other.mpState->callbacks;
        for (auto& c : mpState->callbacks)
            ++c->lists;
        mpState->UpdateCount();
    }
    Callbacks_Impl& operator=(Callbacks_Impl const&) = delete;

    // A pass still running (the list was destroyed by one of its own callbacks, or from another
    // thread) keeps the state until it ends and skips the registrations dropped here.
    ~Callbacks_Impl()
    {
        mLifetime.reset();
        std::vector<CallbackPtr> dropped; // their functions are destroyed without the mutex held
        QMutexLocker lock(mpState->mutex.GetMutex());
        for (auto& c : mpState->callbacks)
            Drop(*c);
        dropped.swap(mpState->callbacks);
        mpState->UpdateCount();
        lock.unlock();
    }

    CallbackWeak Add(QThread* thread, Function const& function)
    {
        State& s = *mpState;
        QMutexLocker lock(s.mutex.GetMutex());
        auto c = std::make_shared<Callback>(Mode == CALLBACKS_DIRECT ? nullptr : thread, function);
        c->lists = 1;
        s.callbacks.push_back(c);
        s.UpdateCount();
        return c;
    }
    // Direct lists carry no thread.
    CallbackWeak Add(Function const& function) { return Add(nullptr, function); }

    CallbackWeak AddAndExecute(char const* name, QThread* thread, Function const& function, bool runNow,
                               Args... args)
    {
        CallbackWeak w = Add(thread, function);
        if (runNow && !mpState->blocked) {
            if (Mode == CALLBACKS_DIRECT)
                function(args...);
            else
                Execute(name, thread, function, args...);
        }
        return w;
    }

    // Calls one function object exactly as a registration with that thread would be called.
    void Execute(char const* name, QThread* thread, Function const& function, Args... args)
    {
        if (mpState->blocked)
            return;
        Call(name, thread, function, args...);
    }

    void Process(char const* name, Args... args)
    {
        // Most lists are empty most of the time: they return without taking the mutex. A
        // registration racing with this test is called from the next pass on, as if it came later.
        if (mpState->count.load(std::memory_order_acquire) == 0)
            return;
        // From here on the pass uses only its own reference to the state: a callback may destroy
        // this list.
        std::shared_ptr<State> const state = mpState;
        State& s = *state;
        boost::container::small_vector<CallbackPtr, 8> snapshot;
        {
            QMutexLocker lock(s.mutex.GetMutex());
            if (s.callbacks.empty() || s.blocked)
                return;
            ++s.processing;
            // The pass walks the registrations present at its start, without holding the mutex:
            // removals only mark the records (the marks are atomic), so a removed registration is
            // skipped and the pass never reads storage that a removal freed or moved.
            snapshot.assign(s.callbacks.begin(), s.callbacks.end());
        }
        struct EndPass // also when a callback throws
        {
            std::atomic<int>& processing;
            ~EndPass() { --processing; }
        } endPass{s.processing};
        for (CallbackPtr& c : snapshot) {
            struct Drop // the record lives until its call returns, then the pass lets it go
            {
                CallbackPtr& c;
                ~Drop() { c.reset(); }
            } drop{c};
            if (c->blocked || c->removed || s.blocked)
                continue;
            if (Mode == CALLBACKS_DIRECT)
                c->function(args...);
            else
                Call(name, c->thread, c->function, args...);
        }
    }

    void Clear()
    {
        State& s = *mpState;
        QMutexLocker lock(s.mutex.GetMutex());
        for (auto& c : s.callbacks)
            Drop(*c);
        s.callbacks.clear();
        s.UpdateCount();
    }

    // Removes one registration; false when it is not (or no longer) in this list.
    bool Remove(CallbackWeak const& weak)
    {
        State& s = *mpState;
        QMutexLocker lock(s.mutex.GetMutex());
        CallbackPtr c = weak.lock();
        if (!c)
            return false;
        for (auto it = s.callbacks.begin(); it != s.callbacks.end(); ++it) {
            if (*it == c) {
                s.callbacks.erase(it);
                s.UpdateCount();
                Drop(*c);
                return true;
            }
        }
        return false;
    }

    void SetBlocked(bool blocked)
    {
        QMutexLocker lock(mpState->mutex.GetMutex());
        mpState->blocked = blocked;
    }
    bool IsBlocked() const { return mpState->blocked; }
    bool IsProcessing() const { return mpState->processing > 0; }

    int GetCount()
    {
        QMutexLocker lock(mpState->mutex.GetMutex());
        return static_cast<int>(mpState->callbacks.size());
    }

    NamedMutex& GetMutex() { return mpState->mutex; }

    // Expires when the list is destroyed: handles that outlive the list check it before use.
    std::weak_ptr<void const> GetLifetime() const { return mLifetime; }

private:
    // Everything a pass reads after its first call lives here, shared between the list and its
    // running passes.
    struct State
    {
        explicit State(QString const& mutexName)
            : mutex(mutexName)
        {}
        void UpdateCount() { count.store(int(callbacks.size()), std::memory_order_release); }

        std::vector<CallbackPtr> callbacks;
        std::atomic<int> count{0}; // callbacks.size(), readable without the mutex
        std::atomic<int> processing{0};
        std::atomic<bool> blocked{false};
        NamedMutex mutex;
    };

    static void Drop(Callback& c)
    {
        if (--c.lists <= 0)
            c.removed = true;
    }

    static void Call(char const* name, QThread* thread, Function const& function, Args... args)
    {
        if (thread == any_thread() || thread == QThread::currentThread()) {
            function(args...);
            return;
        }
        // A posted call owns copies of the function and of every argument, taken now.
        exec_in_thread(
            thread,
            [function, copies = std::tuple<std::decay_t<Args>...>(args...)]() mutable {
                std::apply(function, copies);
            },
            false, name);
    }

    std::shared_ptr<State> const mpState;
    std::shared_ptr<void const> mLifetime = std::make_shared<char>(); // never copied
};

// The thread-aware list as owners declare it.
template <typename... Args> class Callbacks : public Callbacks_Impl<CALLBACKS_THREAD_AWARE, Args...>
{
public:
    Callbacks() = default;
    Callbacks(Callbacks const&) = default;
};
