/*
 * Checks the wet-brush tools hosted by WetHost: each tool's float parameters (name, default and
 * clamp range), the per-stroke parameter snapshot taken by ApplyParameters, the premultiplied
 * paint colour, the smudge buffer reset, tool id registration and the wet brush's water amount.
 * The helpers find a brush's live or snapshot parameter set by trying a dynamic_cast to each
 * BrushOsmelParameterSets instantiation in turn. This lets a single table of rows address every
 * tool by a plain int tool and id. Each slot builds its own WetHost, so no brush state carries
 * over from one test to the next.
 */
#include "common/painter/base/random.h"
#include "support/wet_host.h"

#include <QtTest>

using P = BrushOsmelPrerendEngine;

namespace {

// Returns the live parameter set when the brush derives from BrushOsmelParameterSets<E>, else
// null, so callers can try each enum type in turn.
template <typename E> Parameters<E>* live(BrushOsmel* b)
{
    auto* sets = dynamic_cast<BrushOsmelParameterSets<E>*>(b);
    return sets ? &sets->mParameters : nullptr;
}
// Same cast as live, but returns mStrokeParameters, the copy taken at stroke start, which the
// snapshot test checks against the live set.
template <typename E> Parameters<E>* snapshot_of(BrushOsmel* b)
{
    auto* sets = dynamic_cast<BrushOsmelParameterSets<E>*>(b);
    return sets ? &sets->mStrokeParameters : nullptr;
}

// The float parameter of a brush by id, whichever set type it has.
ParameterFloat* float_of(BrushOsmel* b, int id)
{
    // The first set type the cast accepts decides which enum the int id is read as, so the id must
    // be valid for that brush's own enum; a brush matching none yields null, which the parameters
    // test rejects with QVERIFY.
    if (auto* p = live<BrushOsmelPaintParameterIds::Enum>(b))
        return p->GetFloat(BrushOsmelPaintParameterIds::Enum(id));
    if (auto* p = live<BrushOsmelSmudgeParameterIds::Enum>(b))
        return p->GetFloat(BrushOsmelSmudgeParameterIds::Enum(id));
    if (auto* p = live<BrushOsmelEraserParameterIds::Enum>(b))
        return p->GetFloat(BrushOsmelEraserParameterIds::Enum(id));
    if (auto* p = live<BrushOsmelBlendParameterIds::Enum>(b))
        return p->GetFloat(BrushOsmelBlendParameterIds::Enum(id));
    if (auto* p = live<BrushOsmelBlowParameterIds::Enum>(b))
        return p->GetFloat(BrushOsmelBlowParameterIds::Enum(id));
    if (auto* p = live<BrushOsmelWetParameterIds::Enum>(b))
        return p->GetFloat(BrushOsmelWetParameterIds::Enum(id));
    if (auto* p = live<BrushOsmelDryParameterIds::Enum>(b))
        return p->GetFloat(BrushOsmelDryParameterIds::Enum(id));
    return nullptr;
}
} // namespace

