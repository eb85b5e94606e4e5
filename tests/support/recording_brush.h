/*
 * The Brush base drives the stroke, and the overrides record what it passes in. Begin, stop and
 * size steps are counted, the mappers given to begin and step are kept, and each update appends
 * one Step. Setting mEndStrokeInStep clears mDrawing during the step, so the stroke ends from
 * inside the brush. mSizeSteps is atomic, while the other counters and records are plain members.
 */
#pragma once

#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/tools/brush.h"

#include <atomic>
#include <cmath>
#include <vector>

// A brush that paints nothing and keeps what each step saw. It can end its stroke inside a step
// (as a one-shot tool does) and show a fixed cursor outline.
class RecordingBrush : public Brush
{
public:
    struct Step
    {
        int count;
        float pressure;
        float prevPressure;
        int width;
        int height;
    };

    explicit RecordingBrush(ToolId::Enum id = ToolId::SIMPLE_BRUSH, int width = 0, int height = 0)
        : Brush(id, nullptr, width, height)
    {}

    // Outline points in view coordinates; the box is their truncated bounds.
    void SetOutline(std::vector<Coord2d<float>> const& points)
    {
        mHasOutline = true;
        mCursorOutline.mPoints = points;
        // Each point has four colour bytes: all 0 except the fourth, which is 255.
        mCursorOutline.mColors.assign(points.size() * 4, 0);
        for (size_t i = 0; i < points.size(); ++i)
            mCursorOutline.mColors[i * 4 + 3] = 255;
        mCursorOutline.mCount = int(points.size());
        mCursorOutline.mBox.Reset();
        for (auto const& p : points)
            mCursorOutline.mBox.Add(BoundingBox<int>(int(p.x), int(p.y), int(p.x), int(p.y)));
    }

    CursorOutline* GetCursorOutline(float x, float y, float scale) override
    {
        // The scale is kept even when no outline is set and null is returned.
        mOutlineScale = scale;
        return mHasOutline ? &mCursorOutline : nullptr;
    }
    void BeginStrokeInternal(AffineTransformMapper const& toCanvas) override
    {
        ++mBeginsInternal;
        mBeginMapper = toCanvas;
    }
    void StopStroke() override
    {
        ++mStops;
        // The base StopStroke still runs after the count.
        Brush::StopStroke();
    }
    void IncreaseSize() override { ++mSizeSteps; }
    void DecreaseSize() override { --mSizeSteps; }

    std::vector<Step> mSteps;
    bool mEndStrokeInStep = false;
    int mBeginsInternal = 0;
    int mStops = 0;
    std::atomic<int> mSizeSteps{0};
    float mOutlineScale = NAN;
    AffineTransformMapper mBeginMapper;
    AffineTransformMapper mStepMapper;

protected:
    void UpdateInternal(AffineTransformMapper const& toCanvas) override
    {
        mStepMapper = toCanvas;
        // Each entry takes the step count, pressures and size as the base reports them at this
        // update.
        mSteps.push_back({GetStepCount(), GetPressure(), GetPrevPressure(), GetWidth(), GetHeight()});
        if (mEndStrokeInStep)
            mDrawing = false;
    }

private:
    bool mHasOutline = false;
};
