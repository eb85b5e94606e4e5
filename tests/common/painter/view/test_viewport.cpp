/*
 * Checks Viewport, which renders the canvas through a Transform2D into a render image sized from
 * the desktop, and ViewportThread, which runs its updates on a thread of its own. Each test builds
 * a ViewportFixture holding a canvas, a fake renderer and a viewport, then follows one path:
 * canvas changes gather into a pending box, Update maps that box through the transform into the
 * render image, and CopyToWidget or CopyUpdatedToWidget paints that image with a QPainter. Several
 * tests run threads against each other to check that the render image and the canvas size are
 * touched only under their locks. Pixels are read through the fixture's RenderPixel.
 */
#include "common/painter/base/functor_call.h"
#include "common/painter/base/timer_statistics.h"
#include "common/painter/view/viewport_thread.h"
#include "support/fake_painter.h"
#include "support/thread_waits.h"
#include "support/worker_thread.h"
#include "viewport_fixture.h"

#include <QPainter>
#include <QtTest>
#include <thread>

namespace
{
// Compares the six affine entries of a viewport mapper with a QTransform, within 1e-4; the entry
// names match QTransform's.
bool same_matrix(AffineTransformMapper const& m, QTransform const& q)
{
    auto eq = [](float a, double b) { return std::fabs(double(a) - b) < 1e-4; };
    return eq(m.m11, q.m11()) && eq(m.m12, q.m12()) && eq(m.m21, q.m21()) && eq(m.m22, q.m22()) &&
           eq(m.dx, q.dx()) && eq(m.dy, q.dy());
}

QColor to_qcolor(Image::Color c)
{
    return QColor(c.r, c.g, c.b, c.a);
}
} // namespace

class TestViewport : public QObject
{
    Q_OBJECT
private slots:
    // ---- The viewport object ----

    void renderImageCoversTheDesktop_data()
    {
        QTest::addColumn<int>("desktopW");
        QTest::addColumn<int>("desktopH");
        QTest::addColumn<int>("maxTexture");
        QTest::addColumn<QSize>("image");
        // Each side grows to the next multiple of 256 strictly above the desktop, at least 1024
        // and at most the texture size. So 1920 → 2048 and 1080 → 1280, while 1280 → 1536 and 720
        // → 768, which is raised to 1024. An exact 2048 still grows to 2304, and with a 2000 limit
        // 2048 is cut to 2000.
        QTest::newRow("1920x1080") << 1920 << 1080 << 4096 << QSize(2048, 1280);
        QTest::newRow("1280x720") << 1280 << 720 << 4096 << QSize(1536, 1024);
        QTest::newRow("exact multiple grows") << 2048 << 256 << 4096 << QSize(2304, 1024);
        QTest::newRow("texture limit") << 1920 << 1080 << 2000 << QSize(2000, 1280);
        // The next multiple of 256 above the desktop is no int: it overflowed to a 1024 image.
        QTest::newRow("desktop near INT_MAX") << INT_MAX << INT_MAX - 255 << 4096 << QSize(4096, 4096);
    }
    void renderImageCoversTheDesktop()
    {
        ViewportFixture f;
        QVERIFY(f.settingsOk);
        QFETCH(int, desktopW);
        QFETCH(int, desktopH);
        QFETCH(int, maxTexture);
        QFETCH(QSize, image);
        FakeRenderer renderer;
        renderer.mDesktopWidth = desktopW;
        renderer.mDesktopHeight = desktopH;
        renderer.mMaxTextureSize = maxTexture;
        // The renderer is wider than every image in these rows but one, so the view width is
        // limited by the image.
        renderer.mWidth = 3000;
        renderer.mHeight = 300;
        Viewport viewport(&f.canvas, &renderer);
        QCOMPARE(viewport.GetImageSize(), image);
        QCOMPARE(viewport.mpRenderImage->GetWidth(), image.width());
        // The view never exceeds the image.
        QCOMPARE(viewport.GetViewportSize(), QSize(std::min(3000, image.width()), 300));
        // Cleared to the background colour.
        QCOMPARE(to_qcolor(viewport.mpRenderImage->GetColor(image.width() - 1, 0)), QColor(85, 85, 85, 255));
    }

