/*
 * Checks that a PainterThread makes its painter by calling a factory on its own thread: a factory
 * set on the thread wins over the default, and threads without one each get a new painter from the
 * default. CountingFactory counts its calls and records the thread each call ran in, using atomics
 * because the calls happen on the painter threads. cleanup calls register_program after every
 * test, putting the program's own factory back for the next test.
 */
#include "common/painter/core/painter_thread.h"
#include "halvane/register_program.h"
#include "support/bare_painter.h"
#include "support/start_painter_thread.h"
#include "support/watchdog.h"

#include <QMutexLocker>
#include <QtTest>
#include <atomic>

namespace
{

// quit ends the thread's event loop and wait blocks until it has finished, so the thread is done
// before the object goes away.
void stop(PainterThread& thread)
{
    thread.quit();
    thread.wait();
}

// A factory that makes bare painters and notes where it ran.
struct CountingFactory
{
    std::atomic<int> calls{0};
    std::atomic<QThread*> ranIn{nullptr};

    // The lambda captures this, so the CountingFactory must outlive every thread that may call it.
    PainterThread::PainterFactory Get()
    {
        return [this]() -> std::unique_ptr<Painter> {
            ++calls;
            ranIn = QThread::currentThread();
            return std::make_unique<BarePainter>();
        };
    }
};

} // namespace

// The painter thread builds the program's painter through the factory it is given.
class TestPainterThread : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { register_program(); }
    void givenFactoryIsUsed();
    void defaultFactoryServesThreadsWithoutOne();
};

void TestPainterThread::givenFactoryIsUsed()
{
    Watchdog watchdog("a painter thread with its own factory");
    CountingFactory byDefault;
    CountingFactory own;
    // Set first, so the test can show it goes unused while the thread has its own factory.
    PainterThread::SetDefaultPainterFactory(byDefault.Get());
    PainterThread thread;
    thread.SetPainterFactory(own.Get());
    start_painter_thread(thread);
    QCOMPARE(own.calls.load(), 1);
    QCOMPARE(byDefault.calls.load(), 0);
    // The factory ran inside the painter thread, not in the test's thread.
    QCOMPARE(own.ranIn.load(), static_cast<QThread*>(&thread));
    QVERIFY(dynamic_cast<BarePainter*>(thread.GetPainter()));
    // The painter belongs to that thread as well.
    QCOMPARE(thread.GetPainter()->thread(), static_cast<QThread*>(&thread));
    stop(thread);
}

void TestPainterThread::defaultFactoryServesThreadsWithoutOne()
{
    Watchdog watchdog("painter threads with the default factory");
    CountingFactory byDefault;
    PainterThread::SetDefaultPainterFactory(byDefault.Get());
    {
        PainterThread first;
        PainterThread second;
        start_painter_thread(first);
        start_painter_thread(second);
        QCOMPARE(byDefault.calls.load(), 2);
        QVERIFY(first.GetPainter() != second.GetPainter());
        QVERIFY(dynamic_cast<BarePainter*>(first.GetPainter()));
        stop(first);
        stop(second);
    }
    // The program's registration puts its own painter back.
    register_program();
    PainterThread program;
    start_painter_thread(program);
    QVERIFY(program.GetPainter());
    QVERIFY(!dynamic_cast<BarePainter*>(program.GetPainter()));
    // Still 2, because the replaced default factory was not called again.
    QCOMPARE(byDefault.calls.load(), 2);
    stop(program);
}

QTEST_MAIN(TestPainterThread)
#include "test_painter_thread.moc"
