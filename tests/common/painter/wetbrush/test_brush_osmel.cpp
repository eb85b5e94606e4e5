/*
 * Tests for single wet-media brush behaviour: dab placement in a stroke, the level from mouse
 * speed or pen pressure, per-tool spacing and step limits, size steps, cursor colour and outline,
 * and dab accumulation into prerender planes. Fixture attaches a CountingBrush directly to a 64×64
 * WetHost's engine and prerender engine, with no manager. Press, MoveTo and Hold change the mouse
 * state and then call the brush's stroke entry points in the order a real stroke would. Because
 * CountingBrush records dabs instead of running an engine step, placement can be checked exactly.
 * The random generator is reseeded before every test.
 */
#include "common/painter/base/random.h"
#include "common/painter/base/thread_wait_policy.h"
#include "common/painter/fluid/fluid_params.h"
#include "support/wet_host.h"

#include <QtTest>
#include <cmath>

using LT = FluidEngine_LayerType;
using P = BrushOsmelPrerendEngine;

namespace {
// A wet-media brush that counts the dabs it is handed.
class CountingBrush : public BrushOsmel
{
public:
    CountingBrush(ToolId::Enum id, Mouse const* mouse, Palette* palette)
        : BrushOsmel(id, mouse, 64, 64, palette)
    {}
    // Records each dab and its position instead of running an engine step.
    void ApplyEngineStep() override
    {
        ++mDabs;
        mPositions.emplace_back(mDabX, mDabY);
    }
    // Left empty; the tests set the brush's fields directly.
    void ApplyParameters() override {}
    void UpdateParameterTargets() override {}
    int mDabs = 0;
    std::vector<std::pair<int, int>> mPositions;
};

struct Fixture
{
    WetHost host{64, 64};
    CountingBrush brush;
    AffineTransformMapper identity;

    explicit Fixture(int tool = 19, float size = 8.0f)
        : brush(ToolId::Enum(tool), &host.mouse, &host.palette)
    {
        // The host's engines are attached by hand, with no manager involved.
        brush.mpFluidEngine = host.engine.get();
        brush.mpPrerendEngine = &host.prerend;
        brush.mSize = size;
        brush.mPaintPressure = 0.5f;
        brush.mOpacity = 0.5f;
    }
    // Press, current and previous points are all the same, so the stroke starts without movement.
    // BeginStroke runs before BeginStrokeInternal.
    void Press(float x, float y)
    {
        host.mouse = Mouse();
        host.mouse.mButton = 1;
        host.mouse.mX = x, host.mouse.mY = y;
        host.mouse.mPrevX = x, host.mouse.mPrevY = y;
        host.mouse.mPressX = x, host.mouse.mPressY = y;
        brush.BeginStroke();
        brush.BeginStrokeInternal(identity);
    }
    // The old position becomes the previous one before the new one is written, so Update sees a
    // step from the last point.
    void MoveTo(float x, float y)
    {
        host.mouse.mPrevX = host.mouse.mX;
        host.mouse.mPrevY = host.mouse.mY;
        host.mouse.mX = x, host.mouse.mY = y;
        host.mouse.mMoved = true;
        brush.Update(identity);
    }
    // An update with mMoved cleared, as when the button is held still.
    void Hold()
    {
        host.mouse.mMoved = false;
        brush.Update(identity);
    }
};
} // namespace

