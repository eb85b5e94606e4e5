#pragma once

#include "common/painter/image/channel_math.h"
#include "common/painter/image/color_a.h"
#include "common/painter/image/color_conversions.h"
#include "common/painter/image/color_mix_mode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

// The pixel rule of every blending mode on 8-bit premultiplied pixels.
//
// A mode is a small formula composed by one generic frame per family:
//   SeparableMix<Formula>  the 19 separable modes: Formula::Channel gives one colour channel's
//                          premultiplied value V from the same channel of source and destination;
//                          the frame does the opacity, the source-over alpha and the clamping.
//   HsvMix<Combine>        HUE, SATURATION, COLOR, LUMINOSITY: Combine picks hue, saturation and
//                          value from the two pixels; the frame keeps the destination's alpha.
// BlendMode<Mode>::Mix(dst, src, opacity) is the rule of one mode, fixed at compile time, so a
// pixel loop instantiated per mode has no per-pixel dispatch. blend_pixel picks the mode at run time.
//
// The arithmetic is single precision with the float nearest 1/255 in place of divisions; a few
// sums are formed in double where noted. Results are fixed to the last bit, so the operation
// order below is deliberate: do not reassociate.

namespace blend_detail
{

constexpr float k2 = 2.0f * kInv255; // 2/255

// Positive values to nearest (halves up), everything else, not-a-number included, to 0.
// Callers pass values of at most 255.5.
inline unsigned char RoundByte(float x)
{
    return x > 0.0f ? static_cast<unsigned char>(static_cast<int>(double(x) + 0.5)) : 0;
}

using channel_math::Select;

// a below b, else b, as std::min(a, b) gives it (ties and not-a-numbers give a).
inline __attribute__((always_inline)) float Min(float a, float b)
{
    return Select(b < a, b, a);
}

// std::sqrt(x) for x = 0 and every positive normal float, without the library call std::sqrt
// keeps for negative arguments (to set errno), which no loop vectorises past. Other arguments
// give some value, never a trap. A first guess from the bits, three Newton steps for 1 / sqrt(x)
// in double (about 3e-11 from the root), then the float nearest the root: the guess or one of
// its neighbours, by where x lies against the squares of the midpoints between them. A midpoint
// has 25 significant bits, so its square is exact in double, and no square root of a float is
// ever exactly a midpoint. The differences are narrowed to float for their sign only, so every
// pick works on 32-bit lanes.
inline __attribute__((always_inline)) float SqrtNonNegative(float x)
{
    int32_t bits;
    std::memcpy(&bits, &x, 4);
    const int32_t guessBits = 0x5f3759df - (bits >> 1);
    float guess;
    std::memcpy(&guess, &guessBits, 4);
    const double xd = x;
    double y = guess;
    y = y * (1.5 - 0.5 * xd * y * y);
    y = y * (1.5 - 0.5 * xd * y * y);
    y = y * (1.5 - 0.5 * xd * y * y);
    const float r = static_cast<float>(xd * y);
    int32_t rBits;
    std::memcpy(&rBits, &r, 4);
    const int32_t upBits = rBits + 1;
    const int32_t downBits = rBits - 1;
    float up, down;
    std::memcpy(&up, &upBits, 4);
    std::memcpy(&down, &downBits, 4);
    const double midUp = (double(r) + double(up)) * 0.5;
    const double midDown = (double(r) + double(down)) * 0.5;
    // Never 0, as x is never a midpoint's square; the sign survives narrowing even to a zero.
    const float pastUp = static_cast<float>(xd - midUp * midUp);
    const float pastDown = static_cast<float>(xd - midDown * midDown);
    int32_t pastUpBits, pastDownBits;
    std::memcpy(&pastUpBits, &pastUp, 4);
    std::memcpy(&pastDownBits, &pastDown, 4);
    const float rounded = Select(pastUpBits >= 0, up, Select(pastDownBits < 0, down, r));
    return Select(x == 0.0f, x, rounded);
}

inline unsigned char TruncByte(float x)
{
    return static_cast<unsigned char>(static_cast<int>(x));
}

// Scales all four bytes, alpha included, when the opacity is below 1.
inline ColorAucPremultiplied ApplyOpacity(ColorAucPremultiplied src, float opacity)
{
    if (opacity < 1.0f) {
        src.b = RoundByte(float(src.b) * opacity);
        src.g = RoundByte(float(src.g) * opacity);
        src.r = RoundByte(float(src.r) * opacity);
        src.a = RoundByte(float(src.a) * opacity);
    }
    return src;
}

} // namespace blend_detail

