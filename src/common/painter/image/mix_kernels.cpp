#include "common/painter/image/mix_kernels.h"

#include "common/painter/base/static_block.h"
#include "common/painter/image/blend_modes.h"
#include "common/painter/image/image.h"
#include "common/painter/image/image_one_frame.h"
#include "common/painter/image/mix_frame.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <immintrin.h>
#include <omp.h>
#include <type_traits>
#include <utility>
#include <vector>

namespace
{
using namespace mix_frame;

template <bool Scale> inline __attribute__((always_inline)) Lanes SourceLanes(uint32_t sp, float opacity)
{
    const Lanes l = LanesOf(sp);
    return Scale ? ScaleLanes(l, opacity) : l;
}

template <class Formula, bool Scale>
inline __attribute__((always_inline)) uint32_t MixSeparableWord(uint32_t dp, uint32_t sp, float opacity)
{
    const Lanes src = SourceLanes<Scale>(sp, opacity);
    const uint32_t mixed = SeparableMixed<Formula>(dp, src, Scale ? PackLanes(src) : sp);
    const uint32_t srcCovered = 0u - static_cast<uint32_t>((sp >> 24) != 0);
    return (mixed & srcCovered) | (dp & ~srcCovered); // transparent source changes nothing
}

template <class Formula, bool Scale>
inline __attribute__((always_inline)) uint32_t MixIntegerWord(uint32_t dp, uint32_t sp, float opacity)
{
    int sb, sg, sr, sa;
    if (Scale) {
        // The float frame's own scaling, so both frames blend the same source bytes.
        const Lanes l = SourceLanes<true>(sp, opacity);
        sb = static_cast<int>(l.b);
        sg = static_cast<int>(l.g);
        sr = static_cast<int>(l.r);
        sa = static_cast<int>(l.a);
    } else {
        sb = static_cast<int>(sp & 0xFFu);
        sg = static_cast<int>((sp >> 8) & 0xFFu);
        sr = static_cast<int>((sp >> 16) & 0xFFu);
        sa = static_cast<int>(sp >> 24);
    }
    const uint32_t mixed = IntegerMixed<Formula>(dp, sb, sg, sr, sa, Scale ? Pack(sb, sg, sr, sa) : sp);
    const uint32_t srcCovered = 0u - static_cast<uint32_t>((sp >> 24) != 0);
    return (mixed & srcCovered) | (dp & ~srcCovered); // transparent source changes nothing
}

// The AVX2 row loop of the integer frame at full opacity, eight pixels a step, with the masks of
// the scalar frame: a transparent destination takes the source, a transparent source changes
// nothing. The rest of a row runs the word loop.
template <class Formula>
__attribute__((target("avx2"))) void IntegerRowAvx2(PixelWord* dst, PixelWord const* src, int count,
                                                    float opacity)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i alphaBytes = _mm256_set1_epi32(int(0xFF000000u));
    const __m256i alphaOfPixel = AlphaOfPixelShuffle();
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(src + i));
        if (_mm256_testz_si256(s, alphaBytes))
            continue; // eight transparent sources
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(dst + i));
        const __m256i mixed =
            _mm256_packus_epi16(MixIntegerLanes<Formula>(_mm256_unpacklo_epi8(s, zero),
                                                         _mm256_unpacklo_epi8(d, zero), alphaOfPixel),
                                MixIntegerLanes<Formula>(_mm256_unpackhi_epi8(s, zero),
                                                         _mm256_unpackhi_epi8(d, zero), alphaOfPixel));
        const __m256i dstClear = _mm256_cmpeq_epi32(_mm256_and_si256(d, alphaBytes), zero);
        const __m256i srcClear = _mm256_cmpeq_epi32(_mm256_and_si256(s, alphaBytes), zero);
        const __m256i out = _mm256_blendv_epi8(_mm256_blendv_epi8(mixed, s, dstClear), d, srcClear);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), out);
    }
    for (; i < count; ++i)
        dst[i] = MixIntegerWord<Formula, false>(dst[i], src[i], opacity);
}

