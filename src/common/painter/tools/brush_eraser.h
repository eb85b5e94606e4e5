#pragma once

#include "common/painter/base/coord2d.h"
#include "common/painter/base/parameters.h"
#include "common/painter/tools/brush_dab_stroke.h"
#include "common/painter/tools/dab_kernels.h"

struct BrushEraserParameterIds
{
    enum Enum
    {
        SIZE = 0,
        OPACITY = 1,
        HARDNESS = 2,
        STEP = 3,
    };
};

// The bitmap eraser: round dabs along the stroke's curve that multiply each pixel's alpha by a
// soft falloff and keep the colour channels under it.
class BrushEraser : public BrushDabStroke
{
    Q_OBJECT
public:
    BrushEraser(Mouse const* mouse, int width, int height);
    ~BrushEraser() override;

    void UpdateDabMask() override;
    // Erases one dab centred at (x, y); random fills the dither draws (null: rand15_fill).
    void StampDab(float x, float y, Random15Fill random = nullptr);

    Parameters<BrushEraserParameterIds::Enum>& GetParameters() { return mParameters; }

protected:
    bool UpdateParameterVariables() override;
    ParameterFloat* GetSizeParameter() const override;
    void BeginSpacing(Coord2d<float> const& start) override;
    // Spacing is the straight distance from the last dab.
    bool AdvanceSpacing(float spacing, bool forced) override;
    void PlaceDab() override;

private:
    Coord2d<float> mLastDabPosition;
    // What the mask was last built from.
    float mMaskStrength = 0.0f;
    float mMaskHardness = 0.0f;
    Parameters<BrushEraserParameterIds::Enum> mParameters;
};
