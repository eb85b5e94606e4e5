#pragma once

#include "common/painter/base/coord2d.h"
#include "common/painter/base/parameters.h"
#include "common/painter/tools/brush.h"
#include "common/painter/tools/dab_kernels.h"

#include <deque>
#include <memory>
#include <vector>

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

// The bitmap eraser: round dabs along a Catmull-Rom curve through the last four pointer positions
// that multiply each pixel's alpha by a soft falloff and keep the colour channels under it.
class BrushEraser : public Brush
{
    Q_OBJECT
public:
    BrushEraser(Mouse const* mouse, int width, int height);
    ~BrushEraser() override;

    // Erases the pending segment up to the last pointer sample, then ends the stroke.
    void FinishStroke() override;
    void IncreaseSize() override;
    void DecreaseSize() override;
    CursorOutline* GetCursorOutline(float x, float y, float scale) override;
    void BeginStrokeInternal(AffineTransformMapper const& toCanvas) override;
    virtual bool IsStrokeFinished() const;

    void ApplyParameters();
    void UpdateDabMask();
    // Erases one dab centred at (x, y); random fills the dither draws (null: rand15_fill).
    void StampDab(float x, float y, Random15Fill random = nullptr);

    Parameters<BrushEraserParameterIds::Enum>& GetParameters() { return mParameters; }
    float const* GetDabMask() const { return mDabMask.data(); }

protected:
    void UpdateInternal(AffineTransformMapper const& toCanvas) override;

private:
    void DrawSegment(bool firstStep);
    void PushRecentPoint(Coord2d<float> const& p);

    bool mFirstStep = true;
    std::vector<float> mDabMask; // kDabMaskSide squared, erase multipliers
    bool mStrokeFinished = true;
    Coord2d<float> mPosition;
    Coord2d<float> mLastDabPosition;
    float mSize = 0.0f;
    float mOpacity = 0.0f;
    float mHardness = 0.0f;
    float mStep = 0.0f;
    // What the mask was last built from.
    float mMaskStrength = 0.0f;
    float mMaskHardness = 0.0f;
    std::unique_ptr<std::deque<Coord2d<float>>> mpRecentPoints;
    Parameters<BrushEraserParameterIds::Enum> mParameters;
};
