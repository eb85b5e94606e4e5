/*
 * Qt Test cases for PolygonFiller, which deposits a quadrilateral's weight into an
 * ImageOneFrameVelk and lists each touched pixel once. In intensity mode the weight goes into
 * per-pixel hit counts; in colour mode it goes into colour-sum records. Target bundles the palette
 * and the image, with helpers that read back one pixel, the total weight and the number of listed
 * pixels. The cases cover exact and fractional squares, target borders, degenerate and non-finite
 * corners, tiling, colour records, the clipping of long quads and many threads filling one image.
 * They also cover the debug helpers write_ppm, dump_polygons_buf and polygon_diameter.
 */
#include "common/painter/image/image_one_frame_velk.h"
#include "common/painter/image/palette.h"
#include "common/painter/strand/polygon_filler.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <limits>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace
{
struct Target
{
    // palette is declared before image, so it is constructed first and its address is already
    // valid when image is built from it.
    Palette palette;
    ImageOneFrameVelk image;
    Target(int w, int h)
        : image(w, h, &palette)
    {
        image.SetMixMode(ImageOneFrameMixMode::INTENSITY);
    }
    // Hit counts are row-major: pixel (x, y) is entry y * mWidth + x.
    uint32_t At(int x, int y) { return image.GetHitCounts()[y * image.mWidth + x]; }
    uint64_t Total()
    {
        uint64_t s = 0;
        for (int i = 0; i < image.mWidth * image.mHeight; ++i)
            s += image.GetHitCounts()[i];
        return s;
    }
    // The pixel list is read from entry 1 on, so the count less one is the number of listed
    // pixels.
    int Listed() { return image.mPixelsIndicesCount - 1; }
};

// The corners go (x, y), (x + side, y), (x + side, y + side), (x, y + side), in order around the
// square.
void square(PolygonFiller& f, Target& t, float x, float y, float side)
{
    f.Fill(&t.image, x, y, x + side, y, x + side, y + side, x, y + side, 2, nullptr);
}
} // namespace

class TestPolygonFiller : public QObject
{
    Q_OBJECT
private slots:
    void squares_data()
    {
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("side");
        QTest::addColumn<double>("total");
        QTest::addColumn<double>("tolerance");
        // The unit square and the 2-by-2 square both total 65280, so a larger square spreads the
        // same weight over more pixels.
        QTest::newRow("unit") << 10.0f << 1.0f << 65280.0 << 0.0;
        QTest::newRow("2 x 2") << 10.0f << 2.0f << 65280.0 << 0.0;
        // A half-pixel square lying inside pixel (10, 10) is expected to give half that total,
        // within 2 percent.
        QTest::newRow("area 0.25") << 10.25f << 0.5f << 65280.0 * 0.5 << 0.02;
        // This square ends exactly at the target's edge at 40.
        QTest::newRow("far corner of the target") << 38.0f << 2.0f << 65280.0 << 0.0;
    }
    void squares()
    {
        QFETCH(float, x);
        QFETCH(float, side);
        QFETCH(double, total);
        QFETCH(double, tolerance);
        Target t(40, 40);
        PolygonFiller f;
        square(f, t, x, x, side);
        const double got = double(t.Total());
        QVERIFY2(std::fabs(got - total) <= total * tolerance, qPrintable(QString::number(got)));
        if (side == 1.0f)
            QCOMPARE(t.At(10, 10), 65280u);
        // A side-2 square covers four pixels; the other squares each lie inside one pixel.
        QCOMPARE(t.Listed(), side == 2.0f ? 4 : 1);
    }

    // The last column and row of the target take weight like any other.
    void lastColumnAndRow()
    {
        Target t(40, 30);
        PolygonFiller f;
        square(f, t, 39.0f, 29.0f, 1.0f);
        QCOMPARE(t.At(39, 29), 65280u);
        // x 40 is the first column past a width of 40.
        square(f, t, 40.0f, 10.0f, 1.0f); // outside: dropped
        QCOMPARE(t.Listed(), 1);
    }

