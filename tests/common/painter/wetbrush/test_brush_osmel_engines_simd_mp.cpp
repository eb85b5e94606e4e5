/*
 * Checks the SIMD, OpenMP-threaded brush engines on a 61 by 45 grid whose canvas begins at column
 * 16, row 1, where flow is stored as a float fraction rather than an int. A Rig bundles one
 * simulation engine, one prerender engine and an acrylic brush, and fixes the parameters most
 * slots rely on; each slot builds its own Rig so that no state leaks between rows. The per-engine
 * slots seed constant layers, draw one dab and compare single cells against worked values. The
 * paint-pass slot checks every pass bit for bit against plain reference loops over several thread
 * counts and both SIMD paths, and the last slots drive whole strokes through BrushManagerOsmel,
 * switching engines to SIMDMP and back to CPP.
 */
#include "common/painter/base/random.h"
#include "common/painter/base/thread_wait_policy.h"
#include "common/painter/fluid/fluid_engine_simd_mp.h"
#include "common/painter/wetbrush/brush_manager_osmel.h"
#include "common/painter/wetbrush/brush_osmel_engine_simd_mp.h"
#include "common/painter/wetbrush/brush_osmel_prerend_engine_simd_mp.h"
#include "support/paint_dab_simd_reference.h"
#include "support/wet_host.h"

#include <QtTest>
#include <cmath>
#include <cstring>
#include <omp.h>

using LT = FluidEngine_LayerType;
using P = BrushOsmelPrerendEngine;

namespace {
// Width and height are odd.
constexpr int kW = 61;
constexpr int kH = 45;
constexpr int X = 40; // dab centre, grid cells (the canvas starts at column 16, row 1)
constexpr int Y = 20;
// The radius most slots use; with the centre at (40, 20) the square from 34 to 46 by 14 to 26 lies
// well inside the grid.
constexpr int R = 6;
MousePosBuffer const kPath;

// Uniform on [lo, hi] with both ends reachable, drawn from the shared rand15 stream, so reseeding
// repeats every value.
float frand(float lo, float hi)
{
    return lo + (hi - lo) * float(rand15()) / float(RAND15_MAX);
}

// Sets the OpenMP thread count for a scope; saved is read by its default initializer before the
// constructor changes the count, so the destructor restores the earlier value.
struct ThreadCount
{
    int saved = omp_get_max_threads();
    explicit ThreadCount(int n) { omp_set_num_threads(n); }
    ~ThreadCount() { omp_set_num_threads(saved); }
};

// The SIMD simulation engine and prerender engine with a paint brush to bind the paint engine to.
struct Rig
{
    // Members are built in declaration order, so front exists before e takes the address of its
    // parameters and before the brush takes the mouse and palette.
    Fluid front;
    FluidEngineSimdMP e{kW, kH, &front.mParams};
    BrushOsmelPrerendEngineSimdMP prerend;
    Mouse mouse;
    Palette palette;
    BrushOsmelPaintAcrylic brush{&mouse, kW, kH, &palette};

    Rig()
    {
        // The engines are initialised before the parameters are set; structToBrush 0 keeps the
        // paper out of the stamp unless a slot sets it again.
        e.Init();
        e.SetFluid(&front);
        prerend.Init();
        brush.InitInterfaceParameters();
        brush.InitPaintParameters();
        FluidParams& p = front.mParams;
        p.massMax = 10.0f;
        p.plasterLimit = 10000.0f;
        p.structToBrush = 0.0f;
        p.blendMidRatio = 0.5f;
        p.mPaperHeightScale = 1.0f;
        p.mPaperHeightOffset = 0.0f;
        p.mBrushFlag = true;
    }
    // Layers through GetLayer with 2 are float planes of mPlaneSize cells addressed row by row,
    // including the flow on this engine.
    float* plane(LT::Enum t) { return static_cast<float*>(e.GetLayer(t, 2)); }
    float& at(LT::Enum t, int x, int y) { return plane(t)[int64_t(y) * e.mGridWidth + x]; }
    // The change map is read through GetLayer with 0 and stored as int.
    int mark(int x, int y) { return static_cast<int*>(e.GetLayer(LT::LayerChangeMap, 0))[int64_t(y) * e.mGridWidth + x]; }
    void fill(LT::Enum t, float v) { std::fill(plane(t), plane(t) + e.mPlaneSize, v); }
    void stamp(float v) { std::fill(prerend.GetAmountPlane(), prerend.GetAmountPlane() + P::kPlaneCells, v); }
    // Reseeds first, so a given seed fills every plane identically across rigs; that lets the
    // reference and the engine under test start from equal data.
    void randomise(unsigned seed)
    {
        srand15(seed);
        // One alpha cell in four is exactly 0, and the rest range from -10 to 3500, below zero and
        // to thick paint.
        for (int t : {LT::LayerDensA, LT::LayerMidA})
            for (int64_t i = 0; i < e.mPlaneSize; ++i)
                plane(LT::Enum(t))[i] = rand15() % 4 == 0 ? 0.0f : frand(-10.0f, 3500.0f);
        for (int t : {LT::LayerDensR, LT::LayerDensG, LT::LayerDensB, LT::LayerMidR, LT::LayerMidG, LT::LayerMidB})
            for (int64_t i = 0; i < e.mPlaneSize; ++i)
                plane(LT::Enum(t))[i] = frand(0.0f, 255.0f);
        // Mass 0 to 3, flow either 0 or 1, and paper 0 to 1, all drawn in one interleaved loop
        // whose order fixes the values.
        for (int64_t i = 0; i < e.mPlaneSize; ++i) {
            plane(LT::LayerMass)[i] = frand(0.0f, 3.0f);
            plane(LT::LayerFlow)[i] = float(rand15() % 2);
            plane(LT::LayerPaper)[i] = frand(0.0f, 1.0f);
        }
        // Stamp values from -0.2 to 1.5 reach both sides of the 0 to 1 range.
        for (float* c : {prerend.GetAmountPlane()})
            for (int i = 0; i < P::kPlaneCells; ++i)
                c[i] = frand(-0.2f, 1.5f);
    }
};

// memcmp compares bit patterns, so results must match exactly, including the sign of zero.
bool same_bits(float const* a, float const* b, int64_t n)
{
    return std::memcmp(a, b, size_t(n) * sizeof(float)) == 0;
}
} // namespace

