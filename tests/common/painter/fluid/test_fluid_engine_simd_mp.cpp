#include "common/painter/base/random.h"
#include "common/painter/base/thread_wait_policy.h"
#include "common/painter/base/timer_statistics.h"
#include "common/painter/fluid/fluid.h"
#include "common/painter/fluid/fluid_engine_cpp.h"
#include "common/painter/fluid/fluid_engine_simd_mp.h"
#include "common/painter/image/image.h"
#include "support/fluid_simd_reference.h"

#include <QtTest>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <omp.h>
#include <vector>

using LT = FluidEngine_LayerType;

namespace
{

float* F(FluidEngine& e, LT::Enum t)
{
    return static_cast<float*>(e.GetLayer(t, 1));
}
int* I(FluidEngine& e, LT::Enum t)
{
    return static_cast<int*>(e.GetLayer(t, 1));
}
int64_t cell(FluidEngine const& e, int x, int y)
{
    return int64_t(y) * e.mGridWidth + x;
}
float frand(float lo, float hi)
{
    return lo + (hi - lo) * float(rand15()) / float(RAND15_MAX);
}

struct Simd
{
    Fluid front;
    FluidEngineSimdMP e;
    Image image;
    Simd(int w, int h)
        : e(w, h, &front.mParams)
        , image(w, h)
    {
        e.Init();
        e.SetFluid(&front);
    }
};

// Water, pigment, deposit, velocity and marks at random over the canvas.
void fill_random(FluidEngine& e, unsigned seed)
{
    srand15(seed);
    for (int y = 1; y <= e.mHeight; ++y)
        for (int x = 16; x <= e.mWidth + 15; ++x) {
            const int64_t i = cell(e, x, y);
            F(e, LT::LayerMass)[i] = rand15() % 3 == 0 ? 0.0f : frand(0.0f, 6.0f);
            F(e, LT::LayerU)[i] = frand(-1.5f, 1.5f);
            F(e, LT::LayerV)[i] = frand(-1.5f, 1.5f);
            F(e, LT::LayerPaper)[i] = frand(0.0f, 1.0f);
            F(e, LT::LayerFlow)[i] = frand(0.0f, 1.0f);
            F(e, LT::LayerDensA)[i] = rand15() % 4 == 0 ? 0.0f : frand(0.0f, 3500.0f);
            F(e, LT::LayerDensR)[i] = frand(0, 255);
            F(e, LT::LayerDensG)[i] = frand(0, 255);
            F(e, LT::LayerDensB)[i] = frand(0, 255);
            F(e, LT::LayerMidA)[i] = rand15() % 2 ? frand(0.0f, 4000.0f) : 0.0f;
            F(e, LT::LayerMidR)[i] = frand(0, 255);
            F(e, LT::LayerTemp1)[i] = frand(0.0f, 2.0f);
            F(e, LT::LayerTemp2)[i] = frand(0.0f, 2.0f);
            I(e, LT::LayerChangeMap)[i] = rand15() % 5 != 0;
        }
}

// First plane (of 0..29 and the paper) where two engines of one size differ, bit for bit.
QString first_difference(FluidEngine& a, FluidEngine& b)
{
    for (int t = 0; t <= 31; ++t) {
        void* pa = a.GetLayer(LT::Enum(t), 0);
        void* pb = b.GetLayer(LT::Enum(t), 0);
        if (!pa || !pb)
            continue;
        auto const* ua = static_cast<uint32_t const*>(pa);
        auto const* ub = static_cast<uint32_t const*>(pb);
        for (int64_t i = 0; i < a.mPlaneSize; ++i)
            if (ua[i] != ub[i])
                return QString("%1 at %2,%3")
                    .arg(QString::fromStdString(FluidEngine::Layer_GetName(LT::Enum(t))))
                    .arg(i % a.mGridWidth)
                    .arg(i / a.mGridWidth);
    }
    return QString();
}

struct ThreadCount
{
    int saved = omp_get_max_threads();
    explicit ThreadCount(int n) { omp_set_num_threads(n); }
    ~ThreadCount() { omp_set_num_threads(saved); }
};

// Runs the kernels on one vector path while it lives; `ok` is false when the processor (or the
// build) lacks that path.
struct SimdPathScope
{
    int saved = FluidEngineSimdMP::GetSimdPath();
    bool ok;
    explicit SimdPathScope(int path)
        : ok(FluidEngineSimdMP::SetSimdPath(path) == path)
    {
    }
    ~SimdPathScope() { FluidEngineSimdMP::SetSimdPath(saved); }
};

double total(FluidEngine& e, std::initializer_list<LT::Enum> planes)
{
    double s = 0;
    for (int y = 0; y < e.mHeight; ++y)
        for (int x = 0; x < e.mWidth; ++x)
            for (LT::Enum t : planes) {
                const int64_t i = cell(e, x + e.mBorderLeft, y + e.mBorderTop);
                s += e.IsFlowFloat() || t != LT::LayerFlow ? double(F(e, t)[i]) : double(I(e, t)[i]);
            }
    return s;
}

} // namespace

class TestFluidEngineSimdMP : public QObject
{
    Q_OBJECT

private slots:
    // The test planes are small: let every box split over the team, so the splits are checked.
    void initTestCase() { FluidEngineSimdMP::SetMinTeamCells(0); }
    void layout_data();
    void layout();
    void paperShowsAtFrameZero();
    void borderKeepsCanvasRows();
    void sameResultsAtAnyThreadCount_data();
    void sameResultsAtAnyThreadCount();
    void forcesAtAnyThreadCount_data();
    void forcesAtAnyThreadCount();
    void stepsAtAnyThreadCount();
    void dryingSameAsPlainLoop_data();
    void dryingSameAsPlainLoop();
    void drawSameOnEachPath_data();
    void changeMapSameOnEachPath_data();
    void changeMapSameOnEachPath();
    void drawSameOnEachPath();
    void forcedDrying();
    void kernelOrder_data();
    void kernelOrder();
    void changeMapMarks();
    void waterView();
    void timerKeys();
    void dirtyRectAndReset();
    void copyStateBothWays();
    void wholeLayerBoxesInsidePlanes();
    void conservesWithoutEvaporation();
    void smallCanvases_data();
    void smallCanvases();
};

