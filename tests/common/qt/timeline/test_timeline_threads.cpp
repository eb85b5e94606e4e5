#include "common/painter/animation/animation.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/canvas.h"
#include "support/fake_painter.h"
#include "common/qt/timeline/timeline_widget.h"

#include <QPixmap>
#include <QSpinBox>
#include <QThread>
#include <QTimeLine>
#include <QtTest>
#include <atomic>

// While the timeline plays in the GUI thread, another thread does what an artwork load and the
// painter do there: set the ranges and change the sample factor of the cache stamp. The widget and
// the animation stay consistent (the thread sanitizer checks that nothing races).
class TestTimelineThreads : public QObject
{
    Q_OBJECT
private slots:
    void ALoadAndASampleFactorChangeWhilePlaying()
    {
        Animation* a = Animation::Instance();
        a->Clear();
        float value = 0.0f;
        ParameterFloat p(&value, 1, "p", 0.0f, 100.0f, 0.0f);
        a->SetKeyframe(&p, Keyframe(1, {0.0f}), false);
        a->SetKeyframe(&p, Keyframe(40, {50.0f}), false);
        for (int f = 1; f <= 40; ++f)
            a->mFrameCache.Put(f, new QPixmap(1, 1), a->mFrameCache.mIterations);
        TimelineWidget w;
        w.resize(800, 100);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        connect(&w, &TimelineWidget::FrameChanged, &w, [a](int f) {
            a->mCurrentFrame = f;
            a->ApplyCurrentFrame();
        });
        w.SetLooping(true);
        w.SetPaused(false);
        QCOMPARE(w.GetClock()->state(), QTimeLine::Running);

        std::atomic<bool> done{false};
        std::unique_ptr<QThread> worker(QThread::create([a, &done] {
            for (int i = 0; i < 200; ++i) {
                a->mFrameCache.mSampleFactor = (i % 2) ? 0.5f : 1.0f;
                a->SetTotalMax(300 + i % 3);
                a->SetMin(1 + i % 2);
                a->SetMax(60 + i % 5);
                // The stress loop's pace: the clock ticks between the changes.
                QThread::usleep(200);
            }
            a->mFrameCache.mSampleFactor = 1.0f;
            a->SetTotalMax(250);
            a->SetMin(2);
            a->SetMax(80);
            done = true;
        }));
        worker->start();
        while (!done) {
            w.GetUi()->timeline->repaint();
            QCoreApplication::processEvents();
        }
        QVERIFY(worker->wait(10000));
        QTRY_COMPARE(w.GetUi()->spinboxMaxFrames->value(), 80);
        QCOMPARE(a->mMax, 80);
        QCOMPARE(a->mMin, 2);
        QCOMPARE(a->mTotalMax, 250);
        QCOMPARE(w.GetUi()->spinboxMinFrames->value(), 2);
        QCOMPARE(w.GetUi()->spinboxMaxTotal->value(), 250);
        QVERIFY(a->IsFrameCached(10));
        w.SetPaused(true);
        a->Clear();
        a->mMin = 1;
        a->mMax = 100;
        a->mTotalMax = 200;
    }

    // The cached pictures belong to this (the GUI) thread, where the canvas and the ruler paint
    // them: a layer manager set up in the painter thread, which takes its background colour,
    // drops them here, not in the thread it runs in.
    void CachedFramesDroppedInTheGuiThread()
    {
        Animation* a = Animation::Instance();
        a->Clear();
        for (int f = 1; f <= 3; ++f)
            a->mFrameCache.Put(f, new QPixmap(1, 1), a->mFrameCache.mIterations);
        std::unique_ptr<QThread> painterThread(QThread::create([] {
            FakePainter painter;
            Canvas canvas(4.0f, 3.0f, "");
            painter.mpCanvas = &canvas;
            LayerManager layers(&painter);
        }));
        painterThread->start();
        QVERIFY(painterThread->wait(10000));
        QCOMPARE(a->mFrameCache.GetCount(), 3);
        QTRY_COMPARE(a->mFrameCache.GetCount(), 0);
    }
};

QTEST_MAIN(TestTimelineThreads)
#include "test_timeline_threads.moc"