class TestBrushOsmelEnginesSimdMP : public QObject
{
    Q_OBJECT
private slots:
    // Runs before every row; Rig::randomise reseeds on its own.
    void init() { srand15(3); }

    // Dry: stamp everywhere, mass and flow before; the centre after. The circle's edge and the
    // square's corners are left alone.
    void dry_data()
    {
        QTest::addColumn<float>("stamp");
        QTest::addColumn<float>("mass");
        QTest::addColumn<float>("flow");
        QTest::addColumn<float>("massAfter");
        QTest::addColumn<float>("flowAfter");
        // A full stamp dries the centre to the mass floor 0.001 and the flow to 0; a flow already
        // at 0 stays there.
        QTest::newRow("stamp 1") << 1.0f << 5.0f << 1.0f << 0.001f << 0.0f;
        QTest::newRow("flow not below 0") << 1.0f << 5.0f << 0.0f << 0.001f << 0.0f;
        // A zero stamp still scales the mass by 0.999 and keeps the flow.
        QTest::newRow("stamp 0 still dries") << 0.0f << 5.0f << 1.0f << float(5.0 * 0.999) << 1.0f;
        // A half stamp gives 2.0 * 0.999 * 0.5 = 0.999 and a flow of 0.
        QTest::newRow("half stamp") << 0.5f << 2.0f << 1.0f << float(2.0 * 0.999 * 0.5) << 0.0f;
        // A stamp of 3 acts as 1, giving the same result as the first row.
        QTest::newRow("stamp above 1 clamped") << 3.0f << 2.0f << 1.0f << 0.001f << 0.0f;
    }
    void dry()
    {
        QFETCH(float, stamp);
        QFETCH(float, mass);
        QFETCH(float, flow);
        QFETCH(float, massAfter);
        QFETCH(float, flowAfter);
        Rig r;
        r.stamp(stamp);
        r.fill(LT::LayerMass, mass);
        r.fill(LT::LayerFlow, flow);
        BrushOsmelDryEngineSimdMP engine(&r.e, &r.prerend);
        // With radius 6.7 the cell at offset (6, 0) is left alone while (5, 0) dries, so the
        // fraction does not carry the dab out to 6.
        engine.Draw(X, Y, ColorAucPremultiplied(), kPath, 1.0f, float(R) + 0.7f);
        QCOMPARE(r.at(LT::LayerMass, X, Y), massAfter);
        QCOMPARE(r.at(LT::LayerFlow, X, Y), flowAfter);
        QCOMPARE(r.mark(X, Y), 1);
        for (auto d : {std::make_pair(R, 0), std::make_pair(R, R), std::make_pair(-R, -R)}) {
            QCOMPARE(r.at(LT::LayerMass, X + d.first, Y + d.second), mass);
            QCOMPARE(r.mark(X + d.first, Y + d.second), 0);
        }
        QCOMPARE(r.at(LT::LayerMass, X + R - 1, Y), massAfter);
    }

    // Wet: the flow comes from the paper height alone (scale 1, offset 0); the paper is the same
    // height the simulation reads, so a high paper wets.
    void wet_data()
    {
        QTest::addColumn<float>("paper");
        QTest::addColumn<float>("flowAfter");
        // Flow 0.5 before: a paper of 0 or 1 leaves a flow of 1, while 0.5 and 0.95 leave 0.
        QTest::newRow("paper 0") << 0.0f << 1.0f;
        QTest::newRow("paper 0.5") << 0.5f << 0.0f;
        QTest::newRow("paper 0.95") << 0.95f << 0.0f;
        QTest::newRow("paper 1") << 1.0f << 1.0f;
    }
    void wet()
    {
        QFETCH(float, paper);
        QFETCH(float, flowAfter);
        Rig r;
        // Opacity 0 still brings the mass from 1.0 up to this cap of 1.2.
        r.front.mParams.massMax = 1.2f;
        r.stamp(0.5f);
        r.fill(LT::LayerPaper, paper);
        r.fill(LT::LayerMass, 1.0f);
        r.fill(LT::LayerFlow, 0.5f);
        BrushOsmelWetEngineSimdMP engine(&r.e, &r.prerend);
        engine.Draw(X, Y, ColorAucPremultiplied(), kPath, 0.0f, float(R));
        QCOMPARE(r.at(LT::LayerFlow, X, Y), flowAfter);
        QCOMPARE(r.at(LT::LayerMass, X, Y), 1.2f);
        // The cell at (R, 0) lies on the circle and keeps its flow of 0.5.
        QCOMPARE(r.at(LT::LayerFlow, X + R, Y), 0.5f);
    }

