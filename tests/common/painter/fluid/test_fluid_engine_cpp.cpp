/*
 * Tests the CPU fluid engine by calling its kernels directly on small canvases and checking the
 * planes, boxes and pixels they leave. A Bench wires a front and an engine to each other, and
 * fill_random seeds planes reproducibly. Cells are addressed in canvas coordinates, and the tests
 * show that cell (x, y) draws to image pixel (x − 4, y − 4). Expected values come from hand-worked
 * numbers or from a FluidReference that repeats the same kernel, then FirstDifference and
 * diff_text report the first cell that disagrees. The thread-count tests rerun each kernel and
 * whole 200-frame scenes at 1, 2, 3 and 8 OpenMP threads, and require identical planes and
 * identical image bytes.
 */
#include "common/painter/base/random.h"
#include "common/painter/base/thread_wait_policy.h"
#include "common/painter/fluid/fluid.h"
#include "common/painter/fluid/fluid_engine_cpp.h"
#include "common/painter/image/image.h"
#include "support/fluid_host.h"
#include "support/fluid_reference.h"
#include "support/private_settings.h"

#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <omp.h>

// Registers the colour type with Qt's metatype system so composite_data can declare it as a QTest
// column.
Q_DECLARE_METATYPE(ColorAucPremultiplied)

using LT = FluidEngine_LayerType;
using Id = FluidParameterIds;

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
    // Row-major index, widened to int64_t before multiplying so y times width cannot overflow int;
    // with a grid width of 28, cell (2, 10) is 10 * 28 + 2 = 282.
    return int64_t(y) * e.mGridWidth + x;
}
float frand(float lo, float hi)
{
    // Maps rand15 linearly onto lo..hi, so a draw of RAND15_MAX gives hi; with lo = -0.8 and hi =
    // 0.8, a draw of half the maximum gives 0.0.
    return lo + (hi - lo) * float(rand15()) / float(RAND15_MAX);
}

// An engine with its own front, sized and initialised, whose kernels the tests call directly.
struct Bench
{
    // Declared before e, so front.mParams already exists when e is constructed with a pointer to
    // it; members initialise in declaration order.
    Fluid front;
    FluidEngineCPP e;
    Image image;
    Bench(int w, int h)
        : e(w, h, &front.mParams)
        , image(w, h)
    {
        // Init runs before the engine is linked to the front; the back-pointer on the next lines
        // lets the front reach this engine.
        e.Init();
        e.SetFluid(&front);
        front.mpEngine = &e;
    }
};

// Water, pigment, deposit and paper at random over the given rectangle of canvas cells.
void fill_random(FluidEngine& e, unsigned seed, BoundingBox<int> area, bool pigment, bool deposit)
{
    // Reseeding makes the fill depend only on seed, so two benches filled with the same seed hold
    // identical planes; the area bounds are inclusive on both ends.
    srand15(seed);
    for (int y = area.y0; y <= area.y1; ++y)
        for (int x = area.x0; x <= area.x1; ++x) {
            const int64_t i = cell(e, x, y);
            // About one cell in three is left dry, so the kernels meet dry cells mixed among wet
            // ones.
            F(e, LT::LayerMass)[i] = rand15() % 3 == 0 ? 0.0f : frand(0.0f, 6.0f);
            F(e, LT::LayerU)[i] = frand(-0.8f, 0.8f);
            F(e, LT::LayerV)[i] = frand(-0.8f, 0.8f);
            F(e, LT::LayerPaper)[i] = frand(0.3f, 0.9f);
            I(e, LT::LayerFlow)[i] = rand15() % 256;
            if (pigment) {
                // About one cell in four gets no pigment alpha, while its colour channels are
                // still filled.
                F(e, LT::LayerDensA)[i] = rand15() % 4 == 0 ? 0.0f : frand(0.0f, 3500.0f);
                F(e, LT::LayerDensR)[i] = frand(0, 255);
                F(e, LT::LayerDensG)[i] = frand(0, 255);
                F(e, LT::LayerDensB)[i] = frand(0, 255);
            }
            if (deposit) {
                F(e, LT::LayerMidA)[i] = rand15() % 2 ? frand(0.0f, 4000.0f) : 0.0f;
                F(e, LT::LayerMidR)[i] = frand(0, 255);
                F(e, LT::LayerMidG)[i] = frand(0, 255);
                F(e, LT::LayerMidB)[i] = frand(0, 255);
            }
        }
}

