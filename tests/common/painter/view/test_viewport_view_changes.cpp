/*
 * Exercises how Viewport applies view changes: zoom steps and limits, the zoom pivot, fits, turns,
 * flips, panning, resizing, gestures and changes asked from another thread. In each test, change
 * methods are expected only to queue work. Update then applies that work and fires the
 * transform-changed callbacks that several tests count. Results are read back from GetTransform
 * and the two mappers; same_mapper compares the mappers exactly and finite_mapper checks that
 * their float fields are finite. Many rows feed unusable input and expect the view from before to
 * survive.
 */
#include "common/painter/base/functor_call.h"
#include "support/worker_thread.h"
#include "viewport_fixture.h"

#include <QSemaphore>
#include <QtTest>
#include <climits>
#include <cmath>
#include <thread>

namespace
{
float scale_of(Viewport& v)
{
    // This reads the applied scale from the mapper, so a scale that is queued but not yet updated
    // does not show here.
    return v.GetCanvasToViewport().scaleX;
}

using ViewChange = std::function<void(Viewport&)>;

bool finite_mapper(AffineTransformMapper const& m)
{
    // Only the nine float fields are checked; flipX, flipY and flags are not.
    for (float x : {m.m11, m.m12, m.m21, m.m22, m.dx, m.dy, m.angle, m.scaleX, m.scaleY})
        if (!std::isfinite(x))
            return false;
    return true;
}

bool same_mapper(AffineTransformMapper const& a, AffineTransformMapper const& b)
{
    // Exact equality with no tolerance, so any recomputation that rounds differently fails. A
    // field holding not-a-number makes a mapper unequal even to itself.
    return a.m11 == b.m11 && a.m12 == b.m12 && a.m21 == b.m21 && a.m22 == b.m22 && a.dx == b.dx &&
           a.dy == b.dy && a.angle == b.angle && a.scaleX == b.scaleX && a.scaleY == b.scaleY &&
           a.flipX == b.flipX && a.flipY == b.flipY && a.flags == b.flags;
}

// Sets the scale exactly, then applies one change and reports the new scale.
float scale_after(ViewportFixture& f, float start, std::function<void(Viewport&)> const& change)
{
    Viewport& v = *f.viewport;
    // The Update between the two changes makes each step start from exactly `start`, so the change
    // is not merged into the same queue.
    v.SetScale(start);
    v.Update();
    change(v);
    v.Update();
    return scale_of(v);
}
} // namespace

Q_DECLARE_METATYPE(ViewChange)

class TestViewportViewChanges : public QObject
{
    Q_OBJECT
private slots:
    void zoomLevels()
    {
        // With 54 levels and 1.0 at index 25, there are 25 levels below 1 and 28 above it. The
        // table reaches 100, beyond the limit of 20 that SetScale applies.
        const std::vector<float> levels = Viewport::GetZoomLevels();
        QCOMPARE(levels.size(), size_t(54));
        QCOMPARE(levels.front(), 0.01f);
        QCOMPARE(levels[25], 1.0f);
        QCOMPARE(levels.back(), 100.0f);
        QVERIFY(std::is_sorted(levels.begin(), levels.end()));
    }