    void eraser_data()
    {
        QTest::addColumn<float>("stamp");
        QTest::addColumn<float>("opacity");
        QTest::addColumn<float>("alpha");
        QTest::addColumn<float>("alphaAfter");
        QTest::addColumn<float>("massAfter");
        // Opacity 1 on stamp 0.5 takes a tenth of alpha and mass: 100 to 90, 2.0 to 1.8.
        QTest::newRow("opacity 1 takes a tenth") << 0.5f << 1.0f << 100.0f << float(100.0 * 0.9) << float(2.0 * 0.9);
        // A stamp of 0.1 is below the paper term 0.2, so nothing is erased.
        QTest::newRow("stamp below the paper term") << 0.1f << 1.0f << 100.0f << 100.0f << 2.0f;
        // Opacity 0 clears alpha below 1 and keeps 1 and above, leaving the mass at 2.
        QTest::newRow("opacity 0 clears below 1") << 0.5f << 0.0f << 0.5f << 0.0f << 2.0f;
        QTest::newRow("opacity 0 keeps 1 and above") << 0.5f << 0.0f << 1.0f << 1.0f << 2.0f;
    }
    void eraser()
    {
        QFETCH(float, stamp);
        QFETCH(float, opacity);
        QFETCH(float, alpha);
        QFETCH(float, alphaAfter);
        QFETCH(float, massAfter);
        Rig r;
        // Brings the paper of 0.2 into the stamp.
        r.front.mParams.structToBrush = 1.0f;
        r.fill(LT::LayerPaper, 0.2f); // the paper term where paint is thin
        r.stamp(stamp);
        r.fill(LT::LayerDensA, alpha);
        r.fill(LT::LayerMidA, alpha);
        r.fill(LT::LayerMass, 2.0f);
        BrushOsmelEraserEngineSimdMP engine(&r.e, &r.prerend);
        engine.Draw(X, Y, kPath, opacity, float(R));
        QCOMPARE(r.at(LT::LayerDensA, X, Y), alphaAfter);
        QCOMPARE(r.at(LT::LayerMidA, X, Y), alphaAfter);
        QCOMPARE(r.at(LT::LayerMass, X, Y), massAfter);
        // The square's corner at (R, R) lies outside the circle and keeps its alpha.
        QCOMPARE(r.at(LT::LayerDensA, X + R, Y + R), alpha);
    }

    void blow_data()
    {
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("dy");
        QTest::addColumn<float>("u");
        QTest::addColumn<float>("v");
        QTest::addColumn<float>("flowAfter");
        QTest::newRow("standing still") << 0 << 0 << 0.0f << 0.0f << 0.0f; // flow 0.7 averaged with itself
        // A move of (3, 4) has length 5, so opacity 0.5 gives U = 0.6 * 0.5 = 0.3 and V = 0.8 *
        // 0.5 = 0.4.
        QTest::newRow("moving (3, 4)") << 3 << 4 << 0.6f * 0.5f << 0.8f * 0.5f << 1.0f;
    }
    void blow()
    {
        QFETCH(int, dx);
        QFETCH(int, dy);
        QFETCH(float, u);
        QFETCH(float, v);
        QFETCH(float, flowAfter);
        Rig r;
        r.stamp(1.0f);
        // Still rows start at flow 0.7, moving rows at 1.
        r.fill(LT::LayerFlow, dx == 0 ? 0.7f : 1.0f);
        BrushOsmelBlowEngineSimdMP engine(&r.e, &r.prerend);
        // The previous centre is (X - dx, Y - dy), so the move is (dx, dy).
        engine.Draw(X, Y, X - dx, Y - dy, kPath, 0.5f, float(R));
        QCOMPARE(r.at(LT::LayerU, X, Y), u);
        QCOMPARE(r.at(LT::LayerV, X, Y), v);
        QCOMPARE(r.at(LT::LayerFlow, X, Y), flowAfter);
    }

    // Blend at full strength on a flat paper makes every cell of the square the phase's means.
    void blendTakesMeans()
    {
        // Expected means come from the 13 by 13 square of offsets -R to R, n = 169; density is
        // summed as weights times 0.001 and divided back, and mass is a plain average.
        Rig r;
        r.randomise(5);
        r.stamp(1.0f);
        int64_t const gw = r.e.mGridWidth;
        int n = 0;
        float F = 0.0f, mass = 0.0f;
        for (int y = Y - R; y <= Y + R; ++y)
            for (int x = X - R; x <= X + R; ++x) {
                int64_t const i = y * gw + x;
                ++n;
                float const w = r.plane(LT::LayerDensA)[i] * 0.001f;
                F += w;
                mass += r.plane(LT::LayerMass)[i];
            }
        BrushOsmelBlendEngineSimdMP engine(&r.e, &r.prerend);
        engine.Draw(X, Y, kPath, 1.0f, float(R));
        for (int y = Y - R; y <= Y + R; ++y)
            for (int x = X - R; x <= X + R; ++x) {
                // QCOMPARE on floats compares fuzzily, so a different summation order inside the
                // engine still passes.
                QCOMPARE(r.at(LT::LayerDensA, x, y), F / (float(n) * 0.001f));
                QCOMPARE(r.at(LT::LayerMass, x, y), mass / float(n));
                QCOMPARE(r.mark(x, y), 1);
            }
    }

