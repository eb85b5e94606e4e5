#include "common/painter/base/parameter_bool.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/image/image_effects.h"
#include "common/painter/image/image_one_frame_float.h"
#include "common/painter/view/viewport_fixture.h"
#include "halvane/lightfield/brush_kestra.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/kestra_painting_thread.h"
#include "support/fake_painter.h"
#include "support/halvane_artwork.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

using Ids = KestraFieldsParameterIds;

namespace
{
std::vector<float> accumulation(BrushKestra* brush)
{
    auto* frame = static_cast<ImageOneFrameFloat*>(brush->GetImageOneFrame());
    size_t const n = size_t(frame->mStride) * size_t(frame->mRows);
    return std::vector<float>(frame->mAccumulation.get(), frame->mAccumulation.get() + n);
}

bool same_bits(std::vector<float> const& a, std::vector<float> const& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Waits for the worker, failing (not hanging) after ten seconds.
bool finished(QThread& thread)
{
    return thread.wait(10000);
}

// The painter's listeners post calls that reach it by pointer: they run before it goes.
void run_posted_calls()
{
    QCoreApplication::sendPostedEvents();
}

// What the worker reported, recorded in its own thread and readable while it runs. A run stopped
// by a request may report its last pass after the recording began.
class Reports
{
public:
    explicit Reports(KestraPaintingThread& worker)
    {
        mConnections[0] = QObject::connect(&worker, &KestraPaintingThread::Progress, [this](int i) {
            QMutexLocker lock(&mMutex);
            mProgress.push_back(i);
        });
        mConnections[1] = QObject::connect(&worker, &KestraPaintingThread::RepaintStarted, [this] {
            QMutexLocker lock(&mMutex);
            mStartedAt = mProgress.size();
            ++mStarted;
        });
    }
    ~Reports()
    {
        for (auto& c : mConnections)
            QObject::disconnect(c);
    }
    std::vector<int> Progress()
    {
        QMutexLocker lock(&mMutex);
        return mProgress;
    }
    // The counts reported since the last start (a render stopped meanwhile reports before it).
    std::vector<int> ProgressSinceStart()
    {
        QMutexLocker lock(&mMutex);
        return std::vector<int>(mProgress.begin() + std::ptrdiff_t(mStartedAt), mProgress.end());
    }
    void Clear()
    {
        QMutexLocker lock(&mMutex);
        mProgress.clear();
        mStartedAt = 0;
        mStarted = 0;
    }
    int Started()
    {
        QMutexLocker lock(&mMutex);
        return mStarted;
    }

private:
    QMutex mMutex;
    std::vector<int> mProgress;
    std::size_t mStartedAt = 0;
    int mStarted = 0;
    QMetaObject::Connection mConnections[2];
};

bool contains(std::vector<int> const& v, int x)
{
    return std::find(v.begin(), v.end(), x) != v.end();
}

bool all_zero(std::vector<float> const& v)
{
    return std::all_of(v.begin(), v.end(), [](float x) { return x == 0.0f; });
}

// The worker with its processing flag and timer in reach.
class Worker : public KestraPaintingThread
{
public:
    using KestraPaintingThread::KestraPaintingThread;
    void SetProcessing(bool processing)
    {
        QMutexLocker lock(mMutex.GetMutex());
        mProcessing = processing;
    }
    bool TimerActive() const { return mProcessingTimer.isActive(); }
    void StopTimer() { mProcessingTimer.stop(); }

    // Holds the next run's thread between the end of the run and the end of the thread until
    // RequestDone, or for a second: a request that waits for the thread cannot return before.
    void HoldAfterNextRun() { mHold = true; }
    bool EnteredTheGap() { return mEntered.tryAcquire(1, 10000); }
    void RequestDone() { mRequestDone.release(); }

protected:
    void AfterRun() override
    {
        if (!mHold.exchange(false))
            return;
        mEntered.release();
        mRequestDone.tryAcquire(1, 1000);
    }

private:
    std::atomic<bool> mHold{false};
    QSemaphore mEntered;
    QSemaphore mRequestDone;
};

// Where and when a scheduled change ran.
struct ChangeProbe
{
    std::atomic<QThread*> thread{nullptr};
    std::atomic<int> runs{0};
    std::function<void()> Change()
    {
        return [this] {
            thread = QThread::currentThread();
            ++runs;
        };
    }
};

// A light-field artwork whose worker renders without end (running) or has rendered three
// iterations and stopped. Its reports are connected before the worker first starts.
struct RenderFixture
{
    HalvaneArtwork<> art{64, 48};
    Worker worker{&art.painter};
    Reports reports{worker};

    explicit RenderFixture(bool running)
    {
        Target()->SetValue(running ? 1 << 30 : 3);
        worker.StartRepaint(true, art.Field()->GetId(), false);
        if (running)
            QTRY_VERIFY_WITH_TIMEOUT(Count() >= 2, 10000);
        else
            QVERIFY(finished(worker));
    }
    ~RenderFixture()
    {
        worker.WaitForStop();
        run_posted_calls();
    }
    ParameterInt* Target()
    {
        return art.Field()->GetKestraFields()->mpParameters->GetInt(Ids::TARGET_ITERATIONS);
    }
    int Count() { return art.Field()->mIterations.load(); }
    std::vector<float> Accumulation() { return accumulation(art.painter.GetBrushKestra()); }
};
} // namespace

class TestKestraPaintingThread : public QObject
{
    Q_OBJECT

private slots:
    void noLightFieldLayerLeavesNothingPending()
    {
        ViewportFixture view;
        FakePainter painter;
        painter.mpViewport = view.viewport.get();
        painter.mArtworkInitialized = true;
        KestraPaintingThread worker(&painter);
        worker.StartRepaint(true, 0, false);
        QVERIFY(finished(worker));
        QVERIFY(!worker.IsRestartRequested());
        QVERIFY(!worker.IsStopRequested());
    }

