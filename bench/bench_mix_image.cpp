// Mixing a 3840 x 2160 image onto another in every blending mode, on one thread and on all cores,
// beside pixman compositing the same pixels with its nearest operator and beside a memcpy of the
// same bytes. Pixman runs single-threaded by itself; for the all-core figure each OpenMP thread
// composites its own band of rows, split the way our kernels split them.
#include "bench_report.h"
#include "common/painter/base/random.h"
#include "common/painter/base/static_block.h"
#include "common/painter/image/color_mix_mode.h"
#include "common/painter/image/image.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <omp.h>
#include <pixman.h>
#include <string>

namespace
{
constexpr int kWidth = 3840;
constexpr int kHeight = 2160;

struct PixmanPeer
{
    pixman_op_t op;
    bool exact; // false: no counterpart, OVER stands in
};

PixmanPeer PeerOf(ColorMixMode::Enum mode)
{
    switch (mode) {
    case ColorMixMode::NORMAL:
        return {PIXMAN_OP_OVER, true};
    case ColorMixMode::ADDITIVE:
        return {PIXMAN_OP_ADD, true};
    case ColorMixMode::DARKEN:
        return {PIXMAN_OP_DARKEN, true};
    case ColorMixMode::LIGHTEN:
        return {PIXMAN_OP_LIGHTEN, true};
    case ColorMixMode::MULTIPLY:
        return {PIXMAN_OP_MULTIPLY, true};
    case ColorMixMode::SCREEN:
        return {PIXMAN_OP_SCREEN, true};
    case ColorMixMode::COLOR_DODGE:
        return {PIXMAN_OP_COLOR_DODGE, true};
    case ColorMixMode::COLOR_BURN:
        return {PIXMAN_OP_COLOR_BURN, true};
    case ColorMixMode::OVERLAY:
        return {PIXMAN_OP_OVERLAY, true};
    case ColorMixMode::HARD_LIGHT:
        return {PIXMAN_OP_HARD_LIGHT, true};
    case ColorMixMode::SOFT_LIGHT:
        return {PIXMAN_OP_SOFT_LIGHT, true};
    case ColorMixMode::DIFFERENCE:
        return {PIXMAN_OP_DIFFERENCE, true};
    case ColorMixMode::EXCLUSION:
        return {PIXMAN_OP_EXCLUSION, true};
    case ColorMixMode::HUE:
        return {PIXMAN_OP_HSL_HUE, true};
    case ColorMixMode::SATURATION:
        return {PIXMAN_OP_HSL_SATURATION, true};
    case ColorMixMode::COLOR:
        return {PIXMAN_OP_HSL_COLOR, true};
    case ColorMixMode::LUMINOSITY:
        return {PIXMAN_OP_HSL_LUMINOSITY, true};
    default:
        return {PIXMAN_OP_OVER, false};
    }
}

// Premultiplied pixels with every kind of alpha, transparent and opaque ones included.
void FillRandom(Image& image)
{
    for (int i = 0; i < image.GetPixelsCount(); ++i) {
        const int kind = rand15() % 8;
        const int a = kind == 0 ? 0 : kind == 1 ? 255 : rand15() % 256;
        image.GetColors()[i] = Image::Color(rand15() % (a + 1), rand15() % (a + 1), rand15() % (a + 1), a);
    }
}

// The two images, shared by every benchmark; the destination is reset before each one.
struct Images
{
    Image src{kWidth, kHeight};
    Image dst0{kWidth, kHeight};
    Image dst{kWidth, kHeight};
    pixman_image_t* pixmanSrc = nullptr;
    pixman_image_t* pixmanDst = nullptr;

    Images()
    {
        srand15(2024u);
        FillRandom(src);
        FillRandom(dst0);
        // a8r8g8b8 is premultiplied and, on little-endian machines, the same bytes as our BGRA.
        pixmanSrc = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight,
                                             reinterpret_cast<uint32_t*>(src.GetPixels()), kWidth * 4);
        pixmanDst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight,
                                             reinterpret_cast<uint32_t*>(dst.GetPixels()), kWidth * 4);
    }
    ~Images()
    {
        pixman_image_unref(pixmanSrc);
        pixman_image_unref(pixmanDst);
    }
    void Reset() { dst.CopyFrom(dst0); }
};

Images& Shared()
{
    static Images images;
    return images;
}

int AllCores()
{
    return omp_get_num_procs();
}

void Finish(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
    state.SetBytesProcessed(state.iterations() * int64_t(kWidth) * kHeight * 12); // read both, write one
}

void BM_Ours(benchmark::State& state, ColorMixMode::Enum mode, int threads)
{
    Images& im = Shared();
    im.Reset();
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    const BoundingBox<int> box = im.dst.GetBox();
    for (auto _ : state) {
        im.dst.MixImage(&im.src, mode, box);
        benchmark::ClobberMemory();
    }
    omp_set_num_threads(before);
    Finish(state);
}