// What the separable formulas know of a pixel pair besides the channel: both alphas as bytes
// (sA, dA) and as fractions (as, ad). The destination alpha is never 0 here.
struct BlendTerms
{
    float sA;
    float dA;
    float as;
    float ad;
};

// ---- Separable formulas: V for one channel, s and d premultiplied 0..255 ----

struct BlendNormal
{
    static inline float Channel(float s, float d, BlendTerms const& t) { return d * (1.0f - t.as) + s; }
};

struct BlendAdditive
{
    static inline float Channel(float s, float d, BlendTerms const&) { return d + s; }
};

struct BlendSubtractive
{
    static inline float Channel(float s, float d, BlendTerms const& t)
    {
        const float d2 = t.dA * blend_detail::k2;
        return s * (1.0f - d2) + d;
    }
};

struct BlendLinearBurn
{
    static inline float Channel(float s, float d, BlendTerms const& t) { return (d + s) - t.as * t.dA; }
};

struct BlendDarken
{
    static inline float Channel(float s, float d, BlendTerms const& t)
    {
        return s * (1.0f - t.ad) + (std::min(s * t.ad, t.as * d) + d * (1.0f - t.as));
    }
};

struct BlendLighten
{
    static inline float Channel(float s, float d, BlendTerms const& t)
    {
        return s * (1.0f - t.ad) + (std::max(s * t.ad, t.as * d) + d * (1.0f - t.as));
    }
};

struct BlendMultiply
{
    static inline float Channel(float s, float d, BlendTerms const& t)
    {
        return s * (d * kInv255 + (1.0f - t.ad)) + (1.0f - t.as) * d;
    }
};

struct BlendScreen
{
    static inline float Channel(float s, float d, BlendTerms const&) { return (s + d) - (d * kInv255) * s; }
};

// The formulas below that have several sides compute every side and pick one with Select, so a
// row of pixels runs without branches and vectorises. A side that is not picked may divide by
// zero or take a root of a not-a-number; floating-point exceptions stay masked and its value is
// dropped. Each side is the expression it would be under an if, in the same order.

struct BlendColorDodge
{
    static inline float Channel(float s, float d, BlendTerms const& t)
    {
        using blend_detail::Select;
        // Cb / (1 - Cs). A source alpha of 0 (with a stray colour byte) sends Cs to infinity and
        // the quotient to 0.
        const float q = Select(t.sA == 0.0f, 0.0f, (d * (255.0f / t.dA)) / (255.0f - s * (255.0f / t.sA)));
        const float blended =
            t.as * t.dA * blend_detail::Min(q, 1.0f) + (s * (1.0f - t.ad) + (1.0f - t.as) * d);
        // Cs = 1
        const float saturated = s * (1.0f - t.ad) + t.as * t.dA + (1.0f - t.as) * d;
        const float black = s * (1.0f - t.ad);
        return Select(s != t.sA, blended, Select(d != 0.0f, saturated, black));
    }
};

struct BlendColorBurn
{
    static inline float Channel(float s, float d, BlendTerms const& t)
    {
        using blend_detail::Select;
        // (1 - Cb) / Cs, which goes to 0 when a stray colour byte sits on a source alpha of 0.
        const float q = Select(t.sA == 0.0f, 0.0f, (255.0f - d * (255.0f / t.dA)) / (s * (255.0f / t.sA)));
        const float blended =
            ((1.0f - t.as) * d + (1.0f - t.ad) * s) + (1.0f - blend_detail::Min(q, 1.0f)) * t.as * t.dA;
        // Cs = 0
        const float white = (1.0f - t.as) * d + t.as * t.dA;
        const float other = (1.0f - t.as) * d;
        return Select(s != 0.0f, blended, Select(d == t.dA, white, other));
    }
};

struct BlendOverlay
{
    static inline float Channel(float s, float d, BlendTerms const& t)
    {
        const float dark = static_cast<float>(double(d) * double(blend_detail::k2) * double(s) +
                                              double((1.0f - t.ad) * s) + double(d * (1.0f - t.as)));
        const float light =
            static_cast<float>(double(2.0f * (d * kInv255 - t.ad) * (t.sA - s)) + double(d * (1.0f - t.as)) +
                               double(t.sA * t.ad + (1.0f - t.ad) * s));
        return blend_detail::Select(t.dA > 2.0f * d, dark, light);
    }
};

