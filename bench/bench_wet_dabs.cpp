// Wet-media dabs and the undo snapshot, beside memcpy of the same bytes in the same run:
//  - one paint dab (the acrylic paint engine's Draw, from accumulated amount and water planes) at
//    radius 30 and 150 on one thread, beside memcpy of the planes its box touches on one thread;
//  - the snapshot refresh at a stroke end (FluidGridBuffer::CopyFrom, 13 planes of a 4096 x 4096
//    grid) on all cores, beside memcpy of the same bytes on all cores.
// Ratios are our throughput over memcpy's. The bytes a stroke end copies are printed.
#include "bench_report.h"
#include "common/painter/fluid/fluid.h"
#include "common/painter/fluid/fluid_engine_cpp.h"
#include "common/painter/wetbrush/action_brush_stroke_fluid.h"
#include "support/wet_host.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <cstdio>
#include <cstring>
#include <memory>
#include <omp.h>
#include <vector>

namespace
{
using LT = FluidEngine_LayerType;
using P = BrushOsmelPrerendEngine;

// Planes a paint dab reads or writes at every cell of its box: 14 of the grid, 3 loaded colour
// planes and the amount and water planes.
constexpr int kDabPlanes = 19;
// The refresh grid's side: 4096 x 4096 is 16,777,216 cells, so if a plane holds just those cells,
// 13 planes at 4 bytes a cell come to about 872.4 MB, the figure main prints from mPlaneSize.
constexpr int kRefreshSide = 4096;

// Sets up the one paint dab that BM_Dab repeats. It holds a 1024 x 1024 wet host with one wet
// layer, and fills the brush's prerendered amount and water over the (2r+1) x (2r+1) box around
// the dab and the density and mass layers over the whole plane. The dab lands at (516, 516) and
// the last dab is put 3 cells to its left, so Draw sees a short move along x.
struct DabScene
{
    WetHost host{1024, 1024};
    BrushOsmelPaintInterface* brush;
    int x = 512 + 4;
    int y = 512 + 4;

    explicit DabScene(int r)
    {
        host.AddWetLayer();
        brush = host.As<BrushOsmelPaintInterface>(8);
        brush->mLastDabX = x - 3;
        brush->mLastDabY = y;
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) {
                // The amount stays between 0.01 and 0.0163, since the masked term runs 0..63 even
                // for negative dy; at dx = 3, dy = 1 it is 0.01 + 0.0001 * 10 = 0.011.
                host.prerend.GetAmountPlane()[P::Index(dx, dy)] = 0.01f + 0.0001f * float((dx * dx + dy) & 63);
                host.prerend.GetWaterPlane()[P::Index(dx, dy)] = 0.002f;
            }
        // Density cycles through 0..1499 along the flat index and mass is 0.5 everywhere, so the
        // dab reads varied data over the whole plane.
        auto* dens = static_cast<float*>(host.engine->GetLayer(LT::LayerDensA, 1));
        auto* mass = static_cast<float*>(host.engine->GetLayer(LT::LayerMass, 1));
        for (int64_t i = 0; i < host.engine->mPlaneSize; ++i) {
            dens[i] = float(i % 1500);
            mass[i] = 0.5f;
        }
    }
};

void BM_Dab(benchmark::State& state)
{
    int const r = int(state.range(0));
    omp_set_num_threads(1);
    DabScene scene(r);
    int* o = scene.host.engine->mDabOffsets;
    for (auto _ : state) {
        // The box offsets are written again before every timed Draw, so each iteration starts from
        // the same -r..r box whatever the previous Draw left in them.
        o[0] = -r, o[1] = r, o[2] = -r, o[3] = r;
        scene.brush->mpPaintEngine->Draw(scene.x, scene.y, ColorAucPremultiplied(120, 80, 40, 255),
                                         *scene.brush->mpPoints, float(r), false, 0.998f, 0.0f, 0.75f, 0.0f, 0.0f,
                                         0.0f);
    }
}

// For each of the 19 planes, copies the 2r+1 floats of each of the box's 2r+1 rows, with rows 1032
// floats apart as in a plane wider than the box. At r = 30 that is 1,159 copies of 244 bytes, and
// at r = 150 it is 5,719 copies of 1,204 bytes.
void BM_DabMemcpy(benchmark::State& state)
{
    int const r = int(state.range(0));
    int const side = 2 * r + 1;
    int const stride = 1032;
    std::vector<float> from(size_t(kDabPlanes) * stride * side, 1.0f), to(from.size());
    for (auto _ : state) {
        for (int p = 0; p < kDabPlanes; ++p)
            for (int row = 0; row < side; ++row) {
                size_t const at = (size_t(p) * side + size_t(row)) * stride;
                std::memcpy(to.data() + at, from.data() + at, size_t(side) * 4);
            }
        // Keeps the compiler from dropping copies whose destination is never read.
        benchmark::DoNotOptimize(to.data());
    }
}

