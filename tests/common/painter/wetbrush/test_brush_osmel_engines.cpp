/*
 * Exercises the CPU brush engines one dab at a time on a 40 by 40 WetHost: dry, wet, eraser, blow,
 * blend, smudge and paint. Each slot builds a fresh host, seeds grid layers and the prerender
 * planes with constants, calls one engine's Draw, and reads back single cells plus the count of
 * cells marked in the change map. The `_data` slots supply rows that QFETCH reads in the matching
 * slot, and init reseeds the shared random generator before every row so that any random draw
 * repeats. Grid cells are read and written through GetLayer with 2, while the change map is read
 * through GetLayer with 0.
 */
#include "common/painter/base/random.h"
#include "common/painter/base/thread_wait_policy.h"
#include "common/painter/fluid/fluid_engine.h"
#include "common/painter/fluid/fluid_params.h"
#include "support/wet_host.h"

#include <QtTest>
#include <algorithm>
#include <cmath>

using LT = FluidEngine_LayerType;
using P = BrushOsmelPrerendEngine;

namespace {
// The dab centre at (20, 20) with radii of at most 3 touches only cells 17 to 23, so no dab
// reaches an edge.
constexpr int kW = 40;
constexpr int kH = 40;
constexpr int X = 20; // dab centre, grid cells
constexpr int Y = 20;

// Returns a writable reference into a float layer, stored row by row with mGridWidth cells per
// row; the row product is formed in 64 bits.
float& F(WetHost& h, LT::Enum t, int x, int y)
{
    return static_cast<float*>(h.engine->GetLayer(t, 2))[int64_t(y) * h.engine->mGridWidth + x];
}
// Same row-major addressing as F, for layers stored as int such as the flow on this engine.
int& I(WetHost& h, LT::Enum t, int x, int y)
{
    return static_cast<int*>(h.engine->GetLayer(t, 2))[int64_t(y) * h.engine->mGridWidth + x];
}
// Fills all P::kPlaneCells of a prerender plane, so every offset the dab reads holds the same
// stamp value.
void fill_plane(float* plane, float v)
{
    std::fill(plane, plane + P::kPlaneCells, v);
}
// Covers mGridWidth times mGridHeight cells, so any cells outside the canvas get the value too.
void fill_grid(WetHost& h, LT::Enum t, float v)
{
    auto* p = static_cast<float*>(h.engine->GetLayer(t, 2));
    std::fill(p, p + int64_t(h.engine->mGridWidth) * h.engine->mGridHeight, v);
}
void fill_grid_int(WetHost& h, LT::Enum t, int v)
{
    auto* p = static_cast<int*>(h.engine->GetLayer(t, 2));
    std::fill(p, p + int64_t(h.engine->mGridWidth) * h.engine->mGridHeight, v);
}
// Counts only cells whose change-map entry is exactly 1; a 7 by 7 dab square gives 49.
int marked(WetHost& h)
{
    auto* p = static_cast<int*>(h.engine->GetLayer(LT::LayerChangeMap, 0));
    return int(std::count(p, p + int64_t(h.engine->mGridWidth) * h.engine->mGridHeight, 1));
}
// Returns the first engine in h.engines whose dynamic type is E, or nullptr; callers dereference
// the result directly, so the host must hold such an engine.
template <typename E> E* engine_of(WetHost& h)
{
    for (auto& e : h.engines)
        if (auto* x = dynamic_cast<E*>(e.get()))
            return x;
    return nullptr;
}
// An empty mouse path for the engines that take one; with it the paint engine adds no push.
MousePosBuffer const kPath;
} // namespace

class TestBrushOsmelEngines : public QObject
{
    Q_OBJECT
private slots:
    // Runs before every row, so each row starts from the same generator state.
    void init() { srand15(1); }

