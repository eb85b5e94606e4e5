/*
 * Checks the painter's plane-geometry helpers (distance from a line, side of a line, line
 * coefficients, signed polygon area), its cubic Hermite and Catmull-Rom polynomials, the moves
 * that gather selected list items in front of a target along with their undo, and simplex noise.
 * Each data-driven slot has a matching _data slot that fills rows, and the slot reads them back
 * with QFETCH. Index moves are checked by replaying them on a list of letters with apply_moves,
 * then replaying the undo moves and expecting the starting list back. Noise is checked where it
 * must vanish and, on pseudo-random samples, for its range and smoothness.
 */
#include "common/painter/base/geometry.h"
#include "common/painter/base/simplex_noise.h"

#include <QtTest>
#include <cmath>

// Registers these vector types with Qt's meta-type system so they can serve as QTest columns and
// be read back with QFETCH.
Q_DECLARE_METATYPE(std::vector<int>)
Q_DECLARE_METATYPE(std::vector<Coord2d<float>>)
Q_DECLARE_METATYPE(std::vector<IndexMove>)

namespace
{

// Takes the item at from out and inserts it in front of the item that stood at to before.
void apply_moves(QStringList& list, std::vector<IndexMove> const& moves)
{
    for (IndexMove const& m : moves) {
        // Each IndexMove pairs a destination (first) with a source (second).
        int const to = m.first;
        int const from = m.second;
        QString const item = list.takeAt(from);
        // Removing an item that lies before the destination shifts the later items left by one, so
        // the destination drops by one. On ABCD, move {3,0} takes A to leave BCD, then inserts it
        // at 2, giving BCAD: A now stands in front of D, which was at 3.
        list.insert(from < to ? to - 1 : to, item);
    }
}

// Produces one single-letter item per index, starting from A.
QStringList letters(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QString(QChar('A' + i));
    return list;
}

} // namespace

class TestGeometry : public QObject
{
    Q_OBJECT
private slots:
    void distanceFromTheLine_data()
    {
        QTest::addColumn<float>("ax");
        QTest::addColumn<float>("ay");
        QTest::addColumn<float>("bx");
        QTest::addColumn<float>("by");
        QTest::addColumn<float>("px");
        QTest::addColumn<float>("py");
        QTest::addColumn<float>("distance");
        // The "beyond the segment" row expects 1, the distance to the infinite line rather than to
        // the segment's end. The "below" row expects 2, so the result is unsigned. With both ends
        // equal, the "same points" row expects the plain point distance: from (1,1) to (4,5) that
        // is sqrt(9 + 16) = 5.
        QTest::newRow("above") << -1.f << 0.f << 1.f << 0.f << 0.f << 5.f << 5.f;
        QTest::newRow("beyond the segment") << -1.f << 0.f << 1.f << 0.f << 3.f << 1.f << 1.f;
        QTest::newRow("below") << -1.f << 0.f << 1.f << 0.f << 7.f << -2.f << 2.f;
        QTest::newRow("on the line") << 0.f << 0.f << 2.f << 2.f << -5.f << -5.f << 0.f;
        QTest::newRow("diagonal") << 0.f << 0.f << 1.f << 1.f << 1.f << 0.f << float(std::sqrt(0.5));
        QTest::newRow("same points") << 1.f << 1.f << 1.f << 1.f << 4.f << 5.f << 5.f;
    }

    void distanceFromTheLine()
    {
        QFETCH(float, ax);
        QFETCH(float, ay);
        QFETCH(float, bx);
        QFETCH(float, by);
        QFETCH(float, px);
        QFETCH(float, py);
        QFETCH(float, distance);
        float const d = distance_point_to_line(ax, ay, bx, by, px, py);
        // Catches a non-finite result, above all in the zero-length row, before the comparison.
        QVERIFY(std::isfinite(d));
        QCOMPARE(d, distance);
    }

