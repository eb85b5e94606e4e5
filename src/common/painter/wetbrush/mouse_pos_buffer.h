#pragma once

#include "common/painter/base/coord2d.h"

#include <array>

// The last four smoothed pointer points of a wet-media stroke, oldest first; pushing a fifth drops
// the oldest.
class MousePosBuffer
{
public:
    static constexpr int kSize = 4;

    MousePosBuffer() { mPoints.fill(Coord2d<float>(0.0f, 0.0f)); }

    void Push(Coord2d<float> const& p)
    {
        for (int i = 0; i + 1 < kSize; ++i)
            mPoints[i] = mPoints[i + 1];
        mPoints[kSize - 1] = p;
    }
    void Fill(Coord2d<float> const& p) { mPoints.fill(p); }
    // 0 is the oldest, kSize - 1 the newest.
    Coord2d<float> const& operator[](int i) const { return mPoints[i]; }
    Coord2d<float> const& Newest() const { return mPoints[kSize - 1]; }

private:
    std::array<Coord2d<float>, kSize> mPoints;
};
