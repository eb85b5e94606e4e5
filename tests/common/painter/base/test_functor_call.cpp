/*
 * Tests posting functions to QThreads through exec_in_thread and its variants, and the pause guard
 * that stops a painter from another thread. Work goes to a WorkerThread, which the test can Hold
 * so that posts queue up until Release. FakePainter stands in for the painter; its action block
 * count, state switch, tools flags and pause counts are checked. main installs CatchingApp instead
 * of the usual test main, so an exception thrown by posted work inside an event handler is counted
 * in mCaught rather than ending the run.
 */
#include "common/painter/base/functor_call.h"
#include "common/painter/base/keep_state.h"
#include "common/painter/base/painter_pause_guard.h"
#include "support/fake_painter.h"
#include "support/worker_thread.h"

#include <QSemaphore>
#include <QtTest>
#include <atomic>
#include <future>
#include <mutex>
#include <numeric>
#include <thread>

namespace
{
// Stands in for the application's top-level handling: a functor that throws in an event handler
// is caught here, as the program's application object does.
class CatchingApp : public QCoreApplication
{
public:
    using QCoreApplication::QCoreApplication;
    // Runs in the receiver's thread, so exceptions from work posted to a worker are caught there;
    // returning true marks the event as handled.
    bool notify(QObject* o, QEvent* e) override
    {
        try {
            return QCoreApplication::notify(o, e);
        } catch (std::exception const&) {
            ++mCaught;
            return true;
        }
    }
    // Atomic because notify may run in worker threads while the test thread reads the count.
    std::atomic<int> mCaught{0};
};

} // namespace

class TestFunctorCall : public QObject
{
    Q_OBJECT
private slots:
    void runsAtOnceOnlyWhenAskedInItsOwnThread()
    {
        int calls = 0;
        // The true argument lets the call run inline because the target is the calling thread, so
        // calls is 1 on return.
        exec_in_thread(
            QThread::currentThread(), [&] { ++calls; }, true, "");
        QCOMPARE(calls, 1);
        exec_in_thread(
            QThread::currentThread(), [&] { ++calls; }, false, "");
        QCOMPARE(calls, 1); // only once control returns to the event loop
        // QTRY_COMPARE spins the event loop until the posted call arrives.
        QTRY_COMPARE(calls, 2);
        // Called from the GUI thread itself, this runs at once as well.
        exec_in_gui_thread([&] { ++calls; }, "");
        QCOMPARE(calls, 3);
    }

    void postsRunInTheTargetThreadInOrder()
    {
        WorkerThread w;
        std::mutex orderMutex; // the worker appends while this thread polls
        std::vector<int> order;
        auto orderCopy = [&] {
            std::lock_guard<std::mutex> lock(orderMutex);
            return order;
        };
        std::atomic<int> wrongThread{0};
        // Posting from another thread queues the work even with the immediate flag set, and the
        // 200 calls must arrive in posting order, each in the worker's thread.
        for (int i = 0; i < 200; ++i)
            exec_in_thread(
                &w.thread,
                [&, i] {
                    if (QThread::currentThread() != &w.thread)
                        ++wrongThread;
                    std::lock_guard<std::mutex> lock(orderMutex);
                    order.push_back(i);
                },
                true, "order");
        QTRY_COMPARE(int(orderCopy().size()), 200);
        QCOMPARE(int(wrongThread), 0);
        std::vector<int> expected(200);
        std::iota(expected.begin(), expected.end(), 0);
        QCOMPARE(orderCopy(), expected);
    }

    void argumentsAreCopiedWhenPosted()
    {
        WorkerThread w;
        // Holding the worker keeps the post from running until the caller has changed text and
        // cleared f.
        w.Hold();
        std::string text = "before";
        std::promise<std::string> seen; // hands the worker's result over to this thread
        std::function<void()> f = [text, &seen] { seen.set_value(text); };
        exec_in_thread(&w.thread, f, true, "");
        text = "after";
        f = nullptr; // the posted copy must not depend on the caller's object
        w.Release();
        std::future<std::string> result = seen.get_future();
        QVERIFY(result.wait_for(std::chrono::seconds(5)) == std::future_status::ready);
        // before shows that the post carried its own copy of the function and of its captured
        // string.
        QCOMPARE(QString::fromStdString(result.get()), QString("before"));
    }

    void restartedThreadGetsFreshConsumer()
    {
        QThread t;
        t.start();
        std::atomic<int> calls{0};
        exec_in_thread(
            &t, [&] { ++calls; }, true, "");
        QTRY_COMPARE(int(calls), 1);
        t.quit();
        t.wait(); // its consumer is deleted as the thread finishes
        t.start();
        exec_in_thread(
            &t, [&] { ++calls; }, true, "");
        QTRY_COMPARE(int(calls), 2);
        t.quit();
        t.wait();
    }

    void eventTypeIsRegisteredOnce()
    {
        QEvent::Type a = FunctorCallEvent::GetEventType();
        // A registered custom type lies in Qt's user range, and a second call returns the same
        // value.
        QVERIFY(a >= QEvent::User && a <= QEvent::MaxUser);
        QCOMPARE(FunctorCallEvent::GetEventType(), a);
    }

