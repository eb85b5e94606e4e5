/*
 * Qt Test cases for the Strings strand simulation and its StringVec state. A Strings keeps four
 * StringVec states: Step changes index 3, and PushHistory copies index 3 to index 2.
 * ReadParameters brings table values such as PART_NUM and DIST_Z into members, and
 * RandomizeStrands draws the masses from mSeed. The cases cover defaults, counts that follow
 * PART_NUM from another thread, reproducible masses, a pointer lying on a strand, Step and Update,
 * the follow modes, slot-wise transforms, bounding boxes, equality and copies through an
 * AffineTransformMapper.
 */
#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/base/random.h"
#include "common/painter/strand/string_vec.h"
#include "common/painter/strand/strings.h"

#include <QtTest>
#include <cmath>
#include <thread>

namespace
{
using Ids = StringsParameterIds;

// Sums a field over all SLOTS slots, not just the first count, and scales the sum by a fixed
// factor; followModes uses the result as the mean.
float mean(float const* v)
{
    float s = 0.0f;
    for (int i = 0; i < StringVec::SLOTS; ++i)
        s += v[i];
    return s * 0.003322259f;
}

// Fills every slot with varied positions and velocities and with distinct masses 1 + i.
void spread(StringVec& s)
{
    for (int i = 0; i < StringVec::SLOTS; ++i) {
        s.x[i] = float(i % 17) * 3.0f - 20.0f;
        s.y[i] = float(i % 11) * 2.0f + 5.0f;
        s.vx[i] = float(i % 5) - 2.0f;
        s.vy[i] = float(i % 7) - 3.0f;
        s.m[i] = 1.0f + float(i);
    }
}
} // namespace

class TestStrings : public QObject
{
    Q_OBJECT
private slots:
    void newSimulation()
    {
        Mouse mouse;
        Strings s(&mouse);
        for (int k = 0; k < 4; ++k) {
            // A new Strings starts with count 100 in all four states and with zero positions and
            // masses in every slot.
            QCOMPARE(s.mStates[k].count, 100);
            for (int i = 0; i < Strings::SLOTS; ++i) {
                QCOMPARE(s.mStates[k].x[i], 0.0f);
                QCOMPARE(s.mStates[k].m[i], 0.0f);
            }
        }
        QCOMPARE(s.mSeed, 123);
        QCOMPARE(s.mPartNum, 100);
        QCOMPARE(s.mDistZ, 90.0f);
        QCOMPARE(s.mVelInf, 0.2f);
    }

    // The counts follow PART_NUM whichever thread sets it; the masses come out the same.
    void countsFollowPartNumFromAnyThread()
    {
        Mouse mouse;
        Strings s(&mouse);
        s.ReadParameters();
        s.RandomizeStrands();
        float before[Strings::SLOTS];
        std::copy(s.mStates[3].m, s.mStates[3].m + Strings::SLOTS, before);
        std::thread other([&s]() { s.mParameters.GetInt(Ids::PART_NUM)->SetValue(37); });
        other.join();
        // The counts have changed as soon as the other thread is joined, before any ReadParameters
        // call.
        for (int k = 0; k < 4; ++k)
            QCOMPARE(s.mStates[k].count, 37);
        s.ReadParameters();
        // mPartNum picks up the new value only through ReadParameters.
        QCOMPARE(s.mPartNum, 37);
        for (int i = 0; i < Strings::SLOTS; ++i)
            QCOMPARE(s.mStates[3].m[i], before[i]);
    }

    void sameSeedSameMasses()
    {
        Mouse mouse;
        Strings a(&mouse);
        Strings b(&mouse);
        a.mParameters.GetFloat(Ids::RANDD)->SetValue(40.0f);
        b.mParameters.GetFloat(Ids::RANDD)->SetValue(40.0f);
        a.ReadParameters();
        b.ReadParameters();
        a.mSeed = b.mSeed = 77;
        // The shared generator is seeded differently and advanced once between the two calls.
        // Equal masses show that RandomizeStrands reseeds from mSeed.
        srand15(5);
        a.RandomizeStrands();
        rand15();
        b.RandomizeStrands();
        bool spreadSeen = false;
        for (int i = 0; i < Strings::SLOTS; ++i) {
            QCOMPARE(a.mStates[3].m[i], b.mStates[3].m[i]);
            // At least one mass must differ from 50 + (i + 1).
            spreadSeen |= a.mStates[3].m[i] != 50.0f + float(i + 1);
        }
        QVERIFY(spreadSeen);
        // The draw is the per-thread 15-bit generator's, seeded with the seed.
        srand15(77);
        // The first mass comes from the first draw: 51 + 40 * draw / 32768, where 40 is the RANDD
        // set above.
        const float first = (50.0f + 1.0f) + 40.0f * (1.0f / 32768.0f) * float(rand15());
        QCOMPARE(a.mStates[3].m[0], first);
    }

