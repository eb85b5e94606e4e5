// Mixing a 3840 x 2160 image onto another in every blending mode, on one thread and on all cores,
// beside a peer on the same pixels and beside the memory bandwidth of a memcpy. The peer is pixman's
// operator where it computes the same mode (ADDITIVE beside ADD is only approximate: ADD saturates at
// 255, ours at the joint alpha). Pixman has no counterpart for the other modes, and its HSL operators
// are a different colour model from our HSV ones: those modes run beside a baseline instead, a plain
// per-pixel loop of our own formula, printed in a column of its own. The memcpy copies buffers of
// twice the last-level cache each, so it measures the memory and not a cache. Pixman
// runs single-threaded by itself; for the all-core figure each OpenMP thread composites its own band
// of rows, split the way our kernels split them. Modes with an integer kernel also run through the
// float formula it replaces, in the same run.
#include "bench_report.h"
#include "pixman_images.h"
#include "common/painter/base/random.h"
#include "common/painter/base/static_block.h"
#include "common/painter/image/blend_modes.h"
#include "common/painter/image/color_mix_mode.h"
#include "common/painter/image/image.h"
#include "common/painter/image/mix_kernels.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <omp.h>
#include <string>
#include <unistd.h>
#include <utility>

namespace
{
constexpr int kWidth = 3840;
constexpr int kHeight = 2160;

enum class PeerKind
{
    Pixman,      // pixman's operator for the same mode
    Approximate, // pixman's nearest operator, with different clamping
    PlainLoop    // no counterpart: a plain loop of our own per-pixel formula
};

struct Peer
{
    PeerKind kind;
    pixman_op_t op;
};

Peer PeerOf(ColorMixMode::Enum mode)
{
    switch (mode) {
    case ColorMixMode::NORMAL:
        return {PeerKind::Pixman, PIXMAN_OP_OVER};
    case ColorMixMode::ADDITIVE:
        return {PeerKind::Approximate, PIXMAN_OP_ADD};
    case ColorMixMode::DARKEN:
        return {PeerKind::Pixman, PIXMAN_OP_DARKEN};
    case ColorMixMode::LIGHTEN:
        return {PeerKind::Pixman, PIXMAN_OP_LIGHTEN};
    case ColorMixMode::MULTIPLY:
        return {PeerKind::Pixman, PIXMAN_OP_MULTIPLY};
    case ColorMixMode::SCREEN:
        return {PeerKind::Pixman, PIXMAN_OP_SCREEN};
    case ColorMixMode::COLOR_DODGE:
        return {PeerKind::Pixman, PIXMAN_OP_COLOR_DODGE};
    case ColorMixMode::COLOR_BURN:
        return {PeerKind::Pixman, PIXMAN_OP_COLOR_BURN};
    case ColorMixMode::OVERLAY:
        return {PeerKind::Pixman, PIXMAN_OP_OVERLAY};
    case ColorMixMode::HARD_LIGHT:
        return {PeerKind::Pixman, PIXMAN_OP_HARD_LIGHT};
    case ColorMixMode::SOFT_LIGHT:
        return {PeerKind::Pixman, PIXMAN_OP_SOFT_LIGHT};
    case ColorMixMode::DIFFERENCE:
        return {PeerKind::Pixman, PIXMAN_OP_DIFFERENCE};
    case ColorMixMode::EXCLUSION:
        return {PeerKind::Pixman, PIXMAN_OP_EXCLUSION};
    default:
        return {PeerKind::PlainLoop, PIXMAN_OP_CLEAR};
    }
}

// The plain loop: our per-pixel rule of one mode over a run of pixels, nothing else.
typedef void (*PlainRun)(ColorAucPremultiplied* dst, ColorAucPremultiplied const* src, int64_t count,
                         float opacity);

template <ColorMixMode::Enum Mode>
void PlainLoop(ColorAucPremultiplied* dst, ColorAucPremultiplied const* src, int64_t count, float opacity)
{
    for (int64_t i = 0; i < count; ++i)
        BlendMode<Mode>::Mix(dst + i, src[i], opacity);
}

template <std::size_t... I> PlainRun PlainLoopOf(ColorMixMode::Enum mode, std::index_sequence<I...>)
{
    static const PlainRun runs[] = {&PlainLoop<static_cast<ColorMixMode::Enum>(I)>...};
    return runs[static_cast<int>(mode)];
}

// The two images, shared by every benchmark; the destination is reset before each one.
struct Images : RandomImagePair
{
    Image dst0{kWidth, kHeight};

