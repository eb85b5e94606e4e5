/*
 * Tests FluidEngineCPP against exact numbers. It covers the padded grid layout of a canvas, the
 * static opacity curve tables, the per-type plane name and kind table, and rectangle conversion
 * between canvas and grid. It also covers state copying, dryness, paper loading, paper and relief
 * drawing, and plane dumps. Tests that need the full update path drive it through FluidHost
 * passes, then inspect the engine's planes and the layer image. Planes come from GetLayer as raw
 * pointers indexed by grid cell, with canvas pixel (x, y) at cell (x + 4, y + 4). initTestCase
 * gives use_private_settings a temporary folder that lives as long as the test object.
 */
#include "common/painter/base/parameter_color.h"
#include "common/painter/fluid/fluid.h"
#include "common/painter/fluid/fluid_engine_cpp.h"
#include "common/painter/fluid/layer_fluid.h"
#include "common/painter/image/image.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/canvas.h"
#include "support/fluid_host.h"
#include "support/private_settings.h"
#include "support/watchdog.h"

#include <QBuffer>
#include <QDir>

#include <QFile>
#include <QImage>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>

// Registered so that BoundingBox<int> can serve as a QTest data column.
Q_DECLARE_METATYPE(BoundingBox<int>)

using Id = FluidParameterIds;
using LT = FluidEngine_LayerType;

namespace
{

// Passes access 1, as the writing calls in these tests do; the read-only comparisons pass 0
// instead.
float* plane(FluidEngine& e, LT::Enum t)
{
    return static_cast<float*>(e.GetLayer(t, 1));
}

// Asks for another rebuild while a rebuild clears the whole-canvas plane.
class RequestingEngine : public FluidEngineCPP
{
public:
    using FluidEngineCPP::FluidEngineCPP;
    // Number of further requests to make. Each matching GetLayer call uses one; after zero the
    // post-decrement keeps going negative without requesting.
    int requests = 0;
    void* GetLayer(LT::Enum type, int access) override
    {
        // Only a write access to the whole-canvas mid alpha plane triggers the extra request, so
        // it lands inside the rebuild that uses that plane.
        if (type == LT::LayerMidAWholeCanvas && access == 1 && requests-- > 0)
            RequestWholeCanvasAlphaRebuild();
        return FluidEngineCPP::GetLayer(type, access);
    }
};

} // namespace

class TestFluidEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void layout();
    void curveTables();
    void planeTable_data();
    void planeTable();
    void rectangles_data();
    void rectangles();
    void activeRect();
    void copyStateTakesTheWholeCanvas();
    void copyStateFromItselfAndOtherSizes();
    void isDry();
    void updatePaperChangeReloadsOnce();
    void updatePausedStepsButMarksNothing();
    void updateChangeMapOverlay();
    void paperTiled();
    void badPaperLeavesThePlane_data();
    void badPaperLeavesThePlane();
    void paperPass();
    void reliefPass();
    void rebuildRequestedDuringRebuildIsKept();
    void planesDumpStaysInItsFolder();

private:
    // Kept for the whole run, because the settings folder given in initTestCase lives inside it.
    QTemporaryDir mDir;
};

void TestFluidEngine::initTestCase()
{
    QVERIFY(use_private_settings(mDir.path()));
}

