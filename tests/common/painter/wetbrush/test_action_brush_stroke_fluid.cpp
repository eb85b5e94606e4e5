/*
 * Tests the undo step for wet paint: a stroke or whole-layer action records the engine's grid
 * planes over its dirty rectangle, undo restores them and redo puts the stroked state back. A
 * WetHost supplies the layers, engine, action list and pointer strokes, and the helpers flatten
 * planes into vectors so whole states compare with ==. Other tests drive ActionBrushStrokeFluid
 * directly: growing its rectangle to the engine's changed box, snapshotting grids of different
 * sizes and team sizes with FluidGridBuffer, and recovering when the failing allocator is set
 * through tFailFrom and tFailures. init reseeds the random source before every test so strokes
 * repeat.
 */
#include "common/painter/base/random.h"
#include "common/painter/base/thread_wait_policy.h"
#include "common/painter/fluid/fluid_engine.h"
#include "common/painter/fluid/fluid_engine_cpp.h"
#include "common/painter/fluid/layer_fluid.h"
#include "support/failing_allocator.h"
#include "support/wet_host.h"

#include <QtTest>
#include <omp.h>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

using LT = FluidEngine_LayerType;

namespace {
// The canvas size given to each WetHost; the engine grid is larger by a border, as the whole-layer
// test expects stored planes of mGridWidth - 2 by mGridHeight - 2.
constexpr int kW = 96;
constexpr int kH = 80;

// The recorded planes of the whole grid but the change map, which undo and redo mark whole.
std::vector<uint32_t> planes_of(FluidEngine& e)
{
    // The output holds one block of mGridWidth x mGridHeight values per plane in kPlaneTypes
    // order, with the change map skipped, so block p starts at p x n.
    std::vector<uint32_t> out;
    size_t const n = size_t(e.mGridWidth) * size_t(e.mGridHeight);
    for (int t : FluidGridPlanes::kPlaneTypes) {
        if (t == LT::LayerChangeMap)
            continue;
        // Layer 0 of each type is read as raw 32-bit words, so float and int planes compare bit
        // for bit, and 0.0 differs from -0.0.
        auto const* p = static_cast<uint32_t const*>(e.GetLayer(LT::Enum(t), 0));
        // The border cells follow their neighbours' boundary conditions and belong to no step.
        BoundingBox<int> const in = e.mCanvasBox;
        for (size_t i = 0; i < n; ++i) {
            int const x = int(i % size_t(e.mGridWidth));
            int const y = int(i / size_t(e.mGridWidth));
            // Cells outside mCanvasBox are written as 0, so they never make two recorded states
            // differ.
            out.push_back(x >= in.x0 && x <= in.x1 && y >= in.y0 && y <= in.y1 ? p[i] : 0u);
        }
    }
    return out;
}

// The cell (x, y) of every recorded plane.
std::vector<uint32_t> cell_of(FluidEngine& e, int x, int y)
{
    std::vector<uint32_t> out;
    for (int t : FluidGridPlanes::kPlaneTypes)
        out.push_back(static_cast<uint32_t const*>(e.GetLayer(LT::Enum(t), 0))[int64_t(y) * e.mGridWidth + x]);
    return out;
}

// Returns n + 1 evenly spaced points from (x0, y0) to (x1, y1), both ends included; line(20, 20,
// 24, 20, 4) gives x = 20, 21, 22, 23, 24 at y 20.
std::vector<Coord2d<float>> line(float x0, float y0, float x1, float y1, int n)
{
    std::vector<Coord2d<float>> out;
    for (int i = 0; i <= n; ++i)
        out.emplace_back(x0 + (x1 - x0) * float(i) / float(n), y0 + (y1 - y0) * float(i) / float(n));
    return out;
}

QByteArray pixels_of(LayerFluid* layer)
{
    Image* image = layer->GetImage();
    // Takes width x height x 4 bytes from the start of the pixel buffer into a QByteArray that
    // holds its own copy, so later drawing cannot change it.
    return QByteArray(reinterpret_cast<char const*>(image->GetPixels()),
                      int(int64_t(image->GetWidth()) * image->GetHeight() * 4));
}
} // namespace

