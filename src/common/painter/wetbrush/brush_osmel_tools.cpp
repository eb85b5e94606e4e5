/*
 * Six wet-media tool brushes built on one template. Each constructor registers SIZE, OPACITY,
 * HARDNESS, PRESSURE and STEP through AddCommon with its own ranges, then its extra floats and,
 * for some, a blending mode, each bound to a member. Each ApplyEngineStep hands the current dab
 * and the snapshot members to the brush's own engine, which must be set first. The wet brush can
 * drive a linked smudge brush's dab, and the blow brush keeps a short pointer history beside a
 * grid over its cursor disk.
 */
#include "common/painter/wetbrush/brush_osmel_tools.h"

#include "common/painter/base/parameter_enum.h"
#include "common/painter/wetbrush/brush_osmel_engine.h"
#include "common/painter/wetbrush/brush_osmel_prerend_engine.h"

#include <cmath>

// The set is locked while the entry is added; the mode runs from NORMAL to LUMINOSITY, starts at
// NORMAL and writes to mBlendingMode.
template <typename Ids> void BrushOsmelToolBrush<Ids>::AddBlendingMode(typename Ids::Enum id, char const* name)
{
    QMutexLocker lock(this->mParameters.GetMutex().GetMutex());
    this->mParameters.Add(id, new ParameterEnumTarget<ColorMixMode::Enum>(&mBlendingMode, int(id), name,
                                                                          ColorMixMode::NORMAL, ColorMixMode::NORMAL,
                                                                          ColorMixMode::LUMINOSITY));
}

// ---- smudge ---------------------------------------------------------------------------------

BrushOsmelSmudge::BrushOsmelSmudge(Mouse const* mouse, int width, int height, Palette* palette)
    : BrushOsmelToolBrush(ToolId::Enum(14), mouse, width, height, palette)
{
    using Id = BrushOsmelSmudgeParameterIds;
    // AddCommon takes the least and default opacity, then the least, greatest and default
    // pressure: here opacity 0 to 1 from 0.9, and pressure 0.15 to 1.2 from 0.67.
    AddCommon("BrushOsmelSmudgeParameterIds::", 0.0f, 0.9f, 0.15f, 1.2f, 0.67f);
    AddFloat(&mMidRatio, Id::MID_RATIO, "BrushOsmelSmudgeParameterIds::MID_RATIO", 0.0f, 1.0f, 0.9f);
    AddFloat(&mBlendVolume, Id::BLEND_VOLUME, "BrushOsmelSmudgeParameterIds::BLEND_VOLUME", 0.0f, 1.0f, 1.0f);
    AddBlendingMode(Id::BLENDING_MODE, "BrushOsmelSmudgeParameterIds::BLENDING_MODE");
}

void BrushOsmelSmudge::FinishStroke()
{
    BrushOsmel::FinishStroke();
}

void BrushOsmelSmudge::UpdateParameterTargets()
{
    // Read before PushTargets, as in the shared version; each engine is tested because either may
    // not be set yet.
    if (mParameters.GetFloat(BrushOsmelSmudgeParameterIds::SIZE)->Changed()) {
        // What was picked up at the old size does not fit the new one.
        if (mpPrerendEngine)
            mpPrerendEngine->ClearDabBuffers();
        if (mpEngine)
            mpEngine->ResetState();
    }
    PushTargets();
}

void BrushOsmelSmudge::ApplyEngineStep()
{
    // Unlike most brushes here, this passes the previous dab position and mFirstDab along with the
    // two smudge floats.
    mpEngine->Draw(mDabX, mDabY, mLastDabX, mLastDabY, mOpacity, mSize, mFirstDab, mMidRatio, mBlendVolume);
}

// Runs one smudge dab with values from the caller instead of this brush's snapshot; the wet
// brush's linked smudge comes in here.
void BrushOsmelSmudge::SmudgeDab(int x, int y, int prevX, int prevY, float opacity, float size, bool firstDab,
                                 float midRatio, float blendVolume)
{
    mpEngine->Draw(x, y, prevX, prevY, opacity, size, firstDab, midRatio, blendVolume);
}

// ---- eraser ---------------------------------------------------------------------------------