    void zoomSteps_data()
    {
        QTest::addColumn<float>("start");
        QTest::addColumn<int>("steps");
        QTest::addColumn<float>("expected");
        // Zoom steps move along the level table, and a start of 1.1, which lies between levels,
        // goes to the next level in the direction of the step.
        QTest::newRow("in from 1") << 1.0f << 1 << 1.25f;
        QTest::newRow("out from 1") << 1.0f << -1 << 0.9f;
        QTest::newRow("out at 0.01") << 0.01f << -1 << 0.01f;
        // At 20 a step in is stopped by the scale limit, not by the table.
        QTest::newRow("in at 20") << 20.0f << 1 << 20.0f;
        QTest::newRow("in from 1.1") << 1.1f << 1 << 1.25f;
        QTest::newRow("out from 1.1") << 1.1f << -1 << 1.0f;
        // From 1.1, two steps up go 1.25 then 1.5. Three steps down go 1.0, then 0.9, then 0.8.
        QTest::newRow("two up from 1.1") << 1.1f << 2 << 1.5f;
        QTest::newRow("three down from 1.1") << 1.1f << -3 << 0.8f;
        // The steps land inside the table, and the limit of 20 shown by the setScale rows holds
        // the result there.
        QTest::newRow("five up from 10 clamps") << 10.0f << 5 << 20.0f;
        // A count that would pass the first level leaves the scale as it was instead of clamping
        // to the first level.
        QTest::newRow("three down from 0.03 runs out") << 0.03f << -3 << 0.03f;
        QTest::newRow("zero steps") << 2.0f << 0 << 2.0f;
        // Minus 25 from index 25 lands on index 0, which is 0.01. Minus 26 would reach index −1,
        // so the scale stays at 1.0.
        QTest::newRow("down to the first level") << 1.0f << -25 << 0.01f;
        QTest::newRow("one below the first level") << 1.0f << -26 << 1.0f;
        // The extreme counts leave the scale unchanged, like any other count that leaves the
        // table.
        QTest::newRow("most negative int") << 1.0f << INT_MIN << 1.0f;
        QTest::newRow("one above the most negative int") << 1.0f << INT_MIN + 1 << 1.0f;
        QTest::newRow("largest int") << 1.0f << INT_MAX << 1.0f;
    }
    void zoomSteps()
    {
        QFETCH(float, start);
        QFETCH(int, steps);
        QFETCH(float, expected);
        ViewportFixture f;
        auto change = [steps](Viewport& v) {
            // Steps of ±1 go through ZoomIn and ZoomOut, so those calls are covered as well as
            // AddScale.
            if (steps == 1)
                v.ZoomIn();
            else if (steps == -1)
                v.ZoomOut();
            else
                v.AddScale(steps);
        };
        QCOMPARE(scale_after(f, start, change), expected);
    }

    void setScaleClampsAndSkipsNoChange_data()
    {
        QTest::addColumn<float>("scale");
        QTest::addColumn<float>("expected");
        QTest::addColumn<int>("callbacks");
        // Scales above 20 clamp to 20 and scales below 0.01 clamp to 0.01; either clamp still
        // counts as one change.
        QTest::newRow("50") << 50.0f << 20.0f << 1;
        QTest::newRow("0.001") << 0.001f << 0.01f << 1;
        // Setting the scale the view already has fires no callback.
        QTest::newRow("same") << 1.0f << 1.0f << 0;
    }
    void setScaleClampsAndSkipsNoChange()
    {
        QFETCH(float, scale);
        QFETCH(float, expected);
        QFETCH(int, callbacks);
        ViewportFixture f;
        Viewport& v = *f.viewport;
        v.Update();
        int changed = 0;
        v.AddTransformChangedCallback(
            any_thread(), [&] { ++changed; }, false);
        v.SetScale(scale);
        QCOMPARE(scale_of(v), 1.0f); // queued, not applied by the caller
        v.Update();
        QCOMPARE(scale_of(v), expected);
        QCOMPARE(changed, callbacks);
        // A zero step count is expected to change nothing and fire no callback.
        v.AddScale(0);
        v.Update();
        QCOMPARE(changed, callbacks);
    }

    void scalePivot_data()
    {
        QTest::addColumn<bool>("zoomAtCursor");
        QTest::newRow("about the centre") << false;
        QTest::newRow("about the pointer") << true;
    }
    void scalePivot()
    {
        QFETCH(bool, zoomAtCursor);
        // The 300×200 view has its centre at (150, 100). With the pointer at (100, 100), the two
        // rows use different pivots.
        ViewportFixture f(100, 100, 300, 200);
        {
            Settings s;
            s.setValue("zoom_at_cursor", zoomAtCursor); // the root group holds "general"
        }
        Viewport& v = *f.viewport;
        v.PreferencesChanged();
        // zoom_at_cursor is the inverse of mZoomAtCenter, so true gives 0.
        QCOMPARE(v.mZoomAtCenter.load(), zoomAtCursor ? 0 : 1);
        v.Move(13, 7, 0, 0);
        v.Update();
        const QPointF pivot = zoomAtCursor ? QPointF(100, 100) : QPointF(150, 100);
        // This is the canvas point under the pivot before the zoom. After the zoom it must map
        // back to the same view point.
        const Coord2d<float> under = v.GetViewportToCanvas().Map(float(pivot.x()), float(pivot.y()));
        v.AddScale(3, Coord2d<float>(100, 100));
        v.Update();
        // Three steps from 1.0 go 1.25, then 1.5, then 1.75.
        QCOMPARE(scale_of(v), 1.75f);
        const Coord2d<float> after = v.GetCanvasToViewport().Map(under);
        QVERIFY(std::fabs(after.x - pivot.x()) < 1e-3 && std::fabs(after.y - pivot.y()) < 1e-3);
    }