    // Quadrilaterals that cover nothing deposit nothing (their weight per pixel has no bound).
    void degenerateQuad_data()
    {
        QTest::addColumn<QVector<float>>("corners");
        float const inf = std::numeric_limits<float>::infinity();
        float const nan = std::numeric_limits<float>::quiet_NaN();
        QTest::newRow("on one line") << QVector<float>{5, 5, 10, 10, 15, 15, 20, 20};
        QTest::newRow("one point") << QVector<float>{12, 12, 12, 12, 12, 12, 12, 12};
        QTest::newRow("a corner at infinity") << QVector<float>{5, 5, inf, 5, 20, 20, 5, 20};
        QTest::newRow("a corner not a number") << QVector<float>{nan, 5, 20, 5, 20, 20, 5, 20};
    }
    void degenerateQuad()
    {
        QFETCH(QVector<float>, corners);
        Target t(40, 40);
        PolygonFiller f;
        float const* c = corners.constData();
        f.Fill(&t.image, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], 2, nullptr);
        QCOMPARE(t.Total(), uint64_t(0));
        QCOMPARE(t.Listed(), 0);
    }

    void tiling()
    {
        Target t(40, 40);
        t.image.mTiling = true;
        t.image.mDrawingBox = BoundingBox<int>(0, 0, 19, 19);
        t.image.mDrawingBoxWidth = 20;
        t.image.mDrawingBoxHeight = 20;
        PolygonFiller f;
        // With tiling in the 20-by-20 drawing box, the square at (25, -3) wraps to (5, 17): 25 -
        // 20 gives 5 and -3 + 20 gives 17.
        square(f, t, 25.0f, -3.0f, 1.0f);
        QCOMPARE(t.At(5, 17), 65280u);
        QCOMPARE(t.Listed(), 1);
    }

    void colourRecords()
    {
        Target t(20, 20);
        t.image.SetMixMode(ImageOneFrameMixMode::COLOR);
        PolygonFiller f;
        const unsigned char colour[3] = {10, 20, 30}; // b g r
        f.Fill(&t.image, 4, 4, 5, 4, 5, 5, 4, 5, 1, colour);
        f.Fill(&t.image, 4, 4, 5, 4, 5, 5, 4, 5, 1, colour);
        QCOMPARE(t.Listed(), 1);
        // In colour mode the hit count holds an index into the colour sums, and 1 is the first
        // record.
        const int entry = int(t.At(4, 4));
        QCOMPARE(entry, 1);
        ImageOneFrameVelk::ColorSum const& s = t.image.GetColorSums()[entry];
        // Two fills of the same pixel double the weight. Each channel sum is that weight times the
        // channel value: 30 for red and 10 for blue.
        QCOMPARE(s.count, 2u * 65280u);
        QCOMPARE(s.red, 2u * 65280u * 30u);
        QCOMPARE(s.blue, 2u * 65280u * 10u);
    }

    void quadsCutAtTheScratchBorder()
    {
        Target t(1000, 40);
        PolygonFiller f;
        // From x 10 to 410: everything beyond 300 pixels from the first corner is cut off.
        f.Fill(&t.image, 10, 10, 410, 10, 410, 11, 10, 11, 2, nullptr);
        // Pixel 300 is 290 past the first corner and gets weight. Pixel 320 is 310 past it and
        // gets none.
        QVERIFY(t.At(300, 10) > 0);
        QCOMPARE(t.At(320, 10), 0u);
    }

    // Fillers made at once on many threads, filling one target in intensity mode: each pixel is
    // listed once and holds the sum of every thread's weight.
    void threadsShareOneTarget()
    {
        Target t(64, 64);
        std::vector<std::thread> threads;
        const int count = 8;
        for (int k = 0; k < count; ++k) {
            threads.emplace_back([&t]() {
                // Each thread builds its own filler and fills the same 40-by-40 square 50 times.
                PolygonFiller f;
                for (int i = 0; i < 50; ++i)
                    square(f, t, 3.0f, 3.0f, 40.0f);
            });
        }
        for (std::thread& th : threads)
            th.join();
        // All 1600 pixels of the square are listed, and the set check finds no pixel listed twice.
        QCOMPARE(t.Listed(), 40 * 40);
        std::set<int> seen;
        for (int k = 1; k <= t.Listed(); ++k)
            QVERIFY(seen.insert(t.image.GetPixelsIndices()[k]).second);
        // This is one pixel's weight from one fill of an area of 1600; the pixel then holds that
        // times 400 fills.
        const uint32_t one = uint32_t(int(255.0f * (1.0f / 1600.0f * 256.0f)));
        QCOMPARE(t.At(20, 20), one * uint32_t(count * 50));
    }

    void debugAids()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("a.ppm");
        const unsigned char rgb[18] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
        // A 2-by-3 image is written as the header text followed by its 18 bytes.
        write_ppm(path.toLocal8Bit().constData(), rgb, 2, 3);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QCOMPARE(bytes.left(11), QByteArray("P6 2 3 255 "));
        QCOMPARE(bytes.size(), 11 + 18);
        // No file appears when the directory does not exist.
        write_ppm(dir.filePath("missing/b.ppm").toLocal8Bit().constData(), rgb, 2, 3);
        QVERIFY(!QFile::exists(dir.filePath("missing/b.ppm")));

        const QString old = QDir::currentPath();
        // dump_polygons_buf writes polygons_buf.out into the current directory, so the test moves
        // into the temporary one and restores the old directory before checking.
        QDir::setCurrent(dir.path());
        polygons_buf[1][2] = 0.5f;
        dump_polygons_buf();
        QDir::setCurrent(old);
        // The dump also zeros the buffer.
        QCOMPARE(polygons_buf[1][2], 0.0f);
        QFile dump(dir.filePath("polygons_buf.out"));
        QVERIFY(dump.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = dump.readAll().split('\n');
        QCOMPARE(lines.size(), 601);
        QCOMPARE(lines[1].split(' ').size(), 801);
        // Row 1 holds the 0.5 set at column 2.
        QVERIFY(lines[1].startsWith("0 0 0.5 0 "));

        QCOMPARE(polygon_diameter({}), 0.0f);
        // 5 is the distance of the farthest pair, (0, 0) and (3, 4). An empty list gives 0.
        QCOMPARE(polygon_diameter({{0, 0}, {3, 4}, {1, 1}}), 5.0f);
    }
};

QTEST_GUILESS_MAIN(TestPolygonFiller)
#include "test_polygon_filler.moc"
