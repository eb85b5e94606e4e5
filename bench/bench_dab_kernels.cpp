// The simple brush's dab kernels on one thread: dabs of SIZE 25 and 100 stamped over a whole
// 4096 x 4096 layer, once opaque and once empty, beside pixman compositing the same colour through
// an a8 mask of the same dab with its nearest operator (OVER, MULTIPLY, SCREEN, HSL_HUE). Pixman's
// formulas are approximate counterparts: its MULTIPLY and SCREEN round differently, HSL_HUE works
// in HSL where ours works in HSV, and it has no dither. Rates count every pixel of each dab's square,
// which both sides visit.
#include "bench_report.h"
#include "common/painter/base/random.h"
#include "common/painter/core/mouse.h"
#include "common/painter/image/color_mix_mode.h"
#include "common/painter/image/image.h"
#include "common/painter/image/palette.h"
#include "common/painter/tools/brush_simple.h"
#include "common/painter/tools/dab_kernels.h"

#include <cstdio>
#include <memory>
#include <pixman.h>
#include <string>
#include <vector>

namespace
{
// Each layer is 4096 pixels square, so one pass covers 16,777,216 pixels.
constexpr int kSide = 4096;
const ColorAuc kColour(200, 120, 40, 255);

// Pairs one of our mix modes with the pixman operator it is compared against.
struct Peer
{
    ColorMixMode::Enum mode;
    pixman_op_t op;
};

const Peer kPeers[] = {{ColorMixMode::NORMAL, PIXMAN_OP_OVER},
                       {ColorMixMode::MULTIPLY, PIXMAN_OP_MULTIPLY},
                       {ColorMixMode::SCREEN, PIXMAN_OP_SCREEN},
                       {ColorMixMode::HUE, PIXMAN_OP_HSL_HUE}};

// One dab size: the brush's own mask, the same coverage as an a8 image, and the dab squares that
// tile the layer without overlapping, so every dab lands on untouched pixels.
struct Dabs
{
    // The mouse and palette are handed to the brush by pointer; declared before it, they are
    // destroyed after it.
    Mouse mouse;
    Palette palette;
    std::unique_ptr<BrushSimple> brush;
    // The dab's coverage as a8 bytes, with each row padded to a multiple of 4 bytes.
    std::vector<uint8_t> maskBytes;
    pixman_image_t* pixmanMask = nullptr;
    // The dab square's half side: a dab covers 2n+1 pixels each way.
    int n = 0;
    std::vector<Coord2d<float>> centres;

    explicit Dabs(float size)
    {
        brush = std::make_unique<BrushSimple>(&mouse, kSide, kSide, &palette);
        brush->GetParameters().GetFloat(BrushSimpleParameterIds::SIZE)->SetValue(size);
        brush->ApplyParameters();
        n = int(size);
        const int side = 2 * n + 1;
        // Rounds the row up to a multiple of 4: side 51 gives stride 52, side 201 gives 204.
        const int stride = (side + 3) & ~3;
        maskBytes.assign(size_t(stride) * side, 0);
        float const* mask = brush->GetDabMask();
        // Copies the square of the brush's float mask around kDabMaskCentre, scaled to 0..255 and
        // rounded to nearest.
        for (int oy = -n; oy <= n; ++oy)
            for (int ox = -n; ox <= n; ++ox)
                maskBytes[size_t((oy + n) * stride + ox + n)] = uint8_t(
                    int(mask[(oy + kDabMaskCentre) * kDabMaskSide + kDabMaskCentre + ox] * 255.0f + 0.5f));
        // Pixman uses maskBytes in place, so the vector must stay unchanged until the destructor
        // releases the image.
        pixmanMask = pixman_image_create_bits(PIXMAN_a8, side, side,
                                              reinterpret_cast<uint32_t*>(maskBytes.data()), stride);
        // For n = 25 (side 51), centres run 25, 76, … while x + 25 < 4096: 80 per row, 6400 dabs.
        // For n = 100, 20 per row, 400 dabs. Each centre is offset by 0.25; BM_Pixman truncates it
        // away with int().
        for (int y = n; y + n < kSide; y += side)
            for (int x = n; x + n < kSide; x += side)
                centres.emplace_back(float(x) + 0.25f, float(y) + 0.25f);
    }
    ~Dabs() { pixman_image_unref(pixmanMask); }
    // For size 25: 6400 × 51 × 51 = 16,646,400 pixels per pass. For size 100: 400 × 201 × 201 =
    // 16,160,400.
    int64_t Pixels() const { return int64_t(centres.size()) * (2 * n + 1) * (2 * n + 1); }
};

// Both are built on first use and shared by all benchmarks; any size other than 25 gets the large
// dabs.
Dabs& DabsOf(int size)
{
    static Dabs small(25.0f);
    static Dabs large(100.0f);
    return size == 25 ? small : large;
}

// The layer and its starting content; the layer is reset after each pass over it.
struct Layer
{
    // start keeps the content every pass begins from; image is what both sides draw on.
    Image start{kSide, kSide};
    Image image{kSide, kSide};
    pixman_image_t* pixman = nullptr;

