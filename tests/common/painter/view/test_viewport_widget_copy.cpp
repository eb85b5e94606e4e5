// The copy of the render image into the widget gives the same bytes as a plain copy that fills the
// whole paint rectangle, tiles the checkerboard and draws the picture over it, whatever the view.
#include "viewport_fixture.h"

#include <QPainter>
#include <QtTest>

namespace
{
// Builds the checkerboard tile: a 20 x 20 image whose 10 x 10 quarters alternate between two
// colours by the parity of x/10 + y/10; pixel (12, 3) gives 1 + 0 = 1.
QPixmap checker_pixmap()
{
    QImage image(20, 20, QImage::Format_ARGB32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            image.setPixel(x, y, ((x / 10 + y / 10) & 1) ? 0xff999999u : 0xff666666u);
    return QPixmap::fromImage(std::move(image));
}

// The copy drawn step by step over the whole paint rectangle.
void plain_copy(Viewport& v, QSize canvas, QPainter* painter, QRectF const& rect, bool checker,
                int clearAlpha)
{
    // The transform, view size and render image are read under the viewport lock, as RenderPixel
    // does in the fixture.
    QMutexLocker lock(v.GetMutex().GetMutex());
    AffineTransformMapper const& m = v.mCanvasToViewport;
    // Maps the canvas rectangle through the canvas-to-viewport transform, giving the axis-aligned
    // bounds of the possibly turned canvas in view coordinates.
    const QRectF c = QTransform(m.m11, m.m12, m.m21, m.m22, m.dx, m.dy)
                         .mapRect(QRectF(0.0, 0.0, canvas.width(), canvas.height()));
    const QRectF view(0.0, 0.0, v.mViewportWidth, v.mViewportHeight);
    // The picture is drawn only where the paint rectangle, the canvas bounds and the view overlap;
    // rect (-20, -10, 300, 200) in the 160 x 120 view gives at most (0, 0, 160, 120).
    const QRectF r = rect & c & view;
    // Edges are rounded to whole pixels and clamped to the view, so columns x0 to x1 - 1 and rows
    // y0 to y1 - 1 are taken; a left of 10.5 and a width of 80.5 round to 11 and 91.
    const int x0 = std::max(qRound(r.left()), 0);
    const int y0 = std::max(qRound(r.top()), 0);
    const int x1 = std::min(v.mViewportWidth, qRound(r.left() + r.width()));
    const int y1 = std::min(v.mViewportHeight, qRound(r.top() + r.height()));
    // Source mode makes the background replace the magenta the target starts with instead of
    // blending over it.
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    // The background covers the paint rectangle within the view, including parts outside the
    // canvas bounds.
    const QRectF clear = rect & view;
    if (!clear.isEmpty())
        painter->fillRect(clear, v.GetBackgroundColor());
    // The checkerboard is drawn only when asked for, when the canvas clear alpha is not 255, and
    // when some pixels remain.
    if (checker && clearAlpha != 255 && x1 > x0 && y1 > y0) {
        QBrush brush(checker_pixmap());
        QTransform pattern;
        // The pattern follows the transform's offset and angle but not its scale, so the tile
        // stays 20 pixels at every zoom.
        pattern.translate(m.dx, m.dy);
        pattern.rotate(m.angle);
        brush.setTransform(pattern);
        painter->setBrush(brush);
        painter->setPen(Qt::NoPen);
        // A QRect from two corner points includes both, hence x1 - 1 and y1 - 1 for the half-open
        // pixel range.
        painter->drawRect(QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1)));
        // Over the checkerboard the premultiplied picture blends in SourceOver; without it the
        // picture stays in Source mode and replaces the background.
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    if (x1 > x0 && y1 > y0) {
        Image* image = v.mpRenderImage;
        const int stride = image->GetWidth();
        // Wraps the render image from (x0, y0) using its width as the row step at 4 bytes a pixel;
        // with a width of 160, (11, 3) starts (3 x 160 + 11) x 4 = 1964 bytes in.
        const QImage part(image->GetPixels() + (int64_t(y0) * stride + x0) * 4, x1 - x0, y1 - y0, 4 * stride,
                          Image::GetQImageFormat());
        painter->drawImage(QPoint(x0, y0), part);
    }
}

// Premultiplied pixels of every alpha, so the picture blends over the checkerboard.
void fill_canvas(Canvas& canvas)
{
    // Fills the whole allocated canvas, not just its width and height, from a fixed seed, so every
    // run draws the same picture.
    Image* image = canvas.GetImage();
    unsigned char* p = image->GetPixels();
    const int64_t n = int64_t(image->GetAllocatedWidth()) * image->GetAllocatedHeight();
    unsigned s = 12345;
    for (int64_t i = 0; i < n; ++i) {
        s = s * 214013u + 2531011u;
        // Every seventh pixel is fully transparent; the others take their alpha from the top byte
        // of the state.
        const unsigned char a = (i % 7 == 0) ? 0 : (unsigned char)(s >> 24);
        // Each colour byte is scaled by alpha / 255 so it never exceeds alpha; a byte of 200 with
        // alpha 128 gives 200 x 128 / 255 = 100.
        p[4 * i + 0] = (unsigned char)(((s >> 8) & 0xff) * a / 255);
        p[4 * i + 1] = (unsigned char)(((s >> 16) & 0xff) * a / 255);
        p[4 * i + 2] = (unsigned char)((s & 0xff) * a / 255);
        p[4 * i + 3] = a;
    }
    // Reports the canvas as changed from (0, 0) to its inclusive last pixel.
    image->AddDirtyRect(0, 0, image->GetWidth() - 1, image->GetHeight() - 1);
}
} // namespace