    Images()
        : RandomImagePair(kWidth, kHeight)
    {
        dst0.CopyFrom(dst);
    }
    void Reset() { dst.CopyFrom(dst0); }
};

Images& Shared()
{
    static Images images;
    return images;
}

// Bytes a pixel moves: a blend reads both pixels and writes one, a copy reads one and writes one.
constexpr int64_t kBlendBytes = 12;
constexpr int64_t kCopyBytes = 8;

void Finish(benchmark::State& state, int64_t bytesPerPixel)
{
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
    state.SetBytesProcessed(state.iterations() * int64_t(kWidth) * kHeight * bytesPerPixel);
}

// Ours through MixImage; integer false runs the float formula where an integer kernel exists.
void BM_Ours(benchmark::State& state, ColorMixMode::Enum mode, int threads, bool integer)
{
    Images& im = Shared();
    im.Reset();
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    mix_kernels_detail::SetIntegerKernels(integer);
    const BoundingBox<int> box = im.dst.GetBox();
    for (auto _ : state) {
        im.dst.MixImage(&im.src, mode, box);
        benchmark::ClobberMemory();
    }
    mix_kernels_detail::SetIntegerKernels(true);
    omp_set_num_threads(before);
    Finish(state, kBlendBytes);
}

void BM_Plain(benchmark::State& state, ColorMixMode::Enum mode, int threads)
{
    Images& im = Shared();
    im.Reset();
    const PlainRun run = PlainLoopOf(mode, std::make_index_sequence<ColorMixMode::COUNT>());
    for (auto _ : state) {
#pragma omp parallel num_threads(threads)
        {
            const StaticBlock block = static_block(kHeight, omp_get_num_threads(), omp_get_thread_num());
            const int64_t first = block.begin * kWidth;
            run(im.dst.GetColors() + first, im.src.GetColors() + first, (block.end - block.begin) * kWidth,
                1.0f);
        }
        benchmark::ClobberMemory();
    }
    Finish(state, kBlendBytes);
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
    Finish(state, kBlendBytes);
}

// The last-level cache in bytes; 32 MB when the system does not say.
size_t LastLevelCacheBytes()
{
    long bytes = 0;
#ifdef _SC_LEVEL3_CACHE_SIZE
    bytes = sysconf(_SC_LEVEL3_CACHE_SIZE);
    if (bytes <= 0)
        bytes = sysconf(_SC_LEVEL2_CACHE_SIZE);
#endif
    return bytes > 0 ? size_t(bytes) : size_t(32) << 20;
}

// Source and destination of the bandwidth baseline, each twice the last-level cache and at least
// the size of the images, so that every copy streams from and to memory.
struct CopyBuffers
{
    size_t bytes = std::max(2 * LastLevelCacheBytes(), size_t(kWidth) * kHeight * 4);
    std::unique_ptr<unsigned char[]> src{new unsigned char[bytes]};
    std::unique_ptr<unsigned char[]> dst{new unsigned char[bytes]};