QString diff_text(FluidReference& ref, FluidEngine& e)
{
    LT::Enum which = LT::LayerNone;
    // FirstDifference gives a negative index when every plane matches, so the empty string
    // returned then lets QCOMPARE against QString() pass.
    const int64_t i = ref.FirstDifference(e, &which);
    if (i < 0)
        return QString();
    return QString("plane %1 differs at cell %2,%3")
        .arg(QString::fromStdString(FluidEngine::Layer_GetName(which)))
        .arg(i % e.mGridWidth)
        .arg(i / e.mGridWidth);
}

struct ThreadCount
{
    // Records the thread count in force before the constructor changes it; the destructor restores
    // it, so one test's count never leaks into the next.
    int saved = omp_get_max_threads();
    explicit ThreadCount(int n) { omp_set_num_threads(n); }
    ~ThreadCount() { omp_set_num_threads(saved); }
};

} // namespace

class TestFluidEngineCPP : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void planes();
    void singleWetCell();
    void nothingWet();
    void pendingWhole();
    void backTraceOutside();
    void smallPigmentStays();
    void projectOff();
    void tilt();
    void dryingCases_data();
    void dryingCases();
    void stepZeroDrawsAll();
    void pausedStep();
    void wholeLayerOperations();
    void composite_data();
    void composite();
    void waterView();
    void drawRegionStaysInTheImage();
    void kernelsAtAnyThreadCount_data();
    void kernelsAtAnyThreadCount();
    void scenesAtAnyThreadCount_data();
    void scenesAtAnyThreadCount();
    void transportConserves();

private:
    QTemporaryDir mDir;
};

void TestFluidEngineCPP::initTestCase()
{
    // mDir lives as long as the test object, so the directory handed to use_private_settings stays
    // valid through every test.
    QVERIFY(use_private_settings(mDir.path()));
}

void TestFluidEngineCPP::planes()
{
    Bench b(5, 4);
    // The first argument of the slot's GetLayer calls shows which planes the engine provides;
    // spread and previous-density planes return null here, while whole-canvas deposit and previous
    // mass do not.
    QVERIFY(!b.e.GetLayer(LT::LayerSpreadU, 0));
    QVERIFY(!b.e.GetLayer(LT::LayerNone, 0));
    QVERIFY(!b.e.GetLayer(LT::LayerDensPrevR, 0));
    QVERIFY(b.e.GetLayer(LT::LayerMidAWholeCanvas, 0));
    QVERIFY(b.e.GetLayer(LT::LayerMassPrev, 0));
}

void TestFluidEngineCPP::singleWetCell()
{
    Bench b(40, 30);
    const int x = 20, y = 15;
    F(b.e, LT::LayerMass)[cell(b.e, x, y)] = 1.0f;
    // A render box covering the interior and an empty pending rect make this pass scan every
    // interior cell and find only the one wet cell.
    b.e.mRenderBox = b.e.mInteriorBox;
    b.e.mPendingRect.Reset();
    b.e.UpdateChangeMap();
    QVERIFY(b.e.mUnsaved);
    // One wet cell widens the render box by 7 cells in x and 6 in y, while the change map marks
    // only the 5 by 5 block around it with 2.
    QCOMPARE(b.e.mRenderBox, BoundingBox<int>(x - 7, y - 6, x + 7, y + 6));
    QCOMPARE(b.e.mChangedBox, b.e.mRenderBox);
    int const* cm = I(b.e, LT::LayerChangeMap);
    for (int yy = 0; yy < b.e.mGridHeight; ++yy)
        for (int xx = 0; xx < b.e.mGridWidth; ++xx) {
            const bool band = std::abs(xx - x) <= 2 && std::abs(yy - y) <= 2;
            QCOMPARE(cm[cell(b.e, xx, yy)], band ? 2 : 0);
        }
}

void TestFluidEngineCPP::nothingWet()
{
    Bench b(40, 30);
    // With nothing wet and nothing pending, the pass clears mUnsaved and empties the render box,
    // but leaves mChangedBox as it was.
    b.e.mPendingRect.Reset();
    b.e.mChangedBox = BoundingBox<int>(3, 3, 5, 5);
    b.e.mUnsaved = true;
    b.e.UpdateChangeMap();
    QVERIFY(!b.e.mUnsaved);
    QCOMPARE(b.e.mChangedBox, BoundingBox<int>(3, 3, 5, 5));
    QVERIFY(b.e.mRenderBox.IsEmpty());
    // Even on a dry canvas, a Step clears a forced-drying request instead of leaving it set for
    // later frames.
    b.front.mParams.mForceDrying = true;
    b.e.Step(1, &b.image);
    QVERIFY(!b.front.mParams.mForceDrying);
}