    void keepStateInTargetThreadRunsAtOnceAndChangesNothing()
    {
        FakePainter p;
        // One block is open and the state is on; running inline in the target thread must leave
        // both as they are.
        p.mActions.CreateNewActions(false);
        int seenBlock = -1;
        exec_in_thread_keepstate(
            &p, QThread::currentThread(), [&] { seenBlock = p.mActions.GetBlockCount(); }, "");
        QCOMPARE(seenBlock, 1);
        QCOMPARE(p.mActions.GetBlockCount(), 1);
        QVERIFY(p.IsStateOn());
    }

    void keepStateCarriesThePostersState_data()
    {
        QTest::addColumn<bool>("blockActions");
        QTest::addColumn<bool>("switchOff");
        QTest::addColumn<bool>("throws");
        QTest::newRow("nothing to carry") << false << false << false;
        QTest::newRow("actions blocked") << true << false << false;
        QTest::newRow("switch off") << false << true << false;
        QTest::newRow("both, throwing") << true << true << true;
    }
    void keepStateCarriesThePostersState()
    {
        QFETCH(bool, blockActions);
        QFETCH(bool, switchOff);
        QFETCH(bool, throws);
        // Valid because main creates a CatchingApp.
        auto* app = static_cast<CatchingApp*>(QCoreApplication::instance());
        int const caughtBefore = app->mCaught;
        FakePainter p;
        WorkerThread w;
        // Held so the work cannot run before the poster's state is changed back below.
        w.Hold();
        if (blockActions)
            p.mActions.CreateNewActions(false);
        if (switchOff)
            p.SetStateOn(false);
        std::atomic<int> seenBlock{-1};
        std::atomic<bool> seenOn{false};
        // The work is posted while actions are blocked or the state is off, and the test expects
        // it to see that state even though it runs later.
        exec_in_thread_keepstate(
            &p, &w.thread,
            [&] {
                seenBlock = p.mActions.GetBlockCount();
                seenOn = p.IsStateOn();
                if (throws)
                    throw std::runtime_error("posted work failed");
            },
            "keep");
        // The poster's state changes back before the work runs; the work still sees the old one.
        if (blockActions)
            p.mActions.CreateNewActions(true);
        if (switchOff)
            p.SetStateOn(true);
        w.Release();
        QTRY_VERIFY(seenBlock != -1);
        QCOMPARE(int(seenBlock), blockActions ? 1 : 0);
        QCOMPARE(bool(seenOn), !switchOff);
        // QTRY because the state the work ran with is undone in the worker; afterwards no block is
        // open and the state is on, even when the work threw.
        QTRY_COMPARE(p.mActions.GetBlockCount(), 0);
        QTRY_VERIFY(p.IsStateOn());
        // A throwing functor reaches notify once and is counted there.
        QCOMPARE(int(app->mCaught) - caughtBefore, throws ? 1 : 0);
    }

    void pauseGuardInPainterThreadDoesNothing()
    {
        FakePainter p;
        // The painter's thread is this one, so the guard neither pauses nor touches the tools.
        p.mpThread = QThread::currentThread();
        {
            PainterPauseGuard g(&p);
            QCOMPARE(int(p.mPauses), 0);
            QVERIFY(p.mTools.mToolsEnabled);
        }
        QCOMPARE(int(p.mResumes), 0);
    }

    void pauseGuardElsewherePausesAndRestoresTools_data()
    {
        QTest::addColumn<bool>("toolsBefore");
        QTest::newRow("tools on") << true;
        QTest::newRow("tools off") << false;
    }
    void pauseGuardElsewherePausesAndRestoresTools()
    {
        QFETCH(bool, toolsBefore);
        FakePainter p;
        QThread painterThread;
        // This QThread is never started and serves only as the painter's thread for comparison, so
        // the guard takes its pausing path.
        p.mpThread = &painterThread;
        p.mTools.mToolsEnabled = toolsBefore;
        {
            PainterPauseGuard g(&p);
            QCOMPARE(int(p.mPauses), 1);
            QVERIFY(!p.mTools.mToolsEnabled);
        }
        QCOMPARE(int(p.mResumes), 1);
        QCOMPARE(bool(p.mTools.mToolsEnabled), toolsBefore);
    }

    // The GUI's guard writes the tools flag while the painter thread keeps reading it (the thread
    // sanitizer build sees a plain flag here).
    void toolsFlagIsWrittenWhileThePainterReadsIt()
    {
        FakePainter p;
        QThread painterThread; // names the painter's thread; the guard is made elsewhere
        p.mpThread = &painterThread;
        std::atomic<bool> stop{false};
        std::atomic<int> enabledSeen{0};
        // Reads both flags in a loop while the guards below write them; the count it keeps is not
        // checked.
        std::thread painter([&] {
            while (!stop) {
                if (p.mTools.mToolsEnabled && p.mTools.mCursorVisible)
                    ++enabledSeen;
                std::this_thread::yield();
            }
        });
        for (int i = 0; i < 1000; ++i) {
            PainterPauseGuard g(&p);
            p.mTools.mCursorVisible = i % 2 == 0;
        }
        p.mTools.mCursorVisible = true;
        stop = true;
        painter.join();
        // Each guard paused and resumed once, and the tools end enabled, as they were before the
        // first guard.
        QCOMPARE(int(p.mPauses), 1000);
        QCOMPARE(int(p.mResumes), 1000);
        QVERIFY(p.mTools.mToolsEnabled);
    }
};

// A hand-written main so that the application object is a CatchingApp; qExec runs the slots with
// it in place.
int main(int argc, char** argv)
{
    CatchingApp app(argc, argv);
    TestFunctorCall t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_functor_call.moc"
