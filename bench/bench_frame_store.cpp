// Storing one finished 1920x1080 frame of a final render: the canvas copied into a picture and
// written as the PNG file the encoder reads, beside OpenCV's PNG writer at compression 1 on the
// same pixels. The ratio is our throughput over the peer's: above 1, ours is faster.
#include "bench_report.h"
#include "common/painter/image/image.h"
#include "common/qt/timeline/frame_store.h"
#include "common/qt/widgets/image_helpers.h"

#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace
{
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A light-field-like frame: soft glows over black with a little grain.
Image& Canvas()
{
    // Built on first call and then shared, so both benchmarks store identical pixels; the fixed
    // seed makes the grain the same on every run.
    static Image image = [] {
        Image i(kWidth, kHeight);
        unsigned char* p = i.GetPixels();
        uint32_t seed = 12345;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // At (700, 500) d1 is 0, so the first glow alone gives 255 and the second adds
                // about 0.7 × 255 × exp(−608/260), roughly 17, making a sum near 272.
                double const d1 = std::hypot(x - 700.0, y - 500.0), d2 = std::hypot(x - 1300.0, y - 600.0);
                double const glow = 255.0 * (std::exp(-d1 / 180.0) + 0.7 * std::exp(-d2 / 260.0));
                // A linear congruential step; bits 16 to 18 give a grain from 0 to 7.
                seed = seed * 214013u + 2531011u;
                int const grain = int((seed >> 16) & 7);
                // Row-major, 4 bytes per pixel.
                unsigned char* q = p + (int64_t(y) * kWidth + x) * 4;
                // std::min clamps sums such as 272 to 255 before the cast, so bright centres
                // saturate instead of wrapping.
                q[0] = (unsigned char)std::min(255.0, glow * 0.9 + grain);
                q[1] = (unsigned char)std::min(255.0, glow * 0.5 + grain);
                q[2] = (unsigned char)std::min(255.0, glow + grain);
                q[3] = 255;
            }
        return i;
    }();
    return image;
}

QTemporaryDir& Folder()
{
    // One folder lives until the program exits and holds both benchmarks' files.
    static QTemporaryDir dir;
    return dir;
}

void BM_FrameStore(benchmark::State& state)
{
    FinalRenderValues v;
    v.mPath = Folder().path();
    v.mFormat = "mov";
    v.mType = "video";
    v.mTmpDir = "frames";
    FrameStore store;
    // Write is only reached after Prepare succeeds; otherwise the whole benchmark is skipped.
    if (!store.Prepare(v, nullptr)) {
        state.SkipWithError("frame folder");
        return;
    }
    Image& canvas = Canvas();
    for (auto _ : state) {
        // The conversion is inside the timed loop because copying the canvas into a picture is
        // part of what is measured.
        QImage const picture = image_to_qimage(canvas, 0, 0, -1, -1).convertToFormat(QImage::Format_ARGB32);
        // Frame 1 every time, so each iteration writes the same frame again.
        if (!store.Write(1, picture, nullptr))
            state.SkipWithError("write");
    }
}

void BM_CvImwritePng(benchmark::State& state)
{
    Image& canvas = Canvas();
    std::string const path = Folder().filePath("cv.png").toStdString();
    std::vector<int> const params{cv::IMWRITE_PNG_COMPRESSION, 1};
    for (auto _ : state) {
        // The Mat wraps the canvas memory without copying it, so this side times only the PNG
        // encoding and writing.
        const cv::Mat frame(kHeight, kWidth, CV_8UC4, canvas.GetPixels());
        if (!cv::imwrite(path, frame, params))
            state.SkipWithError("imwrite");
    }
}

void PrintRatios(TimingsReporter const& t)
{
    const double ours = t.Seconds("BM_FrameStore");
    const double peer = t.Seconds("BM_CvImwritePng");
    std::printf("\n%dx%d frame, one thread        ours(ms)  peer(ms)  ours/peer (throughput)\n", kWidth, kHeight);
    // A skipped benchmark leaves a time of zero, and then no ratio is printed.
    if (ours > 0 && peer > 0)
        std::printf("frame store vs cv::imwrite  %9.2f %9.2f %10.2f\n", ours * 1e3, peer * 1e3,
                    speed_ratio(ours, peer));
}
} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // OpenCV is kept to one thread to match the one-thread comparison in the header.
    cv::setNumThreads(1);
    benchmark::RegisterBenchmark("BM_FrameStore", BM_FrameStore)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_CvImwritePng", BM_CvImwritePng)->Unit(benchmark::kMillisecond)->UseRealTime();
    return run_benchmarks(argc, argv, PrintRatios);
}
