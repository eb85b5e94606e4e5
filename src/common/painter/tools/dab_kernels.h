#pragma once

#include "common/painter/base/coord2d.h"
#include "common/painter/image/color_a.h"
#include "common/painter/image/color_mix_mode.h"

#include <array>

class BrushSimple;
class Image;

// The dab masks of the bitmap brushes: 501 x 501 coverages, row-major, offset (0, 0) at the centre.
constexpr int kDabMaskSide = 501;
constexpr int kDabMaskCentre = 250;

// Fills out with count uniform values 0..32767; the brushes' dither draws from it.
typedef void (*Random15Fill)(int* out, int count);

// One dab of the simple brush: the target, the mask, the radius, the centre and the straight colour.
// The pixel of offset (ox, oy) is (floor(x) + ox, floor(y) + oy), so neighbouring offsets never
// share a column or row, also left of and above the image.
struct DabStamp
{
    Image* mpImage = nullptr;
    // Bounds the dab is clipped to; the image's rows are mWidth pixels long.
    int mWidth = 0;
    int mHeight = 0;
    float const* mpMask = nullptr;
    float mSize = 0.0f;
    Coord2d<float> mPosition;
    ColorAuc mColor;
    Random15Fill mpRandom = nullptr; // null: rand15_fill
};

// Composites one dab in the mode: each covered pixel gets the colour at the mask's coverage,
// dithered by less than half an 8-bit level, blended by the image blending rule of the mode.
template <ColorMixMode::Enum Mode> void DrawDab(DabStamp const& dab);
// The same for the simple brush's current dab.
template <ColorMixMode::Enum Mode> void DrawDab(BrushSimple& brush);

typedef void (*DrawDabFunction)(BrushSimple&);
typedef void (*DrawDabStampFunction)(DabStamp const&);

// Entry i holds the kernel of mode i. Filled once, on first use.
std::array<DrawDabFunction, ColorMixMode::COUNT> const& GetDrawDabTable();
std::array<DrawDabStampFunction, ColorMixMode::COUNT> const& GetDrawDabStampTable();
