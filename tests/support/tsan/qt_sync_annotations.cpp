// Linked into every test and into the program of the thread-sanitizer build (nothing else builds
// it): the window tests start the program.
//
// Qt's mutexes, semaphores, event queues and thread joins synchronise inside libQt5Core, which is
// not instrumented: the tool cannot see them and reports every access they order as a race. The
// definitions below take the place of the Qt functions the program calls (an executable's own
// definition wins over a shared library's), call Qt's through dlsym(RTLD_NEXT) and tell the tool
// the ordering each one gives. A QMutex is told as a mutex, so the tool also checks the order in
// which threads take them (lock-order inversions); the inline fast paths of QBasicMutex stay plain
// acquire and release.
//
// Calls Qt makes to itself are bound inside the library and stay unseen; what Qt allocates for
// itself (among it the event of a signal queued across threads) is ignored by the suppressions'
// called_from_lib entry for QtCore. No operator new is defined here: with the runtime linked
// statically (clang) the runtime's own wins, with the shared runtime (gcc) one here would stand
// between QtCore and the runtime and hide the caller that entry matches. Not covered: the ordering
// from an emit to its queued slot, the return of a blocking queued call, QReadWriteLock.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QMutex>
#include <QObject>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <link.h>
#include <memory>
#include <mutex>
#include <sanitizer/tsan_interface.h>
#include <unordered_map>

// Exported by the runtime, not declared in its header.
extern "C" {
void __tsan_ignore_thread_begin();
void __tsan_ignore_thread_end();
void AnnotateIgnoreSyncBegin(char const* file, int line);
void AnnotateIgnoreSyncEnd(char const* file, int line);
}

namespace
{
template <class Fn> Fn qt_definition(char const* mangled)
{
    void* f = dlsym(RTLD_NEXT, mangled);
    if (!f) {
        std::fprintf(stderr, "qt_sync_annotations: %s is not in the shared libraries\n", mangled);
        std::abort();
    }
    return reinterpret_cast<Fn>(f);
}

// A member function called through a plain pointer: the object comes first, as the ABI passes it.
#define QT_DEFINITION(mangled, ...) static auto const real = qt_definition<__VA_ARGS__>(mangled)

// Qt's queue bookkeeping (the event list, the events it allocates, the event loop's wake-up write)
// is ordered by Qt's own locks; the tool must not check those accesses against each other. Only
// around calls that run none of our code.
struct QtInternals
{
    QtInternals() { __tsan_ignore_thread_begin(); }
    ~QtInternals() { __tsan_ignore_thread_end(); }
};

// What was done before an event was posted happens before its delivery. Calls that post inside Qt
// (invokeMethod, deleteLater) release on the receiver, which their kinds of events acquire.
bool on_event_notify(void** data)
{
    auto* event = static_cast<QEvent*>(data[1]);
    __tsan_acquire(event);
    if (event->type() == QEvent::MetaCall || event->type() == QEvent::DeferredDelete)
        __tsan_acquire(data[0]);
    return false; // deliver as usual
}

struct EventHook
{
    EventHook() { QInternal::registerCallback(QInternal::EventNotifyCallback, on_event_notify); }
} const eventHook;

// Qt starts its threads detached and joins them through its own wait condition, which the thread
// still touches after its last release through QThread (finished() is emitted before). So a run
// counts as over when its thread-local storage goes, after all of that, and a successful wait()
// waits for that too.
struct ThreadRun
{
    std::atomic<bool> started{false};
    std::atomic<bool> ended{false};
};

struct RunOfThisThread
{
    std::shared_ptr<ThreadRun> run;
    ~RunOfThisThread()
    {
        if (run)
            run->ended.store(true, std::memory_order_release);
    }
};
thread_local RunOfThisThread runOfThisThread;

// The table of runs: its own lock must not order the threads that use it.
class Runs
{
public:
    void Set(QThread const* thread, std::shared_ptr<ThreadRun> run)
    {
        Unseen unseen;
        std::lock_guard<std::mutex> lock(mLock);
        mRuns[thread] = std::move(run);
    }
    std::shared_ptr<ThreadRun> Get(QThread const* thread)
    {
        Unseen unseen;
        std::lock_guard<std::mutex> lock(mLock);
        auto it = mRuns.find(thread);
        return it == mRuns.end() ? nullptr : it->second;
    }

private:
    struct Unseen
    {
        Unseen()
        {
            AnnotateIgnoreSyncBegin(__FILE__, __LINE__);
            __tsan_ignore_thread_begin();
        }
        ~Unseen()
        {
            __tsan_ignore_thread_end();
            AnnotateIgnoreSyncEnd(__FILE__, __LINE__);
        }
    };
    std::mutex mLock;
    std::unordered_map<QThread const*, std::shared_ptr<ThreadRun>> mRuns;
};

Runs& runs()
{
    static Runs r;
    return r;
}
} // namespace

