/*
 * Qt tests for a path point editor, driven through EditorHost. Each test builds a fresh host, lays
 * out canvas points with SetPoints, picks a numeric mode, then feeds Hover, Press, Move, Release,
 * Click or key events. It checks the path's points, the action types collected in h.types, the
 * undo stack, cursor codes and the painted overlay. Hover comes before Press because hovering is
 * what sets the drag point that a later press acts on.
 */
#include "common/painter/actions/action_type.h"
#include "support/editor_host.h"

#include <QImage>
#include <QPainter>
#include <QtTest>
#include <cmath>

namespace
{
// Five points along y = 300, 100 px apart, only the ends snap points.
std::vector<std::pair<float, float>> line5()
{
    // Point i sits at x = 100 + 100 * i on y = 300, which the click and hover positions in the
    // tests below rely on.
    return {{100, 300}, {200, 300}, {300, 300}, {400, 300}, {500, 300}};
}
} // namespace

class TestEditor : public QObject
{
    Q_OBJECT
private slots:
    // Offset 11.9 is inside the 12 passed to FindNearestPoint and 12 is not, at zoom 1 and zoom 4
    // alike. So the radius is measured in canvas units and the boundary itself is excluded.
    void pickRadiusIsInCanvasPixels_data()
    {
        QTest::addColumn<float>("zoom");
        QTest::addColumn<float>("offset");
        QTest::addColumn<int>("picked");
        QTest::newRow("zoom 1, 11.9") << 1.0f << 11.9f << 0;
        QTest::newRow("zoom 1, 12") << 1.0f << 12.0f << -1;
        QTest::newRow("zoom 4, 11.9") << 4.0f << 11.9f << 0;
        QTest::newRow("zoom 4, 12") << 4.0f << 12.0f << -1;
    }
    void pickRadiusIsInCanvasPixels()
    {
        QFETCH(float, zoom);
        QFETCH(float, offset);
        QFETCH(int, picked);
        EditorHost h(zoom);
        // The second point is 50 + offset away, beyond the radius, so only point 0 can be picked.
        h.SetPoints({{400, 300}, {450, 300}});
        h.Hover(400 - offset, 300);
        QCOMPARE(h.editor->FindNearestPoint(12, 0), picked);
    }

    void tieGoesToLowerIndex()
    {
        EditorHost h;
        h.SetPoints({{100, 100}, {110, 100}, {200, 200}});
        // Hovering at 105 is 5 px from both point 0 and point 1; with equal distances, index 0 is
        // expected.
        h.Hover(105, 100);
        QCOMPARE(h.editor->FindNearestPoint(12, 0), 0);
    }

    void removeAmongThree()
    {
        EditorHost h;
        h.SetPoints({{100, 300}, {200, 300}, {300, 300}});
        // In mode 4, a click 5 px from the middle point removes it and records exactly one
        // ACTION_REMOVE_POINT.
        h.editor->SetMode(4);
        h.Click(200, 305);
        QCOMPARE(h.Path()->mPoints.size(), size_t(2));
        QCOMPARE(h.types, std::vector<int>{ActionType::ACTION_REMOVE_POINT});
    }

    void twoPointsAddOnTheCurve()
    {
        EditorHost h;
        h.SetPoints({{100, 300}, {150, 300}});
        h.editor->SetMode(4);
        // The click is 11 px from point 0, inside the 12 px radius used above, yet with two points
        // it inserts a new point at index 1 rather than removing one.
        h.Click(111, 300);
        QCOMPARE(h.Path()->mPoints.size(), size_t(3));
        QCOMPARE(h.Path()->mPoints[1].x, 111.0f);
        QCOMPARE(h.types, std::vector<int>{ActionType::ACTION_ADD_POINT});
    }

    void curveBetweenTwoAndThreeInsertsAtThree()
    {
        EditorHost h;
        h.SetPoints(line5());
        h.Path()->mPoints[2].pressure = 0.2f;
        h.Path()->mPoints[3].pressure = 0.6f;
        h.editor->SetMode(4);
        // The click falls between points 2 and 3, so the new point goes in at index 3. Its
        // pressure of 0.4 is midway between 0.2 and 0.6.
        h.Click(350, 300);
        QCOMPARE(h.Path()->mPoints.size(), size_t(6));
        EditorPathPoint const& p = h.Path()->mPoints[3];
        QCOMPARE(p.x, 350.0f);
        QCOMPARE(p.pressure, 0.4f);
        QVERIFY(p.isSnap);
        QCOMPARE(p.mbut, 1);
        QCOMPARE(p.type, 1);
        QCOMPARE(h.editor->mHoveredPoint, 999);
    }