// ---- The HSV frame, branch-free, for vectorised rows ----
//
// HsvMix step for step in the same order, with its early returns turned into selects. The
// colour-space conversions are the code HsvMix runs, picking with masks here; only the wrapping
// of hues outside 0..360 and the range check of the byte step are left out, as no value here
// needs them. A lane whose result is dropped (an alpha of 0) must still never convert an infinity
// or a not-a-number to an int: its divisors are chosen finite instead.

using blend_detail::Min;

// 255 / a for the alpha a of a lane, or 255 where a is 0: that lane's unpremultiplied bytes are
// dropped, but they stay finite.
inline __attribute__((always_inline)) float ToStraightFactor(float a)
{
    return 255.0f / FromBits(std::max(Bits(a), Bits(1.0f)));
}

// HsvMix's Unpremultiply: a straight byte from a premultiplied one, 0 at alpha 0.
inline __attribute__((always_inline)) int UnpremultiplyLane(float c, float a, float toStraight)
{
    const int u = static_cast<int>(Min(c * toStraight + 0.5f, 255.0f));
    return u & -static_cast<int>(a != 0.0f);
}

// unit_to_byte for 0 <= x <= 1, the only values here (saturation and value lie in 0..1), so its
// check for values no int holds is left out: times 255, plus 0.5 in double, truncated.
inline __attribute__((always_inline)) int UnitToByteLane(float x)
{
    return static_cast<int>(double(x * 255.0f) + 0.5) & 0xFF;
}

// hsv_to_rgb<unsigned char> for a hue in 0..360: every byte triple's hue lies there (checked).
inline __attribute__((always_inline)) void HsvToRgbLane(float hue, float s, float v, int* red, int* green,
                                                        int* blue)
{
    float r, g, b;
    color_conversion_detail::hsv_sector_to_rgb<channel_math::VectorPick>(hue, s, v, &r, &g, &b);
    *red = UnitToByteLane(r);
    *green = UnitToByteLane(g);
    *blue = UnitToByteLane(b);
}

// HsvMix's Channel: the blended channel at the destination's alpha.
inline __attribute__((always_inline)) int HsvChannelLane(float d, int c, float mk, float fm, float joint,
                                                         float toStraight, float ad, float fdA)
{
    const float premultiplied =
        static_cast<float>(static_cast<int>(Min(static_cast<float>(c) * mk + 0.5f, fm)));
    const float v = Min(d * (1.0f - mk) + premultiplied, joint);
    const int u = static_cast<int>(Min(static_cast<float>(RoundPositive(v)) * toStraight + 0.5f, 255.0f));
    const int result = static_cast<int>(Min(static_cast<float>(u) * ad + 0.5f, fdA));
    return result & -static_cast<int>(v > 0.0f);
}

// The destination re-expressed at its own alpha, as HsvMix does when nothing is blended.
inline __attribute__((always_inline)) int HsvKeepLane(float d, float fdA, float ad, float toStraight)
{
    return static_cast<int>(Min(static_cast<float>(UnpremultiplyLane(d, fdA, toStraight)) * ad + 0.5f, fdA));
}

