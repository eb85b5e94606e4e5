/*
 * Tests Canvas on its size texts in three units, fractional sizes, the sample factor, refusal of
 * sizes no int holds, the safe box under sampling, and lock names. It also covers change reports,
 * premultiplied clears, clears by pixel index, swapping, and reading the working size from another
 * thread under the canvas lock. Each test builds its own canvas and checks sizes, boxes or raw
 * pixels through the Image it owns.
 */
#include "common/painter/image/image.h"
#include "common/painter/image/image_one_frame.h"
#include "common/painter/view/canvas.h"

#include <QtTest>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>

// Lets BoundingBox<int> be a QTest data column and a QCOMPARE operand.
Q_DECLARE_METATYPE(BoundingBox<int>)

class TestCanvas : public QObject
{
    Q_OBJECT
private slots:
    // At 72 dpi, 1200 pixels are 1200 / 72 = 16.67 inches, and 16.67 x 2.54 = 42.33 cm.
    void sizeTexts_data()
    {
        QTest::addColumn<float>("width");
        QTest::addColumn<float>("height");
        QTest::addColumn<int>("margin");
        QTest::addColumn<QString>("pixels");
        QTest::addColumn<QString>("cm");
        QTest::addColumn<QString>("inches");
        QTest::newRow("1200x800") << 1200.0f << 800.0f << 0 << "1200 x 800 pixels"
                                  << "42.33 x 28.22 cm"
                                  << "16.67 x 11.11 inches";
        QTest::newRow("1920x1080") << 1920.0f << 1080.0f << 0 << "1920 x 1080 pixels"
                                   << "67.73 x 38.1 cm"
                                   << "26.67 x 15 inches";
        // Fractions count in the physical texts, whole pixels in the pixel text.
        QTest::newRow("800.5x600.4") << 800.5f << 600.4f << 0 << "801 x 600 pixels"
                                     << "28.24 x 21.18 cm"
                                     << "11.12 x 8.34 inches";
        // The safe band is not part of the artwork proper.
        QTest::newRow("margin 10") << 1000.0f << 700.0f << 10 << "980 x 680 pixels"
                                   << "34.57 x 23.99 cm"
                                   << "13.61 x 9.44 inches";
    }
    void sizeTexts()
    {
        QFETCH(float, width);
        QFETCH(float, height);
        QFETCH(int, margin);
        Canvas canvas(width, height, "");
        // SetSize resets the margin to 0, so the margin is set again after each SetSize below.
        canvas.SetSafeMargin(margin);
        QCOMPARE(canvas.GetDpi(), 72.0f);
        QFETCH(QString, pixels);
        QCOMPARE(canvas.GetSizeText(), pixels);
        canvas.SetSize(width, height, Canvas::Units::CENTIMETRES);
        canvas.SetSafeMargin(margin);
        QFETCH(QString, cm);
        QCOMPARE(canvas.GetSizeText(), cm);
        canvas.SetSize(width, height, Canvas::Units::INCHES);
        canvas.SetSafeMargin(margin);
        QFETCH(QString, inches);
        QCOMPARE(canvas.GetSizeText(), inches);
        // An int unit that names none of the three gives an empty text.
        canvas.SetSize(width, height, 3);
        QCOMPARE(canvas.GetSizeText(), QString());
    }

    // The allocation rounds 800.5 to 801 and 600.4 to 600. The artwork box ends at 799, and
    // GetArtworkWidth keeps 800.5 unrounded.
    void fractionalSizeAllocatesRoundedPixels()
    {
        Canvas canvas(800.5f, 600.4f, "");
        QCOMPARE(canvas.GetImage()->GetAllocatedWidth(), 801);
        QCOMPARE(canvas.GetImage()->GetAllocatedHeight(), 600);
        QCOMPARE(canvas.GetWidth(), 801);
        QCOMPARE(canvas.GetArtworkBoundingBox(), BoundingBox<int>(0, 0, 799, 599));
        QCOMPARE(canvas.GetArtworkWidth(), 800.5f);
    }