    void renderImageOnlyGrows()
    {
        ViewportFixture f;
        Viewport& v = *f.viewport;
        // The fixture's own desktop gives the smallest image, 1024 square.
        QCOMPARE(v.GetImageSize(), QSize(1024, 1024));
        Image* before = v.mpRenderImage;
        f.renderer.mDesktopWidth = 400;
        // A smaller desktop keeps the very same image object.
        v.UpdateImageSize();
        QCOMPARE(v.mpRenderImage, before);
        f.renderer.mDesktopWidth = 1920; // wider only: the height stays the larger of old and new
        v.UpdateImageSize();
        // 1920 → 2048, while the height keeps its 1024.
        QCOMPARE(v.GetImageSize(), QSize(2048, 1024));
        // A new image means everything is pending.
        QCOMPARE(v.GetPendingBox(), f.canvas.GetBoundingBox());
    }

    // Fault: the image was replaced without the viewport lock while an update or a widget copy
    // could be reading it.
    void imageIsReplacedOnlyUnderTheLock()
    {
        ViewportFixture f;
        Viewport& v = *f.viewport;
        Image* before = v.mpRenderImage;
        f.renderer.mDesktopWidth = 3000;
        // The test thread holds the viewport mutex, as a copy to the widget would.
        v.GetMutex().Lock(); // a copy to the widget in progress
        std::atomic<bool> done{false};
        std::atomic<pid_t> resizing{0};
        std::thread resizer([&] {
            resizing = current_thread_id();
            v.UpdateImageSize();
            done = true;
        });
        // The replacement either finishes or sleeps on the lock.
        QVERIFY(QTest::qWaitFor([&] { return done || (resizing != 0 && waits_on_a_lock(resizing)); }, 20000));
        // While the lock is held, the resize has not finished and the image pointer is still the
        // old one.
        QVERIFY(!done);
        QCOMPARE(v.mpRenderImage, before);
        v.GetMutex().Unlock();
        resizer.join();
        // Once the lock is released, the resize completes: 3000 → 3072.
        QCOMPARE(v.GetImageSize().width(), 3072);
    }

    void preferences_data()
    {
        QTest::addColumn<QVariant>("opacity");
        QTest::addColumn<double>("alpha");
        // The alpha falls as the opacity rises; 150 clamps to alpha 0 and -10 to alpha 1.
        QTest::newRow("default") << QVariant() << 0.8;
        QTest::newRow("50") << QVariant("50") << 0.5;
        QTest::newRow("150 clamps") << QVariant("150") << 0.0;
        QTest::newRow("-10 clamps") << QVariant("-10") << 1.0;
    }
    void preferences()
    {
        ViewportFixture f;
        QFETCH(QVariant, opacity);
        QFETCH(double, alpha);
        {
            // Kept in its own block, so the settings object is gone before PreferencesChanged
            // reads the values.
            Settings s;
            if (opacity.isValid())
                s.setValue("safe_boundary/opacity", opacity);
            s.setValue("safe_boundary/color", "#102030");
        }
        f.viewport->PreferencesChanged();
        const QColor c = f.viewport->GetSafeBoundaryColor();
        QCOMPARE(c.name(), QString("#102030"));
        QVERIFY(std::fabs(c.alphaF() - alpha) < 0.003);
        QVERIFY(f.viewport->IsSafeBoundaryVisible());
        QCOMPARE(f.viewport->mZoomAtCenter.load(), 1);
    }

    void defaultsAndColours()
    {
        ViewportFixture f;
        Viewport& v = *f.viewport;
        QCOMPARE(v.GetBackgroundColor(), QColor(85, 85, 85, 255));
        QCOMPARE(v.GetSafeBoundaryColor().name(), QString("#666666"));
        QVERIFY(v.mTransform.IsIdentity());
        QCOMPARE(v.mCanvasToViewport.flags, 0);
        QCOMPARE(v.mCanvasToViewport.m11, 1.0f);
        QCOMPARE(Viewport::GetZoomLevels().size(), size_t(54));
        // The whole canvas is pending from the start.
        QCOMPARE(v.GetPendingBox(), f.canvas.GetBoundingBox());
    }

