/*
 * Checks draw_gradient_pixmap. Without a fade, the preview has the requested size and is constant
 * down its height. With mTargetColor 1, its right end fades to black. Stops with zero alpha are
 * drawn over a transparent background.
 */
#include "common/painter/image/gradient.h"
#include "halvane/qt/colors/gradient_drawing.h"

#include <QImage>
#include <QPixmap>
#include <QtTest>

class TestGradientPixmap : public QObject
{
    Q_OBJECT
private slots:
    void pixmapIsThePreviewWithItsFade()
    {
        Gradient g(QColor(0, 0, 0, 0)); // the built-in ramp
        QPixmap const plain = draw_gradient_pixmap(g, QSize(40, 14));
        QCOMPARE(plain.size(), QSize(40, 14));
        QCOMPARE(plain.toImage().pixelColor(39, 13), plain.toImage().pixelColor(39, 0));

        g.mTargetColor = 1;
        QImage const faded = draw_gradient_pixmap(g, QSize(40, 14)).toImage();
        // With the fade on, the right end at mid-height is pure black, while the left end keeps
        // the lightness of the unfaded preview.
        QCOMPARE(faded.pixelColor(39, 7), QColor(Qt::black));
        QCOMPARE(faded.pixelColor(0, 7).lightness(), plain.toImage().pixelColor(0, 7).lightness());

        // Not opaque stops show over a transparent background, not over whatever memory held.
        for (int k = 0; k < 9; ++k)
            g.mColors[k].setAlpha(0);
        g.mTargetColor = 0;
        QImage const clear = draw_gradient_pixmap(g, QSize(8, 2)).toImage();
        for (int x = 0; x < 8; ++x)
            QCOMPARE(clear.pixelColor(x, 1).alpha(), 0);
    }
};

QTEST_MAIN(TestGradientPixmap)
#include "test_gradient_pixmap.moc"