void TestFluidEngineSimdMP::layout_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("right");
    QTest::addColumn<int>("stride");
    QTest::newRow("100") << 100 << 12 << 128;
    QTest::newRow("640") << 640 << 16 << 672;
    QTest::newRow("111: 15 over 96") << 111 << 1 << 128;
}

void TestFluidEngineSimdMP::layout()
{
    QFETCH(int, width);
    QFETCH(int, right);
    QFETCH(int, stride);
    Simd s(width, 30);
    QCOMPARE(s.e.mBorderLeft, 16);
    QCOMPARE(s.e.mBorderRight, right);
    QCOMPARE(s.e.mBorderTop, 1);
    QCOMPARE(s.e.mBorderBottom, 1);
    QCOMPARE(s.e.mGridWidth, stride);
    QCOMPARE(s.e.mGridHeight, 32);
    QCOMPARE(s.e.mPlaneSize, stride * 32);
    QCOMPARE(s.e.mCanvasRect, BoundingBox<int>(16, 1, width + 15, 30));
    QCOMPARE(s.e.mRenderBox, BoundingBox<int>(16, 1, width + 16, 31));
    QVERIFY(s.e.GetLayer(LT::LayerMidAWholeCanvas, 0) == nullptr);
    QVERIFY(s.e.GetLayer(LT::LayerTemp2, 0) != nullptr);
    QVERIFY(s.e.GetLayer(LT::LayerPaper, 0) != nullptr);
    QVERIFY(s.e.GetLayer(LT::Enum(40), 0) == nullptr);
}

// The paper heights (0..1) decide the grey of the first frame.
void TestFluidEngineSimdMP::paperShowsAtFrameZero()
{
    Simd s(40, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            F(s.e, LT::LayerPaper)[cell(s.e, x + 16, y + 1)] = float(x) / 39.0f;
    s.e.Step(0, &s.image);
    QCOMPARE(int(s.image.GetColor(0, 5).g), 205);
    QCOMPARE(int(s.image.GetColor(39, 5).g), 255);
    QCOMPARE(int(s.image.GetColor(20, 5).r), int(float(20) / 39.0f * 50.0f + 205.0f));
    QCOMPARE(int(s.image.GetColor(20, 5).a), 255);
}

// Paint in the first and last canvas rows survives the step's border reset.
void TestFluidEngineSimdMP::borderKeepsCanvasRows()
{
    for (int width : {32, 111}) {
        Simd s(width, 12);
        for (int x = 16; x <= width + 15; ++x)
            for (int y : {1, 12}) {
                F(s.e, LT::LayerMidA)[cell(s.e, x, y)] = 500.0f;
                F(s.e, LT::LayerMidR)[cell(s.e, x, y)] = 200.0f;
            }
        s.e.SetBorder(F(s.e, LT::LayerMidA), 0.0f);
        for (int x = 16; x <= width + 15; ++x)
            for (int y : {1, 12})
                QCOMPARE(F(s.e, LT::LayerMidA)[cell(s.e, x, y)], 500.0f);
        QCOMPARE(F(s.e, LT::LayerMidA)[cell(s.e, 15, 1)], 0.0f);
        s.e.SetBorder(F(s.e, LT::LayerFlow), 1.0f);
        QCOMPARE(F(s.e, LT::LayerFlow)[cell(s.e, width + 16, 12)], 1.0f);
        QCOMPARE(F(s.e, LT::LayerFlow)[cell(s.e, 20, 0)], 1.0f);
        QCOMPARE(F(s.e, LT::LayerFlow)[cell(s.e, 20, 13)], 1.0f);
        QCOMPARE(F(s.e, LT::LayerFlow)[cell(s.e, 20, 12)], 0.0f);
    }
}

void TestFluidEngineSimdMP::sameResultsAtAnyThreadCount_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("path");
    for (int path : {int(FluidEngineSimdMP::SIMD_SSE2), int(FluidEngineSimdMP::SIMD_AVX2)})
        for (int t : {1, 2, 3, 8})
            for (int w : {97, 111})
                QTest::addRow("%s, %d threads, width %d", path ? "avx2" : "sse2", t, w) << t << w << path;
}