    // Draws with pick-up on, then again with it off.
    void smudge()
    {
        Rig r;
        r.stamp(1.0f);
        BrushOsmelSmudgeEngineSimdMP engine(&r.e, &r.prerend);
        // Picked up around (X - 10, Y): dense red paint; laid down around (X, Y) on bare paper.
        for (int y = Y - R; y <= Y + R; ++y)
            for (int x = X - 10 - R; x <= X - 10 + R; ++x) {
                // The patch covers the previous centre's whole square, so every source cell holds
                // the same paint.
                r.at(LT::LayerDensA, x, y) = 1000.0f;
                r.at(LT::LayerDensR, x, y) = 200.0f;
                r.at(LT::LayerMass, x, y) = 2.0f;
                r.at(LT::LayerFlow, x, y) = 1.0f;
            }
        engine.Draw(X, Y, X - 10, Y, 1.0f, float(R), true, 0.0f, 0.0f);
        // The centre receives 0.95 of the picked alpha and mass, 950 and 1.9, with the red
        // unchanged at 200.
        QCOMPARE(r.at(LT::LayerDensA, X, Y), float(0.95 * 1000.0));
        QCOMPARE(r.at(LT::LayerDensR, X, Y), 200.0f);
        QCOMPARE(r.at(LT::LayerMass, X, Y), float(std::max(0.95 * 2.0, 0.001)));
        QCOMPARE(r.at(LT::LayerFlow, X, Y), 0.0f); // trunc(0.95)
        QCOMPARE(r.at(LT::LayerDensA, X + R, Y), 0.0f); // on the circle: not inside
        // With the pick-up flag off, the flow of 1 survives the second dab.
        r.at(LT::LayerFlow, X, Y) = 1.0f;
        engine.Draw(X, Y, X - 10, Y, 1.0f, float(R), false, 0.0f, 0.0f);
        QCOMPARE(r.at(LT::LayerFlow, X, Y), 1.0f);

        // A previous centre beyond the canvas's left edge: what lies beyond stays as it was.
        Rig s;
        // The whole mass layer is 3 so that picked and unpicked cells can be told apart.
        s.stamp(1.0f);
        s.fill(LT::LayerMass, 3.0f);
        BrushOsmelSmudgeEngineSimdMP edge(&s.e, &s.prerend);
        // Column 13 is three left of column 16, where the canvas begins.
        int const px = 16 - 3; // three columns left of the canvas
        edge.Draw(X, Y, px, Y, 1.0f, float(R), true, 0.0f, 0.0f);
        // Offset -4 from the previous centre is column 9, off the canvas, so state plane 10 keeps
        // -99 there and the target keeps 3.
        QCOMPARE(s.at(LT::LayerMass, X - 4, Y), 3.0f);                         // offset -4: not picked
        QCOMPARE(edge.GetStatePlane(10, nullptr, nullptr)[P::Index(-4, 0)], -99.0f);
        // Offset +4 is column 17, on the canvas, so mixing 0.95 and 0.05 of equal masses gives 3
        // again.
        QCOMPARE(s.at(LT::LayerMass, X + 4, Y), float(0.95 * 3.0 + 0.05 * 3.0)); // offset +4: picked
    }

    // The three colour planes are preset to 9 so that the cells DrawPass1 leaves out must read as
    // zero.
    void paintFirstDabClearsPlanes()
    {
        Rig r;
        BrushOsmelPaintEngineSimdMP engine(&r.e, &r.prerend);
        engine.mpBrush = &r.brush;
        for (int c = 0; c < 3; ++c)
            std::fill(engine.GetStatePlane(c, nullptr, nullptr), engine.GetStatePlane(c, nullptr, nullptr) + P::kPlaneCells,
                      9.0f);
        ColorAucPremultiplied colour;
        colour.r = 200;
        colour.g = 100;
        colour.b = 50;
        colour.a = 255;
        // With radius 10 the fill runs from -12, -10 rounded down to a multiple of four, to 10 and
        // writes 0 everywhere else.
        engine.DrawPass1(X, Y, colour, kPath, 10.0f, true, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f);
        float const* red = engine.GetStatePlane(0, nullptr, nullptr);
        QCOMPARE(red[P::Index(0, 0)], 200.0f);
        QCOMPARE(red[P::Index(-12, 10)], 200.0f); // the fill starts at -r rounded to four
        QCOMPARE(red[P::Index(10, -10)], 200.0f);
        QCOMPARE(red[P::Index(11, 0)], 0.0f);
        QCOMPARE(red[P::Index(-13, 0)], 0.0f);
        QCOMPARE(red[P::Index(0, 11)], 0.0f);
        QCOMPARE(red[P::Index(100, 100)], 0.0f);
        QCOMPARE(engine.GetStatePlane(2, nullptr, nullptr)[P::Index(1, 1)], 50.0f);
        // Unbound, nothing happens.
        BrushOsmelPaintEngineSimdMP unbound(&r.e, &r.prerend);
        unbound.Draw(X, Y, colour, kPath, 10.0f, true, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f);
        QCOMPARE(unbound.GetStatePlane(0, nullptr, nullptr)[P::Index(0, 0)], 0.0f);
    }

    // Without water on dry paper the paint goes into the mid layer only.
    void paintDepositDryGoesMid()
    {
        Rig r;
        BrushOsmelPaintEngineSimdMP engine(&r.e, &r.prerend);
        engine.mpBrush = &r.brush;
        // Mix 1, pick 0 and opacity 0.5 below, so b = 0.4 * 0.5 = 0.2 selects entry int(3000 *
        // 0.2) = 600 of the inverse alpha curve.
        r.stamp(0.4f);
        ColorAucPremultiplied colour;
        colour.r = 10;
        colour.g = 20;
        colour.b = 30;
        colour.a = 255;
        engine.Draw(X, Y, colour, kPath, float(R), true, 1.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f);
        float const b = 0.4f * 0.5f;
        float const inv = FluidEngine::sAlphaCurveInverse[int(3000.0f * b)];
        QCOMPARE(r.at(LT::LayerMidA, X, Y), inv);
        QCOMPARE(r.at(LT::LayerMidB, X, Y), 30.0f);
        QCOMPARE(r.at(LT::LayerDensA, X, Y), 0.0f);
        // The deposit fills the square through (R, R) and stops at R + 1.
        QCOMPARE(r.at(LT::LayerMidA, X + R, Y + R), inv); // the whole square
        QCOMPARE(r.at(LT::LayerMidA, X + R + 1, Y), 0.0f);
        // Water puts it into the density layer and wets the paper.
        Rig w;
        BrushOsmelPaintEngineSimdMP wet(&w.e, &w.prerend);
        wet.mpBrush = &w.brush;
        w.stamp(0.4f);
        // Water 1 moves the same alpha into density, sets the mass to the stamp 0.4, and sets the
        // flow to 1.
        wet.Draw(X, Y, colour, kPath, float(R), true, 1.0f, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f);
        QCOMPARE(w.at(LT::LayerDensA, X, Y), inv);
        QCOMPARE(w.at(LT::LayerMidA, X, Y), 0.0f);
        QCOMPARE(w.at(LT::LayerMass, X, Y), 0.4f);
        QCOMPARE(w.at(LT::LayerFlow, X, Y), 1.0f);
        // Where no paint lands, a thin mid layer keeps its colour (no mixing with zero weights).
        Rig t;
        BrushOsmelPaintEngineSimdMP thin(&t.e, &t.prerend);
        thin.mpBrush = &t.brush;
        // A zero stamp deposits no paint, so the thin mid layer keeps colour 7 and alpha 0.5.
        t.stamp(0.0f);
        t.fill(LT::LayerMidA, 0.5f);
        t.fill(LT::LayerMidR, 7.0f);
        thin.Draw(X, Y, colour, kPath, float(R), true, 1.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f);
        QCOMPARE(t.at(LT::LayerMidR, X, Y), 7.0f);
        QCOMPARE(t.at(LT::LayerMidA, X, Y), 0.5f);
    }