    void ignoredRequests()
    {
        ViewportFixture view;
        FakePainter painter;
        painter.mpViewport = view.viewport.get();
        painter.mArtworkInitialized = false;
        KestraPaintingThread worker(&painter);
        worker.StartRepaint(true, 0, false);
        QVERIFY(!worker.isRunning());
        painter.mArtworkInitialized = true;
        worker.PauseResume(false);
        worker.StartRepaint(true, 0, false);
        QVERIFY(!worker.isRunning());
    }

    // The worker's N iterations are the painter thread's N, bit for bit.
    void sameImageAsThePainterThread()
    {
        int const n = 4;
        HalvaneArtwork<> reference(64, 48);
        HalvaneArtwork<> art(64, 48);
        *art.Field()->GetKestraFields() = *reference.Field()->GetKestraFields();
        reference.Field()->GetKestraFields()->mpParameters->GetInt(Ids::TARGET_ITERATIONS)->SetValue(n);
        reference.Field()->mRestart = true;
        for (int pass = 0; pass < 200 && reference.Field()->mIterations.load() < n; ++pass)
            reference.painter.Update();
        QCOMPARE(reference.Field()->mIterations.load(), n);

        art.Field()->GetKestraFields()->mpParameters->GetInt(Ids::TARGET_ITERATIONS)->SetValue(n);
        KestraPaintingThread worker(&art.painter);
        QSignalSpy progress(&worker, &KestraPaintingThread::Progress);
        worker.StartRepaint(true, art.Field()->GetId(), false);
        QVERIFY(finished(worker));
        QCOMPARE(art.Field()->mIterations.load(), n);
        QCOMPARE(progress.count(), n);
        std::vector<float> const ours = accumulation(art.painter.GetBrushKestra());
        QVERIFY(std::any_of(ours.begin(), ours.end(), [](float v) { return v != 0.0f; }));
        QVERIFY(same_bits(ours, accumulation(reference.painter.GetBrushKestra())));
        run_posted_calls();
    }