    void safeBoundaryVisibility()
    {
        ViewportFixture f;
        Viewport& v = *f.viewport;
        QVector<bool> seen;
        v.AddSafeBoundaryVisibleCallback(
            any_thread(), [&](bool b) { seen.push_back(b); }, true);
        QCOMPARE(seen, QVector<bool>{true});
        v.SetSafeBoundaryVisible(true);
        // Setting the value it already has calls nobody.
        QCOMPARE(seen.size(), 1);
        v.SetSafeBoundaryVisible(false);
        QCOMPARE(seen, (QVector<bool>{true, false}));
        {
            Settings s;
            s.setValue("safe_boundary/visible", "1");
        }
        // PreferencesChanged reads the visibility from the settings and reports the change from
        // false to true.
        v.PreferencesChanged();
        QCOMPARE(seen, (QVector<bool>{true, false, true}));
    }

    void callNowRunsInTheListenersThread()
    {
        ViewportFixture f;
        WorkerThread worker;
        int direct = 0;
        f.viewport->AddTransformChangedCallback(
            QThread::currentThread(), [&] { ++direct; }, true);
        // A listener in the calling thread is called directly, before AddTransformChangedCallback
        // returns.
        QCOMPARE(direct, 1);
        std::atomic<QThread*> posted{nullptr};
        f.viewport->AddResizedCallback(
            &worker.thread, [&] { posted = QThread::currentThread(); }, true);
        // A listener in another thread gets the call posted there; QTRY waits until the worker has
        // run it.
        QTRY_COMPARE(posted.load(), &worker.thread);
    }

    void canvasListenerCollectsChanges()
    {
        ViewportFixture f;
        Viewport& v = *f.viewport;
        v.Update();
        QVERIFY(v.GetPendingBox().IsEmpty());
        // Its right edge 4 lies left of its left edge 5, so the box is empty and is ignored.
        v.OnCanvasChanged(BoundingBox<int>(5, 5, 4, 9)); // empty
        QVERIFY(v.GetPendingBox().IsEmpty());
        f.Paint(BoundingBox<int>(10, 20, 12, 22), ColorAuc(255, 0, 0, 255));
        f.Paint(BoundingBox<int>(30, 5, 31, 6), ColorAuc(255, 0, 0, 255));
        // The two painted boxes unite to x 10..31 and y 5..22.
        QCOMPARE(v.GetPendingBox(), BoundingBox<int>(10, 5, 31, 22));
    }

    void viewportGoesBeforeTheCanvas()
    {
        ViewportFixture f;
        // Destroying the viewport first takes its listener off the canvas, so the paint that
        // follows calls nobody.
        f.viewport.reset();
        // The listener left with the viewport.
        f.Paint(BoundingBox<int>(0, 0, 3, 3), ColorAuc(1, 2, 3, 255));
        QCOMPARE(f.canvas.GetImage()->GetChangedCallbacks().GetCount(), 0);
    }

    // ---- Mappers ----

