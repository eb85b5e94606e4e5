#pragma once

#include "common/painter/base/coord2d.h"
#include "common/painter/base/parameters.h"
#include "common/painter/image/color_mix_mode.h"
#include "common/painter/tools/brush.h"
#include "common/painter/tools/dab_kernels.h"

#include <deque>
#include <memory>
#include <vector>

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
// spacing along a Catmull-Rom curve through the last four pointer positions, each composited in
// the chosen blending mode.
class BrushSimple : public Brush
{
    Q_OBJECT
public:
    // The palette is borrowed.
    BrushSimple(Mouse const* mouse, int width, int height, Palette* palette);
    ~BrushSimple() override;

    // Draws the pending segment up to the last pointer sample, then ends the stroke.
    void FinishStroke() override;
    void IncreaseSize() override;
    void DecreaseSize() override;
    CursorOutline* GetCursorOutline(float x, float y, float scale) override;
    void BeginStrokeInternal(AffineTransformMapper const& toCanvas) override;
    virtual bool IsStrokeFinished() const;

    // Copies the parameters into their variables; rebuilds the mask when size, opacity or
    // hardness changed.
    void ApplyParameters();
    void UpdateDabMask();

    // The current dab as the kernels take it.
    DabStamp GetDabStamp() const;
    Parameters<BrushSimpleParameterIds::Enum>& GetParameters() { return mParameters; }
    float const* GetDabMask() const { return mDabMask.data(); }
    Coord2d<float> const& GetPosition() const { return mPosition; }

protected:
    void UpdateInternal(AffineTransformMapper const& toCanvas) override;

private:
    // Stamps dabs along the segment between the second and third of the recent points and
    // reports the step's box to the image.
    void DrawSegment(bool firstStep);
    void PushRecentPoint(Coord2d<float> const& p);

    Palette* mpPalette;
    bool mFirstStep = true;
    std::vector<float> mDabMask; // kDabMaskSide squared; 1 MB, so not inside the object
    bool mStrokeFinished = true;
    float mDistance = 0.0f;
    Coord2d<float> mPosition;
    Coord2d<float> mPrevPosition;
    float mSize = 0.0f;
    float mOpacity = 0.0f;
    float mHardness = 0.0f;
    float mStep = 0.0f;
    ColorMixMode::Enum mMixMode = ColorMixMode::NORMAL;
    std::unique_ptr<std::deque<Coord2d<float>>> mpRecentPoints;
    Parameters<BrushSimpleParameterIds::Enum> mParameters;
};
