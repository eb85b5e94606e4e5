#pragma once

#include "common/painter/base/coord2d.h"
#include "common/painter/base/parameters.h"
#include "common/painter/image/color_mix_mode.h"
#include "common/painter/tools/brush_dab_stroke.h"
#include "common/painter/tools/dab_kernels.h"

class Palette;

struct BrushSimpleParameterIds
{
    enum Enum
    {
        SIZE = 0,
        OPACITY = 1,
        HARDNESS = 2,
        STEP = 3,
        BLENDING_MODE = 4,
    };
};

// The plain bitmap brush: soft round dabs of the palette's basic colour stamped at a regular
// spacing along the stroke's curve, each composited in the chosen blending mode.
class BrushSimple : public BrushDabStroke
{
    Q_OBJECT
public:
    // The palette is borrowed.
    BrushSimple(Mouse const* mouse, int width, int height, Palette* palette);
    ~BrushSimple() override;

    void UpdateDabMask() override;

    // The current dab as the kernels take it.
    DabStamp GetDabStamp() const;
    Parameters<BrushSimpleParameterIds::Enum>& GetParameters() { return mParameters; }

protected:
    bool UpdateParameterVariables() override;
    ParameterFloat* GetSizeParameter() const override;
    void BeginSpacing(Coord2d<float> const& start) override;
    // Spacing is measured along the curve, across steps.
    bool AdvanceSpacing(float spacing, bool forced) override;
    void PlaceDab() override;

private:
    Palette* mpPalette;
    float mDistance = 0.0f;
    Coord2d<float> mPrevPosition;
    ColorMixMode::Enum mMixMode = ColorMixMode::NORMAL;
    Parameters<BrushSimpleParameterIds::Enum> mParameters;
};
