#include "common/painter/tools/dab_kernels.h"

#include "common/painter/base/random.h"
#include "common/painter/image/blend_modes.h"
#include "common/painter/image/image.h"
#include "common/painter/image/mix_kernels.h"
#include "common/painter/tools/brush_simple.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace
{
typedef uint32_t __attribute__((may_alias)) PixelWord;

// The dither moves a coverage by r - 16384 steps of 0.004 / 32768, r uniform in 0..32767: an
// offset in [-0.002, 0.002), a little under half an 8-bit level, so repeated faint dabs do not
// stall on rounding. Written around the coverage, a draw of 16384 leaves it exactly as it is.
constexpr float kDitherStep = 0.004f / 32768.0f;
constexpr int kDitherCentre = 16384;

// The dithered coverage of each pixel of a row, or -1 where the mask is 0 (no draw is made for
// those). count is at most kDabMaskSide.
void dither_row(float const* mask, int count, Random15Fill random, float* out)
{
    // A round dab covers one run of each row; find its ends, then check that nothing inside is 0.
    int first = 0;
    while (first < count && !(mask[first] > 0.0f))
        ++first;
    int last = count - 1;
    while (last > first && !(mask[last] > 0.0f))
        --last;
    int covered = 0;
#pragma omp simd reduction(+ : covered)
    for (int i = first; i <= last; ++i)
        covered += mask[i] > 0.0f ? 1 : 0;
    int draws[kDabMaskSide];
    random(draws, covered);
    for (int i = 0; i < first; ++i)
        out[i] = -1.0f;
    for (int i = last + 1; i < count; ++i)
        out[i] = -1.0f;
    if (covered == last - first + 1) {
        int const* d = draws - first;
#pragma omp simd
        for (int i = first; i <= last; ++i)
            out[i] = mask[i] + float(d[i] - kDitherCentre) * kDitherStep;
        return;
    }
    int j = 0;
    for (int i = first; i <= last; ++i) {
        const float m = mask[i];
        out[i] = m > 0.0f ? m + float(draws[j++] - kDitherCentre) * kDitherStep : -1.0f;
    }
}

// ---- Branch-free separable frame with a coverage per pixel ----
//
// SeparableMix step for step, with the opacity of each pixel its coverage, and the early returns
// turned into masks so a row runs as vector lanes. The helpers give exactly what the scalar frame
// gives (see the image mixing kernels, which use the same steps).

// floor(x + 0.5) for 0 <= x <= 256, as adding 0.5 in double and truncating gives it; in single
// precision only the largest float below 0.5 would round up, and is corrected.
inline __attribute__((always_inline)) int RoundHalfUp(float x)
{
    return static_cast<int>(x + 0.5f) - (x == 0.49999997f ? 1 : 0);
}

// Non-negative floats order like their bit patterns; comparing those keeps float branches, which
// would split the loop, out of it.
inline __attribute__((always_inline)) int32_t Bits(float x)
{
    int32_t i;
    std::memcpy(&i, &x, 4);
    return i;
}

inline __attribute__((always_inline)) float FromBits(int32_t i)
{
    float x;
    std::memcpy(&x, &i, 4);
    return x;
}

// Positive values rounded, anything else 0.
inline __attribute__((always_inline)) int RoundPositive(float x)
{
    const int32_t i = Bits(x);
    return RoundHalfUp(FromBits(i > 0 ? i : 0));
}

inline __attribute__((always_inline)) float MinNonNegative(float x, float y)
{
    const int32_t xi = Bits(x);
    const int32_t yi = Bits(y);
    return FromBits(xi < yi ? xi : yi);
}

inline __attribute__((always_inline)) float Channel(uint32_t pixel, int shift)
{
    return static_cast<float>(static_cast<int>((pixel >> shift) & 0xFFu));
}

inline __attribute__((always_inline)) uint32_t Pack(int b, int g, int r, int a)
{
    return static_cast<uint32_t>(b) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(r) << 16) |
           (static_cast<uint32_t>(a) << 24);
}