// The SSE and OpenMP passes against their plain loops, each from the same state.
void TestFluidEngineSimdMP::sameResultsAtAnyThreadCount()
{
    QFETCH(int, threads);
    QFETCH(int, width);
    QFETCH(int, path);
    SimdPathScope sp(path);
    if (!sp.ok)
        QSKIP("This processor or build has no AVX2 path.");
    ThreadCount tc(threads);
    Simd a(width, 41), b(width, 41);
    for (FluidParams* p : {&a.front.mParams, &b.front.mParams}) {
        p->force = 1.7f;
        p->projectForce = 0.6f;
        p->massLimit = 0.0f; // a third of the cells hold no mass: at the limit, not above
        p->diffuseUV = 0.1f;
        p->mNoiseAmplitude = 0.3f;
        p->mNoiseOffset = 0.1f;
        p->plasterLimit = 3000.0f;
        p->paperStruct = 0.4f;
        p->tiltSpeedX = 0.05f;
    }
    fill_random(a.e, 11);
    fill_random(b.e, 11);
    // Odd edges so the four-cell blocks and the scalar tails both run.
    a.e.mRenderBox = b.e.mRenderBox = BoundingBox<int>(17, 2, width + 13, 39);
    struct Pass
    {
        char const* name;
        std::function<void(FluidEngineSimdMP&)> engine;
        std::function<void(FluidEngine&)> plain;
        int projectCycles = 0;
    };
    const Pass passes[] = {
        {"copy", [](FluidEngineSimdMP& e) { e.CopyVelocity(); }, fluid_simd_reference::CopyVelocity},
        {"advect", [](FluidEngineSimdMP& e) { e.AdvectVelocity(); }, fluid_simd_reference::Advect},
        {"stage 1", [](FluidEngineSimdMP& e) { e.AddVectDensity_Impl<1>(); }, fluid_simd_reference::Stage1},
        {"stage 2", [](FluidEngineSimdMP& e) { e.AddVectDensity_Impl<2>(); }, fluid_simd_reference::Stage2},
        {"stage 3", [](FluidEngineSimdMP& e) { e.AddVectDensity_Impl<3>(); }, fluid_simd_reference::Stage3},
        {"forces", [](FluidEngineSimdMP& e) { e.ApplyForces(); }, fluid_simd_reference::ApplyForces},
        {"project, 1 cycle", [](FluidEngineSimdMP& e) { e.Project(); }, fluid_simd_reference::Project, 1},
        {"project, 3 cycles", [](FluidEngineSimdMP& e) { e.Project(); }, fluid_simd_reference::Project, 3},
        {"dry", [](FluidEngineSimdMP& e) { e.Dry(); }, fluid_simd_reference::Dry},
    };
    for (Pass const& p : passes) {
        a.front.mParams.projectCycles = b.front.mParams.projectCycles = p.projectCycles;
        srand15(23);
        p.engine(a.e);
        srand15(23);
        p.plain(b.e);
        const QString d = first_difference(a.e, b.e);
        QVERIFY2(d.isEmpty(), qPrintable(QString(p.name) + ": " + d));
    }
}

void TestFluidEngineSimdMP::dryingSameAsPlainLoop_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("path");
    QTest::addColumn<bool>("evaporation");
    QTest::addColumn<bool>("forced");
    QTest::addColumn<float>("wetme");
    for (int path : {int(FluidEngineSimdMP::SIMD_SSE2), int(FluidEngineSimdMP::SIMD_AVX2)})
        for (int t : {1, 2, 3, 8}) {
            char const* p = path ? "avx2" : "sse2";
            QTest::addRow("%s, %d threads, evaporation", p, t) << t << path << true << false << 0.3f;
            QTest::addRow("%s, %d threads, no evaporation", p, t) << t << path << false << false << 0.3f;
            QTest::addRow("%s, %d threads, forced", p, t) << t << path << false << true << 0.3f;
            QTest::addRow("%s, %d threads, evaporation, no uptake", p, t) << t << path << true << false << 0.0f;
            // Uptake shares about the smallest the mix keeps.
            QTest::addRow("%s, %d threads, evaporation, slight uptake", p, t) << t << path << true << false << 0.02f;
        }
}

// Drying against its plain loop from the same state. The pigment sits near 10 in some cells, so
// drying moves it across the count's threshold inside blocks (which then run cell by cell) and
// leaves others; masses and flows straddle the bounds that zero them.
void TestFluidEngineSimdMP::dryingSameAsPlainLoop()
{
    QFETCH(int, threads);
    QFETCH(int, path);
    QFETCH(bool, evaporation);
    QFETCH(bool, forced);
    QFETCH(float, wetme);
    SimdPathScope sp(path);
    if (!sp.ok)
        QSKIP("This processor or build has no AVX2 path.");
    ThreadCount tc(threads);
    const int width = 301, height = 37;
    Simd a(width, height), b(width, height);
    for (Simd* s : {&a, &b}) {
        FluidParams& p = s->front.mParams;
        p.mEvaporation = evaporation;
        p.mForceDrying = forced;
        p.dryme = 0.2f;
        p.drymeSub = 0.9f;
        p.drymeEdge = 0.5f;
        p.drymeStruct = 0.3f;
        p.mPaperHeightOffset = 0.5f;
        p.mPaperHeightScale = 1.5f;
        p.flowDry = 0.99f;
        p.wetme = wetme;
        p.wetWater = 0.5f;
        srand15(31);
        float *M = F(s->e, LT::LayerMass), *FL = F(s->e, LT::LayerFlow), *DA = F(s->e, LT::LayerDensA);
        float* MA = F(s->e, LT::LayerMidA);
        const float nan = std::nanf("");
        const float masses[] = {0.0f, 5e-9f, std::nextafter(1e-8f, 0.0f), 1e-8f, std::nextafter(1e-8f, 1.0f), -0.5f,
                                2e-3f, nan};
        const float deposits[] = {0.0f, 9.0f, 10.0f, 2999.5f, 3000.0f, 3500.0f, -1.0f, nan};
        for (int y = 0; y <= height + 1; ++y)
            for (int x = 15; x <= width + 16; ++x) {
                const int64_t i = cell(s->e, x, y);
                M[i] = rand15() % 3 == 0 ? masses[rand15() % 8] : frand(0.0f, 3.0f);
                // flowDry * F about 0.001, a few float steps either side
                const int flow = rand15() % 16;
                FL[i] = flow < 4 ? 0.0010101f + float(rand15() % 33 - 16) * 1.2e-10f : flow == 4 ? nan : frand(0.0f, 1.0f);
                const int kind = rand15() % 8;
                DA[i] = kind < 3 ? frand(9.0f, 11.0f) : kind == 3 ? deposits[rand15() % 8] : frand(0.0f, 60.0f);
                MA[i] = rand15() % 3 == 0 ? deposits[rand15() % 8] : frand(0.0f, 40.0f);
                for (LT::Enum c : {LT::LayerDensR, LT::LayerDensG, LT::LayerDensB, LT::LayerMidR, LT::LayerMidG,
                                   LT::LayerMidB})
                    F(s->e, c)[i] = frand(0.0f, 255.0f);
                F(s->e, LT::LayerPaper)[i] = frand(0.0f, 1.0f);
            }
        // Thick pigment all round on flat paper, so counts reach 9.
        for (int y = 10; y <= 20; ++y)
            for (int x = 40; x <= 70; ++x) {
                DA[cell(s->e, x, y)] = frand(20.0f, 60.0f);
                F(s->e, LT::LayerPaper)[cell(s->e, x, y)] = 1.0f;
            }
        // Odd edges so the blocks and the scalar tails both run.
        s->e.mRenderBox = BoundingBox<int>(17, 2, width + 13, height - 1);
    }
    a.e.Dry();
    fluid_simd_reference::Dry(b.e);
    const QString d = first_difference(a.e, b.e);
    QVERIFY2(d.isEmpty(), qPrintable(d));
    QVERIFY(!a.front.mParams.mForceDrying);
}