    void sameSide_data()
    {
        QTest::addColumn<float>("p1x");
        QTest::addColumn<float>("p1y");
        QTest::addColumn<float>("p2x");
        QTest::addColumn<float>("p2y");
        QTest::addColumn<bool>("same");
        // The line through (0,0) and (4,2).
        QTest::newRow("both above") << 0.f << 3.f << 10.f << 6.f << true;
        QTest::newRow("both below") << 1.f << -1.f << -3.f << -5.f << true;
        QTest::newRow("opposite") << 0.f << 3.f << 1.f << -1.f << false;
        // The last three rows expect a point lying on the line to count as being on the same side
        // as any other point.
        QTest::newRow("both on the line") << 2.f << 1.f << -4.f << -2.f << true;
        QTest::newRow("one on the line") << 2.f << 1.f << 1.f << -1.f << true;
        QTest::newRow("other on the line") << 0.f << 3.f << 8.f << 4.f << true;
    }

    void sameSide()
    {
        QFETCH(float, p1x);
        QFETCH(float, p1y);
        QFETCH(float, p2x);
        QFETCH(float, p2y);
        QFETCH(bool, same);
        QCOMPARE(points_on_same_side(p1x, p1y, p2x, p2y, 0.f, 0.f, 4.f, 2.f), same);
        // The answer must not change when the two points are swapped and the line's ends are
        // reversed.
        QCOMPARE(points_on_same_side(p2x, p2y, p1x, p1y, 4.f, 2.f, 0.f, 0.f), same);
    }

    void lineCoefficientsDescribeTheLine()
    {
        float a, b, c;
        // The line runs through (1,2) and (4,6). The point (7,10) is one more step of (+3,+4)
        // along it, so it must satisfy a·x + b·y + c = 0, while (0,10) lies off the line and must
        // not.
        line_coefficients(1.f, 2.f, 4.f, 6.f, a, b, c);
        QCOMPARE(a * 1.f + b * 2.f + c, 0.f);
        QCOMPARE(a * 4.f + b * 6.f + c, 0.f);
        QCOMPARE(a * 7.f + b * 10.f + c, 0.f);
        QVERIFY(a * 0.f + b * 10.f + c != 0.f);
    }

    void polygonSignedArea_data()
    {
        QTest::addColumn<std::vector<Coord2d<float>>>("points");
        QTest::addColumn<float>("area");
        using P = Coord2d<float>;
        // With fewer than three points the area is 0. The sign follows the winding: the square
        // taken up the y axis first gives +1, and the same square taken the other way gives -1.
        // The shifted square shows that the area does not depend on where the polygon sits.
        QTest::newRow("empty") << std::vector<P>{} << 0.f;
        QTest::newRow("one point") << std::vector<P>{P(3, 4)} << 0.f;
        QTest::newRow("two points") << std::vector<P>{P(0, 0), P(5, 5)} << 0.f;
        QTest::newRow("square, +1") << std::vector<P>{P(0, 0), P(0, 1), P(1, 1), P(1, 0)} << 1.f;
        QTest::newRow("square, -1") << std::vector<P>{P(0, 0), P(1, 0), P(1, 1), P(0, 1)} << -1.f;
        QTest::newRow("triangle") << std::vector<P>{P(0, 0), P(0, 4), P(3, 0)} << 6.f;
        QTest::newRow("shifted square") << std::vector<P>{P(10, 10), P(10, 12), P(12, 12), P(12, 10)} << 4.f;
    }

    void polygonSignedArea()
    {
        QFETCH(std::vector<Coord2d<float>>, points);
        QFETCH(float, area);
        QCOMPARE(polygon_area(points), area);
        // The vector overload and the pointer-plus-count overload must agree, including for the
        // empty row, which passes data() of an empty vector with a count of 0.
        QCOMPARE(polygon_area(points.data(), int(points.size())), area);
    }

    void cubicHermite()
    {
        CubicPoly p;
        // Ends 0 and 1 with zero tangents give 3t² - 2t³, which at t = 0.5 is 0.75 - 0.25 = 0.5.
        p.InitCubic(0.f, 1.f, 0.f, 0.f);
        QCOMPARE(p.Eval(0.f), 0.f);
        QCOMPARE(p.Eval(1.f), 1.f);
        QCOMPARE(p.Eval(0.5f), 0.5f);

        p.InitCubic(2.f, -1.f, 3.f, 4.f); // ends and tangents
        QCOMPARE(p.Eval(0.f), 2.f);
        QCOMPARE(p.Eval(1.f), -1.f);
        // For c0 + c1·t + c2·t² + c3·t³ the slope at 0 is c1 and the slope at 1 is c1 + 2·c2 +
        // 3·c3. These must equal the two given tangents.
        QCOMPARE(p.c1, 3.f);
        QCOMPARE(p.c1 + 2.f * p.c2 + 3.f * p.c3, 4.f);
    }

