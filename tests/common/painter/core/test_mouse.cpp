/*
 * Checks Mouse, a pointer record with current, previous, press and release points, a moved flag, a
 * button and a short history of positions, by reading its public fields. The helpers print a
 * record through operator<<, copy its history into a vector for comparison, and build Busy, a
 * record whose fields all differ. The tests trace how each setter updates the current and previous
 * points and the history, how UpdateFrom, Translate and the mapping constructor carry points over,
 * and that equality looks at every field. QTEST_APPLESS_MAIN runs them without a Qt application
 * object.
 */
#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/core/mouse.h"

#include <QtTest>
#include <functional>
#include <sstream>
#include <vector>

namespace
{
// A change applied to one copy of a record; it is registered as a metatype below so the equality
// table can carry it in a column.
typedef std::function<void(Mouse&)> Change;

// Captures the stream form, [x, y, bN], as a string for comparison.
std::string Printed(Mouse const& mouse)
{
    std::ostringstream out;
    out << mouse;
    return out.str();
}

// Copies the history into a vector so QCOMPARE can compare it with a Points list.
std::vector<Coord2d<float>> History(Mouse const& mouse)
{
    return std::vector<Coord2d<float>>(mouse.mHistory.begin(), mouse.mHistory.end());
}

typedef std::vector<Coord2d<float>> Points;

// A record with distinct values in every field, so that a mapped copy shows each of them.
Mouse Busy()
{
    // The press makes (1, 2) current, the moves leave current (9, 10) with previous (5, 6.25), and
    // the release in between changes no position.
    Mouse m;
    m.SetPressPosition(1, 2);
    m.SetPosition(3.5f, 4.0f);
    m.SetPosition(5.0f, 6.25f);
    m.SetReleasePosition(7, 8);
    m.SetPosition(9.0f, 10.0f);
    m.SetButton(2);
    return m;
}
} // namespace

Q_DECLARE_METATYPE(Change)

class TestMouse : public QObject
{
    Q_OBJECT
private slots:
    // A new record starts with a limit of four and a history already holding four zero points, so
    // later positions push zeros out rather than growing the list.
    void newRecord()
    {
        Mouse m;
        QCOMPARE(Printed(m), std::string("[0, 0, b0]"));
        QVERIFY(m == Mouse());
        QCOMPARE(m.mHistoryLimit, 4);
        QCOMPARE(History(m), Points(4, Coord2d<float>()));
        QVERIFY(!m.mMoved);
    }

    void printedForm()
    {
        Mouse m;
        m.SetPosition(10.0f, 20.5f);
        m.SetButton(1);
        QCOMPARE(Printed(m), std::string("[10, 20.5, b1]"));
        m.SetPosition(-3.25f, 0.0f);
        m.SetButton(3);
        QCOMPARE(Printed(m), std::string("[-3.25, 0, b3]"));
    }

    // Five moves into a four-point history drop the first, keeping (2, 20) through (5, 50).
    void historyKeepsTheLastFourPositions()
    {
        Mouse m;
        for (int i = 1; i <= 5; ++i)
            m.SetPosition(float(i), float(10 * i));
        QCOMPARE(History(m), (Points{{2, 20}, {3, 30}, {4, 40}, {5, 50}}));
        QCOMPARE(m.mX, 5.0f);
        QCOMPARE(m.mPrevX, 4.0f);
        QCOMPARE(m.mPrevY, 40.0f);
        QVERIFY(m.mMoved);

        // The same position again: not moved, and the point is in the history twice.
        m.SetPosition(Coord2d<float>(5, 50));
        QVERIFY(!m.mMoved);
        QCOMPARE(History(m), (Points{{3, 30}, {4, 40}, {5, 50}, {5, 50}}));

        // A move along one axis alone counts as a move.
        m.SetPosition(5.0f, 51.0f);
        QVERIFY(m.mMoved);
        // RepeatPosition pushes the current point again and makes previous equal to it, which
        // clears the moved flag.
        m.RepeatPosition();
        QVERIFY(!m.mMoved);
        QCOMPARE(m.mPrevY, 51.0f);
        QCOMPARE(History(m), (Points{{5, 50}, {5, 50}, {5, 51}, {5, 51}}));
    }

