/*
 * Stamps soft round dabs of the palette's basic colour along a stroke. The constructor binds five
 * parameters to the brush's fields and builds the first mask from their defaults. UpdateDabMask
 * must run again after size, hardness or opacity change, because GetDabStamp only points at the
 * stored mask. AdvanceSpacing adds up the path length between positions, and PlaceDab hands the
 * current stamp to the DrawDab kernel of the blending mode.
 */
#include "common/painter/tools/brush_simple.h"

#include "common/painter/base/parameter_enum.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/image/palette.h"

#include <algorithm>
#include <cmath>

BrushSimple::BrushSimple(Mouse const* mouse, int width, int height, Palette* palette)
    : BrushDabStroke(ToolId::SIMPLE_BRUSH, mouse, width, height, 0.0f, OutlineProduct::RADIUS_SCALE_TRIG)
    , mpPalette(palette)
{
    mParameters.Add(BrushSimpleParameterIds::SIZE,
                    new ParameterFloat(&mSize, BrushSimpleParameterIds::SIZE, "BrushSimpleParameterIds::SIZE",
                                       1.0f, 100.0f, 25.0f));
    mParameters.Add(BrushSimpleParameterIds::OPACITY,
                    new ParameterFloat(&mOpacity, BrushSimpleParameterIds::OPACITY,
                                       "BrushSimpleParameterIds::OPACITY", 0.0f, 1.0f, 0.5f));
    mParameters.Add(BrushSimpleParameterIds::HARDNESS,
                    new ParameterFloat(&mHardness, BrushSimpleParameterIds::HARDNESS,
                                       "BrushSimpleParameterIds::HARDNESS", 0.0f, 5.0f, 0.0f));
    mParameters.Add(BrushSimpleParameterIds::STEP,
                    new ParameterFloat(&mStep, BrushSimpleParameterIds::STEP, "BrushSimpleParameterIds::STEP",
                                       1.0f, 100.0f, 20.0f));
    mParameters.Add(BrushSimpleParameterIds::BLENDING_MODE,
                    new ParameterEnumTarget<ColorMixMode::Enum>(
                        &mMixMode, BrushSimpleParameterIds::BLENDING_MODE,
                        "BrushSimpleParameterIds::BLENDING_MODE", ColorMixMode::NORMAL, ColorMixMode::NORMAL,
                        ColorMixMode::LUMINOSITY));
    UpdateDabMask();
}

BrushSimple::~BrushSimple() = default;

bool BrushSimple::UpdateParameterVariables()
{
    return update_dab_parameter_variables(mParameters);
}

ParameterFloat* BrushSimple::GetSizeParameter() const
{
    return mParameters.GetFloat(BrushSimpleParameterIds::SIZE);
}

void BrushSimple::UpdateDabMask()
{
    mOpacity = std::min(std::max(mOpacity, 0.0f), 1.0f);
    // Hardness below 1 gives the softest profile; small dabs cannot be fully hard.
    const float hardness = std::min(std::max(mHardness, 1.0f), mSize / 2.0f);
    const float k = hardness * hardness;
    const int r2Max = int(mSize * mSize);
    // The square written reaches one pixel past the radius and never leaves the 501-wide mask.
    const int n = std::min(int(mSize + 1.0f), kDabMaskCentre);
    for (int dy = -n; dy <= n; ++dy) {
        float* row = mDabMask.data() + (dy + kDabMaskCentre) * kDabMaskSide + kDabMaskCentre;
        for (int dx = -n; dx <= n; ++dx) {
            const int r2 = dx * dx + dy * dy;
            if (r2 > r2Max) {
                row[dx] = 0.0f;
                continue;
            }
            // t grows from 0 at the rim towards the centre, steeper for harder dabs, and the
            // smoothstep flattens at 1. Example: with size 25, hardness 1 and opacity 0.5,
            // distance 20 gives t = 0.2, coverage 0.104 and a mask value of 0.052, while the
            // centre gives 0.5.
            const float t = (mSize - std::sqrt(float(r2))) * k / mSize;
            const float coverage = t < 1.0f ? (3.0f - 2.0f * t) * (t * t) : 1.0f;
            row[dx] = coverage * mOpacity;
        }
    }
}

DabStamp BrushSimple::GetDabStamp() const
{
    DabStamp dab;
    dab.mpImage = mpImage;
    dab.mWidth = mWidth;
    dab.mHeight = mHeight;
    dab.mpMask = mDabMask.data();
    dab.mSize = mSize;
    dab.mPosition = mPosition;
    // Without a palette the stamp keeps its default colour.
    if (mpPalette)
        dab.mColor = mpPalette->mBasicColor.load();
    return dab;
}

void BrushSimple::BeginSpacing(Coord2d<float> const& start)
{
    mDistance = 0.0f;
    mPrevPosition = start;
}

bool BrushSimple::AdvanceSpacing(float spacing, bool forced)
{
    // The step is taken in double precision before it is added to the running distance.
    const double dx = double(mPosition.x) - double(mPrevPosition.x);
    const double dy = double(mPosition.y) - double(mPrevPosition.y);
    mDistance += float(std::sqrt(dx * dx + dy * dy));
    mPrevPosition = mPosition;
    if (!(mDistance >= spacing || forced))
        return false;
    // The distance is reset to 0, not reduced by spacing, so any length past spacing is not
    // carried into the next dab.
    mDistance = 0.0f;
    return true;
}

void BrushSimple::PlaceDab()
{
    // The mode is clamped into the table's range before it is used as an index.
    GetDrawDabTable()[size_t(std::min(std::max(int(mMixMode), 0), ColorMixMode::COUNT - 1))](*this);
}
