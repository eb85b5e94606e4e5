// One step of the portable wet-media engine at 1920 x 1080, on one thread and on all cores, for three
// scenes: an idle canvas (nothing wet), a 512 x 512 wet and pigmented region, and the whole canvas
// wet and pigmented. Beside it, in the same run: (a) the plain loops of the same arithmetic on one
// thread (tests/support/fluid_reference.h, the loops the tests hold the engine to), and (b) memcpy
// of the bytes the step touches (the cells of its area times the planes and the image it reads or
// writes) on all cores. Ratios are our throughput over the peer's.
//
// The SIMD engine on the same scenes (its own grid layout), beside (a) the plain loops of its
// vectorised and parallel passes (copy, displacement and demand, normalisation, gather;
// tests/support/fluid_simd_reference.h) on one thread, (b) the portable step, a different model,
// and (c) the memcpy above.
//
// The SIMD paint dab at radius 150 (re-load, pick-up, deposit) on one thread and on all cores,
// beside the plain one-cell-at-a-time loops of its rules on one thread
// (tests/support/paint_dab_simd_reference.h).
//
// Every run starts from the same scene and takes the same steps (frames 1 to kSteps), so both
// sides do the same work. Idle team members wait as in the application.
#include "bench_report.h"
#include "common/painter/base/random.h"
#include "common/painter/fluid/fluid.h"
#include "common/painter/fluid/fluid_engine_cpp.h"
#include "common/painter/image/image.h"
#include "common/painter/fluid/fluid_engine_simd_mp.h"
#include "support/fluid_reference.h"
#include "support/fluid_simd_reference.h"
#include "support/paint_dab_simd_reference.h"
#include "common/painter/core/mouse.h"
#include "common/painter/image/palette.h"
#include "common/painter/wetbrush/brush_osmel_engine_simd_mp.h"
#include "common/painter/wetbrush/brush_osmel_paint_interface.h"
#include "common/painter/wetbrush/brush_osmel_prerend_engine_simd_mp.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <cstdio>
#include <cstring>
#include <memory>
#include <omp.h>
#include <string>
#include <vector>

namespace
{
// The canvas size every scene uses; kSteps is the fixed iteration count of each fluid run, so
// every run takes the same number of steps.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kSteps = 24;
// Planes a wet step reads or writes at every cell of its area, and the image.
constexpr int kTouchedPlanes = 17;

using LT = FluidEngine_LayerType;

// Printed names of the three scenes, indexed by the scene argument 0, 1 and 2 as SceneArea and the
// scene constructors read it.
char const* const kScenes[] = {"idle", "wet512", "wetall"};

// Uniform value in [lo, hi] from rand15. Because each scene calls srand15(7) before filling, every
// scene object gets the same values. For example, rand15 at half of RAND15_MAX gives frand(0.5f,
// 5.0f) of about 2.75.
float frand(float lo, float hi)
{
    return lo + (hi - lo) * float(rand15()) / float(RAND15_MAX);
}

// Cells to fill in the portable engine's grid, with inclusive bounds; the canvas starts at (4, 4)
// there. Scene 1 spans x 704 to 1215 and y 284 to 795, 512 cells each way. Any other value gives
// the whole canvas, 4 to 1923 by 4 to 1083. Scene 0 never fills, and BM_Memcpy takes an empty box
// for it instead.
BoundingBox<int> SceneArea(int scene)
{
    if (scene == 1)
        return BoundingBox<int>(4 + 700, 4 + 280, 4 + 700 + 511, 4 + 280 + 511);
    return BoundingBox<int>(4, 4, kWidth + 3, kHeight + 3);
}

// Declaration order matters: front is built first, so front.mParams exists when engine takes its
// address, and engine exists before image is stepped into.
struct Scene
{
    Fluid front;
    FluidEngineCPP engine{kWidth, kHeight, &front.mParams};
    Image image{kWidth, kHeight};