    // SetPressPosition acts as a move that also stores the press point: (3, 4) becomes current and
    // enters the history while (10, 10) becomes previous; SetReleasePosition later stores only the
    // release point.
    void pressAndReleasePoints()
    {
        Mouse m;
        m.SetPosition(10.0f, 10.0f);
        m.SetPressPosition(3, 4);
        QCOMPARE(m.mX, 3.0f);
        QCOMPARE(m.mY, 4.0f);
        QCOMPARE(m.mPrevX, 10.0f);
        QCOMPARE(m.mPrevY, 10.0f);
        QCOMPARE(m.mPressX, 3.0f);
        QCOMPARE(m.mPressY, 4.0f);
        QCOMPARE(m.mHistory.back(), Coord2d<float>(3, 4));

        m.SetReleasePosition(7, 9);
        QCOMPARE(m.mReleaseX, 7.0f);
        QCOMPARE(m.mReleaseY, 9.0f);
        QCOMPARE(m.mX, 3.0f);
        QCOMPARE(m.mPrevX, 10.0f);
        QCOMPARE(m.mHistory.back(), Coord2d<float>(3, 4));
    }

    // Press, release and button come from other, but m's points match a RepeatPosition of its own
    // (9, 10): previous equals current, moved is false and the history ends with (9, 10) twice.
    void updateFromTakesPointsButNotTheHistory()
    {
        Mouse other = Busy();
        Mouse m;
        m.SetPosition(9.0f, 10.0f);
        m.UpdateFrom(other);
        QCOMPARE(m.mX, 9.0f);
        QCOMPARE(m.mPrevX, 9.0f);
        QVERIFY(!m.mMoved); // from its own update, not other's
        QCOMPARE(m.mPressX, other.mPressX);
        QCOMPARE(m.mReleaseY, other.mReleaseY);
        QCOMPARE(m.mButton, 2);
        QCOMPARE(History(m), (Points{{0, 0}, {0, 0}, {9, 10}, {9, 10}}));
    }

    // Translate shifts every stored point, history included, by (5, -2) and leaves the flag, the
    // button and the history length alone.
    void translateMovesEveryPoint()
    {
        Mouse m = Busy();
        const Mouse before = m;
        m.Translate(5.0f, -2.0f);
        QCOMPARE(m.mX, before.mX + 5);
        QCOMPARE(m.mPrevY, before.mPrevY - 2);
        QCOMPARE(m.mPressX, before.mPressX + 5);
        QCOMPARE(m.mPressY, before.mPressY - 2);
        QCOMPARE(m.mReleaseX, before.mReleaseX + 5);
        QCOMPARE(m.mReleaseY, before.mReleaseY - 2);
        QCOMPARE(m.mMoved, before.mMoved);
        QCOMPARE(m.mButton, before.mButton);
        QCOMPARE(m.mHistory.size(), size_t(4));
        for (size_t i = 0; i < 4; ++i)
            QCOMPARE(m.mHistory[i], before.mHistory[i] + Coord2d<float>(5, -2));
    }