// Whether the code at an address belongs to the executable (the program or the test, with all of
// our own code), not to a shared library.
namespace
{
struct CodeRange
{
    uintptr_t begin = 0;
    uintptr_t end = 0;
};

int find_executable(dl_phdr_info* info, size_t, void* data)
{
    // The executable comes first, without a name.
    auto* range = static_cast<CodeRange*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        ElfW(Phdr) const& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_X))
            continue;
        uintptr_t const begin = info->dlpi_addr + segment.p_vaddr;
        if (range->end == 0 || begin < range->begin)
            range->begin = begin;
        range->end = std::max(range->end, uintptr_t(begin + segment.p_memsz));
    }
    return 1;
}

bool called_from_executable(void const* caller)
{
    static CodeRange const range = [] {
        CodeRange r;
        dl_iterate_phdr(find_executable, &r);
        return r;
    }();
    auto const at = reinterpret_cast<uintptr_t>(caller);
    return at >= range.begin && at < range.end;
}

// The mutexes this thread holds that were told as mutexes, once per level. An unlock is told as
// one when its lock was: a library's tail call may hand Qt's own unlock our code's return address.
// Plain storage, without a destructor: static objects lock mutexes after a thread's own are gone.
constexpr int kToldHeldMax = 64;
thread_local QMutex const* toldHeld[kToldHeldMax];
thread_local int toldHeldCount = 0;

// False when the list is full: that lock stays plain acquire and release.
bool remember_told(QMutex const* mutex)
{
    if (toldHeldCount == kToldHeldMax)
        return false;
    toldHeld[toldHeldCount++] = mutex;
    return true;
}

bool forget_told(QMutex const* mutex)
{
    for (int i = toldHeldCount - 1; i >= 0; --i) {
        if (toldHeld[i] != mutex)
            continue;
        std::copy(toldHeld + i + 1, toldHeld + toldHeldCount, toldHeld + i);
        --toldHeldCount;
        return true;
    }
    return false;
}
} // namespace

// QMutex and QRecursiveMutex. Our own locks are told as mutexes, so the tool also checks the order
// in which threads take them. Qt's plugins lock theirs through these too, on objects made in a
// thread whose start the tool cannot see (the network bearer's): those stay plain acquire and
// release, which check no access to the mutex itself.
void QMutex::lock() QT_MUTEX_LOCK_NOEXCEPT
{
    QT_DEFINITION("_ZN6QMutex4lockEv", void (*)(QMutex*));
    if (!called_from_executable(__builtin_return_address(0)) || toldHeldCount == kToldHeldMax) {
        real(this);
        __tsan_acquire(this);
        return;
    }
    __tsan_mutex_pre_lock(this, 0);
    real(this);
    __tsan_mutex_post_lock(this, 0, 0);
    remember_told(this);
}