template <class Combination, bool Scale>
inline __attribute__((always_inline)) uint32_t MixHsvWord(uint32_t dp, uint32_t sp, float opacity)
{
    const Lanes src = SourceLanes<Scale>(sp, opacity);
    const float sb = src.b, sg = src.g, sr = src.r, sa = src.a;
    const float db = Channel(dp, 0);
    const float dg = Channel(dp, 8);
    const float dr = Channel(dp, 16);
    const float fdA = Channel(dp, 24);
    const float ad = fdA * kInv255;
    const float dToStraight = ToStraightFactor(fdA);
    const float sToStraight = ToStraightFactor(sa);

    float dh, ds, dv, sh, ss, sv;
    color_conversion_detail::rgb_bytes_to_hsv<channel_math::VectorPick>(
        UnpremultiplyLane(dr, fdA, dToStraight), UnpremultiplyLane(dg, fdA, dToStraight),
        UnpremultiplyLane(db, fdA, dToStraight), &dh, &ds, &dv);
    color_conversion_detail::rgb_bytes_to_hsv<channel_math::VectorPick>(
        UnpremultiplyLane(sr, sa, sToStraight), UnpremultiplyLane(sg, sa, sToStraight),
        UnpremultiplyLane(sb, sa, sToStraight), &sh, &ss, &sv);
    float h, s, v;
    Combination::Combine(sh, ss, sv, dh, ds, dv, &h, &s, &v);
    int cr, cg, cb;
    HsvToRgbLane(h, s, v, &cr, &cg, &cb);

    const float fm = MinNonNegative(sa, fdA);
    const float mk = fm * kInv255;
    const float joint = MinNonNegative(255.0f, fm + (1.0f - mk) * fdA);
    // The joint alpha is 0 only where both alphas are, and that lane keeps the destination.
    const float toStraight = 255.0f / static_cast<float>(std::max(RoundHalfUp(joint), 1));
    const uint32_t blended = Pack(HsvChannelLane(db, cb, mk, fm, joint, toStraight, ad, fdA),
                                  HsvChannelLane(dg, cg, mk, fm, joint, toStraight, ad, fdA),
                                  HsvChannelLane(dr, cr, mk, fm, joint, toStraight, ad, fdA), 0) |
                             (dp & 0xFF000000u);
    const uint32_t kept = Pack(HsvKeepLane(db, fdA, ad, dToStraight), HsvKeepLane(dg, fdA, ad, dToStraight),
                               HsvKeepLane(dr, fdA, ad, dToStraight), 0) |
                          (dp & 0xFF000000u);

    const uint32_t joined = 0u - static_cast<uint32_t>(fm != 0.0f);
    const uint32_t srcCovered = 0u - static_cast<uint32_t>((sp >> 24) != 0);
    const uint32_t mixed = (blended & joined) | (kept & ~joined);
    return (mixed & srcCovered) | (dp & ~srcCovered); // transparent source changes nothing
}

typedef void (*RowFunction)(PixelWord* dst, PixelWord const* src, int count, float opacity);

// Blocks whose source pixels are all transparent are skipped whole: the frame leaves their
// destination as it is, and layers are mostly empty.
constexpr int kRowBlock = 64;

// How a row mixes one pixel word: the frame of the separable modes or that of the HSV modes.
template <class Formula, bool Scale> struct SeparableWord
{
    static inline __attribute__((always_inline)) PixelWord Mix(PixelWord d, PixelWord s, float opacity)
    {
        return MixSeparableWord<Formula, Scale>(d, s, opacity);
    }
};

template <class Formula, bool Scale> struct IntegerWord
{
    static inline __attribute__((always_inline)) PixelWord Mix(PixelWord d, PixelWord s, float opacity)
    {
        return MixIntegerWord<Formula, Scale>(d, s, opacity);
    }
};

template <class Combination, bool Scale> struct HsvWord
{
    static inline __attribute__((always_inline)) PixelWord Mix(PixelWord d, PixelWord s, float opacity)
    {
        return MixHsvWord<Combination, Scale>(d, s, opacity);
    }
};

// The row loop of a word frame.
template <class Word> struct WordRow
{
    typedef void Signature(uint32_t*, uint32_t const*, int, float); // template arguments drop may_alias
    static inline __attribute__((always_inline)) void Run(PixelWord* dst, PixelWord const* src, int count,
                                                          float opacity)
    {
        for (int base = 0; base < count; base += kRowBlock) {
            const int n = std::min(kRowBlock, count - base);
            PixelWord* d = dst + base;
            PixelWord const* s = src + base;
            uint32_t coverage = 0;
#pragma omp simd reduction(| : coverage)
            for (int i = 0; i < n; ++i)
                coverage |= s[i];
            if ((coverage >> 24) == 0)
                continue;
#pragma omp simd
            for (int i = 0; i < n; ++i)
                d[i] = Word::Mix(d[i], s[i], opacity);
        }
    }
};