struct BlendHardLight
{
    static inline float Channel(float s, float d, BlendTerms const& t)
    {
        const float dark = static_cast<float>(double(d) * double(blend_detail::k2) * double(s) +
                                              double(s * (1.0f - t.ad)) + double(d * (1.0f - t.as)));
        const float light =
            static_cast<float>(double(2.0f * (s * kInv255 - t.as) * (t.dA - d)) + double(d * (1.0f - t.as)) +
                               double(s * (1.0f - t.ad) + t.as * t.dA));
        return blend_detail::Select(t.sA > 2.0f * s, dark, light);
    }
};

struct BlendSoftLight
{
    // Forced inline: the compiler finds it too long to inline into a row loop by itself, and a
    // call keeps the loop from vectorising.
    static inline __attribute__((always_inline)) float Channel(float s, float d, BlendTerms const& t)
    {
        using blend_detail::Select;
        const float cb = (d * kInv255) * (255.0f / t.dA);
        const float darken = (((1.0f - cb) * (blend_detail::k2 * s - t.as) + 1.0f) * d) + s * (1.0f - t.ad);
        const float p = (cb - 1.0f) * 4.0f * (cb * 4.0f + 1.0f) + 7.0f;
        const float lightenDark =
            static_cast<float>(double((1.0f - t.ad) * s) + double(d * (1.0f - t.as)) +
                               (double((2.0f * s - t.sA) * p * (t.ad * cb)) + double(t.as * d)));
        const float lightenLight =
            (s + d) + ((blend_detail::SqrtNonNegative(cb) - cb) * ((s + s - t.sA) * t.ad) - s * t.ad);
        return Select(s + s <= t.sA, darken, Select(4.0f * d <= t.dA, lightenDark, lightenLight));
    }
};

struct BlendVividLight
{
    static inline float Channel(float s, float d, BlendTerms const& t)
    {
        using blend_detail::Select;
        // B = 1 when the source has no alpha or is saturated (Cs = 1); this also keeps the dodge
        // denominator below away from 0.
        // Compared in single precision: 1e-15f is the float just above 1e-15, so a float is below
        // either bound alike.
        const bool white = (std::fabs(t.as) < 1e-15f) || (std::fabs(t.as - s * kInv255) < 1e-15f);
        const float one = ((1.0f - t.ad) * s + t.as * t.dA) + (1.0f - t.as) * d;
        const double w = double((1.0f - t.ad) * s) + double((1.0f - t.as) * d);
        // Burn with Cs = 0: the limit of 1 - (1 - Cb) / (2 Cs) instead of dividing by 0.
        const float infinity = std::numeric_limits<float>::infinity();
        const float burnLimit = Select(d < t.dA, -infinity, Select(d > t.dA, infinity, one));
        const float burn = static_cast<float>(
            (double((d - t.dA) * t.as) / (double(s) * double(blend_detail::k2)) + double(t.dA)) *
                double(t.as) +
            w);
        const float dodge = static_cast<float>(double(d * (t.as * t.as) / ((t.as - s * kInv255) * 2.0f)) + w);
        return Select(white, one, Select(2.0f * s <= t.sA, Select(s == 0.0f, burnLimit, burn), dodge));
    }
};

struct BlendLinearLight
{
    static inline float Channel(float s, float d, BlendTerms const& t)
    {
        return (s * (t.ad + 1.0f) + d) - t.as * t.dA;
    }
};

struct BlendPinLight
{
    static inline float Channel(float s, float d, BlendTerms const& t)
    {
        using blend_detail::Select;
        const float lighten = s * (t.ad + 1.0f) + (d * (1.0f - t.as) - t.dA * t.as);
        const float darken = d * (1.0f - t.as) + s * (1.0f + t.ad);
        const float keep = d + s * (1.0f - t.ad);
        return Select((2.0f * s - t.sA) * t.ad > t.as * d, lighten,
                      Select((2.0f * t.ad) * s < t.as * d, darken, keep));
    }
};

struct BlendHardMix
{
    static inline float Channel(float s, float d, BlendTerms const& t)
    {
        // A source alpha of 0 counts as Cs beyond any bound: B = 1 (its weight as is 0 anyway).
        const float cs = (s * kInv255) * (255.0f / t.sA);
        const float cb = (d * kInv255) * (255.0f / t.dA);
        const float black = s * (1.0f - t.ad) + d * (1.0f - t.as);
        const float white = (s * (1.0f - t.ad) + t.as * t.dA) + d * (1.0f - t.as);
        return blend_detail::Select((t.sA != 0.0f) & (1.0f - cb > cs), black, white);
    }
};