void TestFluidEngineCPP::pendingWhole()
{
    Bench b(3, 2); // small enough that a widened empty box would reach over it
    b.e.UpdateChangeMap();
    // A whole-canvas pending rect makes the next pass render the full interior even though no cell
    // is wet, and the rect is consumed.
    b.e.SetActiveRectWhole();
    b.e.UpdateChangeMap();
    QCOMPARE(b.e.mRenderBox, b.e.mInteriorBox);
    QVERIFY(!b.e.mUnsaved);
    QVERIFY(b.e.mPendingRect.IsEmpty());
    b.e.UpdateChangeMap(); // the next pass looks at the whole interior, and finds nothing
    QVERIFY(b.e.mRenderBox.IsEmpty());
    QVERIFY(!b.e.mUnsaved);
}

void TestFluidEngineCPP::backTraceOutside()
{
    Bench b(20, 20);
    const int64_t i = cell(b.e, 2, 10);
    b.e.mRenderBox = BoundingBox<int>(2, 10, 2, 10);
    // Only cells marked in the change map and inside the render box are advected, so this single
    // cell is the only one touched.
    I(b.e, LT::LayerChangeMap)[i] = 1;
    F(b.e, LT::LayerTemp1)[i] = 1.5f; // back to x = 0.5: outside the interior
    F(b.e, LT::LayerU)[i] = 0.25f;
    F(b.e, LT::LayerMass)[i] = 2.0f;
    F(b.e, LT::LayerDensA)[i] = 50.0f;
    b.e.Advect();
    // A back-trace landing outside the interior leaves the cell's velocity, water and pigment
    // unchanged, yet its displacement still counts toward mLargestDisplacement.
    QCOMPARE(F(b.e, LT::LayerU)[i], 0.25f);
    QCOMPARE(F(b.e, LT::LayerMass)[i], 2.0f);
    QCOMPARE(F(b.e, LT::LayerDensA)[i], 50.0f);
    QCOMPARE(b.e.mLargestDisplacement, 1.5f);
}

void TestFluidEngineCPP::smallPigmentStays()
{
    Bench b(20, 20);
    const int64_t src = cell(b.e, 9, 10), dst = cell(b.e, 10, 10);
    b.e.mRenderBox = BoundingBox<int>(10, 10, 10, 10);
    I(b.e, LT::LayerChangeMap)[dst] = 1;
    // Water follows the back-trace regardless of amount, but pigment alpha of 0.01 stays behind
    // while 0.02 moves with its colour, so the transport cut-off lies between the two.
    F(b.e, LT::LayerTemp1)[dst] = 1.0f; // takes everything from the cell on the left
    F(b.e, LT::LayerDensA)[src] = 0.01f;
    F(b.e, LT::LayerMass)[src] = 0.001f;
    b.e.Advect();
    QCOMPARE(F(b.e, LT::LayerDensA)[src], 0.01f);
    QCOMPARE(F(b.e, LT::LayerDensA)[dst], 0.0f);
    QCOMPARE(F(b.e, LT::LayerMass)[src], 0.0f);
    QCOMPARE(F(b.e, LT::LayerMass)[dst], 0.001f);
    F(b.e, LT::LayerDensA)[src] = 0.02f;
    F(b.e, LT::LayerDensR)[src] = 77.0f;
    // The second call traces the same cell again, now with 0.02 alpha and colour 77 in the source.
    b.e.Advect();
    QCOMPARE(F(b.e, LT::LayerDensA)[dst], 0.02f);
    QCOMPARE(F(b.e, LT::LayerDensR)[dst], 77.0f);
}

