#include "common/painter/actions/actions.h"
#include "common/painter/base/functor_call.h"
#include "common/painter/base/timer_statistics.h"
#include "common/painter/core/painter.h"
#include "common/painter/base/scoped_guards.h"
#include "support/bare_painter.h"
#include "support/watchdog.h"
#include "support/worker_thread.h"

#include <QTimer>
#include <QtTest>
#include <atomic>
#include <memory>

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

void TestPainterPause::pauseWaitsForThePassToEnd()
{
    InPainter([this] { mPainter->SetUpLoop(); });
    mPainter->mHoldPass = true;
    mPainter->mInPass.acquire(); // a pass is running and held
    std::atomic<bool> returned{false};
    WorkerThread worker;
    exec_in_thread(
        &worker.thread,
        [&] {
            mPainter->Pause();
            returned = true;
        },
        false, "pause");
    QTest::qWait(100);
    QVERIFY(!returned.load());
    mPainter->mHoldPass = false;
    mPainter->mPassGate.release();
    QTRY_VERIFY(returned.load());
    int const passes = Passes();
    QTest::qWait(150);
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
    QTest::qWait(200);
    QCOMPARE(Passes(), passes);
    mPainter->Resume();
    QTRY_VERIFY(Passes() > passes);
}

void TestPainterPause::pauseFromThePainterThread()
{
    InPainter([this] { mPainter->SetUpLoop(); });
    InPainter([this] { mPainter->Pause(); }); // returns at once: the test would hang otherwise
    QTRY_VERIFY(!mPainter->GetUpdateTimer()->isActive());
    int const passes = Passes();
    QTest::qWait(100);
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
    int atPause = -1, afterWait = -2, afterFirstResume = -3, afterInnerPause = -4;
    std::atomic<bool> done{false};
    exec_in_thread(
        mThread.get(),
        [&] {
            mPainter->GuiPause();
            atPause = guiTicks;
            mPainter->GuiPause(); // the GUI is blocked already: returns at once
            afterInnerPause = guiTicks;
            QThread::msleep(60);
            mPainter->GuiResume();
            QThread::msleep(60);
            afterFirstResume = guiTicks; // still held by the outer pause
            afterWait = guiTicks;
            mPainter->GuiResume();
            done = true;
        },
        false, "gui pause");
    QTRY_VERIFY(done.load());
    QCOMPARE(afterInnerPause, atPause);
    QCOMPARE(afterFirstResume, atPause);
    QCOMPARE(afterWait, atPause);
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
    QSemaphore asking;
    std::atomic<bool> served{false};
    exec_in_thread(
        mThread.get(),
        [&] {
            asking.release();
            GUI_PauseResume_ScopedGuard pause(mPainter);
            served = true;
        },
        false, "gui pause");
    asking.acquire();
    QThread::msleep(20); // the painter thread now waits for the GUI thread
    {
        Watchdog watchdog("Pause() while the painter thread asks for a GUI pause");
        mPainter->Pause();
    }
    QVERIFY(served.load());
    int const passes = Passes();
    QTest::qWait(150);
    QCOMPARE(Passes(), passes);
    mPainter->Resume();
    QTRY_VERIFY(Passes() > passes);
    // The request's queued signal, answered already, leaves the GUI thread free.
    QTest::qWait(50);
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
    WorkerThread worker;
    exec_in_thread(
        &worker.thread,
        [&] {
            while (!mPainter->IsSomethingWaiting())
                QThread::msleep(1);
            QThread::msleep(20); // Pause() now waits
            gate.release();
        },
        false, "release");
    {
        Watchdog watchdog("Pause() while the painter stops its timer");
        mPainter->Pause();
    }
    int const passes = Passes();
    QTest::qWait(100);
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
    QTest::qWait(50);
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
        if (i % 100 == 0)
            QTest::qWait(1);
    }
    QTRY_VERIFY(mPainter->GetTimerStatisticsCopy().GetEntry("timer_main_loop"));
    TimerStatistics const copy = mPainter->GetTimerStatisticsCopy();
    QCOMPARE(copy.GetEntry("timer_paint")->count, 2000u);
}

QTEST_MAIN(TestPainterPause)
#include "test_painter_pause.moc"