    // Setup runs outside the timed loop. Init, the seeded fill of layer 1 of each plane, then
    // frame 0 (and frame 1 for idle) leave the engine ready for the timed steps, which start at
    // frame 2.
    explicit Scene(int scene)
    {
        engine.Init();
        if (scene > 0) {
            const BoundingBox<int> a = SceneArea(scene);
            srand15(7);
            // Layer 1 of each float plane. The flow plane is read as int here and set to 200,
            // where the SIMD engine stores the same flow as the float 200/255.
            auto F = [&](LT::Enum t) { return static_cast<float*>(engine.GetLayer(t, 1)); };
            int* flow = static_cast<int*>(engine.GetLayer(LT::LayerFlow, 1));
            for (int y = a.y0; y <= a.y1; ++y)
                for (int x = a.x0; x <= a.x1; ++x) {
                    // Row-major index with mGridWidth as the row pitch, so the border columns of
                    // the grid are skipped.
                    const int64_t i = int64_t(y) * engine.mGridWidth + x;
                    F(LT::LayerMass)[i] = frand(0.5f, 5.0f);
                    F(LT::LayerU)[i] = frand(-0.5f, 0.5f);
                    F(LT::LayerV)[i] = frand(-0.5f, 0.5f);
                    F(LT::LayerPaper)[i] = frand(0.3f, 0.9f);
                    flow[i] = 200;
                    F(LT::LayerDensA)[i] = frand(10.0f, 2000.0f);
                    F(LT::LayerDensR)[i] = frand(0, 255);
                    F(LT::LayerDensG)[i] = frand(0, 255);
                    F(LT::LayerDensB)[i] = frand(0, 255);
                    F(LT::LayerMidA)[i] = frand(0.0f, 1000.0f);
                    F(LT::LayerMidR)[i] = frand(0, 255);
                }
        }
        engine.Step(0, &image);
        if (scene == 0)
            engine.Step(1, &image); // the first pass after frame 0 still looks at the interior
    }
};

// The same scene in the SIMD engine. The seed, the value ranges and the fill order are the same as
// in Scene, so both engines start from the same canvas values. This engine always runs frames 0
// and 1 before timing.
struct SimdScene
{
    Fluid front;
    FluidEngineSimdMP engine{kWidth, kHeight, &front.mParams};
    Image image{kWidth, kHeight};