BrushOsmelEraser::BrushOsmelEraser(Mouse const* mouse, int width, int height, Palette* palette)
    : BrushOsmelToolBrush(ToolId::Enum(15), mouse, width, height, palette)
{
    using Id = BrushOsmelEraserParameterIds;
    // Opacity runs 0 to 1 with default 0; pressure runs 0.01 to 1.5 from 0.67.
    AddCommon("BrushOsmelEraserParameterIds::", 0.0f, 0.0f, 0.01f, 1.5f, 0.67f);
    AddFloat(&mAddWater, Id::ADD_WATER, "BrushOsmelEraserParameterIds::ADD_WATER", 0.0f, 2.0f, 1.0f);
    AddBlendingMode(Id::BLENDING_MODE, "BrushOsmelEraserParameterIds::BLENDING_MODE");
}

void BrushOsmelEraser::ApplyEngineStep()
{
    mpEngine->Draw(mDabX, mDabY, *mpPoints, mOpacity, mSize);
}

// ---- blend ----------------------------------------------------------------------------------

BrushOsmelBlend::BrushOsmelBlend(Mouse const* mouse, int width, int height, Palette* palette)
    : BrushOsmelToolBrush(ToolId::Enum(16), mouse, width, height, palette)
{
    AddCommon("BrushOsmelBlendParameterIds::", 0.0f, 0.5f, 0.15f, 1.2f, 0.56f);
    AddFloat(&mStrength, BrushOsmelBlendParameterIds::STRENGTH, "BrushOsmelBlendParameterIds::STRENGTH", 0.0f, 1.0f,
             0.4f);
}

void BrushOsmelBlend::ApplyEngineStep()
{
    // mStrength goes where the eraser and dry brushes pass opacity.
    mpEngine->Draw(mDabX, mDabY, *mpPoints, mStrength, mSize);
}

// ---- blow -----------------------------------------------------------------------------------

BrushOsmelBlow::BrushOsmelBlow(Mouse const* mouse, int width, int height, Palette* palette)
    : BrushOsmelToolBrush(ToolId::Enum(17), mouse, width, height, palette)
{
    using Id = BrushOsmelBlowParameterIds;
    AddCommon("BrushOsmelBlowParameterIds::", 0.0f, 0.8f, 0.3f, 2.0f, 0.7f);
    AddFloat(&mStrength, Id::STRENGTH, "BrushOsmelBlowParameterIds::STRENGTH", 0.0f, 1.0f, 0.025f);
    AddFloat(&mMaxLimit, Id::MAX_LIMIT, "BrushOsmelBlowParameterIds::MAX_LIMIT", 0.0f, 1.0f, 0.7f);
    AddFloat(&mSmudge, Id::SMUDGE, "BrushOsmelBlowParameterIds::SMUDGE", 0.0f, 1.0f, 0.0f);
}

void BrushOsmelBlow::ApplyEngineStep()
{
    mpEngine->Draw(mDabX, mDabY, mLastDabX, mLastDabY, *mpPoints, mStrength, mSize);
}

void BrushOsmelBlow::RecordPointer(Coord2d<float> const& position)
{
    // Outside a stroke the history holds at most one point: a call that finds points clears them
    // and returns without recording, and the next call records again.
    if (!IsDrawing() && !mPointerHistory.empty()) {
        mPointerHistory.clear();
        return;
    }
    // Repeats of the newest point are skipped, and only the last 30 points stay: the 31st drops
    // the oldest.
    if (mPointerHistory.empty() || !(mPointerHistory.back().x == position.x && mPointerHistory.back().y == position.y))
        mPointerHistory.push_back(position);
    if (mPointerHistory.size() > 30)
        mPointerHistory.pop_front();
}

BlowPointerMean::BlowPointerMean(BrushOsmelBlow const& brush)
{
    // With no history, valid stays false and the mean stays 0, 0. Example: (0, 0) and (2, 4) give
    // (1, 2).
    if (brush.mPointerHistory.empty())
        return;
    valid = true;
    float sx = 0.0f, sy = 0.0f;
    for (auto const& p : brush.mPointerHistory) {
        sx += p.x;
        sy += p.y;
    }
    x = sx / float(brush.mPointerHistory.size());
    y = sy / float(brush.mPointerHistory.size());
}

