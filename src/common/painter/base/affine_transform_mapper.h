#pragma once

#include "common/painter/base/coord2d.h"

// An affine map of the plane in QTransform's coefficient order, with the view parameters it was
// built from. A point maps as x' = m11*x + m21*y + dx, y' = m12*x + m22*y + dy.
struct AffineTransformMapper
{
    // Bits of flags: which parts of the map are present.
    enum Flag
    {
        TRANSLATION = 1,
        ROTATION = 2,
        SCALE = 4,
        FLIP = 8,
    };

    float m11 = 1.0f;
    float m12 = 0.0f;
    float m21 = 0.0f;
    float m22 = 1.0f;
    float dx = 0.0f;
    float dy = 0.0f;
    float angle = 0.0f; // degrees
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float flipX = 1.0f; // +1 or -1
    float flipY = 1.0f;
    int flags = 0;

    Coord2d<float> Map(float x, float y) const
    {
        return Coord2d<float>(m11 * x + m21 * y + dx, m12 * x + m22 * y + dy);
    }
    Coord2d<float> Map(Coord2d<float> const& p) const { return Map(p.x, p.y); }
};

static_assert(sizeof(AffineTransformMapper) == 48, "twelve 32-bit fields");