    CopyBuffers()
    {
        std::memset(src.get(), 1, bytes);
        std::memset(dst.get(), 2, bytes);
    }
};

CopyBuffers& SharedCopyBuffers()
{
    static CopyBuffers buffers;
    return buffers;
}

void BM_Memcpy(benchmark::State& state, int threads)
{
    CopyBuffers& b = SharedCopyBuffers();
    for (auto _ : state) {
#pragma omp parallel num_threads(threads)
        {
            const StaticBlock block = static_block(int64_t(b.bytes), omp_get_num_threads(), omp_get_thread_num());
            std::memcpy(b.dst.get() + block.begin, b.src.get() + block.begin, size_t(block.end - block.begin));
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(b.bytes) * 2);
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
    for (int threads : thread_counts()) {
        benchmark::RegisterBenchmark(Name("memcpy", -1, threads).c_str(), BM_Memcpy, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        for (int m = 0; m < ColorMixMode::COUNT; ++m) {
            const auto mode = static_cast<ColorMixMode::Enum>(m);
            benchmark::RegisterBenchmark(Name("ours", m, threads).c_str(), BM_Ours, mode, threads, true)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            if (mix_kernels_detail::HasIntegerKernel(mode))
                benchmark::RegisterBenchmark(Name("float", m, threads).c_str(), BM_Ours, mode, threads, false)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            const Peer peer = PeerOf(mode);
            if (peer.kind == PeerKind::PlainLoop)
                benchmark::RegisterBenchmark(Name("baseline", m, threads).c_str(), BM_Plain, mode, threads)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            else
                benchmark::RegisterBenchmark(Name("peer", m, threads).c_str(), BM_Pixman, peer.op, threads)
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

static std::string PeerName(Peer const& p)
{
    switch (p.kind) {
    case PeerKind::Pixman:
        return std::string("pixman ") + OpName(p.op);
    case PeerKind::Approximate:
        return std::string("pixman ") + OpName(p.op) + " (approximate counterpart)";
    case PeerKind::PlainLoop:
    default:
        return "baseline: plain loop of our formula (no pixman counterpart)";
    }
}

// Seconds of one memcpy of the bandwidth buffers -> GB/s moved (read and written).
static double copy_bandwidth(TimingsReporter const& t, int threads)
{
    double const seconds = t.Seconds(Name("memcpy", -1, threads));
    return seconds > 0 ? double(SharedCopyBuffers().bytes) * 2 / seconds / 1e9 : 0.0;
}

// Megapixels per second of ours, of pixman or of the baseline, with the ratios: every ratio is our
// throughput over the other's, above 1 when ours is faster. Against memcpy the ratio is of bytes
// moved per second: 12 a pixel for a blend, 8 for the copy.
static void PrintRatios(TimingsReporter const& t)
{
    std::printf("\n%s\n", wait_policy_in_force().c_str());
    for (int threads : thread_counts()) {
        const double copyBandwidth = copy_bandwidth(t, threads);
        std::printf("\n%s (%d thread%s); memcpy of %.0f MB buffers (twice the last-level cache): %.1f GB/s "
                    "moved\n",
                    threads == 1 ? "One thread" : "All cores", threads, threads == 1 ? "" : "s",
                    double(SharedCopyBuffers().bytes) / 1e6, copyBandwidth);
        std::printf("%-13s %8s %7s %8s %11s %9s %13s %8s %10s %11s %11s %9s  %s\n", "mode", "Mpx/s", "GB/s",
                    "pixman", "ours/pixman", "baseline", "ours/baseline", "float", "ours/float", "ours/memcpy",
                    "cpu:other", "cpu:float", "compared with");
        for (int m = 0; m < ColorMixMode::COUNT; ++m) {
            const auto mode = static_cast<ColorMixMode::Enum>(m);
            const bool ownLoop = PeerOf(mode).kind == PeerKind::PlainLoop;
            const std::string otherName = Name(ownLoop ? "baseline" : "peer", m, threads);
            const double ours = megapixels(t, Name("ours", m, threads));
            const double other = megapixels(t, otherName);
            const double viaFloat = megapixels(t, Name("float", m, threads));
            if (ours <= 0 || other <= 0)
                continue;
            const double bandwidth = ours * kBlendBytes / 1e3;
            char pixmanColumns[32] = "       -           -";
            char baselineColumns[32] = "        -             -";
            if (ownLoop)
                std::snprintf(baselineColumns, sizeof baselineColumns, "%9.0f %13.2f", other, ours / other);
            else
                std::snprintf(pixmanColumns, sizeof pixmanColumns, "%8.0f %11.2f", other, ours / other);
            char floatColumns[64] = "       -          -";
            if (viaFloat > 0)
                std::snprintf(floatColumns, sizeof floatColumns, "%8.0f %10.2f", viaFloat, ours / viaFloat);
            // The same ratios from processor time, for one thread only (a team's time is not one thread's).
            char cpuColumns[32] = "          -         -";
            if (threads == 1) {
                const double oursCpu = t.CpuSeconds(Name("ours", m, threads));
                const double cpuFloat = speed_ratio(oursCpu, t.CpuSeconds(Name("float", m, threads)));
                char cpuFloatColumn[16] = "        -";
                if (cpuFloat > 0)
                    std::snprintf(cpuFloatColumn, sizeof cpuFloatColumn, "%9.2f", cpuFloat);
                std::snprintf(cpuColumns, sizeof cpuColumns, "%11.2f %s",
                              speed_ratio(oursCpu, t.CpuSeconds(otherName)), cpuFloatColumn);
            }
            std::printf("%-13s %8.0f %7.1f %s %s %s %11.2f %s  %s\n", ColorMixMode::ToString(mode).c_str(), ours,
                        bandwidth, pixmanColumns, baselineColumns, floatColumns,
                        copyBandwidth > 0 ? bandwidth / copyBandwidth : 0.0, cpuColumns,
                        PeerName(PeerOf(mode)).c_str());
        }
    }
    std::printf("\nours/pixman, ours/baseline, ours/float: throughput ratios (above 1: ours faster); baseline: "
                "a plain loop of our own formula, not a bound;\nfloat: the float formula an integer kernel "
                "replaces; ours/memcpy: bytes moved per second against a copy through memory;\n"
                "cpu:other, cpu:float: the same ratios from the thread's processor time (one thread).\n");
}
} // namespace

int main(int argc, char** argv)
{
    use_application_wait_policy(argv);
    all_cores_threads(); // the team size before any run changes it
    RegisterAll();
    return run_benchmarks(argc, argv, PrintRatios);
}