    // Fault: a step count of INT_MIN was negated, overflowed, and read far before the zoom table.
    void stepCountsBeyondTheTableAtAPoint_data()
    {
        QTest::addColumn<int>("steps");
        QTest::newRow("most negative int") << INT_MIN;
        QTest::newRow("largest int") << INT_MAX;
    }
    void stepCountsBeyondTheTableAtAPoint()
    {
        QFETCH(int, steps);
        ViewportFixture f;
        // Setting 0 forces the at-a-point path, so the point argument is used.
        f.viewport->mZoomAtCenter = 0;
        const float scale =
            scale_after(f, 2.0f, [steps](Viewport& v) { v.AddScale(steps, Coord2d<float>(30, 40)); });
        QCOMPARE(scale, 2.0f);
    }

    // Fault: the queued changes ran on the widget's size before it was clipped to the render image,
    // so a fit or a turn about the centre used a view larger than the one drawn.
    void changesSeeTheViewClippedToTheRenderImage_data()
    {
        QTest::addColumn<ViewChange>("change");
        QTest::newRow("fit") << ViewChange([](Viewport& v) { v.FitToWindow(); });
        QTest::newRow("centre") << ViewChange([](Viewport& v) { v.FitToCenter(); });
        QTest::newRow("zoom in") << ViewChange([](Viewport& v) { v.ZoomIn(); });
        QTest::newRow("rotate") << ViewChange([](Viewport& v) { v.SetRotation(30.0f); });
    }
    void changesSeeTheViewClippedToTheRenderImage()
    {
        QFETCH(ViewChange, change);
        // The default desktop gives a 1024 x 1024 render image.
        ViewportFixture large(1280, 800, 3000, 2000);
        ViewportFixture exact(1280, 800, 1024, 1024);
        QCOMPARE(large.viewport->GetImageSize(), QSize(1024, 1024));
        // Both fixtures have the same canvas, and the view of each is 1024×1024 after clipping.
        // Any change computed from the unclipped 3000×2000 size would make the exact comparisons
        // below differ.
        for (ViewportFixture* f : {&large, &exact}) {
            change(*f->viewport);
            f->viewport->Update();
        }
        QCOMPARE(large.viewport->GetViewportSize(), QSize(1024, 1024));
        QCOMPARE(large.viewport->GetTransform(), exact.viewport->GetTransform());
        QVERIFY(same_mapper(large.viewport->GetCanvasToViewport(), exact.viewport->GetCanvasToViewport()));
    }

    // The fit is expected to keep the whole canvas strictly inside the clipped 1024×1024 view. For
    // example, 0.96 × 1024/1280 gives a scale of 0.768, so the canvas is about 983 wide with about
    // 20 pixels on each side.
    void fitOnAWidgetLargerThanTheRenderImageStaysInside()
    {
        ViewportFixture f(1280, 800, 3000, 2000);
        Viewport& v = *f.viewport;
        v.FitToWindow();
        v.Update();
        const AffineTransformMapper m = v.GetCanvasToViewport();
        const Coord2d<float> topLeft = m.Map(0, 0);
        const Coord2d<float> bottomRight = m.Map(1280, 800);
        QVERIFY(topLeft.x > 0 && topLeft.y > 0);
        QVERIFY2(bottomRight.x < 1024 && bottomRight.y < 1024,
                 qPrintable(QString("right edge %1, bottom %2").arg(bottomRight.x).arg(bottomRight.y)));
    }

    // Fault: fitting an empty canvas divided by zero and left not-a-number in the view; fitting into
    // an empty view gave scale 0.
    void fitWithoutAnAreaKeepsTheView_data()
    {
        QTest::addColumn<QSize>("canvas");
        QTest::addColumn<QSize>("view");
        QTest::newRow("empty canvas") << QSize(0, 0) << QSize(200, 200);
        QTest::newRow("empty view") << QSize(100, 100) << QSize(0, 0);
        QTest::newRow("view without height") << QSize(100, 100) << QSize(200, 0);
    }
    void fitWithoutAnAreaKeepsTheView()
    {
        QFETCH(QSize, canvas);
        QFETCH(QSize, view);
        ViewportFixture f(canvas.width(), canvas.height(), view.width(), view.height());
        Viewport& v = *f.viewport;
        v.SetScale(2.0f);
        v.SetRotation(20.0f);
        v.Update();
        // Scale 2 and a turn of 20° make a fit easy to tell apart from a view that was left as it
        // was.
        const Transform2D before = v.GetTransform();
        v.FitToWindow();
        v.Update();
        QCOMPARE(v.GetTransform(), before);
        QVERIFY(finite_mapper(v.GetCanvasToViewport()));
        QVERIFY(finite_mapper(v.GetViewportToCanvas()));

        // With an area again the fit works as ever.
        f.canvas.SetSize(100, 100, 0);
        f.renderer.mWidth = 200;
        f.renderer.mHeight = 200;
        // Update must pick up the new canvas and renderer sizes before the fit is queued. The fit
        // scale is then 0.96 × 200/100 = 1.92, and the fit resets the angle from 20 to 0.
        v.Update();
        v.FitToWindow();
        v.Update();
        QCOMPARE(v.GetTransform().mScaleX, 1.92f);
        QCOMPARE(v.GetTransform().mAngle, 0.0f);
        QVERIFY(finite_mapper(v.GetViewportToCanvas()));
    }