void TestFluidEngineSimdMP::forcesAtAnyThreadCount_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("path");
    QTest::addColumn<float>("noise");
    QTest::addColumn<int>("radius");
    QTest::addColumn<bool>("paint"); // relief from the deposit, else from the paper
    for (int path : {int(FluidEngineSimdMP::SIMD_SSE2), int(FluidEngineSimdMP::SIMD_AVX2)})
        for (int t : {1, 2, 3, 8}) {
            char const* p = path ? "avx2" : "sse2";
            QTest::addRow("%s, %d threads, paper relief", p, t) << t << path << 0.0f << 0 << false;
            QTest::addRow("%s, %d threads, paint relief", p, t) << t << path << 0.0f << 0 << true;
            QTest::addRow("%s, %d threads, pressure", p, t) << t << path << 0.0f << 2 << false;
            QTest::addRow("%s, %d threads, noise", p, t) << t << path << 0.3f << 0 << false;
            QTest::addRow("%s, %d threads, noise, pressure, paint", p, t) << t << path << 0.3f << 2 << true;
        }
}

// The force pass against its plain loop: the noise numbers land on the same cells in the same
// order at any thread count; masses sit on both sides of 0.2 and of the mass limit.
void TestFluidEngineSimdMP::forcesAtAnyThreadCount()
{
    QFETCH(int, threads);
    QFETCH(int, path);
    QFETCH(float, noise);
    QFETCH(int, radius);
    QFETCH(bool, paint);
    SimdPathScope sp(path);
    if (!sp.ok)
        QSKIP("This processor or build has no AVX2 path.");
    ThreadCount tc(threads);
    Simd a(101, 37), b(101, 37);
    for (Simd* s : {&a, &b}) {
        FluidParams& p = s->front.mParams;
        p.massLimit = 0.2f;
        p.diffuseUV = 0.1f;
        p.mNoiseAmplitude = noise;
        p.mNoiseOffset = 0.1f;
        p.mPressureRadius = radius;
        p.mPressureFactor = 0.01f;
        p.plasterLimit = 3000.0f;
        p.paintStruct = paint ? 0.002f : 0.0f;
        p.mPaintStructClamp = 0.5f;
        p.paperStruct = 0.4f;
        p.tiltSpeedX = 0.05f;
        p.tiltSpeedY = -0.03f;
        fill_random(s->e, 29);
        srand15(31);
        for (int k = 0; k < 400; ++k) {
            const float odd[] = {0.2f, std::nextafter(0.2f, 0.0f), 0.0f, -1.0f, std::nanf("")};
            F(s->e, LT::LayerMass)[cell(s->e, 16 + rand15() % 101, 1 + rand15() % 37)] = odd[rand15() % 5];
        }
        s->e.mRenderBox = BoundingBox<int>(16, 1, 116, 37);
    }
    srand15(23);
    a.e.ApplyForces();
    const int after = rand15();
    srand15(23);
    fluid_simd_reference::ApplyForces(b.e);
    const QString d = first_difference(a.e, b.e);
    QVERIFY2(d.isEmpty(), qPrintable(d));
    QCOMPARE(after, rand15()); // as many numbers drawn
}

// Whole steps give the same bits at every thread count and on each vector path.
void TestFluidEngineSimdMP::stepsAtAnyThreadCount()
{
    std::unique_ptr<Simd> first;
    for (int run = 0; run < 8; ++run) {
        const int threads = std::initializer_list<int>{1, 2, 3, 8}.begin()[run % 4];
        const int path = run / 4;
        SimdPathScope sp(path);
        if (!sp.ok)
            continue;
        ThreadCount tc(threads);
        auto s = std::make_unique<Simd>(70, 45);
        s->front.mParams.projectCycles = 2;
        s->front.mParams.projectForce = 0.6f;
        s->front.mParams.force = 1.0f;
        s->front.mParams.dryme = 0.2f;
        s->front.mParams.drymeSub = 0.98f;
        s->front.mParams.flowDry = 0.99f;
        s->front.mParams.diffuseUV = 0.1f;
        fill_random(s->e, 5);
        for (int f = 0; f < 9; ++f)
            s->e.Step(f, &s->image);
        if (!first) {
            first = std::move(s);
            continue;
        }
        const QString d = first_difference(first->e, s->e);
        QVERIFY2(d.isEmpty(), qPrintable(QString("%1 threads, path %2: ").arg(threads).arg(path) + d));
        QVERIFY(std::memcmp(first->image.GetPixels(), s->image.GetPixels(), size_t(70 * 45 * 4)) == 0);
    }
}

