#pragma once

#include "common/painter/tools/brush.h"

class PainterQtInterface;

// Fills the whole current bitmap layer at the first step of a stroke: with the palette's basic
// colour, or with the current gradient from top to bottom (from left to right when horizontal).
class BrushFill : public Brush
{
    Q_OBJECT
public:
    // The painter is borrowed; it gives the layers, the palette and the current gradient.
    BrushFill(Mouse const* mouse, int width, int height, PainterQtInterface* painter);
    ~BrushFill() override;

    void SetHorizontal(bool horizontal) { mHorizontal = horizontal; }
    bool IsHorizontal() const { return mHorizontal; }

protected:
    void UpdateInternal(AffineTransformMapper const& toCanvas) override;

private:
    PainterQtInterface* mpPainter;
    bool mHorizontal = false;
};
