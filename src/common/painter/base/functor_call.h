#pragma once

#include <QEvent>
#include <QObject>
#include <functional>
#include <string>

class QThread;

// A function object travelling to another thread inside a Qt event.
class FunctorCallEvent : public QEvent
{
public:
    FunctorCallEvent(QEvent::Type type, std::function<void()> functor, char const* name)
        : QEvent(type)
        , mFunctor(std::move(functor))
        , mName(name ? name : "")
    {}
    ~FunctorCallEvent() override = default;

    void Call() { mFunctor(); }
    std::string const& GetName() const { return mName; }

    // The process-wide event type, registered with Qt on first use.
    static QEvent::Type GetEventType();

private:
    std::function<void()> mFunctor;
    std::string mName;
};

// An empty object living in its target thread; it only receives functor events there.
// One exists per thread at most; it leaves the registry when it is destroyed.
class FunctorCallConsumer : public QObject
{
    Q_OBJECT
public:
    FunctorCallConsumer() = default;
    ~FunctorCallConsumer() override;

    bool event(QEvent* e) override;
};

// Runs the functor in the given thread: at once when callNowIfCurrent is set and the caller already
// runs there, otherwise posted to the thread's event loop (never waits). Posts from one thread to
// another run in posting order.
void exec_in_thread(QThread* thread, std::function<void()> const& functor, bool callNowIfCurrent,
                    char const* name);
void exec_in_thread(QThread* thread, std::function<void()>&& functor, bool callNowIfCurrent,
                    char const* name);

// exec_in_thread with the application object's thread, running at once when already there.
void exec_in_gui_thread(std::function<void()> const& functor, char const* name);

// Serves the calling thread's events until the given thread has run the work posted to it from
// here before this call (what that work posts back to the caller is served too, in its order).
// Returns at once for the calling thread itself and for a thread that does not run; also when
// the thread ends before it came to the work.
void serve_until_posted_work_ran(QThread* thread);