void BM_Pixman(benchmark::State& state, pixman_op_t op, int threads)
{
    Images& im = Shared();
    im.Reset();
    for (auto _ : state) {
#pragma omp parallel num_threads(threads)
        {
            const StaticBlock block = static_block(kHeight, omp_get_num_threads(), omp_get_thread_num());
            const int first = int(block.begin);
            const int rows = int(block.end - block.begin);
            if (rows > 0)
                pixman_image_composite32(op, im.pixmanSrc, nullptr, im.pixmanDst, 0, first, 0, 0, 0, first,
                                         kWidth, rows);
        }
        benchmark::ClobberMemory();
    }
    Finish(state);
}

void BM_Memcpy(benchmark::State& state, int threads)
{
    Images& im = Shared();
    const size_t rowBytes = size_t(kWidth) * 4;
    for (auto _ : state) {
#pragma omp parallel num_threads(threads)
        {
            const StaticBlock block = static_block(kHeight, omp_get_num_threads(), omp_get_thread_num());
            const int first = int(block.begin);
            const int rows = int(block.end - block.begin);
            std::memcpy(im.dst.GetPixels() + first * rowBytes, im.src.GetPixels() + first * rowBytes,
                        rows * rowBytes);
        }
        benchmark::ClobberMemory();
    }
    Finish(state);
}

std::string Name(char const* what, int mode, int threads)
{
    std::string name = std::string(what) + "/";
    if (mode >= 0)
        name += ColorMixMode::ToString(static_cast<ColorMixMode::Enum>(mode)) + "/";
    return name + (threads == 1 ? "1" : "all");
}

void RegisterAll()
{
    for (int threads : {1, AllCores()}) {
        benchmark::RegisterBenchmark(Name("memcpy", -1, threads).c_str(), BM_Memcpy, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        for (int m = 0; m < ColorMixMode::COUNT; ++m) {
            const auto mode = static_cast<ColorMixMode::Enum>(m);
            benchmark::RegisterBenchmark(Name("ours", m, threads).c_str(), BM_Ours, mode, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(Name("pixman", m, threads).c_str(), BM_Pixman, PeerOf(mode).op,
                                         threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
}

static char const* OpName(pixman_op_t op)
{
    switch (op) {
    case PIXMAN_OP_OVER:
        return "OVER";
    case PIXMAN_OP_ADD:
        return "ADD";
    case PIXMAN_OP_DARKEN:
        return "DARKEN";
    case PIXMAN_OP_LIGHTEN:
        return "LIGHTEN";
    case PIXMAN_OP_MULTIPLY:
        return "MULTIPLY";
    case PIXMAN_OP_SCREEN:
        return "SCREEN";
    case PIXMAN_OP_COLOR_DODGE:
        return "COLOR_DODGE";
    case PIXMAN_OP_COLOR_BURN:
        return "COLOR_BURN";
    case PIXMAN_OP_OVERLAY:
        return "OVERLAY";
    case PIXMAN_OP_HARD_LIGHT:
        return "HARD_LIGHT";
    case PIXMAN_OP_SOFT_LIGHT:
        return "SOFT_LIGHT";
    case PIXMAN_OP_DIFFERENCE:
        return "DIFFERENCE";
    case PIXMAN_OP_EXCLUSION:
        return "EXCLUSION";
    case PIXMAN_OP_HSL_HUE:
        return "HSL_HUE";
    case PIXMAN_OP_HSL_SATURATION:
        return "HSL_SATURATION";
    case PIXMAN_OP_HSL_COLOR:
        return "HSL_COLOR";
    case PIXMAN_OP_HSL_LUMINOSITY:
        return "HSL_LUMINOSITY";
    default:
        return "?";
    }
}

// Megapixels per second of the named run; 0 when it did not run.
static double megapixels(TimingsReporter const& t, std::string const& name)
{
    double const seconds = t.Seconds(name);
    return seconds > 0 ? double(kWidth) * kHeight / seconds / 1e6 : 0.0;
}

// Megapixels per second of ours, pixman and memcpy, with the ratios.
static void PrintRatios(TimingsReporter const& t)
{
    for (int threads : {1, AllCores()}) {
        const double copy = megapixels(t, Name("memcpy", -1, threads));
        std::printf("\n%s (%d thread%s), megapixels per second; memcpy of the same bytes: %.0f\n",
                    threads == 1 ? "One thread" : "All cores", threads, threads == 1 ? "" : "s", copy);
        std::printf("%-13s %9s %9s %11s %12s  %s\n", "mode", "ours", "pixman", "ours/pixman", "ours/memcpy",
                    "pixman operator");
        for (int m = 0; m < ColorMixMode::COUNT; ++m) {
            const auto mode = static_cast<ColorMixMode::Enum>(m);
            const double ours = megapixels(t, Name("ours", m, threads));
            const double peer = megapixels(t, Name("pixman", m, threads));
            if (ours <= 0 || peer <= 0)
                continue;
            const PixmanPeer p = PeerOf(mode);
            std::printf("%-13s %9.0f %9.0f %11.2f %12.2f  %s\n", ColorMixMode::ToString(mode).c_str(), ours,
                        peer, ours / peer, copy > 0 ? ours / copy : 0.0,
                        p.exact ? OpName(p.op) : "OVER (no counterpart)");
        }
    }
}
} // namespace

int main(int argc, char** argv)
{
    RegisterAll();
    return run_benchmarks(argc, argv, PrintRatios);
}