template <class Word> RowFunction WordRowFor(int level)
{
    return mix_frame::RowFor<WordRow<Word>>(level);
}

// BlendMode<Mode> derives from HsvMix<Combination> for the HSV modes.
struct HsvCombinationOf
{
    template <class Combination> static Combination Of(HsvMix<Combination> const*);
    static void Of(void const*);
};

template <ColorMixMode::Enum Mode>
using HsvCombination = decltype(HsvCombinationOf::Of(static_cast<BlendMode<Mode> const*>(nullptr)));

std::atomic<bool> gIntegerKernels{true};

template <class Formula, bool Integer = IntegerTerm<Formula>::kDefined> struct SeparableRows
{
    static RowFunction Get(float opacity, int level)
    {
        // The frame scales the source only below opacity 1; a not-a-number scales nothing either.
        return opacity < 1.0f ? WordRowFor<SeparableWord<Formula, true>>(level)
                              : WordRowFor<SeparableWord<Formula, false>>(level);
    }
};

template <class Formula> struct SeparableRows<Formula, true>
{
    static RowFunction Get(float opacity, int level)
    {
        if (!gIntegerKernels.load(std::memory_order_relaxed))
            return SeparableRows<Formula, false>::Get(opacity, level);
        if (opacity < 1.0f)
            return WordRowFor<IntegerWord<Formula, true>>(level);
        // At full opacity AVX2 keeps a channel a 16-bit lane, sixteen lanes an operation.
        if (level >= mix_kernels_detail::SIMD_AVX2)
            return &IntegerRowAvx2<Formula>;
        return WordRowFor<IntegerWord<Formula, false>>(level);
    }
};

template <ColorMixMode::Enum Mode, class Formula = SeparableFormula<Mode>> struct RowSelector
{
    static RowFunction Get(float opacity, int level) { return SeparableRows<Formula>::Get(opacity, level); }
};

template <ColorMixMode::Enum Mode> struct RowSelector<Mode, void>
{
    static RowFunction Get(float opacity, int level)
    {
        return opacity < 1.0f ? WordRowFor<HsvWord<HsvCombination<Mode>, true>>(level)
                              : WordRowFor<HsvWord<HsvCombination<Mode>, false>>(level);
    }
};

// IntegerTerm of a mode's formula; the HSV modes have none.
template <ColorMixMode::Enum Mode, class Formula = SeparableFormula<Mode>>
struct IntegerTermOf : IntegerTerm<Formula>
{
};

template <ColorMixMode::Enum Mode> struct IntegerTermOf<Mode, void>
{
    static constexpr bool kDefined = false;
};

template <std::size_t... I> std::array<bool, ColorMixMode::COUNT> IntegerModes(std::index_sequence<I...>)
{
    return {{IntegerTermOf<static_cast<ColorMixMode::Enum>(I)>::kDefined...}};
}

int DetectSimdLevel()
{
#ifdef HALVANE_SIMD_LEVEL_CAP
    // A build whose checking tool cannot see wider accesses runs the narrowest kernels only.
    return HALVANE_SIMD_LEVEL_CAP;
#else
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return mix_kernels_detail::SIMD_AVX2;
    if (__builtin_cpu_supports("sse4.1"))
        return mix_kernels_detail::SIMD_SSE41;
    return mix_kernels_detail::SIMD_SSE2;
#endif
}

std::atomic<int> gSimdLevelLimit{mix_kernels_detail::SIMD_AVX2};

} // namespace

