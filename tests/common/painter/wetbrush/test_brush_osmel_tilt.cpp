/*
 * Drives the tilt tool through a fixture that owns its fluid, action list, mouse and palette, and
 * reads the tilt back from the fluid through ActionTilt. A stroke is a Press, which resets the
 * mouse and begins the stroke, followed by Move calls that pass a screen-to-canvas mapping to
 * Update, and then FinishStroke. The expected values tie drag length in screen pixels to tilt,
 * check the cursor line drawn while dragging, and check that a stroke becomes a single undoable
 * action.
 */
#include "common/painter/actions/actions.h"
#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/core/mouse.h"
#include "common/painter/fluid/fluid.h"
#include "common/painter/image/palette.h"
#include "common/painter/wetbrush/action_tilt.h"
#include "common/painter/wetbrush/brush_osmel_tilt.h"

#include <QtTest>
#include <cmath>

namespace {
// The screen-to-canvas mapping of a view zoomed by 1 / scale and rotated by a multiple of 90
// degrees.
AffineTransformMapper view(float scale, int quarterTurns)
{
    AffineTransformMapper m;
    float c = 1.0f, s = 0.0f;
    // Only a count of 1 rotates; any other value leaves the mapping unrotated, so the rows use 0
    // or 1.
    if (quarterTurns == 1)
        c = 0.0f, s = 1.0f;
    m.m11 = c * scale;
    m.m12 = s * scale;
    m.m21 = -s * scale;
    m.m22 = c * scale;
    m.scaleX = scale;
    m.scaleY = scale;
    return m;
}

// The members are declared before tool, so they are constructed first and the tool's pointers
// refer to live objects.
struct TiltFixture
{
    Fluid fluid;
    Actions actions;
    Mouse mouse;
    Palette palette;
    BrushOsmelTilt tool{&mouse, 100, 100, &palette, &fluid, &actions};

    void Press(float x, float y)
    {
        // Resetting the mouse clears state left by an earlier stroke, and the press point equals
        // the current point, so drags are measured from here.
        mouse = Mouse();
        mouse.mButton = 1;
        mouse.mX = x, mouse.mY = y;
        mouse.mPressX = x, mouse.mPressY = y;
        tool.BeginStroke();
        tool.BeginStrokeInternal(AffineTransformMapper());
    }
    void Move(float x, float y, AffineTransformMapper const& m)
    {
        mouse.mX = x, mouse.mY = y;
        tool.Update(m);
    }
    void Tilt(float& x, float& y) { ActionTilt::ReadTilt(&fluid, x, y); }
};
} // namespace

class TestBrushOsmelTilt : public QObject
{
    Q_OBJECT
private slots:
    void drag_data()
    {
        QTest::addColumn<float>("dx");
        QTest::addColumn<float>("dy");
        QTest::addColumn<float>("scale");
        QTest::addColumn<int>("turns");
        QTest::addColumn<float>("tx");
        QTest::addColumn<float>("ty");
        // Drags up to 14 pixels leave the tilt at 0; beyond that, tilt grows linearly from zero
        // rather than from the edge, at 0.00495 per 350 pixels, so 14.2 gives about 0.0002.
        QTest::newRow("dead zone") << 14.0f << 0.0f << 1.0f << 0 << 0.0f << 0.0f;
        QTest::newRow("just outside the dead zone") << 14.2f << 0.0f << 1.0f << 0 << float(14.2 * 0.00495 / 350.0) << 0.0f;
        QTest::newRow("350") << 350.0f << 0.0f << 1.0f << 0 << 0.00495f << 0.0f;
        // 400 pixels would give about 0.00566, so the tilt is clamped at 0.005; the 600-pixel
        // diagonal gets 0.005 on both axes, so each component is clamped on its own.
        QTest::newRow("400 clamps") << 400.0f << 0.0f << 1.0f << 0 << 0.005f << 0.0f;
        QTest::newRow("600 diagonal") << 424.26f << 424.26f << 1.0f << 0 << 0.005f << 0.005f;
        QTest::newRow("350 left") << -350.0f << 0.0f << 1.0f << 0 << -0.00495f << 0.0f;
        // Zoom does not change the result, so the drag is measured in screen pixels; with a
        // quarter turn, a horizontal drag lands on the y axis.
        QTest::newRow("zoomed in") << 350.0f << 0.0f << 0.25f << 0 << 0.00495f << 0.0f;
        QTest::newRow("zoomed out") << 350.0f << 0.0f << 4.0f << 0 << 0.00495f << 0.0f;
        QTest::newRow("rotated view") << 350.0f << 0.0f << 1.0f << 1 << 0.0f << 0.00495f;
    }
    void drag()
    {
        QFETCH(float, dx);
        QFETCH(float, dy);
        QFETCH(float, scale);
        QFETCH(int, turns);
        QFETCH(float, tx);
        QFETCH(float, ty);
        TiltFixture f;
        f.Press(500.0f, 500.0f);
        f.Move(500.0f + dx, 500.0f + dy, view(scale, turns));
        float x, y;
        f.Tilt(x, y);
        // Adding 1 to both sides turns the relative fuzzy comparison into a near-absolute one,
        // which an expected 0 needs.
        QCOMPARE(x + 1.0f, tx + 1.0f);
        QCOMPARE(y + 1.0f, ty + 1.0f);
    }