class TestBrushOsmel : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test, so any random draws repeat from run to run.
    void init() { srand15(7); }

    // A click held still places exactly one dab, at the press point.
    void clickHeldStill()
    {
        Fixture f(19, 8.0f);
        f.Press(20.0f, 30.0f);
        for (int i = 0; i < 5; ++i)
            f.Hold();
        QCOMPARE(f.brush.mDabs, 1);
        // Press at (20, 30) with size 8 records the single dab at (24, 34), shifted by 4 on both
        // axes.
        QCOMPARE(f.brush.mPositions[0], std::make_pair(24, 34));
    }

    // The level over a run of steps, from the mouse's speed or the pen's pressure.
    void levels_data()
    {
        QTest::addColumn<float>("pressure");
        QTest::addColumn<bool>("movedFirst");
        QTest::addColumn<QVector<float>>("levels");
        // With a mouse, the level rises by 0.5 each update. Starting still first begins at 3.0. A
        // fixed pressure of 0.5 holds the level at 3.0.
        QTest::newRow("mouse, moving") << -1.0f << true << QVector<float>{0.5f, 1.0f, 1.5f, 2.0f};
        QTest::newRow("mouse, still first") << -1.0f << false << QVector<float>{3.0f, 3.5f, 4.0f, 4.5f};
        QTest::newRow("pressure 0.5") << 0.5f << true << QVector<float>{3.0f, 3.0f, 3.0f, 3.0f};
    }
    void levels()
    {
        QFETCH(float, pressure);
        QFETCH(bool, movedFirst);
        QFETCH(QVector<float>, levels);
        Fixture f(19, 8.0f);
        f.Press(10.0f, 10.0f);
        for (int i = 0; i < levels.size(); ++i) {
            // A negative pressure in the data means no pen pressure is set.
            if (pressure >= 0.0f)
                f.brush.SetWacomPressure(pressure);
            if (i == 0 && !movedFirst)
                f.Hold();
            else
                f.MoveTo(10.0f + 0.2f * float(i + 1), 10.0f);
            // sLastLevel is static and holds the level of the latest update.
            QCOMPARE(BrushOsmel::sLastLevel, levels[i]);
        }
    }

    // Spacing and group limit per tool and size; STEP never reaches the placement.
    void spacing_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<float>("size");
        QTest::addColumn<float>("spacing");
        QTest::addColumn<int>("stepMax");
        QTest::newRow("watercolour") << 7 << 30.0f << 1.0f << 1;
        QTest::newRow("ink 6") << 9 << 6.0f << 0.2f << 10;
        QTest::newRow("ink 5") << 9 << 5.0f << 0.2f << 1;
        QTest::newRow("pencil 10") << 10 << 10.0f << 0.2f << 10;
        QTest::newRow("pastel 30") << 11 << 30.0f << 2.0f << 1;
        QTest::newRow("pastel 5") << 11 << 5.0f << 0.5f << 1;
        QTest::newRow("pastel 1.5") << 11 << 1.5f << 0.2f << 1;
        QTest::newRow("marker 20") << 12 << 20.0f << 2.0f << 10;
        QTest::newRow("airbrush 50") << 13 << 50.0f << 5.0f << 6;
        QTest::newRow("airbrush 4") << 13 << 4.0f << 0.4f << 1;
        QTest::newRow("smudge") << 14 << 30.0f << 1.0f << 1;
        QTest::newRow("dry") << 19 << 30.0f << 1.0f << 1;
    }
    void spacing()
    {
        QFETCH(int, tool);
        QFETCH(float, size);
        QFETCH(float, spacing);
        QFETCH(int, stepMax);
        WetHost h(64, 64);
        h.AddWetLayer();
        BrushOsmel* brush = h.Brush(tool);
        // Brushes with paint parameter sets get both SIZE and STEP. Others only have a size
        // parameter.
        auto* sets = dynamic_cast<BrushOsmelParameterSets<BrushOsmelPaintParameterIds::Enum>*>(brush);
        if (sets) {
            sets->mParameters.GetFloat(BrushOsmelPaintParameterIds::SIZE)->SetValue(size);
            sets->mParameters.GetFloat(BrushOsmelPaintParameterIds::STEP)->SetValue(50.0f);
        } else {
            brush->GetSizeParameter()->SetValue(size);
        }
        brush->SetImage(h.fluid->mpTargetImage);
        h.mouse = Mouse();
        h.mouse.mButton = 1;
        h.mouse.mX = h.mouse.mPressX = 20.0f;
        h.mouse.mY = h.mouse.mPressY = 20.0f;
        brush->BeginStroke();
        brush->BeginStrokeInternal(h.identity);
        h.mouse.mX = 22.0f;
        h.mouse.mMoved = true;
        // A 2-pixel move triggers the update that sets the spacing.
        brush->Update(h.identity);
        // STEP (50) was pushed and then replaced by the tool's own spacing.
        QCOMPARE(brush->mDabSpacing, spacing);
        // The group limit is written into the fluid engine's shared parameters.
        QCOMPARE(h.engine->mpParams->paintStepMax, stepMax);
    }

    void sizeSteps_data()
    {
        QTest::addColumn<float>("size");
        QTest::addColumn<bool>("up");
        QTest::addColumn<float>("expected");
        // Steps follow the rows: 11 goes up to 12, 12 goes up to 14, and 100 stays at 100. Going
        // down, 11 becomes 10, 3 becomes 2, and 30.5 becomes 30.
        QTest::newRow("11 up") << 11.0f << true << 12.0f;
        QTest::newRow("12 up") << 12.0f << true << 14.0f;
        QTest::newRow("100 up") << 100.0f << true << 100.0f;
        QTest::newRow("11 down") << 11.0f << false << 10.0f;
        QTest::newRow("3 down") << 3.0f << false << 2.0f;
        QTest::newRow("30.5 down") << 30.5f << false << 30.0f;
    }
    void sizeSteps()
    {
        QFETCH(float, size);
        QFETCH(bool, up);
        QFETCH(float, expected);
        WetHost h(32, 32);
        BrushOsmel* brush = h.Brush(14);
        brush->GetSizeParameter()->SetValue(size);
        if (up)
            brush->IncreaseSize();
        else
            brush->DecreaseSize();
        QCOMPARE(brush->GetSizeParameter()->GetValue(), expected);
        // The tilt tool has no size.
        h.Brush(20)->IncreaseSize();
    }

    void cursorGrey_data()
    {
        QTest::addColumn<int>("mean");
        QTest::addColumn<int>("grey");
        // Between means 170 and 185 the grey falls by 17 per unit: 171 gives 255 − 17 = 238, and
        // 184 gives 255 − 14·17 = 17.
        QTest::newRow("170") << 170 << 255;
        QTest::newRow("171") << 171 << 238;
        QTest::newRow("184") << 184 << 17;
        QTest::newRow("185") << 185 << 0;
    }
    void cursorGrey()
    {
        QFETCH(int, mean);
        QFETCH(int, grey);
        Image paper(4, 4);
        auto const m = static_cast<unsigned char>(mean);
        paper.Clear(Image::Color(m, m, m, 255));
        // A sample inside uniform paper ignores the black default.
        QCOMPARE(BrushOsmel::GetCursorColor(1.5f, 2.0f, &paper, Image::Color(0, 0, 0, 255)), QColor(grey, grey, grey));
        // Off the paper, and on its first column, the default counts.
        QCOMPARE(BrushOsmel::GetCursorColor(0.0f, 2.0f, &paper, Image::Color(250, 250, 250, 255)), QColor(0, 0, 0));
        QCOMPARE(BrushOsmel::GetCursorColor(9.0f, 2.0f, &paper, Image::Color(0, 0, 0, 255)), QColor(255, 255, 255));
    }

    void cursorOutline_data()
    {
        QTest::addColumn<float>("size");
        QTest::addColumn<float>("scale");
        QTest::addColumn<float>("radius");
        QTest::addColumn<int>("points");
        // The rows fit a radius of size · 0.9 · scale, floored at 0.5: 2 · 0.1 · 0.9 = 0.18
        // becomes 0.5. The point count grows with the radius, from 7 to 20.
        QTest::newRow("minimum") << 2.0f << 0.1f << 0.5f << 7;
        QTest::newRow("radius 2") << 2.0f / 0.9f << 1.0f << 2.0f << 8;
        QTest::newRow("radius 4") << 4.0f / 0.9f << 1.0f << 4.0f << 8;
        QTest::newRow("radius 10") << 10.0f / 0.9f << 1.0f << 10.0f << 20;
    }
    void cursorOutline()
    {
        QFETCH(float, size);
        QFETCH(float, scale);
        QFETCH(float, radius);
        QFETCH(int, points);
        Fixture f(19, size);
        QCOMPARE(f.brush.GetCursorRadius(scale), radius);
        CursorOutline* o = f.brush.GetCursorOutline(50.0f, 40.0f, scale);
        QCOMPARE(o->mCount, points);
        // The first outline point lies one radius to the right of the centre.
        QCOMPARE(o->mPoints[0].x, 50.0f + f.brush.GetCursorRadius(scale));
        QCOMPARE(o->mColors[3], static_cast<unsigned char>(255));
    }

    // Coverage of a dab group: blend mode blends, paint mode adds.
    void accumulation_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<float>("first");
        QTest::addColumn<float>("second");
        // In blend mode the second dab adds over what remains: 0.1 + (1 − 0.1) · 0.1 = 0.19.
        QTest::newRow("blend") << 0 << 0.1f << 0.1f + 0.9f * 0.1f;
        // Watercolour of size 10: 0.25 * opacity 0.5 * 50 / 10, times the stamp 0.5.
        QTest::newRow("paint") << 2 << 0.5f * 0.625f << 2.0f * 0.5f * 0.625f;
    }
    void accumulation()
    {
        QFETCH(int, mode);
        QFETCH(float, first);
        QFETCH(float, second);
        // Tool 16 is used for blend mode and the watercolour tool 7 for paint mode.
        Fixture f(mode == 0 ? 16 : 7, 10.0f);
        // A uniform stamp of 0.5 over the whole dab plane makes the coverage depend only on the
        // mode and the brush.
        std::fill(f.host.prerend.GetDabPlane(), f.host.prerend.GetDabPlane() + P::kPlaneCells, 0.5f);
        auto* paper = static_cast<float*>(f.host.engine->GetLayer(LT::LayerPaper, 1));
        std::fill(paper, paper + f.host.engine->mPlaneSize, 1.0f);
        f.brush.mSampleX = 30.0f;
        f.brush.mSampleY = 30.0f;
        f.brush.mDabSpacing = 1.0f;
        // 0 marks the first dab of a group; the second dab below uses 1.
        f.brush.mSkippedDabs = 0;
        // Offsets are cleared so the values checked at the end come from AccumulateDab.
        std::fill(f.host.engine->mDabOffsets, f.host.engine->mDabOffsets + 4, 0);
        f.brush.AccumulateDab(mode, 4);
        QCOMPARE(f.host.prerend.GetAmountPlane()[P::Index(0, 0)], first);
        f.brush.mSkippedDabs = 1;
        f.brush.mSampleX = 32.0f;
        f.brush.AccumulateDab(mode, 4);
        // The second dab is placed 2 cells right of the group's reference point.
        QCOMPARE(f.host.prerend.GetAmountPlane()[P::Index(2, 0)], second);
        QCOMPARE(f.host.engine->mDabOffsets[0], -10);
        QCOMPARE(f.host.engine->mDabOffsets[1], 12);
    }
};

int main(int argc, char** argv)
{
    // The wait policy is chosen from argv before Qt's application object is created, which is why
    // this file has its own main.
    ChooseThreadWaitPolicy(argv);
    QCoreApplication app(argc, argv);
    TestBrushOsmel test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_brush_osmel.moc"
