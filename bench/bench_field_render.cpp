// One light-field render pass at 1280 x 720 (230 400 sample points) with 4 and 12 fields, nearest and
// bilinear deposits, on one thread and on all cores, in point-field pairs per second. Beside it, in
// the same run, a baseline: a plain loop of the same arithmetic written without any of our machinery,
// one point at a time through the fields, deposits added in place, and on all cores a parallel for
// with atomic additions. It is a baseline, not a bound on what the pass can reach. Both start every
// pass from the same points, taken after warm-up passes have gathered them on the fields' curves, as
// in a render under way.
//
// Each run of ours is paired with the baseline's run of the same case next to it, in rounds
// ("--rounds=N", 3 by default, which goes first alternating), and the figures are medians of the
// rounds. "All cores" follows OMP_NUM_THREADS and the CPUs the process may run on; a run limited to
// one CPU measures one thread only. Idle team members wait as in the application (a short spin, unless
// OMP_WAIT_POLICY, GOMP_SPINCOUNT or KMP_BLOCKTIME is set).
//
// Beside the mean time of a pass the table gives the best single pass of each run (the median over
// the rounds): on a machine shared with other work, a team of all cores often waits for one member
// that the system has put aside, and the best pass shows what the code does when it has the cores.
#include "halvane/register_program.h"
#include "bench_report.h"
#include "common/painter/base/random.h"
#include "common/painter/image/image_one_frame_float.h"
#include "field_pass_peer.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/kestra_render_kernels.h"
#include "halvane/lightfield/random_point_sampler.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <omp.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kWarmUpPasses = 40;

// The points after warm-up passes, in the sampler's groups of four x then four y.
std::vector<float> SettledPoints(KestraFields const& fields)
{
    RandomPointSampler sampler;
    sampler.SetSize(kWidth, kHeight);
    sampler.Fill(kWidth * 0.5f, kHeight * 0.5f);
    ImageOneFrameFloat image(kWidth, kHeight, nullptr);
    KestraRenderKernels kernels;
    for (int i = 0; i < kWarmUpPasses; ++i)
        kernels.RenderPass<false, false, false>(fields, 1.0f, sampler, image);
    return std::vector<float>(sampler.mpPoints, sampler.mpPoints + size_t(sampler.mGroupCount) * 8);
}

int ThreadsOf(benchmark::State const& state)
{
    return int(state.range(2));
}

void SetCounters(benchmark::State& state, size_t points, int fields, double bestSeconds)
{
    state.counters["pairs/s"] =
        benchmark::Counter(double(points) * fields, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["best_ms"] = bestSeconds * 1e3;
}

// Times one pass for the best-pass figure.
template <typename Pass> void TimePass(double& best, Pass&& pass)
{
    const auto start = std::chrono::steady_clock::now();
    pass();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

} // namespace

// Arguments: fields, bilinear (0 nearest, 1 bilinear), threads.
static void BM_FieldPass(benchmark::State& state)
{
    const int n = int(state.range(0));
    const bool bilinear = state.range(1) != 0;
    auto fields = MakeFields(n, kWidth, kHeight);
    const std::vector<float> settled = SettledPoints(*fields);
    RandomPointSampler sampler;
    sampler.SetSize(kWidth, kHeight);
    ImageOneFrameFloat image(kWidth, kHeight, nullptr);
    KestraRenderKernels kernels;
    const int saved = omp_get_max_threads();
    omp_set_dynamic(0);
    omp_set_num_threads(ThreadsOf(state));
    double best = 1e9;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(sampler.mpPoints, settled.data(), settled.size() * sizeof(float));
        state.ResumeTiming();
        TimePass(best, [&] {
            if (bilinear)
                kernels.RenderPass<true, true, false>(*fields, 1.0f, sampler, image);
            else
                kernels.RenderPass<true, false, false>(*fields, 1.0f, sampler, image);
        });
        benchmark::ClobberMemory();
    }
    omp_set_num_threads(saved);
    SetCounters(state, settled.size() / 2, n, best);
}

