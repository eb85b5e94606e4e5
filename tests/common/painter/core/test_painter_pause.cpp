#include "common/painter/actions/actions.h"
#include "common/painter/base/functor_call.h"
#include "common/painter/base/timer_statistics.h"
#include "common/painter/core/painter.h"
#include "common/painter/base/scoped_guards.h"
#include "support/bare_painter.h"
#include "support/drain_queues.h"
#include "support/thread_waits.h"
#include "support/watchdog.h"
#include "support/worker_thread.h"

#include <QTimer>
#include <QtTest>
#include <atomic>
#include <memory>
#include <thread>

// The painter runs in its own thread with its timer; this thread is the GUI thread.
class TestPainterPause : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void pauseWaitsForThePassToEnd();
    void pausesNest();
    void pauseFromThePainterThread();
    void pauseBeforeSetUpReturnsAtOnce();
    void guiPauseBlocksTheGuiThread();
    void pauseServesAGuiPauseAskedMeanwhile();
    void stoppedTimerReleasesAWaitingPause();
    void execKeepStateKeepsTheUndoBlock();
    void execKeepStateInThePainterThreadRunsAtOnce();
    void beforeMainLoopEvents();
    void statisticsFromTwoThreads();

private:
    // Runs fn in the painter thread and waits for it.
    void InPainter(std::function<void()> const& fn);
    int Passes() { return mThread->GetBarePainter()->mPasses.load(); }
    // Whether the painter's timer is stopped, read in the painter thread once what was queued for it
    // before has run: a stopped timer makes no pass until a resume starts it again.
    bool TimerStopped();

    std::unique_ptr<BarePainterThread> mThread;
    BarePainter* mPainter = nullptr;
};

void TestPainterPause::init()
{
    mThread = std::make_unique<BarePainterThread>();
    mThread->StartAndWait();
    mPainter = mThread->GetBarePainter();
}

void TestPainterPause::cleanup()
{
    mPainter->mHoldPass = false;
    mPainter->mPassGate.release(100);
    mThread->quit();
    mThread->wait();
    mThread.reset();
}

void TestPainterPause::InPainter(std::function<void()> const& fn)
{
    QSemaphore done;
    exec_in_thread(
        mThread.get(),
        [&] {
            fn();
            done.release();
        },
        false, "test");
    done.acquire();
}

bool TestPainterPause::TimerStopped()
{
    bool stopped = false;
    InPainter([&] { stopped = !mPainter->GetUpdateTimer()->isActive(); });
    return stopped;
}

void TestPainterPause::pauseWaitsForThePassToEnd()
{
    InPainter([this] { mPainter->SetUpLoop(); });
    mPainter->mHoldPass = true;
    mPainter->mInPass.acquire(); // a pass is running and held
    std::atomic<bool> returned{false};
    std::atomic<pid_t> pausing{0};
    WorkerThread worker;
    exec_in_thread(
        &worker.thread,
        [&] {
            pausing = current_thread_id();
            mPainter->Pause();
            returned = true;
        },
        false, "pause");
    // The pause either returns or sleeps in its wait for the pass.
    QVERIFY(QTest::qWaitFor([&] { return returned || (pausing != 0 && waits_on_a_lock(pausing)); }, 20000));
    QVERIFY(!returned.load());
    mPainter->mHoldPass = false;
    mPainter->mPassGate.release();
    QTRY_VERIFY(returned.load());
    int const passes = Passes();
    QVERIFY(TimerStopped());
    QCOMPARE(Passes(), passes);
    mPainter->Resume();
    QTRY_VERIFY(Passes() > passes);
}

void TestPainterPause::pausesNest()
{
    InPainter([this] { mPainter->SetUpLoop(); });
    QTRY_VERIFY(Passes() > 0);
    mPainter->Pause();
    mPainter->Pause();
    mPainter->Resume();
    int const passes = Passes();
    // The resume starts the timer; its next tick finds the outer pause and stops it, passing not.
    QTRY_VERIFY(TimerStopped());
    QCOMPARE(Passes(), passes);
    mPainter->Resume();
    QTRY_VERIFY(Passes() > passes);
}

