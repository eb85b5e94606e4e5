#pragma once

#include <algorithm>
#include <cfloat>
#include <climits>
#include <type_traits>

// An axis-aligned box with an empty state (minimum above maximum).
// BoundingBox<int> has inclusive corners: it covers columns x0..x1 and rows y0..y1.
// BoundingBox<float> runs from (x0, y0) to (x1, y1), its width being x1 - x0.
template <typename T> struct BoundingBox
{
    static constexpr T Lowest() { return std::is_integral<T>::value ? T(INT_MIN) : T(-FLT_MAX); }
    static constexpr T Highest() { return std::is_integral<T>::value ? T(INT_MAX) : T(FLT_MAX); }

    T x0 = Highest();
    T y0 = Highest();
    T x1 = Lowest();
    T y1 = Lowest();

    constexpr BoundingBox() = default;
    constexpr BoundingBox(T x0_, T y0_, T x1_, T y1_)
        : x0(x0_)
        , y0(y0_)
        , x1(x1_)
        , y1(y1_)
    {}

    void Reset() { *this = BoundingBox(); }
    constexpr bool IsEmpty() const { return x1 < x0 || y1 < y0; }

    // Integer boxes count their inclusive end; float boxes measure the distance.
    constexpr T GetWidth() const
    {
        return IsEmpty() ? T(0) : (std::is_integral<T>::value ? x1 - x0 + T(1) : x1 - x0);
    }
    constexpr T GetHeight() const
    {
        return IsEmpty() ? T(0) : (std::is_integral<T>::value ? y1 - y0 + T(1) : y1 - y0);
    }

    // Union: an empty box becomes the other box.
    void Add(BoundingBox const& o)
    {
        if (o.IsEmpty())
            return;
        if (IsEmpty()) {
            *this = o;
            return;
        }
        x0 = std::min(x0, o.x0);
        y0 = std::min(y0, o.y0);
        x1 = std::max(x1, o.x1);
        y1 = std::max(y1, o.y1);
    }

    constexpr bool operator==(BoundingBox const& o) const
    {
        return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1;
    }
    constexpr bool operator!=(BoundingBox const& o) const { return !(*this == o); }
};