    void pointerOnStrandWithoutSoftening()
    {
        Mouse mouse;
        Strings s(&mouse);
        s.mParameters.GetFloat(Ids::DIST_Z)->SetValue(0.0f);
        s.ReadParameters();
        QCOMPARE(s.mDistZ, 0.0f);
        s.mSlow2 = 0.0f; // springs off: only the pull acts
        for (int i = 0; i < Strings::SLOTS; ++i)
            s.mStates[3].m[i] = 1.0f;
        // Strand 0 sits at (0, 0) under the pointer at (0, 0), a zero distance with no softening.
        // Its velocity must stay 0 and its position finite.
        s.Step(0, 0);
        QCOMPARE(s.mStates[3].vx[0], 0.0f);
        QCOMPARE(s.mStates[3].vy[0], 0.0f);
        QVERIFY(std::isfinite(s.mStates[3].x[0]));
    }

    void stepMovesEverySlotAndIgnoresPrevious()
    {
        Mouse mouse;
        Strings a(&mouse);
        Strings b(&mouse);
        for (Strings* s : {&a, &b}) {
            s->ReadParameters();
            s->RandomizeStrands();
        }
        // a and b differ only in the last two arguments and every slot ends the same, so those
        // arguments do not affect Update.
        a.Update(50, 20, 0, 0);
        b.Update(50, 20, 999, -999);
        // Slot 300 lies past the count of 100 and still moves.
        QVERIFY(a.mStates[3].x[300] != 0.0f);
        for (int i = 0; i < Strings::SLOTS; ++i) {
            QCOMPARE(a.mStates[3].x[i], b.mStates[3].x[i]);
            QCOMPARE(a.mStates[3].vy[i], b.mStates[3].vy[i]);
        }
    }