    // The re-load and pick-up passes against plain one-cell-at-a-time loops of their rules, and
    // every pass the same at any thread count.
    void paintPassesSameAtAnyThreadCount_data()
    {
        // Rows give the dab centre, radius, water, mass cap, mix and pick ratios, and an optional
        // range for alpha.
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<float>("radius");
        QTest::addColumn<float>("water");
        QTest::addColumn<float>("massMax"); // 0: the parameter's default
        QTest::addColumn<float>("mixRatio");
        QTest::addColumn<float>("pickRatio");
        // Both alphas drawn again from this range when it is not empty.
        QTest::addColumn<float>("alphaFrom");
        QTest::addColumn<float>("alphaTo");
        QTest::newRow("inside") << X << Y << 9.5f << 0.7f << 0.0f << 0.3f << 0.6f << 0.0f << 0.0f;
        // Radius 7 at (37, 21) puts the box's sides on odd columns.
        QTest::newRow("odd box edge") << 37 << 21 << 7.0f << 0.7f << 0.0f << 0.3f << 0.6f << 0.0f << 0.0f;
        // At (18, 3) radius 13 reaches columns before 16 and rows before 1, so the box is clamped
        // to the canvas.
        QTest::newRow("clamped left and top") << 18 << 3 << 13.0f << 0.7f << 0.0f << 0.3f << 0.6f << 0.0f << 0.0f;
        // Column kW + 13 = 74 lies past the grid, so the box is clamped on the right.
        QTest::newRow("clamped right and bottom")
            << kW + 13 << kH - 1 << 11.0f << 0.7f << 0.0f << 0.3f << 0.6f << 0.0f << 0.0f;
        QTest::newRow("dry, inside") << X << Y << 9.5f << 0.0f << 0.0f << 0.3f << 0.6f << 0.0f << 0.0f;
        QTest::newRow("dry, clamped") << kW + 13 << 3 << 11.0f << 0.0f << 0.0f << 0.3f << 0.6f << 0.0f << 0.0f;
        // A cap of 1.5 is below most of the random masses, which reach 3.
        QTest::newRow("mass capped") << X << Y << 9.5f << 0.7f << 1.5f << 0.3f << 0.6f << 0.0f << 0.0f;
        // An odd count of four-column groups in the re-load's rows.
        QTest::newRow("radius a multiple of four") << X << Y << 12.0f << 0.7f << 0.0f << 0.3f << 0.6f << 0.0f << 0.0f;
        // A pick ratio of 0 disables the re-load.
        QTest::newRow("no re-load") << 18 << 3 << 13.0f << 0.7f << 0.0f << 0.3f << 0.0f << 0.0f << 0.0f;
        // Water 0 and mix ratio 1 leave neither pick-up nor re-load.
        QTest::newRow("no pick-up or re-load") << 18 << kH - 1 << 12.0f << 0.0f << 0.0f << 1.0f << 0.6f << 0.0f << 0.0f;
        // Paint past the opacity table's end or below nothing over whole blocks, and blocks that mix them.
        QTest::newRow("thick paint") << X << Y << 12.0f << 0.7f << 0.0f << 0.3f << 0.6f << 2900.0f << 3600.0f;
        QTest::newRow("thick paint, dry") << X << Y << 12.0f << 0.0f << 0.0f << 0.3f << 0.6f << 2900.0f << 3600.0f;
        // Alpha from -20 to 1 mixes negative values with thin paint.
        QTest::newRow("scraped paint") << X << Y << 12.0f << 0.7f << 0.0f << 0.3f << 0.6f << -20.0f << 1.0f;
        QTest::newRow("scraped paint, dry") << X << Y << 12.0f << 0.0f << 0.0f << 0.3f << 0.6f << -20.0f << 1.0f;
    }
    void paintPassesSameAtAnyThreadCount()
    {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(float, radius);
        QFETCH(float, water);
        QFETCH(float, massMax);
        QFETCH(float, mixRatio);
        QFETCH(float, pickRatio);
        QFETCH(float, alphaFrom);
        QFETCH(float, alphaTo);
        ColorAucPremultiplied colour;
        colour.r = 90;
        colour.g = 180;
        colour.b = 30;
        colour.a = 255;
        namespace ref = paint_dab_simd_reference;
        // Captures by value and reseeds through randomise, so the alpha override and the three
        // colour planes are drawn identically for the reference rig and every test rig.
        auto setUp = [=](Rig& r, BrushOsmelPaintEngineSimdMP& engine) {
            r.randomise(11);
            if (alphaTo > alphaFrom)
                for (LT::Enum t : {LT::LayerDensA, LT::LayerMidA})
                    for (int64_t i = 0; i < r.e.mPlaneSize; ++i)
                        r.plane(t)[i] = frand(alphaFrom, alphaTo);
            r.front.mParams.structToBrush = 0.3f;
            if (massMax > 0.0f)
                r.front.mParams.massMax = massMax;
            engine.mpBrush = &r.brush;
            for (int c = 0; c < 3; ++c)
                for (int i = 0; i < P::kPlaneCells; ++i)
                    engine.GetStatePlane(c, nullptr, nullptr)[i] = frand(0.0f, 255.0f);
        };
        // Gathers ten layers, the three colour planes and the change map; the int map is copied
        // bytewise into floats so that same_bits still compares its exact bits.
        auto planes = [](Rig& r, BrushOsmelPaintEngineSimdMP& engine) {
            std::vector<float> all;
            for (int t : {LT::LayerDensA, LT::LayerDensR, LT::LayerDensG, LT::LayerDensB, LT::LayerMidA, LT::LayerMidR,
                          LT::LayerMidG, LT::LayerMidB, LT::LayerMass, LT::LayerFlow})
                all.insert(all.end(), r.plane(LT::Enum(t)), r.plane(LT::Enum(t)) + r.e.mPlaneSize);
            for (int c = 0; c < 3; ++c)
                all.insert(all.end(), engine.GetStatePlane(c, nullptr, nullptr),
                           engine.GetStatePlane(c, nullptr, nullptr) + P::kPlaneCells);
            std::vector<float> marks(size_t(r.e.mPlaneSize));
            std::memcpy(marks.data(), r.e.GetLayer(LT::LayerChangeMap, 0), marks.size() * sizeof(float));
            all.insert(all.end(), marks.begin(), marks.end());
            return all;
        };
        // The plain loops on one thread.
        Rig plain;
        BrushOsmelPaintEngineSimdMP held(&plain.e, &plain.prerend);
        setUp(plain, held);
        // The reference dab uses opacity 0.8 and the brush's mid ratio, the same values the engine
        // calls receive.
        ref::Dab const d{x, y, radius, {90.0f, 180.0f, 30.0f}, mixRatio, pickRatio, 0.8f, water,
                           plain.brush.ReadMidRatio()};
        float* const cols[3] = {held.GetStatePlane(0, nullptr, nullptr), held.GetStatePlane(1, nullptr, nullptr),
                                held.GetStatePlane(2, nullptr, nullptr)};
        // Re-load, pick-up and deposit run in this order, matching DrawPass2, DrawPass3 and
        // DrawPass4.
        ref::ReLoad(cols, d);
        ref::PickUp(plain.e, cols, d);
        ref::Deposit(plain.e, plain.prerend.GetAmountPlane(), cols, d);
        std::vector<float> const expected = planes(plain, held);
        // Each pass on its own, then the whole dab (which runs the three together, row by row).
        for (int run = 0; run < 16; ++run) {
            const int threads = std::initializer_list<int>{1, 2, 3, 8}.begin()[run % 4];
            const int path = run / 4 % 2; // the SSE2 rows, then the AVX2 rows where the processor has them
            const bool whole = run >= 8;
            const int saved = FluidEngineSimdMP::GetSimdPath();
            // A path the processor lacks is skipped rather than failed.
            if (FluidEngineSimdMP::SetSimdPath(path) != path)
                continue;
            // Restores the SIMD path at the end of each iteration, even when a failed check leaves
            // the slot early.
            struct Restore
            {
                int path;
                ~Restore() { FluidEngineSimdMP::SetSimdPath(path); }
            } restore{saved};
            // Sets the thread count before the Rig and engine are built, and restores it when the
            // iteration ends.
            ThreadCount tc(threads);
            Rig r;
            BrushOsmelPaintEngineSimdMP engine(&r.e, &r.prerend);
            setUp(r, engine);
            if (whole) {
                engine.Draw(x, y, colour, kPath, radius, false, d.mixRatio, d.pickRatio, d.opacity, d.addWater, 0, 0);
            } else {
                engine.DrawPass2(x, y, colour, kPath, radius, false, d.mixRatio, d.pickRatio, d.opacity, d.addWater, 0,
                                 0);
                engine.DrawPass3(x, y, colour, kPath, radius, false, d.mixRatio, d.pickRatio, d.opacity, d.addWater, 0,
                                 0);
                engine.DrawPass4(x, y, colour, kPath, radius, false, d.mixRatio, d.pickRatio, d.opacity, d.addWater, 0,
                                 0);
            }
            std::vector<float> const got = planes(r, engine);
            QCOMPARE(got.size(), expected.size());
            // The message names the thread count, path and mode of the failing run.
            QVERIFY2(same_bits(expected.data(), got.data(), int64_t(got.size())),
                     qPrintable(QString("%1 threads, path %2, %3").arg(threads).arg(path).arg(whole ? "Draw" : "passes")));
        }
    }

