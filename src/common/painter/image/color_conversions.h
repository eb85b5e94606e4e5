#pragma once

#include "common/painter/base/float_to_int.h"
#include "common/painter/image/channel_math.h"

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

// The HSV conversions compute every side and pick one, so the blend kernels' pixel loops vectorise
// over the same code the scalar callers run; Pick is channel_math::VectorPick there and
// channel_math::ScalarPick elsewhere. A side that is not picked may be infinite or not a number;
// it is dropped and never converted to an int.
namespace color_conversion_detail
{

// A 0..1 float to a byte: times 255 in single precision, plus 0.5 in double, truncated toward
// zero, low byte kept. No clamping. A value no integer can hold gives 0.
inline unsigned char unit_to_byte(float x)
{
    const double y = double(x * 255.0f) + 0.5;
    if (!truncates_to_int(y))
        return 0;
    return static_cast<unsigned char>(static_cast<int>(y));
}

// The colour of a hue in 0..360 (360 excluded) at saturation s and value v, channels 0..1.
template <class Pick>
inline __attribute__((always_inline)) void hsv_sector_to_rgb(float hue, float s, float v, float* r, float* g,
                                                             float* b)
{
    const float h0 = hue * 0.016666668f;
    const int i0 = static_cast<int>(h0);
    const bool wrap = i0 > 5; // the last floats below 360 round up to 6 here: that is hue 0
    const float h = Pick::Pick(wrap, h0 - 6.0f, h0);
    const int i = i0 & -static_cast<int>(!wrap);
    const float f = h - static_cast<float>(i);
    const float p = (1.0f - s) * v;
    const float q = (1.0f - f * s) * v;
    const float t = ((f - 1.0f) * s + 1.0f) * v;
    *r = Pick::Pick((i == 0) | (i == 5), v, Pick::Pick(i == 1, q, Pick::Pick(i == 4, t, p)));
    *g = Pick::Pick((i == 1) | (i == 2), v, Pick::Pick(i == 0, t, Pick::Pick(i == 3, q, p)));
    *b = Pick::Pick((i == 3) | (i == 4), v, Pick::Pick(i == 2, t, Pick::Pick(i == 5, q, p)));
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
    hsv_sector_to_rgb<channel_math::ScalarPick>(hue, s, v, r, g, b);
}

// Hue in degrees from channels scaled to 0..1; ties go to red, then green. d is 60 over the
// channels' range; callers drop the hue of a grey, for which it is infinite.
template <class Pick, typename C>
inline __attribute__((always_inline)) float hue_degrees(C red, C green, C max, float r, float g, float b,
                                                        float d)
{
    const float h = (g - b) * d;
    const float redHue = Pick::Pick(360.0f + h < 360.0f, 360.0f + h, h);
    const float greenHue = (b - r) * d + 120.0f;
    const float blueHue = (r - g) * d + 240.0f;
    return Pick::Pick(red == max, redHue, Pick::Pick(green == max, greenHue, blueHue));
}

// rgb_to_hsv of three bytes, held in ints so that vector lanes need no narrowing.
template <class Pick>
inline __attribute__((always_inline)) void rgb_bytes_to_hsv(int red, int green, int blue, float* hue,
                                                            float* saturation, float* value)
{
    const int max = std::max(red, std::max(green, blue));
    const int min = std::min(red, std::min(green, blue));
    const float v = static_cast<float>(max * (1.0 / 255.0));
    const float m = static_cast<float>(min * (1.0 / 255.0));
    const float d = 60.0f / (v - m);
    const float h = hue_degrees<Pick>(red, green, max, red * kInv255, green * kInv255, blue * kInv255, d);
    *hue = Pick::Pick(max != min, h, 0.0f);
    *saturation = Pick::Pick(max == 0, 0.0f, 1.0f - m / v);
    *value = v;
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
    color_conversion_detail::rgb_bytes_to_hsv<channel_math::ScalarPick>(red, green, blue, hue, saturation,
                                                                        value);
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