    void sampleFactorShrinksTheWorkingSizeOnly()
    {
        Canvas canvas(800.5f, 600.4f, "");
        // 801 / 2 and 600 / 2 give the 400 x 300 working size; the sampled width is 800.5 / 2 =
        // 400.25, and the size text still reports the artwork.
        canvas.SetSampleFactor(2.0f);
        QCOMPARE(canvas.GetWidth(), 400);
        QCOMPARE(canvas.GetHeight(), 300);
        QCOMPARE(canvas.GetBoundingBox(), BoundingBox<int>(0, 0, 399, 299));
        QCOMPARE(canvas.GetSampledWidth(), 400.25f);
        QCOMPARE(canvas.GetImage()->GetSampleFactor(), 2.0f);
        QCOMPARE(canvas.GetSizeText(), QString("801 x 600 pixels"));

        // A new size starts over: factor 1, margin 0, 72 dpi.
        canvas.SetSafeMargin(5);
        canvas.SetSize(100, 50, Canvas::Units::PIXELS);
        QCOMPARE(canvas.GetSampleFactor(), 1.0f);
        QCOMPARE(canvas.GetSafeMargin(), 0);
        QCOMPARE(canvas.GetWidth(), 100);
    }

    // Fault: sizes no int holds were wrapped into some other size (4294967808 became 512) and
    // not-a-number into 0.
    void setSizeRefusesSizesNoIntHolds_data()
    {
        QTest::addColumn<float>("width");
        QTest::addColumn<float>("height");
        const float nan = std::nanf("");
        const float inf = std::numeric_limits<float>::infinity();
        QTest::newRow("nan width") << nan << 100.0f;
        QTest::newRow("nan height") << 100.0f << nan;
        QTest::newRow("infinite width") << inf << 100.0f;
        QTest::newRow("negative infinite height") << 100.0f << -inf;
        // 4294967808 is 2^32 + 512.
        QTest::newRow("2^32 + 512 wide") << 4294967808.0f << 100.0f;
        QTest::newRow("2^31 high") << 1.0f << 2147483648.0f;
        QTest::newRow("-3e9 wide") << -3e9f << 1.0f;
        QTest::newRow("negative") << -5.0f << 10.0f;
    }
    // The canvas is first put in a state apart from its defaults (inches, margin 2, factor 2, one
    // coloured pixel), so each check after the throw shows one part unchanged. 30.4 inches
    // allocate 30 pixels, and factor 2 makes the working width 15.
    void setSizeRefusesSizesNoIntHolds()
    {
        QFETCH(float, width);
        QFETCH(float, height);
        Canvas canvas(30, 20, "");
        canvas.SetSize(30.4f, 20.0f, Canvas::Units::INCHES);
        canvas.SetSafeMargin(2);
        canvas.SetSampleFactor(2.0f);
        canvas.Clear(BoundingBox<int>(3, 4, 3, 4), ColorAuc(10, 20, 30, 255));
        Image const* image = canvas.GetImage();
        QVERIFY_EXCEPTION_THROWN(canvas.SetSize(width, height, Canvas::Units::PIXELS), std::invalid_argument);
        QCOMPARE(image->GetAllocatedWidth(), 30);
        QCOMPARE(image->GetAllocatedHeight(), 20);
        QCOMPARE(canvas.GetWidth(), 15);
        QCOMPARE(canvas.GetArtworkWidth(), 30.4f);
        QCOMPARE(canvas.GetSampleFactor(), 2.0f);
        QCOMPARE(canvas.GetSafeMargin(), 2);
        QCOMPARE(canvas.GetUnits(), int(Canvas::Units::INCHES));
        // The pixel cleared at (3, 4) still holds green 20, so the image was neither reallocated
        // nor cleared.
        QCOMPARE(int(image->GetColor(3, 4).g), 20);
        // Nothing is left half refused: the canvas takes a size again.
        canvas.SetSize(0.0f, 0.0f, Canvas::Units::PIXELS);
        QCOMPARE(image->GetAllocatedWidth(), 0);
        // A canvas made at such a size is refused too, and leaves nothing allocated (leak checker).
        QVERIFY_EXCEPTION_THROWN(Canvas(width, height, ""), std::invalid_argument);
    }

