// One light-field render pass at 1280 x 720 (230 400 sample points) with 4 and 12 fields, nearest and
// bilinear deposits, on one thread and on all cores, in point-field pairs per second. Beside it, in
// the same run, a plain loop of the same arithmetic written without any of our machinery: one point
// at a time through the fields, deposits added in place, and on all cores a parallel for with atomic
// additions. Both start every pass from the same points, taken after warm-up passes have gathered
// them on the fields' curves, as in a render under way.
#include "bench_report.h"
#include "common/painter/base/random.h"
#include "common/painter/image/image_one_frame_float.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/kestra_render_kernels.h"
#include "halvane/lightfield/random_point_sampler.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <omp.h>
#include <string>
#include <vector>

namespace
{
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kWarmUpPasses = 40;

// A field set of n fields as a new layer gets them, from a fixed seed.
std::unique_ptr<KestraFields> MakeFields(int n)
{
    auto fields = std::make_unique<KestraFields>();
    srand15(2024);
    const float scale = float(std::sqrt(double(float(kWidth * kHeight) * 2.5e-6f)));
    for (int i = 0; i < KestraFields::kMaxFields; ++i)
        fields->mFields[size_t(i)].Randomize(kWidth, kHeight, 0, scale, i);
    fields->mpParameters->GetInt(KestraFieldsParameterIds::COUNT)->SetValue(n);
    fields->UpdateTargetVars();
    return fields;
}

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
    return state.range(2) == 0 ? omp_get_num_procs() : int(state.range(2));
}

void SetCounters(benchmark::State& state, size_t points, int fields)
{
    state.counters["pairs/s"] =
        benchmark::Counter(double(points) * fields, benchmark::Counter::kIsIterationInvariantRate);
}

// The plain loop: fields as the pass reads them, points as plain arrays.
struct PlainField
{
    float x, y, mass, z, length;
};

std::vector<PlainField> PlainFieldsOf(KestraFields const& fields)
{
    std::vector<PlainField> out;
    for (int p = 0; p < fields.mCount; ++p) {
        KestraField const& f = fields.mFields[size_t(fields.mOrder[size_t(p)])];
        out.push_back({f.mPos.x, f.mPos.y, f.mMass, f.mDistZ, f.mDistLength});
    }
    return out;
}

template <bool Bilinear, bool Atomic>
void PlainPass(std::vector<PlainField> const& fields, float* px, float* py, long n, float* acc, int stride,
               int rows, int width, int height)
{
    const int count = int(fields.size());
    PlainField const* f = fields.data();
#pragma omp parallel for schedule(static) if (Atomic)
    for (long i = 0; i < n; ++i) {
        float x = px[i], y = py[i];
        float sx = 0.0f, sy = 0.0f;
        for (int j = 0; j < count; ++j) {
            const float dx = f[j].x - x, dy = f[j].y - y;
            const float d = dx * dx + dy * dy;
            const float den = d + f[j].z;
            if (d > f[j].length && den != 0.0f) {
                const float k = f[j].mass / den;
                sx = sx + dx * k;
                sy = sy + dy * k;
            }
        }
        x = sx * 1.0f + x;
        y = sy * 1.0f + y;
        px[i] = x;
        py[i] = y;
        if (Bilinear) {
            if (x >= 0.0f && y >= 0.0f && x < float(stride - 1) && y < float(rows - 1)) {
                const int ix = int(x), iy = int(y);
                const float fx = x - float(ix), fy = y - float(iy);
                float* a = acc + ix + iy * stride;
                const float w[4] = {(1.0f - fx) * (1.0f - fy), fx * (1.0f - fy), (1.0f - fx) * fy, fx * fy};
                float* t[4] = {a, a + 1, a + stride, a + stride + 1};
                for (int q = 0; q < 4; ++q) {
                    if (Atomic) {
#pragma omp atomic
                        *t[q] += w[q];
                    } else {
                        *t[q] += w[q];
                    }
                }
            }
        } else if (x >= 0.0f && y >= 0.0f && x < float(width) && y < float(height)) {
            float* a = acc + int(x) + int(y) * stride;
            if (Atomic) {
#pragma omp atomic
                *a += 1.0f;
            } else {
                *a += 1.0f;
            }
        }
    }
}
} // namespace