static void BM_BaselinePass(benchmark::State& state)
{
    const int n = int(state.range(0));
    const bool bilinear = state.range(1) != 0;
    auto fields = MakeFields(n, kWidth, kHeight);
    const std::vector<PlainField> plain = PlainFieldsOf(*fields);
    const std::vector<float> settled = SettledPoints(*fields);
    const long points = long(settled.size() / 2);
    std::vector<float> px(static_cast<size_t>(points)), py(static_cast<size_t>(points));
    std::vector<float> acc(size_t(kWidth + 2) * size_t(kHeight + 2), 0.0f);
    const int threads = ThreadsOf(state);
    const int saved = omp_get_max_threads();
    omp_set_dynamic(0);
    omp_set_num_threads(threads);
    double best = 1e9;
    for (auto _ : state) {
        state.PauseTiming();
        for (long i = 0; i < points; ++i) {
            px[size_t(i)] = settled[size_t(8 * (i / 4) + i % 4)];
            py[size_t(i)] = settled[size_t(8 * (i / 4) + 4 + i % 4)];
        }
        state.ResumeTiming();
        const int s = kWidth + 2, r = kHeight + 2;
        TimePass(best, [&] {
            if (bilinear && threads > 1)
                PlainPass<true, true>(plain, px.data(), py.data(), points, acc.data(), s, r, kWidth, kHeight);
            else if (bilinear)
                PlainPass<true, false>(plain, px.data(), py.data(), points, acc.data(), s, r, kWidth,
                                       kHeight);
            else if (threads > 1)
                PlainPass<false, true>(plain, px.data(), py.data(), points, acc.data(), s, r, kWidth,
                                       kHeight);
            else
                PlainPass<false, false>(plain, px.data(), py.data(), points, acc.data(), s, r, kWidth,
                                        kHeight);
        });
        benchmark::ClobberMemory();
    }
    omp_set_num_threads(saved);
    SetCounters(state, size_t(points), n, best);
}

// Our pass and the baseline must leave the same light, for both deposits, on one thread and on all
// cores.
template <bool Bilinear> static void CheckSameLight()
{
    auto fields = MakeFields(12, kWidth, kHeight);
    const std::vector<float> settled = SettledPoints(*fields);
    const std::vector<PlainField> plain = PlainFieldsOf(*fields);
    const long points = long(settled.size() / 2);
    std::vector<float> px(static_cast<size_t>(points)), py(static_cast<size_t>(points));
    for (long i = 0; i < points; ++i) {
        px[size_t(i)] = settled[size_t(8 * (i / 4) + i % 4)];
        py[size_t(i)] = settled[size_t(8 * (i / 4) + 4 + i % 4)];
    }
    std::vector<float> acc(size_t(kWidth + 2) * size_t(kHeight + 2), 0.0f);
    PlainPass<Bilinear, false>(plain, px.data(), py.data(), points, acc.data(), kWidth + 2, kHeight + 2, kWidth,
                               kHeight);
    const int saved = omp_get_max_threads();
    for (int threads : thread_counts()) {
        omp_set_num_threads(threads);
        RandomPointSampler sampler;
        sampler.SetSize(kWidth, kHeight);
        std::memcpy(sampler.mpPoints, settled.data(), settled.size() * sizeof(float));
        ImageOneFrameFloat image(kWidth, kHeight, nullptr);
        KestraRenderKernels kernels;
        kernels.RenderPass<true, Bilinear, false>(*fields, 1.0f, sampler, image);
        const bool same = std::memcmp(image.mAccumulation.get(), acc.data(), acc.size() * sizeof(float)) == 0;
        std::printf("%s light on %d thread(s) equals the baseline's, bit for bit: %s\n",
                    Bilinear ? "bilinear" : "nearest", threads, same ? "yes" : "NO");
    }
    omp_set_num_threads(saved);
}

