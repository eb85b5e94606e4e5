// The strand brush's render pass and its polygon filler, each beside a plain peer in the same run.
//
// Pass: one brush step at DETAIL 4 with 300 strands spread over a 3840 x 2160 canvas (intensity
// mode, anti-aliased fill points), on one thread and on all cores; the peer is a plain OpenMP loop
// that computes the same points and adds the same splat weights atomically into a counter buffer,
// without a touched-pixel list. Clearing the counters lies outside both timings.
//
// Fill: quads of polygon detail 10 (2048 along, 512 across per strand gap; a slice of one gap is
// taken) through PolygonFiller::Fill into the one-frame image, beside AGG rasterising the same quads
// into a 600 x 600 buffer that is cleared only over each quad's box.
#include "bench_report.h"
#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/strand/polygon_filler.h"
#include "support/strand_host.h"

#include <agg_pixfmt_rgb.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>

#include <QGuiApplication>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// The pass canvas, used both for the strand host and for the peer's counter buffer, so both splat
// into the same 3840 x 2160 grid.
constexpr int kWidth = 3840;
constexpr int kHeight = 2160;

using Ids = BrushVelkParameterIds;
using SIds = StringsParameterIds;

// Strands 12 pixels apart moving 400 pixels down in a step, with a slight bend.
void place_strands(Strings& s)
{
    // Fills all four kept states: each later state k sits 3 pixels further right and 400 pixels
    // lower, with a sine bend of up to 20 pixels across the slots. For example, slot 10 in state 2
    // lands at x = 100 + 120 + 6 = 226 and y = 300 + 800 + 20·sin(0.5) ≈ 1109.6. Velocities are
    // zeroed so only the positions matter.
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i < Strings::SLOTS; ++i) {
            s.mStates[k].x[i] = 100.0f + float(i) * 12.0f + float(k) * 3.0f;
            s.mStates[k].y[i] = 300.0f + float(k) * 400.0f + 20.0f * std::sin(float(i) * 0.05f);
            s.mStates[k].vx[i] = 0.0f;
            s.mStates[k].vy[i] = 0.0f;
        }
    }
}

// Built once through pass_setup's function-local static, so BM_Pass and BM_PassPeer share the same
// host, brush and strand positions for every thread count.
struct PassSetup
{
    std::unique_ptr<StrandHost> host;
    StrandPositions A, B, C, D;
    PassSetup()
    {
        host.reset(new StrandHost(kWidth, kHeight));
        BrushVelk& b = *host->brush;
        // The strand count, detail and fade are set on the parameters first; ApplyParameters and
        // ReadParameters then run before place_strands writes the positions.
        b.mStrings.mParameters.GetInt(SIds::PART_NUM)->SetValue(300);
        b.mParameters.GetInt(Ids::DETAIL)->SetValue(4);
        b.mParameters.GetFloat(Ids::FADE)->SetValue(0.0f);
        b.ApplyParameters();
        b.mStrings.ReadParameters();
        place_strands(b.mStrings);
        // The composite callback does nothing and returns a default box, so the timed UpdatePaint
        // measures the render pass rather than any compositing.
        b.SetCompositeFunction([](ImageOneFrameVelk*, int, bool) { return BoundingBox<int>(); });
        b.BeginStroke();
        AffineTransformMapper identity;
        // A, B, C and D take states 2, 3, 0 and 1 under an identity mapping. The peer passes them
        // to spline as C, D, A, B, which is states 0 to 3 in order.
        A = StrandPositions(b.mStrings.mStates[2], identity);
        B = StrandPositions(b.mStrings.mStates[3], identity);
        C = StrandPositions(b.mStrings.mStates[0], identity);
        D = StrandPositions(b.mStrings.mStates[1], identity);
    }
};

PassSetup& pass_setup()
{
    static PassSetup setup;
    return setup;
}