void TestFluidEngineCPP::projectOff()
{
    Bench b(20, 20);
    fill_random(b.e, 3, BoundingBox<int>(4, 4, 23, 23), false, false);
    b.e.mRenderBox = b.e.mInteriorBox;
    std::fill(I(b.e, LT::LayerChangeMap), I(b.e, LT::LayerChangeMap) + b.e.mPlaneSize, 1);
    // Zero projection cycles must leave U bit-for-bit unchanged; the byte count assumes 4-byte
    // floats.
    b.front.mParams.projectCycles = 0;
    std::vector<float> u(F(b.e, LT::LayerU), F(b.e, LT::LayerU) + b.e.mPlaneSize);
    b.e.Project();
    QCOMPARE(std::memcmp(u.data(), F(b.e, LT::LayerU), u.size() * 4), 0);
    b.front.mParams.projectCycles = 1;
    b.e.Project();
    QVERIFY(std::memcmp(u.data(), F(b.e, LT::LayerU), u.size() * 4) != 0);
}

void TestFluidEngineCPP::tilt()
{
    Bench b(20, 20);
    const int64_t i = cell(b.e, 10, 10);
    b.e.mRenderBox = BoundingBox<int>(10, 10, 10, 10);
    I(b.e, LT::LayerChangeMap)[i] = 1;
    F(b.e, LT::LayerMass)[i] = 2.0f;
    // Tilt adds tiltSpeedX times the cell's water to U, so 0.005 * 2.0 = 0.01; V and mass stay as
    // they were.
    b.front.mParams.tiltSpeedX = 0.005f;
    b.e.Advect();
    QCOMPARE(F(b.e, LT::LayerU)[i], 0.005f * 2.0f);
    QCOMPARE(F(b.e, LT::LayerV)[i], 0.0f);
    QCOMPARE(F(b.e, LT::LayerMass)[i], 2.0f);
}

void TestFluidEngineCPP::dryingCases_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("forced") << "forced";
    QTest::newRow("surrounded, nothing evaporates") << "surrounded";
    QTest::newRow("no evaporation, still lifting") << "lifting";
    QTest::newRow("thick over thick") << "thick";
}

void TestFluidEngineCPP::dryingCases()
{
    QFETCH(QString, name);
    Bench b(20, 20);
    FluidParams& p = b.front.mParams;
    const int64_t i = cell(b.e, 10, 10);
    b.e.mRenderBox = BoundingBox<int>(10, 10, 10, 10);
    float *M = F(b.e, LT::LayerMass), *DA = F(b.e, LT::LayerDensA), *MA = F(b.e, LT::LayerMidA);
    float *DR = F(b.e, LT::LayerDensR), *MR = F(b.e, LT::LayerMidR);
    if (name == "forced") {
        M[i] = 3.0f;
        DA[i] = 400.0f;
        DR[i] = 200.0f;
        MA[i] = 100.0f;
        MR[i] = 20.0f;
        p.mForceDrying = true;
        // Forced drying moves all water and pigment into the deposit, 100 + 400 = 500 alpha, and
        // clears the request.
        b.e.Dry();
        QCOMPARE(M[i], 0.0f);
        QCOMPARE(DA[i], 0.0f);
        QCOMPARE(MA[i], 500.0f);
        // Deposit colour is mixed by alpha-curve weights: the old deposit weighs c(1 − a), the new
        // pigment weighs a, and k normalises the two to sum to 1.
        const float c = FluidEngine::sAlphaCurve[100], a = FluidEngine::sAlphaCurve[400];
        const float c2 = c * (1.0f - a), k = 1.0f / (c2 + a);
        QCOMPARE(MR[i], 20.0f * c2 * k + 200.0f * a * k);
        QVERIFY(!p.mForceDrying);
    } else if (name == "surrounded") {
        // The wet cell and its eight neighbours all hold pigment; with drymeSub 1 and drymeStruct
        // 0, nothing evaporates from the centre.
        for (int y = 9; y <= 11; ++y)
            for (int x = 9; x <= 11; ++x)
                DA[cell(b.e, x, y)] = 20.0f;
        M[i] = 1.5f;
        p.drymeSub = 1.0f;
        p.drymeStruct = 0.0f;
        b.e.Dry();
        QCOMPARE(M[i], 1.5f);
        QCOMPARE(DA[i], 20.0f);
        QCOMPARE(MA[i], 0.0f);
    } else if (name == "lifting") {
        // With evaporation off the water stays, but part of the deposit is lifted back into the
        // pigment plane; the total alpha stays 1000 and the lifted pigment keeps the deposit's
        // colour 90.
        p.mEvaporation = false;
        M[i] = 1.0f;
        MA[i] = 1000.0f;
        MR[i] = 90.0f;
        b.e.Dry();
        QCOMPARE(M[i], 1.0f);
        QVERIFY(DA[i] > 0.0f);
        QCOMPARE(DA[i] + MA[i], 1000.0f);
        QCOMPARE(DR[i], 90.0f);
    } else {
        M[i] = 1.0f;
        // Pigment far thicker than a thick deposit, with plasterLimit 0, replaces the deposit
        // colour entirely with the pigment's 33.
        DA[i] = 1e7f;
        DR[i] = 33.0f;
        MA[i] = 3500.0f;
        MR[i] = 200.0f;
        p.drymeSub = 0.5f;
        p.drymeStruct = 0.0f;
        p.plasterLimit = 0.0f;
        b.e.Dry();
        QCOMPARE(MR[i], 33.0f);
    }
}

