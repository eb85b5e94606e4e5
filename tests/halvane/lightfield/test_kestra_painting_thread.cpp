#include "common/painter/base/parameter_bool.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/image/image_one_frame_float.h"
#include "common/painter/view/viewport_fixture.h"
#include "halvane/lightfield/brush_kestra.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/kestra_painting_thread.h"
#include "support/fake_painter.h"
#include "support/halvane_artwork.h"

#include <QSignalSpy>
#include <QtTest>
#include <algorithm>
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
        QVERIFY(art.Field()->GetKestraFields()->mpParameters->GetBool(Ids::TARGET_ITERATIONS_OVERRIDE)->GetValue());
        QCOMPARE(target->GetValue(), art.Field()->mIterations.load());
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
    }
};

QTEST_MAIN(TestKestraPaintingThread)
#include "test_kestra_painting_thread.moc"