    // The margin is counted in artwork pixels: a sampled canvas holds it at its own scale, and the
    // box is the artwork at that scale (an 800 x 600 artwork inside a band of 70 at factor 4 is
    // 200 x 150 working pixels, not 95 x 45).
    void safeBoundingBox_data()
    {
        QTest::addColumn<QSize>("canvas");
        QTest::addColumn<int>("margin");
        QTest::addColumn<float>("factor");
        QTest::addColumn<BoundingBox<int>>("box");
        QTest::newRow("1000 x 700, band 10") << QSize(1000, 700) << 10 << 1.0f << BoundingBox<int>(10, 10, 989, 689);
        QTest::newRow("940 x 740, band 70, factor 1") << QSize(940, 740) << 70 << 1.0f
                                                      << BoundingBox<int>(70, 70, 869, 669);
        // At factor 2 the band of 70 becomes 35 and the 800 x 600 artwork becomes 400 x 300, so
        // the box runs from 35 to 434 and 35 to 334.
        QTest::newRow("factor 2") << QSize(940, 740) << 70 << 2.0f << BoundingBox<int>(35, 35, 434, 334);
        QTest::newRow("factor 3") << QSize(940, 740) << 70 << 3.0f << BoundingBox<int>(23, 23, 289, 222);
        QTest::newRow("factor 4") << QSize(940, 740) << 70 << 4.0f << BoundingBox<int>(17, 17, 216, 166);
        QTest::newRow("factor 8") << QSize(940, 740) << 70 << 8.0f << BoundingBox<int>(9, 9, 108, 83);
        // With no band, 100 / 3 and 50 / 3 give a 33 x 16 box.
        QTest::newRow("no band, factor 3") << QSize(100, 50) << 0 << 3.0f << BoundingBox<int>(0, 0, 32, 15);
    }
    void safeBoundingBox()
    {
        QFETCH(QSize, canvas);
        QFETCH(int, margin);
        QFETCH(float, factor);
        QFETCH(BoundingBox<int>, box);
        Canvas c(float(canvas.width()), float(canvas.height()), "");
        c.SetSafeMargin(margin);
        c.SetSampleFactor(factor);
        QCOMPARE(c.GetSafeBoundingBox(), box);
    }

    void lockIsNamedAfterTheCanvas()
    {
        Canvas main(4, 4, "");
        Canvas temp(4, 4, "Temp");
        // The canvas name goes between Canvas and Mutex in the lock's name.
        QCOMPARE(main.GetMutex().GetName(), QString("CanvasMutex"));
        QCOMPARE(temp.GetMutex().GetName(), QString("CanvasTempMutex"));
    }