BlowDiskSamples::BlowDiskSamples(BrushOsmel const& brush, float cx, float cy, float factor)
{
    float const r = brush.GetCursorRadius(factor);
    // The grid step is a fifth of the radius, and points must lie half a step inside the edge: at
    // r = 10, the step is 2 and points lie within 9 of the centre.
    spacing = 0.2f * r;
    float const limit = r - 0.5f * spacing;
    for (float y = cy - r; y <= cy + r; y += spacing)
        for (float x = cx - r; x <= cx + r; x += spacing) {
            float const dx = x - cx;
            float const dy = y - cy;
            if (std::sqrt(dx * dx + dy * dy) <= limit)
                points.emplace_back(x, y);
        }
}

// ---- wet ------------------------------------------------------------------------------------

BrushOsmelWet::BrushOsmelWet(Mouse const* mouse, int width, int height, Palette* palette)
    : BrushOsmelToolBrush(ToolId::Enum(18), mouse, width, height, palette)
{
    using Id = BrushOsmelWetParameterIds;
    AddCommon("BrushOsmelWetParameterIds::", 0.01f, 1.0f, 1.0f, 3.0f, 2.0f);
    AddFloat(&mAddWater, Id::ADD_WATER, "BrushOsmelWetParameterIds::ADD_WATER", 0.0f, 0.5f, 0.5f);
    AddBlendingMode(Id::BLENDING_MODE, "BrushOsmelWetParameterIds::BLENDING_MODE");
    mLinkedSmudgeOpacity = 1.0f;
}

void BrushOsmelWet::ApplyEngineStep()
{
    // Water goes in squared and halved: ADD_WATER's range of 0 to 0.5 gives 0 to 0.125, so the
    // default 0.5 gives the most.
    mpEngine->Draw(mDabX, mDabY, GetPaintColor(), *mpPoints, mAddWater * mAddWater * 0.5f, mSize);
}

void BrushOsmelWet::SmudgeWithLinkedBrush()
{
    // Without a linked smudge brush the wet brush smudges nothing.
    if (!mpLinkedSmudge)
        return;
    // These are the linked brush's live values, which may be newer than its snapshot; position,
    // size, first-dab flag and opacity come from this brush.
    float const midRatio = mpLinkedSmudge->ReadFloat(BrushOsmelSmudgeParameterIds::MID_RATIO);
    float const volume = mpLinkedSmudge->ReadFloat(BrushOsmelSmudgeParameterIds::BLEND_VOLUME);
    mpLinkedSmudge->SmudgeDab(mDabX, mDabY, mLastDabX, mLastDabY, mLinkedSmudgeOpacity, mSize, mFirstDab, midRatio,
                              volume);
}

// ---- dry ------------------------------------------------------------------------------------

BrushOsmelDry::BrushOsmelDry(Mouse const* mouse, int width, int height, Palette* palette)
    : BrushOsmelToolBrush(ToolId::Enum(19), mouse, width, height, palette)
{
    AddCommon("BrushOsmelDryParameterIds::", 0.01f, 0.5f, 0.12f, 1.2f, 0.67f);
    AddBlendingMode(BrushOsmelDryParameterIds::BLENDING_MODE, "BrushOsmelDryParameterIds::BLENDING_MODE");
}

void BrushOsmelDry::ApplyEngineStep()
{
    mpEngine->Draw(mDabX, mDabY, GetPaintColor(), *mpPoints, mOpacity, mSize);
}

// Explicit instances for the six id sets, since AddBlendingMode is defined only in this file.
template class BrushOsmelToolBrush<BrushOsmelSmudgeParameterIds>;
template class BrushOsmelToolBrush<BrushOsmelEraserParameterIds>;
template class BrushOsmelToolBrush<BrushOsmelBlendParameterIds>;
template class BrushOsmelToolBrush<BrushOsmelBlowParameterIds>;
template class BrushOsmelToolBrush<BrushOsmelWetParameterIds>;
template class BrushOsmelToolBrush<BrushOsmelDryParameterIds>;
