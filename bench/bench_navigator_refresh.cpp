// The navigator's refresh of a 3840x2160 canvas into a 300-pixel-wide thumbnail, beside OpenCV's
// bilinear resize of the same bytes. Every canvas change refreshes the thumbnail, so one thread is
// what counts. The ratio is our throughput over the peer's: above 1, ours is faster.
#include "bench_report.h"
#include "common/painter/image/image.h"
#include "common/qt/canvas/navigator_widget.h"

#include <QRect>
#include <cstdio>
#include <omp.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace
{
constexpr int kWidth = 3840;
constexpr int kHeight = 2160;

// Built once on first call and shared by both benchmarks, so each resizes the same bytes; every
// byte is its index times a fixed multiplier, shifted right, which gives varied values without a
// random source.
Image& Canvas()
{
    static Image image = [] {
        Image i(kWidth, kHeight);
        unsigned char* p = i.GetPixels();
        for (int64_t k = 0; k < int64_t(kWidth) * kHeight * 4; ++k)
            p[k] = static_cast<unsigned char>((k * 2654435761u) >> 13);
        return i;
    }();
    return image;
}

QSize ThumbnailSize()
{
    // Fits the canvas rectangle into a 300 x 300 box; both benchmarks and the report take their
    // thumbnail size from here, so they agree.
    return NavigatorWidget::FitThumbnail(300, 300, QRect(0, 0, kWidth, kHeight));
}

void BM_NavigatorRefresh(benchmark::State& state)
{
    // One thread, like the OpenCV side set in main, so both sides are compared single-threaded.
    omp_set_num_threads(1);
    NavigatorThumbnails thumbnails;
    const QSize size = ThumbnailSize();
    // Both buffers are sized to the thumbnail before timing starts.
    thumbnails.mTemp.Resize(size.width(), size.height());
    thumbnails.mThumbnail.Resize(size.width(), size.height());
    Image& canvas = Canvas();
    for (auto _ : state) {
        thumbnails.Refresh(canvas);
        benchmark::DoNotOptimize(thumbnails.mThumbnail.GetPixels());
    }
}

void BM_CvResizeLinear(benchmark::State& state)
{
    Image& canvas = Canvas();
    const QSize size = ThumbnailSize();
    // Wraps the canvas pixels without copying: rows are the height, columns the width, four 8-bit
    // channels each.
    const cv::Mat src(kHeight, kWidth, CV_8UC4, canvas.GetPixels());
    cv::Mat dst(size.height(), size.width(), CV_8UC4);
    for (auto _ : state) {
        // With the scale factors 0, OpenCV takes the output size from dst.
        cv::resize(src, dst, dst.size(), 0, 0, cv::INTER_LINEAR);
        benchmark::DoNotOptimize(dst.data);
    }
}

void PrintRatios(TimingsReporter const& t)
{
    const QSize size = ThumbnailSize();
    const double ours = t.Seconds("BM_NavigatorRefresh");
    const double peer = t.Seconds("BM_CvResizeLinear");
    std::printf("\n%dx%d -> %dx%d, one thread   ours(ms)  peer(ms)  ours/peer (throughput)\n", kWidth, kHeight,
                size.width(), size.height());
    // A time of 0 means that run did not take place, so the line is printed only when both ran.
    if (ours > 0 && peer > 0)
        std::printf("refresh vs cv::resize     %9.3f %9.3f %10.2f  (processor time: %.2f)\n", ours * 1e3,
                    peer * 1e3, speed_ratio(ours, peer),
                    speed_ratio(t.CpuSeconds("BM_NavigatorRefresh"), t.CpuSeconds("BM_CvResizeLinear")));
}
} // namespace

int main(int argc, char** argv)
{
    cv::setNumThreads(1);
    benchmark::RegisterBenchmark("BM_NavigatorRefresh", BM_NavigatorRefresh)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_CvResizeLinear", BM_CvResizeLinear)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    return run_benchmarks(argc, argv, PrintRatios);
}
