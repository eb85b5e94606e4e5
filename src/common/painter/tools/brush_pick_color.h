#pragma once

#include "common/painter/base/parameter_bool.h"
#include "common/painter/image/color_a.h"
#include "common/painter/tools/brush.h"

#include <QColor>
#include <atomic>

class PainterQtInterface;

// The colour picker: while a stroke is drawn it samples the picture under the pointer and hands the
// colour to the painter as the new basic colour or, in mix mode, as a colour clicked for mixing.
// Its cursor is a swatch of the current basic colour over the one in force when it was chosen.
class BrushPickColor : public Brush
{
    Q_OBJECT
public:
    // The painter is borrowed; it gives the canvas, the layers, the palette and the colour hooks.
    BrushPickColor(Mouse const* mouse, int width, int height, PainterQtInterface* painter);
    ~BrushPickColor() override;

    // The pixel at (x, y); false, leaving out as it is, outside the canvas.
    bool GetColorAt(int x, int y, ColorAucPremultiplied* out);
    // The colour picked at (x, y) for the sample size: one pixel or a weighted 3 x 3 or 5 x 5 area.
    ColorAucPremultiplied SampleColor(int x, int y);
    BoundingBox<int> DrawCursor(QPainter* painter, float x, float y, AffineTransformMapper const& toView,
                                Image const* viewImage, Image::Color background) override;
    // Hands the stored colour back to the painter as the basic colour (Escape).
    void ResetBasicColor();

    // The basic colour in force when the picker last became the current tool; the painter thread
    // writes it while the GUI thread draws the cursor with it, so it is kept as one atomic word.
    void SetStoredColor(QColor const& color) { mStoredColor.store(color.rgba()); }
    QColor GetStoredColor() const { return QColor::fromRgba(mStoredColor.load()); }
    ParameterBool* GetMixModeParameter() { return &mMixModeParameter; }
    void SetSampleSize(int size) { mSampleSize = size; }
    int GetSampleSize() const { return mSampleSize; }
    // Pointer distance, in view pixels, a mix-mode pick must move before it reports again.
    static int GetMixThreshold();

protected:
    void UpdateInternal(AffineTransformMapper const& toCanvas) override;

private:
    bool IsOnCanvas(int x, int y) const;

    PainterQtInterface* mpPainter;
    int mPickSource =
        2; // 0 the current layer alone, 1 visible layers over transparent, 2 over the background
    int mSampleSize = 0;
    float mLastPickX = 0.0f;
    float mLastPickY = 0.0f;
    bool mMixMode = false;
    std::atomic<QRgb> mStoredColor{0};
    ParameterBool mMixModeParameter;
};