    explicit SimdScene(int scene)
    {
        engine.Init();
        if (scene > 0) {
            BoundingBox<int> a = SceneArea(scene);
            // The same canvas cells in this engine's grid.
            a = BoundingBox<int>(a.x0 - 4 + 16, a.y0 - 4 + 1, a.x1 - 4 + 16, a.y1 - 4 + 1);
            srand15(7);
            auto F = [&](LT::Enum t) { return static_cast<float*>(engine.GetLayer(t, 1)); };
            int* map = static_cast<int*>(engine.GetLayer(LT::LayerChangeMap, 1));
            for (int y = a.y0; y <= a.y1; ++y)
                for (int x = a.x0; x <= a.x1; ++x) {
                    const int64_t i = int64_t(y) * engine.mGridWidth + x;
                    F(LT::LayerMass)[i] = frand(0.5f, 5.0f);
                    F(LT::LayerU)[i] = frand(-0.5f, 0.5f);
                    F(LT::LayerV)[i] = frand(-0.5f, 0.5f);
                    F(LT::LayerPaper)[i] = frand(0.3f, 0.9f);
                    F(LT::LayerFlow)[i] = 200.0f / 255.0f;
                    F(LT::LayerDensA)[i] = frand(10.0f, 2000.0f);
                    F(LT::LayerDensR)[i] = frand(0, 255);
                    F(LT::LayerDensG)[i] = frand(0, 255);
                    F(LT::LayerDensB)[i] = frand(0, 255);
                    F(LT::LayerMidA)[i] = frand(0.0f, 1000.0f);
                    F(LT::LayerMidR)[i] = frand(0, 255);
                    // Marks each filled cell in the change map, as MarkScene does for the passes
                    // benchmarks.
                    map[i] = 1;
                }
        }
        engine.Step(0, &image);
        engine.Step(1, &image);
    }
};

// The team size is set before the scene is built, so the setup steps run on the same team as the
// timed ones. Frames continue from 2 after the constructor's frames 0 and 1.
void BM_Simd(benchmark::State& state)
{
    omp_set_num_threads(int(state.range(1)));
    auto s = std::make_unique<SimdScene>(int(state.range(0)));
    int frame = 2;
    for (auto _ : state)
        s->engine.Step(frame++, &s->image);
}

// The scene's cells marked as a step's change map marks them, the render box over the canvas.
void MarkScene(FluidEngineSimdMP& e, int scene)
{
    // The passes cover the whole canvas rectangle. For idle nothing more is marked, and the passes
    // run over whatever the constructor's steps left.
    e.mRenderBox = e.mCanvasRect;
    if (scene == 0)
        return;
    const BoundingBox<int> a = SceneArea(scene);
    int* map = static_cast<int*>(e.GetLayer(LT::LayerChangeMap, 1));
    for (int y = a.y0 - 4 + 1; y <= a.y1 - 4 + 1; ++y)
        for (int x = a.x0 - 4 + 16; x <= a.x1 - 4 + 16; ++x)
            map[int64_t(y) * e.mGridWidth + x] = 1;
}

// The vectorised and parallel passes alone, on the render box the scene's steps reach.
void BM_SimdPasses(benchmark::State& state)
{
    omp_set_num_threads(int(state.range(1)));
    auto s = std::make_unique<SimdScene>(int(state.range(0)));
    FluidEngineSimdMP& e = s->engine;
    MarkScene(e, int(state.range(0)));
    for (auto _ : state) {
        e.CopyVelocity();
        e.AddVectDensity_Impl<1>();
        e.AddVectDensity_Impl<2>();
        e.AddVectDensity_Impl<3>();
    }
}

// The reference counterparts of the same four passes, in the same order, on one thread over the
// same marked scene.
void BM_SimdPassesPlain(benchmark::State& state)
{
    omp_set_num_threads(1);
    auto s = std::make_unique<SimdScene>(int(state.range(0)));
    FluidEngineSimdMP& e = s->engine;
    MarkScene(e, int(state.range(0)));
    for (auto _ : state) {
        fluid_simd_reference::CopyVelocity(e);
        fluid_simd_reference::Stage1(e);
        fluid_simd_reference::Stage2(e);
        fluid_simd_reference::Stage3(e);
    }
}

// The portable step on the given team, starting at frame 2 as in BM_Simd.
void BM_Ours(benchmark::State& state)
{
    const int scene = int(state.range(0));
    omp_set_num_threads(int(state.range(1)));
    auto s = std::make_unique<Scene>(scene);
    int frame = 2;
    for (auto _ : state)
        s->engine.Step(frame++, &s->image);
    // Reports the team size in force after the run, so the table shows the thread count each row
    // actually asked for.
    state.counters["threads"] = omp_get_max_threads();
}

// The plain loops run on one thread whatever the argument. FluidReference copies the engine's
// state after the two setup steps. Its parameters point at a separate default Fluid, not at the
// scene's front.
void BM_Plain(benchmark::State& state)
{
    const int scene = int(state.range(0));
    omp_set_num_threads(1);
    auto s = std::make_unique<Scene>(scene);
    Fluid params;
    FluidReference ref;
    ref.From(s->engine);
    ref.p = &params.mParams;
    int frame = 2;
    for (auto _ : state) {
        ref.Simulate(frame++);
        // Writes into the scene's image with row pitch kWidth, so it does the same drawing work as
        // the engine's step.
        ref.Draw(s->image.GetColors(), kWidth);
    }
}

// The memcpy peer: the bytes a step touches are the area's cells times 4 bytes times
// kTouchedPlanes. A 512 x 512 area gives 512 * 512 * 4 * 17 = 17,825,792 bytes. The max with 64
// keeps both buffers non-empty for the idle scene's empty box.
void BM_Memcpy(benchmark::State& state)
{
    const int scene = int(state.range(0));
    omp_set_num_threads(int(state.range(1)));
    const BoundingBox<int> a = scene == 0 ? BoundingBox<int>() : SceneArea(scene);
    const size_t bytes = size_t(a.GetWidth()) * size_t(a.GetHeight()) * 4 * kTouchedPlanes;
    std::vector<unsigned char> from(std::max<size_t>(bytes, 64), 1), to(std::max<size_t>(bytes, 64), 0);
    for (auto _ : state) {
        // The copy is split into 1 MiB chunks spread statically over the team, and min() shortens
        // the last chunk. 17,825,792 bytes is exactly 17 chunks.
        const int64_t chunk = 1 << 20;
        const int64_t n = int64_t(bytes);
#pragma omp parallel for schedule(static)
        for (int64_t o = 0; o < n; o += chunk)
            std::memcpy(to.data() + o, from.data() + o, size_t(std::min(chunk, n - o)));
        // Keeps the copies from being removed as dead stores.
        benchmark::DoNotOptimize(to.data());
    }
}

// A dab of radius 150 in the middle of the wet canvas, its stamp a rendered textured dab.
constexpr float kDabRadius = 150.0f;
// The dab runs on the wet-all SIMD scene. The scene and prerend are declared before engine, which
// takes pointers to both, and mouse and palette before brush, which takes pointers to them.
struct DabScene
{
    SimdScene scene{2};
    BrushOsmelPrerendEngineSimdMP prerend;
    Mouse mouse;
    Palette palette;
    BrushOsmelPaintAcrylic brush{&mouse, kWidth, kHeight, &palette};
    BrushOsmelPaintEngineSimdMP engine{&scene.engine, &prerend};
    paint_dab_simd_reference::Dab dab{};

