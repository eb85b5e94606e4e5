// The view transform of a changed box leaves the render image byte for byte as a transform of the
// whole canvas would, whatever the zoom, turn, sub-pixel offset and place of the box.
#include "viewport_fixture.h"

#include <QPainter>
#include <QtTest>
#include <cstring>

namespace
{
// Opaque pixels of every colour (the canvas is drawn in Source mode).
void fill_canvas(Canvas& canvas, unsigned seed)
{
    // Writes every allocated pixel, not only the canvas width and height, from a linear
    // congruential sequence. The same seed gives the same pixels, so seeds 1 and 2 give the test
    // two distinct fills.
    Image* image = canvas.GetImage();
    unsigned char* p = image->GetPixels();
    const int64_t n = int64_t(image->GetAllocatedWidth()) * image->GetAllocatedHeight();
    unsigned s = seed;
    for (int64_t i = 0; i < n; ++i) {
        // The state wraps modulo 2^32, which is defined for unsigned. The colour bytes come from
        // bit 8 upward and skip the low byte, whose bits repeat with short periods in such a
        // sequence.
        s = s * 214013u + 2531011u;
        p[4 * i + 0] = (unsigned char)(s >> 8);
        p[4 * i + 1] = (unsigned char)(s >> 16);
        p[4 * i + 2] = (unsigned char)(s >> 24);
        p[4 * i + 3] = 255;
    }
}

// The whole canvas transformed in one drawing onto the background colour.
QImage whole_frame(Viewport& v, Canvas& canvas)
{
    // The mapper, flags and sizes are read under the viewport's lock, so all of them come from one
    // applied state.
    QMutexLocker lock(v.GetMutex().GetMutex());
    Image* image = canvas.GetImage();
    const int w = canvas.GetWidth();
    const int h = canvas.GetHeight();
    const QImage source(image->GetPixels(), w, h, 4 * w, Image::GetQImageFormat());
    AffineTransformMapper const& m = v.mCanvasToViewport;
    // Qt multiplies row vectors, so the left factor acts first. It maps canvas coordinates to
    // allocated-image coordinates, which is the identity when both sizes match, and then the
    // canvas-to-viewport mapper places them in the view.
    const QTransform t = QTransform::fromScale(double(image->GetAllocatedWidth()) / w,
                                               double(image->GetAllocatedHeight()) / h) *
                         QTransform(m.m11, m.m12, 0.0, m.m21, m.m22, 0.0, m.dx, m.dy, 1.0);
    // The target is sized to the view, not the render image. It is filled first, so view pixels
    // that a turned or shrunken canvas leaves uncovered hold the background.
    QImage target(v.mViewportWidth, v.mViewportHeight, Image::GetQImageFormat());
    target.fill(v.GetBackgroundColor());
    QPainter painter(&target);
    const bool rotated = m.flags & AffineTransformMapper::ROTATION;
    // This repeats the choice the render path is expected to make. With a sample factor of 1,
    // smoothing holds below scale 2: the 0.73 and 1.61 rows are smooth, while the 3.3 row and the
    // moving 0.73 row are sharp.
    const bool smooth = !v.mMoving && !v.mGestureActive && 2.0f / canvas.GetSampleFactor() > m.scaleX;
    painter.setTransform(t);
    if (smooth)
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (rotated)
        painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const QRectF src(0, 0, w, h);
    painter.drawImage(src, source, src);
    return target;
}

QImage render_image(Viewport& v)
{
    // The render image can be wider than the view, so rows step by the image's own width. copy()
    // detaches the result from the viewport's buffer before the lock is released, so later updates
    // cannot change it.
    QMutexLocker lock(v.GetMutex().GetMutex());
    Image* image = v.mpRenderImage;
    return QImage(image->GetPixels(), v.mViewportWidth, v.mViewportHeight, 4 * image->GetWidth(),
                  Image::GetQImageFormat())
        .copy();
}
} // namespace