    void mappersFollowEveryViewChange_data()
    {
        QTest::addColumn<int>("change");
        QTest::newRow("scale") << 0;
        QTest::newRow("rotation") << 1;
        QTest::newRow("flip") << 2;
        QTest::newRow("move") << 3;
        QTest::newRow("fit") << 4;
        QTest::newRow("resize") << 5;
        QTest::newRow("gesture") << 6;
    }
    void mappersFollowEveryViewChange()
    {
        QFETCH(int, change);
        ViewportFixture f(120, 80, 300, 200);
        Viewport& v = *f.viewport;
        // Starts from scale 1.5 and a finished update, so each change applies to a transform that
        // is not the identity.
        v.SetScale(1.5f);
        v.Update();
        switch (change) {
        case 0:
            v.ZoomIn();
            break;
        case 1:
            v.AddRotation(2);
            break;
        case 2:
            v.Flip();
            break;
        case 3:
            v.Move(10, 20, 4, 4);
            break;
        case 4:
            v.FitToWindow();
            break;
        case 5:
            v.OnResize(300, 200, 7, -3);
            break;
        case 6:
            v.GestureTransform(QLineF(0, 0, 10, 0), QLineF(5, 5, 5, 25), false);
            break;
        }
        int changed = 0;
        v.AddTransformChangedCallback(
            any_thread(), [&] { ++changed; }, false);
        v.Update();
        QCOMPARE(changed, 1);

        Transform2D t = v.GetTransform();
        // During a gesture the mappers include the gesture on top of the stored transform, so the
        // expected transform is built again from the same lines and limits.
        if (change == 6) {
            QVERIFY(v.mGestureActive);
            Transform2D g;
            g.SetFromGesture(QLineF(0, 0, 10, 0), QLineF(5, 5, 5, 25), t.mScaleX, t.mScaleY, t.mAngle, 0.01f,
                             20, 0, 0);
            t.Compose(t, g);
        }
        const AffineTransformMapper m = v.GetCanvasToViewport();
        const AffineTransformMapper inv = v.GetViewportToCanvas();
        QVERIFY(same_matrix(m, t.ToQTransform(0)));
        QVERIFY(same_matrix(inv, t.ToInvertedQTransform(0)));
        QCOMPARE(m.angle, t.mAngle);
        // The inverse mapper carries the negated angle, the reciprocal scale and the same flips.
        QCOMPARE(inv.angle, -t.mAngle);
        QCOMPARE(m.scaleX, t.mScaleX);
        QCOMPARE(inv.scaleX, 1.0f / t.mScaleX);
        QCOMPARE(inv.flipX, t.mFlipX);
        // The expected flags: 1 for an offset, 2 for an angle, 4 for a scale other than 1, 8 for
        // any flip.
        int flags = 0;
        flags |= (t.mOffsetX != 0 || t.mOffsetY != 0) ? 1 : 0;
        flags |= t.mAngle != 0 ? 2 : 0;
        flags |= (t.mScaleX != 1 || t.mScaleY != 1) ? 4 : 0;
        flags |= (t.mFlipX < 0 || t.mFlipY < 0) ? 8 : 0;
        QCOMPARE(m.flags, flags);
        QCOMPARE(inv.flags, flags);
    }

    // Absurd pointer positions: the difference of two ints is no int, and a view moved that far
    // maps the canvas beyond any int.
    void farMovesStayDefined()
    {
        ViewportFixture f(100, 100, 200, 200);
        Viewport& v = *f.viewport;
        v.Update();
        f.Paint(BoundingBox<int>(40, 40, 60, 60), ColorAuc(255, 0, 0, 255));
        v.Update();
        const Transform2D before = v.GetTransform();
        v.Move(INT_MAX, INT_MIN, INT_MIN, INT_MAX);
        v.Update(); // draws nothing of the far canvas
        // The x offset moves by INT_MAX - INT_MIN = 4294967295, and the y offset by the negative
        // of that.
        QCOMPARE(v.GetTransform().mOffsetX - before.mOffsetX, float(4294967295.0));
        QCOMPARE(v.GetTransform().mOffsetY - before.mOffsetY, -float(4294967295.0));
        {
            QMutexLocker lock(v.GetMutex().GetMutex());
            // The render image is painted blue, so red at the centre below can come only from a
            // fresh redraw.
            v.mpRenderImage->Clear(Image::Color(0, 0, 255, 255));
        }
        v.Move(INT_MIN, INT_MAX, INT_MAX, INT_MIN);
        v.Update();
        // Back within a float's step of where it was: the canvas centre is drawn again.
        const AffineTransformMapper m = v.GetCanvasToViewport();
        // Maps the canvas centre (50, 50) through the mapper to find its pixel in the render
        // image.
        const int x = int(m.m11 * 50 + m.m21 * 50 + m.dx);
        const int y = int(m.m12 * 50 + m.m22 * 50 + m.dy);
        QVERIFY(x >= 0 && x < 200 && y >= 0 && y < 200);
        QCOMPARE(to_qcolor(f.RenderPixel(x, y)), QColor(255, 0, 0, 255));
    }

    // ---- Update ----