void TestFluidEngineSimdMP::drawSameOnEachPath_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<bool>("plaster");
    QTest::addColumn<float>("mix"); // 1: relief of the moment; below 1: blurred relief
    QTest::addColumn<bool>("water");
    // The engine's render box, with marks in its column and row past the picture's right and bottom
    // edges (the column inside an eight-cell block).
    QTest::addColumn<bool>("wholeBox");
    for (int t : {1, 2, 3, 8}) {
        QTest::addRow("plain, %d threads", t) << t << false << 0.0f << false << false;
        QTest::addRow("water view, %d threads", t) << t << false << 0.0f << true << false;
        QTest::addRow("plaster, fresh relief, %d threads", t) << t << true << 1.0f << false << false;
        QTest::addRow("plaster, blurred relief, %d threads", t) << t << true << 0.3f << true << false;
        QTest::addRow("marks past the picture, %d threads", t) << t << false << 0.0f << true << true;
    }
}

// The drawn picture and every plane the draw touches are the same bits on the AVX2 and the SSE2
// path, at any thread count; amounts cover both sides of 0 and of the table's end, colours go out
// of range or NaN, the box has odd edges or reaches past the picture.
void TestFluidEngineSimdMP::drawSameOnEachPath()
{
    QFETCH(int, threads);
    QFETCH(bool, plaster);
    QFETCH(float, mix);
    QFETCH(bool, water);
    QFETCH(bool, wholeBox);
    std::unique_ptr<Simd> runs[2];
    for (int path : {0, 1}) {
        SimdPathScope sp(path);
        if (!sp.ok)
            QSKIP("This processor or build has no AVX2 path.");
        ThreadCount tc(path ? threads : 1);
        auto& s = runs[path];
        const int width = wholeBox ? 103 : 101;
        s = std::make_unique<Simd>(width, 23);
        FluidParams& p = s->front.mParams;
        p.plaster = plaster;
        p.mReliefBlurMix = mix;
        p.showWater = water;
        p.plasterShiness = 0.05f;
        p.plasterLimit = 1500.0f;
        p.mPlasterLightness = 120.0f;
        p.plasterBlendSpeed = 0.002f;
        fill_random(s->e, 17);
        srand15(3);
        for (int k = 0; k < 200; ++k) {
            const int64_t i = cell(s->e, 16 + rand15() % 101, 1 + rand15() % 23);
            const float odd[] = {-5.0f, 2999.5f, 3000.0f, 1e30f, std::nanf(""), 0.0f};
            F(s->e, rand15() % 2 ? LT::LayerDensA : LT::LayerMidA)[i] = odd[rand15() % 6];
            const float colour[] = {std::nanf(""), 1e30f, -1e30f, 300.0f};
            F(s->e, rand15() % 2 ? LT::LayerDensG : LT::LayerMidB)[i] = colour[rand15() % 4];
        }
        if (wholeBox) {
            for (int y = 1; y <= 24; ++y)
                I(s->e, LT::LayerChangeMap)[cell(s->e, width + 16, y)] = 1;
            for (int x = 16; x <= width + 16; ++x)
                I(s->e, LT::LayerChangeMap)[cell(s->e, x, 24)] = 1;
        } else {
            s->e.mRenderBox = BoundingBox<int>(17, 1, 113, 23);
        }
        // Pixels of any colour and alpha beforehand: the draw keeps alpha and untouched pixels.
        auto* bytes = reinterpret_cast<unsigned char*>(s->image.GetColors());
        for (int k = 0; k < width * 23 * 4; ++k)
            bytes[k] = (unsigned char)(rand15() & 255);
        s->e.Draw(&s->image);
    }
    const QString d = first_difference(runs[0]->e, runs[1]->e);
    QVERIFY2(d.isEmpty(), qPrintable(d));
    QVERIFY(std::memcmp(runs[0]->image.GetPixels(), runs[1]->image.GetPixels(),
                        size_t(runs[0]->image.GetWidth() * 23 * 4)) == 0);
}

void TestFluidEngineSimdMP::changeMapSameOnEachPath_data()
{
    QTest::addColumn<int>("scene");
    QTest::newRow("dry canvas") << 0;
    QTest::newRow("one stray mark") << 1;
    QTest::newRow("wet right, above and below a block's last cell") << 2;
    QTest::newRow("random spots") << 3;
    QTest::newRow("wet canvas, dry holes, flow about 0.2") << 4;
    QTest::newRow("marks reaching rows without mass") << 5;
    QTest::newRow("wet past the edges") << 6;
}

