/*
 * Implements the HSL and HCY conversions declared beside the inline HSV ones, on top of helpers in
 * an anonymous namespace that work on unit-range floats. Each 8-bit entry point either scales its
 * bytes by kInv255 before the shared helper or turns the helper's floats into bytes afterwards,
 * and each float entry point calls the same helper directly, so both channel types run one
 * computation. The HCY inverse is computed unclamped and then clamped in the form of the caller's
 * channel type. Nothing is kept between calls.
 */
#include "common/painter/image/color_conversions.h"

#include <cmath>

using color_conversion_detail::unit_to_byte;

namespace
{

// Luma weights of red, green and blue; they sum to 1.
constexpr float kLumaRed = 0.298839f;
constexpr float kLumaGreen = 0.586811f;
constexpr float kLumaBlue = 0.11434999f;

float hsl_channel(float p, float q, float d, float t)
{
    if (double(t) < 1.0 / 6.0)
        return p + d * t;
    if (t < 0.5f)
        return q;
    if (double(t) < 2.0 / 3.0)
        return static_cast<float>(double(p) + double(d) * (2.0 / 3.0 - double(t)));
    return p;
}

// Adds or removes at most one turn; for a hue in 0..360 the positions made by hsl_to_rgb_unit lie
// within a third of a turn outside 0..1, so one step is enough.
float wrap_once(float t)
{
    if (t < 0.0f)
        return t + 1.0f;
    if (t > 1.0f)
        return t - 1.0f;
    return t;
}

// q is the top of the channel range and p the bottom, with p + q = 2l, and d is the slope
// hsl_channel uses. Degrees become a fraction of a turn through the float nearest 1/360, and red
// and blue sit a third of a turn either side of green. Example: l 0.5 and s 1 give q 1, p 0, d 6;
// at hue 0 red lands in the flat q part (1) and green at t 0 gives 0.
void hsl_to_rgb_unit(float hue, float s, float l, float* red, float* green, float* blue)
{
    const float q = (l < 0.5f) ? l * (1.0f + s) : (l + s) - l * s;
    const float p = 2.0f * l - q;
    const float d = (q - p) * 6.0f;
    const float h = hue * 0.0027777778f;
    *red = hsl_channel(p, q, d, wrap_once(h + 0.33333334f));
    *green = hsl_channel(p, q, d, wrap_once(h));
    *blue = hsl_channel(p, q, d, wrap_once(h - 0.33333334f));
}

// Channels in 0..1.
void rgb_to_hsl_unit(float r, float g, float b, float* hue, float* saturation, float* lightness)
{
    const float max = std::max(r, std::max(g, b));
    const float min = std::min(r, std::min(g, b));
    const float l = (max + min) * 0.5f;
    *lightness = l;
    // A grey has no hue or saturation, so both are 0; returning here also keeps range below from
    // being 0.
    if (max == min) {
        *hue = 0.0f;
        *saturation = 0.0f;
        return;
    }
    // The channels serve both as the values compared with max and as the scaled ones. Example: 1,
    // 0.5, 0 gives l 0.5, range 1, hue (0.5 - 0) * 60 = 30 and saturation 1 / (1 + 0) = 1.
    const float range = max - min;
    *hue = color_conversion_detail::hue_degrees<channel_math::ScalarPick>(r, g, max, r, g, b, 60.0f / range);
    *saturation = (l <= 0.5f) ? range / (max + min) : range / ((1.0f - l) * 2.0f);
}

// Channel values before any clamping: base colour of the hue and chroma, lifted to the luma.
void hcy_to_rgb_unclamped(float hue, float chroma, float luma, float* red, float* green, float* blue)
{
    // Hue is a fraction of a turn, so x is its sextant position 0..6; X, the middle channel of the
    // sextant, scales chroma by the distance of x from the nearest odd integer, computed in
    // double.
    const float x = 6.0f * hue;
    const float c = chroma;
    const float X = static_cast<float>((1.0 - std::fabs(std::fmod(double(x), 2.0) - 1.0)) * double(chroma));
    float r1 = 0.0f, g1 = 0.0f, b1 = 0.0f;
    // A hue outside 0..1, or not a number, matches no sextant and leaves the base colour black, so
    // the result is a grey at the luma.
    if (x >= 0.0f && x < 1.0f) {
        r1 = c;
        g1 = X;
    } else if (x >= 1.0f && x < 2.0f) {
        r1 = X;
        g1 = c;
    } else if (x >= 2.0f && x < 3.0f) {
        g1 = c;
        b1 = X;
    } else if (x >= 3.0f && x < 4.0f) {
        g1 = X;
        b1 = c;
    } else if (x >= 4.0f && x < 5.0f) {
        r1 = X;
        b1 = c;
    } else if (x >= 5.0f && x < 6.0f) {
        r1 = c;
        b1 = X;
    }
    // m lifts the base colour until its weighted luma equals the requested one, which can push
    // channels outside 0..1. Example: hue 0, chroma 1, luma 0.5 give base 1, 0, 0 and m 0.201161,
    // so red is 1.201161 before clamping.
    const float m = luma - (kLumaRed * r1 + kLumaGreen * g1 + kLumaBlue * b1);
    *red = r1 + m;
    *green = g1 + m;
    *blue = b1 + m;
}

// Clamps before unit_to_byte, which does not clamp itself; a value that is not a number passes
// both tests and reaches unit_to_byte.
unsigned char hcy_channel_byte(float v)
{
    if (v <= 0.0f)
        return 0;
    if (v >= 1.0f)
        return 255;
    return unit_to_byte(v);
}

// Channels in 0..255.
void rgb_to_hcy_impl(float r, float g, float b, float* hue, float* chroma, float* luma)
{
    const float max = std::max(r, std::max(g, b));
    const float min = std::min(r, std::min(g, b));
    // Chroma is the range of the channels; a grey, with c 0, keeps hue 0.
    const float c = max - min;
    float h = 0.0f;
    if (c != 0.0f) {
        // Each branch places the hue inside the largest channel's sextant and divides by 6 to give
        // a fraction of a turn; fmod keeps red's hues below 1. Example: 255, 128, 0 gives hue
        // (128/255) / 6 ≈ 0.0837, chroma 1 and luma ≈ 0.593.
        if (r == max)
            h = static_cast<float>(std::fmod((g - b) / c + 6.0f, 6.0f) * (1.0 / 6.0));
        else if (g == max)
            h = static_cast<float>(((b - r) / c + 2.0f) * (1.0 / 6.0));
        else
            h = static_cast<float>(((r - g) / c + 4.0f) * (1.0 / 6.0));
    }
    *hue = h;
    *chroma = c * kInv255;
    *luma = (kLumaRed * r + (kLumaBlue * b + kLumaGreen * g)) * kInv255;
}

} // namespace

