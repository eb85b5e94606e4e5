#include "common/painter/tools/dab_kernels.h"

#include "common/painter/base/random.h"
#include "common/painter/image/blend_modes.h"
#include "common/painter/image/image.h"
#include "common/painter/image/mix_frame.h"
#include "common/painter/image/mix_kernels.h"
#include "common/painter/tools/brush_simple.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace
{
using namespace mix_frame;

// The dither moves a coverage by r - 16384 steps of 0.004 / 32768, r uniform in 0..32767: an
// offset in [-0.002, 0.002), a little under half an 8-bit level, so repeated faint dabs do not
// stall on rounding. Written around the coverage, a draw of 16384 leaves it exactly as it is.
constexpr float kDitherStep = 0.004f / 32768.0f;
constexpr int kDitherCentre = 16384;

// Whether any of the eight mask values from p is above 0, as one vector compare.
inline __attribute__((always_inline)) bool AnyCovered8(float const* p)
{
    int any = 0;
#pragma omp simd reduction(| : any)
    for (int k = 0; k < 8; ++k)
        any |= p[k] > 0.0f ? 1 : 0;
    return any != 0;
}

// The dithered coverage of each pixel of a row from first to last, the first and last pixel whose
// mask is above 0 (first = count when there is none), and -1 between them where the mask is 0: no
// draw is made for those. count is at most kDabMaskSide.
inline __attribute__((always_inline)) void DitherRow(float const* mask, int count, Random15Fill random,
                                                     float* out, int* firstOut, int* lastOut)
{
    // A round dab covers one run of each row; find its ends, then check that nothing inside is 0.
    int first = 0;
    while (first + 8 <= count && !AnyCovered8(mask + first))
        first += 8;
    while (first < count && !(mask[first] > 0.0f))
        ++first;
    int last = count - 1;
    while (last - 8 >= first && !AnyCovered8(mask + last - 7))
        last -= 8;
    while (last > first && !(mask[last] > 0.0f))
        --last;
    int covered = 0;
#pragma omp simd reduction(+ : covered)
    for (int i = first; i <= last; ++i)
        covered += mask[i] > 0.0f ? 1 : 0;
    int draws[kDabMaskSide];
    random(draws, covered);
    *firstOut = first;
    *lastOut = last;
    if (covered == last - first + 1) {
        float const* m = mask + first;
        float* o = out + first;
#pragma omp simd
        for (int k = 0; k < covered; ++k)
            o[k] = m[k] + float(draws[k] - kDitherCentre) * kDitherStep;
        return;
    }
    int j = 0;
    for (int i = first; i <= last; ++i) {
        const float m = mask[i];
        out[i] = m > 0.0f ? m + float(draws[j++] - kDitherCentre) * kDitherStep : -1.0f;
    }
}

// Pixels of the dab square outside the covered run keep their value, a transparent one written
// as (0, 0, 0, 0), as the kernels do where the dither leaves a pixel uncovered.
inline __attribute__((always_inline)) void ClearTransparent(PixelWord* dst, int count)
{
#pragma omp simd
    for (int i = 0; i < count; ++i)
        dst[i] = (dst[i] >> 24) != 0 ? dst[i] : 0u;
}

// One dab after clipping: its first pixel and the mask entry of that pixel, rows of count pixels.
struct DabRows
{
    PixelWord* pixels;
    int64_t stride;
    float const* mask;
    int rows;
    int count;
    Random15Fill random;
    Lanes colour;
};

// Rows of a dab lie a whole image row apart, each on other cache lines and mostly on another page,
// where the processor's own prefetching does not look: the pixels of the row this many rows ahead
// are fetched while the current row is blended.
constexpr int kPrefetchAhead = 5;

inline __attribute__((always_inline)) void PrefetchRow(PixelWord const* line, int count)
{
    char const* begin = reinterpret_cast<char const*>(line);
    char const* end = reinterpret_cast<char const*>(line + count);
    for (char const* p = begin; p < end; p += 64)
        __builtin_prefetch(p, 1);
    __builtin_prefetch(end - 1, 1);
}

// The rows of a dab, top to bottom, each dithered, then blended by Row::Run over its covered run.
template <class Row> struct DabLoop
{
    typedef void Signature(DabRows const*);
    static inline __attribute__((always_inline)) void Run(DabRows const* dab)
    {
        const int count = dab->count;
        for (int y = 0; y < kPrefetchAhead && y < dab->rows; ++y)
            PrefetchRow(dab->pixels + y * dab->stride, count);
        float coverage[kDabMaskSide];
        for (int y = 0; y < dab->rows; ++y) {
            PixelWord* line = dab->pixels + y * dab->stride;
            if (y + kPrefetchAhead < dab->rows)
                PrefetchRow(line + kPrefetchAhead * dab->stride, count);
            int first, last;
            DitherRow(dab->mask + y * kDabMaskSide, count, dab->random, coverage, &first, &last);
            const int end = first < count ? last + 1 : count;
            ClearTransparent(line, first);
            if (end > first)
                Row::Run(line + first, coverage + first, end - first, dab->colour);
            ClearTransparent(line + end, count - end);
        }
    }
};

// ---- The separable frame with a coverage per pixel ----
//
// The opacity of each pixel is its dithered coverage, limited to 0..1: coverage above 1 paints the
// colour as it is (c * 1 rounds back to c). A pixel whose coverage the dither took below 0 keeps
// its value, a transparent one written as (0, 0, 0, 0).

inline __attribute__((always_inline)) float CoverageOpacity(float coverage)
{
    return MinNonNegative(coverage < 0.0f ? 0.0f : coverage, 1.0f);
}

inline __attribute__((always_inline)) uint32_t Painted(uint32_t dp, float coverage, uint32_t mixed)
{
    const uint32_t dstCovered = 0u - static_cast<uint32_t>((dp >> 24) != 0);
    const uint32_t painted = 0u - static_cast<uint32_t>(!(coverage < 0.0f));
    return (mixed & painted) | (dp & dstCovered & ~painted);
}

template <class Formula> struct FloatDabWord
{
    static inline __attribute__((always_inline)) uint32_t Mix(uint32_t dp, float coverage, Lanes c)
    {
        const Lanes src = ScaleLanes(c, CoverageOpacity(coverage));
        return Painted(dp, coverage, SeparableMixed<Formula>(dp, src, PackLanes(src)));
    }
};

// The same bytes through the integer formula (the image mix kernels hold its proof).
template <class Formula> struct IntegerDabWord
{
    static inline __attribute__((always_inline)) uint32_t Mix(uint32_t dp, float coverage, Lanes c)
    {
        const Lanes src = ScaleLanes(c, CoverageOpacity(coverage));
        const int sb = static_cast<int>(src.b);
        const int sg = static_cast<int>(src.g);
        const int sr = static_cast<int>(src.r);
        const int sa = static_cast<int>(src.a);
        return Painted(dp, coverage, IntegerMixed<Formula>(dp, sb, sg, sr, sa, Pack(sb, sg, sr, sa)));
    }
};

typedef void (*DabRowsFunction)(DabRows const*);

template <class Word> struct DabWordRow
{
    static inline __attribute__((always_inline)) void Run(PixelWord* dst, float const* coverage, int count,
                                                          Lanes c)
    {
#pragma omp simd
        for (int i = 0; i < count; ++i)
            dst[i] = Word::Mix(dst[i], coverage[i], c);
    }
};

// RoundPositive of the products of 0..255 and 0..1 (never negative nor a not-a-number) for eight
// lanes. Adding the float below 0.5 and truncating gives RoundHalfUp's integer for every float
// from 0 to 256 (checked over all of them) without its correction step.
HALVANE_AVX2_INLINE __m256i RoundProducts(__m256 c, __m256 o)
{
    return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(c, o), _mm256_set1_ps(0.49999997f)));
}

