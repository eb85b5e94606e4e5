// Small and large work on teams of 1, 2 and 8 threads, on a machine left to this program and with a
// background load of one busy thread per core that this program starts and stops around each run:
// a light-field render pass (4 fields, nearest deposits, 1280 x 720 canvas) over a few to all of its
// points, and a NORMAL blend of a square box of pixels. Beside ours, in the same run, the peers of
// bench_field_render and bench_mix_image: the plain loop of the pass, a parallel for with atomic
// additions whenever it has more than one thread, and pixman's OVER on bands of rows, one band per
// thread of the team. Neither peer ever runs small work on fewer threads than it is given.
//
// Teams wait as the program makes them wait (ChooseThreadWaitPolicy, called first thing in main)
// unless OMP_WAIT_POLICY or GOMP_SPINCOUNT is set: GOMP_SPINCOUNT=300000 gives the runtime's own
// default, OMP_WAIT_POLICY=passive no spinning at all.
#include "halvane/register_program.h"
#include "bench_report.h"
#include "pixman_images.h"
#include "common/painter/base/static_block.h"
#include "common/painter/base/thread_wait_policy.h"
#include "common/painter/image/color_mix_mode.h"
#include "common/painter/image/image.h"
#include "common/painter/image/image_one_frame_float.h"
#include "field_pass_peer.h"
#include "halvane/lightfield/kestra_render_kernels.h"
#include "halvane/lightfield/random_point_sampler.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <omp.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int kCanvasWidth = 1280;
constexpr int kCanvasHeight = 720;
constexpr int kFields = 4;
constexpr int kImageWidth = 1920;
constexpr int kImageHeight = 1080;
const int kTeams[] = {1, 2, 8};
const int kPoints[] = {4, 1024, 16384, 230400};
const int kBoxSides[] = {16, 64, 256, 1024};
// A load thread stops by itself after this long, whatever happens to the run it serves.
constexpr auto kLoadLimit = std::chrono::seconds(60);

// One busy thread per processor, for as long as the object lives (and never past kLoadLimit).
class BusyLoad
{
public:
    BusyLoad()
    {
        const auto deadline = std::chrono::steady_clock::now() + kLoadLimit;
        const int n = std::max(omp_get_num_procs(), 1);
        for (int i = 0; i < n; ++i)
            mThreads.emplace_back([this, deadline] {
                volatile double x = 1.0;
                while (!mStop.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < deadline)
                    for (int k = 0; k < 20000; ++k)
                        x = x * 1.0000001 + 1e-9;
            });
    }
    ~BusyLoad()
    {
        mStop = true;
        for (std::thread& t : mThreads)
            t.join();
    }
    BusyLoad(BusyLoad const&) = delete;
    BusyLoad& operator=(BusyLoad const&) = delete;

private:
    std::atomic<bool> mStop{false};
    std::vector<std::thread> mThreads;
};

// The team size for the run, put back afterwards; the load when the run asks for it.
class RunSetting
{
public:
    RunSetting(int threads, bool loaded)
        : mSaved(omp_get_max_threads())
    {
        omp_set_dynamic(0);
        omp_set_num_threads(threads);
        if (loaded)
            mLoad = std::make_unique<BusyLoad>();
    }
    ~RunSetting() { omp_set_num_threads(mSaved); }

private:
    int mSaved;
    std::unique_ptr<BusyLoad> mLoad;
};

// Points after warm-up passes have gathered them on the fields' curves, as in a render under way.
struct Scene
{
    std::unique_ptr<KestraFields> fields = MakeFields(kFields, kCanvasWidth, kCanvasHeight);
    std::vector<float> settled;

    Scene()
    {
        RandomPointSampler sampler;
        sampler.SetSize(kCanvasWidth, kCanvasHeight);
        sampler.Fill(kCanvasWidth * 0.5f, kCanvasHeight * 0.5f);
        ImageOneFrameFloat image(kCanvasWidth, kCanvasHeight, nullptr);
        KestraRenderKernels kernels;
        for (int i = 0; i < 20; ++i)
            kernels.RenderPass<false, false, false>(*fields, 1.0f, sampler, image);
        settled.assign(sampler.mpPoints, sampler.mpPoints + size_t(sampler.mGroupCount) * 8);
    }
};

Scene& SharedScene()
{
    static Scene scene;
    return scene;
}

void BM_OursPass(benchmark::State& state, int points, int threads, bool loaded)
{
    Scene& scene = SharedScene();
    RandomPointSampler sampler;
    sampler.SetCount(points);
    std::copy(scene.settled.begin(), scene.settled.begin() + size_t(sampler.mGroupCount) * 8,
              sampler.mpPoints);
    ImageOneFrameFloat image(kCanvasWidth, kCanvasHeight, nullptr);
    KestraRenderKernels kernels;
    RunSetting setting(threads, loaded);
    for (auto _ : state) {
        kernels.RenderPass<true, false, false>(*scene.fields, 1.0f, sampler, image);
        benchmark::ClobberMemory();
    }
}

