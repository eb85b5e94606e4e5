#pragma once

// The matrix form of a view transform, handed to tools by value. A point (x, y) maps to
// (m11·x + m21·y + dx, m12·x + m22·y + dy); the angle (degrees), scales and flips are kept beside
// the matrix so readers need not decompose it. Default: the identity.
struct AffineTransformMapper
{
    // Bits of flags: which parts of the transform are present.
    enum Flags : int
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
    float angle = 0.0f;
    float scaleX = 1.0f; // the zoom factor
    float scaleY = 1.0f;
    float flipX = 1.0f;
    float flipY = 1.0f;
    int flags = 0;
};

static_assert(sizeof(AffineTransformMapper) == 48, "twelve 32-bit fields");