struct BlendDifference
{
    static inline float Channel(float s, float d, BlendTerms const& t)
    {
        return (s + d) - 2.0f * std::min(d * t.as, s * t.ad);
    }
};

struct BlendExclusion
{
    static inline float Channel(float s, float d, BlendTerms const&)
    {
        return (s - (d * blend_detail::k2) * s) + d;
    }
};

// ---- HSV combinations: the hue, saturation and value of the result ----

struct BlendHue
{
    static inline void Combine(float sh, float, float, float, float ds, float dv, float* h, float* s,
                               float* v)
    {
        *h = sh;
        *s = ds;
        *v = dv;
    }
};

struct BlendSaturation
{
    static inline void Combine(float, float ss, float, float dh, float, float dv, float* h, float* s,
                               float* v)
    {
        *h = dh;
        *s = ss;
        *v = dv;
    }
};

struct BlendColor
{
    static inline void Combine(float sh, float ss, float, float, float, float dv, float* h, float* s,
                               float* v)
    {
        *h = sh;
        *s = ss;
        *v = dv;
    }
};

struct BlendLuminosity
{
    static inline void Combine(float, float, float sv, float dh, float ds, float, float* h, float* s,
                               float* v)
    {
        *h = dh;
        *s = ds;
        *v = sv;
    }
};

// ---- Frames ----

template <class Formula> struct SeparableMix
{
    static inline void Mix(ColorAucPremultiplied* dst, ColorAucPremultiplied src, float opacity)
    {
        using namespace blend_detail;
        if (src.a == 0)
            return;
        src = ApplyOpacity(src, opacity);
        if (dst->a == 0) {
            *dst = src;
            return;
        }
        BlendTerms t;
        t.sA = float(src.a);
        t.dA = float(dst->a);
        t.as = t.sA * kInv255;
        t.ad = t.dA * kInv255;
        const float alpha = std::min(255.0f, (1.0f - t.as) * t.dA + t.sA);
        dst->b = Clamp(Formula::Channel(float(src.b), float(dst->b), t), alpha);
        dst->g = Clamp(Formula::Channel(float(src.g), float(dst->g), t), alpha);
        dst->r = Clamp(Formula::Channel(float(src.r), float(dst->r), t), alpha);
        dst->a = static_cast<unsigned char>(static_cast<int>(double(alpha) + 0.5));
    }

private:
    // Limits V to 0..alpha; a value that is not a number takes the alpha.
    static inline unsigned char Clamp(float v, float alpha)
    {
        return blend_detail::RoundByte(v < alpha ? v : alpha);
    }
};

template <class Combination> struct HsvMix
{
    static inline void Mix(ColorAucPremultiplied* dst, ColorAucPremultiplied src, float opacity)
    {
        using namespace blend_detail;
        if (src.a == 0)
            return;
        src = ApplyOpacity(src, opacity);
        const unsigned char dA = dst->a;
        const float fdA = float(dA);
        const float ad = fdA * kInv255;
        const unsigned char m = std::min(src.a, dA);
        if (m == 0) {
            // Nothing to blend: the destination is only re-expressed at its own alpha.
            dst->b = TruncByte(std::min(float(Unpremultiply(dst->b, dA)) * ad + 0.5f, fdA));
            dst->g = TruncByte(std::min(float(Unpremultiply(dst->g, dA)) * ad + 0.5f, fdA));
            dst->r = TruncByte(std::min(float(Unpremultiply(dst->r, dA)) * ad + 0.5f, fdA));
            return;
        }
        float dh, ds, dv, sh, ss, sv;
        rgb_to_hsv<unsigned char>(Unpremultiply(dst->r, dA), Unpremultiply(dst->g, dA),
                                  Unpremultiply(dst->b, dA), &dh, &ds, &dv);
        rgb_to_hsv<unsigned char>(Unpremultiply(src.r, src.a), Unpremultiply(src.g, src.a),
                                  Unpremultiply(src.b, src.a), &sh, &ss, &sv);
        float h, s, v;
        Combination::Combine(sh, ss, sv, dh, ds, dv, &h, &s, &v);
        unsigned char cr, cg, cb;
        hsv_to_rgb<unsigned char>(h, s, v, &cr, &cg, &cb);

        // Premultiply by the blend alpha m, compose over the destination as NORMAL does, then
        // bring the result back to the destination's alpha.
        const float fm = float(m);
        const float mk = fm * kInv255;
        const float joint = std::min(255.0f, fm + (1.0f - mk) * fdA);
        const int j = static_cast<int>(double(joint) + 0.5);
        const float toStraight = 255.0f / float(j);
        dst->b = Channel(dst->b, cb, mk, fm, joint, toStraight, ad, fdA);
        dst->g = Channel(dst->g, cg, mk, fm, joint, toStraight, ad, fdA);
        dst->r = Channel(dst->r, cr, mk, fm, joint, toStraight, ad, fdA);
    }

private:
    // A straight byte from a premultiplied one; a transparent pixel has no colour.
    static inline unsigned char Unpremultiply(unsigned char c, unsigned char a)
    {
        if (a == 0)
            return 0;
        return blend_detail::TruncByte(std::min(float(c) * (255.0f / float(a)) + 0.5f, 255.0f));
    }

    static inline unsigned char Channel(unsigned char d, unsigned char c, float mk, float fm, float joint,
                                        float toStraight, float ad, float fdA)
    {
        using namespace blend_detail;
        const float premultiplied = float(TruncByte(std::min(float(c) * mk + 0.5f, fm)));
        const float v = std::min(float(d) * (1.0f - mk) + premultiplied, joint);
        if (!(v > 0.0f))
            return 0;
        const unsigned char u = TruncByte(std::min(float(RoundByte(v)) * toStraight + 0.5f, 255.0f));
        return TruncByte(std::min(float(u) * ad + 0.5f, fdA));
    }
};