void TestFluidEngine::layout()
{
    Fluid front;
    FluidEngineCPP e(100, 80, &front.mParams);
    // A 100 x 80 canvas gets a 4-cell border on each side. The grid is therefore 108 x 88, and a
    // plane holds 108 * 88 = 9504 cells.
    QCOMPARE(e.mGridWidth, 108);
    QCOMPARE(e.mGridHeight, 88);
    QCOMPARE(e.mPlaneSize, 9504);
    // The canvas box spans cells 4..103 by 4..83, and the interior box stops one cell short of
    // each grid edge.
    QCOMPARE(e.mCanvasBox, BoundingBox<int>(4, 4, 103, 83));
    QCOMPARE(e.mInteriorBox, BoundingBox<int>(1, 1, 106, 86));
    QCOMPARE(e.mRenderBox, e.mInteriorBox);
    // The stroke box starts inverted, with the interior box's corners swapped.
    QCOMPARE(e.mStrokeBox, BoundingBox<int>(106, 86, 1, 1));
    const BoundingBox<int> origin = e.CanvasToGridRect(BoundingBox<int>(0, 0, 0, 0));
    // Canvas pixel (0, 0) maps to cell (4, 4), which is 4 * 108 + 4 = 436 in row-major order.
    QCOMPARE(origin.y0 * e.mGridWidth + origin.x0, 436);
    QVERIFY(e.mPendingRect.IsEmpty());
    QVERIFY(e.mChangedBox.IsEmpty());
    QCOMPARE(e.mFrame, 0);
    QCOMPARE(e.mActive, false);
}

void TestFluidEngine::curveTables()
{
    Fluid front;
    FluidEngineCPP e(4, 4, &front.mParams);
    // Init is called before the static tables are read.
    QVERIFY(e.Init());
    float const* t = FluidEngine::sAlphaCurve;
    float const* v = FluidEngine::sAlphaCurveInverse;
    QCOMPARE(t[0], 0.0f);
    QCOMPARE(t[1], 0.002f);
    // t[2] is one step of t[i] = t[i-1] * 0.998 + 0.002 from t[1] = 0.002. The recurrence only
    // approaches 1, so t[2999] is set to exactly 1.
    QCOMPARE(t[2], float(0.002 * 0.998 + 0.002));
    QVERIFY(std::fabs(t[2998] - 0.9975262f) < 1e-6f);
    QCOMPARE(t[2999], 1.0f);
    // Bit for bit: the recurrence in double, rounded to single at every step.
    float prev = 0;
    for (int i = 1; i < 2999; ++i) {
        const float expected = float(double(prev) * 0.998 + 0.002);
        QCOMPARE(std::memcmp(&t[i], &expected, 4), 0);
        prev = expected;
    }
    // The inverse table starts flat: entries 0..5 give step 0, 6..10 give step 1 and 11 gives step
    // 2, while the top eight entries all give the last step, 2999.
    for (int k = 0; k <= 5; ++k)
        QCOMPARE(v[k], 0.0f);
    for (int k = 6; k <= 10; ++k)
        QCOMPARE(v[k], 1.0f);
    QCOMPARE(v[11], 2.0f);
    for (int k = 2992; k <= 2999; ++k)
        QCOMPARE(v[k], 2999.0f);
    for (int k = 1; k < 3000; ++k)
        QVERIFY(v[k] >= v[k - 1]);
    // Each entry is the largest step whose opacity truncates to it (gaps take the left value).
    float built[3000], inverse[3000];
    // BuildLookupTables must regenerate both static tables byte for byte into the caller's arrays.
    FluidEngine::BuildLookupTables(built, inverse);
    QCOMPARE(std::memcmp(built, t, sizeof(built)), 0);
    QCOMPARE(std::memcmp(inverse, v, sizeof(inverse)), 0);
}

void TestFluidEngine::planeTable_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind"); // -1 rejected
    // Names are indexed by enum value 0..32; values 28 and 32 share the name LayerNone.
    char const* names[] = {"LayerU", "LayerV", "LayerUPrev", "LayerVPrev", "LayerSpreadU", "LayerSpreadV",
                           "LayerFlow", "LayerMass", "LayerMassPrev", "LayerMassMid", "LayerDensR", "LayerDensG",
                           "LayerDensB", "LayerDensA", "LayerDensPrevR", "LayerDensPrevG", "LayerDensPrevB",
                           "LayerDensPrevA", "LayerMidR", "LayerMidG", "LayerMidB", "LayerMidA", "LayerDryA",
                           "LayerEdgeBlur", "LayerDryCounter", "LayerDryCounterPrev", "LayerChangeMap",
                           "LayerTemp1", "LayerNone", "LayerAlias", "LayerMidAWholeCanvas", "LayerPaper",
                           "LayerNone"};
    // Kind 0 or 1 is the id Layer_GetTypeId must return, and 1 goes to LayerFlow and
    // LayerChangeMap, the planes other tests read as int. -1 marks the values it must throw for.
    const int kinds[] = {0, 0, -1, -1, -1, -1, 1, 0, 0, -1, 0, 0, 0, 0, -1, -1, -1,
                         0, 0, 0, 0, 0, -1, -1, -1, -1, 1, 0, 0, -1, 0, 0, -1};
    for (int i = 0; i <= 32; ++i)
        QTest::addRow("%d", i) << i << QString(names[i]) << kinds[i];
    // Past the table, within what the enumeration can hold (0..63): a value outside that is not one
    // a caller can pass.
    QTest::newRow("33") << 33 << QString("LayerNone") << -1;
    QTest::newRow("63") << 63 << QString("LayerNone") << -1;
}