    void pendingBoxIsTransformedToTheWidget()
    {
        ViewportFixture f(100, 100, 300, 300);
        Viewport& v = *f.viewport;
        v.Update();
        // Scale 2 about the viewport centre (150, 150), whose canvas point is (150, 150).
        v.SetScale(2.0f);
        v.Update();
        const AffineTransformMapper m = v.GetCanvasToViewport();
        // Scaling by 2 about 150 gives dx = 150 - 2 × 150 = -150.
        QCOMPARE(m.dx, -150.0f);
        // Canvas x 80 maps to 2 × 80 - 150 = 10, and pixel 84 covers 168..169, which land on
        // 18..19.
        f.Paint(BoundingBox<int>(80, 90, 84, 94), ColorAuc(255, 0, 0, 255));
        v.Update();
        // Canvas (80..84, 90..94) lands on (10..19, 30..39) of the render image.
        QCOMPARE(to_qcolor(f.RenderPixel(10, 30)), QColor(255, 0, 0, 255));
        QCOMPARE(to_qcolor(f.RenderPixel(19, 39)), QColor(255, 0, 0, 255));
        QCOMPARE(to_qcolor(f.RenderPixel(9, 30)).red(),
                 0); // the canvas next to it: transparent, drawn opaque
        QCOMPARE(v.GetUpdatedRect(), QRectF(0, 0, 100, 100)); // united with the earlier full redraws
        QVERIFY(v.GetPendingBox().IsEmpty());
        // A timer entry exists once a transformed update has run.
        QVERIFY(v.GetTimerStatistics().GetEntry("viewport_transform"));
    }

    void emptyUpdateDrawsNothing()
    {
        ViewportFixture f;
        Viewport& v = *f.viewport;
        v.Update();
        const uint32_t count = v.GetTimerStatistics().GetEntry("viewport_transform")->count;
        v.Update();
        // An update with nothing pending does not run the transform, so the count stays the same.
        QCOMPARE(v.GetTimerStatistics().GetEntry("viewport_transform")->count, count);
    }

    void sampledCanvasIsScaledUp()
    {
        ViewportFixture f(100, 100, 200, 200);
        f.canvas.SetSampleFactor(2.0f); // 50 x 50 working pixels stand for 100 x 100
        Viewport& v = *f.viewport;
        // Working pixel (10, 10) stands for canvas pixels 20..21, so both of them turn green.
        f.Paint(BoundingBox<int>(10, 10, 10, 10), ColorAuc(0, 255, 0, 255));
        v.Update();
        QCOMPARE(to_qcolor(f.RenderPixel(20, 20)), QColor(0, 255, 0, 255));
        QCOMPARE(to_qcolor(f.RenderPixel(21, 21)), QColor(0, 255, 0, 255));
    }

    // Smoothing shows as grey between the black and white columns of a striped canvas.
    void smoothing_data()
    {
        QTest::addColumn<float>("scale");
        QTest::addColumn<bool>("moving");
        QTest::addColumn<bool>("smooth");
        QTest::newRow("1.5 smoothed") << 1.5f << false << true;
        QTest::newRow("3 not smoothed") << 3.0f << false << false;
        QTest::newRow("1.5 while panning") << 1.5f << true << false;
    }
    void smoothing()
    {
        QFETCH(float, scale);
        QFETCH(bool, moving);
        QFETCH(bool, smooth);
        ViewportFixture f(40, 40, 200, 200);
        // Columns alternate black and white, so any value between them on a row can come only from
        // smoothing.
        for (int x = 0; x < 40; ++x)
            f.canvas.Clear(BoundingBox<int>(x, 0, x, 39),
                           x % 2 ? ColorAuc(255, 255, 255, 255) : ColorAuc(0, 0, 0, 255));
        Viewport& v = *f.viewport;
        v.SetScale(scale);
        v.Update();
        const AffineTransformMapper scaled = v.GetCanvasToViewport();
        v.Move(10, 10, int(scaled.dx), int(scaled.dy)); // the canvas in view from about (10, 10)
        if (moving)
            v.MovingStart();
        v.Update();
        // Marking the whole canvas dirty makes the last Update redraw all of it in the final view.
        f.canvas.GetImage()->AddDirtyRect(0, 0, 39, 39);
        v.Update();
        const AffineTransformMapper m = v.GetCanvasToViewport();
        const int y = int(m.dy + 20 * scale);
        int greys = 0;
        // Scans one row through the middle of the canvas, skipping its edge, and counts the reds
        // strictly between 10 and 245 as grey.
        for (int x = int(m.dx) + 2; x < int(m.dx + 38 * scale); ++x) {
            const int r = f.RenderPixel(x, y).r;
            greys += (r > 10 && r < 245) ? 1 : 0;
        }
        QCOMPARE(greys > 0, smooth);
    }