// The change-map pass skips quiet rows and blocks: flow, marks and the render box stay the same
// bits as the plain loop, on each path at any thread count.
void TestFluidEngineSimdMP::changeMapSameOnEachPath()
{
    QFETCH(int, scene);
    auto make = [scene] {
        auto s = std::make_unique<Simd>(99, 30);
        float* M = F(s->e, LT::LayerMass);
        int* CM = I(s->e, LT::LayerChangeMap);
        srand15(23);
        for (int y = 1; y <= 30; ++y)
            for (int x = 16; x <= 114; ++x)
                F(s->e, LT::LayerFlow)[cell(s->e, x, y)] = frand(0.0f, 0.4f);
        if (scene == 1)
            CM[cell(s->e, 70, 20)] = 1;
        if (scene == 2)
            for (int x : {23, 47, 79}) {
                // Last cells of blocks with only the left neighbour dry; negative masses above and
                // below count as wet but mark nothing.
                M[cell(s->e, x + 1, 10)] = 0.5f;
                M[cell(s->e, x, 9)] = -2.0f;
                M[cell(s->e, x, 11)] = -2.0f;
                F(s->e, LT::LayerFlow)[cell(s->e, x, 10)] = 0.1f; // low enough to be smoothed
            }
        if (scene == 3)
            for (int k = 0; k < 150; ++k) {
                const int x = 16 + rand15() % 99, y = 1 + rand15() % 30;
                const float odd[] = {1.5f, 1e-30f, -2.0f, std::nanf(""), 0.3f};
                if (rand15() % 4 == 0)
                    CM[cell(s->e, x, y)] = 1;
                else
                    M[cell(s->e, x, y)] = odd[rand15() % 5];
            }
        if (scene == 4) {
            for (int y = 1; y <= 30; ++y)
                for (int x = 16; x <= 114; ++x) {
                    const int64_t i = cell(s->e, x, y);
                    M[i] = frand(0.1f, 2.0f);
                    const float flows[] = {0.5f, 0.2f, std::nextafter(0.2f, 0.0f), 0.1f, std::nanf("")};
                    F(s->e, LT::LayerFlow)[i] = flows[rand15() % 64 < 56 ? 0 : 1 + rand15() % 4];
                }
            // A dry patch whose middle only the wet cells above it mark.
            for (int y = 12; y <= 20; ++y)
                for (int x = 40; x <= 60; ++x)
                    M[cell(s->e, x, y)] = 0.0f;
            for (int k = 0; k < 20; ++k) {
                const float odd[] = {0.0f, -1.0f, std::nanf("")};
                M[cell(s->e, 16 + rand15() % 99, 1 + rand15() % 30)] = odd[rand15() % 3];
            }
        }
        if (scene == 5) {
            // Lone wet cells mark rows below them that hold no mass, and cells of rows whose other
            // cells are busy far away.
            M[cell(s->e, 50, 12)] = 1.0f;
            M[cell(s->e, 25, 14)] = 1.0f;
            M[cell(s->e, 114, 25)] = 1.0f;
            M[cell(s->e, 20, 27)] = 1.0f;
            // Marks alone at the row's ends.
            CM[cell(s->e, 114, 5)] = 1;
            CM[cell(s->e, 16, 6)] = 1;
            // Dry cells with one dry neighbour, smoothed: the right one dry (its row marked at the
            // start, so the row's end is scanned in wide blocks), or the left one, in the row's tail.
            for (auto c : {std::pair<int, int>{88, 18}, {112, 3}}) {
                const int x = c.first, y = c.second, wet = x == 88 ? x - 1 : x + 1;
                M[cell(s->e, wet, y)] = 0.5f;
                M[cell(s->e, x, y - 1)] = -2.0f;
                M[cell(s->e, x, y + 1)] = -2.0f;
                F(s->e, LT::LayerFlow)[cell(s->e, x, y)] = 0.1f;
            }
            CM[cell(s->e, 16, 18)] = 1;
        }
        if (scene == 6) {
            // Water past the canvas edges too: only the cells at the rows' ends grow the box cell by
            // cell.
            for (int64_t i = 0; i < s->e.mPlaneSize; ++i) {
                M[i] = frand(0.1f, 2.0f);
                F(s->e, LT::LayerFlow)[i] = 0.5f;
            }
        }
        s->e.mRenderBox = BoundingBox<int>(99, 30, 1, 1);
        return s;
    };
    auto plain = make();
    fluid_simd_reference::UpdateChangeMap(plain->e);
    for (int path : {0, 1})
        for (int threads : {1, 2, 3, 8}) {
            SimdPathScope sp(path);
            if (!sp.ok)
                QSKIP("This processor or build has no AVX2 path.");
            ThreadCount tc(threads);
            auto s = make();
            s->e.UpdateChangeMap();
            const QString d = first_difference(plain->e, s->e);
            QVERIFY2(d.isEmpty(), qPrintable(QString("path %1, %2 threads: ").arg(path).arg(threads) + d));
            QCOMPARE(s->e.mRenderBox, plain->e.mRenderBox);
        }
}

void TestFluidEngineSimdMP::forcedDrying()
{
    Simd s(30, 20);
    s.front.mParams.flowDry = 1.0f;
    s.front.mParams.drymeSub = 1.0f;
    const int64_t i = cell(s.e, 25, 10);
    F(s.e, LT::LayerMass)[i] = 2.0f;
    F(s.e, LT::LayerDensA)[i] = 700.0f;
    s.e.Step(0, &s.image);
    s.e.DryAll();
    QVERIFY(s.front.mParams.mForceDrying);
    s.e.Step(1, &s.image);
    QVERIFY(!s.front.mParams.mForceDrying);
    QVERIFY(s.e.IsDry());
    double deposit = 0;
    for (int64_t k = 0; k < s.e.mPlaneSize; ++k)
        deposit += F(s.e, LT::LayerMidA)[k];
    QVERIFY(deposit > 0);
}

void TestFluidEngineSimdMP::kernelOrder_data()
{
    QTest::addColumn<int>("frame");
    QTest::addColumn<int>("command"); // 0 none, 1 dry all, 2 fast dry
    QTest::addColumn<bool>("dries");
    QTest::addColumn<bool>("forces");
    for (int f = 0; f <= 8; ++f)
        QTest::addRow("frame %d", f) << f << 0 << (f % 4 == 0) << (f % 4 == 0);
    QTest::newRow("frame 5 after dry all") << 5 << 1 << true << false;
    QTest::newRow("frame 6 after fast dry") << 6 << 2 << true << false;
}

// Drying shows as the wetness decay of a dry marked cell; the forces as the noise they draw.
void TestFluidEngineSimdMP::kernelOrder()
{
    QFETCH(int, frame);
    QFETCH(int, command);
    QFETCH(bool, dries);
    QFETCH(bool, forces);
    Simd s(40, 30);
    s.front.mParams.flowDry = 0.5f;
    s.front.mParams.mNoiseAmplitude = 1.0f;
    s.front.mParams.plasterLimit = 1.0e9f;
    const int64_t c = cell(s.e, 30, 15);
    F(s.e, LT::LayerFlow)[c] = 0.8f;
    I(s.e, LT::LayerChangeMap)[c] = 1;
    if (command == 1)
        s.e.DryAll();
    if (command == 2)
        s.e.FastDry();
    srand15(9);
    const int first = rand15();
    srand15(9);
    s.e.Step(frame, frame == 0 ? &s.image : nullptr);
    const float flow = F(s.e, LT::LayerFlow)[c];
    QCOMPARE(flow, dries ? 0.4f : 0.8f);
    QCOMPARE(rand15() != first, forces);
    QVERIFY(!s.front.mParams.mForceDrying);
}

