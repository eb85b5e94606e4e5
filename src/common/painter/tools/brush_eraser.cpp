/*
 * Implements the eraser's part of the dab stroke. Four float parameters feed mSize, mOpacity,
 * mHardness and mStep. UpdateDabMask turns the first three into a table of alpha factors centred
 * in mDabMask. StampDab multiplies the image's pixels by those factors with a small random dither.
 * Spacing is the straight distance from the last placed dab, and it restarts at each stroke's
 * start point.
 */
#include "common/painter/tools/brush_eraser.h"

#include "common/painter/base/parameter_float.h"
#include "common/painter/base/random.h"
#include "common/painter/image/image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
// The dither moves a factor by r - 16384 steps of about 0.004 / 32768, r uniform in 0..32767.
constexpr float kDitherStep = 1.2207032e-7f;
constexpr int kDitherCentre = 16384;
constexpr float kFarAway = 1.0e9f;
} // namespace

BrushEraser::BrushEraser(Mouse const* mouse, int width, int height)
    : BrushDabStroke(ToolId::ERASER, mouse, width, height, 1.0f, OutlineProduct::TRIG_RADIUS_SCALE)
{
    mParameters.Add(BrushEraserParameterIds::SIZE,
                    new ParameterFloat(&mSize, BrushEraserParameterIds::SIZE, "BrushEraserParameterIds::SIZE",
                                       2.0f, 100.0f, 30.5f));
    mParameters.Add(BrushEraserParameterIds::OPACITY,
                    new ParameterFloat(&mOpacity, BrushEraserParameterIds::OPACITY,
                                       "BrushEraserParameterIds::OPACITY", 0.0f, 1.0f, 0.5f));
    mParameters.Add(BrushEraserParameterIds::HARDNESS,
                    new ParameterFloat(&mHardness, BrushEraserParameterIds::HARDNESS,
                                       "BrushEraserParameterIds::HARDNESS", 0.0f, 5.0f, 0.0f));
    mParameters.Add(BrushEraserParameterIds::STEP,
                    new ParameterFloat(&mStep, BrushEraserParameterIds::STEP, "BrushEraserParameterIds::STEP",
                                       1.0f, 100.0f, 20.0f));
    // The mask is built here so a stamp made before any stroke already has one for the default
    // parameters.
    UpdateDabMask();
}

BrushEraser::~BrushEraser() = default;

bool BrushEraser::UpdateParameterVariables()
{
    return update_dab_parameter_variables(mParameters);
}

ParameterFloat* BrushEraser::GetSizeParameter() const
{
    return mParameters.GetFloat(BrushEraserParameterIds::SIZE);
}

void BrushEraser::UpdateDabMask()
{
    const float r = mSize;
    // Strength is capped at 0.3 and the falloff f is at most 1, so one dab never takes a factor
    // below 0.7. Opacity 0.5 gives strength 0.15.
    mMaskStrength = 0.3f * std::min(std::max(mOpacity, 0.0f), 1.0f);
    // Hardness is at least 1 and at most half the radius.
    mMaskHardness = std::min(r / 2.0f, std::max(mHardness, 1.0f));
    const float h2 = mMaskHardness * mMaskHardness;
    const int r2Max = int(r * r);
    // StampDab reads no further than int(mSize) from the centre, which is within e, so older
    // entries outside this square are never read.
    const int e = std::min(int(r + 1.0f), kDabMaskCentre);
    for (int j = -e; j <= e; ++j) {
        float* row = mDabMask.data() + (j + kDabMaskCentre) * kDabMaskSide + kDabMaskCentre;
        for (int i = -e; i <= e; ++i) {
            const int d2 = i * i + j * j;
            // Points outside the radius get factor 1, which leaves their pixels unchanged.
            if (d2 > r2Max) {
                row[i] = 1.0f;
                continue;
            }
            const float d = std::sqrt(float(d2));
            // With the defaults (size 30.5, opacity 0.5, hardness 0), h2 is 1. The centre gets t =
            // 1, f = 1 and factor 0.85, and halfway out (d 15.25) t = 0.5, f = 0.5 and factor
            // 0.925.
            const float t = h2 * (r - d) / r;
            // Below t = 1 this is a smoothstep. From t = 1 on the value is flat, since min(r, 1)
            // is 1 for any radius of at least 1.
            const float f = t < 1.0f ? t * t * (3.0f - 2.0f * t) : std::min(r, 1.0f);
            row[i] = 1.0f - mMaskStrength * f;
        }
    }
}