void TestFluidEngineCPP::stepZeroDrawsAll()
{
    Bench b(6, 5);
    // Cell (9, 8) lands on image pixel (5, 4) because of the 4-cell offset between canvas and
    // image.
    const int64_t i = cell(b.e, 4 + 5, 4 + 4);
    F(b.e, LT::LayerMidA)[i] = 3000.0f;
    F(b.e, LT::LayerMidR)[i] = 300.0f; // limited to 255 when drawn
    // Frame 0 draws the whole canvas even with an empty render box, so the (1,1,1,1) clear is
    // overwritten everywhere, with transparent where there is no deposit.
    b.e.mRenderBox.Reset();
    b.image.Clear(ColorAucPremultiplied(1, 1, 1, 1));
    b.e.Step(0, &b.image);
    QCOMPARE(b.image.GetColor(5, 4), ColorAucPremultiplied(255, 0, 0, 255));
    QCOMPARE(b.image.GetColor(0, 0), ColorAucPremultiplied(0, 0, 0, 0));
}

void TestFluidEngineCPP::pausedStep()
{
    Bench b(30, 20);
    fill_random(b.e, 5, BoundingBox<int>(4, 4, 33, 23), true, true);
    b.front.mParams.GetParameters().GetBool(Id::mPaused)->SetValue(true);
    // Both the parameter object and the plain field are set, because the test calls Step directly
    // and no frame update copies one into the other.
    b.front.mParams.mPaused = true; // as the frame update copies it
    FluidReference before;
    before.From(b.e);
    b.image.Clear(ColorAucPremultiplied(1, 1, 1, 1));
    // Its first corner lies past its second, so while paused nothing is redrawn and the image
    // keeps its clear colour.
    b.e.mStrokeBox = BoundingBox<int>(30 + 6, 20 + 6, 1, 1);
    b.e.Step(1, &b.image);
    // A paused step must leave every plane exactly as the snapshot taken before it.
    QCOMPARE(diff_text(before, b.e), QString());
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            QCOMPARE(b.image.GetColor(x, y), ColorAucPremultiplied(1, 1, 1, 1));
    // Stroke box at cell (6, 6) is pixel (2, 2); only that pixel is redrawn, and its neighbour (3,
    // 2) keeps the clear colour.
    b.e.mStrokeBox = BoundingBox<int>(6, 6, 6, 6);
    b.e.Step(2, &b.image);
    QVERIFY(b.image.GetColor(2, 2) != ColorAucPremultiplied(1, 1, 1, 1));
    QCOMPARE(b.image.GetColor(3, 2), ColorAucPremultiplied(1, 1, 1, 1));
}

void TestFluidEngineCPP::wholeLayerOperations()
{
    FluidHost host(10, 8);
    host.AddWetLayer();
    FluidEngine& e = *host.engine;
    int* flow = I(e, LT::LayerFlow);
    // WetAll raises flow to 255 on interior cells and leaves the border cell at index 0 dry.
    e.WetAll();
    QCOMPARE(flow[cell(e, 1, 1)], 255);
    QCOMPARE(flow[cell(e, 16, 14)], 255);
    QCOMPARE(flow[0], 0);
    std::fill(F(e, LT::LayerPaper), F(e, LT::LayerPaper) + e.mPlaneSize, 1.0f);
    flow[cell(e, 5, 5)] = 100;
    // With paper filled at 1.0, WetAll leaves the cell's existing flow of 100 untouched.
    e.WetAll();
    QCOMPARE(flow[cell(e, 5, 5)], 100);
    F(e, LT::LayerMass)[cell(e, 6, 6)] = 2.0f;
    F(e, LT::LayerU)[cell(e, 6, 6)] = 0.3f;
    // FastDry leaves flow as it is, while DryAll clears it.
    e.FastDry();
    QCOMPARE(flow[cell(e, 5, 5)], 100);
    e.DryAll();
    QCOMPARE(flow[cell(e, 5, 5)], 0);
    // The host records the values passed to each end call; this sequence is what the four
    // whole-layer operations above must produce, in that order.
    QCOMPARE(host.ends, (std::vector<int>{3, 3, 4, 2}));
    host.Pass();
    QVERIFY(e.IsDry());
}