void TestFluidEngine::planeTable()
{
    QFETCH(int, type);
    QFETCH(QString, name);
    QFETCH(int, kind);
    QCOMPARE(QString::fromStdString(FluidEngine::Layer_GetName(LT::Enum(type))), name);
    if (kind >= 0) {
        QCOMPARE(FluidEngine::Layer_GetTypeId(LT::Enum(type)), kind);
    } else {
        // A rejected type must throw runtime_error with a message that ends in the type's number.
        try {
            FluidEngine::Layer_GetTypeId(LT::Enum(type));
            QFAIL("no exception");
        } catch (std::runtime_error const& e) {
            QCOMPARE(QString(e.what()),
                     QString("FluidEngine::Layer_GetTypeId(): invalid fluid layer type:%1").arg(type));
        }
    }
}

void TestFluidEngine::rectangles_data()
{
    // Grid and canvas differ by the 4-cell border. Grid box (10, 12, 20, 30) becomes canvas (6, 8,
    // 16, 26), and the same box read as canvas becomes grid (14, 16, 24, 34). Extreme inputs clamp
    // to canvas 0..99 by 0..79 and grid 0..107 by 0..87.
    QTest::addColumn<BoundingBox<int>>("box");
    QTest::addColumn<BoundingBox<int>>("toCanvas");
    QTest::addColumn<BoundingBox<int>>("toGrid");
    const BoundingBox<int> empty;
    QTest::newRow("canonical empty") << empty << empty << empty;
    QTest::newRow("inverted") << BoundingBox<int>(50, 50, 10, 10) << empty << empty;
    QTest::newRow("extremes") << BoundingBox<int>(INT_MIN, INT_MIN, INT_MAX, INT_MAX)
                              << BoundingBox<int>(0, 0, 99, 79) << BoundingBox<int>(0, 0, 107, 87);
    QTest::newRow("inside") << BoundingBox<int>(10, 12, 20, 30) << BoundingBox<int>(6, 8, 16, 26)
                            << BoundingBox<int>(14, 16, 24, 34);
}

void TestFluidEngine::rectangles()
{
    QFETCH(BoundingBox<int>, box);
    QFETCH(BoundingBox<int>, toCanvas);
    QFETCH(BoundingBox<int>, toGrid);
    Fluid front;
    FluidEngineCPP e(100, 80, &front.mParams);
    const BoundingBox<int> c = e.GridToCanvasRect(box);
    const BoundingBox<int> g = e.CanvasToGridRect(box);
    // Empty results are compared by emptiness only, because an empty box can have many different
    // corner values.
    QCOMPARE(c.IsEmpty(), toCanvas.IsEmpty());
    QCOMPARE(g.IsEmpty(), toGrid.IsEmpty());
    if (!toCanvas.IsEmpty())
        QCOMPARE(c, toCanvas);
    if (!toGrid.IsEmpty())
        QCOMPARE(g, toGrid);
    int x0 = box.x0, y0 = box.y0, x1 = box.x1, y1 = box.y1;
    e.ClampRectToGrid(x0, y0, x1, y1);
    // Whatever the input, clamping leaves x0 and y0 at least 4, x1 at most 103 and y1 at most 83.
    QVERIFY(x0 >= 4 && y0 >= 4 && x1 <= 103 && y1 <= 83);
}