    // Every tool strokes across the canvas on the SIMD set: the dabs land on the stroke, and the
    // paper's wetness stays a fraction.
    void strokeEveryToolOnSimdSet_data()
    {
        QTest::addColumn<int>("tool");
        // One row per tool id from 7 to 19; the manager also gets tool 20.
        for (int id = 7; id <= 19; ++id)
            QTest::newRow(qPrintable(QString("tool %1").arg(id))) << id;
    }
    void strokeEveryToolOnSimdSet()
    {
        QFETCH(int, tool);
        WetHost host(kW, kH);
        BrushManagerOsmel m(kW, kH);
        m.SetFluid(host.fluid.get());
        for (int id = 7; id <= 20; ++id)
            m.AddTool(ToolId::Enum(id), host.Brush(id));
        // Switching must succeed before any layer is read from the SIMD engine.
        QVERIFY(m.SetEngine(FluidEngineType::SIMDMP, false));
        FluidEngine* e = m.GetFluidEngine(FluidEngineType::SIMDMP);
        Image image(kW, kH);
        host.fluid->mpTargetImage = nullptr; // the brushes alone first
        host.fluid->mParams.mBrushFlag = true;
        host.fluid->mParams.structToBrush = 0.0f;
        // Layers are taken from the engine the manager now uses.
        auto* flow = static_cast<float*>(e->GetLayer(LT::LayerFlow, 2));
        auto* densA = static_cast<float*>(e->GetLayer(LT::LayerDensA, 2));
        auto* midA = static_cast<float*>(e->GetLayer(LT::LayerMidA, 2));
        auto* mass = static_cast<float*>(e->GetLayer(LT::LayerMass, 2));
        // Paint and water around the stroke for the tools that move or take it.
        for (int64_t i = 0; i < e->mPlaneSize; ++i) {
            densA[i] = 50.0f;
            mass[i] = 1.0f;
        }
        // Tools 13 and below get a size of 6.
        host.palette.mBasicColor = ColorAuc(200, 40, 40, 255);
        if (tool <= 13)
            host.SetParameter<BrushOsmelPaintParameterIds>(tool, BrushOsmelPaintParameterIds::SIZE, 6.0f);
        host.Stroke(tool, {{20.0f, 22.0f}, {26.0f, 22.0f}, {32.0f, 22.0f}, {38.0f, 22.0f}});
        // Every cell's flow must stay within 0 to 1 after the stroke.
        for (int64_t i = 0; i < e->mPlaneSize; ++i)
            QVERIFY2(flow[i] >= 0.0f && flow[i] <= 1.0f, qPrintable(QString::number(flow[i])));
        auto const* change = static_cast<int const*>(e->GetLayer(LT::LayerChangeMap, 0));
        Q_UNUSED(change);
        if (tool == 7 || tool == 8 || tool == 11) {
            // Textured paint lands on the stroke, not at the canvas's corner.
            int64_t const mid = int64_t(22 + e->mBorderTop) * e->mGridWidth + 30 + e->mBorderLeft;
            int64_t const corner = int64_t(1 + e->mBorderTop) * e->mGridWidth + 1 + e->mBorderLeft;
            QVERIFY2(densA[mid] > 50.0f || midA[mid] > 0.0f, qPrintable(QString::number(densA[mid])));
            QCOMPARE(densA[corner], 50.0f);
            QCOMPARE(midA[corner], 0.0f);
        }
        // Then the simulation runs over what the stroke left.
        host.fluid->mpTargetImage = &image;
        // The second stroke and three passes run with the image target set; failures would come
        // from the calls or the final switch.
        host.Stroke(tool, {{30.0f, 10.0f}, {30.0f, 30.0f}});
        for (int i = 0; i < 3; ++i)
            host.Pass();
        // Switching back to CPP must succeed after the SIMD run.
        QVERIFY(m.SetEngine(FluidEngineType::CPP, true));
    }