    void followModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("centroid") << 1;
        QTest::newRow("first strand") << 2;
    }
    void followModes()
    {
        QFETCH(int, mode);
        Mouse mouse;
        Strings s(&mouse);
        s.mParameters.GetEnum(Ids::MOUSE_FOLLOW_MODE)->SetValue(mode);
        s.ReadParameters();
        spread(s.mStates[2]);
        spread(s.mStates[3]);
        s.Step(40, -30);
        // Mode 1 puts the centroid of all slots on the pointer at (40, -30). Mode 2 puts strand 0
        // exactly on it.
        if (mode == 1) {
            QVERIFY(std::fabs(mean(s.mStates[3].x) - 40.0f) < 0.01f);
            QVERIFY(std::fabs(mean(s.mStates[3].y) + 30.0f) < 0.01f);
        } else {
            QCOMPARE(s.mStates[3].x[0], 40.0f);
            QCOMPARE(s.mStates[3].y[0], -30.0f);
        }
    }

    void pushHistoryKeepsNewest()
    {
        Mouse mouse;
        Strings s(&mouse);
        spread(s.mStates[3]);
        s.mStates[3].count = 9;
        s.PushHistory();
        // State 2 now equals state 3, count 9 included, while state 0 keeps its 100.
        QVERIFY(s.mStates[2] == s.mStates[3]);
        QCOMPARE(s.mStates[2].count, 9);
        QCOMPARE(s.mStates[0].count, 100);
    }

    // The slot-wise transforms, one table: what moves and by how much.
    void transforms_data()
    {
        QTest::addColumn<int>("op"); // 0 translate, 1 rotate-scale, 2 scale axis
        QTest::addColumn<float>("s");
        QTest::addColumn<float>("angle");
        QTest::addColumn<int>("mode");
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("y");
        QTest::addColumn<float>("vx");
        QTest::addColumn<float>("vy");
        // Slot 300 starts at (14, 25) with velocity (2, 1), pivot (10, 5).
        QTest::newRow("translate") << 0 << 3.0f << 0.0f << 0 << 17.0f << 25.0f << 2.0f << 1.0f;
        // A factor of 1 at angle 0 changes nothing. A factor of 2 gives x (14 - 10) / 2 + 10 = 12
        // and y (25 - 5) / 2 + 5 = 15, and halves the velocity to (1, 0.5).
        QTest::newRow("rotate-scale 1, 0") << 1 << 1.0f << 0.0f << 0 << 14.0f << 25.0f << 2.0f << 1.0f;
        QTest::newRow("rotate-scale 2, 0") << 1 << 2.0f << 0.0f << 0 << 12.0f << 15.0f << 1.0f << 0.5f;
        // Mode 0 scales along x, mode 1 along y, mode -1 along both, and mode 7 along neither. At
        // angle pi/2, mode 0 acts on y instead.
        QTest::newRow("scale axis x") << 2 << 2.0f << 0.0f << 0 << 12.0f << 25.0f << 1.0f << 1.0f;
        QTest::newRow("scale axis y") << 2 << 2.0f << 0.0f << 1 << 14.0f << 15.0f << 2.0f << 0.5f;
        QTest::newRow("scale axis both") << 2 << 2.0f << 0.0f << -1 << 12.0f << 15.0f << 1.0f << 0.5f;
        QTest::newRow("scale axis other") << 2 << 2.0f << 0.0f << 7 << 14.0f << 25.0f << 2.0f << 1.0f;
        QTest::newRow("scale axis x at pi/2") << 2 << 2.0f << 1.5707964f << 0 << 14.0f << 15.0f << 2.0f << 0.5f;
    }
    void transforms()
    {
        QFETCH(int, op);
        QFETCH(float, s);
        QFETCH(float, angle);
        QFETCH(int, mode);
        StringVec v;
        v.count = 5; // slots beyond the count move too
        v.x[300] = 14.0f;
        v.y[300] = 25.0f;
        v.vx[300] = 2.0f;
        v.vy[300] = 1.0f;
        v.m[300] = 7.0f;
        if (op == 0)
            v.Translate(s, 0.0f);
        else if (op == 1)
            v.RotateScale(s, angle, 10.0f, 5.0f);
        else
            v.ScaleAxis(s, mode, angle, 10.0f, 5.0f);
        auto near = [](float a, float b) { return std::fabs(a - b) < 1e-4f; };
        QFETCH(float, x);
        QFETCH(float, y);
        QFETCH(float, vx);
        QFETCH(float, vy);
        QVERIFY2(near(v.x[300], x), qPrintable(QString::number(v.x[300])));
        QVERIFY2(near(v.y[300], y), qPrintable(QString::number(v.y[300])));
        QVERIFY2(near(v.vx[300], vx), qPrintable(QString::number(v.vx[300])));
        QVERIFY2(near(v.vy[300], vy), qPrintable(QString::number(v.vy[300])));
        // No transform touches the mass.
        QCOMPARE(v.m[300], 7.0f);
    }

    void boxesAndEquality()
    {
        StringVec v;
        QCOMPARE(v.count, 301);
        // The default count is 301, and all-zero positions give the box (0, 0, 0, 0).
        QCOMPARE(v.GetBoundingBox(), BoundingBox<float>(0, 0, 0, 0));
        v.count = 0;
        QVERIFY(v.GetBoundingBox().IsEmpty());
        QVERIFY(v.GetRotatedBoundingBox(0.3f, 1, 1, true).IsEmpty());
        StringVec w;
        w.count = 0;
        w.x[0] = 99.0f;
        // Equality ignores slots past the count, so the 99 in w's slot 0 does not matter.
        QVERIFY(v == w);
        StringVec one;
        one.count = 1;
        one.x[0] = 40.0f;
        one.y[0] = -3.0f;
        QCOMPARE(one.GetRotatedBoundingBox(0.7f, 5, 5, true), BoundingBox<float>(0, 0, 0, 0));
        StringVec target;
        target.count = 4;
        // CopyArraysFrom copies the slot data but keeps the target's own count of 4.
        target.CopyArraysFrom(one);
        QCOMPARE(target.count, 4);
        QCOMPARE(target.x[0], 40.0f);
    }

    void positionsAndMappedCopy()
    {
        StringVec v;
        spread(v);
        v.count = 5;
        AffineTransformMapper m;
        m.m11 = 2.0f;
        m.m22 = 2.0f;
        m.dx = 1.0f;
        m.scaleX = 2.0f;
        StrandPositions p(v, m);
        // The mapper sends x to 2x + 1. StrandPositions maps only the first count points and
        // leaves point 5 onward at zero.
        QCOMPARE(p.points[4].x, v.x[4] * 2.0f + 1.0f);
        QCOMPARE(p.points[5].x, 0.0f);
        QCOMPARE(p.points[300].y, 0.0f);
        // The mapped copy keeps the count, maps every slot's position, scales velocities by 2
        // without the offset, and keeps the masses.
        StringVec mapped(v, m);
        QCOMPARE(mapped.count, 5);
        QCOMPARE(mapped.x[300], v.x[300] * 2.0f + 1.0f);
        QCOMPARE(mapped.vx[7], v.vx[7] * 2.0f);
        QCOMPARE(mapped.m[7], v.m[7]);
    }
};

QTEST_GUILESS_MAIN(TestStrings)
#include "test_strings.moc"