    void clickTogglesInteriorPointOnly_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("steps");
        // Only the interior point gives an action; clicks on either end record nothing and leave
        // its flag as it was.
        QTest::newRow("interior") << 2 << 1;
        QTest::newRow("first") << 0 << 0;
        QTest::newRow("last") << 4 << 0;
    }
    void clickTogglesInteriorPointOnly()
    {
        QFETCH(int, index);
        QFETCH(int, steps);
        EditorHost h;
        h.SetPoints(line5());
        h.editor->SetMode(2);
        const std::vector<EditorPathPoint> before = h.Path()->mPoints;
        h.Click(100.0f + 100.0f * index, 300);
        QCOMPARE(int(h.types.size()), steps);
        if (steps)
            QCOMPARE(h.types[0], int(ActionType::ACTION_CHANGE_POINT_TYPE));
        QCOMPARE(h.Path()->mPoints[size_t(index)].isSnap, steps ? true : before[size_t(index)].isSnap);
        // A type toggle must not move any point.
        for (size_t i = 0; i < before.size(); ++i)
            QCOMPARE(h.Path()->mPoints[i].x, before[i].x);
    }

    void dragOfOrdinaryPointRecordsTypeBeforeMove()
    {
        EditorHost h;
        h.SetPoints(line5());
        h.editor->SetMode(2);
        h.Hover(300, 300);
        h.Press(300, 300);
        h.Move(300, 320);
        h.Release(300, 320);
        // The type change is recorded before the move, so the two undos below run in reverse:
        // positions first, then the flag.
        QCOMPARE(h.types, (std::vector<int>{ActionType::ACTION_CHANGE_POINT_TYPE, ActionType::ACTION_MOVE_POINTS}));
        QCOMPARE(h.Path()->mPoints[2].y, 320.0f);
        // Undo first restores the positions, then the flag.
        h.Stack().Undo();
        QCOMPARE(h.Path()->mPoints[2].y, 300.0f);
        QVERIFY(h.Path()->mPoints[2].isSnap);
        h.Stack().Undo();
        QVERIFY(!h.Path()->mPoints[2].isSnap);
    }

    // The step goes through the view's inverse: in a view turned by 90 degrees a pointer moving
    // down the screen moves the point along the canvas's x axis.
    void dragFollowsTurnedView()
    {
        EditorHost h(2.0f, 90.0f);
        // The second list marks points 1 and 3 as snap points, leaving the dragged point 2
        // ordinary.
        h.SetPoints(line5(), {1, 3});
        h.editor->SetMode(2);
        h.Hover(300, 300);
        // The mouse is driven directly in screen coordinates. The expected position is the moved
        // screen point mapped back through the viewport-to-canvas transform, compared within 0.01
        // to absorb float rounding.
        const Coord2d<float> s = h.Screen(300, 300);
        h.mouse.SetButton(1);
        h.mouse.SetPressPosition(int(s.x), int(s.y));
        h.editor->MousePress();
        h.mouse.SetPosition(s.x, s.y + 20.0f);
        h.editor->MouseMove();
        EditorPathPoint const& p = h.Path()->mPoints[2];
        const Coord2d<float> expected = h.view.viewport->GetViewportToCanvas().Map(s.x, s.y + 20.0f);
        QVERIFY2(std::fabs(p.x - expected.x) < 0.01f && std::fabs(p.y - expected.y) < 0.01f,
                 qPrintable(QString("%1,%2 vs %3,%4").arg(p.x).arg(p.y).arg(expected.x).arg(expected.y)));
    }

    void multiDragMovesNeighboursAndRestoresFlags()
    {
        EditorHost h;
        // Points 1, 2 and 3 lie within 20 px of the dragged point and move with it, while points 0
        // and 5 stay put. Only point 4 is listed as a snap point.
        h.SetPoints({{100, 300}, {290, 300}, {300, 300}, {320, 300}, {400, 300}, {500, 300}}, {4});
        h.editor->SetMode(3);
        h.Hover(300, 300);
        h.Press(300, 300);
        h.Move(300, 310);
        h.Move(300, 320);
        h.Release(300, 320);
        // Two Move steps still end in a single ACTION_MOVE_POINTS. The release leaves the
        // neighbours' flags as they were and empties the selection.
        for (int i : {1, 2, 3})
            QCOMPARE(h.Path()->mPoints[size_t(i)].y, 320.0f);
        QCOMPARE(h.Path()->mPoints[0].y, 300.0f);
        QCOMPARE(h.Path()->mPoints[5].y, 300.0f);
        QVERIFY(!h.Path()->mPoints[1].isSnap);
        QVERIFY(!h.Path()->mPoints[2].isSnap);
        QVERIFY(!h.Path()->mPoints[3].isSnap);
        QVERIFY(h.Path()->mPoints[4].isSnap);
        QCOMPARE(h.types, std::vector<int>{ActionType::ACTION_MOVE_POINTS});
        QVERIFY(h.editor->GetSelection().empty());
    }

    void overlayToggle()
    {
        EditorHost h;
        h.SetPoints(line5());
        // A click off the path hides the overlay and a click on it shows it again; in mode 0 an
        // off-path click leaves it shown. None of these clicks records an action.
        h.Click(300, 500);
        QVERIFY(h.editor->mOverlayHidden);
        h.Click(300, 300);
        QVERIFY(!h.editor->mOverlayHidden);
        h.editor->SetMode(0);
        h.Click(300, 500);
        QVERIFY(!h.editor->mOverlayHidden);
        QVERIFY(h.types.empty());
    }

    void modeFivePressOffHandlesRecordsNothing()
    {
        EditorHost h;
        h.SetPoints(line5());
        h.editor->SetMode(5);
        // The press lands away from everything on the path, so the drag that follows records no
        // action.
        h.Hover(700, 550);
        h.Press(700, 550);
        h.Move(710, 560);
        h.Release(710, 560);
        QVERIFY(h.types.empty());
    }

    void controlSwitchesToAddAndBack()
    {
        EditorHost h;
        h.SetPoints(line5());
        h.editor->SetMode(3);
        h.editor->mHoveredPoint = 2;
        // KeyPress returns true when it handles the key. Switching from mode 3 to mode 4 also
        // clears the hover to -1.
        QVERIFY(h.editor->KeyPress(Qt::Key_Control, Qt::ControlModifier));
        QCOMPARE(h.editor->GetMode(), 4);
        QCOMPARE(h.editor->mHoveredPoint, -1);
        // Releasing with true keeps mode 4 and returns false; releasing with false restores mode
        // 3. In mode 1, Control is not handled at all.
        QVERIFY(!h.editor->KeyRelease(Qt::Key_Control, true));
        QCOMPARE(h.editor->GetMode(), 4);
        QVERIFY(h.editor->KeyRelease(Qt::Key_Control, false));
        QCOMPARE(h.editor->GetMode(), 3);
        h.editor->SetMode(1);
        QVERIFY(!h.editor->KeyPress(Qt::Key_Control, Qt::ControlModifier));
        QCOMPARE(h.editor->GetMode(), 1);
    }

    void arrowsNudgeTheBox_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<float>("dx");
        QTest::addColumn<float>("dy");
        // A plain arrow steps 1 unit, and Shift or Alt steps 10. Mode 5 moves the path points,
        // while mode 6 moves the string slots and leaves the points alone.
        QTest::newRow("5 left") << 5 << int(Qt::Key_Left) << 0 << -1.0f << 0.0f;
        QTest::newRow("5 down shift") << 5 << int(Qt::Key_Down) << int(Qt::ShiftModifier) << 0.0f << 10.0f;
        QTest::newRow("6 right alt") << 6 << int(Qt::Key_Right) << int(Qt::AltModifier) << 10.0f << 0.0f;
        QTest::newRow("6 up") << 6 << int(Qt::Key_Up) << 0 << 0.0f << -1.0f;
    }
    void arrowsNudgeTheBox()
    {
        QFETCH(int, mode);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(float, dx);
        QFETCH(float, dy);
        EditorHost h;
        h.SetPoints(line5());
        // The slots get spread-out values so the box has some extent. UpdateFromObject runs after
        // they are written so the box editor starts from them.
        for (int i = 0; i < StringVec::SLOTS; ++i) {
            h.Path()->mpFirstFrameString->x[i] = 300.0f + float(i % 7);
            h.Path()->mpFirstFrameString->y[i] = 200.0f + float(i % 5);
        }
        h.layer->GetStrandsBoxEditor()->UpdateFromObject();
        h.editor->SetMode(mode);
        const float x0 = h.Path()->mPoints[0].x;
        const float sx0 = h.Path()->mpFirstFrameString->x[3];
        const float sy0 = h.Path()->mpFirstFrameString->y[3];
        QVERIFY(h.editor->KeyPress(key, modifiers));
        if (mode == 5) {
            QCOMPARE(h.Path()->mPoints[0].x, x0 + dx);
            // Every line5 point has y = 300, so the expected y is 300 plus the step.
            QCOMPARE(h.Path()->mPoints[0].y, 300.0f + dy);
        } else {
            QCOMPARE(h.Path()->mPoints[0].x, x0);
            QCOMPARE(h.Path()->mpFirstFrameString->x[3], sx0 + dx);
            QCOMPARE(h.Path()->mpFirstFrameString->y[3], sy0 + dy);
        }
        // Each nudge must trigger exactly one repaint.
        QCOMPARE(h.painter.Calls("RepaintEditorVelkStroke"), 1);
    }

    // Weights made for the path before an undo took points away are dropped, not applied to
    // indices the path no longer has.
    void staleWeightsAreDropped()
    {
        EditorHost h;
        h.SetPoints({{100, 300}, {200, 300}, {300, 300}, {400, 300}, {500, 300}, {600, 300}, {700, 300}});
        h.editor->SetMode(2);
        h.Hover(600, 300);
        QCOMPARE(h.editor->GetDragPoint(), 5);
        // An undo in the painter thread shortens the path meanwhile.
        h.Path()->mPoints.resize(3);
        EditorPath::BuildSpline(11, h.Path()->mPoints, &h.Path()->mSpline, 0);
        const std::vector<EditorPathPoint> before = h.Path()->mPoints;
        h.mouse.SetButton(1);
        h.editor->MousePress();
        h.mouse.SetPosition(h.mouse.mX + 5.0f, h.mouse.mY + 5.0f);
        h.editor->MouseMove();
        // The press and move drop the stale drag point instead of moving an index the path no
        // longer has, and they leave the remaining points where they were.
        QCOMPARE(h.editor->GetDragPoint(), -1);
        QCOMPARE(h.Path()->mPoints.size(), size_t(3));
        for (size_t i = 0; i < before.size(); ++i)
            QCOMPARE(h.Path()->mPoints[i].y, before[i].y);
    }

    void twoEditorsKeepTheirOwnDragPoints()
    {
        EditorHost a;
        EditorHost b;
        a.SetPoints(line5());
        b.SetPoints(line5());
        a.editor->SetMode(2);
        b.editor->SetMode(2);
        a.Hover(200, 300);
        b.Hover(400, 300);
        // Each host keeps its own drag point, so hovering in one editor does not change the other.
        QCOMPARE(a.editor->GetDragPoint(), 1);
        QCOMPARE(b.editor->GetDragPoint(), 3);
    }

    void overlay()
    {
        EditorHost h;
        // This renders the overlay for a mode into a transparent 800 x 600 image and counts the
        // pixels it left non-transparent.
        auto painted = [&](int mode) {
            QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            h.editor->SetMode(mode);
            QPainter p(&image);
            h.editor->Draw(&p);
            p.end();
            int count = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    count += qAlpha(image.pixel(x, y)) ? 1 : 0;
            return std::make_pair(count, image);
        };
        h.SetPoints({{300, 300}});
        h.Hover(100, 100);
        // With a single point hovered from far away, mode 2 draws nothing, while mode 3 draws
        // something.
        QCOMPARE(painted(2).first, 0);
        QVERIFY(painted(3).first > 0);
        h.SetPoints(line5(), {2});
        auto marks = painted(2);
        QVERIFY(qAlpha(marks.second.pixel(300, 300)) > 0);
        // The key mark of a snap point is white inside, an ordinary point's grey.
        QCOMPARE(qRed(marks.second.pixel(300, 300)), 255);
        QVERIFY(qRed(marks.second.pixel(200, 300)) < 255);
        auto removal = painted(4);
        // In mode 4 the mark of an ordinary point is drawn with more red than green.
        QVERIFY(qGreen(removal.second.pixel(200, 300)) < qRed(removal.second.pixel(200, 300)));
        h.editor->mOverlayHidden = true;
        // With the overlay hidden, mode 2 must draw fewer pixels than it did when shown.
        QVERIFY(painted(2).first < marks.first);
    }

    void cursors()
    {
        EditorHost h;
        h.SetPoints(line5(), {2});
        h.editor->SetMode(2);
        h.Hover(300, 300);
        // Cursor codes depend on the mode and on what is hovered: a snap point, an ordinary point,
        // the curve or empty space.
        QCOMPARE(h.editor->GetCursor(), 11);
        h.Hover(200, 300);
        QCOMPARE(h.editor->GetCursor(), 10);
        h.Hover(250, 500);
        QCOMPARE(h.editor->GetCursor(), 5);
        h.editor->SetMode(4);
        h.Hover(350, 300);
        QCOMPARE(h.editor->GetCursor(), 19);
        h.Hover(300, 300);
        QCOMPARE(h.editor->GetCursor(), 20);
        h.Hover(350, 400);
        QCOMPARE(h.editor->GetCursor(), 7);
        h.editor->SetMode(1);
        QCOMPARE(h.editor->GetCursor(), 2);
    }
};

// QTEST_MAIN creates an application object before the tests run.
QTEST_MAIN(TestEditor)
#include "test_editor.moc"