// ---- The rule of each mode ----

template <ColorMixMode::Enum Mode> struct BlendMode;

template <> struct BlendMode<ColorMixMode::NORMAL> : SeparableMix<BlendNormal>
{
};
template <> struct BlendMode<ColorMixMode::ADDITIVE> : SeparableMix<BlendAdditive>
{
};
template <> struct BlendMode<ColorMixMode::SUBTRACTIVE> : SeparableMix<BlendSubtractive>
{
};
template <> struct BlendMode<ColorMixMode::LINEAR_BURN> : SeparableMix<BlendLinearBurn>
{
};
template <> struct BlendMode<ColorMixMode::DARKEN> : SeparableMix<BlendDarken>
{
};
template <> struct BlendMode<ColorMixMode::LIGHTEN> : SeparableMix<BlendLighten>
{
};
template <> struct BlendMode<ColorMixMode::MULTIPLY> : SeparableMix<BlendMultiply>
{
};
template <> struct BlendMode<ColorMixMode::SCREEN> : SeparableMix<BlendScreen>
{
};
template <> struct BlendMode<ColorMixMode::COLOR_DODGE> : SeparableMix<BlendColorDodge>
{
};
template <> struct BlendMode<ColorMixMode::COLOR_BURN> : SeparableMix<BlendColorBurn>
{
};
template <> struct BlendMode<ColorMixMode::OVERLAY> : SeparableMix<BlendOverlay>
{
};
template <> struct BlendMode<ColorMixMode::HARD_LIGHT> : SeparableMix<BlendHardLight>
{
};
template <> struct BlendMode<ColorMixMode::SOFT_LIGHT> : SeparableMix<BlendSoftLight>
{
};
template <> struct BlendMode<ColorMixMode::VIVID_LIGHT> : SeparableMix<BlendVividLight>
{
};
template <> struct BlendMode<ColorMixMode::LINEAR_LIGHT> : SeparableMix<BlendLinearLight>
{
};
template <> struct BlendMode<ColorMixMode::PIN_LIGHT> : SeparableMix<BlendPinLight>
{
};
template <> struct BlendMode<ColorMixMode::HARD_MIX> : SeparableMix<BlendHardMix>
{
};
template <> struct BlendMode<ColorMixMode::DIFFERENCE> : SeparableMix<BlendDifference>
{
};
template <> struct BlendMode<ColorMixMode::EXCLUSION> : SeparableMix<BlendExclusion>
{
};
template <> struct BlendMode<ColorMixMode::HUE> : HsvMix<BlendHue>
{
};
template <> struct BlendMode<ColorMixMode::SATURATION> : HsvMix<BlendSaturation>
{
};
template <> struct BlendMode<ColorMixMode::COLOR> : HsvMix<BlendColor>
{
};
template <> struct BlendMode<ColorMixMode::LUMINOSITY> : HsvMix<BlendLuminosity>
{
};

// Blends one premultiplied source pixel onto a premultiplied destination pixel in the given mode
// with an opacity in 0..1 (above 1 counts as 1). A mode outside the enumeration blends as NORMAL.
void blend_pixel(ColorAucPremultiplied* dst, ColorAucPremultiplied src, float opacity,
                 ColorMixMode::Enum mode);