    // The worker's updates glow while glow is on and give the glow's memory back once it is off
    // (with blur off too, the blur buffers go as well).
    void effectsThatAreOffGiveTheirMemoryBack()
    {
        ImageEffects::ResetGlow();
        HalvaneArtwork<> art(64, 48);
        auto& table = *art.Field()->GetKestraFields()->mpParameters;
        table.GetBool(Ids::DO_GLOW)->SetValue(true);
        table.GetInt(Ids::TARGET_ITERATIONS)->SetValue(3);
        KestraPaintingThread worker(&art.painter);
        worker.StartRepaint(true, art.Field()->GetId(), false);
        QVERIFY(finished(worker));
        QVERIFY(ImageEffects::HoldsGlowImage());
        QVERIFY(ImageEffects::HoldsBlurBuffers());
        table.GetBool(Ids::DO_GLOW)->SetValue(false);
        std::atomic<int> changes{0};
        worker.ScheduleChange([&changes] { ++changes; }, false);
        QTRY_COMPARE_WITH_TIMEOUT(changes.load(), 1, 10000);
        QVERIFY(finished(worker));
        QVERIFY(!ImageEffects::HoldsGlowImage());
        QVERIFY(!ImageEffects::HoldsBlurBuffers());
        run_posted_calls();
    }

    // A run that starts at or past the target renders on, carrying the target along.
    void overridePastTheTarget()
    {
        HalvaneArtwork<> art(64, 48);
        ParameterInt* target = art.Field()->GetKestraFields()->mpParameters->GetInt(Ids::TARGET_ITERATIONS);
        target->SetValue(2);
        KestraPaintingThread worker(&art.painter);
        worker.StartRepaint(true, art.Field()->GetId(), false);
        QVERIFY(finished(worker));
        QCOMPARE(art.Field()->mIterations.load(), 2);
        worker.Resume();
        QTRY_VERIFY_WITH_TIMEOUT(art.Field()->mIterations.load() >= 5, 10000);
        worker.WaitForStop();
        QVERIFY(art.Field()
                    ->GetKestraFields()
                    ->mpParameters->GetBool(Ids::TARGET_ITERATIONS_OVERRIDE)
                    ->GetValue());
        QCOMPARE(target->GetValue(), art.Field()->mIterations.load());
        run_posted_calls();
    }

    void restartStartsFromZero()
    {
        HalvaneArtwork<> art(64, 48);
        ParameterInt* target = art.Field()->GetKestraFields()->mpParameters->GetInt(Ids::TARGET_ITERATIONS);
        target->SetValue(3);
        KestraPaintingThread worker(&art.painter);
        worker.StartRepaint(true, art.Field()->GetId(), false);
        QVERIFY(finished(worker));
        // A moved target below the count: a new repaint renders from zero to it.
        target->SetValue(2);
        QSignalSpy progress(&worker, &KestraPaintingThread::Progress);
        worker.StartRepaint(true, art.Field()->GetId(), false);
        QVERIFY(finished(worker));
        QCOMPARE(art.Field()->mIterations.load(), 2);
        QCOMPARE(progress.count(), 2);
        run_posted_calls();
    }