    // Fault: not-a-number or infinite arguments (or ones whose result leaves the float range) went
    // into the view transform and its mappers.
    void unusableArgumentsLeaveTheView_data()
    {
        QTest::addColumn<ViewChange>("change");
        const float nan = std::nanf("");
        const float inf = std::numeric_limits<float>::infinity();
        const QLineF line(50, 50, 150, 50);
        QTest::newRow("scale nan") << ViewChange([=](Viewport& v) { v.SetScale(nan); });
        QTest::newRow("scale +inf") << ViewChange([=](Viewport& v) { v.SetScale(inf); });
        QTest::newRow("scale -inf") << ViewChange([=](Viewport& v) { v.SetScale(-inf); });
        QTest::newRow("scale at nan point")
            << ViewChange([=](Viewport& v) { v.SetScale(3.0f, Coord2d<float>(nan, 10)); });
        QTest::newRow("zoom at infinite point")
            << ViewChange([=](Viewport& v) { v.AddScale(1, Coord2d<float>(10, inf)); });
        QTest::newRow("angle nan") << ViewChange([=](Viewport& v) { v.SetRotation(nan); });
        QTest::newRow("angle -inf") << ViewChange([=](Viewport& v) { v.SetRotation(-inf); });
        QTest::newRow("gesture from nan")
            << ViewChange([=](Viewport& v) { v.GestureTransform(QLineF(nan, 0, 10, 0), line, false); });
        QTest::newRow("finished gesture to inf")
            << ViewChange([=](Viewport& v) { v.GestureTransform(line, QLineF(0, 0, inf, 0), true); });
        // Finite lines whose move no float offset holds.
        QTest::newRow("gesture beyond float")
            << ViewChange([=](Viewport& v) { v.GestureTransform(line, QLineF(1e39, 0, 2e39, 0), false); });
    }
    void unusableArgumentsLeaveTheView()
    {
        QFETCH(ViewChange, change);
        ViewportFixture f(100, 100, 200, 200);
        Viewport& v = *f.viewport;
        // Setting 0 makes the point arguments of SetScale and AddScale take effect.
        v.mZoomAtCenter = 0;
        v.SetScale(2.0f);
        // A scale, a turn and an offset that are all non-trivial make any partial change of the
        // view visible.
        v.SetRotation(10.0f);
        v.Move(7, 3, 0, 0);
        v.Update();
        const Transform2D before = v.GetTransform();
        const AffineTransformMapper toViewport = v.GetCanvasToViewport();
        const AffineTransformMapper toCanvas = v.GetViewportToCanvas();
        change(v);
        v.Update();
        QCOMPARE(v.GetTransform(), before);
        QVERIFY(same_mapper(v.GetCanvasToViewport(), toViewport));
        QVERIFY(same_mapper(v.GetViewportToCanvas(), toCanvas));
        // The view still takes ordinary changes.
        v.SetScale(4.0f);
        v.Update();
        QCOMPARE(scale_of(v), 4.0f);
        QVERIFY(finite_mapper(v.GetViewportToCanvas()));
    }

