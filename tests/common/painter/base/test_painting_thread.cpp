#include "common/painter/base/painting_thread.h"
#include "common/painter/image/image.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/canvas.h"
#include "support/fake_painter.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QtTest>
#include <atomic>
#include <thread>

namespace
{
constexpr int kWait = 10000; // ms; only reached when something hangs

// A worker whose passes the test lets through one at a time. Each pass follows the loop every
// concrete worker has: clear the restart request, work, and ask FinishPass whether to go on.
class GatedThread : public PaintingThread
{
public:
    explicit GatedThread(PainterQtInterface* core)
        : PaintingThread(core)
    {}
    ~GatedThread() override
    {
        mGated = false;
        mProceed.release(100);
        WaitForStop();
    }

    bool CanRestart() override { return mCanRestart; }
    void Resume() override
    {
        ++mResumes;
        PaintingThread::Resume();
    }

    // Waits until the next pass has begun.
    bool WaitForPass() { return mPassStarted.tryAcquire(1, kWait); }
    QTimer& ProcessingTimer() { return mProcessingTimer; }
    void LetPassFinish() { mProceed.release(); }

    std::atomic<int> mPasses{0};
    std::atomic<int> mResumes{0};
    std::atomic<bool> mGated{true};
    std::atomic<bool> mCanRestart{true};

protected:
    void run() override
    {
        for (;;) {
            {
                QMutexLocker lock(mMutex.GetMutex());
                mRestartRequested = false;
            }
            ++mPasses;
            mPassStarted.release();
            if (mGated)
                mProceed.tryAcquire(1, kWait);
            if (FinishPass())
                return;
        }
    }

private:
    QSemaphore mPassStarted;
    QSemaphore mProceed;
};
} // namespace

class TestPaintingThread : public QObject
{
    Q_OBJECT
private slots:
    void aRepaintAskedForWhileIdleRunsOnePass()
    {
        FakePainter painter;
        GatedThread worker(&painter);
        worker.StartRepaint(false, 5, false);
        QVERIFY(worker.WaitForPass());
        QVERIFY(worker.IsFreshStart());
        QCOMPARE(worker.GetLayerId(), 5);
        QCOMPARE(worker.GetDoCreateActionAfterRepaint(), false);
        worker.LetPassFinish();
        QVERIFY(worker.wait(kWait));
        QCOMPARE(worker.mPasses.load(), 1);
        QVERIFY(!worker.IsRestartRequested());
    }

    void passesAfterARepaintAskedForDuringAPass_data()
    {
        QTest::addColumn<bool>("canRestart");
        QTest::addColumn<int>("passes");
        // The interrupted pass, the one that begins again, and the one forced after it.
        QTest::newRow("restartable") << true << 3;
        // The pass runs on; the one forced after it takes the new request.
        QTest::newRow("not restartable") << false << 2;
    }

    void passesAfterARepaintAskedForDuringAPass()
    {
        QFETCH(bool, canRestart);
        QFETCH(int, passes);
        FakePainter painter;
        GatedThread worker(&painter);
        worker.mCanRestart = canRestart;
        worker.StartRepaint(false, 1, true);
        QVERIFY(worker.WaitForPass());

        worker.StartRepaint(false, 2, false);
        QCOMPARE(worker.IsRestartRequested(), canRestart);
        QVERIFY(!worker.IsFreshStart());
        QCOMPARE(worker.GetLayerId(), 2);
        QCOMPARE(worker.GetDoCreateActionAfterRepaint(), false);

        for (int i = 0; i < passes; ++i) {
            if (i > 0)
                QVERIFY(worker.WaitForPass());
            worker.LetPassFinish();
        }
        QVERIFY(worker.wait(kWait));
        QCOMPARE(worker.mPasses.load(), passes);
    }

    void aStopRequestEndsTheLoopAtTheNextFinishedPass()
    {
        FakePainter painter;
        GatedThread worker(&painter);
        worker.StartRepaint(false, 1, true);
        QVERIFY(worker.WaitForPass());
        worker.StartRepaint(false, 1, true); // a restart: without the stop, two more passes would run

        std::thread stopper([&worker] { worker.WaitForStop(); });
        QTRY_COMPARE(worker.GetPauseCount(), 1);
        // While the stop is under way no request gets through.
        worker.StartRepaint(false, 9, true);
        QCOMPARE(worker.GetLayerId(), 1);
        worker.StartIfAllowed();
        QVERIFY(worker.IsStopRequested());

        worker.LetPassFinish();
        stopper.join();
        QCOMPARE(worker.mPasses.load(), 1);
        QCOMPARE(worker.GetPauseCount(), 0);
        QVERIFY(!worker.IsRunning());
    }

    void waitForStopOnAnIdleWorkerLeavesTheRequestForTheNextStart()
    {
        FakePainter painter;
        GatedThread worker(&painter);
        worker.mGated = false;
        worker.WaitForStop();
        QVERIFY(worker.IsStopRequested());
        QCOMPARE(worker.GetPauseCount(), 0);
        worker.StartIfAllowed();
        QVERIFY(!worker.IsStopRequested());
        QVERIFY(worker.wait(kWait));
        // Not started by a repaint request, the run is no fresh start: one more pass is forced.
        QCOMPARE(worker.mPasses.load(), 2);
    }