// A wet cell marks itself and three cells towards each dry neighbour; the box reaches 5 further.
void TestFluidEngineSimdMP::changeMapMarks()
{
    Simd s(60, 40);
    for (int x = 30; x <= 40; ++x)
        for (int y = 10; y <= 12; ++y)
            F(s.e, LT::LayerMass)[cell(s.e, x, y)] = 1.0f;
    s.e.mRenderBox = BoundingBox<int>(60, 40, 1, 1);
    s.e.UpdateChangeMap();
    int* map = I(s.e, LT::LayerChangeMap);
    QCOMPARE(map[cell(s.e, 35, 11)], 1);
    QCOMPARE(map[cell(s.e, 27, 11)], 1);
    QCOMPARE(map[cell(s.e, 26, 11)], 0);
    QCOMPARE(map[cell(s.e, 35, 7)], 1);
    QCOMPARE(map[cell(s.e, 35, 6)], 0);
    QCOMPARE(map[cell(s.e, 43, 15)], 1);
    QCOMPARE(s.e.mRenderBox, BoundingBox<int>(22, 2, 48, 20));
}

void TestFluidEngineSimdMP::waterView()
{
    Simd s(30, 20);
    s.e.Step(0, &s.image);
    const int64_t c = cell(s.e, 20, 10);
    F(s.e, LT::LayerFlow)[c] = 0.5f;
    I(s.e, LT::LayerChangeMap)[c] = 1;
    s.front.mParams.showWater = true;
    s.front.mParams.flowDry = 1.0f;
    s.e.Step(1, &s.image);
    const ColorAucPremultiplied px = s.image.GetColor(4, 9);
    QCOMPARE(int(px.r), 205);
    QCOMPARE(int(px.g), 255);
    QCOMPARE(int(px.b), 255);
    QCOMPARE(int(px.a), 255);
    QCOMPARE(I(s.e, LT::LayerChangeMap)[c], 0);
}

void TestFluidEngineSimdMP::timerKeys()
{
    Simd s(30, 20);
    for (int f = 0; f < 3; ++f)
        s.e.Step(f, &s.image);
    for (int n = 1; n <= 4; ++n) {
        auto const* entry = s.e.GetTimerStatistics()->GetEntry("timer_fluid_AddVectDensity_" + std::to_string(n));
        QVERIFY(entry);
        QCOMPARE(int(entry->count), 3);
    }
}

void TestFluidEngineSimdMP::dirtyRectAndReset()
{
    Simd s(60, 40);
    s.e.Step(0, &s.image);
    F(s.e, LT::LayerMass)[cell(s.e, 40, 20)] = 1.0f;
    s.image.ResetDirtyBox();
    s.e.Step(1, &s.image);
    QCOMPARE(s.e.mRenderBox, BoundingBox<int>(60, 40, 1, 1));
    // The water mark before it shows as painted cells; the border rows keep their bytes.
    QVERIFY(F(s.e, LT::LayerFlow)[cell(s.e, 15, 20)] == 1.0f);
}

// Portable -> SIMD -> portable returns every copied plane, the wetness converted both ways.
void TestFluidEngineSimdMP::copyStateBothWays()
{
    Fluid front;
    FluidEngineCPP cpp(50, 30, &front.mParams), back(50, 30, &front.mParams);
    cpp.Init();
    back.Init();
    FluidEngineSimdMP simd(50, 30, &front.mParams);
    simd.Init();
    srand15(3);
    static const LT::Enum planes[] = {LT::LayerU,    LT::LayerV,     LT::LayerMass,  LT::LayerDensR, LT::LayerDensG,
                                      LT::LayerDensB, LT::LayerDensA, LT::LayerMidR,  LT::LayerMidG,  LT::LayerMidB,
                                      LT::LayerMidA,  LT::LayerTemp1, LT::LayerTemp2, LT::LayerPaper};
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 50; ++x) {
            const int64_t i = cell(cpp, x + 4, y + 4);
            for (LT::Enum t : planes)
                F(cpp, t)[i] = frand(-10, 3000);
            I(cpp, LT::LayerFlow)[i] = rand15() % 256;
            I(cpp, LT::LayerChangeMap)[i] = rand15() % 2;
        }
    QVERIFY(simd.CopyStateFrom(cpp));
    QCOMPARE(F(simd, LT::LayerFlow)[cell(simd, 16 + 3, 1 + 2)], float(I(cpp, LT::LayerFlow)[cell(cpp, 7, 6)]) / 255.0f);
    QVERIFY(back.CopyStateFrom(simd));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 50; ++x) {
            const int64_t i = cell(cpp, x + 4, y + 4);
            for (LT::Enum t : planes)
                QCOMPARE(F(back, t)[i], F(cpp, t)[i]);
            QCOMPARE(I(back, LT::LayerFlow)[i], I(cpp, LT::LayerFlow)[i]);
            QCOMPARE(I(back, LT::LayerChangeMap)[i], I(cpp, LT::LayerChangeMap)[i]);
        }
}

// The base's whole-layer boxes lie in this engine's grid.
void TestFluidEngineSimdMP::wholeLayerBoxesInsidePlanes()
{
    Simd s(100, 30);
    QVERIFY(s.e.mInteriorBox.y1 < s.e.mGridHeight);
    QVERIFY(s.e.mInteriorBox.x1 < s.e.mGridWidth);
    QCOMPARE(s.e.mCanvasBox, s.e.mCanvasRect);
    s.e.SetActiveRectWhole();
    QCOMPARE(s.e.mRenderBox, BoundingBox<int>(16, 1, 116, 31));
}

