// The box blur and the glow on a 1920 x 1080 image beside OpenCV's box filter on the same 8-bit
// BGRA data. Both sides run on one thread. OpenCV filters into a second buffer and rounds its one
// division; ours works in place and divides down after each pass, so the work matches closely
// but the pixels differ by rounding. The light-field draw runs beside a plain loop of its own
// arithmetic. Every ratio is our throughput over the other's: above 1, ours is faster.
#include "bench_report.h"
#include "common/painter/image/image.h"
#include "common/painter/image/image_effects.h"
#include "common/painter/image/image_one_frame_float.h"
#include "common/painter/image/palette.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <omp.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

namespace
{
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

void FillNoise(unsigned char* p, size_t bytes)
{
    unsigned seed = 12345u;
    for (size_t i = 0; i < bytes; ++i) {
        seed = seed * 1103515245u + 12345u;
        p[i] = (unsigned char)(seed >> 16);
    }
}

void SetCounters(benchmark::State& state)
{
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
} // namespace

static void BM_FastBlur(benchmark::State& state)
{
    Image image(kWidth, kHeight);
    FillNoise(image.GetPixels(), size_t(kWidth) * kHeight * 4);
    const int radius = int(state.range(0));
    ImageEffects::FastBlur(&image, radius); // buffers made outside the timing
    for (auto _ : state) {
        ImageEffects::FastBlur(&image, radius);
        benchmark::ClobberMemory();
    }
    ImageEffects::ResetFastBlur();
    SetCounters(state);
}
BENCHMARK(BM_FastBlur)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);

static void BM_CvBoxFilter(benchmark::State& state)
{
    cv::Mat src(kHeight, kWidth, CV_8UC4);
    cv::Mat dst(kHeight, kWidth, CV_8UC4);
    FillNoise(src.data, size_t(kWidth) * kHeight * 4);
    const int d = 2 * int(state.range(0)) + 1;
    for (auto _ : state) {
        cv::blur(src, dst, cv::Size(d, d), cv::Point(-1, -1), cv::BORDER_REPLICATE);
        benchmark::ClobberMemory();
    }
    SetCounters(state);
}
BENCHMARK(BM_CvBoxFilter)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);

static void BM_Glow(benchmark::State& state)
{
    Image image(kWidth, kHeight);
    Image original(kWidth, kHeight);
    FillNoise(original.GetPixels(), size_t(kWidth) * kHeight * 4);
    const int radius = int(state.range(0));
    ImageEffects::Glow(&image, 0.5f, radius);
    for (auto _ : state) {
        // Restoring the image, as the effect dialog's preview does, is part of the cost.
        image.CopyFrom(original);
        ImageEffects::Glow(&image, 0.5f, radius);
        benchmark::ClobberMemory();
    }
    ImageEffects::ResetGlow();
    SetCounters(state);
}
BENCHMARK(BM_Glow)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);

// The same glow built from OpenCV: restore, copy, box filter twice, add the scaled copy.
static void BM_CvGlow(benchmark::State& state)
{
    cv::Mat original(kHeight, kWidth, CV_8UC4);
    cv::Mat image(kHeight, kWidth, CV_8UC4);
    cv::Mat a(kHeight, kWidth, CV_8UC4);
    cv::Mat b(kHeight, kWidth, CV_8UC4);
    FillNoise(original.data, size_t(kWidth) * kHeight * 4);
    const int d = 2 * int(state.range(0)) + 1;
    for (auto _ : state) {
        original.copyTo(image);
        cv::blur(image, a, cv::Size(d, d), cv::Point(-1, -1), cv::BORDER_REPLICATE);
        cv::blur(a, b, cv::Size(d, d), cv::Point(-1, -1), cv::BORDER_REPLICATE);
        cv::scaleAdd(b, 0.5, image, image);
        benchmark::ClobberMemory();
    }
    SetCounters(state);
}
BENCHMARK(BM_CvGlow)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);