class TestActionBrushStrokeFluid : public QObject
{
    Q_OBJECT
private slots:
    // Reseeds before each test so strokes that use the random source give the same planes whatever
    // order the tests run in.
    void init() { srand15(3); }

    void addDirtyRect()
    {
        // Built with no layer list and no engine; this test uses only the rectangle and the
        // accessors.
        ActionBrushStrokeFluid a(1, nullptr, nullptr, ActionBrushStrokeFluid::FLUID_ACTION_STROKE);
        QVERIFY(!a.HasEffect());
        // The box (5, 5, 4, 9) has x1 below x0, so it is empty and leaves the action without an
        // effect.
        a.AddDirtyRect(5, 5, 4, 9);
        QVERIFY(!a.HasEffect());
        // The first real box becomes the rectangle as it is; later boxes merge into the bounds, so
        // (3, 4, 3, 4) with (6, 1, 7, 2) gives (3, 1, 7, 4).
        a.AddDirtyRect(3, 4, 3, 4);
        QVERIFY(a.HasEffect());
        QCOMPARE(a.GetDirtyRect(), BoundingBox<int>(3, 4, 3, 4));
        a.AddDirtyRect(6, 1, 7, 2);
        QCOMPARE(a.GetDirtyRect(), BoundingBox<int>(3, 1, 7, 4));
        QCOMPARE(a.GetType(), ActionType::ACTION_BRUSH_STROKE_FLUID);
        QCOMPARE(a.GetLayerId(), -1);
    }

    // A watercolour stroke of pointer events is one undo step; undo gives back every recorded
    // plane and, once drawn, the layer's pixels; redo gives back the stroke.
    void strokeUndoRedoBitForBit()
    {
        WetHost h(kW, kH);
        // Brush 7 is set to size 5 so the stroke covers a small area of the 96 x 80 canvas.
        h.SetParameter<BrushOsmelPaintParameterIds>(7, BrushOsmelPaintParameterIds::SIZE, 5.0f);
        LayerFluid* layer = h.AddWetLayer();
        // The passes and refresh come before 'before' is recorded, so the stroke is the only
        // change measured.
        for (int i = 0; i < 3; ++i)
            h.Pass();
        h.Refresh();
        auto const before = planes_of(*h.engine);
        QByteArray const pixelsBefore = pixels_of(layer);
        h.Stroke(7, line(10, 10, 30, 20, 12));
        // All 13 pointer events of the stroke make a single action.
        QCOMPARE(h.actions.GetCount(), 1);
        auto const after = planes_of(*h.engine);
        QVERIFY(after != before);
        QVERIFY(pixels_of(layer) != pixelsBefore);

        h.actions.Undo();
        QVERIFY(planes_of(*h.engine) == before);
        // Undo restores the planes at once, but the layer's pixels come back only after the next
        // pass draws them.
        h.Pass();
        QCOMPARE(pixels_of(layer), pixelsBefore);
        // Every cell is marked and the whole grid is due for the next step.
        h.actions.Redo();
        auto redone = planes_of(*h.engine);
        QVERIFY(redone == after);
        // The change map is read as int and must hold 1 in all mPlaneSize cells, while mChangedBox
        // is left empty.
        auto const* change = static_cast<int const*>(h.engine->GetLayer(LT::LayerChangeMap, 0));
        QVERIFY(std::all_of(change, change + h.engine->mPlaneSize, [](int v) { return v == 1; }));
        QVERIFY(h.engine->mChangedBox.IsEmpty());
    }