void TestFluidEngine::activeRect()
{
    Fluid front;
    FluidEngineCPP e(100, 80, &front.mParams);
    // SetActiveRect resets a render box that reaches outside the grid to the interior box. The
    // pending rectangle keeps the request unclamped.
    e.mRenderBox = BoundingBox<int>(-5, -5, 500, 500);
    e.SetActiveRect(-20, 3, 400, 60);
    QCOMPARE(e.mPendingRect, BoundingBox<int>(-20, 3, 400, 60));
    QCOMPARE(e.mRenderBox, BoundingBox<int>(1, 1, 106, 86));
    QVERIFY(e.mActive);
}

void TestFluidEngine::copyStateTakesTheWholeCanvas()
{
    Fluid front;
    FluidEngineCPP a(30, 20, &front.mParams), b(30, 20, &front.mParams);
    a.Init();
    b.Init();
    // The value i + 0.5 differs from cell to cell, so a copy shifted by any number of cells shows
    // as a mismatch.
    for (LT::Enum t : {LT::LayerMass, LT::LayerMidA, LT::LayerDensR, LT::LayerPaper}) {
        float* p = plane(a, t);
        for (int i = 0; i < a.mPlaneSize; ++i)
            p[i] = float(i) + 0.5f;
    }
    int* flow = static_cast<int*>(a.GetLayer(LT::LayerFlow, 1));
    for (int i = 0; i < a.mPlaneSize; ++i)
        flow[i] = i;
    QVERIFY(b.CopyStateFrom(a));
    for (LT::Enum t : {LT::LayerMass, LT::LayerMidA, LT::LayerDensR, LT::LayerPaper, LT::LayerFlow}) {
        // Cells are compared as 32-bit words, so float and int planes are both checked bit for
        // bit. Only the canvas cells, 4..33 by 4..23, are checked.
        auto const* pa = static_cast<uint32_t const*>(a.GetLayer(t, 0));
        auto const* pb = static_cast<uint32_t const*>(b.GetLayer(t, 0));
        for (int y = 4; y <= 23; ++y)
            for (int x = 4; x <= 33; ++x) {
                const int i = y * a.mGridWidth + x;
                QVERIFY2(pa[i] == pb[i], qPrintable(QString("plane %1 cell %2,%3").arg(int(t)).arg(x).arg(y)));
            }
    }
}

void TestFluidEngine::copyStateFromItselfAndOtherSizes()
{
    Fluid front;
    FluidEngineCPP a(30, 20, &front.mParams), b(12, 9, &front.mParams);
    a.Init();
    b.Init();
    plane(a, LT::LayerMass)[10 * a.mGridWidth + 10] = 3.0f;
    // Copying an engine from itself returns true and leaves its data as it was.
    QVERIFY(a.CopyStateFrom(a));
    QCOMPARE(plane(a, LT::LayerMass)[10 * a.mGridWidth + 10], 3.0f);
    b.mFrame = 7;
    // A copy into a smaller engine takes on the source's size: width 30 gives grid width 38. The
    // frame counter restarts at 0, and cell (10, 10) carries over.
    QVERIFY(b.CopyStateFrom(a));
    QCOMPARE(b.mWidth, 30);
    QCOMPARE(b.mGridWidth, 38);
    QCOMPARE(b.mFrame, 0);
    QCOMPARE(plane(b, LT::LayerMass)[10 * b.mGridWidth + 10], 3.0f);
}

void TestFluidEngine::isDry()
{
    Fluid front;
    FluidEngineCPP e(10, 10, &front.mParams);
    e.Init();
    QVERIFY(e.IsDry());
    // Any non-zero mass, however small, makes the engine wet; Clear makes it dry again.
    plane(e, LT::LayerMass)[50] = 0.001f;
    QVERIFY(!e.IsDry());
    e.Clear();
    QVERIFY(e.IsDry());
}

