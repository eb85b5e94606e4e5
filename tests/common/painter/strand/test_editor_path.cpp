/*
 * Qt Test cases for EditorPath and EditorPathPaintParams. They cover spline sampling, which points
 * become key points, falloff drags, change notifications, transforms of the stored first-frame
 * pointer and strands, and canvas rescaling. They also cover how paint parameters compare, watch
 * their tables, reach a painter's brush and print. The helpers build straight paths along the x
 * axis and list which points carry isSnap, the flag the key-point tests read. Notifications are
 * counted through Counter, whose callback holds that Counter's address, so the callback must not
 * run after its Counter is gone.
 */
#include "common/painter/core/mouse.h"
#include "common/painter/image/palette.h"
#include "common/painter/strand/brush_velk.h"
#include "common/painter/strand/editor_path.h"
#include "common/painter/strand/editor_path_paint_params.h"
#include "support/strand_host.h"

#include <QtTest>
#include <cmath>
#include <sstream>

namespace
{
using Ids = BrushVelkParameterIds;
using SIds = StringsParameterIds;

EditorPathPoint point(float x, float y, bool key = false)
{
    EditorPathPoint p;
    p.x = x;
    p.y = y;
    p.isSnap = key;
    p.mbut = 1;
    return p;
}

// Points at x = i * spacing on y 0: for example n 3 with spacing 10 gives x 0, 10 and 20. With
// keys set, every point starts as a key point.
EditorPath straight(int n, float spacing, bool keys = false)
{
    EditorPath path;
    for (int i = 0; i < n; ++i)
        path.mPoints.push_back(point(float(i) * spacing, 0.0f, keys));
    return path;
}

// Indices of the points with isSnap set, in ascending order, so the result compares directly with
// the expected lists in keyPointRules.
std::vector<int> keys(EditorPath const& path)
{
    std::vector<int> out;
    for (size_t i = 0; i < path.mPoints.size(); ++i)
        if (path.mPoints[i].isSnap)
            out.push_back(int(i));
    return out;
}

// fn returns a callback that adds one to calls on this Counter each time it runs.
struct Counter
{
    int calls = 0;
    std::function<void()> fn() { return [this]() { ++calls; }; }
};
} // namespace

class TestEditorPath : public QObject
{
    Q_OBJECT
private slots:
    // With 11 samples per segment and neighbouring segments sharing an end sample, n points give
    // 10 * (n - 1) + 1 samples, so 3 points give 21 and 10 give 91. Fewer than two points give no
    // spline at all.
    void splineSizes_data()
    {
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("size");
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("one") << 1 << 0;
        QTest::newRow("two") << 2 << 11;
        QTest::newRow("three") << 3 << 21;
        QTest::newRow("ten") << 10 << 91;
    }
    void splineSizes()
    {
        QFETCH(int, points);
        QFETCH(int, size);
        EditorPath path = straight(points, 10.0f, true);
        std::vector<Coord2d<float>> spline;
        EditorPath::BuildSpline(11, path.mPoints, &spline, 0);
        QCOMPARE(int(spline.size()), size);
        // Sample 10 * j must land exactly on point j. The size guard keeps the loop off an empty
        // spline.
        for (int j = 0; j < points && size > 0; ++j) {
            QCOMPARE(spline[size_t(10 * j)].x, path.mPoints[size_t(j)].x);
            QCOMPARE(spline[size_t(10 * j)].y, path.mPoints[size_t(j)].y);
        }
        // On the two-point path from x 0 to x 10, the middle sample 5 lies at x 5 on the axis.
        if (points == 2)
            QVERIFY(std::fabs(spline[5].x - 5.0f) < 1e-5f && spline[5].y == 0.0f);
    }