    // Paint that went on spreading after the stroke: undo puts the stroke's cells back to their
    // state before it and the spread cells to their state when the step was pushed; redo puts the
    // pushed state back in the whole grown rectangle.
    void spreadAfterStroke()
    {
        WetHost h(kW, kH);
        h.SetParameter<BrushOsmelPaintParameterIds>(7, BrushOsmelPaintParameterIds::SIZE, 5.0f);
        h.AddWetLayer();
        for (int i = 0; i < 3; ++i)
            h.Pass();
        h.Refresh();
        auto const before = planes_of(*h.engine);
        // A short five-point stroke, so the paint that spreads during the next 30 passes reaches
        // cells outside the stroke's rectangle.
        h.Stroke(7, line(20, 20, 24, 20, 4));
        auto const pushed = planes_of(*h.engine);
        auto* action = static_cast<ActionBrushStrokeFluid*>(h.actions.GetCurrentAction());
        BoundingBox<int> const stroke = action->GetDirtyRect();
        for (int i = 0; i < 30; ++i)
            h.Pass();
        // The box of cells the passes changed after the step was pushed; undo grows the action's
        // rectangle by it.
        BoundingBox<int> const changed = h.engine->mChangedBox;
        QVERIFY(!changed.IsEmpty());
        h.actions.Undo();
        BoundingBox<int> grown = stroke;
        grown.Add(changed);
        QCOMPARE(action->GetDirtyRect(), grown);
        size_t const n = size_t(h.engine->mGridWidth) * h.engine->mGridHeight;
        auto const undone = planes_of(*h.engine);
        int outside = 0;
        // Inside the grown rectangle, stroke cells must match 'before' and the other cells
        // 'pushed'; outside counts the latter so the test fails if the paint never spread.
        for (int y = grown.y0; y <= grown.y1; ++y)
            for (int x = grown.x0; x <= grown.x1; ++x) {
                bool const inStroke = x >= stroke.x0 && x <= stroke.x1 && y >= stroke.y0 && y <= stroke.y1;
                outside += !inStroke;
                // kCount - 1 planes because planes_of leaves out the change map; i indexes block p
                // of its output.
                for (int p = 0; p < FluidGridPlanes::kCount - 1; ++p) {
                    size_t const i = p * n + size_t(y) * h.engine->mGridWidth + x;
                    QCOMPARE(undone[i], inStroke ? before[i] : pushed[i]);
                }
            }
        QVERIFY(outside > 0);
        h.actions.Redo();
        auto const redone = planes_of(*h.engine);
        // After redo every cell of the grown rectangle, stroke or spread alike, equals the pushed
        // state.
        for (int y = grown.y0; y <= grown.y1; ++y)
            for (int x = grown.x0; x <= grown.x1; ++x)
                for (int p = 0; p < FluidGridPlanes::kCount - 1; ++p) {
                    size_t const i = p * n + size_t(y) * h.engine->mGridWidth + x;
                    QCOMPARE(redone[i], pushed[i]);
                }
    }

    void extendWithEqualOrEmptyChangedBox()
    {
        WetHost h(kW, kH);
        h.AddWetLayer();
        h.Refresh();
        ActionBrushStrokeFluid a(h.CurrentWetLayer()->GetId(), h.artwork.layers.get(), h.fluid.get(),
                                 ActionBrushStrokeFluid::FLUID_ACTION_STROKE);
        // Finish records the planes over (5, 6) to (9, 8), inclusive, which is 5 x 3 cells.
        a.AddDirtyRect(5, 6, 9, 8);
        a.Finish();
        // An empty changed box leaves the rectangle as it is, and one equal to it adds nothing, so
        // the stored planes stay 5 x 3.
        h.engine->mChangedBox = BoundingBox<int>();
        a.ExtendToChangedRect();
        QCOMPARE(a.GetDirtyRect(), BoundingBox<int>(5, 6, 9, 8));
        h.engine->mChangedBox = BoundingBox<int>(5, 6, 9, 8);
        a.ExtendToChangedRect();
        QCOMPARE(a.GetDirtyRect(), BoundingBox<int>(5, 6, 9, 8));
        QCOMPARE(a.GetStoredPlanes().mWidth, 5);
        QCOMPARE(a.GetStoredPlanes().mHeight, 3);
    }