// With no evaporation each engine keeps its water and pigment totals over a wet disc away from the
// border, and the two engines (different models) end with totals that agree within the same bound.
void TestFluidEngineSimdMP::conservesWithoutEvaporation()
{
    Fluid front;
    front.mParams.drymeSub = 1.0f;
    front.mParams.drymeEdge = 0.0f;
    front.mParams.drymeStruct = 0.0f;
    FluidEngineSimdMP simd(80, 80, &front.mParams);
    FluidEngineCPP cpp(80, 80, &front.mParams);
    double water[2] = {}, pigment[2] = {};
    int k = 0;
    for (FluidEngine* e : {static_cast<FluidEngine*>(&simd), static_cast<FluidEngine*>(&cpp)}) {
        QVERIFY(e->Init());
        Image image(80, 80);
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 80; ++x) {
                if ((x - 40) * (x - 40) + (y - 40) * (y - 40) > 100)
                    continue;
                const int64_t i = cell(*e, x + e->mBorderLeft, y + e->mBorderTop);
                F(*e, LT::LayerMass)[i] = 2.0f;
                F(*e, LT::LayerDensA)[i] = 300.0f;
                // A slow swirl, so the paint moves in both models.
                F(*e, LT::LayerU)[i] = float(y - 40) * 0.03f;
                F(*e, LT::LayerV)[i] = float(40 - x) * 0.03f;
                if (e->IsFlowFloat())
                    F(*e, LT::LayerFlow)[i] = 1.0f;
                else
                    I(*e, LT::LayerFlow)[i] = 255;
                I(*e, LT::LayerChangeMap)[i] = 1;
            }
        const double water0 = total(*e, {LT::LayerMass});
        const double pigment0 = total(*e, {LT::LayerDensA, LT::LayerMidA});
        for (int f = 0; f < 200; ++f)
            e->Step(f, &image);
        water[k] = total(*e, {LT::LayerMass});
        pigment[k] = total(*e, {LT::LayerDensA, LT::LayerMidA});
        const QString name = k == 0 ? "SIMD: " : "portable: ";
        QVERIFY2(std::fabs(water[k] - water0) <= 1e-3 * water0,
                 qPrintable(name + QString::number(water[k]) + " vs " + QString::number(water0)));
        QVERIFY2(std::fabs(pigment[k] - pigment0) <= 1e-3 * pigment0,
                 qPrintable(name + QString::number(pigment[k]) + " vs " + QString::number(pigment0)));
        ++k;
    }
    QVERIFY2(std::fabs(water[0] - water[1]) <= 1e-3 * water[1],
             qPrintable(QString::number(water[0]) + " vs " + QString::number(water[1])));
    QVERIFY2(std::fabs(pigment[0] - pigment[1]) <= 1e-3 * pigment[1],
             qPrintable(QString::number(pigment[0]) + " vs " + QString::number(pigment[1])));
}

void TestFluidEngineSimdMP::smallCanvases_data()
{
    QTest::addColumn<bool>("simd");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    static const int sizes[][2] = {{1, 1}, {1, 16}, {16, 1}, {3, 2}, {8, 6}, {11, 11}, {16, 16}, {100, 11}};
    for (bool simd : {true, false})
        for (auto const& s : sizes)
            QTest::addRow("%s %dx%d", simd ? "SIMD" : "portable", s[0], s[1]) << simd << s[0] << s[1];
}

// Canvases smaller than the border, the row blocks and the render box's margin: idle updates
// change nothing, a drop of paint shows, and drying ends with no water left (the portable model
// leaves the first and last canvas rows to its border, so there only where it has rows between).
void TestFluidEngineSimdMP::smallCanvases()
{
    QFETCH(bool, simd);
    QFETCH(int, width);
    QFETCH(int, height);
    Fluid front;
    std::unique_ptr<FluidEngine> e;
    if (simd)
        e = std::make_unique<FluidEngineSimdMP>(width, height, &front.mParams);
    else
        e = std::make_unique<FluidEngineCPP>(width, height, &front.mParams);
    QVERIFY(e->Init());
    Image image(width, height);
    front.mpTargetImage = &image;
    front.SetEngine(e.get());
    e->Update(&image, LT::LayerNone);
    const std::vector<ColorAucPremultiplied> first(image.GetColors(), image.GetColors() + width * height);
    for (int k = 0; k < 3; ++k)
        e->Update(&image, LT::LayerNone);
    QVERIFY(std::equal(first.begin(), first.end(), image.GetColors()));

    const int x = width / 2, y = height / 2;
    const int64_t i = cell(*e, x + e->mBorderLeft, y + e->mBorderTop);
    F(*e, LT::LayerMass)[i] = 2.0f;
    F(*e, LT::LayerDensA)[i] = 2500.0f;
    F(*e, LT::LayerDensR)[i] = 10.0f;
    F(*e, LT::LayerDensG)[i] = 40.0f;
    F(*e, LT::LayerDensB)[i] = 200.0f;
    if (e->IsFlowFloat())
        F(*e, LT::LayerFlow)[i] = 1.0f;
    else
        I(*e, LT::LayerFlow)[i] = 255;
    I(*e, LT::LayerChangeMap)[i] = 1;
    e->SetActiveRectWhole();
    for (int k = 0; k < 3; ++k)
        e->Update(&image, LT::LayerNone);
    QVERIFY(image.GetColor(x, y) != first[size_t(y * width + x)]);

    e->DryAll();
    for (int k = 0; k < 100 && !e->IsDry(); ++k)
        e->Update(&image, LT::LayerNone);
    if (simd || height >= 3)
        QVERIFY(e->IsDry());
}

int main(int argc, char** argv)
{
    ChooseThreadWaitPolicy(argv);
    QCoreApplication app(argc, argv);
    TestFluidEngineSimdMP test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_fluid_engine_simd_mp.moc"