class TestViewportWidgetCopy : public QObject
{
    Q_OBJECT
private slots:
    // Each row sets a zoom, a turn in degrees, the canvas clear alpha, whether the checkerboard is
    // wanted, and the paint rectangle in the 160 x 120 view.
    void sameBytesAsAPlainCopy_data()
    {
        QTest::addColumn<float>("scale");
        QTest::addColumn<float>("angle");
        QTest::addColumn<int>("clearAlpha");
        QTest::addColumn<bool>("checker");
        QTest::addColumn<QRectF>("rect");
        const QRectF whole(0, 0, 160, 120);
        QTest::newRow("100%, whole") << 1.0f << 0.0f << 0 << true << whole;
        // Alpha 255 covers the case where the checkerboard is asked for but skipped.
        QTest::newRow("100%, opaque canvas") << 1.0f << 0.0f << 255 << true << whole;
        QTest::newRow("zoomed out, no checkerboard") << 0.37f << 0.0f << 0 << false << whole;
        QTest::newRow("zoomed in, turned") << 2.5f << 33.0f << 0 << true << whole;
        QTest::newRow("zoomed out, turned") << 0.6f << -71.0f << 0 << true << whole;
        QTest::newRow("turned, a corner") << 1.3f << 12.0f << 0 << true << QRectF(100, 70, 60, 50);
        QTest::newRow("a band at the top edge") << 0.8f << 0.0f << 0 << true << QRectF(0, 0, 160, 9);
        QTest::newRow("beyond the view") << 1.7f << 5.0f << 0 << true << QRectF(-20, -10, 300, 200);
        QTest::newRow("off the pixel grid") << 0.9f << 45.0f << 0 << true << QRectF(10.5, 3.25, 80.5, 60.75);
        QTest::newRow("one pixel") << 1.1f << 0.0f << 0 << true << QRectF(50, 50, 1, 1);
    }
    void sameBytesAsAPlainCopy()
    {
        QFETCH(float, scale);
        QFETCH(float, angle);
        QFETCH(int, clearAlpha);
        QFETCH(bool, checker);
        QFETCH(QRectF, rect);
        // A canvas larger than the view: at 100% and above it covers the whole paint rectangle.
        ViewportFixture f(300, 220, 160, 120);
        fill_canvas(f.canvas);
        // plain_copy checks this clear alpha against 255 to decide on the checkerboard.
        f.canvas.GetImage()->SetClearColor(ColorAucPremultiplied(0, 0, 0, (unsigned char)clearAlpha));
        Viewport& v = *f.viewport;
        // The allocated size, which plain_copy maps to find the canvas bounds in the view.
        const QSize canvas(f.canvas.GetImage()->GetAllocatedWidth(),
                           f.canvas.GetImage()->GetAllocatedHeight());
        // A sub-pixel offset: the zoom about a point off the pixel grid.
        v.SetScale(scale, Coord2d<float>(41.3f, 27.7f));
        v.SetRotation(angle);
        v.Update();

        // Twice with the same view (the second may reuse what the first prepared), then after a move
        // and after a turn.
        for (int pass = 0; pass < 4; ++pass) {
            // Pass 2 moves the view and pass 3 turns it 10 degrees further; each change stays for
            // the passes after it.
            if (pass == 2)
                v.Move(7, 3, 0, 0);
            if (pass == 3)
                v.SetRotation(angle + 10.0f);
            // Update runs before both copies, so they read the same render image.
            v.Update();
            QImage ours(160, 120, QImage::Format_ARGB32_Premultiplied);
            QImage plain(160, 120, QImage::Format_ARGB32_Premultiplied);
            // Both targets start magenta, so a pixel written by one copy and left by the other
            // shows up in the compare.
            ours.fill(Qt::magenta);
            plain.fill(Qt::magenta);
            {
                // Each painter is closed by its block, finishing its drawing, before the images
                // are compared.
                QPainter p(&ours);
                v.CopyToWidget(&p, rect, checker);
            }
            {
                QPainter p(&plain);
                plain_copy(v, canvas, &p, rect, checker, clearAlpha);
            }
            // Comparing the images checks every pixel, so one differing byte fails the row.
            QCOMPARE(ours, plain);
        }
    }
};

QTEST_MAIN(TestViewportWidgetCopy)
#include "test_viewport_widget_copy.moc"