    void pausesKeepTheWorkerFromStarting()
    {
        FakePainter painter;
        GatedThread worker(&painter);
        worker.mGated = false;
        worker.PauseResume(false);
        worker.PauseResume(false);
        QCOMPARE(worker.GetPauseCount(), 2);
        worker.StartRepaint(false, 3, true);
        worker.StartIfAllowed();
        QVERIFY(!worker.IsRunning());
        QCOMPARE(worker.GetLayerId(), 0);

        worker.PauseResume(true);
        worker.StartIfAllowed();
        QVERIFY(!worker.IsRunning());
        // A painting thread's resume starts it without touching the count.
        worker.PauseResume(true);
        QCOMPARE(worker.GetPauseCount(), 0);
        worker.Resume();
        QCOMPARE(worker.GetPauseCount(), 0);
        QVERIFY(worker.wait(kWait));
        QCOMPARE(worker.mPasses.load(), 2);
    }

    void withoutAnArtworkNothingStarts()
    {
        FakePainter painter;
        painter.mArtworkInitialized = false;
        GatedThread worker(&painter);
        worker.StartRepaint(false, 4, false);
        QVERIFY(!worker.IsRunning());
        QCOMPARE(worker.GetLayerId(), 0);
        QCOMPARE(worker.GetDoCreateActionAfterRepaint(), true);
    }

    // Requests within a second only push the stop-and-restart back; it comes once, a second after
    // the last request. The order is seen in the timer: a later request gives it back its whole
    // second, and its one timeout resumes the worker once.
    void theProcessingTimerRestartsOnceAfterTheLastRequest()
    {
        FakePainter painter;
        GatedThread worker(&painter);
        worker.mGated = false;
        QTimer& timer = worker.ProcessingTimer();
        int timeouts = 0;
        connect(&timer, &QTimer::timeout, this, [&timeouts] { ++timeouts; });
        worker.RestartProcessingTimer();
        QVERIFY(worker.IsProcessing());
        QVERIFY(timer.isActive());
        // No event is delivered here until the second request is in, so the first request's
        // timeout cannot come in between: the second runs while the first's second is running out,
        // once more of it is gone than the timer's coarse rounding (5 %) moves its end.
        QDeadlineTimer spin(kWait);
        while (timer.remainingTime() > 900 && !spin.hasExpired())
            std::this_thread::yield();
        const int left = timer.remainingTime();
        QVERIFY2(left >= 0 && left <= 900, qPrintable(QString::number(left)));
        // From another thread the timer is restarted in the object's own thread.
        std::thread other([&worker] { worker.RestartProcessingTimer(); });
        other.join();
        QCoreApplication::sendPostedEvents(&worker, QEvent::MetaCall);
        QVERIFY2(timer.remainingTime() > left, qPrintable(QString("%1 ms left after the second request, %2 before")
                                                                 .arg(timer.remainingTime())
                                                                 .arg(left)));
        QCOMPARE(timeouts, 0);
        QCOMPARE(worker.mResumes.load(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(worker.mResumes.load(), 1, kWait);
        QCOMPARE(timeouts, 1);
        QVERIFY(!worker.IsProcessing());
        QVERIFY(worker.wait(kWait));
        QCOMPARE(worker.mPasses.load(), 2);
        // A single shot: nothing is left to resume the worker again.
        QVERIFY(!timer.isActive());
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(timeouts, 1);
        QCOMPARE(worker.mResumes.load(), 1);
    }

    void theProcessingTimeoutStopsARunningWorkerFirst()
    {
        FakePainter painter;
        GatedThread worker(&painter);
        worker.StartRepaint(false, 1, true);
        QVERIFY(worker.WaitForPass());
        // The timeout blocks this thread until the pass ends: another thread lets it end once the
        // stop has been asked for.
        std::thread releaser([&worker] {
            QElapsedTimer waited;
            waited.start();
            while (!worker.IsStopRequested() && waited.elapsed() < kWait)
                std::this_thread::yield();
            worker.mGated = false;
            worker.LetPassFinish();
        });
        worker.RestartProcessingTimer();
        QTRY_COMPARE_WITH_TIMEOUT(worker.mResumes.load(), 1, kWait);
        releaser.join();
        QVERIFY(worker.wait(kWait));
        QCOMPARE(worker.mPasses.load(), 2);
        QCOMPARE(worker.GetPauseCount(), 0);
    }

    // A repaint makes its layer current; run()'s helpers clear the layer and recompose it.
    void theLayerToRepaint()
    {
        FakePainter painter;
        Canvas canvas(4.0f, 3.0f, "");
        painter.mpCanvas = &canvas;
        LayerManager layers(&painter);
        painter.mpLayerManager = &layers;
        layers.AddNewLayerBitmap(ColorAuc(0, 0, 0, 0));
        auto* layer = dynamic_cast<LayerBitmap*>(layers.AddNewLayerBitmap(ColorAuc(0, 90, 0, 255)));
        layers.Update(true);
        QCOMPARE(canvas.GetImage()->GetColor(2, 2).g, 90);

        GatedThread worker(&painter);
        worker.mGated = false;
        worker.StartRepaint(true, layer->GetId(), true);
        QCOMPARE(layers.GetCurrentLayerId(), layer->GetId());
        QVERIFY(worker.wait(kWait));

        worker.ClearLayerImage(layer->GetId());
        QVERIFY(layer->GetImage()->IsTransparent());
        QCOMPARE(canvas.GetImage()->GetColor(2, 2).g, 90);
        worker.RefreshLayer(layer->GetId());
        QCOMPARE(canvas.GetImage()->GetColor(2, 2).g, 0);
        QCOMPARE(canvas.GetImage()->GetColor(2, 2).a, 255); // the background
        QVERIFY(layers.GetPendingBox().IsEmpty());
        worker.ClearLayerImage(99);
        worker.RefreshLayer(99);
    }
};

QTEST_GUILESS_MAIN(TestPaintingThread)
#include "test_painting_thread.moc"