    // Ink, pencil, marker, blow, wet and dry stamp with the plain dab of their own size and
    // pressure at the stroke, whatever the shared amount plane held before the stroke.
    void plainDabsFollowTheDab_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<float>("size");
        QTest::addColumn<float>("pressure"); // the tablet's
        QTest::addColumn<float>("y");
        QTest::addColumn<float>("cap"); // of the plain dab's strength
        // The cap limits the plain dab's strength for that tool.
        QTest::newRow("ink") << 9 << 6.0f << 0.2f << 22.0f << 3.0f;
        QTest::newRow("ink larger, firmer") << 9 << 9.0f << 0.45f << 18.0f << 3.0f;
        QTest::newRow("pencil") << 10 << 6.0f << 0.3f << 22.0f << 1.0f;
        QTest::newRow("marker") << 12 << 7.0f << 0.15f << 25.0f << 2.0f;
        QTest::newRow("blow") << 17 << 6.0f << 0.5f << 22.0f << 1.0f;
        QTest::newRow("wet") << 18 << 8.0f << 0.5f << 20.0f << 1.0f;
        QTest::newRow("dry") << 19 << 6.0f << 0.5f << 24.0f << 1.0f;
    }
    void plainDabsFollowTheDab()
    {
        QFETCH(int, tool);
        QFETCH(float, size);
        QFETCH(float, pressure);
        QFETCH(float, y);
        QFETCH(float, cap);
        std::vector<float> after[2];
        // The two runs differ only in the amount plane left before the stroke, 0 or 0.9, and must
        // end with equal layers.
        for (int run = 0; run < 2; ++run) {
            // Reseeded per run so that any random draw during the stroke repeats.
            srand15(5);
            WetHost host(kW, kH);
            BrushManagerOsmel m(kW, kH);
            m.SetFluid(host.fluid.get());
            for (int id = 7; id <= 20; ++id)
                m.AddTool(ToolId::Enum(id), host.Brush(id));
            QVERIFY(m.SetEngine(FluidEngineType::SIMDMP, false));
            FluidEngine* e = m.GetFluidEngine(FluidEngineType::SIMDMP);
            BrushOsmelPrerendEngine* pre = m.GetPrerendEngine(FluidEngineType::SIMDMP);
            host.fluid->mpTargetImage = nullptr; // the brushes alone
            host.fluid->mParams.structToBrush = 0.0f;
            host.fluid->mParams.massMax = 10.0f;
            // Each tool family sets its own SIZE parameter: 13 and below paint, 17 blow, 18 wet,
            // others dry.
            if (tool <= 13)
                host.SetParameter<BrushOsmelPaintParameterIds>(tool, BrushOsmelPaintParameterIds::SIZE, size);
            else if (tool == 17)
                host.SetParameter<BrushOsmelBlowParameterIds>(tool, BrushOsmelBlowParameterIds::SIZE, size);
            else if (tool == 18)
                host.SetParameter<BrushOsmelWetParameterIds>(tool, BrushOsmelWetParameterIds::SIZE, size);
            else
                host.SetParameter<BrushOsmelDryParameterIds>(tool, BrushOsmelDryParameterIds::SIZE, size);
            auto* mass = static_cast<float*>(e->GetLayer(LT::LayerMass, 2));
            auto* flow = static_cast<float*>(e->GetLayer(LT::LayerFlow, 2));
            for (int64_t i = 0; i < e->mPlaneSize; ++i) {
                mass[i] = 1.0f;
                // Every third cell starts wet.
                flow[i] = float(i % 3 == 0);
            }
            // What an earlier dab of another brush left behind.
            std::fill(pre->GetAmountPlane(), pre->GetAmountPlane() + P::kPlaneCells, run == 0 ? 0.0f : 0.9f);
            host.Stroke(tool, {{24.0f, y}, {28.0f, y}, {32.0f, y}, {36.0f, y}}, pressure);

            // The stamp is the plain dab: shape x strength within 0..1, reaching no further than
            // the size; the paint brushes' strength follows the tablet and their own pressure.
            float const level = 6.0f * pressure;
            float const strength =
                tool >= 17 ? 1.0f : std::min(float(0.5 * double(host.Brush(tool)->mPaintPressure) * double(level)), cap);
            QVERIFY(strength > 0.0f);
            float const* amount = pre->GetAmountPlane();
            float const* shape = pre->GetShapePlane();
            // Scans one cell past the size; for size 6 any cell with dx² + dy² above 36 must be 0.
            int const n = int(size + 1.0f);
            for (int dy = -n; dy <= n; ++dy)
                for (int dx = -n; dx <= n; ++dx) {
                    float const v = amount[P::Index(dx, dy)];
                    QCOMPARE(v, std::min(shape[P::Index(dx, dy)] * strength, 1.0f));
                    if (float(dx * dx + dy * dy) > float(int(size * size)))
                        QCOMPARE(v, 0.0f);
                }
            // The centre equals the capped strength, so the shape there is 1.
            QCOMPARE(amount[P::Index(0, 0)], std::min(strength, 1.0f));
            // The cell at size - 1 on the axis is still stamped.
            QVERIFY(amount[P::Index(int(size) - 1, 0)] > 0.0f);

            // The fluid changes along the stroke and nowhere far from it.
            int64_t const row = int64_t(int(y) + e->mBorderTop) * e->mGridWidth + e->mBorderLeft;
            int64_t const on = row + 28;
            int64_t const off = row + 36 + int(size) + 3;
            std::vector<float>& out = after[run];
            // Layers read through GetLayer with 0 after the stroke feed the cross-run comparison.
            for (LT::Enum t : {LT::LayerDensA, LT::LayerMidA, LT::LayerMass, LT::LayerU, LT::LayerV, LT::LayerFlow}) {
                auto const* v = static_cast<float const*>(e->GetLayer(t, 0));
                out.insert(out.end(), v, v + e->mPlaneSize);
            }
            QCOMPARE(mass[off], 1.0f);
            // Paint tools leave alpha, the blow tool positive U, and the others a changed mass on
            // the stroke.
            if (tool <= 13)
                QVERIFY(static_cast<float const*>(e->GetLayer(LT::LayerDensA, 0))[on] > 0.0f ||
                        static_cast<float const*>(e->GetLayer(LT::LayerMidA, 0))[on] > 0.0f);
            else if (tool == 17)
                QVERIFY(static_cast<float const*>(e->GetLayer(LT::LayerU, 0))[on] > 0.0f);
            else
                QVERIFY(mass[on] != 1.0f);
            QVERIFY(m.SetEngine(FluidEngineType::CPP, true));
        }
        // The earlier amount plane has no effect on the outcome.
        QVERIFY(after[0] == after[1]);
    }

    // The brush base writes the paper's wetness on the engine's own scale.
    void brushBaseWritesFlowAsFraction()
    {
        // A separate SIMD engine is attached to tool 7's brush without a paint engine, so only the
        // brush base writes flow.
        WetHost host(kW, kH);
        FluidEngineSimdMP simd(kW, kH, &host.fluid->mParams);
        simd.Init();
        host.fluid->mParams.flowMax = 255;
        host.fluid->mParams.structToBrush = 0.0f;
        host.fluid->mParams.plasterPaintLimit = 10000.0f;
        auto* brush = host.As<BrushOsmelPaintInterface>(7);
        brush->mpFluidEngine = &simd;
        brush->mpPaintEngine = nullptr; // the accumulation alone
        host.fluid->mpTargetImage = nullptr;
        host.Stroke(7, {{20.0f, 20.0f}, {25.0f, 20.0f}, {30.0f, 21.0f}});
        auto const* flow = static_cast<float const*>(simd.GetLayer(LT::LayerFlow, 0));
        int wet = 0;
        // Each flow must lie in 0 to 1 and survive a round trip through the int scale unchanged,
        // so it sits on one of that scale's steps.
        for (int64_t i = 0; i < simd.mPlaneSize; ++i) {
            float const f = flow[i];
            QVERIFY2(f >= 0.0f && f <= 1.0f && FluidEngine::FlowToFloat(FluidEngine::FlowToInt(f)) == f,
                     qPrintable(QString::number(double(f))));
            wet += f > 0.0f;
        }
        QVERIFY(wet > 0);
        // Canvas (25, 20) lies on the stroke and must be fully wet.
        QCOMPARE(flow[int64_t(20 + simd.mBorderTop) * simd.mGridWidth + 25 + simd.mBorderLeft], 1.0f);
    }
};

// Same start-up as the CPU test: wait policy from the arguments, then the application and the test
// run.
int main(int argc, char** argv)
{
    ChooseThreadWaitPolicy(argv);
    QCoreApplication app(argc, argv);
    TestBrushOsmelEnginesSimdMP test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_brush_osmel_engines_simd_mp.moc"