    explicit Layer(bool opaque)
    {
        // A fixed seed gives the opaque layer the same random content on every run.
        srand15(7u);
        if (opaque)
            for (int i = 0; i < start.GetPixelsCount(); ++i)
                start.GetColors()[i] = Image::Color(rand15() % 256, rand15() % 256, rand15() % 256, 255);
        image.CopyFrom(start);
        // Pixman draws straight into image's pixel buffer, the same buffer our kernels write.
        pixman = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide,
                                          reinterpret_cast<uint32_t*>(image.GetPixels()), kSide * 4);
    }
    ~Layer() { pixman_image_unref(pixman); }
};

// Shared between the ours and pixman benchmarks, so each benchmark restores start before it
// begins.
Layer& LayerOf(bool opaque)
{
    static Layer empty(false);
    static Layer full(true);
    return opaque ? full : empty;
}

void BM_Ours(benchmark::State& state, ColorMixMode::Enum mode, int size, bool opaque)
{
    Dabs& dabs = DabsOf(size);
    Layer& layer = LayerOf(opaque);
    // A previous benchmark may have left its dabs on this shared layer.
    layer.image.CopyFrom(layer.start);
    DabStamp dab = dabs.brush->GetDabStamp();
    dab.mpImage = &layer.image;
    dab.mWidth = kSide;
    dab.mHeight = kSide;
    dab.mColor = kColour;
    // The kernel for this mix mode is taken from the table once, outside the timed loop.
    const DrawDabStampFunction draw = GetDrawDabStampTable()[mode];
    for (auto _ : state) {
        for (Coord2d<float> const& c : dabs.centres) {
            dab.mPosition = c;
            draw(dab);
        }
        // Forces the stamped pixels to count as written before timing pauses for the reset.
        benchmark::ClobberMemory();
        state.PauseTiming();
        layer.image.CopyFrom(layer.start);
        state.ResumeTiming();
    }
    // The pixels of every dab square in every pass, whatever each dab covered.
    state.SetItemsProcessed(state.iterations() * dabs.Pixels());
}

void BM_Pixman(benchmark::State& state, pixman_op_t op, int size, bool opaque)
{
    Dabs& dabs = DabsOf(size);
    Layer& layer = LayerOf(opaque);
    layer.image.CopyFrom(layer.start);
    // 257 widens 8-bit channels to pixman's 16-bit: 255 × 257 = 65535.
    const ColorAucPremultiplied c(kColour);
    const pixman_color_t colour{uint16_t(c.r * 257), uint16_t(c.g * 257), uint16_t(c.b * 257),
                                uint16_t(c.a * 257)};
    pixman_image_t* solid = pixman_image_create_solid_fill(&colour);
    const int side = 2 * dabs.n + 1;
    for (auto _ : state) {
        for (Coord2d<float> const& centre : dabs.centres)
            pixman_image_composite32(op, solid, dabs.pixmanMask, layer.pixman, 0, 0, 0, 0,
                                     int(centre.x) - dabs.n, int(centre.y) - dabs.n, side, side);
        benchmark::ClobberMemory();
        state.PauseTiming();
        layer.image.CopyFrom(layer.start);
        state.ResumeTiming();
    }
    pixman_image_unref(solid);
    state.SetItemsProcessed(state.iterations() * dabs.Pixels());
}

// The same name is used to register each benchmark and to look up its time, so the two must match.
std::string Name(char const* who, ColorMixMode::Enum mode, int size, bool opaque)
{
    return std::string(who) + "/" + ColorMixMode::ToString(mode) + "/" + std::to_string(size) + "/" +
           (opaque ? "opaque" : "empty");
}

void RegisterAll()
{
    // Two layers × two sizes × four peers: 16 pairs, 32 benchmarks.
    for (bool opaque : {true, false})
        for (int size : {25, 100})
            for (Peer const& peer : kPeers) {
                benchmark::RegisterBenchmark(Name("ours", peer.mode, size, opaque).c_str(), BM_Ours,
                                             peer.mode, size, opaque)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
                benchmark::RegisterBenchmark(Name("pixman", peer.mode, size, opaque).c_str(), BM_Pixman,
                                             peer.op, size, opaque)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
}
} // namespace

int main(int argc, char** argv)
{
    RegisterAll();
    return run_benchmarks(argc, argv, [](TimingsReporter const& r) {
        std::printf("\nDab kernels, one thread, Mpixel/s of dab squares (ratio = ours / pixman; pixman's "
                    "operators are approximate counterparts)\n");
        std::printf("%-12s %5s %-7s %10s %10s %7s\n", "mode", "size", "layer", "ours", "pixman", "ratio");
        for (bool opaque : {true, false})
            for (int size : {25, 100})
                for (Peer const& peer : kPeers) {
                    const double ours = r.Seconds(Name("ours", peer.mode, size, opaque));
                    const double pixman = r.Seconds(Name("pixman", peer.mode, size, opaque));
                    // Mpixel/s is pixels per pass / seconds / 1e6. Size 25 at 10 ms gives 1664.6.
                    // The ratio, pixman seconds over ours, is above 1 when ours is faster.
                    const double pixels = double(DabsOf(size).Pixels());
                    std::printf("%-12s %5d %-7s %10.1f %10.1f %7.2f\n",
                                ColorMixMode::ToString(peer.mode).c_str(), size, opaque ? "opaque" : "empty",
                                ours > 0 ? pixels / ours / 1e6 : 0.0,
                                pixman > 0 ? pixels / pixman / 1e6 : 0.0, ours > 0 ? pixman / ours : 0.0);
                }
    });
}
