// The box blur and the glow on a 1920 x 1080 image beside OpenCV's box filter on the same 8-bit
// BGRA data. Both sides run on one thread. OpenCV filters into a second buffer and rounds its one
// division; ours works in place and divides down after each pass, so the work matches closely
// but the pixels differ by rounding.
#include "bench_report.h"
#include "common/painter/image/image.h"
#include "common/painter/image/image_effects.h"
#include "common/painter/image/image_one_frame_float.h"
#include "common/painter/image/palette.h"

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

// The light-field draw of a 1920 x 1080 float buffer through the palette, with and without the
// mean pass (argument 1 and 0), beside OpenCV's per-channel LUT over as many BGRA pixels: both
// stream 4 bytes in and 4 bytes out per pixel through small tables.
static void BM_DrawOnImage(benchmark::State& state)
{
    Palette palette;
    ImageOneFrameFloat frame(kWidth, kHeight, &palette);
    Image image(kWidth, kHeight);
    // Uneven light, most of it faint, as a render in progress holds.
    unsigned seed = 12345u;
    for (int cy = 0; cy < frame.mRows; ++cy)
        for (int cx = 0; cx < frame.mStride; ++cx) {
            seed = seed * 1103515245u + 12345u;
            const float u = float((seed >> 8) & 0xFFFF) * (1.0f / 65536.0f);
            frame.Cell(cx, cy) = u * u * u * 4.0f;
        }
    const bool recompute = state.range(0) != 0;
    // Second argument: 1 thread, or 0 for the whole team the painter would use.
    const int saved = omp_get_max_threads();
    omp_set_num_threads(state.range(1) == 0 ? saved : int(state.range(1)));
    frame.DrawOnImage(&image, 3, 1.0f, 0.8f, 0.34f, true); // settles the norm
    for (auto _ : state) {
        frame.DrawOnImage(&image, 3, 1.0f, 0.8f, 0.34f, recompute);
        benchmark::ClobberMemory();
    }
    omp_set_num_threads(saved);
    SetCounters(state);
}
BENCHMARK(BM_DrawOnImage)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond);

static void BM_CvLut(benchmark::State& state)
{
    cv::Mat src(kHeight, kWidth, CV_8UC4);
    cv::Mat dst(kHeight, kWidth, CV_8UC4);
    cv::Mat table(1, 256, CV_8UC4);
    FillNoise(src.data, size_t(kWidth) * kHeight * 4);
    FillNoise(table.data, 256 * 4);
    for (auto _ : state) {
        cv::LUT(src, table, dst);
        benchmark::ClobberMemory();
    }
    SetCounters(state);
}
BENCHMARK(BM_CvLut)->Unit(benchmark::kMillisecond);

static void PrintRatios(TimingsReporter const& t)
{
    std::printf("\n1920x1080 BGRA, OpenCV on one thread  ours(ms)  opencv(ms)  ours/opencv\n");
    const char* rows[][3] = {{"FastBlur vs cv::blur", "BM_FastBlur", "BM_CvBoxFilter"},
                             {"Glow vs cv glow", "BM_Glow", "BM_CvGlow"}};
    for (auto const& row : rows)
        for (int radius : {5, 50}) {
            const std::string arg = "/" + std::to_string(radius);
            const double ours = t.Seconds(row[1] + arg) * 1e3;
            const double peer = t.Seconds(row[2] + arg) * 1e3;
            if (ours > 0 && peer > 0)
                std::printf("%-22s r=%-3d %10.2f  %10.2f  %11.2f\n", row[0], radius, ours, peer, ours / peer);
        }
    const char* draws[][2] = {{"DrawOnImage vs cv::LUT", "BM_DrawOnImage/0/1"},
                              {"DrawOnImage+mean vs LUT", "BM_DrawOnImage/1/1"},
                              {"DrawOnImage, all cores", "BM_DrawOnImage/0/0"},
                              {"DrawOnImage+mean, all cores", "BM_DrawOnImage/1/0"}};
    for (auto const& row : draws) {
        const double ours = t.Seconds(row[1]) * 1e3;
        const double peer = t.Seconds("BM_CvLut") * 1e3;
        if (ours > 0 && peer > 0)
            std::printf("%-28s %10.2f  %10.2f  %11.2f\n", row[0], ours, peer, ours / peer);
    }
}

int main(int argc, char** argv)
{
    cv::setNumThreads(1);
    return run_benchmarks(argc, argv, PrintRatios);
}