// The team size comes from the benchmark argument. Each iteration is one brush step, and clearing
// the image afterwards is excluded from the timing.
void BM_Pass(benchmark::State& state)
{
    PassSetup& s = pass_setup();
    omp_set_num_threads(int(state.range(0)));
    AffineTransformMapper identity;
    for (auto _ : state) {
        s.host->brush->UpdatePaint(identity);
        state.PauseTiming();
        s.host->image->Clear();
        state.ResumeTiming();
    }
}

// A Catmull-Rom segment from p1 to p2, shaped by p0 and p3. At s = 0 the terms reduce to p1, and
// at s = 1 to p2, so the peer's points run from state 1 to state 2.
inline Coord2d<float> spline(Coord2d<float> const& p0, Coord2d<float> const& p1, Coord2d<float> const& p2,
                             Coord2d<float> const& p3, float s)
{
    const float s2 = s * s;
    const float s3 = s2 * s;
    auto f = [s, s2, s3](float a, float b, float c, float d) {
        return 0.5f * (2.0f * b + (c - a) * s + (2.0f * a - 5.0f * b + 4.0f * c - d) * s2 + (-a + 3.0f * b - 3.0f * c + d) * s3);
    };
    return Coord2d<float>(f(p0.x, p1.x, p2.x, p3.x), f(p0.y, p1.y, p2.y, p3.y));
}

// The peer: the same points and splats, atomic additions, no list.
void BM_PassPeer(benchmark::State& state)
{
    PassSetup& s = pass_setup();
    const int threads = int(state.range(0));
    std::vector<uint32_t> counts(size_t(kWidth) * kHeight, 0);
    uint32_t* acc = counts.data();
    // 400 points along each strand gap and 25 splats across it, matching the work the peer copies
    // from the pass.
    const float stepsAlong = 400.0f;
    const int stepsAcross = 25;
    const float invAlong = 1.0f / stepsAlong;
    const float invAcross = 1.0f / float(stepsAcross);
    for (auto _ : state) {
#pragma omp parallel for num_threads(threads) schedule(guided, 1)
        // Gap u lies between strands u - 1 and u, so 300 strands give 299 gaps. A guided schedule
        // with chunk 1 hands the gaps out to the team.
        for (int u = 1; u < 300; ++u) {
            for (int j = 0; j < 400; ++j) {
                const float t = float(j) * invAlong;
                const Coord2d<float> a = spline(s.C.points[u], s.D.points[u], s.A.points[u], s.B.points[u], t);
                const Coord2d<float> b =
                    spline(s.C.points[u - 1], s.D.points[u - 1], s.A.points[u - 1], s.B.points[u - 1], t);
                // Positions are held in fixed point with 14 fractional bits. A gap 12 pixels wide
                // is 12 × 16384 = 196608 units, which gives a step of 7864 units for each of the
                // 25 splats.
                const int ax = int(a.x * 16384.0f), ay = int(a.y * 16384.0f);
                const int dx = int(float(int(b.x * 16384.0f) - ax) * invAcross);
                const int dy = int(float(int(b.y * 16384.0f) - ay) * invAcross);
                int x = ax, y = ay;
                for (int k = 0; k < stepsAcross; ++k, x += dx, y += dy) {
                    // px and py are the whole pixel. fx and fy are fraction bits 9 to 13, a value
                    // from 0 to 31 that serves as the subpixel weight index.
                    const int px = x >> 14, py = y >> 14;
                    const int fx = (x >> 9) & 31, fy = (y >> 9) & 31;
                    // The last column and row are skipped because the splat also writes px + 1 and
                    // py + 1.
                    if (px < 0 || py < 0 || px >= kWidth - 1 || py >= kHeight - 1)
                        continue;
                    uint32_t* p = acc + size_t(py) * kWidth + px;
                    // Bilinear weights in 32nds of a pixel. With fx = 8 and fy = 16 they come to
                    // 12, 4, 12 and 4, which sum to 32. A zero weight skips its atomic add.
                    const uint32_t w[4] = {uint32_t(((32 - fx) * (32 - fy)) >> 5), uint32_t((fx * (32 - fy)) >> 5),
                                           uint32_t(((32 - fx) * fy) >> 5), uint32_t((fx * fy) >> 5)};
                    // Relaxed atomic adds let neighbouring gaps on different threads hit the same
                    // pixel; only the final totals matter.
                    if (w[0])
                        __atomic_fetch_add(p, w[0], __ATOMIC_RELAXED);
                    if (w[1])
                        __atomic_fetch_add(p + 1, w[1], __ATOMIC_RELAXED);
                    if (w[2])
                        __atomic_fetch_add(p + kWidth, w[2], __ATOMIC_RELAXED);
                    if (w[3])
                        __atomic_fetch_add(p + kWidth + 1, w[3], __ATOMIC_RELAXED);
                }
            }
        }
        // The counters are zeroed outside the timing, the same way BM_Pass clears its image.
        state.PauseTiming();
        std::memset(acc, 0, counts.size() * sizeof(uint32_t));
        state.ResumeTiming();
    }
}

