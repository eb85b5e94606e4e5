#include "common/painter/base/functor_call.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>

namespace
{
struct ConsumerRegistry
{
    QMap<QThread*, FunctorCallConsumer*> map;
    QMutex lock;
    FunctorCallConsumer* guiConsumer = nullptr;
};

ConsumerRegistry& registry()
{
    static ConsumerRegistry r;
    return r;
}

void delete_gui_consumer()
{
    ConsumerRegistry& r = registry();
    FunctorCallConsumer* c = nullptr;
    {
        QMutexLocker lock(&r.lock);
        c = r.guiConsumer;
        r.guiConsumer = nullptr;
    }
    delete c; // its destructor takes the registry lock itself
}

void post_functor(QThread* thread, std::function<void()> functor, char const* name)
{
    auto* ev = new FunctorCallEvent(FunctorCallEvent::GetEventType(), std::move(functor), name);
    ConsumerRegistry& r = registry();
    for (;;) {
        QMap<QThread*, FunctorCallConsumer*> copy;
        {
            QMutexLocker lock(&r.lock);
            copy = r.map;
        }
        if (!copy.contains(thread)) {
            auto* made = new FunctorCallConsumer();
            made->moveToThread(thread);
            bool const isGui = thread == QCoreApplication::instance()->thread();
            if (!isGui)
                QObject::connect(thread, &QThread::finished, made, &QObject::deleteLater);
            QMutexLocker lock(&r.lock);
            if (!r.map.contains(thread)) {
                if (isGui) {
                    r.guiConsumer = made;
                    qAddPostRoutine(delete_gui_consumer);
                }
                r.map.insert(thread, made);
            } else {
                // Another caller registered one meanwhile; ours was never posted to.
                lock.unlock();
                delete made;
            }
        }
        // Post under the registry lock: a consumer whose thread is finishing cannot be destroyed
        // in between, because its destructor takes the same lock.
        QMutexLocker lock(&r.lock);
        if (FunctorCallConsumer* consumer = r.map.value(thread, nullptr)) {
            QCoreApplication::postEvent(consumer, ev, Qt::NormalEventPriority);
            return;
        }
        // It left with its finishing thread between the look-ups: make a fresh one.
    }
}
} // namespace

QEvent::Type FunctorCallEvent::GetEventType()
{
    // Thread-safe one-time registration.
    static QEvent::Type const type = static_cast<QEvent::Type>(QEvent::registerEventType(-1));
    return type;
}

FunctorCallConsumer::~FunctorCallConsumer()
{
    ConsumerRegistry& r = registry();
    QMutexLocker lock(&r.lock);
    // Only this consumer's entries: a restarted thread may already have a new one.
    for (auto it = r.map.begin(); it != r.map.end();) {
        if (it.value() == this)
            it = r.map.erase(it);
        else
            ++it;
    }
}

bool FunctorCallConsumer::event(QEvent* e)
{
    if (e->type() == FunctorCallEvent::GetEventType()) {
        static_cast<FunctorCallEvent*>(e)->Call();
        return true;
    }
    return QObject::event(e);
}

void exec_in_thread(QThread* thread, std::function<void()> const& functor, bool callNowIfCurrent,
                    char const* name)
{
    exec_in_thread(thread, std::function<void()>(functor), callNowIfCurrent, name);
}

void exec_in_thread(QThread* thread, std::function<void()>&& functor, bool callNowIfCurrent, char const* name)
{
    // Without a thread (or an application object) nothing could ever deliver the event: run now.
    if ((callNowIfCurrent && thread == QThread::currentThread()) || !thread ||
        !QCoreApplication::instance()) {
        functor();
        return;
    }
    post_functor(thread, std::move(functor), name);
}

void exec_in_gui_thread(std::function<void()> const& functor, char const* name)
{
    QCoreApplication* app = QCoreApplication::instance();
    exec_in_thread(app ? app->thread() : QThread::currentThread(), functor, true, name);
}

void serve_until_posted_work_ran(QThread* thread)
{
    QThread* const caller = QThread::currentThread();
    if (!thread || thread == caller || !QCoreApplication::instance())
        return;
    QEventLoop loop;
    QPointer<QEventLoop> const waiting(&loop);
    // Connected before the check, so an end between the two still ends the wait.
    QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    if (!thread->isRunning())
        return;
    // Posts from one thread to another run in posting order: the marker runs after the earlier
    // work, and its answer comes after what that work posted back.
    exec_in_thread(
        thread,
        [caller, waiting] {
            exec_in_thread(
                caller,
                [waiting] {
                    if (waiting)
                        waiting->quit();
                },
                false, "posted work ran");
        },
        false, "posted work ran");
    loop.exec();
}