    void uniformCatmullRomMatchesNonuniformWithEqualSpans()
    {
        CubicPoly u, n;
        u.InitCatmullRom(0.f, 1.f, 3.f, 2.f);
        // With all three spans equal to 1, the nonuniform form must match the uniform one. Either
        // curve runs from the second point (1 at t = 0) to the third (3 at t = 1).
        n.InitNonuniformCatmullRom(0.f, 1.f, 3.f, 2.f, 1.f, 1.f, 1.f);
        for (float t : {0.f, 0.25f, 0.5f, 0.75f, 1.f})
            QCOMPARE(n.Eval(t), u.Eval(t));
        QCOMPARE(u.Eval(0.f), 1.f);
        QCOMPARE(u.Eval(1.f), 3.f);
    }

    void centripetalCatmullRom_data()
    {
        QTest::addColumn<std::vector<Coord2d<float>>>("points");
        using P = Coord2d<float>;
        // The repeated-point rows give centripetal intervals of zero length. The curve must still
        // be finite and must still pass through points[1] at t = 0 and points[2] at t = 1.
        QTest::newRow("distinct") << std::vector<P>{P(0, 0), P(1, 0), P(3, 1), P(4, 4)};
        QTest::newRow("first repeated") << std::vector<P>{P(1, 0), P(1, 0), P(3, 1), P(4, 4)};
        QTest::newRow("last repeated") << std::vector<P>{P(0, 0), P(1, 0), P(3, 1), P(3, 1)};
        QTest::newRow("middle repeated") << std::vector<P>{P(0, 0), P(2, 2), P(2, 2), P(5, 1)};
        QTest::newRow("all equal") << std::vector<P>{P(2, 3), P(2, 3), P(2, 3), P(2, 3)};
    }

    void centripetalCatmullRom()
    {
        QFETCH(std::vector<Coord2d<float>>, points);
        CubicPoly2D curve;
        curve.InitCentripetalCatmullRom(points[0], points[1], points[2], points[3]);
        // The step 0.125 is exact in binary, so the loop reaches t = 1 exactly and takes nine
        // samples.
        for (float t = 0.f; t <= 1.f; t += 0.125f) {
            QVERIFY(std::isfinite(curve.x.Eval(t)));
            QVERIFY(std::isfinite(curve.y.Eval(t)));
        }
        QCOMPARE(curve.x.Eval(0.f), points[1].x);
        QCOMPARE(curve.y.Eval(0.f), points[1].y);
        // At t = 1 all four coefficients are summed with rounding, so the end is compared within a
        // tolerance. At t = 0 only c0 counts, so that end is compared exactly.
        QVERIFY(std::fabs(curve.x.Eval(1.f) - points[2].x) < 1e-5f);
        QVERIFY(std::fabs(curve.y.Eval(1.f) - points[2].y) < 1e-5f);
    }

    void centripetalRepeatedFirstUsesTheMiddleInterval()
    {
        using P = Coord2d<float>;
        P const p1(1, 0), p2(3, 1), p3(4, 4);
        // The centripetal intervals are square roots of neighbour distances: |p2 - p1| = √5 and
        // |p3 - p2| = √10 give 5^¼ ≈ 1.495 and 10^¼ ≈ 1.778.
        float const dt1 = float(std::sqrt(std::sqrt(5.0)));
        float const dt2 = float(std::sqrt(std::sqrt(10.0)));
        CubicPoly2D curve;
        curve.InitCentripetalCatmullRom(p1, p1, p2, p3);
        CubicPoly x;
        // When the first two points coincide, the test expects the zero first interval to be
        // replaced by the middle one, dt1. That makes x equal to a nonuniform curve with spans
        // dt1, dt1, dt2.
        x.InitNonuniformCatmullRom(p1.x, p1.x, p2.x, p3.x, dt1, dt1, dt2);
        QCOMPARE(curve.x.c0, x.c0);
        QCOMPARE(curve.x.c1, x.c1);
        QCOMPARE(curve.x.c2, x.c2);
        QCOMPARE(curve.x.c3, x.c3);

        // All four equal: every interval is 1 and the curve stays on the point.
        CubicPoly2D point;
        point.InitCentripetalCatmullRom(P(2, 3), P(2, 3), P(2, 3), P(2, 3));
        for (float t : {0.f, 0.3f, 1.f}) {
            QCOMPARE(point.x.Eval(t), 2.f);
            QCOMPARE(point.y.Eval(t), 3.f);
        }
    }

