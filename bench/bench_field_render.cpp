// One light-field render pass at 1280 x 720 (230 400 sample points) with 4 and 12 fields, nearest and
// bilinear deposits, on one thread and on all cores, in point-field pairs per second. Beside it, in
// the same run, a plain loop of the same arithmetic written without any of our machinery: one point
// at a time through the fields, deposits added in place, and on all cores a parallel for with atomic
// additions. Both start every pass from the same points, taken after warm-up passes have gathered
// them on the fields' curves, as in a render under way.
//
// Beside the mean time of a pass the table gives the best single pass of each run: on a machine
// shared with other work, a team of all cores often waits for one member that the system has put
// aside, and the best pass shows what the code does when it has the cores.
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

// "All cores": the team OpenMP makes when nothing asks otherwise, which follows OMP_NUM_THREADS and
// the CPUs the process may run on. Taken before any run sets its own count.
int AllThreads()
{
    static const int all = omp_get_max_threads();
    return all;
}

int ThreadsOf(benchmark::State const& state)
{
    return state.range(2) == 0 ? AllThreads() : int(state.range(2));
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

// The timings reporter that also keeps each run's best pass.
class FieldReporter : public TimingsReporter
{
public:
    void ReportRuns(std::vector<Run> const& runs) override
    {
        TimingsReporter::ReportRuns(runs);
        for (auto const& r : runs) {
            auto it = r.counters.find("best_ms");
            if (r.run_type != Run::RT_Iteration || it == r.counters.end())
                continue;
            std::string name = r.benchmark_name();
            const std::string suffix = "/real_time";
            if (name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                name.resize(name.size() - suffix.size());
            mBest[name] = it->second.value * 1e-3;
        }
    }

    // Seconds of the named run's best pass; 0 when it did not run.
    double Best(std::string const& name) const
    {
        auto it = mBest.find(name);
        return it == mBest.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> mBest;
};

} // namespace

// Arguments: fields, bilinear (0 nearest, 1 bilinear), threads (0 all cores).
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

static void BM_PlainPass(benchmark::State& state)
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

#define FIELD_PASS_ARGS ArgsProduct({{4, 12}, {0, 1}, {1, 0}})->UseRealTime()->Unit(benchmark::kMillisecond)
BENCHMARK(BM_FieldPass)->FIELD_PASS_ARGS;
BENCHMARK(BM_PlainPass)->FIELD_PASS_ARGS;

// Our pass and the plain loop must agree on the light they leave, on one thread and on all cores.
static void CheckSameLight()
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
    PlainPass<true, false>(plain, px.data(), py.data(), points, acc.data(), kWidth + 2, kHeight + 2, kWidth,
                           kHeight);
    for (int threads : {1, AllThreads()}) {
        omp_set_num_threads(threads);
        RandomPointSampler sampler;
        sampler.SetSize(kWidth, kHeight);
        std::memcpy(sampler.mpPoints, settled.data(), settled.size() * sizeof(float));
        ImageOneFrameFloat image(kWidth, kHeight, nullptr);
        KestraRenderKernels kernels;
        kernels.RenderPass<true, true, false>(*fields, 1.0f, sampler, image);
        const bool same = std::memcmp(image.mAccumulation.get(), acc.data(), acc.size() * sizeof(float)) == 0;
        std::printf("bilinear light on %d thread(s) equals the plain loop's, bit for bit: %s\n", threads,
                    same ? "yes" : "NO");
    }
}

static void PrintRatios(FieldReporter const& t)
{
    const int all = AllThreads();
    const double points = double(kWidth) * kHeight / 4.0;
    std::printf(
        "\n1280x720, %.0f points; all cores = %d threads (OMP_NUM_THREADS or the CPUs this process may "
        "use; %d processors available).\n",
        points, all, omp_get_num_procs());
    std::printf("Mpairs/s = point-field pairs per second / 1e6, from the mean pass and from the best pass of "
                "each run.\n");
    std::printf("%-7s %-9s %-7s %10s %10s %8s   %10s %10s %8s\n", "fields", "deposit", "threads", "ours",
                "plain", "ratio", "ours best", "plain best", "ratio");
    for (int n : {4, 12})
        for (int b : {0, 1}) {
            double mean[2][2] = {}, best[2][2] = {}; // [ours, plain][one thread, all]
            for (int th : {1, 0}) {
                const std::string args =
                    "/" + std::to_string(n) + "/" + std::to_string(b) + "/" + std::to_string(th);
                const int k = th == 1 ? 0 : 1;
                const char* names[2] = {"BM_FieldPass", "BM_PlainPass"};
                for (int w = 0; w < 2; ++w) {
                    const double s = t.Seconds(names[w] + args), sb = t.Best(names[w] + args);
                    mean[w][k] = s > 0 ? points * n / s / 1e6 : 0;
                    best[w][k] = sb > 0 ? points * n / sb / 1e6 : 0;
                }
                if (mean[0][k] <= 0 || mean[1][k] <= 0)
                    continue;
                std::printf("%-7d %-9s %-7s %10.1f %10.1f %8.2f   %10.1f %10.1f %8.2f\n", n,
                            b ? "bilinear" : "nearest", th == 1 ? "1" : "all", mean[0][k], mean[1][k],
                            mean[0][k] / mean[1][k], best[0][k], best[1][k], best[0][k] / best[1][k]);
            }
            if (mean[0][0] > 0 && mean[0][1] > 0 && mean[1][0] > 0 && mean[1][1] > 0)
                std::printf(
                    "%-7d %-9s scaling to %d cores: ours %.2fx (best %.2fx), plain %.2fx (best %.2fx)\n", n,
                    b ? "bilinear" : "nearest", all, mean[0][1] / mean[0][0], best[0][1] / best[0][0],
                    mean[1][1] / mean[1][0], best[1][1] / best[1][0]);
        }
    CheckSameLight();
}

int main(int argc, char** argv)
{
    AllThreads();
    benchmark::Initialize(&argc, argv);
    FieldReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter);
    return 0;
}