// A slice of one strand gap at polygon detail 10: 2048 along by 16 of the 512 across.
std::vector<float> const& quads()
{
    // Built once: 2048 rows × 16 quads gives 32768 quads of 8 floats each (four x, y corners).
    static std::vector<float> q = [] {
        std::vector<float> out;
        // a0 to a1 is one strand's path and b0 to b1 its neighbour's, about 12 pixels to the
        // right. Each quad spans 1/2048 of the length and 1/512 of the gap.
        const Coord2d<float> a0(400.0f, 300.0f), a1(420.0f, 700.0f), b0(412.0f, 302.0f), b1(433.0f, 698.0f);
        const int along = 2048;
        const int across = 512;
        for (int j = 1; j <= along; ++j) {
            const float s0 = float(j - 1) / along, s1 = float(j) / along;
            auto at = [](Coord2d<float> p, Coord2d<float> q, float t) {
                return Coord2d<float>(p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t);
            };
            const Coord2d<float> u0 = at(a0, a1, s0), u1 = at(a0, a1, s1), v0 = at(b0, b1, s0), v1 = at(b0, b1, s1);
            for (int k = 0; k < 16; ++k) {
                const float k0 = float(k) / across, k1 = float(k + 1) / across;
                // The corners go around the quad: along the far edge from k0 to k1, then back
                // along the near edge from k1 to k0.
                const Coord2d<float> c[4] = {at(u1, v1, k0), at(u1, v1, k1), at(u0, v0, k1), at(u0, v0, k0)};
                for (Coord2d<float> const& p : c) {
                    out.push_back(p.x);
                    out.push_back(p.y);
                }
            }
        }
        return out;
    }();
    return q;
}

void BM_Fill(benchmark::State& state)
{
    Palette palette;
    // The 1024 x 1024 image covers the quads, whose coordinates stay below 440 × 700.
    ImageOneFrameVelk image(1024, 1024, &palette);
    image.SetMixMode(ImageOneFrameMixMode::INTENSITY);
    PolygonFiller filler;
    std::vector<float> const& q = quads();
    for (auto _ : state) {
        for (size_t i = 0; i < q.size(); i += 8)
            filler.Fill(&image, q[i], q[i + 1], q[i + 2], q[i + 3], q[i + 4], q[i + 5], q[i + 6], q[i + 7], 2, nullptr);
        state.PauseTiming();
        image.Clear();
        // The mix mode is set again after each Clear, as it was before the first iteration.
        image.SetMixMode(ImageOneFrameMixMode::INTENSITY);
        state.ResumeTiming();
    }
    // Items are quads, so the reported rate is quads per second.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(q.size() / 8));
}