void TestPainterPause::pauseFromThePainterThread()
{
    InPainter([this] { mPainter->SetUpLoop(); });
    InPainter([this] { mPainter->Pause(); }); // returns at once: the test would hang otherwise
    QTRY_VERIFY(TimerStopped());
    int const passes = Passes();
    QVERIFY(TimerStopped());
    QCOMPARE(Passes(), passes);
    InPainter([this] { mPainter->Resume(); });
    QTRY_VERIFY(Passes() > passes);
}

void TestPainterPause::pauseBeforeSetUpReturnsAtOnce()
{
    QVERIFY(!mPainter->GetUpdateTimer());
    mPainter->Pause(); // no timer yet to acknowledge it
    mPainter->Resume();
    InPainter([this] { mPainter->SetUpLoop(); });
    QTRY_VERIFY(Passes() > 0);
}

void TestPainterPause::guiPauseBlocksTheGuiThread()
{
    connect(
        mPainter, &PainterQtInterface::GuiPauseSignal, this, [this] { mPainter->BlockGuiWhilePaused(); },
        Qt::QueuedConnection);
    std::atomic<int> guiTicks{0};
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] { ++guiTicks; });
    ticker.start(5);
    int atPause = -1, afterFirstResume = -3, afterInnerPause = -4;
    // Work posted to the GUI thread while it is held runs only after the outer resume: 1 when it
    // ran after it, -1 when before.
    std::atomic<int> posted{0};
    std::atomic<bool> outerResumed{false};
    pid_t const gui = current_thread_id();
    std::atomic<bool> done{false};
    exec_in_thread(
        mThread.get(),
        [&] {
            mPainter->GuiPause();
            atPause = guiTicks;
            mPainter->GuiPause(); // the GUI is blocked already: returns at once
            afterInnerPause = guiTicks;
            exec_in_gui_thread([&] { posted = outerResumed ? 1 : -1; }, "");
            mPainter->GuiResume();
            // Still held by the outer pause, the GUI thread sleeps in its wait; let go, it would
            // run the posted work.
            while (posted == 0 && !waits_on_a_lock(gui))
                std::this_thread::yield();
            afterFirstResume = guiTicks;
            outerResumed = true;
            mPainter->GuiResume();
            done = true;
        },
        false, "gui pause");
    QTRY_VERIFY(done.load());
    QTRY_VERIFY(posted != 0);
    QCOMPARE(posted.load(), 1);
    QCOMPARE(afterInnerPause, atPause);
    QCOMPARE(afterFirstResume, atPause);
    int const released = guiTicks;
    QTRY_VERIFY(guiTicks > released);
    // From the GUI thread itself it changes nothing.
    mPainter->GuiPause();
    QTRY_VERIFY(guiTicks > released + 1);
}

void TestPainterPause::pauseServesAGuiPauseAskedMeanwhile()
{
    // A job of the painter thread (an undo step that deletes a layer) pauses the GUI while the GUI
    // thread pauses the painter (a save): the GUI thread serves it from inside Pause().
    connect(
        mPainter, &PainterQtInterface::GuiPauseSignal, this, [this] { mPainter->BlockGuiWhilePaused(); },
        Qt::QueuedConnection);
    InPainter([this] { mPainter->SetUpLoop(); });
    QTRY_VERIFY(Passes() > 0);
    std::atomic<pid_t> asking{0};
    std::atomic<bool> served{false};
    exec_in_thread(
        mThread.get(),
        [&] {
            asking = current_thread_id();
            GUI_PauseResume_ScopedGuard pause(mPainter);
            served = true;
        },
        false, "gui pause");
    // The painter thread asks and sleeps in its wait for the GUI thread.
    QVERIFY(QTest::qWaitFor([&] { return asking != 0 && waits_on_a_lock(asking); }, 20000));
    QVERIFY(!served.load());
    {
        Watchdog watchdog("Pause() while the painter thread asks for a GUI pause");
        mPainter->Pause();
    }
    QVERIFY(served.load());
    int const passes = Passes();
    QVERIFY(TimerStopped());
    QCOMPARE(Passes(), passes);
    mPainter->Resume();
    QTRY_VERIFY(Passes() > passes);
    // The request's queued signal, answered already, leaves the GUI thread free: delivering it
    // returns.
    drain_gui_queue();
}