void TestFluidEngineCPP::composite_data()
{
    QTest::addColumn<float>("midA");
    QTest::addColumn<float>("densA");
    QTest::addColumn<ColorAucPremultiplied>("drawn");
    QTest::addColumn<ColorAucPremultiplied>("picked");
    QTest::newRow("nothing") << 0.0f << 0.0f << ColorAucPremultiplied(0, 0, 0, 0) << ColorAucPremultiplied(0, 0, 0, 0);
    QTest::newRow("thick deposit") << 3000.0f << 0.0f << ColorAucPremultiplied(255, 100, 50, 255)
                                   << ColorAucPremultiplied(255, 100, 50, 255);
    QTest::newRow("one step") << 1.0f << 0.0f << ColorAucPremultiplied(1, 0, 0, 1) << ColorAucPremultiplied(0, 0, 0, 0);
    QTest::newRow("thick over thick") << 3000.0f << 5000.0f << ColorAucPremultiplied(10, 20, 30, 255)
                                      << ColorAucPremultiplied(10, 20, 30, 255);
}

void TestFluidEngineCPP::composite()
{
    QFETCH(float, midA);
    QFETCH(float, densA);
    QFETCH(ColorAucPremultiplied, drawn);
    QFETCH(ColorAucPremultiplied, picked);
    Bench b(4, 4);
    // Cell (5, 6) draws to pixel (1, 2); deposit red 400 is drawn limited to 255.
    const int64_t i = cell(b.e, 5, 6);
    F(b.e, LT::LayerMidA)[i] = midA;
    F(b.e, LT::LayerMidR)[i] = 400.0f;
    F(b.e, LT::LayerMidG)[i] = 100.0f;
    F(b.e, LT::LayerMidB)[i] = 50.0f;
    F(b.e, LT::LayerDensA)[i] = densA;
    F(b.e, LT::LayerDensR)[i] = 10.0f;
    F(b.e, LT::LayerDensG)[i] = 20.0f;
    F(b.e, LT::LayerDensB)[i] = 30.0f;
    b.e.mRenderBox = b.e.mInteriorBox;
    // The "one step" row shows deposit alpha 1 drawn as a faint pixel while GetColorAt still
    // reports it as transparent.
    b.e.DrawRegion(&b.image);
    QCOMPARE(b.image.GetColor(1, 2), drawn);
    QCOMPARE(b.e.GetColorAt(1, 2), picked);
}

void TestFluidEngineCPP::waterView()
{
    Bench b(4, 4);
    b.front.mParams.showWater = true;
    // Flow 255 with no water is wet paper; the neighbouring cell also holds water, which the view
    // draws as deep water.
    I(b.e, LT::LayerFlow)[cell(b.e, 5, 5)] = 255;
    F(b.e, LT::LayerMass)[cell(b.e, 6, 5)] = 1.0f;
    I(b.e, LT::LayerFlow)[cell(b.e, 6, 5)] = 255;
    b.e.mRenderBox = b.e.mInteriorBox;
    b.e.DrawRegion(&b.image);
    // Wet paper without pigment: (102, 255, 255) at 0.6.
    QCOMPARE(b.image.GetColor(1, 1), ColorAucPremultiplied(61, 153, 153, 153));
    // Dry paper without pigment: transparent.
    QCOMPARE(b.image.GetColor(0, 0), ColorAucPremultiplied(0, 0, 0, 0));
    // Deep water: blue.
    const ColorAucPremultiplied deep = b.image.GetColor(2, 1);
    QVERIFY(deep.b > deep.r);
}

