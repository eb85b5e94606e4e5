// Placing an imported picture: a 6000x4000 picture pasted, mirrored, into a 4096x4096 layer (fitted
// to the layer's width and centred), beside OpenCV's bilinear resize and flip of the same bytes into
// a buffer of that size. The GUI waits paused for the paste, so one thread and all cores both count.
// The ratio is our throughput over the peer's: above 1, ours is faster.
#include "bench_report.h"
#include "common/qt/canvas/paste_bilinear.h"

#include <cstdint>
#include <cstdio>
#include <omp.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

namespace
{
constexpr int kSourceWidth = 6000;
constexpr int kSourceHeight = 4000;
constexpr int kLayer = 4096;
// The fitted box: the layer's width, the aspect ratio kept, centred vertically.
constexpr int kPlacedWidth = kLayer;
constexpr int kPlacedHeight = int(int64_t(kLayer) * kSourceHeight / kSourceWidth);
constexpr int kTop = (kLayer - kPlacedHeight) / 2;

std::vector<unsigned char>& Source()
{
    static std::vector<unsigned char> pixels = [] {
        std::vector<unsigned char> p(size_t(kSourceWidth) * kSourceHeight * 4);
        for (size_t k = 0; k < p.size(); ++k)
            p[k] = static_cast<unsigned char>((k * 2654435761u) >> 13);
        return p;
    }();
    return pixels;
}

void BM_Paste(benchmark::State& state)
{
    omp_set_num_threads(int(state.range(0)));
    std::vector<unsigned char>& source = Source();
    std::vector<unsigned char> layer(size_t(kLayer) * kLayer * 4, 0);
    for (auto _ : state) {
        paste_bilinear(source.data(), kSourceWidth, kSourceHeight, layer.data(), kLayer, kLayer, kPlacedWidth,
                       kPlacedHeight, 0, kTop, true, false);
        benchmark::DoNotOptimize(layer.data());
    }
}

void BM_CvResizeFlip(benchmark::State& state)
{
    cv::setNumThreads(int(state.range(0)));
    std::vector<unsigned char>& source = Source();
    const cv::Mat src(kSourceHeight, kSourceWidth, CV_8UC4, source.data());
    cv::Mat layer(kLayer, kLayer, CV_8UC4, cv::Scalar::all(0));
    cv::Mat resized(kPlacedHeight, kPlacedWidth, CV_8UC4);
    cv::Mat placed = layer(cv::Rect(0, kTop, kPlacedWidth, kPlacedHeight));
    for (auto _ : state) {
        cv::resize(src, resized, resized.size(), 0, 0, cv::INTER_LINEAR);
        cv::flip(resized, placed, 1);
        benchmark::DoNotOptimize(layer.data);
    }
}

void PrintRatios(TimingsReporter const& t)
{
    std::printf("\n%dx%d -> %dx%d of a %dx%d layer, mirrored   ours(ms)  peer(ms)  ours/peer (throughput)\n",
                kSourceWidth, kSourceHeight, kPlacedWidth, kPlacedHeight, kLayer, kLayer);
    for (int threads : thread_counts()) {
        const std::string n = "/" + std::to_string(threads);
        const double ours = t.Seconds("BM_Paste" + n);
        const double peer = t.Seconds("BM_CvResizeFlip" + n);
        if (ours > 0 && peer > 0)
            std::printf("%2d thread(s): paste vs resize+flip  %9.3f %9.3f %10.2f\n", threads, ours * 1e3, peer * 1e3,
                        speed_ratio(ours, peer));
    }
}
} // namespace

int main(int argc, char** argv)
{
    for (int threads : thread_counts()) {
        benchmark::RegisterBenchmark("BM_Paste", BM_Paste)->Arg(threads)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark("BM_CvResizeFlip", BM_CvResizeFlip)
            ->Arg(threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return run_benchmarks(argc, argv, PrintRatios);
}
