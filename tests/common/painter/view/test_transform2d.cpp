/*
 * Checks Transform2D, a plane transform held as an angle in degrees, two scales, two flip signs
 * and an offset. Points go through MapPoint and UnmapPoint, which use their own degree factor, and
 * through ToQTransform and ToInvertedQTransform, which use Qt's rotation; the tests compare the
 * two within tolerances. The editing operations (rotate, flip, scale, fit, centre, gestures) are
 * checked by the point each one keeps in place, and Write and Read by a text round trip and by
 * rejected text leaving the transform unchanged.
 */
#include "common/painter/view/transform2d.h"

#include <QtTest>
#include <cmath>
#include <sstream>

namespace
{
// Sets every field directly, bypassing the editing operations, so that each test starts from an
// exact, known state.
Transform2D make(float angle, float sx, float sy, float fx, float fy, float ox, float oy)
{
    Transform2D t;
    t.mAngle = angle;
    t.mScaleX = sx;
    t.mScaleY = sy;
    t.mFlipX = fx;
    t.mFlipY = fy;
    t.mOffsetX = ox;
    t.mOffsetY = oy;
    return t;
}

QPointF map(Transform2D const& t, QPointF p)
{
    float x = 0, y = 0;
    t.MapPoint(float(p.x()), float(p.y()), &x, &y);
    return QPointF(x, y);
}

// An absolute test on each coordinate separately, not a relative one.
bool near(QPointF a, QPointF b, double eps = 1e-3)
{
    return std::fabs(a.x() - b.x()) < eps && std::fabs(a.y() - b.y()) < eps;
}
} // namespace

// Lets Transform2D serve as a column type in the data-driven tests; QCOMPARE on it also needs its
// operator==.
Q_DECLARE_METATYPE(Transform2D)

class TestTransform2D : public QObject
{
    Q_OBJECT
private slots:
    void identity()
    {
        const Transform2D t;
        QVERIFY(t.IsIdentity());
        QVERIFY(t.ToQTransform(0).isIdentity());
        QCOMPARE(map(t, QPointF(12.5, -3)), QPointF(12.5, -3));
        std::ostringstream out;
        t.Write(out);
        // Write puts out a leading 0 and then angle, scales, flips and offsets; identity is angle
        // 0, scales 1, flips 1, offset 0.
        QCOMPARE(QString::fromStdString(out.str()), QString("0 0 1 1 1 1 0 0"));
    }

    // The point formulas turn by 3.14/180 a degree, QTransform by the exact factor.
    void ownMathsBesideQTransform()
    {
        const Transform2D t = make(90, 1, 1, 1, 1, 0, 0);
        float x = 0, y = 0;
        t.MapPoint(1, 0, &x, &y);
        QVERIFY(std::fabs(x - 0.000796f) < 2e-6f);
        QVERIFY(std::fabs(y - 0.9999997f) < 1e-6f);
        // cos(90 × 0.017444445) = cos(1.57) ≈ 0.000796, which is why x does not come out as zero.
        const float expectedAngle = 90.0f * 0.017444445f;
        QCOMPARE(x, std::cos(expectedAngle));
        const QPointF q = t.ToQTransform(0).map(QPointF(1, 0));
        // Qt's rotation handles 90 degrees exactly, so q lands on (0, 1).
        QVERIFY(std::fabs(q.x()) < 1e-12);
        QCOMPARE(q.y(), 1.0);
    }

    void mapAndUnmapAreInverse_data()
    {
        QTest::addColumn<Transform2D>("t");
        QTest::newRow("plain") << make(0, 2, 3, 1, 1, 10, -5);
        QTest::newRow("turned flipped") << make(37, 1.5f, 0.5f, -1, 1, 3, 4);
        QTest::newRow("both flips") << make(-120, 0.25f, 0.25f, -1, -1, -8, 9);
    }
    void mapAndUnmapAreInverse()
    {
        QFETCH(Transform2D, t);
        // The origin is included: under "plain" it maps to the offset (10, -5).
        for (QPointF p : {QPointF(0, 0), QPointF(13, -7), QPointF(-250.5, 80)}) {
            const QPointF m = map(t, p);
            float x = 0, y = 0;
            t.UnmapPoint(float(m.x()), float(m.y()), &x, &y);
            QVERIFY2(near(QPointF(x, y), p, 1e-3), qPrintable(QString("%1 %2").arg(x).arg(y)));
            // Vectors ignore the offset.
            float vx = 0, vy = 0;
            t.MapVector(float(p.x()), float(p.y()), &vx, &vy);
            // A vector mapping plus the offset must equal the point mapping.
            QVERIFY(near(QPointF(vx + t.mOffsetX, vy + t.mOffsetY), m));
        }
        // Away from 90 degree steps the own factor and Qt's differ only slightly.
        const QPointF q = t.ToQTransform(0).map(QPointF(10, 10));
        // The tolerance of 0.05 at (10, 10) absorbs the gap between the two degree factors.
        QVERIFY(near(q, map(t, QPointF(10, 10)), 0.05));
    }