    // A change during an edit stops a full render and is followed by a single pass, unless no burst
    // of changes is under way (processing flag clear, timer not restarted): then the full render
    // resumes from its count. The change always runs in the worker, between passes.
    void scheduleChange_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("processing");
        QTest::addColumn<bool>("restartTimer");
        QTest::addColumn<bool>("singlePass");
        QTest::addColumn<bool>("timerRestarted");
        QTest::newRow("idle") << false << false << false << true << false;
        QTest::newRow("idle, timer") << false << false << true << true << false;
        QTest::newRow("idle, processing, timer") << false << true << true << true << true;
        QTest::newRow("running") << true << false << false << false << false;
        QTest::newRow("running, timer") << true << false << true << true << true;
        QTest::newRow("running, processing") << true << true << false << true << false;
        QTest::newRow("running, processing, timer") << true << true << true << true << true;
    }
    void scheduleChange()
    {
        QFETCH(bool, running);
        QFETCH(bool, processing);
        QFETCH(bool, restartTimer);
        QFETCH(bool, singlePass);
        QFETCH(bool, timerRestarted);
        RenderFixture f(running);
        f.worker.SetProcessing(processing);
        Reports& reports = f.reports;
        reports.Clear();
        ChangeProbe change;
        f.worker.ScheduleChange(change.Change(), restartTimer);
        int const count = f.Count();
        QCOMPARE(f.worker.TimerActive(), timerRestarted);
        f.worker.StopTimer();

        QTRY_COMPARE_WITH_TIMEOUT(change.runs.load(), 1, 10000);
        QVERIFY(change.thread.load() != QThread::currentThread());
        if (singlePass) {
            QVERIFY(finished(f.worker));
            QCOMPARE(reports.Started(), 0);
            QCOMPARE(f.Count(), count);
            QCOMPARE(reports.Progress().back(), count);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(f.Count() > count + 1, 10000);
            f.worker.WaitForStop();
            QCOMPARE(reports.Started(), 1);
            std::vector<int> const counts = reports.ProgressSinceStart();
            // The render stopped at 2 or more and goes on from there (a restart would report 1); it may
            // have gone on before the count above was read.
            QVERIFY(!counts.empty());
            QVERIFY2(counts.front() >= 3 && counts.front() <= count + 1, qPrintable(QString::number(counts.front())));
            for (std::size_t i = 1; i < counts.size(); ++i)
                QCOMPARE(counts[i], counts[i - 1] + 1);
        }
    }

    // The single pass starts from zero exactly when the count is 0.
    void resetFollowsTheCount_data()
    {
        QTest::addColumn<bool>("countAtZero");
        QTest::newRow("count 3 keeps the accumulation") << false;
        QTest::newRow("count 0 clears it") << true;
    }
    void resetFollowsTheCount()
    {
        QFETCH(bool, countAtZero);
        RenderFixture f(false);
        std::vector<float> const before = f.Accumulation();
        QVERIFY(!all_zero(before));
        if (countAtZero)
            f.art.Field()->mIterations = 0;
        f.worker.ScheduleChange([] {}, false);
        QVERIFY(finished(f.worker));
        if (countAtZero)
            QVERIFY(all_zero(f.Accumulation()));
        else
            QVERIFY(same_bits(f.Accumulation(), before));
    }

    // Idle: a single pass clears the image and the count. Rendering: the render goes on from zero.
    void resetRender_data()
    {
        QTest::addColumn<bool>("running");
        QTest::newRow("idle") << false;
        QTest::newRow("running") << true;
    }
    void resetRender()
    {
        QFETCH(bool, running);
        RenderFixture f(running);
        Reports& reports = f.reports;
        reports.Clear();
        f.worker.ResetRender();
        if (running) {
            QTRY_VERIFY_WITH_TIMEOUT(contains(reports.Progress(), 1), 10000);
            f.worker.WaitForStop();
            QCOMPARE(reports.Started(), 1);
        } else {
            QVERIFY(finished(f.worker));
            QCOMPARE(reports.Started(), 0);
            QCOMPARE(f.Count(), 0);
            QVERIFY(all_zero(f.Accumulation()));
            QCOMPARE(reports.Progress(), std::vector<int>{0});
        }
    }