namespace mix_kernels_detail
{

void SetIntegerKernels(bool enabled)
{
    gIntegerKernels = enabled;
}

bool IntegerKernelsEnabled()
{
    return gIntegerKernels.load(std::memory_order_relaxed);
}

bool HasIntegerKernel(ColorMixMode::Enum mode)
{
    static const std::array<bool, ColorMixMode::COUNT> table =
        IntegerModes(std::make_index_sequence<ColorMixMode::COUNT>());
    const int i = static_cast<int>(mode);
    return i >= 0 && i < ColorMixMode::COUNT && table[size_t(i)];
}

void SetSimdLevelLimit(int level)
{
    gSimdLevelLimit = level;
}

int GetSimdLevel()
{
    static const int detected = DetectSimdLevel();
    return std::max(int(SIMD_SSE2), std::min(detected, gSimdLevelLimit.load()));
}

} // namespace mix_kernels_detail

template <ColorMixMode::Enum Mode>
void MixColor_Impl(ColorAucPremultiplied* dst, ColorAucPremultiplied src, float opacity)
{
    BlendMode<Mode>::Mix(dst, src, opacity);
}

template <ColorMixMode::Enum Mode> void MixImage_Impl(Image* dst, Image const* src, BoundingBox<int> box)
{
    if (box.IsEmpty())
        return;
    PixelWord* dstPixels = reinterpret_cast<PixelWord*>(dst->GetPixels());
    PixelWord const* srcPixels = reinterpret_cast<PixelWord const*>(src->GetPixels());
    const int64_t dstWidth = dst->GetWidth();
    const int64_t srcWidth = src->GetWidth();
    const float opacity = src->GetOpacity();
    const int step = static_cast<int>(dst->GetSampleFactor());
    const bool sampled = step != static_cast<int>(src->GetSampleFactor());
    const RowFunction row = RowSelector<Mode>::Get(opacity, mix_kernels_detail::GetSimdLevel());
    const int x0 = box.x0;
    const int length = box.x1 - box.x0 + 1;
    const int64_t rows = int64_t(box.y1) - box.y0 + 1;

    // Below this many pixels one thread blends the box (in some 100 µs at most) sooner than a team
    // wakes: that costs some 10 µs on an idle desktop and 100 µs or more when other work keeps every
    // core busy. Modes without an integer kernel cost several times as much a pixel.
    constexpr int64_t kMinTeamPixels = IntegerTermOf<Mode>::kDefined ? int64_t(1) << 17 : int64_t(1) << 15;
    const bool team = rows * length >= kMinTeamPixels;

    auto blendRows = [&](StaticBlock block) {
        const int64_t first = box.y0 + block.begin;
        const int64_t end = box.y0 + block.end;

        std::vector<uint32_t> gathered(sampled && end > first ? size_t(length) : 0);
        for (int64_t y = first; y < end; ++y) {
            PixelWord* out = dstPixels + y * dstWidth + x0;
            if (!sampled) {
                row(out, srcPixels + y * dstWidth + x0, length, opacity);
                continue;
            }
            // Nearest sampling: gather the row's source pixels, then run the same row loop.
            PixelWord const* in = srcPixels + (step * y) * srcWidth;
            for (int i = 0; i < length; ++i)
                gathered[size_t(i)] = in[int64_t(step) * (x0 + i)];
            row(out, reinterpret_cast<PixelWord const*>(gathered.data()), length, opacity);
        }
    };
    // A small box (a band of a composition, run by a team member) opens no parallel region.
    if (!team) {
        blendRows(StaticBlock{0, rows});
        return;
    }
#pragma omp parallel
    blendRows(static_block(rows, omp_get_num_threads(), omp_get_thread_num()));
}

template <ColorMixMode::Enum Mode>
void MixImagePixels_Impl(Image* dst, Image const* src, ImageOneFrame_PixelsIndicesIterator const* it)
{
    ColorAucPremultiplied* d = dst->GetColors();
    ColorAucPremultiplied const* s = src->GetColors();
    const float opacity = src->GetOpacity();
    it->ForEach([d, s, opacity](int i) { BlendMode<Mode>::Mix(d + i, s[i], opacity); });
}