void TestPainterPause::stoppedTimerReleasesAWaitingPause()
{
    InPainter([this] { mPainter->SetUpLoop(); });
    QTRY_VERIFY(Passes() > 0);
    QSemaphore gate;
    // The painter thread is busy when the pause comes, then stops its timer: no tick will answer.
    exec_in_thread(
        mThread.get(),
        [&] {
            gate.acquire();
            mPainter->StopPeriodicUpdate();
        },
        false, "stop");
    pid_t const gui = current_thread_id();
    WorkerThread worker;
    exec_in_thread(
        &worker.thread,
        [&] {
            // Once Pause() has asked and sleeps in its wait.
            while (!mPainter->IsSomethingWaiting() || !waits_on_a_lock(gui))
                std::this_thread::yield();
            gate.release();
        },
        false, "release");
    {
        Watchdog watchdog("Pause() while the painter stops its timer");
        mPainter->Pause();
    }
    int const passes = Passes();
    QVERIFY(TimerStopped());
    QCOMPARE(Passes(), passes);
    mPainter->Resume();
    QTRY_VERIFY(Passes() > passes);
}

void TestPainterPause::execKeepStateKeepsTheUndoBlock()
{
    InPainter([this] { mPainter->SetUpLoop(); });
    Actions* actions = mPainter->GetActions();
    QSemaphore gate;
    exec_in_thread(
        mThread.get(), [&] { gate.acquire(); }, false, "hold");
    actions->CreateNewActions(false);
    int seen = -1;
    QSemaphore ran;
    mPainter->ExecKeepState(
        [&] {
            seen = actions->GetBlockCount();
            ran.release();
        },
        "");
    actions->CreateNewActions(true);
    gate.release();
    ran.acquire();
    QCOMPARE(seen, 1);
    InPainter([] {});
    QCOMPARE(actions->GetBlockCount(), 0);
}

void TestPainterPause::execKeepStateInThePainterThreadRunsAtOnce()
{
    bool atOnce = false;
    InPainter([&] {
        bool ran = false;
        mPainter->ExecKeepState([&] { ran = true; }, "");
        atOnce = ran;
    });
    QVERIFY(atOnce);
}

void TestPainterPause::beforeMainLoopEvents()
{
    std::atomic<int> firstPass{-1};
    std::atomic<bool> nestedAtOnce{false};
    // From this thread, even with runNow, the function waits for a pass.
    mPainter->AddBeforeMainLoopEvent(
        [&] {
            firstPass = Passes();
            bool ran = false;
            mPainter->AddBeforeMainLoopEvent([&ran] { ran = true; }, true);
            nestedAtOnce = ran;
        },
        true);
    // Nothing runs it before set-up, neither at once nor from the painter thread's queue.
    InPainter([] {});
    QCOMPARE(firstPass.load(), -1);
    InPainter([this] { mPainter->SetUpLoop(); });
    QTRY_VERIFY(firstPass.load() >= 0);
    QCOMPARE(firstPass.load(), 0);
    QVERIFY(nestedAtOnce.load());
}

void TestPainterPause::statisticsFromTwoThreads()
{
    InPainter([this] { mPainter->SetUpLoop(); });
    // The canvas widget adds its paint timings from the GUI thread while the passes add theirs.
    for (int i = 0; i < 2000; ++i) {
        mPainter->AddTimerStatistics("timer_paint", 0.001f);
        // The stress loop's pace: room for the passes to add their timings in between.
        if (i % 100 == 0)
            QTest::qWait(1);
    }
    QTRY_VERIFY(mPainter->GetTimerStatisticsCopy().GetEntry("timer_main_loop"));
    TimerStatistics const copy = mPainter->GetTimerStatisticsCopy();
    QCOMPARE(copy.GetEntry("timer_paint")->count, 2000u);
}

QTEST_MAIN(TestPainterPause)
#include "test_painter_pause.moc"