static std::string Args(int fields, int bilinear, int threads)
{
    return "/" + std::to_string(fields) + "/" + std::to_string(bilinear) + "/" + std::to_string(threads);
}

static void PrintRatios(MedianTimingsReporter const& t, int rounds)
{
    const int all = all_cores_threads();
    const double points = double(kWidth) * kHeight / 4.0;
    std::printf("\n1280x720, %.0f points; all cores = %d thread%s (OMP_NUM_THREADS and the CPUs this process "
                "may use: %d of the machine's %ld); %s.\n",
                points, all, all == 1 ? "" : "s", omp_get_num_procs(), sysconf(_SC_NPROCESSORS_ONLN),
                wait_policy_in_force().c_str());
    std::printf("Mpairs/s = point-field pairs per second / 1e6, from the mean pass and from the best pass of "
                "each run; medians of %d rounds of pairs.\n"
                "ratio = ours / baseline (throughput); the baseline is a plain loop of the same arithmetic, "
                "not a bound.\n",
                rounds);
    std::printf("%-7s %-9s %-7s %10s %10s %8s   %10s %13s %8s\n", "fields", "deposit", "threads", "ours",
                "baseline", "ratio", "ours best", "baseline best", "ratio");
    const std::vector<int> teams = thread_counts();
    for (int n : {4, 12})
        for (int b : {0, 1}) {
            std::map<int, double> mean[2], best[2]; // [ours, baseline] by team size
            for (int th : teams) {
                const char* names[2] = {"BM_FieldPass", "BM_BaselinePass"};
                for (int w = 0; w < 2; ++w) {
                    const std::string name = names[w] + Args(n, b, th);
                    const double s = t.Seconds(name), sb = t.Counter(name, "best_ms") * 1e-3;
                    mean[w][th] = s > 0 ? points * n / s / 1e6 : 0;
                    best[w][th] = sb > 0 ? points * n / sb / 1e6 : 0;
                }
                if (mean[0][th] <= 0 || mean[1][th] <= 0)
                    continue;
                std::printf("%-7d %-9s %-7d %10.1f %10.1f %8.2f   %10.1f %13.1f %8.2f\n", n,
                            b ? "bilinear" : "nearest", th, mean[0][th], mean[1][th], mean[0][th] / mean[1][th],
                            best[0][th], best[1][th], best[0][th] / best[1][th]);
            }
            if (all > 1 && mean[0][1] > 0 && mean[0][all] > 0 && mean[1][1] > 0 && mean[1][all] > 0)
                std::printf(
                    "%-7d %-9s scaling to %d cores: ours %.2fx (best %.2fx), baseline %.2fx (best %.2fx)\n", n,
                    b ? "bilinear" : "nearest", all, mean[0][all] / mean[0][1], best[0][all] / best[0][1],
                    mean[1][all] / mean[1][1], best[1][all] / best[1][1]);
        }
    CheckSameLight<false>();
    CheckSameLight<true>();
}

int main(int argc, char** argv)
{
    register_program(); // the light-field layer type and painter, as the program has them
    use_application_wait_policy(argv);
    const int rounds = take_rounds_argument(argc, argv, 3);
    all_cores_threads(); // the team size before any run changes it
    for (int round = 0; round < rounds; ++round)
        for (int n : {4, 12})
            for (int b : {0, 1})
                for (int th : thread_counts()) {
                    auto* ours = benchmark::RegisterBenchmark("BM_FieldPass", BM_FieldPass);
                    auto* baseline = benchmark::RegisterBenchmark("BM_BaselinePass", BM_BaselinePass);
                    for (auto* bench : round % 2 ? std::vector<benchmark::internal::Benchmark*>{baseline, ours}
                                                 : std::vector<benchmark::internal::Benchmark*>{ours, baseline})
                        bench->Args({n, b, th})->UseRealTime()->Unit(benchmark::kMillisecond);
                }
    benchmark::Initialize(&argc, argv);
    MedianTimingsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter, rounds);
    return 0;
}