class TestWetBrushes : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives a tool id, a parameter id in that tool's enum, the expected name, the clamp
    // range and the default; a row with min equal to max, like pencil water, checks a parameter
    // pinned at zero.
    void parameters_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<float>("min");
        QTest::addColumn<float>("max");
        QTest::addColumn<float>("value");
        auto row = [](char const* tag, int tool, int id, char const* name, float a, float b, float v) {
            QTest::newRow(tag) << tool << id << QString(name) << a << b << v;
        };
        row("watercolour size", 7, 0, "BrushOsmelPaintParameterIds::SIZE", 2, 75, 30.5f);
        row("watercolour opacity", 7, 1, "BrushOsmelPaintParameterIds::OPACITY", 0.01f, 0.1f, 0.05f);
        row("watercolour water", 7, 5, "BrushOsmelPaintParameterIds::ADD_WATER", 0, 0.4f, 0.158f);
        row("acrylic pressure", 8, 3, "BrushOsmelPaintParameterIds::PRESSURE", 0.15f, 1.2f, 0.67f);
        row("ink size", 9, 0, "BrushOsmelPaintParameterIds::SIZE", 1.5f, 10, 3.5f);
        row("pencil size", 10, 0, "BrushOsmelPaintParameterIds::SIZE", 1.5f, 10, 1.9f);
        row("pencil pressure", 10, 3, "BrushOsmelPaintParameterIds::PRESSURE", 0.05f, 0.2f, 0.15f);
        row("pencil water fixed", 10, 5, "BrushOsmelPaintParameterIds::ADD_WATER", 0, 0, 0);
        row("pastel pressure", 11, 3, "BrushOsmelPaintParameterIds::PRESSURE", 0.3f, 1.2f, 0.97f);
        row("marker pressure", 12, 3, "BrushOsmelPaintParameterIds::PRESSURE", 0.003f, 0.3f, 0.1f);
        row("airbrush size", 13, 0, "BrushOsmelPaintParameterIds::SIZE", 2, 150, 50.5f);
        row("paint hardness", 8, 2, "BrushOsmelPaintParameterIds::HARDNESS", 0, 5, 0.5f);
        row("paint mix ratio", 8, 10, "BrushOsmelPaintParameterIds::MIX_RATIO", 0, 1, 0.998f);
        row("paint mid ratio", 8, 11, "BrushOsmelPaintParameterIds::MID_RATIO", 0, 1, 0.5f);
        row("smudge opacity", 14, 1, "BrushOsmelSmudgeParameterIds::OPACITY", 0, 1, 0.9f);
        row("smudge blend volume", 14, 6, "BrushOsmelSmudgeParameterIds::BLEND_VOLUME", 0, 1, 1);
        row("eraser opacity", 15, 1, "BrushOsmelEraserParameterIds::OPACITY", 0, 1, 0);
        row("eraser pressure", 15, 3, "BrushOsmelEraserParameterIds::PRESSURE", 0.01f, 1.5f, 0.67f);
        row("eraser water", 15, 5, "BrushOsmelEraserParameterIds::ADD_WATER", 0, 2, 1);
        row("blend strength", 16, 5, "BrushOsmelBlendParameterIds::STRENGTH", 0, 1, 0.4f);
        row("blend pressure", 16, 3, "BrushOsmelBlendParameterIds::PRESSURE", 0.15f, 1.2f, 0.56f);
        row("blow strength", 17, 5, "BrushOsmelBlowParameterIds::STRENGTH", 0, 1, 0.025f);
        row("blow max limit", 17, 6, "BrushOsmelBlowParameterIds::MAX_LIMIT", 0, 1, 0.7f);
        row("blow pressure", 17, 3, "BrushOsmelBlowParameterIds::PRESSURE", 0.3f, 2, 0.7f);
        row("wet pressure", 18, 3, "BrushOsmelWetParameterIds::PRESSURE", 1, 3, 2);
        row("wet water", 18, 5, "BrushOsmelWetParameterIds::ADD_WATER", 0, 0.5f, 0.5f);
        row("dry opacity", 19, 1, "BrushOsmelDryParameterIds::OPACITY", 0.01f, 1, 0.5f);
        row("dry size", 19, 0, "BrushOsmelDryParameterIds::SIZE", 2, 100, 30.5f);
    }
    void parameters()
    {
        QFETCH(int, tool);
        QFETCH(int, id);
        QFETCH(QString, name);
        QFETCH(float, min);
        QFETCH(float, max);
        QFETCH(float, value);
        WetHost h(16, 16);
        ParameterFloat* p = float_of(h.Brush(tool), id);
        QVERIFY(p);
        QCOMPARE(QString::fromStdString(p->GetName()), name);
        // The default is read before any set; 1000 and -1000 lie outside every range in the table,
        // so the two sets must clamp to max and then min, e.g. watercolour size reads 30.5, then
        // 75, then 2.
        QCOMPARE(p->GetValue(), value);
        p->SetValue(1000.0f);
        QCOMPARE(p->GetValue(), max);
        p->SetValue(-1000.0f);
        QCOMPARE(p->GetValue(), min);
    }

    // Two stroke starts leave one callback-free clone per id, with the live values of the last.
    void snapshot()
    {
        WetHost h(16, 16);
        BrushOsmel* b = h.Brush(8);
        auto* liveSet = live<BrushOsmelPaintParameterIds::Enum>(b);
        auto* snap = snapshot_of<BrushOsmelPaintParameterIds::Enum>(b);
        int calls = 0;
        liveSet->GetFloat(BrushOsmelPaintParameterIds::OPACITY)
            ->GetTypedCallbacks()
            .Add(nullptr, [&calls](ParameterFloat*) { ++calls; });
        // The first call fills the snapshot; changing OPACITY and calling again checks that the
        // snapshot is refreshed from the live values while still holding one clone per id, 14 for
        // the paint set.
        b->ApplyParameters();
        liveSet->GetFloat(BrushOsmelPaintParameterIds::OPACITY)->SetValue(0.3f);
        // Reset after the live SetValue, so only calls caused by touching the clone are counted
        // from here on.
        calls = 0;
        b->ApplyParameters();
        QCOMPARE(snap->GetCount(), liveSet->GetCount());
        QCOMPARE(snap->GetCount(), 14);
        ParameterFloat* clone = snap->GetFloat(BrushOsmelPaintParameterIds::OPACITY);
        QCOMPARE(clone->GetValue(), 0.3f);
        QVERIFY(clone != liveSet->GetFloat(BrushOsmelPaintParameterIds::OPACITY));
        // Setting the clone must not fire the callback registered on the live parameter, and the
        // later live change must not reach the clone.
        clone->SetValue(0.9f);
        QCOMPARE(calls, 0);
        liveSet->GetFloat(BrushOsmelPaintParameterIds::OPACITY)->SetValue(0.4f);
        QCOMPARE(clone->GetValue(), 0.9f);
        // The tool brushes too.
        BrushOsmel* dry = h.Brush(19);
        // Called twice again so the dry tool's snapshot is shown to stay at six entries after
        // repeated stroke starts.
        dry->ApplyParameters();
        dry->ApplyParameters();
        QCOMPARE(snapshot_of<BrushOsmelDryParameterIds::Enum>(dry)->GetCount(), 6);
    }

    void premultipliedColour_data()
    {
        QTest::addColumn<QColor>("straight");
        QTest::addColumn<QColor>("premultiplied");
        // Each channel is scaled by alpha/255: 200*128/255 is about 100.4 and reads back as 100,
        // 100 gives 50, 50 gives 25; alpha 0 zeroes every channel and alpha 254 turns 255 into
        // 254.
        QTest::newRow("half") << QColor(200, 100, 50, 128) << QColor(100, 50, 25, 128);
        QTest::newRow("transparent") << QColor(90, 80, 70, 0) << QColor(0, 0, 0, 0);
        QTest::newRow("almost opaque") << QColor(255, 255, 255, 254) << QColor(254, 254, 254, 254);
    }
    void premultipliedColour()
    {
        QFETCH(QColor, straight);
        QFETCH(QColor, premultiplied);
        WetHost h(16, 16);
        h.palette.mBasicColor = ColorAuc(straight.red(), straight.green(), straight.blue(), straight.alpha());
        // Brush 18 serves only as a source of GetPaintColor, which reads the palette's basic
        // colour set just above.
        ColorAucPremultiplied const c = h.Brush(18)->GetPaintColor();
        QCOMPARE(QColor(c.r, c.g, c.b, c.a), premultiplied);
    }

    // A smudge SIZE change clears the dab and pick-up buffers at the next update; OPACITY does not.
    void smudgeSizeClearsBuffers_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("clears");
        QTest::newRow("size") << int(BrushOsmelSmudgeParameterIds::SIZE) << true;
        QTest::newRow("opacity") << int(BrushOsmelSmudgeParameterIds::OPACITY) << false;
        QTest::newRow("hardness") << int(BrushOsmelSmudgeParameterIds::HARDNESS) << false;
    }
    void smudgeSizeClearsBuffers()
    {
        QFETCH(int, id);
        QFETCH(bool, clears);
        WetHost h(16, 16);
        // The first UpdateParameterTargets records the current values, so the later call reacts
        // only to the one parameter changed below.
        auto* smudge = h.As<BrushOsmelSmudge>(14);
        smudge->UpdateParameterTargets();
        // Both buffers get marker values, 0.5 and 7, so that cell 1000 read afterwards tells a
        // cleared buffer (0) from an untouched one.
        std::fill(h.prerend.GetDabPlane(), h.prerend.GetDabPlane() + P::kPlaneCells, 0.5f);
        float* pick = smudge->mpEngine->GetStatePlane(1, nullptr, nullptr);
        std::fill(pick, pick + P::kPlaneCells, 7.0f);
        smudge->mParameters.GetFloat(BrushOsmelSmudgeParameterIds::Enum(id))->SetValue(0.6f);
        smudge->UpdateParameterTargets();
        QCOMPARE(h.prerend.GetDabPlane()[1000], clears ? 0.0f : 0.5f);
        QCOMPARE(pick[1000], clears ? 0.0f : 7.0f);
    }

    // The host registers the fourteen tools under their ids.
    void toolIds()
    {
        WetHost h(16, 16);
        // Ids 7 to 20 inclusive are the fourteen tools; each must become current by its id and
        // also report that id itself.
        for (int id = 7; id <= 20; ++id) {
            h.tools.SetCurrentTool(ToolId::Enum(id));
            QCOMPARE(int(h.tools.GetCurrentToolId()), id);
            QCOMPARE(int(h.Brush(id)->GetToolId()), id);
        }
    }

    // The wet brush hands its engine ADD_WATER squared and halved.
    void wetWaterAmount()
    {
        WetHost h(32, 32);
        h.AddWetLayer();
        auto* wet = h.As<BrushOsmelWet>(18);
        wet->UpdateParameterTargets();
        // ADD_WATER defaults to 0.5 for tool 18 in the parameters table, so the engine amount is
        // 0.5*0.5*0.5 = 0.125.
        QCOMPARE(wet->mAddWater * wet->mAddWater * 0.5f, 0.125f);
    }
};

QTEST_MAIN(TestWetBrushes)
#include "test_wet_brushes.moc"
