/*
 * Checks the sampler that fills a buffer with random points around a centre. It covers the default
 * 500000-point buffer, how SetSize and SetCount turn a size into a count in whole groups of four,
 * and that ResetState repeats a fill exactly. It also checks that every point falls in a disk
 * around the centre. Points are stored in groups of eight floats, four x values followed by four y
 * values, and points_of and the disk test read that layout directly.
 */
#include "halvane/lightfield/random_point_sampler.h"

#include <QtTest>
#include <cstdint>
#include <vector>

namespace
{
// Copies the groups in use, mGroupCount groups of 8 floats; a 100 by 100 canvas gives 625 groups,
// so 5000 floats.
std::vector<float> points_of(RandomPointSampler const& s)
{
    return std::vector<float>(s.mpPoints, s.mpPoints + size_t(s.mGroupCount) * 8);
}
} // namespace

class TestRandomPointSampler : public QObject
{
    Q_OBJECT
private slots:
    void newSamplerHoldsZeroPoints()
    {
        RandomPointSampler s;
        // A new sampler holds the maximum of 500000 points in 125000 groups. Its buffer starts
        // 16-byte aligned, and all 1000000 floats (x and y for each point) start at zero.
        QCOMPARE(s.mPointCount, 500000);
        QCOMPARE(s.mGroupCount, 125000);
        QCOMPARE(s.mWidth, 0);
        QCOMPARE(s.mHeight, 0);
        QCOMPARE(reinterpret_cast<uintptr_t>(s.mpPoints) % 16, uintptr_t(0));
        for (int i = 0; i < 1000000; ++i)
            if (s.mpPoints[i] != 0.0f)
                QFAIL("a new point is not zero");
    }

    // A size gives a quarter of its pixels as points, rounded down to whole groups and capped at
    // 500000. 1280 by 720 is 921600 pixels, a quarter of which is 230400. 2000 by 1000 reaches the
    // cap exactly. A zero or negative side gives none.
    void countsForASize_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("points");
        QTest::newRow("100x100") << 100 << 100 << 2500;
        QTest::newRow("10x10") << 10 << 10 << 24; // 100 / 4 = 25, then 25 / 4 = 6 groups
        QTest::newRow("1280x720") << 1280 << 720 << 230400;
        QTest::newRow("2000x1000") << 2000 << 1000 << 500000;
        QTest::newRow("5000x5000") << 5000 << 5000 << 500000;
        QTest::newRow("50000x50000") << 50000 << 50000 << 500000; // product above 2^31
        QTest::newRow("0x100") << 0 << 100 << 0;
        QTest::newRow("-10x100") << -10 << 100 << 0;
    }
    void countsForASize()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, points);
        RandomPointSampler s;
        s.SetSize(width, height);
        QCOMPARE(s.mPointCount, points);
        QCOMPARE(s.mGroupCount, points / 4);
        QCOMPARE(s.mWidth, width);
        QCOMPARE(s.mHeight, height);
        // SetCount also rounds down to whole groups and caps. For 100 by 100, 2503 becomes 625
        // groups, so 2500 points.
        s.SetCount(points + 3); // counts go in whole groups too
        QCOMPARE(s.mPointCount, std::min(points + 3, 500000) / 4 * 4);
    }

    void knownFirstPoints()
    {
        RandomPointSampler s;
        // ResetState before the fill makes the first group come from the starting seeds, so these
        // exact values repeat on every run.
        s.ResetState();
        s.SetSize(100, 100);
        s.Fill(50.0f, 50.0f);
        // Group 0 holds x0..x3 then y0..y3.
        QCOMPARE(s.mpPoints[0], 21.3125f);
        QVERIFY(qAbs(s.mpPoints[4] - 41.27036f) < 1e-4f);
        QVERIFY(qAbs(s.mpPoints[1] - -22.18735f) < 1e-4f);
        QVERIFY(qAbs(s.mpPoints[5] - -12.12034f) < 1e-4f);
    }

    // The first eight points reject five pairs: 13 pairs of draws, so 26 generator steps.
    void firstTwoGroupsTakeThirteenPairs()
    {
        RandomPointSampler s;
        s.SetSize(100, 100);
        s.SetCount(8);
        s.Fill(50.0f, 50.0f);
        // The starting seeds, stepped by the same shift-and-xor rule 26 times. The sampler, which
        // was never reset, must end in the same three words, which also shows a new sampler starts
        // from these seeds.
        uint32_t x = 123456789u, y = 362436069u, z = 521288629u;
        for (int i = 0; i < 26; ++i) {
            x ^= x << 16;
            x ^= x >> 5;
            x ^= x << 1;
            const uint32_t t = x;
            x = y;
            y = z;
            z = t ^ x ^ y;
        }
        QCOMPARE(s.mState[0], x);
        QCOMPARE(s.mState[1], y);
        QCOMPARE(s.mState[2], z);
    }

    void resetRepeatsTheFill()
    {
        RandomPointSampler s;
        s.SetSize(321, 123);
        s.ResetState();
        s.Fill(160.5f, 61.5f);
        const std::vector<float> first = points_of(s);
        s.Fill(160.5f, 61.5f);
        QVERIFY(points_of(s) != first); // the generator carries on
        for (int i = 0; i < 3; ++i) {
            s.ResetState();
            s.Fill(160.5f, 61.5f);
            QVERIFY(points_of(s) == first);
        }
        RandomPointSampler other; // a new sampler starts from the same seeds
        other.SetSize(321, 123);
        other.Fill(160.5f, 61.5f);
        QVERIFY(points_of(other) == first);
    }

    void pointsLieInTheDisk()
    {
        RandomPointSampler s;
        s.SetSize(300, 200);
        // Fill takes no radius. The test bounds every point by 300 around the centre, with 0.01
        // percent slack for float rounding, and requires at least one point outside the 300 by 200
        // canvas.
        const float cx = 150.0f, cy = 100.0f, r = 300.0f;
        s.Fill(cx, cy);
        bool outsideCanvas = false;
        for (int g = 0; g < s.mGroupCount; ++g)
            for (int i = 0; i < 4; ++i) {
                const float x = s.mpPoints[8 * g + i];
                const float y = s.mpPoints[8 * g + 4 + i];
                const float a = x - cx, b = y - cy;
                QVERIFY(a * a + b * b <= r * r * 1.0001f);
                outsideCanvas = outsideCanvas || x < 0 || x >= 300 || y < 0 || y >= 200;
            }
        QVERIFY(outsideCanvas); // the disk reaches beyond the canvas
        // Groups beyond the count in use are not written.
        QCOMPARE(s.mpPoints[8 * s.mGroupCount], 0.0f);
    }

    // A 0 by 0 size leaves no groups, so Fill draws nothing and the generator's state stays as it
    // was.
    void noPointsNoFill()
    {
        RandomPointSampler s;
        s.SetSize(0, 0);
        const uint32_t before = s.mState[2];
        s.Fill(1.0f, 1.0f);
        QCOMPARE(s.mState[2], before);
    }
};

QTEST_APPLESS_MAIN(TestRandomPointSampler)
#include "test_random_point_sampler.moc"