    // Dry: stamp s everywhere, opacity o; mass m and flow f before.
    void dry_data()
    {
        // Rows give the opacity, then mass and flow on every cell before the dab, then the
        // centre's mass and flow after it.
        QTest::addColumn<float>("opacity");
        QTest::addColumn<float>("mass");
        QTest::addColumn<int>("flow");
        QTest::addColumn<float>("massAfter");
        QTest::addColumn<int>("flowAfter");
        QTest::newRow("opacity 0 changes nothing") << 0.0f << 1.0f << 100 << 1.0f << 100;
        // Full stamp and opacity scale the mass by 0.98 (1.0 to 0.98); the mass stays above 0.01,
        // so the flow of 100 is kept.
        QTest::newRow("mass above 0.01 keeps flow") << 1.0f << 1.0f << 100 << 0.98f << 100;
        // A mass of 0.005 is below 0.01, so besides the 0.98 scaling the flow drops by one, from
        // 100 to 99.
        QTest::newRow("low mass lowers flow by at least 1") << 1.0f << 0.005f << 100 << 0.005f * 0.98f << 99;
        QTest::newRow("flow never below 0") << 1.0f << 0.005f << 0 << 0.005f * 0.98f << 0;
        // A mass of 0 is raised to the floor 0.00001, and the flow still drops from 5 to 4.
        QTest::newRow("mass floor") << 1.0f << 0.0f << 5 << 0.00001f << 4;
    }
    void dry()
    {
        QFETCH(float, opacity);
        QFETCH(float, mass);
        QFETCH(int, flow);
        QFETCH(float, massAfter);
        QFETCH(int, flowAfter);
        // The radius of 3 gives offsets -3 to 3, so 49 cells are marked, the cell 4 to the right
        // keeps its mass, and mDabOffsets holds -3 and 3 as the square's first and last offsets.
        WetHost h(kW, kH);
        fill_plane(h.prerend.GetDabPlane(), 1.0f);
        fill_grid(h, LT::LayerMass, mass);
        fill_grid_int(h, LT::LayerFlow, flow);
        engine_of<BrushOsmelDryEngineCPP>(h)->Draw(X, Y, ColorAucPremultiplied(), kPath, opacity, 3.0f);
        QCOMPARE(F(h, LT::LayerMass, X, Y), massAfter);
        QCOMPARE(I(h, LT::LayerFlow, X, Y), flowAfter);
        QCOMPARE(F(h, LT::LayerMass, X + 4, Y), mass);
        QCOMPARE(marked(h), 49);
        QCOMPARE(h.engine->mDabOffsets[0], -3);
        QCOMPARE(h.engine->mDabOffsets[3], 3);
    }

    void wet_data()
    {
        QTest::addColumn<float>("paper");
        QTest::addColumn<int>("flow");
        QTest::addColumn<float>("mass");
        QTest::addColumn<int>("flowAfter");
        QTest::addColumn<float>("massAfter");
        // With the stamp at 0.6 a paper of 0.5 lifts the flow to int(0.6 * 255) = 153, and the
        // mass gains stamp times opacity, 0.6 * 0.125 = 0.075.
        QTest::newRow("paper 0.5 raises flow") << 0.5f << 10 << 0.0f << int(0.6f * 255.0f) << 0.6f * 0.125f;
        // The flow is raised, never lowered: 200 already exceeds 153 and is kept.
        QTest::newRow("higher flow stays") << 0.5f << 200 << 0.0f << 200 << 0.6f * 0.125f;
        // A paper of 1 leaves the flow of 10 as it was, while the mass still gains 0.075.
        QTest::newRow("paper 1 keeps flow") << 1.0f << 10 << 0.0f << 10 << 0.6f * 0.125f;
        // 7.99 + 0.075 would pass 8, so the mass stops at massMax; the paper of 0.2 still lifts
        // the flow to 153.
        QTest::newRow("mass stops at massMax") << 0.2f << 0 << 7.99f << int(0.6f * 255.0f) << 8.0f;
    }
    void wet()
    {
        QFETCH(float, paper);
        QFETCH(int, flow);
        QFETCH(float, mass);
        QFETCH(int, flowAfter);
        QFETCH(float, massAfter);
        WetHost h(kW, kH);
        // Sets the cap that the last row runs into.
        h.engine->mpParams->massMax = 8.0f;
        fill_plane(h.prerend.GetDabPlane(), 0.6f);
        fill_grid(h, LT::LayerPaper, paper);
        fill_grid(h, LT::LayerMass, mass);
        fill_grid_int(h, LT::LayerFlow, flow);
        engine_of<BrushOsmelWetEngineCPP>(h)->Draw(X, Y, ColorAucPremultiplied(), kPath, 0.125f, 2.0f);
        QCOMPARE(I(h, LT::LayerFlow, X, Y), flowAfter);
        QCOMPARE(F(h, LT::LayerMass, X, Y), massAfter);
    }

