#pragma once

// The steps every separable blending kernel shares: the image mix kernels (a source pixel per
// destination pixel) and the brush's dab kernels (one colour at a coverage per pixel) blend a
// scaled source into a pixel with the same branch-free frame, and compile their row loops once
// per instruction set with the same dispatch.

#include "common/painter/image/blend_modes.h"
#include "common/painter/image/color_mix_mode.h"
#include "common/painter/image/mix_kernels.h"

#include <cstdint>
#include <cstring>
#include <immintrin.h>
#include <type_traits>

namespace mix_frame
{
// A pixel read or written as one word; may_alias because the same bytes are also ColorA values.
typedef uint32_t __attribute__((may_alias)) PixelWord;

// ---- Which formula a mode composes ----

// BlendMode<Mode> derives from SeparableMix<Formula> for the separable modes; the HSV modes give void.
struct SeparableFormulaOf
{
    template <class Formula> static Formula Of(SeparableMix<Formula> const*);
    static void Of(void const*);
};

template <ColorMixMode::Enum Mode>
using SeparableFormula = decltype(SeparableFormulaOf::Of(static_cast<BlendMode<Mode> const*>(nullptr)));

// ---- The separable frame, branch-free, for vectorised rows ----
//
// The same steps in the same single-precision order as SeparableMix, with the early returns turned
// into selects so a row of pixels runs as vector lanes. Both sides of each select are computed;
// divisions by a zero alpha there give infinities or not-a-numbers that the select discards
// (floating-point exceptions stay masked).

// floor(x + 0.5) for 0 <= x <= 256: what "add 0.5 in double and truncate" gives, here in single
// precision so it vectorises twice as wide. Adding 0.5 in single precision is exact or rounds to the
// same integer part for every x in that range but one, the largest float below 0.5, which rounds up
// to 1 (checked over all floats of the range).
inline __attribute__((always_inline)) int RoundHalfUp(float x)
{
    return static_cast<int>(x + 0.5f) - (x == 0.49999997f ? 1 : 0);
}

// The limits below compare floats as integers: the bit patterns of non-negative floats order like
// the floats and every negative one is below them. Float branches here would let the compiler
// split the loop at them, and a split loop does not vectorise.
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

// Positive values rounded, everything else (negative zero included) 0. x is never a not-a-number.
inline __attribute__((always_inline)) int RoundPositive(float x)
{
    const int32_t i = Bits(x);
    return RoundHalfUp(FromBits(i > 0 ? i : 0));
}

// min(x, y) of two non-negative numbers.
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

// A pixel's four channels, or the source's four channels after scaling.
struct Lanes
{
    float b, g, r, a;
};

inline __attribute__((always_inline)) Lanes LanesOf(uint32_t pixel)
{
    return Lanes{Channel(pixel, 0), Channel(pixel, 8), Channel(pixel, 16), Channel(pixel, 24)};
}

// Each channel times the opacity (or coverage), rounded to a whole value.
inline __attribute__((always_inline)) Lanes ScaleLanes(Lanes l, float opacity)
{
    return Lanes{
        static_cast<float>(RoundPositive(l.b * opacity)), static_cast<float>(RoundPositive(l.g * opacity)),
        static_cast<float>(RoundPositive(l.r * opacity)), static_cast<float>(RoundPositive(l.a * opacity))};
}

inline __attribute__((always_inline)) uint32_t PackLanes(Lanes l)
{
    return Pack(static_cast<int>(l.b), static_cast<int>(l.g), static_cast<int>(l.r), static_cast<int>(l.a));
}

// The source (channels src, bytes srcWord) blended into the destination pixel dp: over a
// transparent destination the source as it is, else the formula's channels limited to 0..alpha
// and the source-over alpha. What a transparent source or an uncovered pixel does is the caller's.
template <class Formula>
inline __attribute__((always_inline)) uint32_t SeparableMixed(uint32_t dp, Lanes src, uint32_t srcWord)
{
    const float db = Channel(dp, 0);
    const float dg = Channel(dp, 8);
    const float dr = Channel(dp, 16);
    BlendTerms t;
    t.sA = src.a;
    t.dA = Channel(dp, 24);
    t.as = t.sA * kInv255;
    t.ad = t.dA * kInv255;
    const float alpha = MinNonNegative((1.0f - t.as) * t.dA + t.sA, 255.0f); // as <= 1: never negative

    // V limited to 0..alpha; a value that is not a number takes the alpha.
    const float vb = Formula::Channel(src.b, db, t);
    const float vg = Formula::Channel(src.g, dg, t);
    const float vr = Formula::Channel(src.r, dr, t);
    const uint32_t blended =
        Pack(RoundPositive(vb < alpha ? vb : alpha), RoundPositive(vg < alpha ? vg : alpha),
             RoundPositive(vr < alpha ? vr : alpha), RoundHalfUp(alpha));
    // Selected with masks rather than branches: everything above is computed for every lane, so
    // nothing can be moved under a condition, which would keep the loop from vectorising.
    const uint32_t dstCovered = 0u - static_cast<uint32_t>((dp >> 24) != 0);
    return (blended & dstCovered) | (srcWord & ~dstCovered);
}

// ---- The integer frame of the simpler separable modes ----
//
// For these modes V works out as s + d + N / 255 for an integer N of the four bytes, and the
// source-over alpha as sA + dA - sA dA / 255. The exact quotient N / 255 is never a half (2N is
// even, 255 odd), and it lies at least 1/510 from a half, far more than the float formula strays
// from it, so rounding the exact value gives the float formula's bytes. That was checked, not
// assumed: every (s, d, sA, dA) byte combination at opacity 1, and the opacities below 1 reach the
// formula only through the scaled source bytes, which this frame scales with the float frame's
// own steps. Only the modes whose check passed have an IntegerTerm.

// x / 255 rounded to nearest, for 0 <= x <= 65025 (exact up to 65662).
inline __attribute__((always_inline)) int DivRound255(int x)
{
    const int t = x + 128;
    return (t + (t >> 8)) >> 8;
}

// x / 255 rounded to nearest, for -65025 <= x <= 65025.
inline __attribute__((always_inline)) int DivRound255Signed(int x)
{
    const int q = DivRound255(x < 0 ? -x : x);
    return x < 0 ? -q : q;
}

// 2 p / 255 rounded to nearest, for 0 <= p <= 65025: twice the rounded p / 255, moved by one where
// the remainder of that rounding reaches a quarter of 255.
inline __attribute__((always_inline)) int TwiceDivRound255(int p)
{
    const int q = DivRound255(p);
    const int rest = p - 255 * q; // -127..127
    return 2 * q + (rest >= 64 ? 1 : 0) - (rest <= -64 ? 1 : 0);
}

// The same three roundings on 16-bit lanes (AVX2), for the row loop that keeps each channel in a
// lane of its own: products of two bytes fit a lane unsigned, and every sum below stays within
// -32768..32767.
#define HALVANE_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// (t + (t >> 8)) >> 8 with t = x + 128 is the high half of t * 257.
HALVANE_AVX2_INLINE __m256i DivRound255x16(__m256i x)
{
    return _mm256_mulhi_epu16(_mm256_add_epi16(x, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}

HALVANE_AVX2_INLINE __m256i TwiceDivRound255x16(__m256i p)
{
    const __m256i q = DivRound255x16(p);
    const __m256i rest = _mm256_sub_epi16(p, _mm256_sub_epi16(_mm256_slli_epi16(q, 8), q)); // -127..127
    const __m256i up = _mm256_cmpgt_epi16(rest, _mm256_set1_epi16(63));    // -1 where rest >= 64
    const __m256i down = _mm256_cmpgt_epi16(_mm256_set1_epi16(-63), rest); // -1 where rest <= -64
    return _mm256_add_epi16(_mm256_sub_epi16(_mm256_add_epi16(q, q), up), down);
}

// round((a - b) * c / 255) for bytes a, b, c.
HALVANE_AVX2_INLINE __m256i DivRound255Signedx16(__m256i a, __m256i b, __m256i c)
{
    const __m256i q = DivRound255x16(_mm256_mullo_epi16(_mm256_abs_epi16(_mm256_sub_epi16(a, b)), c));
    const __m256i negative = _mm256_cmpgt_epi16(b, a);
    return _mm256_sub_epi16(_mm256_xor_si256(q, negative), negative);
}

template <class Formula> struct IntegerTerm
{
    static constexpr bool kDefined = false;
};

// Formulas whose Term on the two alphas, round(N(sA, dA, sA, dA) / 255), is -round(sA dA / 255):
// run on the alpha lane they give the source-over alpha, so the lanes need not compute it apart.
template <class Formula> struct AlphaFromLanes : std::false_type
{
};
template <> struct AlphaFromLanes<BlendNormal> : std::true_type
{
};
template <> struct AlphaFromLanes<BlendLinearBurn> : std::true_type
{
};
template <> struct AlphaFromLanes<BlendScreen> : std::true_type
{
};
template <> struct AlphaFromLanes<BlendDarken> : std::true_type
{
};
template <> struct AlphaFromLanes<BlendLighten> : std::true_type
{
};

// round(N / 255) of each mode, from s, d (channels) and sA, dA (alphas), all 0..255: Term one lane
// at a time, Lanes sixteen at once.
template <> struct IntegerTerm<BlendNormal>
{
    static constexpr bool kDefined = true;
    static inline __attribute__((always_inline)) int Term(int, int d, int sA, int)
    {
        return -DivRound255(d * sA);
    }
    static HALVANE_AVX2_INLINE __m256i Lanes(__m256i, __m256i d, __m256i sA, __m256i)
    {
        return _mm256_sub_epi16(_mm256_setzero_si256(), DivRound255x16(_mm256_mullo_epi16(d, sA)));
    }
};

template <> struct IntegerTerm<BlendAdditive>
{
    static constexpr bool kDefined = true;
    static inline __attribute__((always_inline)) int Term(int, int, int, int) { return 0; }
    static HALVANE_AVX2_INLINE __m256i Lanes(__m256i, __m256i, __m256i, __m256i)
    {
        return _mm256_setzero_si256();
    }
};

template <> struct IntegerTerm<BlendSubtractive>
{
    static constexpr bool kDefined = true;
    static inline __attribute__((always_inline)) int Term(int s, int, int, int dA)
    {
        return -TwiceDivRound255(s * dA);
    }
    static HALVANE_AVX2_INLINE __m256i Lanes(__m256i s, __m256i, __m256i, __m256i dA)
    {
        return _mm256_sub_epi16(_mm256_setzero_si256(), TwiceDivRound255x16(_mm256_mullo_epi16(s, dA)));
    }
};

template <> struct IntegerTerm<BlendLinearBurn>
{
    static constexpr bool kDefined = true;
    static inline __attribute__((always_inline)) int Term(int, int, int sA, int dA)
    {
        return -DivRound255(sA * dA);
    }
    static HALVANE_AVX2_INLINE __m256i Lanes(__m256i, __m256i, __m256i sA, __m256i dA)
    {
        return _mm256_sub_epi16(_mm256_setzero_si256(), DivRound255x16(_mm256_mullo_epi16(sA, dA)));
    }
};

template <> struct IntegerTerm<BlendLinearLight>
{
    static constexpr bool kDefined = true;
    static inline __attribute__((always_inline)) int Term(int s, int, int sA, int dA)
    {
        return DivRound255Signed((s - sA) * dA);
    }
    static HALVANE_AVX2_INLINE __m256i Lanes(__m256i s, __m256i, __m256i sA, __m256i dA)
    {
        return DivRound255Signedx16(s, sA, dA);
    }
};

template <> struct IntegerTerm<BlendScreen>
{
    static constexpr bool kDefined = true;
    static inline __attribute__((always_inline)) int Term(int s, int d, int, int)
    {
        return -DivRound255(s * d);
    }
    static HALVANE_AVX2_INLINE __m256i Lanes(__m256i s, __m256i d, __m256i, __m256i)
    {
        return _mm256_sub_epi16(_mm256_setzero_si256(), DivRound255x16(_mm256_mullo_epi16(s, d)));
    }
};

template <> struct IntegerTerm<BlendExclusion>
{
    static constexpr bool kDefined = true;
    static inline __attribute__((always_inline)) int Term(int s, int d, int, int)
    {
        return -TwiceDivRound255(s * d);
    }
    static HALVANE_AVX2_INLINE __m256i Lanes(__m256i s, __m256i d, __m256i, __m256i)
    {
        return _mm256_sub_epi16(_mm256_setzero_si256(), TwiceDivRound255x16(_mm256_mullo_epi16(s, d)));
    }
};

template <> struct IntegerTerm<BlendDarken>
{
    static constexpr bool kDefined = true;
    static inline __attribute__((always_inline)) int Term(int s, int d, int sA, int dA)
    {
        return -DivRound255(std::max(s * dA, d * sA));
    }
    static HALVANE_AVX2_INLINE __m256i Lanes(__m256i s, __m256i d, __m256i sA, __m256i dA)
    {
        const __m256i m = _mm256_max_epu16(_mm256_mullo_epi16(s, dA), _mm256_mullo_epi16(d, sA));
        return _mm256_sub_epi16(_mm256_setzero_si256(), DivRound255x16(m));
    }
};

template <> struct IntegerTerm<BlendLighten>
{
    static constexpr bool kDefined = true;
    static inline __attribute__((always_inline)) int Term(int s, int d, int sA, int dA)
    {
        return -DivRound255(std::min(s * dA, d * sA));
    }
    static HALVANE_AVX2_INLINE __m256i Lanes(__m256i s, __m256i d, __m256i sA, __m256i dA)
    {
        const __m256i m = _mm256_min_epu16(_mm256_mullo_epi16(s, dA), _mm256_mullo_epi16(d, sA));
        return _mm256_sub_epi16(_mm256_setzero_si256(), DivRound255x16(m));
    }
};

template <> struct IntegerTerm<BlendDifference>
{
    static constexpr bool kDefined = true;
    static inline __attribute__((always_inline)) int Term(int s, int d, int sA, int dA)
    {
        return -TwiceDivRound255(std::min(d * sA, s * dA));
    }
    static HALVANE_AVX2_INLINE __m256i Lanes(__m256i s, __m256i d, __m256i sA, __m256i dA)
    {
        const __m256i m = _mm256_min_epu16(_mm256_mullo_epi16(d, sA), _mm256_mullo_epi16(s, dA));
        return _mm256_sub_epi16(_mm256_setzero_si256(), TwiceDivRound255x16(m));
    }
};

// SeparableMixed through the integer formula, from the source's bytes.
template <class Formula>
inline __attribute__((always_inline)) uint32_t IntegerMixed(uint32_t dp, int sb, int sg, int sr, int sa,
                                                            uint32_t srcWord)
{
    const int db = static_cast<int>(dp & 0xFFu);
    const int dg = static_cast<int>((dp >> 8) & 0xFFu);
    const int dr = static_cast<int>((dp >> 16) & 0xFFu);
    const int da = static_cast<int>(dp >> 24);
    const int alpha = sa + da - DivRound255(sa * da); // never above 255
    auto channel = [sa, da, alpha](int s, int d) {
        const int v = s + d + IntegerTerm<Formula>::Term(s, d, sa, da);
        const int limited = v < alpha ? v : alpha;
        return limited > 0 ? limited : 0;
    };
    const uint32_t blended = Pack(channel(sb, db), channel(sg, dg), channel(sr, dr), alpha);
    const uint32_t dstCovered = 0u - static_cast<uint32_t>((dp >> 24) != 0);
    return (blended & dstCovered) | (srcWord & ~dstCovered); // transparent destination takes the source
}

// Four pixels, a channel a lane, through the integer frame: the colour lanes limited to 0..alpha,
// the alpha lanes the source-over alpha.
template <class Formula>
HALVANE_AVX2_INLINE __m256i MixIntegerLanes(__m256i s, __m256i d, __m256i alphaOfPixel)
{
    const __m256i sA = _mm256_shuffle_epi8(s, alphaOfPixel);
    const __m256i dA = _mm256_shuffle_epi8(d, alphaOfPixel);
    const __m256i v = _mm256_add_epi16(_mm256_add_epi16(s, d), IntegerTerm<Formula>::Lanes(s, d, sA, dA));
    if (AlphaFromLanes<Formula>::value) {
        const __m256i alpha = _mm256_shuffle_epi8(v, alphaOfPixel);
        return _mm256_max_epi16(_mm256_min_epi16(v, alpha), _mm256_setzero_si256());
    }
    const __m256i alpha =
        _mm256_sub_epi16(_mm256_add_epi16(sA, dA), DivRound255x16(_mm256_mullo_epi16(sA, dA)));
    const __m256i limited = _mm256_max_epi16(_mm256_min_epi16(v, alpha), _mm256_setzero_si256());
    return _mm256_blend_epi16(limited, alpha, 0x88);
}

// Byte shuffle that copies each pixel's 16-bit alpha lane (bytes 6-7, 14-15) over its four lanes,
// for MixIntegerLanes.
HALVANE_AVX2_INLINE __m256i AlphaOfPixelShuffle()
{
    return _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7, 6, 7, 6, 7, 6, 7,
                            14, 15, 14, 15, 14, 15, 14, 15);
}

// Whether the integer formula stands in for Formula's float one.
template <class Formula> constexpr bool HasIntegerTerm()
{
    return IntegerTerm<Formula>::kDefined;
}

// ---- One row loop, compiled for each instruction set ----
//
// Loop::Run holds the loop and is always inlined, so each copy below vectorises to its own width.
// Loop::Signature gives its parameters, pixels as plain uint32_t (a template argument would drop
// PixelWord's may_alias); Run takes them as PixelWord.
// Only the width differs: every lane runs the same IEEE single-precision operations, and no
// target here enables FMA.
template <class Loop, class Signature> struct RowCopies;

template <class Loop, class... Args> struct RowCopies<Loop, void(Args...)>
{
    typedef void (*Function)(Args...);
    static void Sse2(Args... args) { Loop::Run(args...); }
    __attribute__((target("sse4.1"))) static void Sse41(Args... args) { Loop::Run(args...); }
    __attribute__((target("avx2"))) static void Avx2(Args... args) { Loop::Run(args...); }
    static Function For(int level)
    {
        if (level >= mix_kernels_detail::SIMD_AVX2)
            return &Avx2;
        if (level >= mix_kernels_detail::SIMD_SSE41)
            return &Sse41;
        return &Sse2;
    }
};

// The copy of Loop for an instruction-set level (mix_kernels_detail::GetSimdLevel).
template <class Loop> typename RowCopies<Loop, typename Loop::Signature>::Function RowFor(int level)
{
    return RowCopies<Loop, typename Loop::Signature>::For(level);
}

} // namespace mix_frame