    void keyPointRules_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<float>("spacing");
        QTest::addColumn<std::vector<int>>("expected");
        // Length rule: a key point once 150 scaled pixels are reached since the last one.
        QTest::newRow("100 apart") << 6 << 100.0f << std::vector<int>{0, 2, 4, 5};
        // At 60 apart, point 3 is the first to reach 180 from point 0, and point 6 is 180 further
        // on.
        QTest::newRow("60 apart") << 7 << 60.0f << std::vector<int>{0, 3, 6};
        // Near-duplicates (at most 1 pixel) are key points, except the last segment's pair.
        QTest::newRow("1 apart") << 5 << 1.0f << std::vector<int>{0, 1, 2, 3, 4};
        QTest::newRow("two points") << 2 << 1.0f << std::vector<int>{};
    }
    void keyPointRules()
    {
        QFETCH(int, count);
        QFETCH(float, spacing);
        QFETCH(std::vector<int>, expected);
        EditorPath path = straight(count, spacing);
        path.ComputeKeyPoints(20, 1.0f);
        QCOMPARE(keys(path), expected);
    }

    void cornerTestedOnlyInTheMiddle()
    {
        // A sharp corner at point 4: tested only when there are at least 9 points.
        for (int n : {8, 9}) {
            EditorPath path;
            for (int i = 0; i < n; ++i)
                path.mPoints.push_back(i <= 4 ? point(float(i) * 20.0f, 0.0f) : point(80.0f, float(i - 4) * 20.0f));
            path.ComputeKeyPoints(20, 1.0f);
            QCOMPARE(path.mPoints[4].isSnap, n == 9);
        }
    }

    void removeMakesEndsKeyPoints()
    {
        EditorPath path = straight(5, 10.0f);
        // Removing the first point makes the new first point a key point. Removing index 3, the
        // last of the four left, does the same for the new last point.
        path.RemovePoint(0);
        QVERIFY(path.mPoints.front().isSnap);
        path.RemovePoint(3);
        QVERIFY(path.mPoints.back().isSnap);
        // Three points remain, and 21 is the three-point spline size from splineSizes, so
        // RemovePoint leaves the spline rebuilt.
        QCOMPARE(int(path.mSpline.size()), 21);
    }

    void falloffDrags_data()
    {
        QTest::addColumn<std::vector<int>>("keyPoints");
        QTest::addColumn<int>("dragged");
        QTest::addColumn<std::vector<float>>("moved"); // dx of each of the 5 points for a drag of 10
        // Dragging the first point: it moves fully, the points up to the next key point ease off.
        QTest::newRow("first") << std::vector<int>{0, 3, 4} << 0
                               << std::vector<float>{10.0f, 7.5f, 2.5f, 0.0f, 0.0f};
        // Only the dragged point between two key points: it alone moves.
        QTest::newRow("single") << std::vector<int>{0, 1, 3, 4} << 2
                                << std::vector<float>{0.0f, 0.0f, 10.0f, 0.0f, 0.0f};
    }
    void falloffDrags()
    {
        QFETCH(std::vector<int>, keyPoints);
        QFETCH(int, dragged);
        QFETCH(std::vector<float>, moved);
        EditorPath path = straight(5, 10.0f);
        for (int k : keyPoints)
            path.mPoints[size_t(k)].isSnap = true;
        // ComputeDragWeights fills w for the dragged point and has to run first, because
        // MovePointWithFalloff applies those weights to the (10, 0) drag.
        EditorPath::Weights w;
        path.ComputeDragWeights(dragged, &w, 1.0f);
        path.MovePointWithFalloff(w, 10.0f, 0.0f, dragged);
        for (int i = 0; i < 5; ++i)
            QVERIFY2(std::fabs(path.mPoints[size_t(i)].x - (float(i) * 10.0f + moved[size_t(i)])) < 1e-4f,
                     qPrintable(QString("point %1 at %2").arg(i).arg(path.mPoints[size_t(i)].x)));
    }

    // Which edits notify: equal assignment and SetPointType do not.
    void notifications()
    {
        EditorPath path = straight(4, 10.0f);
        Counter c;
        path.AddCallback(any_thread(), c.fn(), false);
        EditorPath same(path);
        // Assigning back a copy equal to the path runs no callback.
        path = same;
        QCOMPARE(c.calls, 0);
        EditorPath& itself = path;
        // Self-assignment runs none either.
        path = itself;
        QCOMPARE(c.calls, 0);
        path.SetPointType(1, 1);
        QCOMPARE(c.calls, 0);
        EditorPath other = straight(4, 12.0f);
        // A path with other spacing differs, so this assignment runs the callbacks once.
        path = other;
        QCOMPARE(c.calls, 1);
        // Moving an existing point is the second notification.
        path.MovePoint(0, Coord2d<float>(1, 1));
        path.MovePoint(99, Coord2d<float>(1, 1)); // ignored
        QCOMPARE(c.calls, 2);
        // A change of the paint parameters is a change of the path.
        path.mPaintParams.mCallbacks.Process("");
        QCOMPARE(c.calls, 3);
    }

    void translateMovesPointerStateButScalingDoesNot()
    {
        EditorPath path = straight(3, 10.0f);
        // Slot 300 of the first-frame strands starts at 0. After the translation it must read 2,
        // just as the pointer's 5 becomes 7.
        path.mpFirstFrameMouse->SetPosition(5.0f, 5.0f);
        path.Translate(2.0f, 3.0f);
        QCOMPARE(path.mpFirstFrameMouse->mX, 7.0f);
        QCOMPARE(path.mpFirstFrameString->x[300], 2.0f);
        // Each scaling by 2 about the origin halves the strand x, from 2 to 1 to 0.5, which
        // matches the division by the factor in the strand transform tests. The pointer stays at 7
        // throughout.
        path.RotateScale(2.0f, 0.0f, 0.0f, 0.0f);
        path.ScaleAxis(2.0f, 0, 0.0f, 0.0f, 0.0f);
        QCOMPARE(path.mpFirstFrameMouse->mX, 7.0f);
        QCOMPARE(path.mpFirstFrameString->x[300], 0.5f);
    }

    void scaleToCanvas_data()
    {
        QTest::addColumn<bool>("scaleContent");
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("scale");
        // Without content scaling, the extra 200 pixels of width centre the path: point 1 moves
        // from x 10 by 100 to 110, and the viewport scale stays 1.
        QTest::newRow("centre") << false << 110.0f << 1.0f;
        // With content scaling, x 10 grows by 1200 / 1000 to 12.
        QTest::newRow("scale") << true << 12.0f << (1.0f / 1.2f + 1.0f) * 0.5f;
    }
    void scaleToCanvas()
    {
        QFETCH(bool, scaleContent);
        QFETCH(float, x);
        QFETCH(float, scale);
        EditorPath path = straight(2, 10.0f);
        Counter c;
        path.AddCallback(any_thread(), c.fn(), false);
        path.ScaleToCanvas(1000, 800, 1200, 800, scaleContent, 0, 0);
        QVERIFY2(std::fabs(path.mPoints[1].x - x) < 1e-4f, qPrintable(QString::number(path.mPoints[1].x)));
        QVERIFY(std::fabs(path.mViewportScale - scale) < 1e-5f);
        // At least two notifications are expected, and the spline is rebuilt at its two-point size
        // of 11.
        QVERIFY(c.calls >= 2);
        QCOMPARE(int(path.mSpline.size()), 11);
    }

    // A value-only difference counts: an undo that changes only values must reach the path.
    void paintParamsCompareValues()
    {
        StrandHost host(64, 64);
        EditorPathPaintParams a;
        EditorPathPaintParams b;
        a.Init(&host.brush->mParameters, &host.brush->mStrings.mParameters, nullptr, QColor(0, 0, 0, 0), false);
        // After b = a the two hold equal values and compare equal.
        b = a;
        QVERIFY(a == b);
        Counter c;
        b.AddCallback(any_thread(), c.fn(), false);
        EditorPathPaintParams changed(a);
        // Only changed's own table takes the new opacity. b keeps the old value, and that value
        // difference alone makes them unequal.
        changed.mBrushParameters.GetFloat(Ids::OPACITY)->SetValue(0.9f);
        QVERIFY(!(changed == b));
        // Assigning unequal params notifies once. Assigning the same values again does not notify.
        b = changed;
        QCOMPARE(c.calls, 1);
        b = changed;
        QCOMPARE(c.calls, 1);
        // A default-constructed params object differs from an initialised one.
        QVERIFY(!(EditorPathPaintParams() == a));
    }

    void initWatchesAndCopiesDoNot()
    {
        StrandHost host(64, 64);
        EditorPathPaintParams watched;
        Counter c;
        watched.AddCallback(any_thread(), c.fn(), false);
        // With its last argument true, Init watches the parameters. The callback is expected to
        // run once per parameter of both tables, plus one more run.
        watched.Init(&host.brush->mParameters, &host.brush->mStrings.mParameters, nullptr, QColor(1, 2, 3), true);
        const int perParameter = host.brush->mParameters.GetCount() + host.brush->mStrings.mParameters.GetCount();
        QCOMPARE(c.calls, perParameter + 1);
        watched.mStringsParameters.GetInt(SIds::PART_NUM)->SetValue(12);
        QCOMPARE(c.calls, perParameter + 2);
        // The brush's own parameters are not watched.
        host.brush->mParameters.GetFloat(Ids::OPACITY)->SetValue(0.8f);
        QCOMPARE(c.calls, perParameter + 2);

        EditorPathPaintParams copy;
        Counter d;
        copy.AddCallback(any_thread(), d.fn(), false);
        // Assignment runs the copy's own callbacks once. The watches are not carried over, so
        // later changes to the copy's tables run nothing.
        copy = watched;
        QCOMPARE(d.calls, 1);
        copy.mStringsParameters.GetInt(SIds::PART_NUM)->SetValue(13);
        QCOMPARE(d.calls, 1);
    }

    // A second Init leaves one watch on each parameter: a change runs the callbacks once.
    void initAgainWatchesOnce_data()
    {
        QTest::addColumn<bool>("tablesGiven");
        QTest::newRow("the tables again") << true;
        QTest::newRow("tables kept") << false;
    }
    void initAgainWatchesOnce()
    {
        QFETCH(bool, tablesGiven);
        StrandHost host(64, 64);
        EditorPathPaintParams watched;
        watched.Init(&host.brush->mParameters, &host.brush->mStrings.mParameters, nullptr, QColor(1, 2, 3), true);
        Counter c;
        // The callback is added after the first Init, so only the second Init's runs are counted:
        // one per parameter plus one, the same as for a first Init.
        watched.AddCallback(any_thread(), c.fn(), false);
        if (tablesGiven)
            watched.Init(&host.brush->mParameters, &host.brush->mStrings.mParameters, nullptr, QColor(1, 2, 3), true);
        else
            watched.Init(nullptr, nullptr, nullptr, QColor(1, 2, 3), true);
        const int perParameter = host.brush->mParameters.GetCount() + host.brush->mStrings.mParameters.GetCount();
        QCOMPARE(c.calls, perParameter + 1);
        // One change gives exactly one run, so the second Init left no doubled watch.
        watched.mStringsParameters.GetInt(SIds::PART_NUM)->SetValue(12);
        QCOMPARE(c.calls, perParameter + 2);
    }

    void applyToBrush()
    {
        StrandHost host(64, 64);
        EditorPathPaintParams params;
        params.Init(&host.brush->mParameters, &host.brush->mStrings.mParameters, nullptr, QColor(10, 20, 30), false);
        // Stored: mode 1 with 7 strands. The brush loads mode 1's preset on the switch (50 strands);
        // the stored values must win.
        params.mStringsParameters.GetEnum(SIds::MOUSE_FOLLOW_MODE)->SetValue(1);
        params.mStringsParameters.GetInt(SIds::PART_NUM)->SetValue(7);
        params.mBrushParameters.GetFloat(Ids::OPACITY)->SetValue(0.6f);
        // ApplyToBrush must leave the painter's state counter as it found it.
        host.painter.mStateCounter = 3;
        params.ApplyToBrush(&host.painter);
        QCOMPARE(host.painter.mStateCounter.load(), 3);
        QCOMPARE(host.brush->mStrings.mPartNum, 7);
        QCOMPARE(int(host.brush->mStrings.mMouseFollowMode), 1);
        QCOMPARE(host.brush->mOpacity, 0.6f);
        // The colour goes through the painter, which also tells the gradient panel; then the
        // painter hears that the values are in place.
        QCOMPARE(host.painter.mTracedColor, QColor(10, 20, 30));
        // Without a gradient the gradient panel is not told. Each ApplyToBrush reports
        // BrushParametersApplied once.
        QCOMPARE(host.painter.Calls("SetGuiGradient"), 0);
        QCOMPARE(host.painter.Calls("BrushParametersApplied"), 1);
        params.mUseGradient = true;
        params.ApplyToBrush(&host.painter);
        QCOMPARE(host.painter.Calls("SetGuiGradient"), 1);
        QCOMPARE(host.painter.Calls("BrushParametersApplied"), 2);

        // Without a strand brush nothing happens.
        StrandHost bare(32, 32, false);
        bare.painter.mStateCounter = 2;
        params.ApplyToBrush(&bare.painter);
        QCOMPARE(bare.painter.mStateCounter.load(), 2);
        QCOMPARE(bare.painter.Calls("BrushParametersApplied"), 0);
        // bare still has a brush object, and it keeps its default of 100 strands.
        QCOMPARE(bare.brush->mStrings.mPartNum, 100);
    }

    void textOfDefault()
    {
        EditorPathPaintParams p;
        std::ostringstream out;
        out << p;
        const std::string text = out.str();
        // A default value prints its empty parameter lists and gradient flag 0 first, and its last
        // 22 characters name a black basic colour.
        QVERIFY(text.find("  brush velk params:  strings params:  use gradient: 0\n  gradient: ") == 0);
        QVERIFY(text.size() > 7 && text.substr(text.size() - 22) == "  basic color: #000000");
    }
};

// QTEST_GUILESS_MAIN runs the slots under a core application with no GUI. The .moc include is
// needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestEditorPath)
#include "test_editor_path.moc"