    // SetSize reports one change covering the whole new 30 x 20 image.
    void setSizeReportsTheWholeImage()
    {
        Canvas canvas(4, 4, "");
        QVector<BoundingBox<int>> boxes;
        canvas.GetImage()->AddChangedCallback(
            any_thread(), [&](BoundingBox<int> b) { boxes.push_back(b); }, false);
        canvas.SetSize(30, 20, 0);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0], BoundingBox<int>(0, 0, 29, 19));
    }

    void clearWritesPremultipliedBytes_data()
    {
        QTest::addColumn<QColor>("straight");
        QTest::addColumn<QColor>("bytes"); // red, green, blue, alpha as stored
        // Each channel is multiplied by alpha / 255: 200 x 128 / 255 gives 100, and 255 x 128 /
        // 255 gives 128.
        QTest::newRow("white half") << QColor(255, 255, 255, 128) << QColor(128, 128, 128, 128);
        QTest::newRow("colour half") << QColor(200, 100, 10, 128) << QColor(100, 50, 5, 128);
        QTest::newRow("transparent") << QColor(255, 90, 30, 0) << QColor(0, 0, 0, 0);
        QTest::newRow("opaque") << QColor(17, 34, 51, 255) << QColor(17, 34, 51, 255);
    }
    void clearWritesPremultipliedBytes()
    {
        QFETCH(QColor, straight);
        QFETCH(QColor, bytes);
        Canvas canvas(6, 4, "");
        canvas.Clear(BoundingBox<int>(1, 1, 3, 2),
                     ColorAuc(straight.red(), straight.green(), straight.blue(), straight.alpha()));
        Image const* image = canvas.GetImage();
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 6; ++x) {
                const Image::Color c = image->GetColor(x, y);
                const bool inside = x >= 1 && x <= 3 && y >= 1 && y <= 2;
                // Pixels outside the cleared box stay fully transparent zeros.
                const QColor expected = inside ? bytes : QColor(0, 0, 0, 0);
                QCOMPARE(QColor(c.r, c.g, c.b, c.a), expected);
            }
        }
        // The raw byte order is blue, green, red, alpha.
        unsigned char const* p = image->GetPixels() + (1 * 6 + 1) * 4;
        QCOMPARE(int(p[0]), bytes.blue());
        QCOMPARE(int(p[2]), bytes.red());
        QVERIFY(!image->GetDirtyBox().IsEmpty()); // from SetSize; Clear itself reports nothing
    }

    void clearPixelsWritesListedIndices()
    {
        Canvas canvas(4, 2, "");
        // The list starts one slot before its first index; negative entries are passed over.
        int indices[] = {999, 0, -1, 5, -7, 7};
        ImageOneFrame_PixelsIndicesIterator it;
        it.mpBegin = indices;
        // mpLast points at the final entry, 7, so pixels 0, 5 and 7 take half white, stored
        // premultiplied as 128.
        it.mpLast = indices + 5;
        canvas.ClearPixels(&it, ColorAuc(255, 255, 255, 128));
        Image::Color const* c = canvas.GetImage()->GetColors();
        for (int i = 0; i < 8; ++i) {
            const bool listed = i == 0 || i == 5 || i == 7;
            QCOMPARE(int(c[i].a), listed ? 128 : 0);
            QCOMPARE(int(c[i].r), listed ? 128 : 0);
        }
        // A default iterator writes nothing: pixel 1 stays transparent.
        ImageOneFrame_PixelsIndicesIterator empty;
        canvas.ClearPixels(&empty, ColorAuc(1, 2, 3, 255));
        QCOMPARE(int(c[1].a), 0);
    }

    // Swap exchanges size, units, margin and pixels, while each canvas keeps its own Image object
    // and name; b ends up with a's red pixels at 10 x 8.
    void swapExchangesContentsNotIdentities()
    {
        Canvas a(10, 8, "A");
        Canvas b(3, 2, "B");
        b.SetSize(3, 2, Canvas::Units::INCHES);
        b.SetSafeMargin(1);
        a.Clear(a.GetBoundingBox(), ColorAuc(255, 0, 0, 255));
        Image* imageA = a.GetImage();
        a.Swap(b);
        QCOMPARE(a.GetImage(), imageA);
        QCOMPARE(a.GetWidth(), 3);
        QCOMPARE(a.GetUnits(), int(Canvas::Units::INCHES));
        QCOMPARE(a.GetSafeMargin(), 1);
        QCOMPARE(a.GetName(), QString("A"));
        QCOMPARE(b.GetWidth(), 10);
        QCOMPARE(int(b.GetImage()->GetColor(9, 7).r), 255);
    }

    // The viewport thread reads the working size under the canvas lock while the painter changes it.
    void sampleFactorChangesUnderTheLock()
    {
        Canvas canvas(64, 64, "");
        std::atomic<bool> stop{false};
        std::atomic<int> mismatches{0};
        // Each check holds the canvas lock, so any width not equal to 64 / factor means
        // SetSampleFactor let the width and the factor be seen apart.
        std::thread reader([&] {
            while (!stop) {
                QMutexLocker lock(canvas.GetMutex().GetMutex());
                if (canvas.GetWidth() != int(64 / canvas.GetSampleFactor()))
                    ++mismatches;
            }
        });
        // Alternates factors 1 and 2, 2000 times, while the reader checks.
        for (int i = 0; i < 2000; ++i)
            canvas.SetSampleFactor(i % 2 ? 2.0f : 1.0f);
        stop = true;
        reader.join();
        QCOMPARE(mismatches.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TestCanvas)
#include "test_canvas.moc"