// Bytes come from unit_to_byte without clamping; hsl_channel stays between p and q, which lie in
// 0..1 whenever saturation and lightness do.
template <>
void hsl_to_rgb<unsigned char>(float hue, float saturation, float lightness, unsigned char* red,
                               unsigned char* green, unsigned char* blue)
{
    float r, g, b;
    hsl_to_rgb_unit(hue, saturation, lightness, &r, &g, &b);
    *red = unit_to_byte(r);
    *green = unit_to_byte(g);
    *blue = unit_to_byte(b);
}

template <>
void hsl_to_rgb<float>(float hue, float saturation, float lightness, float* red, float* green, float* blue)
{
    hsl_to_rgb_unit(hue, saturation, lightness, red, green, blue);
}

template <>
void rgb_to_hsl<unsigned char>(unsigned char red, unsigned char green, unsigned char blue, float* hue,
                               float* saturation, float* lightness)
{
    // Bytes are scaled to 0..1 first, so both channel types share rgb_to_hsl_unit.
    rgb_to_hsl_unit(red * kInv255, green * kInv255, blue * kInv255, hue, saturation, lightness);
}

template <>
void rgb_to_hsl<float>(float red, float green, float blue, float* hue, float* saturation, float* lightness)
{
    rgb_to_hsl_unit(red, green, blue, hue, saturation, lightness);
}

template <>
void hcy_to_rgb<unsigned char>(float hue, float chroma, float luma, unsigned char* red, unsigned char* green,
                               unsigned char* blue)
{
    float r, g, b;
    // Lifting to the luma can push channels out of range, so each is clamped to 0..255 here and to
    // 0..1 in the float form.
    hcy_to_rgb_unclamped(hue, chroma, luma, &r, &g, &b);
    *red = hcy_channel_byte(r);
    *green = hcy_channel_byte(g);
    *blue = hcy_channel_byte(b);
}

template <> void hcy_to_rgb<float>(float hue, float chroma, float luma, float* red, float* green, float* blue)
{
    float r, g, b;
    hcy_to_rgb_unclamped(hue, chroma, luma, &r, &g, &b);
    *red = std::max(std::min(r, 1.0f), 0.0f);
    *green = std::max(std::min(g, 1.0f), 0.0f);
    *blue = std::max(std::min(b, 1.0f), 0.0f);
}

template <>
void rgb_to_hcy<unsigned char>(unsigned char red, unsigned char green, unsigned char blue, float* hue,
                               float* chroma, float* luma)
{
    rgb_to_hcy_impl(red, green, blue, hue, chroma, luma);
}

// Both forms take channels in 0..255; the float form does not scale them before rgb_to_hcy_impl.
template <> void rgb_to_hcy<float>(float red, float green, float blue, float* hue, float* chroma, float* luma)
{
    rgb_to_hcy_impl(red, green, blue, hue, chroma, luma);
}