void TestFluidEngine::updatePaperChangeReloadsOnce()
{
    FluidHost host(20, 16);
    LayerFluid* layer = host.AddWetLayer();
    Q_UNUSED(layer);
    host.Pass(); // takes the paper name into the member and loads it
    float* paper = plane(*host.engine, LT::LayerPaper);
    QVERIFY(paper[30] > 0.0f);
    // The -1 fill shows whether a later pass reloads the paper.
    std::fill(paper, paper + host.engine->mPlaneSize, -1.0f);
    // Changing the tiling flag must make the next pass reload the paper, which brings back
    // non-negative values.
    host.fluid->mParams.GetParameters().GetBool(Id::mPaperTile)->SetValue(false);
    host.Pass();
    QVERIFY(paper[30] >= 0.0f);
    std::fill(paper, paper + host.engine->mPlaneSize, -1.0f);
    // A pass with no paper setting changed must leave the -1 fill in place.
    host.Pass();
    QCOMPARE(paper[30], -1.0f);
}

void TestFluidEngine::updatePausedStepsButMarksNothing()
{
    FluidHost host(20, 16);
    LayerFluid* layer = host.AddWetLayer();
    host.Pass();
    // While paused, a pass still advances the frame by one but leaves the layer image clean; the
    // same pass unpaused marks it dirty.
    host.fluid->mParams.GetParameters().GetBool(Id::mPaused)->SetValue(true);
    host.engine->SetActiveRectWhole();
    layer->GetImage()->ResetDirtyBox();
    const int frame = host.engine->mFrame;
    host.Pass();
    QCOMPARE(host.engine->mFrame, frame + 1);
    QVERIFY(!layer->GetImage()->IsDirty());
    host.fluid->mParams.GetParameters().GetBool(Id::mPaused)->SetValue(false);
    host.engine->SetActiveRectWhole();
    host.Pass();
    QVERIFY(layer->GetImage()->IsDirty());
}

void TestFluidEngine::updateChangeMapOverlay()
{
    FluidHost host(20, 16);
    LayerFluid* layer = host.AddWetLayer();
    host.Pass();
    // Two passes let the engine settle, and with no debug layer chosen the debug count stays 0.
    host.Pass();
    QCOMPARE(host.fluid->mLastDebugCount, 0);
    // A mass value near cell (10, 10) and an active rectangle around it give the change map
    // something to mark.
    plane(*host.engine, LT::LayerMass)[10 * host.engine->mGridWidth + 10] = 1.0f;
    host.engine->SetActiveRect(8, 8, 12, 12);
    host.Pass(); // the pending rectangle becomes the area the next change map looks at
    host.fluid->mDebugLayerType = LT::LayerChangeMap;
    host.Pass();
    int const* cm = static_cast<int const*>(host.engine->GetLayer(LT::LayerChangeMap, 0));
    int marked = 0;
    for (int i = 0; i < host.engine->mPlaneSize; ++i)
        marked += cm[i] != 0;
    QVERIFY(marked > 0);
    // The debug count reported must equal the number of non-zero change map cells.
    QCOMPARE(host.fluid->mLastDebugCount, marked);
    // The overlay shows cell (x + 1, y + 1) at pixel (x, y).
    const bool on = cm[(5 + 1) * host.engine->mGridWidth + 5 + 1] != 0;
    QCOMPARE(layer->GetImage()->GetColor(5, 5), on ? ColorAucPremultiplied(255, 255, 255, 255)
                                                   : ColorAucPremultiplied(0, 0, 0, 255));
    // ... and asks for the whole interior next time.
    QCOMPARE(host.engine->mPendingRect, host.engine->mInteriorBox);

    // The int wetness plane shows as its share of 255.
    int* flow = static_cast<int*>(host.engine->GetLayer(LT::LayerFlow, 1));
    // With the flow plane cleared, only the one cell at 255 is set, so pixel (2, 3) goes white and
    // its neighbour (1, 3) black.
    std::fill(flow, flow + host.engine->mPlaneSize, 0);
    flow[(3 + 1) * host.engine->mGridWidth + 2 + 1] = 255;
    host.fluid->mDebugLayerType = LT::LayerFlow;
    host.Pass();
    QCOMPARE(layer->GetImage()->GetColor(2, 3), ColorAucPremultiplied(255, 255, 255, 255));
    QCOMPARE(layer->GetImage()->GetColor(1, 3), ColorAucPremultiplied(0, 0, 0, 255));
}