    void otherButtonChangesNothing()
    {
        TiltFixture f;
        f.Press(0.0f, 0.0f);
        // Switching to button 2 mid-stroke means the move leaves the fresh fluid's tilt at 0.
        f.mouse.mButton = 2;
        f.Move(350.0f, 0.0f, AffineTransformMapper());
        float x, y;
        f.Tilt(x, y);
        QCOMPARE(x, 0.0f);
    }

    void cursorLine_data()
    {
        QTest::addColumn<float>("length");
        QTest::addColumn<int>("points");
        QTest::newRow("below 14") << 13.9f << 0;
        // The line has about one point per 3 pixels: 30 gives 10 and 350 gives 116, longer drags
        // are capped at 350, and drags under 14 draw nothing.
        QTest::newRow("30") << 30.0f << 10;
        QTest::newRow("350") << 350.0f << 116;
        QTest::newRow("longer stays 350") << 900.0f << 116;
    }
    void cursorLine()
    {
        QFETCH(float, length);
        QFETCH(int, points);
        TiltFixture f;
        // With no stroke under way, the outline is empty.
        QCOMPARE(f.tool.GetCursorOutline(10.0f, 10.0f, 1.0f)->mCount, 0);
        f.Press(10.0f, 20.0f);
        CursorOutline* o = f.tool.GetCursorOutline(10.0f + length, 20.0f, 1.0f);
        QCOMPARE(o->mCount, points);
        if (points > 0) {
            QCOMPARE(o->mPoints.front().x, 10.0f);
            QVERIFY(o->mPoints.back().x < 10.0f + std::min(length, 350.0f));
            // Four colour values are stored for each point.
            QCOMPARE(int(o->mColors.size()), 4 * points);
        }
    }

    // One undo step per stroke: undo gives the tilt of the stroke's start, redo its end.
    void undoRedo()
    {
        TiltFixture f;
        ActionTilt::WriteTilt(&f.fluid, 0.001f, 0.0f);
        f.Press(0.0f, 0.0f);
        // The straight-down drag of 350 sets the tilt to (0, 0.00495), replacing the x of 0.001
        // rather than adding to it.
        f.Move(0.0f, 350.0f, AffineTransformMapper());
        f.tool.FinishStroke();
        QVERIFY(!f.tool.IsDrawing());
        QCOMPARE(f.actions.GetCount(), 1);
        float x, y;
        f.actions.Undo();
        f.Tilt(x, y);
        QCOMPARE(x, 0.001f);
        QCOMPARE(y, 0.0f);
        f.actions.Redo();
        f.Tilt(x, y);
        QCOMPARE(x, 0.0f);
        QCOMPARE(y, 0.00495f);
    }

    // A pressure sample never starts the idle tool, so the next stroke takes its own start.
    void pressureWhileIdle()
    {
        TiltFixture f;
        f.Press(0.0f, 0.0f);
        f.Move(350.0f, 0.0f, AffineTransformMapper());
        f.tool.FinishStroke();
        f.tool.SetWacomPressure(0.5f);
        QVERIFY(!f.tool.IsDrawing());
        // The next stroke starts at tilt (0.00495, 0).
        f.Press(0.0f, 0.0f);
        f.Move(0.0f, 350.0f, AffineTransformMapper());
        f.tool.SetWacomPressure(0.5f);
        f.tool.FinishStroke();
        // Undo returns to (0.00495, 0), the tilt at the moment of the second Press.
        f.actions.Undo();
        float x, y;
        f.Tilt(x, y);
        QCOMPARE(x, 0.00495f);
        QCOMPARE(y, 0.0f);
    }
};

QTEST_MAIN(TestBrushOsmelTilt)
#include "test_brush_osmel_tilt.moc"