    void rotationSteps()
    {
        ViewportFixture f(100, 100, 300, 200);
        Viewport& v = *f.viewport;
        // Three steps give 30°, so each step is 10°.
        for (int i = 0; i < 3; ++i)
            v.AddRotation(1);
        v.Update();
        QCOMPARE(v.GetCanvasToViewport().angle, 30.0f);
        v.ResetRotation();
        v.Update();
        v.AddRotation(-40); // no wrapping
        v.Update();
        // A step of −40 is −400° from zero.
        QCOMPARE(v.GetTransform().mAngle, -400.0f);
        // Rotations turn about the canvas point under the viewport centre.
        const Coord2d<float> centre = v.GetViewportToCanvas().Map(150, 100);
        v.IncreaseRotation();
        v.Update();
        const Coord2d<float> still = v.GetCanvasToViewport().Map(centre);
        QVERIFY(std::fabs(still.x - 150) < 1e-3 && std::fabs(still.y - 100) < 1e-3);
    }

    void flipTwiceRestoresTheView()
    {
        ViewportFixture f(120, 80, 300, 200);
        Viewport& v = *f.viewport;
        v.SetScale(2.0f);
        v.Move(5, 9, 0, 0);
        v.Update();
        const Transform2D before = v.GetTransform();
        // (60, 40) is the centre of the 120×80 canvas.
        const Coord2d<float> centre = v.GetCanvasToViewport().Map(60, 40);
        v.Flip();
        v.Update();
        QCOMPARE(v.GetTransform().mFlipX, -1.0f);
        QVERIFY(v.GetCanvasToViewport().flags & AffineTransformMapper::FLIP);
        // The canvas centre keeps its place on the screen.
        const Coord2d<float> flipped = v.GetCanvasToViewport().Map(60, 40);
        QVERIFY(std::fabs(flipped.x - centre.x) < 1e-3);
        v.Flip();
        v.Update();
        const Transform2D after = v.GetTransform();
        QCOMPARE(after.mFlipX, 1.0f);
        // The comparison uses a tolerance because two flips can round the offset differently from
        // the original.
        QVERIFY(std::fabs(after.mOffsetX - before.mOffsetX) < 1e-3f);
        QVERIFY(std::fabs(after.mOffsetY - before.mOffsetY) < 1e-3f);
    }

    void fitLeavesFourPerCent()
    {
        // Fit scale is 0.96 × min(1000/1000, 1000/500) = 0.96. The canvas is then 960×480, centred
        // at offsets (1000−960)/2 = 20 and (1000−480)/2 = 260. The turn of 20° is reset.
        ViewportFixture f(1000, 500, 1000, 1000);
        Viewport& v = *f.viewport;
        v.SetRotation(20);
        v.FitToWindow();
        v.Update();
        const Transform2D t = v.GetTransform();
        QCOMPARE(t.mScaleX, 0.96f);
        QCOMPARE(t.mAngle, 0.0f);
        QVERIFY(std::fabs(t.mOffsetX - 20) < 1e-3f && std::fabs(t.mOffsetY - 260) < 1e-3f);

        v.SetScale(0.5f);
        // Both changes are applied in one Update. At scale 0.5 the 500×250 canvas centres at
        // offsets 250 and 375.
        v.FitToCenter();
        v.Update();
        QVERIFY(std::fabs(v.GetTransform().mOffsetX - 250) < 1e-3f);
        QVERIFY(std::fabs(v.GetTransform().mOffsetY - 375) < 1e-3f);
    }

    void panning()
    {
        ViewportFixture f(50, 50, 200, 200);
        Viewport& v = *f.viewport;
        v.Update();
        int changed = 0;
        v.AddTransformChangedCallback(
            any_thread(), [&] { ++changed; }, false);
        v.MovingStart();
        v.Update();
        QVERIFY(v.mMoving);
        // Starting a pan fires one callback by itself.
        QCOMPARE(changed, 1);
        QVERIFY(v.GetPendingBox().IsEmpty()); // starting to pan redraws nothing
        v.Move(30, 25, 10, 20);
        v.Update();
        // The offset is the first pair of Move's arguments minus the second: 30−10 = 20 and 25−20
        // = 5.
        QCOMPARE(v.GetTransform().mOffsetX, 20.0f);
        QCOMPARE(v.GetTransform().mOffsetY, 5.0f);
        v.MovingEnd();
        v.Update();
        QVERIFY(!v.mMoving);
        // The Move and MovingEnd each fire one more callback, on top of MovingStart.
        QCOMPARE(changed, 3);
    }