void TestFluidEngine::paperTiled()
{
    QTemporaryDir dir;
    QImage image(3, 2, QImage::Format_ARGB32);
    // A 3 x 2 image with distinct pixels makes the tiling period visible in the plane.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            image.setPixel(x, y, qRgb(x * 40, y * 90, 7));
    const QString path = dir.filePath("paper.png");
    QVERIFY(image.save(path));
    Fluid front;
    front.mParams.mPaperFilename = path.toStdString();
    front.mParams.mPaperTile = true;
    FluidEngineCPP e(6, 5, &front.mParams);
    e.Init();
    float const* paper = plane(e, LT::LayerPaper);
    for (int y = 0; y < e.mGridHeight; ++y)
        for (int x = 0; x < e.mGridWidth; ++x) {
            // Tiling repeats the image over every grid cell, border included, at x % 3 and y % 2;
            // each value is the channel sum times a fixed scale.
            const QRgb p = image.pixel(x % 3, y % 2);
            QCOMPARE(paper[y * e.mGridWidth + x], float(qRed(p) + qGreen(p) + qBlue(p)) * 0.0013071897f);
        }
}

void TestFluidEngine::badPaperLeavesThePlane_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("truncated") << "truncated";
    QTest::newRow("bit-flipped") << "flipped";
    QTest::newRow("huge dimensions") << "huge";
    QTest::newRow("SVG naming a picture on the disk") << "svg";
    QTest::newRow("directory") << "directory";
    QTest::newRow("fifo") << "fifo";
    QTest::newRow("missing") << "missing";
}