    void mappedCopy()
    {
        const Mouse source = Busy();
        // The default mapper maps every point to itself, so the copy equals its source, and a
        // mapper with only dx and dy set matches Translate.
        QVERIFY(Mouse(source, AffineTransformMapper()) == source);

        AffineTransformMapper shift;
        shift.dx = 5.0f;
        shift.dy = -2.0f;
        Mouse shifted = source;
        shifted.Translate(5.0f, -2.0f);
        QVERIFY(Mouse(source, shift) == shifted);

        // A general matrix: x' = m11 x + m21 y + dx, y' = m12 x + m22 y + dy.
        AffineTransformMapper map;
        map.m11 = 2;
        map.m12 = 3;
        map.m21 = 5;
        map.m22 = 7;
        map.dx = 11;
        map.dy = 13;
        Mouse src;
        src.SetPressPosition(1, 10);
        src.SetReleasePosition(2, 0);
        src.SetPosition(0.0f, 1.0f);
        src.SetButton(1);
        const Mouse mapped(src, map);
        // Press (1, 10) maps to x' = 2*1 + 5*10 + 11 = 63 and y' = 3*1 + 7*10 + 13 = 86, which is
        // also previous; release (2, 0) gives (15, 19), current (0, 1) gives (16, 20), and the two
        // zero points left in the history give (11, 13).
        QCOMPARE(mapped.mPressX, 63.0f);
        QCOMPARE(mapped.mPressY, 86.0f);
        QCOMPARE(mapped.mPrevX, 63.0f);
        QCOMPARE(mapped.mReleaseX, 15.0f);
        QCOMPARE(mapped.mReleaseY, 19.0f);
        QCOMPARE(mapped.mX, 16.0f);
        QCOMPARE(mapped.mY, 20.0f);
        QCOMPARE(mapped.mButton, 1);
        QVERIFY(mapped.mMoved);
        QCOMPARE(History(mapped), (Points{{11, 13}, {11, 13}, {63, 86}, {16, 20}}));
    }

    void mappedCopyKeepsItsOwnLimit()
    {
        // A source with limit 6 and six points maps to a copy with the default limit of four,
        // which holds only the last four points.
        Mouse source;
        source.mHistoryLimit = 6;
        for (int i = 1; i <= 6; ++i)
            source.SetPosition(float(i), 0.0f);
        QCOMPARE(source.mHistory.size(), size_t(6));
        const Mouse mapped(source, AffineTransformMapper());
        QCOMPARE(mapped.mHistoryLimit, 4);
        QCOMPARE(History(mapped), (Points{{3, 0}, {4, 0}, {5, 0}, {6, 0}}));

        // Assignment copies the limit with the rest.
        Mouse assigned;
        assigned = source;
        QVERIFY(assigned == source);
        QCOMPARE(assigned.mHistoryLimit, 6);
    }

    // Each row changes one field of a copy, so == must look at every field, the history's points,
    // its length and the limit included.
    void everyFieldTakesPartInEquality_data()
    {
        QTest::addColumn<Change>("change");
        QTest::newRow("x") << Change([](Mouse& m) { m.mX += 1; });
        QTest::newRow("y") << Change([](Mouse& m) { m.mY += 1; });
        QTest::newRow("previous x") << Change([](Mouse& m) { m.mPrevX += 1; });
        QTest::newRow("previous y") << Change([](Mouse& m) { m.mPrevY += 1; });
        QTest::newRow("press x") << Change([](Mouse& m) { m.mPressX += 1; });
        QTest::newRow("press y") << Change([](Mouse& m) { m.mPressY += 1; });
        QTest::newRow("release x") << Change([](Mouse& m) { m.mReleaseX += 1; });
        QTest::newRow("release y") << Change([](Mouse& m) { m.mReleaseY += 1; });
        QTest::newRow("moved") << Change([](Mouse& m) { m.mMoved = !m.mMoved; });
        QTest::newRow("button") << Change([](Mouse& m) { m.mButton = 3; });
        QTest::newRow("one history point") << Change([](Mouse& m) { m.mHistory[1].y += 1; });
        QTest::newRow("history length") << Change([](Mouse& m) { m.mHistory.pop_front(); });
        QTest::newRow("limit") << Change([](Mouse& m) { m.mHistoryLimit = 5; });
    }

    void everyFieldTakesPartInEquality()
    {
        QFETCH(Change, change);
        const Mouse a = Busy();
        Mouse b = a;
        QVERIFY(a == b);
        change(b);
        // Both operators are checked, so != must be the exact negation of == for every changed
        // field.
        QVERIFY(a != b);
        QVERIFY(!(a == b));
    }
};

// Mouse needs no Qt application object, so the tests run without one.
QTEST_APPLESS_MAIN(TestMouse)
#include "test_mouse.moc"