bool QMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    QT_DEFINITION("_ZN6QMutex7tryLockEi", bool (*)(QMutex*, int));
    if (!called_from_executable(__builtin_return_address(0)) || toldHeldCount == kToldHeldMax) {
        bool const locked = real(this, timeout);
        if (locked)
            __tsan_acquire(this);
        return locked;
    }
    __tsan_mutex_pre_lock(this, __tsan_mutex_try_lock);
    bool const locked = real(this, timeout);
    __tsan_mutex_post_lock(this, locked ? __tsan_mutex_try_lock : __tsan_mutex_try_lock | __tsan_mutex_try_lock_failed,
                           0);
    if (locked)
        remember_told(this);
    return locked;
}

void QMutex::unlock() noexcept
{
    QT_DEFINITION("_ZN6QMutex6unlockEv", void (*)(QMutex*));
    if (!forget_told(this)) {
        __tsan_release(this);
        real(this);
        return;
    }
    __tsan_mutex_pre_unlock(this, 0);
    real(this);
    __tsan_mutex_post_unlock(this, 0);
}

// A mutex on the stack or inside an object on the stack leaves its place to the next one there.
QMutex::~QMutex()
{
    QT_DEFINITION("_ZN6QMutexD2Ev", void (*)(QMutex*));
    __tsan_mutex_destroy(this, 0);
    real(this);
}

// The slow paths of QBasicMutex (its fast paths are inline atomics, which the tool sees).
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
namespace
{
struct MutexLetGo
{
    explicit MutexLetGo(QMutex* mutex)
        : mutex(mutex)
        , told(forget_told(mutex))
    {
        if (!told) {
            __tsan_release(mutex);
            return;
        }
        __tsan_mutex_pre_unlock(mutex, 0);
        __tsan_mutex_post_unlock(mutex, 0);
    }
    ~MutexLetGo()
    {
        if (!told) {
            __tsan_acquire(mutex);
            return;
        }
        __tsan_mutex_pre_lock(mutex, 0);
        __tsan_mutex_post_lock(mutex, 0, 0);
        remember_told(mutex);
    }
    QMutex* mutex;
    bool told;
};
} // namespace

bool QWaitCondition::wait(QMutex* lockedMutex, QDeadlineTimer deadline)
{
    QT_DEFINITION("_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer",
                  bool (*)(QWaitCondition*, QMutex*, QDeadlineTimer));
    MutexLetGo letGo(lockedMutex);
    bool const woken = real(this, lockedMutex, deadline);
    __tsan_acquire(this);
    return woken;
}

bool QWaitCondition::wait(QMutex* lockedMutex, unsigned long time)
{
    QT_DEFINITION("_ZN14QWaitCondition4waitEP6QMutexm", bool (*)(QWaitCondition*, QMutex*, unsigned long));
    MutexLetGo letGo(lockedMutex);
    bool const woken = real(this, lockedMutex, time);
    __tsan_acquire(this);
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

// Posting (see on_event_notify).
void QCoreApplication::postEvent(QObject* receiver, QEvent* event, int priority)
{
    QT_DEFINITION("_ZN16QCoreApplication9postEventEP7QObjectP6QEventi", void (*)(QObject*, QEvent*, int));
    __tsan_release(event);
    QtInternals queue;
    real(receiver, event, priority);
}

bool QMetaObject::invokeMethodImpl(QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type,
                                   void* ret)
{
    QT_DEFINITION("_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14"
                  "ConnectionTypeEPv",
                  bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*));
    bool const direct = type == Qt::DirectConnection || (type == Qt::AutoConnection && object &&
                                                         object->thread() == QThread::currentThread());
    if (direct)
        return real(object, slot, type, ret);
    __tsan_release(object);
    QtInternals queue;
    return real(object, slot, type, ret);
}

void QObject::deleteLater()
{
    QT_DEFINITION("_ZN7QObject11deleteLaterEv", void (*)(QObject*));
    __tsan_release(this);
    QtInternals queue;
    real(this);
}