    void indexMoves_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<std::vector<int>>("indices");
        QTest::addColumn<int>("target");
        QTest::addColumn<std::vector<IndexMove>>("moves");
        QTest::addColumn<QString>("moved");
        QTest::addColumn<std::vector<IndexMove>>("undo");
        // Trace of "to the front" on ABCDE: {0,1} gives BACDE, and {1,3} takes D and inserts it at
        // 1, giving BDACE. The undo {4,1} takes D back out and inserts it at 3, giving BACDE, and
        // {2,0} puts B at 1, giving ABCDE.
        QTest::newRow("to the front")
            << 5 << std::vector<int>{1, 3} << 0 << std::vector<IndexMove>{{0, 1}, {1, 3}} << "BDACE"
            << std::vector<IndexMove>{{4, 1}, {2, 0}};
        // Each item taken from the front shifts the next selected item to index 0, so both moves
        // read {3,0}: ABCD becomes BCAD, then CABD.
        QTest::newRow("down") << 4 << std::vector<int>{0, 1} << 3 << std::vector<IndexMove>{{3, 0}, {3, 0}}
                              << "CABD" << std::vector<IndexMove>{{0, 2}, {0, 2}};
        // A target equal to the length means "after the last item".
        QTest::newRow("to the end") << 4 << std::vector<int>{0, 2} << 4
                                    << std::vector<IndexMove>{{4, 0}, {4, 1}} << "BDAC"
                                    << std::vector<IndexMove>{{1, 3}, {0, 3}};
        QTest::newRow("around the target")
            << 5 << std::vector<int>{0, 4} << 2 << std::vector<IndexMove>{{2, 0}, {2, 4}} << "BAECD"
            << std::vector<IndexMove>{{5, 2}, {0, 1}};
        QTest::newRow("single") << 3 << std::vector<int>{2} << 0 << std::vector<IndexMove>{{0, 2}} << "CAB"
                                << std::vector<IndexMove>{{3, 0}};
        QTest::newRow("none") << 3 << std::vector<int>{} << 1 << std::vector<IndexMove>{} << "ABC"
                              << std::vector<IndexMove>{};
    }

    void indexMoves()
    {
        QFETCH(int, length);
        QFETCH(std::vector<int>, indices);
        QFETCH(int, target);
        QFETCH(std::vector<IndexMove>, moves);
        QFETCH(QString, moved);
        QFETCH(std::vector<IndexMove>, undo);

        // A copy is passed so that make_undo_index_moves gets the indices as fetched, whatever
        // make_index_moves does to its argument.
        std::vector<int> work = indices;
        QCOMPARE(make_index_moves(work, target), moves);
        QCOMPARE(make_undo_index_moves(indices, target), undo);

        QStringList list = letters(length);
        apply_moves(list, moves);
        QCOMPARE(list.join(QString()), moved);
        apply_moves(list, undo);
        QCOMPARE(list, letters(length));
    }

    void undoMovesTakeUnsortedIndices()
    {
        // The undo moves must not depend on the order in which the indices are given.
        QCOMPARE(make_undo_index_moves({3, 1}, 0), make_undo_index_moves({1, 3}, 0));
    }

    // Every selection of a six-item list moved to every target: the selected items end up
    // together, in list order, in front of the target item, and the undo moves restore the list.
    void indexMovesForEverySelection()
    {
        int const n = 6;
        QStringList const original = letters(n);
        // Masks 1 to 63 cover every non-empty subset of the six items. Targets 0 to 6 include one
        // past the end.
        for (int mask = 1; mask < (1 << n); ++mask) {
            std::vector<int> indices;
            for (int i = 0; i < n; ++i)
                if (mask & (1 << i))
                    indices.push_back(i);
            for (int target = 0; target <= n; ++target) {
                QString const tag = QString("mask %1 target %2").arg(mask).arg(target);
                std::vector<int> work = indices;
                QStringList list = original;
                apply_moves(list, make_index_moves(work, target));

                // When the target item is itself selected, only the undo is checked, not the
                // layout.
                if (!(mask & (1 << target))) {
                    QStringList expected;
                    // Walking i up to n inclusive lets target == n append the block at the end.
                    // For example, mask 0b000101 (A and C) with target 4 gives B D A C E F.
                    for (int i = 0; i <= n; ++i) {
                        if (i == target)
                            for (int k : indices)
                                expected << original[k];
                        if (i < n && !(mask & (1 << i)))
                            expected << original[i];
                    }
                    QVERIFY2(list == expected, qPrintable(tag + ": " + list.join(QString())));
                }

                apply_moves(list, make_undo_index_moves(indices, target));
                QVERIFY2(list == original, qPrintable(tag + " undo: " + list.join(QString())));
            }
        }
    }

    void noiseVanishesAtWholeNumbersIn1D()
    {
        // In one dimension every whole number must give exactly zero.
        for (int x = -300; x <= 300; ++x)
            QCOMPARE(simplex_noise(float(x)), 0.f);
    }

    // In two to four dimensions the noise vanishes at the vertices of the skewed lattice. The
    // whole-number points among them are those whose coordinates sum to 0 (to a multiple of 3 in
    // three dimensions); other whole-number points are not vertices.
    void noiseVanishesAtLatticeVertices()
    {
        QCOMPARE(simplex_noise(0.f, 0.f), 0.f);
        QCOMPARE(simplex_noise(0.f, 0.f, 0.f), 0.f);
        QCOMPARE(simplex_noise(0.f, 0.f, 0.f, 0.f), 0.f);
        float const tolerance = 2e-5f; // the vertices are hit up to float rounding of the offsets
        for (int x = -9; x <= 9; ++x) {
            for (int y = -9; y <= 9; ++y) {
                if (x + y == 0)
                    QVERIFY(std::fabs(simplex_noise(float(x), float(y))) < tolerance);
                for (int z = -9; z <= 9; ++z) {
                    // In C++ a negative sum gives a negative or zero remainder, but the test == 0
                    // still picks every multiple of 3, whatever its sign.
                    if ((x + y + z) % 3 == 0)
                        QVERIFY(std::fabs(simplex_noise(float(x), float(y), float(z))) < tolerance);
                    // Choosing w so that all four coordinates sum to 0 makes every (x, y, z) a
                    // vertex.
                    int const w = -(x + y + z);
                    QVERIFY(std::fabs(simplex_noise(float(x), float(y), float(z), float(w))) < tolerance);
                }
            }
        }
        // A point that is not a vertex must give a clearly nonzero value, so noise that is zero
        // everywhere cannot pass.
        QVERIFY(std::fabs(simplex_noise(1.f, 0.f)) > 0.01f);
    }

    void noiseIsBoundedAndContinuous()
    {
        unsigned state = 12345u;
        auto next = [&] {
            // A fixed-seed linear congruential generator gives the same samples on every run.
            state = state * 1664525u + 1013904223u;
            // state >> 8 lies in 0 to 2^24 - 1, and dividing by 65536 gives 0 to 256. The result
            // lies in [-128, 128).
            return float(state >> 8) / 65536.f - 128.f;
        };
        float const h = 1e-3f;
        float low = 0.f, high = 0.f;
        for (int i = 0; i < 20000; ++i) {
            float const x = next(), y = next(), z = next(), w = next();
            float const v[4] = {simplex_noise(x), simplex_noise(x, y), simplex_noise(x, y, z),
                                simplex_noise(x, y, z, w)};
            float const vh[4] = {simplex_noise(x + h), simplex_noise(x + h, y), simplex_noise(x + h, y, z),
                                 simplex_noise(x + h, y, z, w)};
            for (int d = 0; d < 4; ++d) {
                QVERIFY(v[d] >= -1.f && v[d] <= 1.f);
                // A step of 0.001 along x must change the value by less than 0.1 in every
                // dimension.
                QVERIFY(std::fabs(v[d] - vh[d]) < 0.1f);
                low = std::min(low, v[d]);
                high = std::max(high, v[d]);
            }
        }
        // Across 20000 samples the values must reach past ±0.5, so the output spans most of [-1,
        // 1].
        QVERIFY(low < -0.5f);
        QVERIFY(high > 0.5f);
    }
};

QTEST_APPLESS_MAIN(TestGeometry)
#include "test_geometry.moc"
