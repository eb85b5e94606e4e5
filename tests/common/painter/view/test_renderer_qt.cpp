/*
 * Checks the QPainter renderer by drawing into a white 40 x 40 QImage and reading its pixels back.
 * Sheet begins a QPainter on its image and hands it to a RendererQt; Finish ends the painter, so
 * that all drawing is complete before any pixel is inspected. Fractional coordinates come out as
 * whole pixels in these tests, and the last test shows that every drawing call returns without
 * effect while no painter is set.
 */
#include "common/painter/image/image.h"
#include "common/painter/view/renderer_qt.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QPainter>
#include <QPainterPath>
#include <QtTest>
#include <climits>

namespace
{
// A white 40 x 40 picture with a Qt renderer drawing on it.
struct Sheet
{
    Sheet()
        : image(40, 40, QImage::Format_ARGB32_Premultiplied)
    {
        image.fill(Qt::white);
        // The painter is begun before SetPainter, so the renderer always receives a painter that
        // is already active.
        painter.begin(&image);
        renderer.SetPainter(&painter);
    }
    QImage& Finish()
    {
        painter.end();
        return image;
    }
    bool IsWhite(int x, int y) const { return image.pixelColor(x, y) == QColor(Qt::white); }

    QImage image;
    QPainter painter;
    RendererQt renderer;
};
} // namespace

class TestRendererQt : public QObject
{
    Q_OBJECT
private slots:
    void sizeQueries()
    {
        RendererQt r;
        // The sizes are atomics, read with load, and both start at 0.
        QCOMPARE(r.mWidth.load(), 0);
        QCOMPARE(r.mHeight.load(), 0);
        r.Init();
        // The Qt renderer has no texture limit and reports INT_MAX.
        QCOMPARE(r.GetMaxTextureSize(), INT_MAX);
        const QRect desktop = QApplication::desktop()->geometry();
        QVERIFY(desktop.width() > 0);
        QCOMPARE(r.GetDesktopWidth(), desktop.width());
        QCOMPARE(r.GetDesktopHeight(), desktop.height());
        QCOMPARE(r.GetDevicePixelRatio(), QApplication::desktop()->devicePixelRatio());
    }

    void rectangleOutlinesWholePixels()
    {
        Sheet s;
        // The arguments are cut to integers: 10.7 → 10, 20.2 → 20, 5.9 → 5, 3.1 → 3. A one-pixel
        // outline of that rectangle covers x 10..15 and y 20..23, so 16 and 24 stay white.
        s.renderer.DrawRectangle(10.7f, 20.2f, 5.9f, 3.1f);
        s.Finish();
        // The integer rectangle (10, 20) of 5 x 3, outlined with a one-pixel pen.
        QVERIFY(!s.IsWhite(10, 20));
        QVERIFY(!s.IsWhite(15, 20));
        QVERIFY(!s.IsWhite(10, 23));
        QVERIFY(s.IsWhite(12, 21)); // inside
        QVERIFY(s.IsWhite(16, 20));
        QVERIFY(s.IsWhite(10, 24));
        QVERIFY(s.IsWhite(9, 20));
    }

    void pointsTakeTheirOwnColours()
    {
        Sheet s;
        RendererPoints points;
        // (3.9, 4.2) lands on pixel (3, 4) by the same truncation.
        points.mPoints = {{3.9f, 4.2f}, {30, 31}, {1, 1}};
        points.mColors = {ColorAuc(255, 0, 0, 255), ColorAuc(0, 0, 255, 255), ColorAuc(0, 255, 0, 255)};
        points.mCount = 2; // the third is not drawn
        s.renderer.DrawPoints(points);
        s.Finish();
        QCOMPARE(s.image.pixelColor(3, 4), QColor(255, 0, 0));
        QCOMPARE(s.image.pixelColor(30, 31), QColor(0, 0, 255));
        QVERIFY(s.IsWhite(1, 1));

        Sheet none;
        // A count of zero draws nothing, even though the points and colours are still filled.
        points.mCount = 0;
        none.renderer.DrawPoints(points);
        none.Finish();
        QCOMPARE(none.image.pixelColor(3, 4), QColor(Qt::white));
    }

    void setColorSetsThePen()
    {
        Sheet s;
        s.renderer.SetColor(10, 200, 30, 255);
        s.renderer.DrawRectangle(5, 5, 10, 10);
        s.Finish();
        QCOMPARE(s.image.pixelColor(5, 5), QColor(10, 200, 30));
    }

    void imageIsDrawnAtItsPosition()
    {
        Sheet s;
        Image image(3, 2);
        image.Clear(Image::Color(255, 0, 0, 255));
        // The image goes to the truncated position (7, 9); at 3 x 2 it covers x 7..9 and y 9..10.
        s.renderer.DrawImage(&image, 7.8f, 9.2f);
        s.Finish();
        QCOMPARE(s.image.pixelColor(7, 9), QColor(255, 0, 0));
        QCOMPARE(s.image.pixelColor(9, 10), QColor(255, 0, 0));
        QVERIFY(s.IsWhite(10, 10));
        QVERIFY(s.IsWhite(7, 11));
    }

    void polylineGoesThroughThePath()
    {
        Sheet s;
        QPainterPath path;
        s.renderer.SetPath(&path);
        // The points are added to the path that was set: three points give three elements, a move
        // followed by two lines.
        s.renderer.DrawPolyline({{2, 2}, {20, 2}, {20, 20}}, 0);
        s.Finish();
        QCOMPARE(path.elementCount(), 3);
        QVERIFY(!s.IsWhite(10, 2));
        QVERIFY(!s.IsWhite(20, 10));
    }

    void withoutPainterNothingIsDrawn()
    {
        RendererQt r;
        RendererPoints points;
        points.mPoints = {{1, 1}};
        points.mColors = {ColorAuc(1, 2, 3, 255)};
        points.mCount = 1;
        Image image(2, 2);
        r.DrawRectangle(0, 0, 5, 5);
        r.DrawPoints(points);
        r.DrawImage(&image, 0, 0);
        r.SetColor(1, 2, 3, 4);
        r.DrawPolyline({{0, 0}, {1, 1}}, 0);
        // The calls above each return without drawing, and the painter stays null.
        QVERIFY(!r.GetPainter());
    }
};

QTEST_MAIN(TestRendererQt)
#include "test_renderer_qt.moc"