// IntegerDabWord for eight pixels a step: the coverage scales the colour in 32-bit float lanes as
// the word does, then the formula runs a channel a 16-bit lane (MixIntegerLanes). The last step of
// a row loads and stores only the pixels left, so no pixel takes the slower word.
template <class Formula> struct IntegerDabStep
{
    __m256 cb, cg, cr, ca;
    __m256i alphaOfPixel;

    HALVANE_AVX2_INLINE explicit IntegerDabStep(Lanes c)
        : cb(_mm256_set1_ps(c.b))
        , cg(_mm256_set1_ps(c.g))
        , cr(_mm256_set1_ps(c.r))
        , ca(_mm256_set1_ps(c.a))
        , alphaOfPixel(AlphaOfPixelShuffle())
    {}

    HALVANE_AVX2_INLINE __m256i Mix(__m256i d, __m256 g) const
    {
        const __m256i zero = _mm256_setzero_si256();
        // CoverageOpacity: g is never a not-a-number (its mask value passed > 0) nor -0.
        const __m256 o = _mm256_min_ps(_mm256_max_ps(g, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
        const __m256i bg = _mm256_or_si256(RoundProducts(cb, o), _mm256_slli_epi32(RoundProducts(cg, o), 16));
        const __m256i ra = _mm256_or_si256(RoundProducts(cr, o), _mm256_slli_epi32(RoundProducts(ca, o), 16));
        // A channel a 16-bit lane, in the pixel order of the byte unpacking below.
        const __m256i sLo = _mm256_unpacklo_epi32(bg, ra); // pixels 0, 1 | 4, 5
        const __m256i sHi = _mm256_unpackhi_epi32(bg, ra); // pixels 2, 3 | 6, 7
        const __m256i mixed =
            _mm256_packus_epi16(MixIntegerLanes<Formula>(sLo, _mm256_unpacklo_epi8(d, zero), alphaOfPixel),
                                MixIntegerLanes<Formula>(sHi, _mm256_unpackhi_epi8(d, zero), alphaOfPixel));
        const __m256i source = _mm256_packus_epi16(sLo, sHi);
        const __m256i dstClear =
            _mm256_cmpeq_epi32(_mm256_and_si256(d, _mm256_set1_epi32(int(0xFF000000u))), zero);
        const __m256i kept = _mm256_andnot_si256(dstClear, d);
        // Coverage below 0 (its sign bit) keeps the pixel.
        return _mm256_castps_si256(_mm256_blendv_ps(
            _mm256_castsi256_ps(_mm256_blendv_epi8(mixed, source, dstClear)), _mm256_castsi256_ps(kept), g));
    }
};

template <class Formula>
__attribute__((target("avx2"))) void IntegerDabRowAvx2(PixelWord* dst, float const* coverage, int count,
                                                       Lanes c)
{
    const IntegerDabStep<Formula> step(c);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(dst + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), step.Mix(d, _mm256_loadu_ps(coverage + i)));
    }
    if (i < count) {
        const __m256i left =
            _mm256_cmpgt_epi32(_mm256_set1_epi32(count - i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        int* out = reinterpret_cast<int*>(dst + i);
        const __m256i d = _mm256_maskload_epi32(out, left);
        _mm256_maskstore_epi32(out, left, step.Mix(d, _mm256_maskload_ps(coverage + i, left)));
    }
}

template <class Formula> struct IntegerDabRowAvx2Call
{
    static inline __attribute__((always_inline)) void Run(PixelWord* dst, float const* coverage, int count,
                                                          Lanes c)
    {
        IntegerDabRowAvx2<Formula>(dst, coverage, count, c);
    }
};

template <class Formula, bool Integer = HasIntegerTerm<Formula>()> struct SeparableDabRows
{
    static DabRowsFunction Get(int level)
    {
        return RowFor<DabLoop<DabWordRow<FloatDabWord<Formula>>>>(level);
    }
};

template <class Formula> struct SeparableDabRows<Formula, true>
{
    static DabRowsFunction Get(int level)
    {
        if (!mix_kernels_detail::IntegerKernelsEnabled())
            return SeparableDabRows<Formula, false>::Get(level);
        if (level >= mix_kernels_detail::SIMD_AVX2) {
            typedef DabLoop<IntegerDabRowAvx2Call<Formula>> Loop;
            return &RowCopies<Loop, typename Loop::Signature>::Avx2;
        }
        return RowFor<DabLoop<DabWordRow<IntegerDabWord<Formula>>>>(level);
    }
};

// How the rows of a dab are blended: vector rows for the separable modes, pixel by pixel for the
// HSV modes, whose conversions dominate anyway.
template <ColorMixMode::Enum Mode, class Formula = SeparableFormula<Mode>> struct DabRow
{
    static DabRowsFunction Get(int level) { return SeparableDabRows<Formula>::Get(level); }
};

template <ColorMixMode::Enum Mode> struct HsvDabRow
{
    static inline __attribute__((always_inline)) void Run(PixelWord* dst, float const* coverage, int count,
                                                          Lanes c)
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
};

template <ColorMixMode::Enum Mode> struct DabRow<Mode, void>
{
    static DabRowsFunction Get(int level) { return RowFor<DabLoop<HsvDabRow<Mode>>>(level); }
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
    const int oy0 = std::max(-n, -by);
    const int oy1 = std::min(n, height - 1 - by);
    if (oy0 > oy1)
        return;
    const int level = mix_kernels_detail::GetSimdLevel();
    DabRows rows;
    rows.pixels =
        reinterpret_cast<PixelWord*>(dab.mpImage->GetPixels()) + int64_t(by + oy0) * width + (bx + ox0);
    rows.stride = width;
    rows.mask = dab.mpMask + (oy0 + kDabMaskCentre) * kDabMaskSide + kDabMaskCentre + ox0;
    rows.rows = oy1 - oy0 + 1;
    rows.count = ox1 - ox0 + 1;
    rows.random = dab.mpRandom                             ? dab.mpRandom
                  : level >= mix_kernels_detail::SIMD_AVX2 ? &rand15_fill_avx2
                                                           : &rand15_fill;
    rows.colour = Lanes{float(colour.b), float(colour.g), float(colour.r), float(colour.a)};
    DabRow<Mode>::Get(level)(&rows);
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
