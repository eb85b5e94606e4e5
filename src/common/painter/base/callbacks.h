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
// removed during a pass is not called after its removal.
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
        : mMutex("Callbacks_mutex")
    {}

    // The copy shares the registration records (each then sits in both lists) and has its own mutex.
    Callbacks_Impl(Callbacks_Impl const& other)
        : mMutex(other.mMutex.GetName())
    {
        QMutexLocker lock(const_cast<NamedMutex&>(other.mMutex).GetMutex());
        mCallbacks = other.mCallbacks;
        for (auto& c : mCallbacks)
            ++c->lists;
        UpdateCount();
    }
    Callbacks_Impl& operator=(Callbacks_Impl const&) = delete;

    ~Callbacks_Impl()
    {
        mLifetime.reset();
        for (auto& c : mCallbacks)
            Drop(*c);
    }

    CallbackWeak Add(QThread* thread, Function const& function)
    {
        QMutexLocker lock(mMutex.GetMutex());
        auto c = std::make_shared<Callback>(Mode == CALLBACKS_DIRECT ? nullptr : thread, function);
        c->lists = 1;
        mCallbacks.push_back(c);
        UpdateCount();
        return c;
    }
    // Direct lists carry no thread.
    CallbackWeak Add(Function const& function) { return Add(nullptr, function); }

    CallbackWeak AddAndExecute(char const* name, QThread* thread, Function const& function, bool runNow,
                               Args... args)
    {
        CallbackWeak w = Add(thread, function);
        if (runNow && !mBlocked) {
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
        if (mBlocked)
            return;
        Call(name, thread, function, args...);
    }

    void Process(char const* name, Args... args)
    {
        // Most lists are empty most of the time: they return without taking the mutex. A
        // registration racing with this test is called from the next pass on, as if it came later.
        if (mCount.load(std::memory_order_acquire) == 0)
            return;
        boost::container::small_vector<CallbackPtr, 8> snapshot;
        {
            QMutexLocker lock(mMutex.GetMutex());
            if (mCallbacks.empty() || mBlocked)
                return;
            ++mProcessing;
            // The pass walks the registrations present at its start, without holding the mutex:
            // removals only mark the records (the marks are atomic), so a removed registration is
            // skipped and the pass never reads storage that a removal freed or moved.
            snapshot.assign(mCallbacks.begin(), mCallbacks.end());
        }
        struct EndPass // also when a callback throws
        {
            std::atomic<int>& processing;
            ~EndPass() { --processing; }
        } endPass{mProcessing};
        for (CallbackPtr& c : snapshot) {
            struct Drop // the record lives until its call returns, then the pass lets it go
            {
                CallbackPtr& c;
                ~Drop() { c.reset(); }
            } drop{c};
            if (c->blocked || c->removed || mBlocked)
                continue;
            if (Mode == CALLBACKS_DIRECT)
                c->function(args...);
            else
                Call(name, c->thread, c->function, args...);
        }
    }

    void Clear()
    {
        QMutexLocker lock(mMutex.GetMutex());
        for (auto& c : mCallbacks)
            Drop(*c);
        mCallbacks.clear();
        UpdateCount();
    }

    // Removes one registration; false when it is not (or no longer) in this list.
    bool Remove(CallbackWeak const& weak)
    {
        QMutexLocker lock(mMutex.GetMutex());
        CallbackPtr c = weak.lock();
        if (!c)
            return false;
        for (auto it = mCallbacks.begin(); it != mCallbacks.end(); ++it) {
            if (*it == c) {
                mCallbacks.erase(it);
                UpdateCount();
                Drop(*c);
                return true;
            }
        }
        return false;
    }

    void SetBlocked(bool blocked)
    {
        QMutexLocker lock(mMutex.GetMutex());
        mBlocked = blocked;
    }
    bool IsBlocked() const { return mBlocked; }
    bool IsProcessing() const { return mProcessing > 0; }

    int GetCount()
    {
        QMutexLocker lock(mMutex.GetMutex());
        return static_cast<int>(mCallbacks.size());
    }

    NamedMutex& GetMutex() { return mMutex; }

    // Expires when the list is destroyed: handles that outlive the list check it before use.
    std::weak_ptr<void const> GetLifetime() const { return mLifetime; }

private:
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

    void UpdateCount() { mCount.store(int(mCallbacks.size()), std::memory_order_release); }

    std::vector<CallbackPtr> mCallbacks;
    std::atomic<int> mCount{0}; // mCallbacks.size(), readable without the mutex
    std::atomic<int> mProcessing{0};
    std::atomic<bool> mBlocked{false};
    NamedMutex mMutex;
    std::shared_ptr<void const> mLifetime = std::make_shared<char>(); // never copied
};

// The thread-aware list as owners declare it.
template <typename... Args> class Callbacks : public Callbacks_Impl<CALLBACKS_THREAD_AWARE, Args...>
{
public:
    Callbacks() = default;
    Callbacks(Callbacks const&) = default;
};