    // With the band hidden only the artwork is drawn, at every sample factor: the band is left
    // out, the artwork's edge next to it is not.
    void hiddenSafeBandIsNotTransformed_data()
    {
        QTest::addColumn<int>("factor");
        QTest::newRow("factor 1") << 1;
        QTest::newRow("factor 2") << 2;
    }
    void hiddenSafeBandIsNotTransformed()
    {
        QFETCH(int, factor);
        ViewportFixture f(100, 100, 100, 100);
        f.canvas.SetSafeMargin(10);
        f.canvas.SetSampleFactor(float(factor));
        Viewport& v = *f.viewport;
        v.SetSafeBoundaryVisible(false);
        v.Update();
        // Boxes of canvas pixels 2 to 5 (in the band) and 12 to 15 (in the artwork), in working
        // pixels.
        auto working = [factor](int x0, int y0, int x1, int y1) {
            // Integer division: at factor 2, canvas 2..5 becomes working 1..2, and 12..15 becomes
            // 6..7.
            return BoundingBox<int>(x0 / factor, y0 / factor, x1 / factor, y1 / factor);
        };
        f.Paint(working(2, 50, 5, 53), ColorAuc(255, 0, 0, 255));
        f.Paint(working(12, 50, 15, 53), ColorAuc(0, 0, 255, 255));
        v.Update();
        QCOMPARE(int(f.RenderPixel(3, 51).r), 85); // still the background
        QCOMPARE(int(f.RenderPixel(13, 51).b), 255);
        v.SetSafeBoundaryVisible(true);
        // Once the band is shown, the same paint has to be drawn again before it reaches the
        // render image.
        f.Paint(working(2, 50, 5, 53), ColorAuc(255, 0, 0, 255));
        v.Update();
        QCOMPARE(f.RenderPixel(3, 51).r, 255);
    }

    void rendererResizeRedrawsEverything()
    {
        ViewportFixture f(50, 50, 100, 100);
        Viewport& v = *f.viewport;
        v.Update();
        QVERIFY(v.GetPendingBox().IsEmpty());
        f.renderer.mWidth = 120;
        f.canvas.Clear(f.canvas.GetBoundingBox(), ColorAuc(0, 0, 255, 255)); // unreported change
        v.Update();
        // The new renderer width makes Update redraw everything, so even the unreported blue
        // appears.
        QCOMPARE(v.GetViewportSize(), QSize(120, 100));
        QCOMPARE(f.RenderPixel(49, 49).b, 255);
    }

    void rotatedViewClearsTheVisibleAreaFirst()
    {
        ViewportFixture f(50, 50, 200, 200);
        Viewport& v = *f.viewport;
        v.Update();
        {
            QMutexLocker lock(v.GetMutex().GetMutex());
            v.mpRenderImage->Clear(Image::Color(255, 0, 0, 255)); // stale pixels
        }
        v.SetRotation(30);
        v.Update();
        // The corner lies outside the rotated 50 x 50 canvas and shows the background, not the
        // stale red.
        QCOMPARE(to_qcolor(f.RenderPixel(199, 199)), QColor(85, 85, 85, 255));
        // Unrotated, nothing is cleared first.
        v.SetRotation(0);
        v.Update();
        {
            QMutexLocker lock(v.GetMutex().GetMutex());
            v.mpRenderImage->Clear(Image::Color(255, 0, 0, 255));
        }
        // Moving by one pixel forces an update; without rotation nothing is cleared first, so the
        // stale red survives at the corner.
        v.Move(1, 0, 0, 0);
        v.Update();
        QCOMPARE(f.RenderPixel(199, 199).r, 255);
    }