    // A change during a single pass leaves the worker alone: the change runs at once in the caller's
    // thread while the worker runs its queue, and the single pass is repeated.
    void changeDuringASinglePass()
    {
        RenderFixture f(false);
        Reports& reports = f.reports;
        reports.Clear();
        QSemaphore entered, release;
        f.worker.ScheduleChange(
            [&] {
                entered.release();
                release.acquire();
            },
            false);
        QVERIFY(entered.tryAcquire(1, 10000));
        QVERIFY(f.worker.IsSinglePassRunning());
        ChangeProbe change;
        std::atomic<QThread*> caller{nullptr};
        std::future<void> call = std::async(std::launch::async, [&] {
            caller = QThread::currentThread();
            f.worker.ScheduleChange(change.Change(), false);
        });
        bool const returned = call.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        release.release();
        QVERIFY2(returned, "ScheduleChange waited for the worker");
        QCOMPARE(change.runs.load(), 1);
        QCOMPARE(change.thread.load(), caller.load());
        QVERIFY(finished(f.worker));
        QCOMPARE(reports.Started(), 0);
        QCOMPARE(int(reports.Progress().size()), 2);
        QCOMPARE(f.Count(), 3);
    }

    // Resumed within a burst of changes the worker runs single passes; after it, the full render.
    void resume_data()
    {
        QTest::addColumn<bool>("processing");
        QTest::newRow("within a burst") << true;
        QTest::newRow("after it") << false;
    }
    void resume()
    {
        QFETCH(bool, processing);
        RenderFixture f(false);
        f.Target()->SetValue(6);
        f.worker.PauseResume(false);
        f.worker.ScheduleChange([] {}, false);
        QVERIFY(!f.worker.isRunning());
        QVERIFY(f.worker.IsSinglePassRequested());
        f.worker.PauseResume(true);
        f.worker.SetProcessing(processing);
        Reports& reports = f.reports;
        reports.Clear();
        f.worker.Resume();
        QVERIFY(finished(f.worker));
        QCOMPARE(reports.Started(), processing ? 0 : 1);
        QCOMPARE(f.Count(), processing ? 3 : 6);
    }

    // The processing timer ends a burst: the full render resumes from the count.
    void timerResumesTheFullRender()
    {
        RenderFixture f(true);
        Reports& reports = f.reports;
        f.worker.ScheduleChange([] {}, true);
        // The render running before has stopped by now: what it reported is not this burst's.
        reports.Clear();
        int const count = f.Count();
        QTRY_VERIFY_WITH_TIMEOUT(reports.Started() == 1 && f.Count() > count, 10000);
        f.worker.WaitForStop();
        QVERIFY(!f.worker.IsProcessing());
        std::vector<int> const counts = reports.Progress();
        QVERIFY(contains(counts, count + 1));
        QVERIFY(*std::min_element(counts.begin(), counts.end()) >= count);
    }