// Arguments: fields, bilinear (0 nearest, 1 bilinear), threads (0 all cores).
static void BM_FieldPass(benchmark::State& state)
{
    const int n = int(state.range(0));
    const bool bilinear = state.range(1) != 0;
    auto fields = MakeFields(n);
    const std::vector<float> settled = SettledPoints(*fields);
    RandomPointSampler sampler;
    sampler.SetSize(kWidth, kHeight);
    ImageOneFrameFloat image(kWidth, kHeight, nullptr);
    KestraRenderKernels kernels;
    const int saved = omp_get_max_threads();
    omp_set_dynamic(0);
    omp_set_num_threads(ThreadsOf(state));
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(sampler.mpPoints, settled.data(), settled.size() * sizeof(float));
        state.ResumeTiming();
        if (bilinear)
            kernels.RenderPass<true, true, false>(*fields, 1.0f, sampler, image);
        else
            kernels.RenderPass<true, false, false>(*fields, 1.0f, sampler, image);
        benchmark::ClobberMemory();
    }
    omp_set_num_threads(saved);
    SetCounters(state, settled.size() / 2, n);
}

static void BM_PlainPass(benchmark::State& state)
{
    const int n = int(state.range(0));
    const bool bilinear = state.range(1) != 0;
    auto fields = MakeFields(n);
    const std::vector<PlainField> plain = PlainFieldsOf(*fields);
    const std::vector<float> settled = SettledPoints(*fields);
    const long points = long(settled.size() / 2);
    std::vector<float> px(static_cast<size_t>(points)), py(static_cast<size_t>(points));
    std::vector<float> acc(size_t(kWidth + 2) * size_t(kHeight + 2), 0.0f);
    const int threads = ThreadsOf(state);
    const int saved = omp_get_max_threads();
    omp_set_dynamic(0);
    omp_set_num_threads(threads);
    for (auto _ : state) {
        state.PauseTiming();
        for (long i = 0; i < points; ++i) {
            px[size_t(i)] = settled[size_t(8 * (i / 4) + i % 4)];
            py[size_t(i)] = settled[size_t(8 * (i / 4) + 4 + i % 4)];
        }
        state.ResumeTiming();
        const int s = kWidth + 2, r = kHeight + 2;
        if (bilinear && threads > 1)
            PlainPass<true, true>(plain, px.data(), py.data(), points, acc.data(), s, r, kWidth, kHeight);
        else if (bilinear)
            PlainPass<true, false>(plain, px.data(), py.data(), points, acc.data(), s, r, kWidth, kHeight);
        else if (threads > 1)
            PlainPass<false, true>(plain, px.data(), py.data(), points, acc.data(), s, r, kWidth, kHeight);
        else
            PlainPass<false, false>(plain, px.data(), py.data(), points, acc.data(), s, r, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    omp_set_num_threads(saved);
    SetCounters(state, size_t(points), n);
}

#define FIELD_PASS_ARGS ArgsProduct({{4, 12}, {0, 1}, {1, 0}})->UseRealTime()->Unit(benchmark::kMillisecond)
BENCHMARK(BM_FieldPass)->FIELD_PASS_ARGS;
BENCHMARK(BM_PlainPass)->FIELD_PASS_ARGS;

// Our pass and the plain loop must agree on the light they leave, on one thread and on all cores.
static void CheckSameLight()
{
    auto fields = MakeFields(12);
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
    for (int threads : {1, omp_get_num_procs()}) {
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

static void PrintRatios(TimingsReporter const& t)
{
    const int all = omp_get_num_procs();
    std::printf("\n1280x720, 230400 points; Mpairs/s (point-field pairs per second / 1e6); %d cores\n", all);
    std::printf("%-8s %-9s %-8s %10s %10s %8s\n", "fields", "deposit", "threads", "ours", "plain",
                "ours/plain");
    const double points = double(kWidth) * kHeight / 4.0;
    for (int n : {4, 12})
        for (int b : {0, 1}) {
            double ours1 = 0, oursAll = 0, plain1 = 0, plainAll = 0;
            for (int th : {1, 0}) {
                const std::string args =
                    "/" + std::to_string(n) + "/" + std::to_string(b) + "/" + std::to_string(th);
                const double so = t.Seconds("BM_FieldPass" + args);
                const double sp = t.Seconds("BM_PlainPass" + args);
                if (so <= 0 || sp <= 0)
                    continue;
                const double o = points * n / so / 1e6, p = points * n / sp / 1e6;
                (th == 1 ? ours1 : oursAll) = o;
                (th == 1 ? plain1 : plainAll) = p;
                std::printf("%-8d %-9s %-8s %10.1f %10.1f %8.2f\n", n, b ? "bilinear" : "nearest",
                            th == 1 ? "1" : "all", o, p, o / p);
            }
            if (ours1 > 0 && oursAll > 0 && plain1 > 0 && plainAll > 0)
                std::printf("%-8d %-9s scaling on %d cores: ours %.2fx, plain %.2fx\n", n,
                            b ? "bilinear" : "nearest", all, oursAll / ours1, plainAll / plain1);
        }
    CheckSameLight();
}

int main(int argc, char** argv)
{
    return run_benchmarks(argc, argv, PrintRatios);
}