    void copyToWidget_data()
    {
        QTest::addColumn<bool>("checkerboard");
        QTest::addColumn<int>("clearAlpha");
        QTest::addColumn<bool>("checkerShown");
        QTest::newRow("transparent canvas") << true << 0 << true;
        QTest::newRow("opaque canvas") << true << 255 << false;
        QTest::newRow("not asked") << false << 0 << false;
    }
    void copyToWidget()
    {
        QFETCH(bool, checkerboard);
        QFETCH(int, clearAlpha);
        QFETCH(bool, checkerShown);
        ViewportFixture f(60, 40, 100, 100);
        f.canvas.GetImage()->Clear(Image::Color(0, 0, 0, (unsigned char)clearAlpha));
        Viewport& v = *f.viewport;
        // Shifts the canvas origin to (10, 20) in the widget.
        v.Move(10, 20, 0, 0);
        v.Update();
        QImage widget(100, 100, QImage::Format_ARGB32_Premultiplied);
        widget.fill(Qt::magenta);
        QPainter painter(&widget);
        v.CopyToWidget(&painter, QRectF(0, 0, 100, 100), checkerboard);
        painter.end();
        // Outside the canvas: the background colour.
        QCOMPARE(widget.pixelColor(5, 5), QColor(85, 85, 85, 255));
        // Inside: the checkerboard, anchored at the canvas origin, through the transparent canvas, or
        // the canvas itself.
        const QColor inside = widget.pixelColor(10, 20);
        const QColor nextCell = widget.pixelColor(20, 20);
        if (checkerShown) {
            // (10, 20) and (20, 20) fall in neighbouring cells, grey 0x66 and grey 0x99.
            QCOMPARE(inside, QColor(0x66, 0x66, 0x66));
            QCOMPARE(nextCell, QColor(0x99, 0x99, 0x99));
        } else {
            // An opaque canvas, or a copy that asks for no checkerboard, shows the canvas colour
            // as it is.
            QCOMPARE(inside, QColor(0, 0, 0, clearAlpha));
        }
        QVERIFY(v.GetTimerStatistics().GetEntry("timer_copy_vp_to_widget"));
    }

    void copyUpdatedPaintsOnce()
    {
        ViewportFixture f(60, 40, 100, 100);
        Viewport& v = *f.viewport;
        v.Update();
        QImage widget(100, 100, QImage::Format_ARGB32_Premultiplied);
        widget.fill(Qt::magenta);
        QPainter painter(&widget);
        v.CopyUpdatedToWidget(&painter, QRectF(0, 0, 100, 100), false);
        QCOMPARE(widget.pixelColor(90, 90), QColor(85, 85, 85));
        QCOMPARE(widget.pixelColor(5, 5), QColor(0, 0, 0, 0)); // the transparent canvas
        widget.fill(Qt::magenta);
        v.CopyUpdatedToWidget(&painter, QRectF(0, 0, 100, 100), false);
        painter.end();
        // The second copy has no new update to paint, so the magenta stays everywhere.
        QCOMPARE(widget.pixelColor(5, 5), QColor(Qt::magenta));
        QCOMPARE(widget.pixelColor(90, 90), QColor(Qt::magenta));
    }

    void safeBoundaryDrawing()
    {
        ViewportFixture f(100, 100, 100, 100);
        f.canvas.SetSafeMargin(10);
        Viewport& v = *f.viewport;
        Image target(100, 100);
        v.DrawSafeBoundary(&target); // the whole canvas is pending
        // The band is translucent grey, the inside untouched apart from the boundary lines.
        QCOMPARE(int(target.GetColor(2, 50).a), 204);
        QCOMPARE(int(target.GetColor(50, 50).a), 0);
        // Column 10 is the boundary line itself, which is drawn.
        QVERIFY(target.GetColor(10, 50).a > 0);
    }