    // A request that lands after a run ended, while its thread is still finishing, starts a new
    // run as it would once the thread has gone: it is not left to the run that is over.
    void requestAfterARunEnded_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("afterASinglePass");
        for (QString request : {"change", "repaint", "resume"})
            for (bool singlePass : {true, false})
                QTest::addRow("%s after a %s", qPrintable(request), singlePass ? "single pass" : "full render")
                    << request << singlePass;
    }
    void requestAfterARunEnded()
    {
        QFETCH(QString, request);
        QFETCH(bool, afterASinglePass);
        RenderFixture f(false);
        f.worker.HoldAfterNextRun();
        if (afterASinglePass)
            f.worker.ScheduleChange([] {}, false);
        else
            f.worker.StartRepaint(true, f.art.Field()->GetId(), false);
        QVERIFY(f.worker.EnteredTheGap());
        QCOMPARE(f.Count(), 3);
        f.reports.Clear();

        ChangeProbe change;
        if (request == "resume")
            f.Target()->SetValue(6);
        std::future<void> call = std::async(std::launch::async, [&] {
            if (request == "change")
                f.worker.ScheduleChange(change.Change(), false);
            else if (request == "repaint")
                f.worker.StartRepaint(true, f.art.Field()->GetId(), false);
            else
                f.worker.Resume();
            f.worker.RequestDone();
        });
        QVERIFY(call.wait_for(std::chrono::seconds(10)) == std::future_status::ready);

        if (request == "change") {
            // A single pass that runs the change and keeps the count.
            QTRY_COMPARE_WITH_TIMEOUT(change.runs.load(), 1, 5000);
            QVERIFY(finished(f.worker));
            QCOMPARE(f.reports.Started(), 0);
            QCOMPARE(f.reports.Progress(), std::vector<int>{3});
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(f.reports.Started(), 1, 5000);
            QVERIFY(finished(f.worker));
            QCOMPARE(f.Count(), request == "repaint" ? 3 : 6);
            QCOMPARE(f.reports.Progress().front(), request == "repaint" ? 1 : 4);
        }
        QVERIFY(!f.worker.IsSinglePassRunning());
    }

    // Without a light-field layer the change waits and nothing starts.
    void scheduleChangeWithoutALayer()
    {
        ViewportFixture view;
        FakePainter painter;
        painter.mpViewport = view.viewport.get();
        KestraPaintingThread worker(&painter);
        ChangeProbe change;
        worker.ScheduleChange(change.Change(), false);
        worker.ResetRender();
        QVERIFY(!worker.isRunning());
        QCOMPARE(change.runs.load(), 0);
    }

    void setColor_data()
    {
        QTest::addColumn<ColorAuc>("color");
        QTest::addColumn<bool>("notified");
        QTest::newRow("same") << ColorAuc(95, 0, 255, 255) << false;
        QTest::newRow("red") << ColorAuc(96, 0, 255, 255) << true;
        QTest::newRow("green") << ColorAuc(95, 1, 255, 255) << true;
        QTest::newRow("blue") << ColorAuc(95, 0, 254, 255) << true;
        QTest::newRow("alpha") << ColorAuc(95, 0, 255, 0) << true;
    }
    void setColor()
    {
        QFETCH(ColorAuc, color);
        QFETCH(bool, notified);
        FakePainter painter;
        KestraPaintingThread worker(&painter);
        std::vector<ColorAuc> seen;
        worker.AddColorCallback(
            any_thread(), [&](ColorAuc c) { seen.push_back(c); }, false);
        worker.SetColor(color);
        QCOMPARE(worker.GetColor(), color);
        QCOMPARE(seen.size(), size_t(notified ? 1 : 0));
        if (notified)
            QCOMPARE(seen[0], color);
    }

    void addColorCallback_data()
    {
        QTest::addColumn<bool>("runNow");
        QTest::newRow("run now") << true;
        QTest::newRow("later") << false;
    }
    void addColorCallback()
    {
        QFETCH(bool, runNow);
        FakePainter painter;
        KestraPaintingThread worker(&painter);
        std::vector<ColorAuc> seen;
        worker.AddColorCallback(
            any_thread(), [&](ColorAuc c) { seen.push_back(c); }, runNow);
        QCOMPARE(seen.size(), size_t(runNow ? 1 : 0));
        if (runNow)
            QCOMPARE(seen[0], ColorAuc(95, 0, 255, 255));
    }

    // Threads setting one new colour at the same moment notify once.
    void oneChangeFromManyThreadsNotifiesOnce()
    {
        FakePainter painter;
        KestraPaintingThread worker(&painter);
        std::atomic<int> calls{0};
        worker.AddColorCallback(
            any_thread(), [&](ColorAuc) { ++calls; }, false);
        for (int round = 0; round < 50; ++round) {
            calls = 0;
            ColorAuc const color(uint8_t(round), 1, 2, 3);
            std::atomic<bool> go{false};
            std::vector<std::thread> threads;
            for (int t = 0; t < 4; ++t)
                threads.emplace_back([&] {
                    while (!go.load()) {
                    }
                    worker.SetColor(color);
                });
            go = true;
            for (auto& t : threads)
                t.join();
            QCOMPARE(calls.load(), 1);
            QCOMPARE(worker.GetColor(), color);
        }
    }
};

QTEST_MAIN(TestKestraPaintingThread)
#include "test_kestra_painting_thread.moc"
