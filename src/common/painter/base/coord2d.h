/*
 * A pair of values in the plane with componentwise sum and difference, scaling by one factor, and
 * exact equality.
 */
#pragma once

// A point or vector in the plane, over int or float.
template <typename T> struct Coord2d
{
    T x = T(0);
    T y = T(0);

    constexpr Coord2d() = default;
    constexpr Coord2d(T x_, T y_)
        : x(x_)
        , y(y_)
    {}

    constexpr Coord2d operator+(Coord2d const& o) const { return Coord2d(x + o.x, y + o.y); }
    constexpr Coord2d operator-(Coord2d const& o) const { return Coord2d(x - o.x, y - o.y); }
    // Both components take the same factor; there is no componentwise product.
    constexpr Coord2d operator*(T s) const { return Coord2d(x * s, y * s); }
    // Compares exactly, so float points that differ only by rounding are unequal.
    constexpr bool operator==(Coord2d const& o) const { return x == o.x && y == o.y; }
    constexpr bool operator!=(Coord2d const& o) const { return !(*this == o); }
};

using Coord2i = Coord2d<int>;
using Coord2f = Coord2d<float>;
