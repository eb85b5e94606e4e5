// The thread sanitizer's suppressions name third-party code only. Races of ours of the kinds that
// broad entries once hid are still reported with the suppressions in force: a freed mutex locked,
// a condition variable destroyed while another thread signals it, a picture copied by Qt while
// another thread writes its pixels, a count of ours raced in a callback that the software OpenGL
// driver calls (its frame is in the stack). Each race runs in a child (this program again) under
// the environment the tests run in; the test reads its report and its exit code.
#include "support/sanitizer_report.h"
#include "support/thread_sanitizer.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QProcess>
#include <QtTest>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

namespace
{
constexpr char kChild[] = "--race";
// The child's code when it has no OpenGL to race in.
constexpr int kNoOpenGl = 77;

// Relaxed flags order nothing for the tool: each race below is two accesses it sees unordered,
// while the flag makes them happen in the order the race needs.
void wait_for(std::atomic<bool> const& flag)
{
    while (!flag.load(std::memory_order_relaxed))
        std::this_thread::yield();
}

// A mutex locked after its owner was freed. The block starts with room for what the allocator
// keeps in a freed block, so the mutex itself still reads as unlocked.
int lock_a_freed_mutex()
{
    struct Owner
    {
        char room[64];
        std::mutex mutex;
    };
    auto* owner = new Owner();
    std::atomic<bool> freed{false};
    std::thread late([&] {
        wait_for(freed);
        owner->mutex.lock();
        owner->mutex.unlock();
    });
    delete owner;
    freed.store(true, std::memory_order_relaxed);
    late.join();
    return 0;
}

// A condition variable destroyed while another thread signals it. It lives in static storage, so
// the destruction is the one access that races with the signal (a free would be another).
int destroy_a_signalled_condition()
{
    alignas(std::condition_variable) static unsigned char storage[sizeof(std::condition_variable)];
    auto* condition = new (storage) std::condition_variable();
    std::atomic<bool> signalled{false};
    std::thread signaller([&] {
        condition->notify_one();
        signalled.store(true, std::memory_order_relaxed);
    });
    wait_for(signalled);
    condition->~condition_variable();
    signaller.join();
    return 0;
}

// A picture copied by Qt while another thread of ours writes its pixels.
int copy_a_picture_being_written()
{
    QImage picture(64, 64, QImage::Format_ARGB32);
    picture.fill(0);
    uchar* pixels = picture.bits();
    std::size_t const bytes = std::size_t(picture.sizeInBytes());
    std::atomic<bool> written{false};
    std::thread writer([&] {
        std::memset(pixels, 0x7f, bytes);
        written.store(true, std::memory_order_relaxed);
    });
    wait_for(written);
    QImage const copy = picture.copy();
    writer.join();
    return copy.isNull() ? 1 : 0;
}

// A count of the driver's messages, written in the callback the driver calls from inside a GL call
// and read by another thread.
int gMessages = 0;
std::atomic<bool> gCounted{false};

void on_debug_message(unsigned, unsigned, unsigned, unsigned, int, char const*, void const*)
{
    ++gMessages;
    gCounted.store(true, std::memory_order_relaxed);
}

int race_in_a_driver_callback()
{
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface))
        return kNoOpenGl;
    using Callback = void (*)(unsigned, unsigned, unsigned, unsigned, int, char const*, void const*);
    using SetCallback = void (*)(Callback, void const*);
    auto const setCallback = reinterpret_cast<SetCallback>(context.getProcAddress("glDebugMessageCallback"));
    if (!setCallback)
        return kNoOpenGl;
    QOpenGLFunctions* gl = context.functions();
    gl->glEnable(0x92E0); // GL_DEBUG_OUTPUT
    gl->glEnable(0x8242); // GL_DEBUG_OUTPUT_SYNCHRONOUS: the message comes inside the call
    setCallback(on_debug_message, nullptr);
    std::thread reader([] {
        wait_for(gCounted);
        std::printf("%d message(s)\n", gMessages);
    });
    gl->glEnable(0x1234); // no such capability: the driver says so through the callback
    reader.join();
    context.doneCurrent();
    return 0;
}

int run_child(char const* race)
{
    if (std::strcmp(race, "mutex") == 0)
        return lock_a_freed_mutex();
    if (std::strcmp(race, "condition") == 0)
        return destroy_a_signalled_condition();
    if (std::strcmp(race, "picture") == 0)
        return copy_a_picture_being_written();
    if (std::strcmp(race, "driver") == 0)
        return race_in_a_driver_callback();
    return 2;
}
} // namespace

class TestThreadSanitizerReports : public QObject
{
    Q_OBJECT

private slots:
    void racesOfOursAreReported_data()
    {
        QTest::addColumn<QString>("race");
        // A frame the report must show, so that it is this race that was reported.
        QTest::addColumn<QString>("frame");
        QTest::newRow("a freed mutex locked") << "mutex"
                                              << "pthread_mutex_lock";
        QTest::newRow("a condition variable destroyed while signalled") << "condition"
                                                                         << "pthread_cond_destroy";
        QTest::newRow("a picture copied while written") << "picture"
                                                        << "QImage::copy";
        QTest::newRow("a count raced in a callback of the OpenGL driver") << "driver"
                                                                          << "on_debug_message";
    }
    void racesOfOursAreReported()
    {
#if !defined(UNDER_THREAD_SANITIZER)
        QSKIP("only the thread sanitizer reports races");
#endif
        QFETCH(QString, race);
        QFETCH(QString, frame);
        QProcess child;
        if (race == "driver") {
            // Mesa's software driver under the test script's X server.
            if (qEnvironmentVariableIsEmpty("DISPLAY"))
                QSKIP("no X display for OpenGL (scripts/sanitize.sh starts Xvfb)");
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("QT_QPA_PLATFORM", "xcb");
            environment.insert("LIBGL_ALWAYS_SOFTWARE", "1");
            child.setProcessEnvironment(environment);
        }
        child.start(QCoreApplication::applicationFilePath(), {kChild, race});
        QVERIFY(child.waitForStarted(30000));
        QVERIFY2(child.waitForFinished(120000), "the child did not end");
        if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == kNoOpenGl)
            QSKIP("no OpenGL context with a debug callback");
        // The tool ends a program that had reports with code 66.
        QString const fault = report_fault(child, 66, "ThreadSanitizer", {frame});
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
};

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], kChild) == 0) {
        if (std::strcmp(argv[2], "driver") == 0) {
            QGuiApplication app(argc, argv);
            return run_child(argv[2]);
        }
        QCoreApplication app(argc, argv);
        return run_child(argv[2]);
    }
    QCoreApplication app(argc, argv);
    TestThreadSanitizerReports test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_thread_sanitizer_reports.moc"