void TestFluidEngine::badPaperLeavesThePlane()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QImage good(16, 16, QImage::Format_RGB32);
    good.fill(qRgb(100, 100, 100));
    QByteArray bytes;
    {
        QBuffer b(&bytes);
        b.open(QIODevice::WriteOnly);
        good.save(&b, "PNG");
    }
    const QString path = dir.filePath("paper.png");
    // Each kind writes a different broken paper at the same path: cut in half, flipped bytes, an
    // oversized header, an SVG that names another file, a folder, a fifo, or nothing at all.
    if (kind == "truncated" || kind == "flipped" || kind == "huge") {
        QByteArray data = bytes;
        if (kind == "truncated")
            data.truncate(data.size() / 2);
        if (kind == "flipped")
            for (int i = 40; i < data.size(); i += 7)
                data[i] = char(data[i] ^ 0x5A);
        if (kind == "huge") {
            // IHDR claims 100000 x 100000.
            const unsigned char big[4] = {0x00, 0x01, 0x86, 0xA0};
            std::memcpy(data.data() + 16, big, 4);
            std::memcpy(data.data() + 20, big, 4);
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
    } else if (kind == "svg") {
        // Decoded by content, it would bring another file of the user's into the paper.
        QFile other(dir.filePath("other.png"));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write(bytes);
        other.close();
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QString("<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                        "width='16' height='16'><image width='16' height='16' xlink:href='%1'/></svg>")
                    .arg(other.fileName())
                    .toUtf8());
    } else if (kind == "directory") {
        QVERIFY(QDir(dir.path()).mkdir("paper.png"));
    } else if (kind == "fifo") {
        // mkfifo is POSIX, and opening a fifo for reading blocks while no writer has it open.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    Watchdog watchdog("loading a bad paper");
    Fluid front;
    front.mParams.mPaperFilename = path.toStdString();
    FluidEngineCPP e(8, 8, &front.mParams);
    e.Init();
    float* paper = plane(e, LT::LayerPaper);
    // The 0.25 fill and the empty pending rectangle show that a refused paper changes neither the
    // plane nor the area to redraw.
    std::fill(paper, paper + e.mPlaneSize, 0.25f);
    e.mPendingRect.Reset();
    e.LoadPaperTexture();
    for (int i = 0; i < e.mPlaneSize; ++i)
        QCOMPARE(paper[i], 0.25f);
    QVERIFY(e.mPendingRect.IsEmpty());
}

void TestFluidEngine::paperPass()
{
    FluidHost host(6, 4);
    host.AddWetLayer();
    FluidEngine& e = *host.engine;
    FluidParams& p = host.fluid->mParams;
    Image* image = host.artwork.canvas.GetImage();
    // This cleared colour must show through while the paper is hidden.
    image->Clear(ColorAucPremultiplied(1, 2, 3, 4));
    float* paper = plane(e, LT::LayerPaper);
    std::fill(paper, paper + e.mPlaneSize, 0.5f);
    p.renderPaperContrast = 30;
    p.renderPaperMultiplier = 1;
    p.renderPaperLightness = 30;
    // n = 30 * 0.5 - 30 = -15 over a paper colour of alpha 0: black, opaque.
    p.GetParameters().Get(Id::mPaperColor);
    static_cast<ParameterColor*>(p.GetParameters().Get(Id::mPaperColor))->SetValue(ColorAuc(200, 190, 180, 0));
    p.mPaperVisible = false;
    // The rectangle covers the whole 6 x 4 canvas, and positions (-1, 0) select the paper drawing.
    e.DrawPaperAndRelief(&host.artwork.canvas, -1, 0, BoundingBox<int>(0, 0, 5, 3));
    QCOMPARE(image->GetColor(2, 2), ColorAucPremultiplied(1, 2, 3, 4));
    p.mPaperVisible = true;
    e.DrawPaperAndRelief(&host.artwork.canvas, -1, 0, BoundingBox<int>(0, 0, 5, 3));
    QCOMPARE(image->GetColor(2, 2), ColorAucPremultiplied(0, 0, 0, 255));
    std::fill(paper, paper + e.mPlaneSize, 2.0f); // n = 30
    e.DrawPaperAndRelief(&host.artwork.canvas, -1, 0, BoundingBox<int>(0, 0, 5, 3));
    QCOMPARE(image->GetColor(2, 2), ColorAucPremultiplied(30, 30, 30, 255));
    // With an opaque paper colour, the offset n = 30 is added to each channel, so 200, 190, 180
    // become 230, 220, 210.
    static_cast<ParameterColor*>(p.GetParameters().Get(Id::mPaperColor))->SetValue(ColorAuc(200, 190, 180, 255));
    e.DrawPaperAndRelief(&host.artwork.canvas, -1, 0, BoundingBox<int>(0, 0, 5, 3));
    QCOMPARE(image->GetColor(2, 2), ColorAucPremultiplied(230, 220, 210, 255));
}

void TestFluidEngine::reliefPass()
{
    FluidHost host(6, 4);
    host.AddWetLayer();
    FluidEngine& e = *host.engine;
    FluidParams& p = host.fluid->mParams;
    Image* image = host.artwork.canvas.GetImage();
    float* paper = plane(e, LT::LayerPaper);
    std::fill(paper, paper + e.mPlaneSize, 2.0f); // w = 30 with the values below
    p.renderPaperContrast = 30;
    p.renderPaperMultiplier = 1;
    p.renderPaperLightness = 30;
    p.plasterLimit = 1000;
    // Canvas pixel (2, 2) is grid cell (6, 6), the only cell given mid alpha.
    const int i = (2 + 4) * e.mGridWidth + 2 + 4;
    plane(e, LT::LayerMidA)[i] = 1000; // exactly at the limit: d = w
    auto relief = [&] {
        image->Clear(ColorAucPremultiplied(100, 100, 100, 255));
        // Positions (0, 1) draw the relief; the paper test passes (-1, 0).
        e.DrawPaperAndRelief(&host.artwork.canvas, 0, 1, BoundingBox<int>(0, 0, 5, 3));
        return image->GetColor(2, 2);
    };
    p.plaster = false;
    QCOMPARE(relief(), ColorAucPremultiplied(100, 100, 100, 255));
    p.plaster = true;
    // At the limit, d equals w = 30 * 2 - 30 = 30, so the grey 100 becomes 130.
    QCOMPARE(relief(), ColorAucPremultiplied(130, 130, 130, 255));
    QCOMPARE(image->GetColor(1, 1), ColorAucPremultiplied(100, 100, 100, 255)); // s = 0
    p.mPaperVisible = false; // w = 0: nothing below the limit
    QCOMPARE(relief(), ColorAucPremultiplied(100, 100, 100, 255));
    // Any other pair of positions does nothing.
    image->Clear(ColorAucPremultiplied(100, 100, 100, 255));
    p.mPaperVisible = true;
    e.DrawPaperAndRelief(&host.artwork.canvas, 0, 2, BoundingBox<int>(0, 0, 5, 3));
    QCOMPARE(image->GetColor(2, 2), ColorAucPremultiplied(100, 100, 100, 255));
}

void TestFluidEngine::rebuildRequestedDuringRebuildIsKept()
{
    FluidHost host(6, 4);
    // A local engine stands in for the host's during this test and is set back at the end, before
    // it goes out of scope.
    RequestingEngine engine(6, 4, &host.fluid->mParams);
    engine.Init();
    host.fluid->SetEngine(&engine);
    host.AddWetLayer();
    // Starting clean and then requesting once makes the first pass rebuild, and one more request
    // arrives during that rebuild.
    engine.mWholeCanvasAlphaDirty = false;
    engine.RequestWholeCanvasAlphaRebuild();
    engine.requests = 1;
    engine.DrawPaperAndRelief(&host.artwork.canvas, -1, 0, BoundingBox<int>(0, 0, 5, 3));
    QCOMPARE(engine.requests, 0);
    QVERIFY(engine.mWholeCanvasAlphaDirty.load()); // kept for the next pass
    engine.DrawPaperAndRelief(&host.artwork.canvas, -1, 0, BoundingBox<int>(0, 0, 5, 3));
    // requests is now 0, so the second pass makes no new request and the flag clears.
    QVERIFY(!engine.mWholeCanvasAlphaDirty.load());
    host.fluid->SetEngine(host.engine.get());
}

// Every plane the engine holds goes, as a picture and as text, into its own folder inside the
// folder given; a prefix cannot lead out of it.
void TestFluidEngine::planesDumpStaysInItsFolder()
{
    FluidHost host(6, 5);
    QTemporaryDir root;
    const QString folder = root.filePath("planes");
    // The prefix tries to climb two folders, yet every file must still land one level inside
    // folder.
    host.engine->DumpPlanes(folder, "../../up");
    int held = 0;
    for (LT::Enum t : {LT::LayerU, LT::LayerV, LT::LayerFlow, LT::LayerMass, LT::LayerDensR, LT::LayerDensG,
                       LT::LayerDensB, LT::LayerDensA, LT::LayerMidR, LT::LayerMidG, LT::LayerMidB, LT::LayerMidA,
                       LT::LayerChangeMap})
        held += host.engine->GetLayer(t, 0) ? 1 : 0;
    QVERIFY(held > 0);
    int files = 0;
    QDirIterator it(root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        ++files;
        // Each file's folder must sit directly in the target folder. Its name must hold a form of
        // the prefix without dots or slashes, followed by that folder's name.
        QCOMPARE(QFileInfo(file.path()).path(), folder);
        QVERIFY2(file.fileName().contains("_______up_" + QFileInfo(file.path()).fileName() + "."),
                 qPrintable(file.filePath()));
    }
    QCOMPARE(files, 2 * held);
}

QTEST_GUILESS_MAIN(TestFluidEngine)
#include "test_fluid_engine.moc"