namespace
{

// A light-field buffer as a render in progress holds it: uneven light, most of it faint.
void FillLight(ImageOneFrameFloat& frame)
{
    unsigned seed = 12345u;
    for (int cy = 0; cy < frame.mRows; ++cy)
        for (int cx = 0; cx < frame.mStride; ++cx) {
            seed = seed * 1103515245u + 12345u;
            const float u = float((seed >> 8) & 0xFFFF) * (1.0f / 65536.0f);
            frame.Cell(cx, cy) = u * u * u * 4.0f;
        }
}

constexpr float kOpacityRamp = 0.8f;
constexpr float kNormSetting = 0.34f;

// The light-field draw of a 1920 x 1080 float buffer through the palette, with and without the
// mean pass (first argument 1 and 0), on the given number of threads (second argument).
void BM_DrawOnImage(benchmark::State& state)
{
    Palette palette;
    ImageOneFrameFloat frame(kWidth, kHeight, &palette);
    Image image(kWidth, kHeight);
    FillLight(frame);
    const bool recompute = state.range(0) != 0;
    const int saved = omp_get_max_threads();
    omp_set_num_threads(int(state.range(1)));
    frame.DrawOnImage(&image, 3, 1.0f, kOpacityRamp, kNormSetting, true); // settles the norm
    for (auto _ : state) {
        frame.DrawOnImage(&image, 3, 1.0f, kOpacityRamp, kNormSetting, recompute);
        benchmark::ClobberMemory();
    }
    omp_set_num_threads(saved);
    SetCounters(state);
}

// A baseline for the draw, not a bound on it: the same arithmetic per pixel as a plain single-threaded
// loop, written without our tables, dispatch or bookkeeping, and with the mean as a plain float sum
// (argument 1).
void BM_DrawPlainLoop(benchmark::State& state)
{
    Palette palette;
    ImageOneFrameFloat frame(kWidth, kHeight, &palette);
    Image image(kWidth, kHeight);
    FillLight(frame);
    const bool recompute = state.range(0) != 0;
    ColorAuc const* colors = palette.mColors.data();
    float const* opacities = frame.GetOpacityTable();
    const int stride = frame.mStride;
    float m = 1.0f;
    for (auto _ : state) {
        float const* cells = frame.mAccumulation.get();
        if (recompute) {
            float sum = 0.0f;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    sum += cells[(y + 1) * stride + x + 1];
            m = sum / float(kWidth * kHeight);
        }
        const double q = double(kNormSetting) * kNormSetting * kNormSetting;
        const float k = 3199.0f / float(8.0 * m + (300.0 * m - 8.0 * m) * q);
        const double c = double(kOpacityRamp) * kOpacityRamp * kOpacityRamp;
        const float a = float(1732.84375 - 1732.84375 * 2.0 * (c - 0.5));
        const float b = float(55451.0 * 2.0 * (c - 0.5));
        ColorAucPremultiplied* out = image.GetColors();
        float sampled = 0.0f;
        int countdown = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const float v = cells[(y + 1) * stride + x + 1];
                const int p = y * kWidth + x;
                if (countdown == 0) {
                    sampled += v;
                    countdown = 32;
                } else {
                    --countdown;
                }
                const float f = std::min(std::max(v * k, 0.0f), 3199.0f);
                const ColorAuc color = colors[int(f)];
                const float o = std::min(a * f + b, 99998.0f);
                const float alpha = std::min(255.0f * opacities[int(o)], 255.0f);
                const unsigned char alphaByte = static_cast<unsigned char>(int(alpha));
                out[p] = ColorAucPremultiplied(ColorAuc(color.r, color.g, color.b, alphaByte));
            }
        benchmark::DoNotOptimize(sampled);
        benchmark::ClobberMemory();
    }
    SetCounters(state);
}

static void PrintRatios(TimingsReporter const& t)
{
    std::printf("\n1920x1080 BGRA, one thread   ours(ms)  peer(ms)  ours/peer (throughput)\n");
    const char* rows[][3] = {{"FastBlur vs cv::blur", "BM_FastBlur", "BM_CvBoxFilter"},
                             {"Glow vs cv glow", "BM_Glow", "BM_CvGlow"}};
    for (auto const& row : rows)
        for (int radius : {5, 50}) {
            const std::string arg = "/" + std::to_string(radius);
            const double ours = t.Seconds(row[1] + arg);
            const double peer = t.Seconds(row[2] + arg);
            if (ours > 0 && peer > 0)
                std::printf("%-22s r=%-3d %9.2f %9.2f %10.2f  (processor time: %.2f)\n", row[0], radius,
                            ours * 1e3, peer * 1e3, speed_ratio(ours, peer),
                            speed_ratio(t.CpuSeconds(row[1] + arg), t.CpuSeconds(row[2] + arg)));
        }
    for (int recompute : {0, 1}) {
        const std::string suffix = "/" + std::to_string(recompute);
        const double ours = t.Seconds("BM_DrawOnImage" + suffix + "/1");
        const double plain = t.Seconds("BM_DrawPlainLoop" + suffix);
        if (ours > 0 && plain > 0)
            std::printf("%-28s %9.2f %9.2f %10.2f  (processor time: %.2f)\n",
                        recompute ? "DrawOnImage+mean vs plain" : "DrawOnImage vs plain loop", ours * 1e3,
                        plain * 1e3, speed_ratio(ours, plain),
                        speed_ratio(t.CpuSeconds("BM_DrawOnImage" + suffix + "/1"),
                                    t.CpuSeconds("BM_DrawPlainLoop" + suffix)));
    }
    const int all = all_cores_threads();
    if (all > 1) {
        std::printf("\nDrawOnImage on %d threads    all(ms)   one(ms)  all/one (speed-up)\n", all);
        for (int recompute : {0, 1}) {
            const std::string suffix = "/" + std::to_string(recompute);
            const double one = t.Seconds("BM_DrawOnImage" + suffix + "/1");
            const double many = t.Seconds("BM_DrawOnImage" + suffix + "/" + std::to_string(all));
            if (one > 0 && many > 0)
                std::printf("%-28s %9.2f %9.2f %10.2f\n", recompute ? "with mean pass" : "without mean pass",
                            many * 1e3, one * 1e3, speed_ratio(many, one));
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    cv::setNumThreads(1);
    for (int threads : thread_counts())
        for (int recompute : {0, 1})
            benchmark::RegisterBenchmark("BM_DrawOnImage", BM_DrawOnImage)
                ->Args({recompute, threads})
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
    for (int recompute : {0, 1})
        benchmark::RegisterBenchmark("BM_DrawPlainLoop", BM_DrawPlainLoop)
            ->Arg(recompute)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    return run_benchmarks(argc, argv, PrintRatios);
}