struct Lanes
{
    float b, g, r, a;
};

template <class Formula>
inline __attribute__((always_inline)) uint32_t DabSeparableWord(uint32_t dp, float coverage, Lanes c)
{
    // Coverage above 1 paints the colour as it is; c * 1 rounds back to c.
    const float o = MinNonNegative(coverage < 0.0f ? 0.0f : coverage, 1.0f);
    const float sb = static_cast<float>(RoundPositive(c.b * o));
    const float sg = static_cast<float>(RoundPositive(c.g * o));
    const float sr = static_cast<float>(RoundPositive(c.r * o));
    const float sa = static_cast<float>(RoundPositive(c.a * o));
    const float db = Channel(dp, 0);
    const float dg = Channel(dp, 8);
    const float dr = Channel(dp, 16);
    BlendTerms t;
    t.sA = sa;
    t.dA = Channel(dp, 24);
    t.as = t.sA * kInv255;
    t.ad = t.dA * kInv255;
    const float alpha = MinNonNegative((1.0f - t.as) * t.dA + t.sA, 255.0f);

    const float vb = Formula::Channel(sb, db, t);
    const float vg = Formula::Channel(sg, dg, t);
    const float vr = Formula::Channel(sr, dr, t);
    const uint32_t blended =
        Pack(RoundPositive(vb < alpha ? vb : alpha), RoundPositive(vg < alpha ? vg : alpha),
             RoundPositive(vr < alpha ? vr : alpha), RoundHalfUp(alpha));
    const uint32_t scaled =
        Pack(static_cast<int>(sb), static_cast<int>(sg), static_cast<int>(sr), static_cast<int>(sa));

    const uint32_t dstCovered = 0u - static_cast<uint32_t>((dp >> 24) != 0);
    const uint32_t painted = 0u - static_cast<uint32_t>(!(coverage < 0.0f));
    // A transparent pixel takes the source; a pixel the dither left uncovered keeps its value,
    // a transparent one written as (0, 0, 0, 0).
    const uint32_t mixed = (blended & dstCovered) | (scaled & ~dstCovered);
    return (mixed & painted) | (dp & dstCovered & ~painted);
}

#define HALVANE_DAB_ROW_BODY                                                                                 \
    _Pragma("omp simd") for (int i = 0; i < count; ++i) dst[i] =                                             \
        DabSeparableWord<Formula>(dst[i], coverage[i], c);

template <class Formula> void SeparableRowSse2(PixelWord* dst, float const* coverage, int count, Lanes c)
{
    HALVANE_DAB_ROW_BODY
}

template <class Formula>
__attribute__((target("avx2"))) void SeparableRowAvx2(PixelWord* dst, float const* coverage, int count,
                                                      Lanes c)
{
    HALVANE_DAB_ROW_BODY
}

#undef HALVANE_DAB_ROW_BODY

// BlendMode<Mode> derives from SeparableMix<Formula> for the separable modes; the HSV modes give void.
struct SeparableFormulaOf
{
    template <class Formula> static Formula Of(SeparableMix<Formula> const*);
    static void Of(void const*);
};

template <ColorMixMode::Enum Mode>
using SeparableFormula = decltype(SeparableFormulaOf::Of(static_cast<BlendMode<Mode> const*>(nullptr)));

// How one row of a dab is blended: vector rows for the separable modes, pixel by pixel for the
// HSV modes, whose conversions dominate anyway.
template <ColorMixMode::Enum Mode, class Formula = SeparableFormula<Mode>> struct DabRow
{
    typedef void (*Function)(PixelWord*, float const*, int, Lanes);
    static Function Get()
    {
        return mix_kernels_detail::GetSimdLevel() >= mix_kernels_detail::SIMD_AVX2
                   ? &SeparableRowAvx2<Formula>
                   : &SeparableRowSse2<Formula>;
    }
};