// Each row first checks a full update against a drawing of the whole canvas. It then replaces the
// pixels of one box and checks again, so a box update that redraws too few or too many view pixels
// shows up as a byte difference.
class TestViewportTransformPixels : public QObject
{
    Q_OBJECT
private slots:
    void boxUpdateMatchesTheWholeFrame_data()
    {
        QTest::addColumn<float>("scale");
        QTest::addColumn<float>("angle");
        QTest::addColumn<bool>("moving");
        QTest::addColumn<QRect>("box");
        QTest::addColumn<QSize>("view");
        const QRect middle(40, 30, 21, 17);
        const QSize small(200, 160);
        // Views large enough to be transformed by a team of threads, in bands of rows.
        const QSize large(1600, 1200);
        QTest::newRow("100%") << 1.0f << 0.0f << false << middle << small;
        QTest::newRow("zoomed out, smooth") << 0.73f << 0.0f << false << middle << small;
        QTest::newRow("zoomed in, smooth") << 1.61f << 0.0f << false << middle << small;
        QTest::newRow("zoomed in, sharp") << 3.3f << 0.0f << false << middle << small;
        QTest::newRow("zoomed out, moving") << 0.73f << 0.0f << true << middle << small;
        QTest::newRow("turned") << 1.2f << 27.0f << false << middle << small;
        QTest::newRow("turned, zoomed out") << 0.55f << -64.0f << false << middle << small;
        QTest::newRow("left edge") << 0.87f << 0.0f << false << QRect(0, 10, 9, 30) << small;
        QTest::newRow("bottom right corner") << 1.37f << 0.0f << false << QRect(100, 70, 20, 20) << small;
        QTest::newRow("turned, left edge") << 0.8f << 20.0f << false << QRect(0, 10, 9, 30) << small;
        QTest::newRow("turned, middle, 100%") << 1.0f << 90.0f << false << QRect(40, 30, 21, 17) << small;
        QTest::newRow("turned, zoomed in, the canvas covers the rows")
            << 4.0f << 30.0f << false << QRect(50, 40, 5, 5) << small;
        QTest::newRow("turned a little, zoomed in")
            << 2.2f << 3.0f << false << QRect(40, 30, 21, 17) << small;
        QTest::newRow("large, zoomed in, smooth") << 5.3f << 0.0f << false << QRect(30, 10, 40, 70) << large;
        QTest::newRow("large, a wide box at the left edge")
            << 4.0f << 0.0f << false << QRect(0, 5, 120, 85) << large;
        QTest::newRow("large, turned, the canvas covers the rows")
            << 9.0f << 15.0f << false << QRect(50, 40, 12, 12) << large;
        QTest::newRow("one pixel") << 0.91f << 0.0f << false << QRect(57, 44, 1, 1) << small;
    }
    void boxUpdateMatchesTheWholeFrame()
    {
        QFETCH(float, scale);
        QFETCH(float, angle);
        QFETCH(bool, moving);
        QFETCH(QRect, box);
        QFETCH(QSize, view);
        ViewportFixture f(120, 90, view.width(), view.height());
        fill_canvas(f.canvas, 1);
        Viewport& v = *f.viewport;
        // The canvas point (57, 43) at the view's centre, then zoomed about the centre: a sub-pixel
        // offset for most scales.
        v.Move(view.width() / 2 - 57, view.height() / 2 - 43, 0, 0);
        v.SetScale(scale);
        v.SetRotation(angle);
        if (moving)
            v.MovingStart();
        // This first comparison checks the full update on its own, so a failure at the second
        // comparison points to the box path.
        v.Update();
        QCOMPARE(render_image(v), whole_frame(v, f.canvas));

        // New pixels in the box only, reported as the layer manager reports them.
        Image* image = f.canvas.GetImage();
        Canvas other(120, 90, "");
        fill_canvas(other, 2);
        // QRect's bottom() and right() are inclusive, so the middle box copies rows 30 to 46 with
        // 84 bytes each. Both canvases are 120×90, so one row stride serves both.
        for (int y = box.top(); y <= box.bottom(); ++y)
            std::memcpy(image->GetPixels() + (int64_t(y) * image->GetAllocatedWidth() + box.left()) * 4,
                        other.GetImage()->GetPixels() +
                            (int64_t(y) * image->GetAllocatedWidth() + box.left()) * 4,
                        size_t(box.width()) * 4);
        // The corners are inclusive here too: the middle box reports (40, 30) to (60, 46).
        image->AddDirtyRect(box.left(), box.top(), box.right(), box.bottom());
        QCoreApplication::processEvents();
        v.Update();
        QCOMPARE(render_image(v), whole_frame(v, f.canvas));
    }
};

QTEST_MAIN(TestViewportTransformPixels)
#include "test_viewport_transform_pixels.moc"