    // The canvas size that the widget copy maps is shared with the threads that resize the canvas and
    // update the view; every access holds a lock (the thread-sanitizer build checks it).
    void copiesWhileTheCanvasChanges()
    {
        ViewportFixture f(64, 48, 120, 100);
        Viewport& v = *f.viewport;
        std::atomic<bool> stop{false};
        std::thread painter([&] {
            for (int i = 0; i < 200; ++i)
                f.canvas.SetSize(i % 2 ? 64 : 80, 48, 0);
            stop = true;
        });
        QImage widget(120, 100, QImage::Format_ARGB32_Premultiplied);
        do {
            QPainter p(&widget);
            v.CopyToWidget(&p, QRectF(0, 0, 120, 100), true);
        } while (!stop);
        painter.join();
        QCoreApplication::processEvents(); // the canvas reports posted to the viewport's thread

        // And with the viewport thread updating meanwhile.
        WorkerThread updater;
        stop = false;
        std::thread painter2([&] {
            for (int i = 0; i < 60; ++i) {
                // The resize and the paint happen as one step for anyone else that takes the
                // canvas mutex.
                QMutexLocker lock(f.canvas.GetMutex().GetMutex());
                f.canvas.SetSize(i % 2 ? 64 : 80, 48, 0);
                f.Paint(BoundingBox<int>(1, 1, 20, 20), ColorAuc(255, 0, 0, 255));
            }
            stop = true;
        });
        while (!stop) {
            exec_in_thread(
                &updater.thread, [&] { v.Update(); }, false, "update");
            v.Move(1, 0, 0, 0);
            QPainter p(&widget);
            v.CopyToWidget(&p, QRectF(0, 0, 120, 100), true);
            p.end();
            QCoreApplication::processEvents();
        }
        painter2.join();
        std::atomic<bool> done{false};
        exec_in_thread(
            &updater.thread,
            [&] {
                v.Update();
                done = true;
            },
            false, "update");
        QTRY_VERIFY(done);
        QCoreApplication::processEvents();
        // The canvas resizes leave the render image at 1024 square.
        QCOMPARE(v.GetImageSize(), QSize(1024, 1024));
    }

    // ---- The viewport thread ----

    void viewportThreadStartsDrawsAndStops()
    {
        ViewportFixture f(50, 50, 100, 100);
        FakePainter painter;
        painter.mpViewport = f.viewport.get();
        painter.mpCanvas = &f.canvas;
        std::atomic<bool> resized{false};
        // The resized flag is shared with the thread, which reads it before posting work.
        ViewportThread thread(nullptr, &painter, &resized);
        QCOMPARE(thread.objectName(), QString("ViewportThread"));
        // Returns only once the thread is running, as the next check expects.
        thread.StartAndWait();
        QVERIFY(thread.isRunning());

        thread.Update();
        QTRY_VERIFY(f.viewport->GetPendingBox().IsEmpty());
        // The canvas is transparent, so red reads 0.
        QCOMPARE(f.RenderPixel(0, 0).r, 0);

        // While the widget has a resize to paint, nothing is posted.
        resized = true;
        {
            QMutexLocker lock(f.canvas.GetMutex().GetMutex());
            f.Paint(BoundingBox<int>(0, 0, 4, 4), ColorAuc(255, 0, 0, 255));
        }
        thread.Update();
        std::atomic<bool> drained{false};
        // The marker is queued behind the update in the thread's event queue, so once it has run,
        // the update has had its turn.
        exec_in_thread(
            &thread, [&] { drained = true; }, false, "marker");
        QTRY_VERIFY(drained);
        QVERIFY(!f.viewport->GetPendingBox().IsEmpty());

        // Nor before the painter has an artwork.
        resized = false;
        painter.mArtworkInitialized = false;
        thread.Update();
        drained = false;
        exec_in_thread(
            &thread, [&] { drained = true; }, false, "marker");
        QTRY_VERIFY(drained);
        QVERIFY(!f.viewport->GetPendingBox().IsEmpty());

        painter.mArtworkInitialized = true;
        thread.Update();
        QTRY_COMPARE(int(f.RenderPixel(2, 2).r), 255);

        thread.quit();
        // quit ends the thread's event loop; wait gives it up to 10 s to finish.
        QVERIFY(thread.wait(10000));
    }
};

QTEST_MAIN(TestViewport)
#include "test_viewport.moc"
