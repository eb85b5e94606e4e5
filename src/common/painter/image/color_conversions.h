#pragma once

#include "common/painter/base/float_to_int.h"

#include <algorithm>
#include <cmath>

// Conversions between RGB and three cylindrical models. Each writes its three results through the
// pointers and keeps no state, so the blend kernels call them from many threads at once.
// Hue is in degrees for HSV and HSL and a fraction of a full turn for HCY.
//
// T is the channel type of the RGB side:
//   unsigned char  channels 0..255;
//   float          0..1, except rgb_to_hcy<float>, which takes 0..255 like the 8-bit form.

template <typename T> void hsv_to_rgb(float hue, float saturation, float value, T* red, T* green, T* blue);
template <typename T> void rgb_to_hsv(T red, T green, T blue, float* hue, float* saturation, float* value);
template <typename T>
void hsl_to_rgb(float hue, float saturation, float lightness, T* red, T* green, T* blue);
template <typename T>
void rgb_to_hsl(T red, T green, T blue, float* hue, float* saturation, float* lightness);
template <typename T> void hcy_to_rgb(float hue, float chroma, float luma, T* red, T* green, T* blue);
template <typename T> void rgb_to_hcy(T red, T green, T blue, float* hue, float* chroma, float* luma);

namespace color_conversion_detail
{

// The float nearest 1/255; every byte-to-float step uses it instead of dividing.
constexpr float kInv255 = 0.003921569f;

// A 0..1 float to a byte: times 255 in single precision, plus 0.5 in double, truncated toward
// zero, low byte kept. No clamping. A value no integer can hold gives 0.
inline unsigned char unit_to_byte(float x)
{
    const double y = double(x * 255.0f) + 0.5;
    if (!truncates_to_int(y))
        return 0;
    return static_cast<unsigned char>(static_cast<int>(y));
}

inline void hsv_to_rgb_unit(float hue, float s, float v, float* r, float* g, float* b)
{
    // Hues outside one turn are wrapped rather than left without a sector.
    if (!(hue >= 0.0f && hue < 360.0f)) {
        hue = std::fmod(hue, 360.0f);
        if (hue < 0.0f)
            hue += 360.0f;
        if (!(hue >= 0.0f && hue < 360.0f)) // not a number, or a tiny negative rounded up to 360
            hue = 0.0f;
    }
    float h = hue * 0.016666668f;
    int i = static_cast<int>(h);
    if (i > 5) { // the last floats below 360 round up to 6 here: that is hue 0
        h -= 6.0f;
        i = 0;
    }
    const float f = h - static_cast<float>(i);
    const float p = (1.0f - s) * v;
    const float q = (1.0f - f * s) * v;
    const float t = ((f - 1.0f) * s + 1.0f) * v;
    switch (i) {
    case 0:
        *r = v;
        *g = t;
        *b = p;
        break;
    case 1:
        *r = q;
        *g = v;
        *b = p;
        break;
    case 2:
        *r = p;
        *g = v;
        *b = t;
        break;
    case 3:
        *r = p;
        *g = q;
        *b = v;
        break;
    case 4:
        *r = t;
        *g = p;
        *b = v;
        break;
    default:
        *r = v;
        *g = p;
        *b = q;
        break;
    }
}

// Hue in degrees from channels scaled to 0..1; ties go to red, then green.
template <typename C> inline float hue_degrees(C red, C green, C max, float r, float g, float b, float d)
{
    if (red == max) {
        const float h = (g - b) * d;
        return (360.0f + h < 360.0f) ? 360.0f + h : h;
    }
    if (green == max)
        return (b - r) * d + 120.0f;
    return (r - g) * d + 240.0f;
}

} // namespace color_conversion_detail

template <>
inline void hsv_to_rgb<float>(float hue, float saturation, float value, float* red, float* green, float* blue)
{
    color_conversion_detail::hsv_to_rgb_unit(hue, saturation, value, red, green, blue);
}

template <>
inline void hsv_to_rgb<unsigned char>(float hue, float saturation, float value, unsigned char* red,
                                      unsigned char* green, unsigned char* blue)
{
    float r, g, b;
    color_conversion_detail::hsv_to_rgb_unit(hue, saturation, value, &r, &g, &b);
    *red = color_conversion_detail::unit_to_byte(r);
    *green = color_conversion_detail::unit_to_byte(g);
    *blue = color_conversion_detail::unit_to_byte(b);
}

template <>
inline void rgb_to_hsv<unsigned char>(unsigned char red, unsigned char green, unsigned char blue, float* hue,
                                      float* saturation, float* value)
{
    using color_conversion_detail::kInv255;
    const unsigned char max = std::max(red, std::max(green, blue));
    const unsigned char min = std::min(red, std::min(green, blue));
    const float v = static_cast<float>(max * (1.0 / 255.0));
    const float m = static_cast<float>(min * (1.0 / 255.0));
    float h = 0.0f;
    if (max != min) {
        const float d = 60.0f / (v - m);
        h = color_conversion_detail::hue_degrees(red, green, max, red * kInv255, green * kInv255,
                                                 blue * kInv255, d);
    }
    *hue = h;
    *saturation = (max == 0) ? 0.0f : 1.0f - m / v;
    *value = v;
}

template <>
void hsl_to_rgb<unsigned char>(float hue, float saturation, float lightness, unsigned char* red,
                               unsigned char* green, unsigned char* blue);
template <>
void hsl_to_rgb<float>(float hue, float saturation, float lightness, float* red, float* green, float* blue);
template <>
void rgb_to_hsl<unsigned char>(unsigned char red, unsigned char green, unsigned char blue, float* hue,
                               float* saturation, float* lightness);
template <>
void rgb_to_hsl<float>(float red, float green, float blue, float* hue, float* saturation, float* lightness);
template <>
void hcy_to_rgb<unsigned char>(float hue, float chroma, float luma, unsigned char* red, unsigned char* green,
                               unsigned char* blue);
template <>
void hcy_to_rgb<float>(float hue, float chroma, float luma, float* red, float* green, float* blue);
template <>
void rgb_to_hcy<unsigned char>(unsigned char red, unsigned char green, unsigned char blue, float* hue,
                               float* chroma, float* luma);
template <>
void rgb_to_hcy<float>(float red, float green, float blue, float* hue, float* chroma, float* luma);