void TestFluidEngineCPP::drawRegionStaysInTheImage()
{
    Bench b(9, 7);
    for (int i = 0; i < b.e.mPlaneSize; ++i)
        F(b.e, LT::LayerMidA)[i] = 3000.0f;
    // Boxes reaching far outside the canvas are clipped rather than written past the planes or the
    // image.
    b.e.mRenderBox = BoundingBox<int>(-100, -100, 1000, 1000);
    b.e.mStrokeBox = BoundingBox<int>(-100, -100, 1000, 1000);
    Image small(5, 3); // even an image smaller than the canvas
    // A 5 by 3 image is smaller than the 9 by 7 canvas, so drawing is also clipped to the image's
    // own size.
    b.e.DrawRegion(&small);
    QCOMPARE(small.GetColor(4, 2).a, (unsigned char)255);
    b.e.DrawRegion(&b.image);
    QCOMPARE(b.image.GetColor(8, 6).a, (unsigned char)255);
    // Column 9 lies outside the 9-wide canvas, so picking there gives transparent.
    QCOMPARE(b.e.GetColorAt(9, 0), ColorAucPremultiplied(0, 0, 0, 0));
}

void TestFluidEngineCPP::kernelsAtAnyThreadCount_data()
{
    QTest::addColumn<QString>("kernel");
    for (char const* k : {"changemap", "forces", "smooth", "advect", "project", "dry", "forceddry"})
        QTest::newRow(k) << QString(k);
}

void TestFluidEngineCPP::kernelsAtAnyThreadCount()
{
    QFETCH(QString, kernel);
    for (int threads : {1, 2, 3, 8}) {
        // Fresh benches are built for every thread count; r only supplies its parameters to the
        // reference, and b's planes are snapshotted into ref before each kernel runs.
        Bench b(61, 47);
        Bench r(61, 47);
        fill_random(b.e, 11, BoundingBox<int>(6, 5, 60, 48), true, true);
        // Scratch velocities within the limits, as the velocity update leaves them.
        srand15(12);
        for (int i = 0; i < b.e.mPlaneSize; ++i) {
            F(b.e, LT::LayerTemp1)[i] = frand(-0.6f, 0.6f);
            F(b.e, LT::LayerTemp2)[i] = frand(-0.6f, 0.6f);
            // About four cells in five are marked as changed, so each kernel must also skip the
            // unmarked cells.
            I(b.e, LT::LayerChangeMap)[i] = rand15() % 5 != 0;
        }
        b.e.mRenderBox = BoundingBox<int>(3, 2, 64, 52);
        // A small pending rect gives the change-map kernel a pending area to merge into its boxes.
        b.e.mPendingRect = BoundingBox<int>(10, 10, 12, 12);
        FluidReference ref;
        ref.From(b.e);
        ref.p = &r.front.mParams;
        if (kernel == "forceddry")
            b.front.mParams.mForceDrying = r.front.mParams.mForceDrying = true;
        // Set after the fill and the snapshot, so only the kernel runs at this thread count; the
        // destructor restores the count at the end of each loop iteration.
        ThreadCount count(threads);
        if (kernel == "changemap") {
            b.e.UpdateChangeMap();
            ref.UpdateChangeMap();
            // The change-map kernel also yields its boxes and the unsaved flag, which must agree
            // with the reference as well as its planes.
            QCOMPARE(b.e.mRenderBox, ref.render);
            QCOMPARE(b.e.mUnsaved, ref.unsaved);
            QCOMPARE(b.e.mChangedBox, ref.changed);
        } else if (kernel == "forces") {
            b.e.ApplyForces();
            ref.ApplyForces();
        } else if (kernel == "smooth") {
            b.e.SmoothVelocity();
            ref.SmoothVelocity();
        } else if (kernel == "advect") {
            b.e.Advect();
            ref.Advect();
            QCOMPARE(b.e.mLargestDisplacement, ref.largest);
        } else if (kernel == "project") {
            b.e.Project();
            ref.Project();
        } else {
            b.e.Dry();
            ref.Dry();
        }
        QVERIFY2(ref.FirstDifference(b.e) < 0, qPrintable(QString("%1 threads: ").arg(threads) + diff_text(ref, b.e)));
    }
}

void TestFluidEngineCPP::scenesAtAnyThreadCount_data()
{
    QTest::addColumn<QString>("scene");
    for (char const* s : {"water", "pigment", "drying", "tilt"})
        QTest::newRow(s) << QString(s);
}