    // The stamp shape and textured dab are rendered once here, outside timing. The three colour
    // state planes are set to 120 over kPlaneCells each, and structToBrush is set on the scene's
    // own parameters, which the engine reads.
    DabScene()
    {
        prerend.Init();
        prerend.RenderShape(kDabRadius, 2.0f);
        prerend.RenderTexturedDab(kDabRadius, 0.8f, 8);
        brush.InitInterfaceParameters();
        brush.InitPaintParameters();
        engine.mpBrush = &brush;
        scene.front.mParams.structToBrush = 0.3f;
        for (int c = 0; c < 3; ++c)
            std::fill(engine.GetStatePlane(c, nullptr, nullptr),
                      engine.GetStatePlane(c, nullptr, nullptr) + BrushOsmelPrerendEngine::kPlaneCells, 120.0f);
        // The centre (976, 541) in the SIMD grid is the canvas centre, (960, 540) moved by the
        // grid's (16, 1) offset. The colour matches the one Draw passes.
        dab = {16 + kWidth / 2, 1 + kHeight / 2, kDabRadius, {90.0f, 180.0f, 30.0f}, 0.3f, 0.6f, 0.8f, 0.7f,
               brush.ReadMidRatio()};
    }
    // Passes the dab's own position, radius and ratios, so Draw and DrawPlain do the same dab.
    // Repeated calls keep adding to the same canvas and state planes.
    void Draw()
    {
        ColorAucPremultiplied c;
        c.r = 90;
        c.g = 180;
        c.b = 30;
        c.a = 255;
        engine.Draw(dab.x, dab.y, c, MousePosBuffer(), dab.radius, false, dab.mixRatio, dab.pickRatio, dab.opacity,
                    dab.addWater, 0.0f, 0.0f);
    }
    // Reload, pick-up and deposit run in this order over the engine's own state planes and the
    // prerendered amount plane, so the plain loops read and write the same buffers as Draw.
    void DrawPlain()
    {
        float* const cols[3] = {engine.GetStatePlane(0, nullptr, nullptr), engine.GetStatePlane(1, nullptr, nullptr),
                                engine.GetStatePlane(2, nullptr, nullptr)};
        paint_dab_simd_reference::ReLoad(cols, dab);
        paint_dab_simd_reference::PickUp(scene.engine, cols, dab);
        paint_dab_simd_reference::Deposit(scene.engine, prerend.GetAmountPlane(), cols, dab);
    }
};

void BM_SimdDab(benchmark::State& state)
{
    omp_set_num_threads(int(state.range(0)));
    auto s = std::make_unique<DabScene>();
    for (auto _ : state)
        s->Draw();
}

void BM_SimdDabPlain(benchmark::State& state)
{
    omp_set_num_threads(1);
    auto s = std::make_unique<DabScene>();
    for (auto _ : state)
        s->DrawPlain();
}

} // namespace