    void eraser_data()
    {
        QTest::addColumn<float>("stamp");
        QTest::addColumn<float>("dens");
        QTest::addColumn<float>("densAfter");
        // With a zero stamp, alpha below 1 is cleared to 0 and alpha of 1 or more is kept; a full
        // stamp removes 3 percent, 100 to 97.
        QTest::newRow("stamp 0 clears below 1") << 0.0f << 0.6f << 0.0f;
        QTest::newRow("stamp 0 keeps 2") << 0.0f << 2.0f << 2.0f;
        QTest::newRow("stamp 1 takes 3 percent") << 1.0f << 100.0f << 97.0f;
    }
    void eraser()
    {
        QFETCH(float, stamp);
        QFETCH(float, dens);
        QFETCH(float, densAfter);
        WetHost h(kW, kH);
        fill_plane(h.prerend.GetDabPlane(), stamp);
        fill_grid(h, LT::LayerDensA, dens);
        fill_grid(h, LT::LayerMidA, dens);
        fill_grid(h, LT::LayerMass, 1.0f);
        engine_of<BrushOsmelEraserEngineCPP>(h)->Draw(X, Y, kPath, 1.0f, 2.0f);
        QCOMPARE(F(h, LT::LayerDensA, X, Y), densAfter);
        // The mid layer at offset (1, -2), inside radius 2, is erased like the density layer.
        QCOMPARE(F(h, LT::LayerMidA, X + 1, Y - 2), densAfter);
        // Offset 3 lies outside radius 2, so that cell keeps its value.
        QCOMPARE(F(h, LT::LayerDensA, X + 3, Y), dens);
    }

    // Pushes towards smaller coordinates are limited to MAX_LIMIT, towards larger ones to half.
    void blow_data()
    {
        QTest::addColumn<int>("prevDx");
        QTest::addColumn<float>("u");
        // prevDx is the previous centre's offset from the dab, so -10 means a move of 10 to the
        // right.
        QTest::newRow("still") << 0 << 0.0f;
        // A push to the right is limited to half of MAX_LIMIT, 0.35, then scaled by opacity 0.5 to
        // 0.175.
        QTest::newRow("10 right") << -10 << 0.35f * 0.5f;
        // A push to the left is limited to the whole MAX_LIMIT of 0.7, scaled to -0.35.
        QTest::newRow("10 left") << 10 << -0.7f * 0.5f;
    }
    void blow()
    {
        QFETCH(int, prevDx);
        QFETCH(float, u);
        WetHost h(kW, kH);
        // Sets MAX_LIMIT on tool 17's brush so that the table's limits are known values.
        h.As<BrushOsmelBlow>(17)->mParameters.GetFloat(BrushOsmelBlowParameterIds::MAX_LIMIT)->SetValue(0.7f);
        fill_plane(h.prerend.GetDabPlane(), 1.0f);
        fill_grid(h, LT::LayerMass, 1.0f);
        fill_grid(h, LT::LayerPaper, 0.5f);
        // The move is purely horizontal, so V stays 0; paper 0.5 sets the flow to the smaller of
        // 255 and flowMax.
        engine_of<BrushOsmelBlowEngineCPP>(h)->Draw(X, Y, X + prevDx, Y, kPath, 0.5f, 2.0f);
        QCOMPARE(F(h, LT::LayerU, X, Y), u);
        QCOMPARE(F(h, LT::LayerV, X, Y), 0.0f);
        // The flow follows the paper on cells with water, also without motion.
        QCOMPARE(I(h, LT::LayerFlow, X, Y), std::min(int(0.5 * 510.0), h.engine->mpParams->flowMax));
    }

