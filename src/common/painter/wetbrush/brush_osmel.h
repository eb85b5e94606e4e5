#pragma once

#include "common/painter/image/color_a.h"
#include "common/painter/image/color_mix_mode.h"
#include "common/painter/tools/brush.h"
#include "common/painter/wetbrush/mouse_pos_buffer.h"

#include <QColor>
#include <memory>
#include <string>

class BrushOsmelPrerendEngine;
class FluidEngine;
class Palette;
class ParameterString;

// The base of the wet-media brushes. It walks the smoothed pointer path in grid coordinates in
// steps of a tenth of a pixel, places dab slots at the brush's spacing, derives the stroke level
// from pen pressure or pointer speed, has the prerender engine prepare each dab and hands it to the
// subclass's dab engine through ApplyEngineStep. Runs in the painter thread; the cursor is drawn in
// the GUI thread.
class BrushOsmel : public Brush
{
    Q_OBJECT
public:
    static constexpr int kSizeSteps[26] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 12, 14, 16,
                                           18, 20, 25, 30, 35, 40, 45, 50, 60, 70, 80, 90, 100};

    BrushOsmel(ToolId::Enum id, Mouse const* mouse, int width, int height, Palette* palette);
    ~BrushOsmel() override;

    void FinishStroke() override;
    BoundingBox<int> DrawCursor(QPainter* painter, float x, float y, AffineTransformMapper const& toView,
                                Image const* paper, Image::Color background) override;
    void IncreaseSize() override;
    void DecreaseSize() override;
    void SetWacomPressure(float pressure) override;
    CursorOutline* GetCursorOutline(float x, float y, float scale) override;
    void BeginStrokeInternal(AffineTransformMapper const& toCanvas) override;

    virtual ParameterFloat* GetSizeParameter() { return nullptr; }
    virtual ParameterFloat* GetHardnessParameter() { return nullptr; }
    virtual void ApplyParameters() = 0;
    virtual void UpdateParameterTargets() = 0;
    virtual void SetTexturePath(QString const& path);
    virtual float GetDabSpacing() { return mDabSpacing; }

    static QColor GetCursorColor(float x, float y, Image const* paper, Image::Color fallback);
    float GetCursorRadius(float scale) const;
    void PrerenderBrush();
    void AccumulateDab(int mode, int groupSize);
    // The amount plane as a grey picture of the dab's square, for previews.
    std::unique_ptr<Image> GetStampImage();
    // The palette's current colour, premultiplied.
    ColorAucPremultiplied GetPaintColor() const;

    FluidEngine* mpFluidEngine = nullptr;
    BrushOsmelPrerendEngine* mpPrerendEngine = nullptr;

    int mLastDabX = 0;
    int mLastDabY = 0;
    Palette* mpContext;
    int mLastPointX = -1;
    int mLastPointY = -1;
    bool mFirstStep = true;
    bool mFirstDab = true;
    bool mStopWhenIdle = false;
    float mStrokeDistance = 0.0f;
    float mSampleX = 0.0f;
    float mSampleY = 0.0f;
    float mLastSampleX = 0.0f;
    float mLastSampleY = 0.0f;
    int mDabX = 0;
    int mDabY = 0;
    float mDabCentreX = 0.0f;
    float mDabCentreY = 0.0f;
    float mSize = 0.0f;
    float mOpacity = 0.0f;
    float mHardness = 0.0f;
    float mPaintPressure = 0.0f;
    float mDabSpacing = 0.0f;
    ColorMixMode::Enum mBlendingMode = ColorMixMode::NORMAL;
    std::unique_ptr<MousePosBuffer> mpPoints;
    // The path first: the parameter writes into it when it is made.
    std::string mTexturePath;
    std::unique_ptr<ParameterString> mpTexturePathParameter;
    int mDabCount = 0;
    int mSkippedDabs = 0;

    // The level and newest segment length of the previous drawing step, shared by all wet-media
    // brushes: one stroke runs at a time.
    static float sLastLevel;
    static float sLastSegment;

    // The ADD_WATER value AccumulateDab reads; paint brushes answer theirs.
    virtual float ReadAddWater() { return 0.0f; }

protected:
    void UpdateInternal(AffineTransformMapper const& toCanvas) override;
    // Tools without the tail after release (blow, wet, dry) answer false.
    virtual bool HasTail() const { return true; }
};