// QtGui converts and scales large pictures in parts on a thread pool: what the caller did before a
// part was started (among it the allocation of the part's function, which the pool thread frees)
// happens before the part runs. The pool hands the part over under its own lock, inside QtCore. The
// part's function goes over by a pointer that QtCore copies, so nothing the tool sees is read in the
// pool thread before the hand-over is acquired.
void QThreadPool::start(std::function<void()> functionToRun, int priority)
{
    QT_DEFINITION("_ZN11QThreadPool5startESt8functionIFvvEEi", void (*)(QThreadPool*, std::function<void()>, int));
    if (!functionToRun)
        return real(this, std::move(functionToRun), priority);
    auto* part = new std::function<void()>(std::move(functionToRun));
    __tsan_release(part);
    real(this,
         [part] {
             __tsan_acquire(part);
             std::unique_ptr<std::function<void()>> const owned(part);
             (*owned)();
         },
         priority);
}

// Threads: a run's end happens before the wait() that sees it (see ThreadRun).
void QThread::start(Priority priority)
{
    QT_DEFINITION("_ZN7QThread5startENS_8PriorityE", void (*)(QThread*, Priority));
    if (isRunning())
        return real(this, priority); // does nothing
    auto run = std::make_shared<ThreadRun>();
    runs().Set(this, run);
    // Without a context object the slot runs directly in the started thread. Each start connects
    // once more; a restarted thread's older connections run first, so the newest run is kept.
    QObject::connect(this, &QThread::started, [run] {
        runOfThisThread.run = run;
        run->started.store(true, std::memory_order_relaxed);
    });
    real(this, priority);
}

// Stopping a thread's event loop writes its wake-up descriptor, which the thread made.
void QThread::quit()
{
    QT_DEFINITION("_ZN7QThread4quitEv", void (*)(QThread*));
    QtInternals loop;
    real(this);
}

void QThread::exit(int returnCode)
{
    QT_DEFINITION("_ZN7QThread4exitEi", void (*)(QThread*, int));
    QtInternals loop;
    real(this, returnCode);
}

namespace
{
void wait_for_end(QThread const* thread)
{
    std::shared_ptr<ThreadRun> run = runs().Get(thread);
    // A thread that never started (its start failed) has no end to wait for.
    if (!run || !run->started.load(std::memory_order_relaxed))
        return;
    while (!run->ended.load(std::memory_order_acquire))
        QThread::yieldCurrentThread();
}
} // namespace

bool QThread::wait(QDeadlineTimer deadline)
{
    QT_DEFINITION("_ZN7QThread4waitE14QDeadlineTimer", bool (*)(QThread*, QDeadlineTimer));
    bool const finished = real(this, deadline);
    if (finished)
        wait_for_end(this);
    return finished;
}

bool QThread::wait(unsigned long time)
{
    QT_DEFINITION("_ZN7QThread4waitEm", bool (*)(QThread*, unsigned long));
    bool const finished = real(this, time);
    if (finished)
        wait_for_end(this);
    return finished;
}

// Mesa's software OpenGL driver (swrast_dri, under Xvfb), loaded by its GLX library, stays loaded
// until the process ends: the suppressions ignore what the driver itself calls by its library
// (called_from_lib), which the tool allows only for a library that is never unloaded. The tool's
// own dlopen, which notes the library, is called with the flag that keeps it.
extern "C" void* __interceptor_dlopen(char const* filename, int flag) __attribute__((weak));

extern "C" void* dlopen(char const* filename, int flag)
{
    if (filename && std::strstr(filename, "/dri/"))
        flag |= RTLD_NODELETE;
    static auto const next = __interceptor_dlopen
                                 ? __interceptor_dlopen
                                 : reinterpret_cast<void* (*)(char const*, int)>(dlsym(RTLD_NEXT, "dlopen"));
    return next(filename, flag);
}
