// Linked into every test of the thread-sanitizer build (nothing else builds it).
//
// Qt's mutexes, semaphores, event queues and thread joins synchronise inside libQt5Core, which is
// not instrumented: the tool cannot see them and reports every access they order as a race. The
// definitions below take the place of the Qt functions the program calls (an executable's own
// definition wins over a shared library's), call Qt's through dlsym(RTLD_NEXT) and tell the tool
// the ordering each one gives.
//
// Calls Qt makes to itself are bound inside the library and stay unseen: a signal queued across
// threads is not covered (only postEvent, invokeMethod and deleteLater are), nor is QReadWriteLock.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QMutex>
#include <QObject>
#include <QSemaphore>
#include <QThread>
#include <QWaitCondition>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

namespace
{
template <class Fn> Fn qt_definition(char const* mangled)
{
    void* f = dlsym(RTLD_NEXT, mangled);
    if (!f) {
        std::fprintf(stderr, "qt_sync_annotations: %s is not in the Qt libraries\n", mangled);
        std::abort();
    }
    return reinterpret_cast<Fn>(f);
}

// A member function called through a plain pointer: the object comes first, as the ABI passes it.
#define QT_DEFINITION(mangled, ...) static auto const real = qt_definition<__VA_ARGS__>(mangled)

void* key(void const* p)
{
    return const_cast<void*>(p);
}

// Work queued to an object (released on the object by the calls below) happens before any event
// the object then receives.
bool on_event_notify(void** data)
{
    __tsan_acquire(data[0]);
    return false; // deliver as usual
}

struct EventHook
{
    EventHook() { QInternal::registerCallback(QInternal::EventNotifyCallback, on_event_notify); }
} const eventHook;
} // namespace

// QMutex, QRecursiveMutex and the slow paths of QBasicMutex (its fast paths are inline atomics,
// which the tool sees).
void QMutex::lock() QT_MUTEX_LOCK_NOEXCEPT
{
    QT_DEFINITION("_ZN6QMutex4lockEv", void (*)(QMutex*));
    real(this);
    __tsan_acquire(this);
}

bool QMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    QT_DEFINITION("_ZN6QMutex7tryLockEi", bool (*)(QMutex*, int));
    bool const locked = real(this, timeout);
    if (locked)
        __tsan_acquire(this);
    return locked;
}

void QMutex::unlock() noexcept
{
    QT_DEFINITION("_ZN6QMutex6unlockEv", void (*)(QMutex*));
    __tsan_release(this);
    real(this);
}

void QBasicMutex::lockInternal() QT_MUTEX_LOCK_NOEXCEPT
{
    QT_DEFINITION("_ZN11QBasicMutex12lockInternalEv", void (*)(QBasicMutex*));
    real(this);
    __tsan_acquire(this);
}

bool QBasicMutex::lockInternal(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    QT_DEFINITION("_ZN11QBasicMutex12lockInternalEi", bool (*)(QBasicMutex*, int));
    bool const locked = real(this, timeout);
    if (locked)
        __tsan_acquire(this);
    return locked;
}

void QBasicMutex::unlockInternal() noexcept
{
    QT_DEFINITION("_ZN11QBasicMutex14unlockInternalEv", void (*)(QBasicMutex*));
    __tsan_release(this);
    real(this);
}

// QWaitCondition unlocks and relocks the caller's mutex inside the library.
bool QWaitCondition::wait(QMutex* lockedMutex, QDeadlineTimer deadline)
{
    QT_DEFINITION("_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer",
                  bool (*)(QWaitCondition*, QMutex*, QDeadlineTimer));
    __tsan_release(lockedMutex);
    bool const woken = real(this, lockedMutex, deadline);
    __tsan_acquire(this);
    __tsan_acquire(lockedMutex);
    return woken;
}

bool QWaitCondition::wait(QMutex* lockedMutex, unsigned long time)
{
    QT_DEFINITION("_ZN14QWaitCondition4waitEP6QMutexm", bool (*)(QWaitCondition*, QMutex*, unsigned long));
    __tsan_release(lockedMutex);
    bool const woken = real(this, lockedMutex, time);
    __tsan_acquire(this);
    __tsan_acquire(lockedMutex);
    return woken;
}

void QWaitCondition::wakeOne()
{
    QT_DEFINITION("_ZN14QWaitCondition7wakeOneEv", void (*)(QWaitCondition*));
    __tsan_release(this);
    real(this);
}

void QWaitCondition::wakeAll()
{
    QT_DEFINITION("_ZN14QWaitCondition7wakeAllEv", void (*)(QWaitCondition*));
    __tsan_release(this);
    real(this);
}

void QSemaphore::acquire(int n)
{
    QT_DEFINITION("_ZN10QSemaphore7acquireEi", void (*)(QSemaphore*, int));
    real(this, n);
    __tsan_acquire(this);
}

bool QSemaphore::tryAcquire(int n)
{
    QT_DEFINITION("_ZN10QSemaphore10tryAcquireEi", bool (*)(QSemaphore*, int));
    bool const acquired = real(this, n);
    if (acquired)
        __tsan_acquire(this);
    return acquired;
}

bool QSemaphore::tryAcquire(int n, int timeout)
{
    QT_DEFINITION("_ZN10QSemaphore10tryAcquireEii", bool (*)(QSemaphore*, int, int));
    bool const acquired = real(this, n, timeout);
    if (acquired)
        __tsan_acquire(this);
    return acquired;
}

void QSemaphore::release(int n)
{
    QT_DEFINITION("_ZN10QSemaphore7releaseEi", void (*)(QSemaphore*, int));
    __tsan_release(this);
    real(this, n);
}

// Posting: everything the poster did happens before the receiver's events (see on_event_notify).
void QCoreApplication::postEvent(QObject* receiver, QEvent* event, int priority)
{
    QT_DEFINITION("_ZN16QCoreApplication9postEventEP7QObjectP6QEventi", void (*)(QObject*, QEvent*, int));
    __tsan_release(receiver);
    real(receiver, event, priority);
}

bool QMetaObject::invokeMethodImpl(QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type,
                                   void* ret)
{
    QT_DEFINITION("_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14"
                  "ConnectionTypeEPv",
                  bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*));
    __tsan_release(object);
    return real(object, slot, type, ret);
}

void QObject::deleteLater()
{
    QT_DEFINITION("_ZN7QObject11deleteLaterEv", void (*)(QObject*));
    __tsan_release(this);
    real(this);
}

// A finished thread's work happens before wait() returns. Qt starts its threads detached and joins
// them through its own wait condition, so the thread releases as it finishes (finished() is
// emitted in it) and a successful wait acquires.
void QThread::start(Priority priority)
{
    QT_DEFINITION("_ZN7QThread5startENS_8PriorityE", void (*)(QThread*, Priority));
    // Without a context object the slot runs directly in the emitting (finishing) thread.
    QObject::connect(this, &QThread::finished, [thread = key(this)] { __tsan_release(thread); });
    real(this, priority);
}

bool QThread::wait(QDeadlineTimer deadline)
{
    QT_DEFINITION("_ZN7QThread4waitE14QDeadlineTimer", bool (*)(QThread*, QDeadlineTimer));
    bool const finished = real(this, deadline);
    if (finished)
        __tsan_acquire(this);
    return finished;
}

bool QThread::wait(unsigned long time)
{
    QT_DEFINITION("_ZN7QThread4waitEm", bool (*)(QThread*, unsigned long));
    bool const finished = real(this, time);
    if (finished)
        __tsan_acquire(this);
    return finished;
}