// The wait policy is applied before any parallel region runs. Qt's test mode keeps any standard
// paths used during setup apart from the user's own.
int main(int argc, char** argv)
{
    use_application_wait_policy(argv);
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const std::vector<int> teams = thread_counts();
    // Read before any benchmark changes the team size. The memcpy peer only runs at this size.
    const int all = all_cores_threads();
    for (int scene = 0; scene < 3; ++scene) {
        // Fixed iteration counts make each run step frames 2 to kSteps + 1, the same work on both
        // sides of each ratio.
        for (int threads : teams)
            benchmark::RegisterBenchmark("BM_Ours", BM_Ours)
                ->Args({scene, threads})
                ->Iterations(kSteps)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        for (int threads : teams) {
            benchmark::RegisterBenchmark("BM_Simd", BM_Simd)
                ->Args({scene, threads})
                ->Iterations(kSteps)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark("BM_SimdPasses", BM_SimdPasses)
                ->Args({scene, threads})
                ->Iterations(kSteps)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
        benchmark::RegisterBenchmark("BM_SimdPassesPlain", BM_SimdPassesPlain)
            ->Args({scene})
            ->Iterations(kSteps)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark("BM_Plain", BM_Plain)
            ->Args({scene})
            ->Iterations(kSteps)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark("BM_Memcpy", BM_Memcpy)
            ->Args({scene, all})
            ->Iterations(kSteps)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    // 200 dabs per run for both the SIMD dab and its plain loops.
    for (int threads : teams)
        benchmark::RegisterBenchmark("BM_SimdDab", BM_SimdDab)
            ->Args({threads})
            ->Iterations(200)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    benchmark::RegisterBenchmark("BM_SimdDabPlain", BM_SimdDabPlain)
        ->Iterations(200)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    // Results are later looked up by name, which is the registered name plus its arguments joined
    // with "/", such as "BM_Ours/1/8".
    MedianTimingsReporter r;
    benchmark::RunSpecifiedBenchmarks(&r);
    {
        std::printf("\nOne step at %d x %d; %s; all cores = %d threads\n", kWidth, kHeight,
                    wait_policy_in_force().c_str(), all);
        std::printf("ratio = our throughput / the peer's\n");
        for (int scene = 0; scene < 3; ++scene) {
            const std::string s = std::to_string(scene);
            const double one = r.Seconds("BM_Ours/" + s + "/1");
            const double many = r.Seconds("BM_Ours/" + s + "/" + std::to_string(all));
            const double plain = r.Seconds("BM_Plain/" + s);
            const double copy = r.Seconds("BM_Memcpy/" + s + "/" + std::to_string(all));
            std::printf("%-7s ours 1 thread %9.4f ms, all cores %9.4f ms | plain loop %9.4f ms, memcpy %9.4f ms\n",
                        kScenes[scene], one * 1e3, many * 1e3, plain * 1e3, copy * 1e3);
            std::printf("        1 thread / plain loop %.2f; all cores / memcpy %.2f; all cores / 1 thread %.2f; "
                        "all cores in a 33 ms frame: %s\n",
                        speed_ratio(one, plain), speed_ratio(many, copy), speed_ratio(many, one),
                        many > 0 && many < 0.033 ? "yes" : "no");
        }
        std::printf("\nSIMD engine (its own model; the portable step is a different model)\n");
        for (int scene = 0; scene < 3; ++scene) {
            const std::string s = std::to_string(scene);
            const std::string t1 = "/1", tn = "/" + std::to_string(all);
            const double one = r.Seconds("BM_Simd/" + s + t1), many = r.Seconds("BM_Simd/" + s + tn);
            const double pOne = r.Seconds("BM_SimdPasses/" + s + t1), pMany = r.Seconds("BM_SimdPasses/" + s + tn);
            const double plain = r.Seconds("BM_SimdPassesPlain/" + s);
            // The portable step on one thread, set beside the SIMD step on one thread although the
            // two engines are different models.
            const double portable = r.Seconds("BM_Ours/" + s + t1);
            const double copy = r.Seconds("BM_Memcpy/" + s + tn);
            std::printf("%-7s step 1 thread %9.4f ms, all cores %9.4f ms | passes 1 thread %9.4f ms, all cores "
                        "%9.4f ms, plain loops %9.4f ms\n",
                        kScenes[scene], one * 1e3, many * 1e3, pOne * 1e3, pMany * 1e3, plain * 1e3);
            std::printf("        passes 1 thread / plain loops %.2f; step 1 thread / portable step 1 thread %.2f; "
                        "step all cores / memcpy %.2f\n",
                        speed_ratio(pOne, plain), speed_ratio(one, portable), speed_ratio(many, copy));
        }
        // The dab figures: one thread and all cores, each set against the single-thread plain
        // loops.
        const double dOne = r.Seconds("BM_SimdDab/1");
        const double dMany = r.Seconds("BM_SimdDab/" + std::to_string(all));
        const double dPlain = r.Seconds("BM_SimdDabPlain");
        std::printf("\nSIMD paint dab, radius %.0f: 1 thread %.4f ms, all cores %.4f ms | plain loops %.4f ms\n",
                    double(kDabRadius), dOne * 1e3, dMany * 1e3, dPlain * 1e3);
        std::printf("        1 thread / plain loops %.2f; all cores / plain loops %.2f\n", speed_ratio(dOne, dPlain),
                    speed_ratio(dMany, dPlain));
    }
    return 0;
}