template <ColorMixMode::Enum Mode> struct DabRow<Mode, void>
{
    typedef void (*Function)(PixelWord*, float const*, int, Lanes);
    static void Row(PixelWord* dst, float const* coverage, int count, Lanes c)
    {
        const ColorAucPremultiplied colour(static_cast<unsigned char>(c.r), static_cast<unsigned char>(c.g),
                                           static_cast<unsigned char>(c.b), static_cast<unsigned char>(c.a));
        ColorAucPremultiplied* pixels = reinterpret_cast<ColorAucPremultiplied*>(dst);
        for (int i = 0; i < count; ++i) {
            if (coverage[i] < 0.0f) {
                if (pixels[i].a == 0)
                    pixels[i] = ColorAucPremultiplied();
                continue;
            }
            BlendMode<Mode>::Mix(pixels + i, colour, std::min(coverage[i], 1.0f));
        }
    }
    static Function Get() { return &Row; }
};

// Positions this far out put no dab on any image, and their floor still fits an int.
constexpr float kFarAway = 1.0e9f;

} // namespace

template <ColorMixMode::Enum Mode> void DrawDab(DabStamp const& dab)
{
    const ColorAucPremultiplied colour(dab.mColor);
    if (colour.a == 0 || !dab.mpImage || !dab.mpMask)
        return;
    const float px = dab.mPosition.x;
    const float py = dab.mPosition.y;
    if (!(std::fabs(px) < kFarAway && std::fabs(py) < kFarAway) || !(dab.mSize >= 0.0f))
        return;
    const int n = std::min(static_cast<int>(dab.mSize), kDabMaskCentre);
    const int bx = static_cast<int>(std::floor(px));
    const int by = static_cast<int>(std::floor(py));
    const int width = dab.mWidth;
    const int height = dab.mHeight;
    const int ox0 = std::max(-n, -bx);
    const int ox1 = std::min(n, width - 1 - bx);
    if (ox0 > ox1)
        return;
    const Random15Fill random = dab.mpRandom ? dab.mpRandom : &rand15_fill;
    const Lanes lanes{float(colour.b), float(colour.g), float(colour.r), float(colour.a)};
    const typename DabRow<Mode>::Function row = DabRow<Mode>::Get();
    PixelWord* pixels = reinterpret_cast<PixelWord*>(dab.mpImage->GetPixels());
    float coverage[kDabMaskSide];
    for (int oy = -n; oy <= n; ++oy) {
        const int y = by + oy;
        if (y < 0 || y >= height)
            continue;
        const int count = ox1 - ox0 + 1;
        dither_row(dab.mpMask + (oy + kDabMaskCentre) * kDabMaskSide + kDabMaskCentre + ox0, count, random,
                   coverage);
        row(pixels + int64_t(y) * width + (bx + ox0), coverage, count, lanes);
    }
}

template <ColorMixMode::Enum Mode> void DrawDab(BrushSimple& brush)
{
    DrawDab<Mode>(brush.GetDabStamp());
}

namespace
{
template <std::size_t... I>
std::array<DrawDabFunction, ColorMixMode::COUNT> MakeDrawDabTable(std::index_sequence<I...>)
{
    return {{&DrawDab<static_cast<ColorMixMode::Enum>(I)>...}};
}

template <std::size_t... I>
std::array<DrawDabStampFunction, ColorMixMode::COUNT> MakeDrawDabStampTable(std::index_sequence<I...>)
{
    return {{&DrawDab<static_cast<ColorMixMode::Enum>(I)>...}};
}
} // namespace

std::array<DrawDabFunction, ColorMixMode::COUNT> const& GetDrawDabTable()
{
    static const std::array<DrawDabFunction, ColorMixMode::COUNT> table =
        MakeDrawDabTable(std::make_index_sequence<ColorMixMode::COUNT>());
    return table;
}

std::array<DrawDabStampFunction, ColorMixMode::COUNT> const& GetDrawDabStampTable()
{
    static const std::array<DrawDabStampFunction, ColorMixMode::COUNT> table =
        MakeDrawDabStampTable(std::make_index_sequence<ColorMixMode::COUNT>());
    return table;
}