void TestFluidEngineCPP::scenesAtAnyThreadCount()
{
    QFETCH(QString, scene);
    const int w = 70, h = 52;
    // Both the reference and each threaded bench are set up by this same lambda, so every run
    // starts from identical planes and parameters.
    auto setup = [&](FluidEngine& e, FluidParams& p) {
        const BoundingBox<int> area(15, 12, 50, 40);
        fill_random(e, 21, area, scene != "water", scene == "drying");
        if (scene == "tilt") {
            p.tiltSpeedX = 0.004f;
            p.tiltSpeedY = -0.003f;
        }
        if (scene == "drying") {
            p.dryme = 0.001f;
            p.drymeStruct = 2.0f;
        }
    };
    std::vector<unsigned char> firstImage;
    FluidReference ref;
    {
        Bench r(w, h);
        setup(r.e, r.front.mParams);
        ref.From(r.e);
        ref.p = &r.front.mParams;
        // The reference is given the whole interior to render with every cell marked, matching a
        // full first frame.
        ref.render = ref.interior;
        std::fill(ref.CM.begin(), ref.CM.end(), 1);
        for (int frame = 0; frame < 200; ++frame) {
            // In the drying scene, frames 49, 99, 149 and 199 each force a full dry.
            if (scene == "drying" && frame % 50 == 49)
                r.front.mParams.mForceDrying = true;
            // The reference is simulated once, before any ThreadCount, and every thread count
            // below is then checked against it.
            ref.Simulate(frame);
        }
    }
    for (int threads : {1, 2, 3, 8}) {
        ThreadCount count(threads);
        Bench b(w, h);
        setup(b.e, b.front.mParams);
        for (int frame = 0; frame < 200; ++frame) {
            if (scene == "drying" && frame % 50 == 49)
                b.front.mParams.mForceDrying = true;
            b.e.Step(frame, &b.image);
        }
        QVERIFY2(ref.FirstDifference(b.e) < 0, qPrintable(QString("%1 threads: ").arg(threads) + diff_text(ref, b.e)));
        QCOMPARE(b.e.mLargestDisplacement, ref.largest);
        // Copies w * h * 4 bytes; the first run's pixels become the standard that every other
        // thread count must match byte for byte.
        std::vector<unsigned char> pixels(b.image.GetPixels(), b.image.GetPixels() + w * h * 4);
        if (firstImage.empty())
            firstImage = pixels;
        QVERIFY(pixels == firstImage);
    }
}

void TestFluidEngineCPP::transportConserves()
{
    Bench b(60, 60);
    fill_random(b.e, 31, BoundingBox<int>(20, 20, 40, 40), true, false);
    srand15(32);
    for (int i = 0; i < b.e.mPlaneSize; ++i) {
        F(b.e, LT::LayerTemp1)[i] = frand(-0.6f, 0.6f);
        F(b.e, LT::LayerTemp2)[i] = frand(-0.6f, 0.6f);
        I(b.e, LT::LayerChangeMap)[i] = 1;
    }
    b.e.mRenderBox = BoundingBox<int>(10, 10, 50, 50);
    // Sums in double over the whole plane, so float rounding in the sum stays far below the
    // tolerances checked below.
    auto sum = [&](LT::Enum t) {
        double s = 0;
        for (int i = 0; i < b.e.mPlaneSize; ++i)
            s += F(b.e, t)[i];
        return s;
    };
    const double water = sum(LT::LayerMass), pigment = sum(LT::LayerDensA);
    ThreadCount count(4);
    // Advect at four threads may shift where water and pigment sit, but totals must hold within
    // 1e-4 of the water and 1e-5 of the pigment.
    b.e.Advect();
    QVERIFY(std::fabs(sum(LT::LayerMass) - water) < 1e-4 * water);
    QVERIFY(std::fabs(sum(LT::LayerDensA) - pigment) < 1e-5 * pigment);
}

// The program's own wait policy for idle team members: the eight-thread runs share a busy machine.
int main(int argc, char** argv)
{
    // The wait policy is chosen from the arguments before Qt takes them.
    ChooseThreadWaitPolicy(argv);
    QCoreApplication app(argc, argv);
    TestFluidEngineCPP test;
    // QTest runs initTestCase first, then the other private slots, each data-driven slot once per
    // row.
    return QTest::qExec(&test, argc, argv);
}
#include "test_fluid_engine_cpp.moc"