    void toQTransformFlags_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<QPointF>(
            "expected"); // image of (1, 1) under angle 90, scales 2/3, flip x, offset (5, 7)
        // Angle 90, scales 2 and 3, flip x and offset (5, 7) map (1, 1) as follows. Flags 1 drop
        // translation, 2 drop rotation, 4 drop scales and 8 drop flips. With nothing dropped,
        // scale and flip give (-2, 3), rotation gives (-3, -2), and the offset gives (2, 5).
        // Without flips, rotating (2, 3) gives (-3, 2), hence (2, 9).
        QTest::newRow("all") << 0 << QPointF(5 - 3, 7 - 2);
        QTest::newRow("no translation") << 1 << QPointF(-3, -2);
        QTest::newRow("pure scaling") << 3 << QPointF(-2, 3);
        QTest::newRow("flips only") << 4 << QPointF(5 - 1, 7 - 1);
        QTest::newRow("scales only") << 8 << QPointF(5 - 3, 7 + 2);
        QTest::newRow("no scaling") << 12 << QPointF(5 - 1, 7 + 1);
    }
    void toQTransformFlags()
    {
        QFETCH(int, flags);
        QFETCH(QPointF, expected);
        const Transform2D t = make(90, 2, 3, -1, 1, 5, 7);
        const QPointF p = t.ToQTransform(flags).map(QPointF(1, 1));
        QVERIFY2(near(p, expected, 1e-9), qPrintable(QString("%1 %2").arg(p.x()).arg(p.y())));
        // The inverted transform, built with the same flags, brings p back to (1, 1) to within
        // 1e-9.
        QVERIFY(near(t.ToInvertedQTransform(flags).map(p), QPointF(1, 1), 1e-9));
    }

    // Each of these keeps the target point of (px, py), as QTransform maps it.
    void operationsKeepTheirPoint_data()
    {
        QTest::addColumn<int>("operation");
        QTest::newRow("SetRotation") << 0;
        QTest::newRow("Flip x") << 1;
        QTest::newRow("Flip both") << 2;
        QTest::newRow("SetScale") << 3;
        QTest::newRow("ResetScale") << 4;
    }
    void operationsKeepTheirPoint()
    {
        QFETCH(int, operation);
        // The start already has y flipped, so flipping both axes (case 2) turns mFlipY from -1
        // back to 1.
        Transform2D t = make(25, 1.5f, 1.5f, 1, -1, 40, -12);
        const QPointF pivot(130, 75);
        const QPointF before = t.ToQTransform(0).map(pivot);
        const float px = float(pivot.x()), py = float(pivot.y());
        switch (operation) {
        case 0:
            t.SetRotation(-70, px, py);
            QCOMPARE(t.mAngle, -70.0f);
            break;
        case 1:
            // The third argument of Flip is a bit mask: 1 flips x, 3 flips both, and 0 changes
            // nothing, as the next test shows.
            t.Flip(px, py, 1);
            QCOMPARE(t.mFlipX, -1.0f);
            break;
        case 2:
            t.Flip(px, py, 3);
            QCOMPARE(t.mFlipY, 1.0f);
            break;
        case 3:
            // A negative scale is stored as its magnitude, 4.
            t.SetScale(-4, 2, px, py);
            QCOMPARE(t.mScaleX, 4.0f);
            break;
        case 4:
            t.ResetScale(px, py);
            QCOMPARE(t.mScaleY, 1.0f);
            break;
        }
        // The pivot's image after the operation stays within 2e-3 of where it was before.
        QVERIFY(near(t.ToQTransform(0).map(pivot), before, 2e-3));
    }

    void flipTwiceRestoresAndZeroFlagsChangeNothing()
    {
        const Transform2D start = make(10, 2, 2, 1, 1, 3, 4);
        Transform2D t = start;
        t.Flip(50, 60, 0);
        QCOMPARE(t, start);
        t.Flip(50, 60, 1);
        // Two x flips about the same point restore mFlipX, and the offset comes back within float
        // rounding.
        t.Flip(50, 60, 1);
        QVERIFY(std::fabs(t.mOffsetX - start.mOffsetX) < 1e-4f);
        QCOMPARE(t.mFlipX, 1.0f);
    }

    void setScaleKeepsOffsetAndStoresMagnitude()
    {
        Transform2D t = make(0, 1, 1, 1, 1, 7, 8);
        // Without a pivot, SetScale leaves the offset untouched.
        t.SetScale(-2);
        QCOMPARE(t.mScaleX, 2.0f);
        QCOMPARE(t.mScaleY, 2.0f);
        QCOMPARE(t.mOffsetX, 7.0f);
    }

    void resetRotationUsesTheOwnFactor()
    {
        Transform2D t = make(90, 1, 1, 1, 1, 0, 0);
        const QPointF before = map(t, QPointF(10, 0));
        // ResetRotation about (10, 0) keeps that point where MapPoint had put it, within 1e-4.
        t.ResetRotation(10, 0);
        QCOMPARE(t.mAngle, 0.0f);
        QVERIFY(near(map(t, QPointF(10, 0)), before, 1e-4));
    }

    void fitIn_data()
    {
        QTest::addColumn<Transform2D>("start");
        QTest::addColumn<float>("scale");
        QTest::addColumn<QPointF>("offset");
        // With these arguments the angle is reset and the scale comes to 0.96: 1000 x 500 content
        // becomes 960 x 480, which leaves (1000 - 960)/2 = 20 and (1000 - 480)/2 = 260. The
        // earlier scale of 3 plays no part.
        QTest::newRow("wide canvas") << make(30, 1, 1, 1, 1, 9, 9) << 0.96f << QPointF(20, 260);
        // A flipped axis extends left of the offset; the content is still centred.
        QTest::newRow("flipped x") << make(0, 3, 3, -1, 1, 0, 0) << 0.96f << QPointF(980, 260);
    }
    void fitIn()
    {
        QFETCH(Transform2D, start);
        QFETCH(float, scale);
        QFETCH(QPointF, offset);
        Transform2D t = start;
        t.FitIn(1000, 1000, 1000, 500, 4, 4);
        QCOMPARE(t.mAngle, 0.0f);
        QCOMPARE(t.mScaleX, scale);
        QCOMPARE(t.mScaleY, scale);
        QVERIFY(near(QPointF(t.mOffsetX, t.mOffsetY), offset, 1e-3));
    }

    void centerIn()
    {
        Transform2D t = make(90, 2, 2, 1, 1, 0, 0);
        t.CenterIn(800, 600, 100, 50);
        // The content's centre (50, 25) lands on the view's centre.
        QVERIFY(near(t.ToQTransform(0).map(QPointF(50, 25)), QPointF(400, 300), 1e-6));
    }

    void composeAndInverse()
    {
        const Transform2D first = make(30, 2, 2, 1, 1, 10, 20);
        const Transform2D second = make(-45, 0.5f, 0.5f, -1, -1, -3, 7);
        Transform2D c;
        // The result is first followed by second: the angles add, 30 - 45 = -15, and the flips
        // multiply, 1 × -1 = -1.
        c.Compose(first, second);
        const QPointF p(12, -9);
        QVERIFY(near(map(c, p), map(second, map(first, p)), 1e-3));
        QCOMPARE(c.mAngle, -15.0f);
        QCOMPARE(c.mFlipX, -1.0f);

        Transform2D d = first;
        // ComposeWith on a copy of first must give exactly what Compose gave.
        d.ComposeWith(second);
        QCOMPARE(d, c);

        Transform2D inv;
        // The inverse undoes c, so p comes back to within 1e-3.
        inv.Inverse(c);
        QVERIFY(near(map(inv, map(c, p)), p, 1e-3));
    }

    void twoLineGestureFollowsTheFingers()
    {
        // The fingers move right by 10, turn a quarter and spread to twice the distance.
        Transform2D t;
        const QLineF from(QPointF(0, 0), QPointF(10, 0));
        const QLineF to(QPointF(15, -10), QPointF(15, 10));
        // The line lengths are 10 and 20, so the scale factor is 2.
        t.ApplyTwoLineGesture(from, to);
        QCOMPARE(t.mScaleX, 2.0f);
        QCOMPARE(t.mAngle, -270.0f); // QLineF::angleTo counts counter-clockwise on a y-up plane
        // The first finger's point goes where the finger went (the own factor misses by a little).
        QVERIFY(near(map(t, QPointF(0, 0)), QPointF(15, -10), 0.05));
        // Null lines change nothing.
        Transform2D u = t;
        // A zero-length starting line leaves the transform exactly as it was.
        u.ApplyTwoLineGesture(QLineF(1, 1, 1, 1), to);
        QCOMPARE(u, t);
    }

    void gestureSnapsTo45WithinTwoDegrees_data()
    {
        QTest::addColumn<float>("baseAngle");
        QTest::addColumn<float>("absolute"); // what base + gesture angle comes to
        // A total angle strictly within 2 degrees of a multiple of 45 snaps to it: 44 and 46.5 go
        // to 45, 91.9 to 90 and -1.5 to 0. 42.9 is 2.1 away and 88 is exactly 2 away, so both
        // stay. mAngle holds only the change needed to get there.
        QTest::newRow("44 snaps") << 44.0f << 45.0f;
        QTest::newRow("46.5 snaps") << 46.5f << 45.0f;
        QTest::newRow("42.9 stays") << 42.9f << 42.9f;
        QTest::newRow("-1.5 snaps to 0") << -1.5f << 0.0f;
        QTest::newRow("22.5 stays") << 22.5f << 22.5f;
        QTest::newRow("91.9 snaps") << 91.9f << 90.0f;
        QTest::newRow("88 stays") << 88.0f << 88.0f;
    }
    void gestureSnapsTo45WithinTwoDegrees()
    {
        QFETCH(float, baseAngle);
        QFETCH(float, absolute);
        // Equal lines: no turn of the fingers, so the base angle itself is snapped.
        const QLineF line(QPointF(100, 100), QPointF(200, 100));
        Transform2D g;
        g.SetFromGesture(line, line, 1, 1, baseAngle, 0.01f, 20, -180, 180);
        QVERIFY2(std::fabs(baseAngle + g.mAngle - absolute) < 1e-4f, qPrintable(QString::number(g.mAngle)));
        QCOMPARE(g.mScaleX, 1.0f);
        // The turn is about the lines' midpoint.
        QVERIFY(near(g.ToQTransform(0).map(QPointF(150, 100)), QPointF(150, 100), 1e-3));
    }

    void gestureScaleStaysWithinLimits()
    {
        const QLineF start(QPointF(0, 0), QPointF(10, 0));
        const QLineF wide(QPointF(0, 0), QPointF(100, 0));
        Transform2D g;
        // Lines of 10 and 100 ask for a factor of 10; from a scale of 4 that would reach 40, so
        // the factor is cut to 5.
        g.SetFromGesture(start, wide, 4, 4, 0, 20, 0.01f, 0, 0); // limits in either order
        QCOMPARE(g.mScaleX, 5.0f);                               // 4 x 5 = 20, the upper limit
        // A factor of 5/10 = 0.5 from 0.1 gives 0.05, which is inside the limits, so it stays.
        g.SetFromGesture(start, QLineF(QPointF(0, 0), QPointF(5, 0)), 0.1f, 0.1f, 0, 0.01f, 20, 0, 0);
        QCOMPARE(g.mScaleX, 0.5f);
        const Transform2D before = g;
        // A default, null starting line leaves g unchanged.
        g.SetFromGesture(QLineF(), wide, 1, 1, 0, 0.01f, 20, 0, 0);
        QCOMPARE(g, before);
    }

    void writeAndReadRoundTrip()
    {
        const Transform2D t = make(12.5f, 0.75f, 2, -1, 1, -300.25f, 41);
        std::stringstream s;
        t.Write(s);
        QCOMPARE(QString::fromStdString(s.str()), QString("0 12.5 0.75 2 -1 1 -300.25 41"));
        Transform2D r;
        r.Read(s);
        QCOMPARE(r, t);
        // The marker is read and ignored.
        std::stringstream other("X 1 2 3 -1 -1 4 5");
        r.Read(other);
        QCOMPARE(r, make(1, 2, 3, -1, -1, 4, 5));
    }

    void damagedTextLeavesTheTransform_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("truncated") << "0 1 2 3";
        QTest::newRow("empty") << "";
        QTest::newRow("garbage") << "0 1 2 x 4 5 6 7";
        QTest::newRow("flipped bit") << "0 1 2 3 4 5 6\x01";
    }
    void damagedTextLeavesTheTransform()
    {
        QFETCH(QString, text);
        const Transform2D before = make(5, 6, 7, 1, -1, 8, 9);
        Transform2D t = before;
        std::istringstream in(text.toStdString());
        t.Read(in);
        // The stream must end in a failed state, and every field must be unchanged even when its
        // leading values did parse.
        QVERIFY(!in);
        QCOMPARE(t, before);
    }
};

// Runs without a GUI application object, since nothing here needs widgets.
QTEST_GUILESS_MAIN(TestTransform2D)
#include "test_transform2d.moc"