    void blowAtEdgeLeavesOutsideSources()
    {
        WetHost h(kW, kH);
        fill_plane(h.prerend.GetDabPlane(), 1.0f);
        fill_grid(h, LT::LayerMass, 1.0f);
        // Previous centre far left: every source column lies below 1.
        engine_of<BrushOsmelBlowEngineCPP>(h)->Draw(6, Y, -10, Y, kPath, 0.5f, 2.0f);
        // The whole dab is skipped: no velocity at the centre and no cell marked.
        QCOMPARE(F(h, LT::LayerU, 6, Y), 0.0f);
        QCOMPARE(marked(h), 0);
    }

    void blend_data()
    {
        // With uniform layers the blended means equal the inputs, so any change shows up as a
        // failure.
        QTest::addColumn<float>("dens");
        QTest::newRow("empty") << 0.0f;
        QTest::newRow("uniform") << 1200.0f;
    }
    void blend()
    {
        QFETCH(float, dens);
        WetHost h(kW, kH);
        fill_plane(h.prerend.GetAmountPlane(), 0.5f);
        fill_grid(h, LT::LayerDensA, dens);
        fill_grid(h, LT::LayerDensR, 80.0f);
        fill_grid(h, LT::LayerMass, 0.25f);
        // Blend reads the square from mDabOffsets, so it is written here as -3 to 3 both ways.
        int* o = h.engine->mDabOffsets;
        o[0] = -3, o[1] = 3, o[2] = -3, o[3] = 3;
        // Offsets -3 to 3 cover 7 by 7 = 49 cells, all of which are marked even when they hold no
        // paint.
        engine_of<BrushOsmelBlendEngineCPP>(h)->Draw(X, Y, kPath, 0.4f, 3.0f);
        for (int dx = -3; dx <= 3; ++dx) {
            QCOMPARE(F(h, LT::LayerDensA, X + dx, Y), dens);
            QCOMPARE(F(h, LT::LayerMass, X + dx, Y), 0.25f);
            // The red colour is only checked where paint exists, because with zero density it has
            // no weight.
            if (dens > 0.0f)
                QVERIFY(std::fabs(F(h, LT::LayerDensR, X + dx, Y) - 80.0f) < 0.001f);
        }
        QCOMPARE(marked(h), 49);
    }

    void smudgeNothingToPickUp()
    {
        WetHost h(kW, kH);
        fill_plane(h.prerend.GetDabPlane(), 1.0f);
        // Every layer of a fresh host is zero, so picking up at X - 3 brings nothing and nothing
        // is marked.
        engine_of<BrushOsmelSmudgeEngineCPP>(h)->Draw(X, Y, X - 3, Y, 0.9f, 3.0f, true, 0.9f, 1.0f);
        QCOMPARE(marked(h), 0);
        QCOMPARE(F(h, LT::LayerDensA, X, Y), 0.0f);
    }

