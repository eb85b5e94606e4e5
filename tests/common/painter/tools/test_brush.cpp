/*
 * Tests the brush base class through RecordingBrush, which records each step's count, pressures,
 * image size and mapper in mSteps. It also exposes counters and knobs such as mEndStrokeInStep.
 * The tests cover the stroke lifecycle: BeginStroke resets the step count and pressure flag, each
 * Update is one step, and FinishStroke or StopStroke ends drawing and zeroes pressure. They also
 * cover how pressure is clamped and only applied at the next step, when stroke-began and idle
 * callbacks fire and on which thread, how the cursor outline is drawn as dots coloured by the
 * view's brightness, and the timing report the destructor prints.
 */
#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/timer_statistics.h"
#include "common/painter/image/image.h"
#include "support/recording_brush.h"

#include <QImage>
#include <QPainter>
#include <QtTest>
#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>

class TestBrush : public QObject
{
    Q_OBJECT
private slots:
    // Finishing and stopping a stroke are expected to leave the same state.
    void strokeLifeCycle_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("finish") << false;
        QTest::newRow("stop") << true;
    }
    void strokeLifeCycle()
    {
        QFETCH(bool, stop);
        Image image(30, 20);
        // The width given at construction is reported only until an image is set; after that the
        // image's 30x20 size is used.
        RecordingBrush brush(ToolId::SIMPLE_BRUSH, 5, 5);
        QCOMPARE(brush.GetWidth(), 5);
        brush.SetImage(&image);
        QCOMPARE(brush.GetWidth(), 30);
        QCOMPARE(brush.GetHeight(), 20);
        int began = 0;
        int pressureNotices = 0;
        // With false the callback is not run at registration even when its state matches; it runs
        // only on later stroke begins.
        brush.AddStrokeBeganCallback(
            QThread::currentThread(), [&] { ++began; }, false);
        // Counts change notices from the pressure parameter, used below to check that ending a
        // stroke resets it exactly once.
        brush.GetWacomPressure()->GetCallbacks().Add(QThread::currentThread(),
                                                     [&](Parameter*) { ++pressureNotices; });

        QVERIFY(!brush.IsDrawing());
        AffineTransformMapper mapper;
        // A distinct dx lets the test check that the step received this mapper.
        mapper.dx = 7.0f;
        brush.BeginStroke();
        QVERIFY(brush.IsDrawing());
        QCOMPARE(began, 1);
        QCOMPARE(brush.GetStepCount(), 0);
        QVERIFY(brush.GetDirtyBox().IsEmpty());
        QCOMPARE(brush.mBeginsInternal, 0); // only the tool manager adds the subclass's start

        // The first step is expected to see pressure 0.25 with a previous pressure of 0; the
        // second sees 0.75 with a previous 0.25.
        brush.SetWacomPressure(0.25f);
        brush.Update(mapper);
        image.Resize(40, 10); // the size is read again at every step
        brush.SetWacomPressure(0.75f);
        brush.Update(mapper);
        QCOMPARE(int(brush.mSteps.size()), 2);
        QCOMPARE(brush.mSteps[0].count, 1);
        QCOMPARE(brush.mSteps[0].pressure, 0.25f);
        QCOMPARE(brush.mSteps[0].prevPressure, 0.0f);
        QCOMPARE(brush.mSteps[1].count, 2);
        QCOMPARE(brush.mSteps[1].pressure, 0.75f);
        QCOMPARE(brush.mSteps[1].prevPressure, 0.25f);
        QCOMPARE(brush.mSteps[1].width, 40);
        QCOMPARE(brush.mSteps[1].height, 10);
        QCOMPARE(brush.mStepMapper.dx, 7.0f);
        QVERIFY(brush.IsPressureReceived());

        // Counting restarts so that only the notice caused by ending the stroke is counted.
        pressureNotices = 0;
        if (stop)
            brush.StopStroke();
        else
            brush.FinishStroke();
        QVERIFY(!brush.IsDrawing());
        QCOMPARE(brush.GetPressure(), 0.0f);
        QCOMPARE(brush.GetPrevPressure(), 0.0f);
        QCOMPARE(brush.GetWacomPressure()->GetValue(), 0.0f);
        QCOMPARE(pressureNotices, 1);

        // A new stroke forgets the pressure flag and the count; the next step counts from 1.
        brush.BeginStroke();
        QVERIFY(!brush.IsPressureReceived());
        brush.Update(mapper);
        QCOMPARE(brush.mSteps.back().count, 1);
        QCOMPARE(began, 2);
    }

    // Idle steps keep counting from 1 without any stroke; BeginStroke restarts the count;
    // FinishStroke leaves it running, so 2 stroke steps plus one more step give 3.
    void stepCount_data()
    {
        QTest::addColumn<int>("idleSteps");
        QTest::addColumn<bool>("begin");
        QTest::addColumn<int>("strokeSteps");
        QTest::addColumn<bool>("finishThenStep");
        QTest::addColumn<int>("lastCount");
        QTest::newRow("stepped without a stroke keeps counting") << 3 << false << 0 << false << 3;
        QTest::newRow("a stroke counts from 1") << 2 << true << 2 << false << 2;
        QTest::newRow("finishing does not reset the count") << 0 << true << 2 << true << 3;
    }
    void stepCount()
    {
        QFETCH(int, idleSteps);
        QFETCH(bool, begin);
        QFETCH(int, strokeSteps);
        QFETCH(bool, finishThenStep);
        QFETCH(int, lastCount);
        Image image(4, 4);
        RecordingBrush brush;
        brush.SetImage(&image);
        AffineTransformMapper mapper;
        for (int i = 0; i < idleSteps; ++i)
            brush.Update(mapper);
        if (begin)
            brush.BeginStroke();
        for (int i = 0; i < strokeSteps; ++i) {
            brush.Update(mapper);
            QCOMPARE(brush.mSteps.back().count, i + 1);
        }
        if (finishThenStep) {
            brush.FinishStroke();
            brush.Update(mapper);
        }
        QCOMPARE(brush.mSteps.back().count, lastCount);
        QCOMPARE(brush.GetStepCount(), lastCount);
    }

    // Values above 1 and infinity become 1; values below 0 and NaN become 0.
    void pressureIsClampedAndTakenAtTheNextStep_data()
    {
        QTest::addColumn<float>("given");
        QTest::addColumn<float>("stored");
        QTest::newRow("inside") << 0.4f << 0.4f;
        QTest::newRow("one") << 1.0f << 1.0f;
        QTest::newRow("above one") << 1.7f << 1.0f;
        QTest::newRow("below zero") << -0.2f << 0.0f;
        QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << 0.0f;
        QTest::newRow("infinite") << std::numeric_limits<float>::infinity() << 1.0f;
    }
    void pressureIsClampedAndTakenAtTheNextStep()
    {
        QFETCH(float, given);
        QFETCH(float, stored);
        Image image(4, 4);
        RecordingBrush brush;
        brush.SetImage(&image);
        AffineTransformMapper mapper;
        brush.BeginStroke();
        // A first step at 0.5 makes 0.5 the expected previous pressure for the step under test.
        brush.SetWacomPressure(0.5f);
        brush.Update(mapper);
        brush.SetWacomPressure(given);
        // The parameter is clamped at once, while the brush's own pressure keeps its old value
        // until the next Update.
        QCOMPARE(brush.GetWacomPressure()->GetValue(), stored);
        QCOMPARE(brush.GetPressure(), 0.5f); // the field follows only at the next step
        brush.Update(mapper);
        QCOMPARE(brush.mSteps.back().pressure, stored);
        QCOMPARE(brush.mSteps.back().prevPressure, 0.5f);
    }

    void pressureParameterIsTheNamedZeroToOneParameter()
    {
        RecordingBrush brush;
        ParameterFloat* p = brush.GetWacomPressure();
        QCOMPARE(p->GetName(), std::string("Brush::mWacomPressure"));
        QCOMPARE(p->GetId(), 0);
        QCOMPARE(p->GetValue(), 0.0f);
        p->SetValueIn(0.5f); // slider side maps 0..1 onto 0..1
        QCOMPARE(p->GetValue(), 0.5f);
    }

    // Registering with true runs a callback at once only if it matches the current state: idle for
    // an idle brush, began for a drawing one. Registering with false never runs at once. A step
    // then runs the quiet idle callback when the brush is idle, or when that step ends the stroke,
    // but not in the middle of a stroke.
    void callbacksFollowTheDrawingState_data()
    {
        QTest::addColumn<bool>("drawing");
        QTest::addColumn<bool>("endInStep");
        QTest::addColumn<int>("idleAfterStep");
        QTest::addColumn<int>("beganAtOnce");
        QTest::addColumn<int>("idleAtOnce");
        QTest::newRow("idle brush") << false << false << 1 << 0 << 1;
        QTest::newRow("during a stroke") << true << false << 0 << 1 << 0;
        QTest::newRow("step that ends the stroke") << true << true << 1 << 1 << 0;
    }
    void callbacksFollowTheDrawingState()
    {
        QFETCH(bool, drawing);
        QFETCH(bool, endInStep);
        QFETCH(int, idleAfterStep);
        QFETCH(int, beganAtOnce);
        QFETCH(int, idleAtOnce);
        Image image(4, 4);
        RecordingBrush brush;
        brush.SetImage(&image);
        // Set before the stroke begins, so the step under test is the one that ends it.
        brush.mEndStrokeInStep = endInStep;
        if (drawing)
            brush.BeginStroke();
        int began = 0;
        int idle = 0;
        int quietBegan = 0;
        int quietIdle = 0;
        brush.AddStrokeBeganCallback(
            QThread::currentThread(), [&] { ++began; }, true);
        brush.AddIdleUpdateCallback(
            QThread::currentThread(), [&] { ++idle; }, true);
        brush.AddStrokeBeganCallback(
            QThread::currentThread(), [&] { ++quietBegan; }, false);
        brush.AddIdleUpdateCallback(
            QThread::currentThread(), [&] { ++quietIdle; }, false);
        QCOMPARE(began, beganAtOnce);
        QCOMPARE(idle, idleAtOnce);
        QCOMPARE(quietBegan + quietIdle, 0);

        brush.Update(AffineTransformMapper());
        QCOMPARE(quietIdle, idleAfterStep);
        QCOMPARE(quietBegan, 0);
    }

    void callbacksRunInTheirThread()
    {
        Image image(4, 4);
        RecordingBrush brush;
        brush.SetImage(&image);
        QThread other;
        other.start();
        // Atomic because the callback writes it from the other thread.
        std::atomic<QThread*> ranIn{nullptr};
        brush.AddIdleUpdateCallback(
            &other, [&] { ranIn = QThread::currentThread(); }, false);
        brush.Update(AffineTransformMapper());
        // Delivery to the other thread is not immediate, so QTRY_COMPARE keeps polling until it
        // arrives.
        QTRY_COMPARE(ranIn.load(), &other);
        // The thread must be stopped and joined before the QThread object is destroyed at the end
        // of the function.
        other.quit();
        other.wait();
    }

    // The view image has pixels of the given blue + green + red; the drawn dot is read back from
    // a grey target so both black and white show.
    void cursorDotColour_data()
    {
        // A dot is black when blue + green + red exceeds 500 (167·3 = 501), and white otherwise;
        // alpha is ignored. Points count as on the 16x12 view only when strictly above 0 and below
        // its width and height, so 0.0 and 16.0 are off but 0.5 and 15.9 are on. An off-image
        // point gets a white dot.
        QTest::addColumn<float>("px");
        QTest::addColumn<float>("py");
        QTest::addColumn<int>("blue");
        QTest::addColumn<int>("green");
        QTest::addColumn<int>("red");
        QTest::addColumn<bool>("black");
        QTest::newRow("sum 501 is light") << 5.5f << 4.2f << 167 << 167 << 167 << true;
        QTest::newRow("sum 500 is dark") << 5.5f << 4.2f << 200 << 200 << 100 << false;
        QTest::newRow("white pixel") << 5.0f << 4.0f << 255 << 255 << 255 << true;
        QTest::newRow("black pixel") << 5.0f << 4.0f << 0 << 0 << 0 << false;
        QTest::newRow("alpha is not counted") << 5.0f << 4.0f << 250 << 250 << 0 << false;
        QTest::newRow("x = 0 is off the image") << 0.0f << 4.0f << 255 << 255 << 255 << false;
        QTest::newRow("y = 0 is off the image") << 5.0f << 0.0f << 255 << 255 << 255 << false;
        QTest::newRow("just inside the left edge") << 0.5f << 4.0f << 255 << 255 << 255 << true;
        QTest::newRow("right edge is off the image") << 16.0f << 4.0f << 255 << 255 << 255 << false;
        QTest::newRow("last column") << 15.9f << 11.9f << 255 << 255 << 255 << true;
        QTest::newRow("below the image") << 5.0f << 12.0f << 255 << 255 << 255 << false;
        QTest::newRow("left of the image") << -3.0f << 4.0f << 255 << 255 << 255 << false;
    }
    void cursorDotColour()
    {
        QFETCH(float, px);
        QFETCH(float, py);
        QFETCH(int, blue);
        QFETCH(int, green);
        QFETCH(int, red);
        QFETCH(bool, black);
        Image view(16, 12);
        view.Clear(Image::Color(red, green, blue, 255));
        QImage target(20, 16, QImage::Format_ARGB32);
        target.fill(QColor(128, 128, 128));
        RecordingBrush brush;
        brush.SetOutline({{px, py}});
        AffineTransformMapper toView;
        // scaleX 2.5 is expected to be stored as the outline scale.
        toView.scaleX = 2.5f;
        BoundingBox<int> box;
        {
            QPainter painter(&target);
            box = brush.DrawCursor(&painter, 3.0f, 4.0f, toView, &view, Image::Color());
        }
        QCOMPARE(brush.mOutlineScale, 2.5f);
        if (px >= 0.0f) { // a dot left of the target is clipped away
            QColor const expected = black ? QColor(0, 0, 0) : QColor(255, 255, 255);
            QCOMPARE(target.pixelColor(int(px), int(py)), expected);
        }
        // The returned box is the single point with its coordinates truncated to integers.
        QCOMPARE(box, BoundingBox<int>(int(px), int(py), int(px), int(py)));
    }

    void cursorDrawsEveryPointAndReturnsTheOutlineBox()
    {
        Image view(10, 10);
        view.Clear(Image::Color(255, 255, 255, 255));
        QImage target(10, 10, QImage::Format_ARGB32);
        target.fill(QColor(128, 128, 128));
        RecordingBrush brush;
        brush.SetOutline({{1.0f, 1.0f}, {8.5f, 2.0f}, {3.0f, 7.9f}});
        BoundingBox<int> box;
        {
            QPainter painter(&target);
            box = brush.DrawCursor(&painter, 0, 0, AffineTransformMapper(), &view, Image::Color());
        }
        // The box spans the truncated outline points: x from 1 to 8 (8.5 → 8) and y from 1 to 7
        // (7.9 → 7).
        QCOMPARE(box, BoundingBox<int>(1, 1, 8, 7));
        int dots = 0;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                dots += target.pixelColor(x, y) == QColor(0, 0, 0) ? 1 : 0;
        // Exactly one black pixel per outline point on the white view, and nothing else drawn.
        QCOMPARE(dots, 3);
        QCOMPARE(target.pixelColor(8, 2), QColor(0, 0, 0));
        QCOMPARE(target.pixelColor(3, 7), QColor(0, 0, 0));
    }

    void noOutlineDrawsNothing()
    {
        Image view(10, 10);
        QImage target(10, 10, QImage::Format_ARGB32);
        target.fill(QColor(128, 128, 128));
        QImage const before = target;
        RecordingBrush brush;
        BoundingBox<int> box;
        {
            QPainter painter(&target);
            box = brush.DrawCursor(&painter, 5, 5, AffineTransformMapper(), &view, Image::Color());
        }
        // An empty outline gives the inverted INT_MAX/INT_MIN box, which counts as empty, and
        // leaves the target untouched.
        QVERIFY(box.IsEmpty());
        QCOMPARE(box, BoundingBox<int>(INT_MAX, INT_MAX, INT_MIN, INT_MIN));
        QCOMPARE(target, before);
    }

    void destructorPrintsOnlyRecordedTimings_data()
    {
        QTest::addColumn<bool>("timed");
        QTest::newRow("no timings") << false;
        QTest::newRow("one timing") << true;
    }
    void destructorPrintsOnlyRecordedTimings()
    {
        QFETCH(bool, timed);
        std::ostringstream captured;
        // std::cerr is redirected to capture what the brush destructor prints.
        std::streambuf* old = std::cerr.rdbuf(captured.rdbuf());
        {
            RecordingBrush brush;
            if (timed)
                brush.GetTimerStatistics()->Add("dab", 0.5f);
        }
        // std::cerr is restored before checking so that failure messages reach the real stream. A
        // report is expected to start with the recorded timer's name, and nothing is printed when
        // no timing was added.
        std::cerr.rdbuf(old);
        if (timed)
            QVERIFY(QString::fromStdString(captured.str()).startsWith("dab"));
        else
            QCOMPARE(QString::fromStdString(captured.str()), QString());
    }
};

QTEST_MAIN(TestBrush)
#include "test_brush.moc"