    // Wet all, dry all and fast dry each make one undo step over the interior.
    void wholeLayerActions_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("wet all") << int(ActionBrushStrokeFluid::FLUID_ACTION_WET_ALL);
        QTest::newRow("dry all") << int(ActionBrushStrokeFluid::FLUID_ACTION_DRY_ALL);
        QTest::newRow("fast dry") << int(ActionBrushStrokeFluid::FLUID_ACTION_FAST_DRY);
    }
    void wholeLayerActions()
    {
        QFETCH(int, kind);
        WetHost h(kW, kH);
        h.AddWetLayer();
        h.Refresh();
        // A stroke and passes come first so the grid has paint for the whole-layer action to
        // change.
        h.Stroke(8, line(12, 12, 30, 25, 10));
        for (int i = 0; i < 3; ++i)
            h.Pass();
        h.Refresh();
        auto const before = planes_of(*h.engine);
        int const count = h.actions.GetCount();
        if (kind == ActionBrushStrokeFluid::FLUID_ACTION_WET_ALL)
            h.engine->WetAll();
        else if (kind == ActionBrushStrokeFluid::FLUID_ACTION_DRY_ALL)
            h.engine->DryAll();
        else
            h.engine->FastDry();
        // The last entry of h.ends must be the kind just started, and exactly one step is added.
        QCOMPARE(h.ends.back(), kind);
        QCOMPARE(h.actions.GetCount(), count + 1);
        auto* action = static_cast<ActionBrushStrokeFluid*>(h.actions.GetCurrentAction());
        QCOMPARE(int(action->GetFluidActionType()), kind);
        // The stored planes cover the grid less one border cell on each side.
        QCOMPARE(action->GetStoredPlanes().mWidth, h.engine->mGridWidth - 2);
        QCOMPARE(action->GetStoredPlanes().mHeight, h.engine->mGridHeight - 2);
        h.actions.Undo();
        QVERIFY(planes_of(*h.engine) == before);
    }

    // Undo of a stroke on a wet layer that is not current makes it current, loaded into the
    // engine, and the other layer keeps what it had.
    void undoOnAnotherWetLayer()
    {
        WetHost h(kW, kH);
        h.SetParameter<BrushOsmelPaintParameterIds>(7, BrushOsmelPaintParameterIds::SIZE, 5.0f);
        h.SetParameter<BrushOsmelPaintParameterIds>(8, BrushOsmelPaintParameterIds::SIZE, 5.0f);
        LayerFluid* a = h.AddWetLayer();
        h.Refresh();
        auto const emptyA = planes_of(*h.engine);
        h.Stroke(8, line(10, 10, 30, 12, 8));
        // A's planes are saved into A before B is added and made current, so A keeps its stroke
        // while B is painted.
        h.engine->SaveToLayer(a);
        LayerFluid* b = h.AddWetLayer();
        h.Refresh();
        h.Stroke(7, line(15, 30, 35, 30, 8));
        QCOMPARE(h.actions.GetCount(), 2);
        // One cell on B's stroke line is kept, so redo can be checked against it.
        auto const paintedB = cell_of(*h.engine, 25 + 4, 30 + 4);
        // Undo B's stroke (current), then A's (not current).
        h.actions.Undo();
        // The second undo belongs to A, which is not current, so it must switch the current layer
        // and the engine's target image to A.
        h.actions.Undo();
        QCOMPARE(h.artwork.layers->GetCurrentLayerId(), a->GetId());
        QCOMPARE(h.fluid->mpTargetImage, a->GetImage());
        QVERIFY(planes_of(*h.engine) == emptyA);
        // Redo A, then redo B: B was saved with the undone state, then redone on B.
        h.actions.Redo();
        h.actions.Redo();
        QCOMPARE(h.artwork.layers->GetCurrentLayerId(), b->GetId());
        auto const redoneB = cell_of(*h.engine, 25 + 4, 30 + 4);
        // Compares each plane of kPlaneTypes but the last at that cell.
        for (int p = 0; p < FluidGridPlanes::kCount - 1; ++p)
            QCOMPARE(redoneB[size_t(p)], paintedB[size_t(p)]);
    }

    void snapshotFollowsGridSize()
    {
        FluidParams params;
        params.Init();
        // Two engines of different sizes share one parameter set; copying each into the same
        // buffer must size its planes to that source grid.
        FluidEngineCPP small(30, 20, &params);
        QVERIFY(small.Init());
        FluidEngineCPP large(70, 50, &params);
        QVERIFY(large.Init());
        FluidGridBuffer buffer;
        buffer.CopyFrom(small);
        QCOMPARE(buffer.GetPlanes().mWidth, small.mGridWidth);
        QCOMPARE(buffer.GetPlanes().mHeight, small.mGridHeight);
        // A value in the last cell of a plane of the larger grid shows the copy reaches the end of
        // the bigger size.
        static_cast<float*>(large.GetLayer(LT::LayerMidA, 1))[large.mPlaneSize - 1] = 7.0f;
        large.mChangedBox = BoundingBox<int>(1, 1, 5, 5);
        buffer.CopyFrom(large);
        QCOMPARE(buffer.GetPlanes().mWidth, large.mGridWidth);
        QCOMPARE(buffer.GetPlanes().mHeight, large.mGridHeight);
        float last;
        std::memcpy(&last, &buffer.GetPlanes().mPlanes[11][size_t(large.mPlaneSize - 1)], 4);
        QCOMPARE(last, 7.0f);
        // CopyFrom also empties the source engine's mChangedBox.
        QVERIFY(large.mChangedBox.IsEmpty());
    }

    // The refresh copies the same bytes whatever the team size.
    void snapshotAtAnyTeamSize()
    {
        WetHost h(kW, kH);
        h.AddWetLayer();
        h.Stroke(8, line(10, 10, 60, 50, 12));
        std::vector<uint32_t> first;
        // The same engine is copied with teams of 1, 3 and 8 threads, and each copy must equal the
        // first.
        for (int threads : {1, 3, 8}) {
            omp_set_num_threads(threads);
            FluidGridBuffer buffer;
            buffer.CopyFrom(*h.engine);
            std::vector<uint32_t> all;
            for (auto const& p : buffer.GetPlanes().mPlanes)
                all.insert(all.end(), p.get(), p.get() + h.engine->mPlaneSize);
            if (first.empty())
                first = all;
            QVERIFY(all == first);
        }
        // Sets the thread count back to the processor count for the tests that follow.
        omp_set_num_threads(omp_get_num_procs());
        // The first block of the copy must equal the engine's LayerU plane.
        QVERIFY(std::equal(first.begin(), first.begin() + h.engine->mPlaneSize,
                           static_cast<uint32_t const*>(h.engine->GetLayer(LT::LayerU, 0))));
    }

    // An allocation that fails while a step is stored frees the oldest steps and tries again;
    // with nothing to free the failure passes on.
    void finishRetriesAfterFreeing()
    {
#ifndef FAILING_ALLOCATOR
        // The failure settings below need FAILING_ALLOCATOR, so without it these tests are
        // skipped.
        QSKIP("the allocator cannot be replaced in this build");
#endif
        WetHost h(kW, kH);
        h.AddWetLayer();
        h.Refresh();
        for (int i = 0; i < 5; ++i)
            h.Stroke(8, line(10, 10 + 5 * i, 30, 10 + 5 * i, 6));
        QCOMPARE(h.actions.GetCount(), 5);
        ActionBrushStrokeFluid a(h.CurrentWetLayer()->GetId(), h.artwork.layers.get(), h.fluid.get(),
                                 ActionBrushStrokeFluid::FLUID_ACTION_STROKE);
        // The inclusive box from 2 to 41 spans 40 cells each way, and at 4 bytes a cell each plane
        // is 40 x 40 x 4 = 6400 bytes.
        a.AddDirtyRect(2, 2, 41, 41); // 40 x 40 cells: planes of 6400 bytes
        // One failure set at the plane size of this box; Finish frees the oldest of the five steps
        // and succeeds, leaving four.
        tFailFrom = 6400;
        tFailures = 1;
        a.Finish();
        // Cleared straight after, so the checks below allocate normally.
        tFailFrom = 0;
        QCOMPARE(a.GetStoredPlanes().mWidth, 40);
        QCOMPARE(h.actions.GetCount(), 4);

        // After Clear there are no steps left to free, so the same single failure makes Finish
        // throw std::bad_alloc.
        h.actions.Clear();
        ActionBrushStrokeFluid b(h.CurrentWetLayer()->GetId(), h.artwork.layers.get(), h.fluid.get(),
                                 ActionBrushStrokeFluid::FLUID_ACTION_STROKE);
        b.AddDirtyRect(2, 2, 41, 41);
        tFailFrom = 6400;
        tFailures = 1;
        QVERIFY_EXCEPTION_THROWN(b.Finish(), std::bad_alloc);
        tFailFrom = 0;
    }

    void failedExtendKeepsOldRecord()
    {
#ifndef FAILING_ALLOCATOR
        QSKIP("the allocator cannot be replaced in this build");
#endif
        WetHost h(kW, kH);
        h.AddWetLayer();
        h.Refresh();
        ActionBrushStrokeFluid a(h.CurrentWetLayer()->GetId(), h.artwork.layers.get(), h.fluid.get(),
                                 ActionBrushStrokeFluid::FLUID_ACTION_STROKE);
        a.AddDirtyRect(10, 10, 14, 12);
        // A marker 5.0 at cell (10, 10), the top-left of the action's box, is refreshed before
        // Finish so the record holds it.
        static_cast<float*>(h.engine->GetLayer(LT::LayerDensA, 1))[10 * h.engine->mGridWidth + 10] = 5.0f;
        h.Refresh();
        a.Finish();
        // Extending to (2, 2) to (41, 41) needs 40 x 40 planes; with 1000 failures set every retry
        // fails and ExtendToChangedRect throws.
        h.engine->mChangedBox = BoundingBox<int>(2, 2, 41, 41);
        tFailFrom = 6400;
        tFailures = 1000;
        QVERIFY_EXCEPTION_THROWN(a.ExtendToChangedRect(), std::bad_alloc);
        tFailFrom = 0;
        tFailures = 0;
        // The failed extend keeps the old 5-wide rectangle and its stored marker value.
        QCOMPARE(a.GetDirtyRect(), BoundingBox<int>(10, 10, 14, 12));
        QCOMPARE(a.GetStoredPlanes().mWidth, 5);
        float v;
        std::memcpy(&v, &a.GetStoredPlanes().mPlanes[7][0], 4);
        QCOMPARE(v, 5.0f);
    }

    // Each tool brush changes its planes; the tilt tool changes none.
    void toolBrushesChangeTheirPlanes_data()
    {
        // tool is the brush number given to Stroke, and plane is the plane type that brush must
        // change.
        QTest::addColumn<int>("tool");
        QTest::addColumn<int>("plane");
        QTest::newRow("smudge") << 14 << int(LT::LayerDensA);
        QTest::newRow("eraser") << 15 << int(LT::LayerDensA);
        QTest::newRow("blend") << 16 << int(LT::LayerDensR);
        QTest::newRow("blow") << 17 << int(LT::LayerU);
        QTest::newRow("wet") << 18 << int(LT::LayerMass);
        QTest::newRow("dry") << 19 << int(LT::LayerMass);
    }
    void toolBrushesChangeTheirPlanes()
    {
        QFETCH(int, tool);
        QFETCH(int, plane);
        WetHost h(kW, kH);
        h.AddWetLayer();
        h.Refresh();
        h.palette.mBasicColor = ColorAuc(30, 200, 60, 255);
        // Two strokes of different colours go first, so tools that move, blend or erase paint have
        // something to act on.
        h.Stroke(8, line(8, 20, 40, 20, 12));
        h.palette.mBasicColor = ColorAuc(220, 20, 20, 255);
        h.Stroke(7, line(8, 24, 40, 24, 12));
        h.Refresh();
        auto const before = planes_of(*h.engine);
        size_t const n = size_t(h.engine->mGridWidth) * h.engine->mGridHeight;
        // index is the plane's position in kPlaneTypes, used to pick its block of n values in the
        // planes_of output.
        size_t const index = size_t(std::find(std::begin(FluidGridPlanes::kPlaneTypes),
                                              std::end(FluidGridPlanes::kPlaneTypes), plane) -
                                    std::begin(FluidGridPlanes::kPlaneTypes));
        int const count = h.actions.GetCount();
        h.Stroke(tool, line(20, 14, 24, 30, 10));
        QCOMPARE(h.actions.GetCount(), count + 1);
        auto const after = planes_of(*h.engine);
        // Passes when any cell of that block differs after the tool stroke.
        QVERIFY(!std::equal(before.begin() + long(index * n), before.begin() + long((index + 1) * n),
                            after.begin() + long(index * n)));
    }
};

// The program's own wait policy for idle team members: the engine's teams run every pass.
int main(int argc, char** argv)
{
    // The wait policy is chosen from the arguments before the application and the tests start.
    ChooseThreadWaitPolicy(argv);
    QCoreApplication app(argc, argv);
    TestActionBrushStrokeFluid test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_action_brush_stroke_fluid.moc"
