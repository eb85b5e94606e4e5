#pragma once

#include "common/painter/image/channel_math.h"

#include <QtCore/QMetaType>
#include <algorithm>
#include <type_traits>

// A colour with alpha, stored blue, green, red, alpha: the byte order of a 32-bit 0xAARRGGBB word
// on a little-endian machine, so arrays of 8-bit colours go to Qt (ARGB32) and OpenGL (BGRA)
// without reordering.
// Premultiplied says how the colour channels relate to alpha: straight colours (false) keep them
// independent; premultiplied ones (true, the pixels of an Image) keep every channel at most alpha.
// The 8-bit colour is aligned like the word it fills, so an atomic one is lock-free everywhere; the
// bytes and the layout of pixel rows stay the same.
template <typename T, typename Premultiplied = std::integral_constant<bool, false>>
struct alignas(sizeof(T) == 1 ? 4 : alignof(T)) ColorA
{
    T b;
    T g;
    T r;
    T a;

    constexpr ColorA()
        : b(0)
        , g(0)
        , r(0)
        , a(0)
    {}
    constexpr ColorA(T red, T green, T blue, T alpha)
        : b(blue)
        , g(green)
        , r(red)
        , a(alpha)
    {}

    // Premultiplies a straight 8-bit colour, rounding to nearest and never exceeding alpha.
    template <typename U, typename std::enable_if<Premultiplied::value && std::is_same<U, T>::value &&
                                                      std::is_same<U, unsigned char>::value,
                                                  int>::type = 0>
    explicit ColorA(ColorA<U, std::integral_constant<bool, false>> const& straight)
    {
        *this = straight;
    }

    template <typename U, typename std::enable_if<Premultiplied::value && std::is_same<U, T>::value &&
                                                      std::is_same<U, unsigned char>::value,
                                                  int>::type = 0>
    ColorA& operator=(ColorA<U, std::integral_constant<bool, false>> const& straight)
    {
        // Single precision, so results match the image code.
        const float f = float(straight.a) * kInv255;
        const float alpha = float(straight.a);
        b = T(int(std::min(float(straight.b) * f + 0.5f, alpha)));
        g = T(int(std::min(float(straight.g) * f + 0.5f, alpha)));
        r = T(int(std::min(float(straight.r) * f + 0.5f, alpha)));
        a = straight.a;
        return *this;
    }

    constexpr bool operator==(ColorA const& o) const { return b == o.b && g == o.g && r == o.r && a == o.a; }
    constexpr bool operator!=(ColorA const& o) const { return !(*this == o); }
};

// The straight 8-bit colour, under this name also in Qt's meta-type system (queued signals).
typedef ColorA<unsigned char, std::integral_constant<bool, false>> ColorAuc;
// The premultiplied 8-bit colour of Image pixels and clear colours.
typedef ColorA<unsigned char, std::integral_constant<bool, true>> ColorAucPremultiplied;

static_assert(sizeof(ColorAuc) == 4, "ColorA<unsigned char> must be four packed bytes");
static_assert(sizeof(ColorAucPremultiplied) == 4, "ColorA<unsigned char> must be four packed bytes");
static_assert(alignof(ColorAuc) == 4 && alignof(ColorAucPremultiplied) == 4,
              "ColorA<unsigned char> fills a word");
static_assert(std::is_trivially_copyable<ColorAuc>::value, "ColorA is copied as plain bytes");
static_assert(std::is_standard_layout<ColorAuc>::value, "ColorA is handed to Qt and OpenGL as bytes");

Q_DECLARE_METATYPE(ColorAuc)

// Registers ColorAuc with Qt under its own name, so queued signals such as
// "SetBasicColor(const ColorAuc&)" can carry it. Safe to call more than once.
void register_color_meta_type();