    void resize()
    {
        ViewportFixture f(50, 50, 200, 200);
        Viewport& v = *f.viewport;
        v.Update();
        int changed = 0, resized = 0;
        v.AddTransformChangedCallback(
            any_thread(), [&] { ++changed; }, false);
        v.AddResizedCallback(
            any_thread(), [&] { ++resized; }, false);
        const AffineTransformMapper before = v.GetCanvasToViewport();
        v.OnResize(150, 120, 0, 0);
        v.Update();
        QCOMPARE(v.GetViewportSize(), QSize(150, 120));
        QCOMPARE(changed, 1);
        QCOMPARE(resized, 1);
        // A resize with zero offsets leaves the canvas where it was on the screen, while both
        // callbacks fire once.
        QCOMPARE(v.GetCanvasToViewport().dx, before.dx);
        v.OnResize(150, 120, 6, -4);
        v.Update();
        // After this resize the offset is the last two arguments.
        QCOMPARE(v.GetTransform().mOffsetX, 6.0f);
        QCOMPARE(v.GetTransform().mOffsetY, -4.0f);
        // Larger than the render image: clipped.
        v.OnResize(5000, 120, 0, 0);
        v.Update();
        QCOMPARE(v.GetViewportSize().width(), v.GetImageSize().width());
    }

    void gesture_data()
    {
        QTest::addColumn<float>("viewAngle");
        QTest::addColumn<float>("finalAngle");
        QTest::newRow("44 snaps to 45") << 44.0f << 45.0f;
        QTest::newRow("30 stays") << 30.0f << 30.0f;
    }
    void gesture()
    {
        QFETCH(float, viewAngle);
        QFETCH(float, finalAngle);
        ViewportFixture f(100, 100, 200, 200);
        Viewport& v = *f.viewport;
        v.SetRotation(viewAngle);
        v.Update();
        const Transform2D before = v.GetTransform();
        const QLineF line(50, 50, 150, 50);
        // Equal start and end lines ask for no pan, zoom or turn, so any change of angle comes
        // from snapping. 1° from 45 snaps there, while 15° from it does not.
        v.GestureTransform(line, line, false);
        v.Update();
        QVERIFY(v.mGestureActive);
        QCOMPARE(v.GetTransform(), before); // a running gesture changes only the mappers
        QVERIFY(std::fabs(v.GetCanvasToViewport().angle - finalAngle) < 1e-4f);
        v.GestureTransform(line, line, true);
        v.Update();
        QVERIFY(!v.mGestureActive);
        // Finishing the gesture writes the snapped angle into the transform itself.
        QVERIFY(std::fabs(v.GetTransform().mAngle - finalAngle) < 1e-4f);
        QVERIFY(std::fabs(v.GetCanvasToViewport().angle - finalAngle) < 1e-4f);
        if (viewAngle == finalAngle)
            QVERIFY(std::fabs(v.GetTransform().mOffsetX - before.mOffsetX) < 1e-3f);
    }

    // Fault: a change asked from another thread while an update was applying the queue ran at once,
    // in the asking thread and without the viewport lock.
    void changesFromAnotherThreadWaitForTheirUpdate()
    {
        ViewportFixture f(50, 50, 200, 200);
        Viewport& v = *f.viewport;
        v.Update();
        // Updates run on this worker thread. The callback blocks the first update there while the
        // main thread asks for a change.
        WorkerThread updater;
        QSemaphore inside, release;
        std::atomic<int> changes{0};
        std::atomic<int> changesOutside{0};
        v.AddTransformChangedCallback(
            any_thread(),
            [&] {
                if (QThread::currentThread() != &updater.thread)
                    ++changesOutside;
                // Only the first callback blocks, so the second update runs through without
                // waiting.
                if (++changes == 1) {
                    inside.release();
                    release.acquire(); // hold the update inside its queue
                }
            },
            false);
        v.Move(1, 0, 0, 0);
        exec_in_thread(
            &updater.thread, [&] { v.Update(); }, false, "update");
        inside.acquire();
        // The changes count still being 1 right after this call shows that SetScale did not run at
        // once in the asking thread.
        v.SetScale(2.0f); // asked while the update applies the queue
        QCOMPARE(changes.load(), 1);
        release.release();
        std::atomic<bool> second{false};
        exec_in_thread(
            &updater.thread,
            [&] {
                v.Update();
                second = true;
            },
            false, "update");
        // QTRY_VERIFY polls while processing events until the flag is set or a timeout passes.
        QTRY_VERIFY(second);
        QCOMPARE(changes.load(), 2);
        // No callback ran outside the updater thread, so the scale change was applied only by the
        // second Update.
        QCOMPARE(changesOutside.load(), 0);
        QCOMPARE(scale_of(v), 2.0f);
    }
};

QTEST_MAIN(TestViewportViewChanges)
#include "test_viewport_view_changes.moc"