struct RefreshScene
{
    // front is declared before engine because engine's initialiser takes the address of front's
    // parameters, and members are built in declaration order.
    Fluid front;
    FluidEngineCPP engine{kRefreshSide, kRefreshSide, &front.mParams};
    FluidGridBuffer buffer;
    RefreshScene()
    {
        // The copy made here fills the buffer before any timed run, so BM_RefreshMemcpy writes
        // into planes the buffer already holds.
        engine.Init();
        buffer.CopyFrom(engine);
    }
};

// One scene, built on the first call and kept for the program's life, serves both refresh
// benchmarks and the report, so the grid is built once and outside every timed loop.
RefreshScene& refresh_scene()
{
    static RefreshScene scene;
    return scene;
}

void BM_Refresh(benchmark::State& state)
{
    omp_set_num_threads(int(state.range(0)));
    RefreshScene& s = refresh_scene();
    for (auto _ : state)
        s.buffer.CopyFrom(s.engine);
}

void BM_RefreshMemcpy(benchmark::State& state)
{
    omp_set_num_threads(int(state.range(0)));
    RefreshScene& s = refresh_scene();
    size_t const cells = size_t(s.engine.mPlaneSize);
    // Each plane is cut into 64 blocks and job = plane * 64 + block, so kCount planes give kCount
    // * 64 jobs (832 for 13) that static scheduling shares out.
    constexpr int kBlocks = 64;
    for (auto _ : state) {
#pragma omp parallel for schedule(static)
        for (int job = 0; job < FluidGridPlanes::kCount * kBlocks; ++job) {
            int const p = job / kBlocks;
            int const b = job % kBlocks;
            // Multiplying before dividing makes consecutive blocks meet exactly and the last one
            // end at cells, even when cells is not a multiple of 64. For 16,777,216 cells each
            // block is 262,144 cells.
            size_t const begin = cells * size_t(b) / kBlocks;
            size_t const end = cells * size_t(b + 1) / kBlocks;
            auto const* from = static_cast<uint32_t const*>(
                s.engine.GetLayer(LT::Enum(FluidGridPlanes::kPlaneTypes[p]), 0));
            std::memcpy(s.buffer.mpPlanes->mPlanes[size_t(p)].get() + begin, from + begin, (end - begin) * 4);
        }
        benchmark::DoNotOptimize(s.buffer.mpPlanes.get());
    }
}

} // namespace

// Registers the dab pair at radius 30 and 150 and the refresh pair at the all-cores thread count,
// then prints each result beside its memcpy peer. The lookups rely on reported names being the
// registered name, a slash and the argument, as in BM_Dab/30.
int main(int argc, char** argv)
{
    use_application_wait_policy(argv);
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    int const all = all_cores_threads();
    for (int r : {30, 150}) {
        benchmark::RegisterBenchmark("BM_Dab", BM_Dab)->Arg(r)->Unit(benchmark::kMicrosecond)->UseRealTime();
        benchmark::RegisterBenchmark("BM_DabMemcpy", BM_DabMemcpy)->Arg(r)->Unit(benchmark::kMicrosecond)->UseRealTime();
    }
    benchmark::RegisterBenchmark("BM_Refresh", BM_Refresh)->Arg(all)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_RefreshMemcpy", BM_RefreshMemcpy)
        ->Arg(all)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    return run_benchmarks(argc, argv, [all](TimingsReporter const& r) {
        std::printf("\n%s; all cores = %d threads; ratio = our throughput / memcpy's\n", wait_policy_in_force().c_str(),
                    all);
        for (int radius : {30, 150}) {
            std::string const a = std::to_string(radius);
            double const ours = r.Seconds("BM_Dab/" + a);
            double const peer = r.Seconds("BM_DabMemcpy/" + a);
            std::printf("paint dab r=%-3d 1 thread: %9.2f us, memcpy of %d planes of its box %9.2f us, ratio %.2f\n",
                        radius, ours * 1e6, kDabPlanes, peer * 1e6, speed_ratio(ours, peer));
        }
        RefreshScene& s = refresh_scene();
        // The bytes one refresh moves: cells per plane times 4 bytes times the planes copied.
        double const bytes = double(s.engine.mPlaneSize) * 4.0 * FluidGridPlanes::kCount;
        double const ours = r.Seconds("BM_Refresh/" + std::to_string(all));
        double const peer = r.Seconds("BM_RefreshMemcpy/" + std::to_string(all));
        std::printf("snapshot refresh %dx%d grid, all cores: %9.2f ms, memcpy %9.2f ms, ratio %.2f\n",
                    s.engine.mGridWidth, s.engine.mGridHeight, ours * 1e3, peer * 1e3, speed_ratio(ours, peer));
        std::printf("a stroke end copies %.1f MB into the snapshot (13 planes x 4 bytes a cell), plus 52 bytes a "
                    "cell of the stroke's rectangle into its undo step\n",
                    bytes / 1e6);
    });
}