void BM_FillPeer(benchmark::State& state)
{
    const int size = 600;
    std::vector<unsigned char> buffer(size_t(size) * size * 3, 0);
    agg::rendering_buffer rb(buffer.data(), size, size, size * 3);
    agg::pixfmt_rgb24 pixfmt(rb);
    agg::renderer_base<agg::pixfmt_rgb24> base(pixfmt);
    agg::renderer_scanline_aa_solid<agg::renderer_base<agg::pixfmt_rgb24>> solid(base);
    solid.color(agg::rgba8(255, 255, 255, 255));
    agg::rasterizer_scanline_aa<> ras;
    agg::scanline_u8 sl;
    std::vector<float> const& q = quads();
    for (auto _ : state) {
        for (size_t i = 0; i < q.size(); i += 8) {
            // Each quad is shifted so its first corner's whole-pixel part lands at (300, 300).
            // Quads this small then always fit inside the 600 x 600 buffer.
            const float ox = 300.0f - float(int(q[i]));
            const float oy = 300.0f - float(int(q[i + 1]));
            float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
            for (int k = 0; k < 4; ++k) {
                minX = std::min(minX, q[i + 2 * k] + ox);
                maxX = std::max(maxX, q[i + 2 * k] + ox);
                minY = std::min(minY, q[i + 2 * k + 1] + oy);
                maxY = std::max(maxY, q[i + 2 * k + 1] + oy);
            }
            // The quad's box is widened by one pixel, clamped to the buffer, and only that area is
            // cleared before drawing.
            const int x0 = std::max(0, int(minX) - 1), x1 = std::min(size - 1, int(maxX) + 1);
            const int y0 = std::max(0, int(minY) - 1), y1 = std::min(size - 1, int(maxY) + 1);
            for (int y = y0; y <= y1; ++y)
                std::memset(buffer.data() + size_t(y) * size * 3 + size_t(x0) * 3, 0, size_t(x1 - x0 + 1) * 3);
            // The rasterizer is reset for each quad; one move and three lines give the four
            // corners, and render_scanlines fills them in white.
            ras.reset();
            ras.move_to_d(q[i] + ox, q[i + 1] + oy);
            for (int k = 1; k < 4; ++k)
                ras.line_to_d(q[i + 2 * k] + ox, q[i + 2 * k + 1] + oy);
            agg::render_scanlines(ras, sl, solid);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(q.size() / 8));
}

void Register()
{
    // Pass and PassPeer are registered once per team size, giving names such as "Pass/1" that the
    // ratio printer looks up. Fill and FillPeer run only on one thread.
    for (int threads : thread_counts()) {
        benchmark::RegisterBenchmark("Pass", BM_Pass)->Arg(threads)->UseRealTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("PassPeer", BM_PassPeer)->Arg(threads)->UseRealTime()->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("Fill", BM_Fill)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("FillPeer", BM_FillPeer)->UseRealTime()->Unit(benchmark::kMillisecond);
}
} // namespace

int main(int argc, char** argv)
{
    // The Qt GUI application object exists before any benchmark builds the strand host.
    QGuiApplication app(argc, argv);
    Register();
    return run_benchmarks(argc, argv, [](TimingsReporter const& t) {
        std::printf("\nratio = our throughput / the peer's (above 1: ours is faster); %s\n", wait_policy_in_force().c_str());
        // Holds the one-thread pass time. thread_counts lists 1 first, so the scaling line prints
        // only for the all-cores entry. For example, 40 ms on one thread against 8 ms on all cores
        // prints 5.00x.
        double one = 0.0;
        for (int threads : thread_counts()) {
            const std::string a = "Pass/" + std::to_string(threads);
            const std::string b = "PassPeer/" + std::to_string(threads);
            std::printf("pass, %d thread(s): ours %.2f ms, peer %.2f ms, ratio %.2f\n", threads, t.Seconds(a) * 1e3,
                        t.Seconds(b) * 1e3, speed_ratio(t.Seconds(a), t.Seconds(b)));
            if (threads == 1)
                one = t.Seconds(a);
            else if (one > 0)
                std::printf("pass, %d threads over one: %.2fx\n", threads, speed_ratio(t.Seconds(a), one));
        }
        std::printf("fill, detail 10 quads: ours %.2f ms, AGG %.2f ms, ratio %.2f\n", t.Seconds("Fill") * 1e3,
                    t.Seconds("FillPeer") * 1e3, speed_ratio(t.Seconds("Fill"), t.Seconds("FillPeer")));
    });
}
