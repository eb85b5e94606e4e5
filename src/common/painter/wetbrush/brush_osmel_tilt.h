#pragma once

#include "common/painter/base/coord2d.h"
#include "common/painter/wetbrush/brush_osmel.h"

class Actions;
class Fluid;

// The paper tilt tool: a drag on the canvas tilts the paper so wet paint runs that way; each
// stroke is one undo step. It places no paint and has no engine or parameters of its own.
class BrushOsmelTilt : public BrushOsmel
{
public:
    BrushOsmelTilt(Mouse const* mouse, int width, int height, Palette* palette, Fluid* fluid, Actions* actions);

    void FinishStroke() override;
    BoundingBox<int> DrawCursor(QPainter* painter, float x, float y, AffineTransformMapper const& toView,
                                Image const* paper, Image::Color background) override;
    CursorOutline* GetCursorOutline(float x, float y, float scale) override;
    void BeginStrokeInternal(AffineTransformMapper const& toCanvas) override;
    // Pressure only counts inside a stroke: an idle tool that started drawing on a pressure sample
    // would skip the next press's start and keep the tilt of the stroke before.
    void SetWacomPressure(float pressure) override;
    void ApplyParameters() override {}
    void UpdateParameterTargets() override {}

    Fluid* mpFluid;
    Actions* mpActions;
    Coord2d<int> mOutlineStart;
    Coord2d<int> mOutlineEnd;
    float mTiltBeforeX = 0.0f;
    float mTiltBeforeY = 0.0f;
    float mFullTiltDistance = 350.0f;

protected:
    void UpdateInternal(AffineTransformMapper const& toScreen) override;
};