void BrushEraser::StampDab(float x, float y, Random15Fill random)
{
    // This also returns for NaN coordinates, because every comparison with NaN is false.
    if (!mpImage || !(std::fabs(x) < kFarAway && std::fabs(y) < kFarAway))
        return;
    if (!random)
        random = &rand15_fill;
    const int n = std::min(int(mSize), kDabMaskCentre);
    const int bx = int(std::floor(x));
    const int by = int(std::floor(y));
    // The column offsets are clipped once so each row's run stays inside the image. A dab lying
    // wholly off the left or right side draws nothing.
    const int ox0 = std::max(-n, -bx);
    const int ox1 = std::min(n, mWidth - 1 - bx);
    if (ox0 > ox1)
        return;
    const int count = ox1 - ox0 + 1;
    unsigned char* pixels = mpImage->GetPixels();
    int draws[kDabMaskSide];
    for (int oy = -n; oy <= n; ++oy) {
        const int py = by + oy;
        if (py < 0 || py >= mHeight)
            continue;
        float const* mask = mDabMask.data() + (oy + kDabMaskCentre) * kDabMaskSide + kDabMaskCentre + ox0;
        int erased = 0;
        // Pixels are counted first so that exactly one random draw is made for each pixel that
        // will change.
        for (int i = 0; i < count; ++i)
            erased += mask[i] < 1.0f ? 1 : 0;
        if (erased == 0)
            continue;
        random(draws, erased);
        unsigned char* p = pixels + (int64_t(py) * mWidth + (bx + ox0)) * 4;
        int k = 0;
        for (int i = 0; i < count; ++i, p += 4) {
            const float v = mask[i];
            if (!(v < 1.0f))
                continue;
            // Each changed pixel takes the next draw in order, which matches the count above.
            const float f = v + float(draws[k++] - kDitherCentre) * kDitherStep;
            // A dithered factor below zero clears all four channels of the pixel.
            if (f < 0.0f) {
                p[0] = p[1] = p[2] = p[3] = 0;
                continue;
            }
            const float f1 = std::min(f, 1.0f);
            const int alpha = std::min(255, int(float(p[3]) * f1));
            p[3] = static_cast<unsigned char>(alpha);
            // Colour channels are scaled too and capped at the new alpha, so no channel ends up
            // above alpha.
            p[2] = static_cast<unsigned char>(std::min(alpha, int(float(p[2]) * f1)));
            p[1] = static_cast<unsigned char>(std::min(alpha, int(float(p[1]) * f1)));
            p[0] = static_cast<unsigned char>(std::min(alpha, int(float(p[0]) * f1)));
        }
    }
}

void BrushEraser::BeginSpacing(Coord2d<float> const& start)
{
    mLastDabPosition = start;
}

bool BrushEraser::AdvanceSpacing(float spacing, bool forced)
{
    const float dx = mPosition.x - mLastDabPosition.x;
    const float dy = mPosition.y - mLastDabPosition.y;
    // A forced call always places a dab. A NaN distance never places one unless forced.
    if (!(std::sqrt(dx * dx + dy * dy) >= spacing || forced))
        return false;
    // The distance is measured from the last placed dab, not from the last sample.
    mLastDabPosition = mPosition;
    return true;
}

void BrushEraser::PlaceDab()
{
    StampDab(mPosition.x, mPosition.y);
}