namespace
{
template <std::size_t... I> MixColorTable MakeMixColorTable(std::index_sequence<I...>)
{
    return {{MixColorFunction(&MixColor_Impl<static_cast<ColorMixMode::Enum>(I)>)...}};
}

template <std::size_t... I> MixImageTable MakeMixImageTable(std::index_sequence<I...>)
{
    return {{MixImageFunction(&MixImage_Impl<static_cast<ColorMixMode::Enum>(I)>)...}};
}

template <std::size_t... I> MixImagePixelsTable MakeMixImagePixelsTable(std::index_sequence<I...>)
{
    return {{MixImagePixelsFunction(&MixImagePixels_Impl<static_cast<ColorMixMode::Enum>(I)>)...}};
}
} // namespace

MixColorTable MakeMixColorTable()
{
    return MakeMixColorTable(std::make_index_sequence<ColorMixMode::COUNT>());
}

MixImageTable MakeMixImageTable()
{
    return MakeMixImageTable(std::make_index_sequence<ColorMixMode::COUNT>());
}

MixImagePixelsTable MakeMixImagePixelsTable()
{
    return MakeMixImagePixelsTable(std::make_index_sequence<ColorMixMode::COUNT>());
}

#define HALVANE_INSTANTIATE_MIX_KERNELS(MODE)                                                                \
    template void MixColor_Impl<ColorMixMode::MODE>(ColorAucPremultiplied*, ColorAucPremultiplied, float);   \
    template void MixImage_Impl<ColorMixMode::MODE>(Image*, Image const*, BoundingBox<int>);                 \
    template void MixImagePixels_Impl<ColorMixMode::MODE>(Image*, Image const*,                              \
                                                          ImageOneFrame_PixelsIndicesIterator const*);

HALVANE_INSTANTIATE_MIX_KERNELS(NORMAL)
HALVANE_INSTANTIATE_MIX_KERNELS(ADDITIVE)
HALVANE_INSTANTIATE_MIX_KERNELS(SUBTRACTIVE)
HALVANE_INSTANTIATE_MIX_KERNELS(LINEAR_BURN)
HALVANE_INSTANTIATE_MIX_KERNELS(DARKEN)
HALVANE_INSTANTIATE_MIX_KERNELS(LIGHTEN)
HALVANE_INSTANTIATE_MIX_KERNELS(MULTIPLY)
HALVANE_INSTANTIATE_MIX_KERNELS(SCREEN)
HALVANE_INSTANTIATE_MIX_KERNELS(COLOR_DODGE)
HALVANE_INSTANTIATE_MIX_KERNELS(COLOR_BURN)
HALVANE_INSTANTIATE_MIX_KERNELS(OVERLAY)
HALVANE_INSTANTIATE_MIX_KERNELS(HARD_LIGHT)
HALVANE_INSTANTIATE_MIX_KERNELS(SOFT_LIGHT)
HALVANE_INSTANTIATE_MIX_KERNELS(VIVID_LIGHT)
HALVANE_INSTANTIATE_MIX_KERNELS(LINEAR_LIGHT)
HALVANE_INSTANTIATE_MIX_KERNELS(PIN_LIGHT)
HALVANE_INSTANTIATE_MIX_KERNELS(HARD_MIX)
HALVANE_INSTANTIATE_MIX_KERNELS(DIFFERENCE)
HALVANE_INSTANTIATE_MIX_KERNELS(EXCLUSION)
HALVANE_INSTANTIATE_MIX_KERNELS(HUE)
HALVANE_INSTANTIATE_MIX_KERNELS(SATURATION)
HALVANE_INSTANTIATE_MIX_KERNELS(COLOR)
HALVANE_INSTANTIATE_MIX_KERNELS(LUMINOSITY)

#undef HALVANE_INSTANTIATE_MIX_KERNELS