void BM_PeerPass(benchmark::State& state, int points, int threads, bool loaded)
{
    Scene& scene = SharedScene();
    const std::vector<PlainField> plain = PlainFieldsOf(*scene.fields);
    std::vector<float> px(static_cast<size_t>(points)), py(static_cast<size_t>(points));
    for (size_t i = 0; i < size_t(points); ++i) {
        px[i] = scene.settled[8 * (i / 4) + i % 4];
        py[i] = scene.settled[8 * (i / 4) + 4 + i % 4];
    }
    const int stride = kCanvasWidth + 2, rows = kCanvasHeight + 2;
    std::vector<float> acc(size_t(stride) * size_t(rows), 0.0f);
    RunSetting setting(threads, loaded);
    for (auto _ : state) {
        if (threads > 1)
            PlainPass<false, true>(plain, px.data(), py.data(), points, acc.data(), stride, rows,
                                   kCanvasWidth, kCanvasHeight);
        else
            PlainPass<false, false>(plain, px.data(), py.data(), points, acc.data(), stride, rows,
                                    kCanvasWidth, kCanvasHeight);
        benchmark::ClobberMemory();
    }
}

struct Images : RandomImagePair
{
    Images()
        : RandomImagePair(kImageWidth, kImageHeight)
    {}
};

Images& SharedImages()
{
    static Images images;
    return images;
}

void BM_OursMix(benchmark::State& state, int side, int threads, bool loaded)
{
    Images& im = SharedImages();
    const BoundingBox<int> box(0, 0, side - 1, side - 1);
    RunSetting setting(threads, loaded);
    for (auto _ : state) {
        im.dst.MixImage(&im.src, ColorMixMode::NORMAL, box);
        benchmark::ClobberMemory();
    }
}

void BM_PeerMix(benchmark::State& state, int side, int threads, bool loaded)
{
    Images& im = SharedImages();
    RunSetting setting(threads, loaded);
    for (auto _ : state) {
#pragma omp parallel num_threads(threads)
        {
            const StaticBlock block = static_block(side, omp_get_num_threads(), omp_get_thread_num());
            const int first = int(block.begin);
            const int rows = int(block.end - block.begin);
            if (rows > 0)
                pixman_image_composite32(PIXMAN_OP_OVER, im.pixmanSrc, nullptr, im.pixmanDst, 0, first, 0, 0,
                                         0, first, side, rows);
        }
        benchmark::ClobberMemory();
    }
}

std::string Name(char const* what, int size, int threads, bool loaded)
{
    return std::string(what) + "/" + std::to_string(size) + "/" + std::to_string(threads) +
           (loaded ? "/loaded" : "/idle");
}

void RegisterAll()
{
    for (bool loaded : {false, true})
        for (int threads : kTeams) {
            for (int points : kPoints) {
                benchmark::RegisterBenchmark(Name("ours_pass", points, threads, loaded).c_str(), BM_OursPass,
                                             points, threads, loaded)
                    ->UseRealTime();
                benchmark::RegisterBenchmark(Name("peer_pass", points, threads, loaded).c_str(), BM_PeerPass,
                                             points, threads, loaded)
                    ->UseRealTime();
            }
            for (int side : kBoxSides) {
                benchmark::RegisterBenchmark(Name("ours_mix", side, threads, loaded).c_str(), BM_OursMix,
                                             side, threads, loaded)
                    ->UseRealTime();
                benchmark::RegisterBenchmark(Name("peer_mix", side, threads, loaded).c_str(), BM_PeerMix,
                                             side, threads, loaded)
                    ->UseRealTime();
            }
        }
}

void PrintRow(TimingsReporter const& t, char const* kind, int size, char const* unit, int threads)
{
    std::printf("%-6s %8d %-6s %7d", kind, size, unit, threads);
    for (bool loaded : {false, true}) {
        const double ours = t.Seconds(Name(kind[0] == 'p' ? "ours_pass" : "ours_mix", size, threads, loaded));
        const double peer = t.Seconds(Name(kind[0] == 'p' ? "peer_pass" : "peer_mix", size, threads, loaded));
        std::printf("   %11.1f %11.1f %8.2f", ours * 1e6, peer * 1e6, speed_ratio(ours, peer));
    }
    std::printf("\n");
}

void PrintRatios(TimingsReporter const& t)
{
    char const* policy = std::getenv("OMP_WAIT_POLICY");
    char const* spin = std::getenv("GOMP_SPINCOUNT");
    std::printf(
        "\nWait policy: OMP_WAIT_POLICY=%s GOMP_SPINCOUNT=%s; load: %d busy threads; %d processors.\n",
        policy ? policy : "(unset)", spin ? spin : "(unset)", std::max(omp_get_num_procs(), 1),
        omp_get_num_procs());
    std::printf(
        "Microseconds per pass or blend, ours beside the peer; ratio = our throughput / the peer's.\n");
    std::printf("%-6s %8s %-6s %7s   %11s %11s %8s   %11s %11s %8s\n", "work", "size", "", "threads",
                "idle: ours", "peer", "ratio", "load: ours", "peer", "ratio");
    for (int points : kPoints)
        for (int threads : kTeams)
            PrintRow(t, "pass", points, "points", threads);
    for (int side : kBoxSides)
        for (int threads : kTeams)
            PrintRow(t, "mix", side, "square", threads);
}
} // namespace

int main(int argc, char** argv)
{
    register_program(); // the light-field layer type and painter, as the program has them
    ChooseThreadWaitPolicy(argv);
    RegisterAll();
    // Short runs keep the whole program to a minute or so, unless the command line asks otherwise.
    std::vector<char*> args(argv, argv + argc);
    char minTime[] = "--benchmark_min_time=0.1";
    bool given = false;
    for (char* a : args)
        given = given || std::string(a).rfind("--benchmark_min_time", 0) == 0;
    if (!given)
        args.insert(args.begin() + 1, minTime);
    args.push_back(nullptr);
    return run_benchmarks(int(args.size()) - 1, args.data(), PrintRatios);
}