    void smudgeMidOnly()
    {
        WetHost h(kW, kH);
        fill_plane(h.prerend.GetDabPlane(), 1.0f);
        // Mid paint and flow around the previous centre only.
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) {
                // A 7 by 7 patch around the previous centre X - 10 holds mid paint of alpha 500,
                // green 40, and flow 100; the dab at X drags it over.
                F(h, LT::LayerMidA, X - 10 + dx, Y + dy) = 500.0f;
                F(h, LT::LayerMidG, X - 10 + dx, Y + dy) = 40.0f;
                I(h, LT::LayerFlow, X - 10 + dx, Y + dy) = 100;
            }
        engine_of<BrushOsmelSmudgeEngineCPP>(h)->Draw(X, Y, X - 10, Y, 0.9f, 3.0f, false, 0.9f, 1.0f);
        // Alpha and flow arrive scaled by 0.995, the flow rounded to the nearest int; the colour
        // is unchanged, and mass and density stay 0 because neither was seeded.
        QCOMPARE(F(h, LT::LayerMidA, X, Y), 500.0f * 0.995f);
        QCOMPARE(F(h, LT::LayerMidG, X, Y), 40.0f);
        QCOMPARE(I(h, LT::LayerFlow, X, Y), int(double(0.995f * 100.0f) + 0.5));
        QCOMPARE(F(h, LT::LayerMass, X, Y), 0.0f);
        QCOMPARE(F(h, LT::LayerDensA, X, Y), 0.0f);
    }

    void statePlanes_data()
    {
        // Rows give a state-plane index and whether the smudge and the paint engine return a plane
        // for it: smudge serves 0 to 10 and 15, paint only 0 to 2, neither -1.
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("smudge");
        QTest::addColumn<bool>("paint");
        QTest::newRow("0") << 0 << true << true;
        QTest::newRow("2") << 2 << true << true;
        QTest::newRow("3") << 3 << true << false;
        QTest::newRow("10") << 10 << true << false;
        QTest::newRow("11") << 11 << false << false;
        QTest::newRow("14") << 14 << false << false;
        QTest::newRow("15") << 15 << true << false;
        QTest::newRow("-1") << -1 << false << false;
    }
    void statePlanes()
    {
        QFETCH(int, index);
        QFETCH(bool, smudge);
        QFETCH(bool, paint);
        WetHost h(kW, kH);
        // Both offsets start at 9 and are expected to be 0 afterwards, so GetStatePlane writes
        // zero offsets for every index, including ones it rejects.
        int ox = 9, oy = 9;
        QCOMPARE(engine_of<BrushOsmelSmudgeEngineCPP>(h)->GetStatePlane(index, &ox, &oy) != nullptr, smudge);
        QCOMPARE(ox, 0);
        QCOMPARE(oy, 0);
        // The paint engine is given null offset pointers and must accept them.
        QCOMPARE(engine_of<BrushOsmelPaintEngineCPP>(h)->GetStatePlane(index, nullptr, nullptr) != nullptr, paint);
    }

    // The first dab on a dry canvas, per tool: density or mid layer, and the loaded colour.
    void paintFirstDab_data()
    {
        // Tools 8 and 13 deposit into the density layer and tools 10 and 12 into the mid layer.
        QTest::addColumn<int>("tool");
        QTest::addColumn<bool>("density");
        QTest::newRow("acrylic") << 8 << true;
        QTest::newRow("pencil") << 10 << false;
        QTest::newRow("marker") << 12 << false;
        QTest::newRow("airbrush") << 13 << true;
    }
    void paintFirstDab()
    {
        QFETCH(int, tool);
        QFETCH(bool, density);
        WetHost h(kW, kH);
        // The last dab sits on the new centre, so there is no drag from elsewhere.
        auto* brush = h.As<BrushOsmelPaintInterface>(tool);
        brush->mLastDabX = X;
        brush->mLastDabY = Y;
        fill_plane(h.prerend.GetAmountPlane(), 0.1f);
        fill_plane(h.prerend.GetWaterPlane(), 0.0f);
        int* o = h.engine->mDabOffsets;
        // A square of offsets -2 to 2 gives the 25 marked cells checked at the end.
        o[0] = -2, o[1] = 2, o[2] = -2, o[3] = 2;
        auto* e = static_cast<BrushOsmelPaintEngineCPP*>(brush->mpPaintEngine);
        e->Draw(X, Y, ColorAucPremultiplied(200, 100, 50, 255), kPath, 3.0f, true, 0.998f, 0.0f, 0.5f, 0.0f, 0.0f,
                0.0f);
        // The loaded colour 200, 100, 50 fills the engine's colour planes across the square,
        // including offset (2, -2).
        QCOMPARE(e->mpColorR[P::Index(0, 0)], 200.0f);
        QCOMPARE(e->mpColorB[P::Index(2, -2)], 50.0f);
        // The same deposit of alpha 300 goes either to density or to mid; the density colour is
        // written in both cases.
        QCOMPARE(F(h, LT::LayerDensA, X, Y), density ? 300.0f : 0.0f);
        QCOMPARE(F(h, LT::LayerMidA, X, Y), density ? 0.0f : 300.0f);
        QCOMPARE(F(h, LT::LayerDensR, X, Y), 200.0f);
        QCOMPARE(F(h, LT::LayerDensG, X + 1, Y + 1), 100.0f);
        if (!density)
            QCOMPARE(F(h, LT::LayerMidB, X, Y), 50.0f);
        QCOMPARE(F(h, LT::LayerU, X, Y), 0.0f);
        QCOMPARE(marked(h), 25);
    }

    // Above its cap, watercolour reduces by the mean amount; pastel leaves the density.
    void paintCaps_data()
    {
        // Tool 7 is watercolour, tool 11 pastel; the mid layer starts at 2500 and the deposit adds
        // 300.
        QTest::addColumn<int>("tool");
        QTest::addColumn<float>("dens");
        QTest::addColumn<float>("densAfter");
        QTest::addColumn<float>("midAfter");
        // Watercolour above its cap takes off the mean of 315 from both layers: 2500 + 300 - 315
        // for density and 2500 - 315 for mid.
        QTest::newRow("watercolour above cap") << 7 << 2500.0f << 2500.0f + 300.0f - 315.0f << 2500.0f - 315.0f;
        // Pastel below its cap adds the 300 to density, 2800, and leaves mid alone; above its cap,
        // 3500 stays.
        QTest::newRow("pastel below cap") << 11 << 2500.0f << 2800.0f << 2500.0f;
        QTest::newRow("pastel above cap") << 11 << 3500.0f << 3500.0f << 2500.0f;
    }
    void paintCaps()
    {
        QFETCH(int, tool);
        QFETCH(float, dens);
        QFETCH(float, densAfter);
        QFETCH(float, midAfter);
        WetHost h(kW, kH);
        auto* brush = h.As<BrushOsmelPaintInterface>(tool);
        // The drag source lies off the canvas, so only the deposit acts.
        brush->mLastDabX = -100;
        brush->mLastDabY = -100;
        fill_plane(h.prerend.GetAmountPlane(), 0.1f);
        fill_plane(h.prerend.GetWaterPlane(), 0.0f);
        fill_grid(h, LT::LayerDensA, dens);
        fill_grid(h, LT::LayerMidA, 2500.0f);
        int* o = h.engine->mDabOffsets;
        // All offsets 0 limit the square to the centre cell.
        o[0] = 0, o[1] = 0, o[2] = 0, o[3] = 0;
        brush->mpPaintEngine->Draw(X, Y, ColorAucPremultiplied(10, 10, 10, 255), kPath, 3.0f, true, 1.0f, 0.0f, 0.5f,
                                   0.0f, 0.0f, 0.0f);
        QCOMPARE(F(h, LT::LayerDensA, X, Y), densAfter);
        QCOMPARE(F(h, LT::LayerMidA, X, Y), midAfter);
    }

    void paintPushesVelocity()
    {
        WetHost h(kW, kH);
        // Tool 8 with the last dab on the centre, so only the path's direction moves the velocity.
        auto* brush = h.As<BrushOsmelPaintInterface>(8);
        brush->mLastDabX = X;
        brush->mLastDabY = Y;
        fill_plane(h.prerend.GetAmountPlane(), 0.1f);
        fill_plane(h.prerend.GetWaterPlane(), 0.01f);
        int* o = h.engine->mDabOffsets;
        // A 3 by 3 square keeps both neighbours checked below inside the dab.
        o[0] = -1, o[1] = 1, o[2] = -1, o[3] = 1;
        // From (10, 10) to (13, 14) is (3, 4), length 5; with force 0.5 this gives 0.3 in U and
        // 0.4 in V.
        MousePosBuffer path;
        path.Push({10.0f, 10.0f});
        path.Push({13.0f, 14.0f});
        brush->mpPaintEngine->Draw(X, Y, ColorAucPremultiplied(10, 10, 10, 255), path, 3.0f, true, 0.998f, 0.0f, 0.5f,
                                   0.0f, 0.5f, 0.25f);
        // Direction (3, 4) / 5 times the force, plus the spread outwards.
        QCOMPARE(F(h, LT::LayerU, X + 1, Y), 0.3f + 0.25f);
        // Above the centre, outwards points to smaller y, so the spread of 0.25 is taken off V
        // there, while the right neighbour gains it in U.
        QCOMPARE(F(h, LT::LayerV, X, Y - 1), 0.4f - 0.25f);
    }
};

// The program's own wait policy for idle team members: the engine's teams run every pass.
int main(int argc, char** argv)
{
    // Reads the policy from the arguments before the application object and the test run start.
    ChooseThreadWaitPolicy(argv);
    QCoreApplication app(argc, argv);
    TestBrushOsmelEngines test;
    // Runs every private slot of the test object and returns non-zero if any check failed.
    return QTest::qExec(&test, argc, argv);
}
#include "test_brush_osmel_engines.moc"
