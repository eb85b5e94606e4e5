/*
 * Renders a light-field picture step by step. BeginStrokeInternal sets the step scale to 1 and
 * redraws the sample points. While the drawing flag is set, each UpdateInternal refreshes the
 * field set's target values and runs one depositing pass. Every kGenerationSteps steps the points
 * are drawn afresh around the centre, the step scale is taken from the variation table, and
 * kWarmUpPasses passes move the points without depositing. RunPass turns the quality and tiling
 * flags into the matching RenderPass instance, which reads the field set and writes into the float
 * image.
 */
#include "halvane/lightfield/brush_kestra.h"

#include "common/painter/base/critical_error.h"
#include "common/painter/image/image_one_frame_float.h"
#include "halvane/lightfield/kestra_fields.h"

#include <algorithm>

// Both rows start at 1, the scale a restart begins with. The values are kept as they were tuned,
// irregularities included.
const float BrushKestra::kVariations[2][kVariationsCount] = {
    // RANDOM
    {1.0f,   1.915f, 0.35f,  1.535f, 0.945f, 1.35f,  1.98f,  0.265f, 0.725f, 1.28f,  1.795f, 0.025f, 1.815f,
     1.32f,  0.135f, 1.115f, 1.455f, 0.46f,  0.575f, 1.68f,  0.945f, 0.69f,  0.841f, 0.011f, 2.0f,   1.311f,
     0.217f, 0.51f,  1.837f, 1.241f, 1.67f,  0.281f, 0.567f, 1.021f, 1.587f, 0.091f, 0.327f, 0.111f, 1.627f,
     0.431f, 1.417f, 1.751f, 0.767f, 0.871f, 1.971f, 1.242f, 0.991f, 1.147f, 0.301f, 0.004f},
    // UNIFORM
    {1.0f,  1.04f, 0.96f, 1.08f, 0.92f, 1.12f, 0.88f, 1.16f, 0.84f, 1.2f,  0.8f,  1.24f, 0.76f,
     1.28f, 0.72f, 1.32f, 0.68f, 1.36f, 0.64f, 1.4f,  0.6f,  1.44f, 0.56f, 1.48f, 0.52f, 1.52f,
     0.48f, 1.56f, 0.44f, 1.6f,  0.4f,  1.64f, 0.36f, 1.68f, 0.32f, 1.72f, 0.28f, 1.78f, 0.24f,
     1.82f, 0.2f,  1.88f, 0.16f, 1.92f, 0.12f, 1.96f, 0.08f, 2.0f,  0.04f, 0.001f},
};

BrushKestra::BrushKestra(Mouse const* mouse, int width, int height)
    : Brush(ToolId::FIELD_BRUSH, mouse, width, height)
{}

BrushKestra::~BrushKestra() = default;

CursorOutline* BrushKestra::GetCursorOutline(float, float, float)
{
    return nullptr;
}

void BrushKestra::BeginStrokeInternal(AffineTransformMapper const&)
{
    mStepScale = 1.0f;
    ResetSampler();
}

void BrushKestra::ResetSampler()
{
    KestraFields const& fields = Fields();
    mSampler.SetSize(fields.mWidth, fields.mHeight);
    mSampler.ResetState();
    // Points are drawn around the field set's centre: an 800 x 600 set gives 400, 300.
    mSampler.Fill(float(fields.mWidth * 0.5), float(fields.mHeight * 0.5));
}

void BrushKestra::SetDrawing()
{
    mDrawing = true;
}

KestraFields& BrushKestra::Fields() const
{
    if (!mpKestraFields)
        throw critical_error("The field brush has no light field to render.");
    return *mpKestraFields;
}

ImageOneFrameFloat& BrushKestra::Target() const
{
    auto* image = dynamic_cast<ImageOneFrameFloat*>(mpImageOneFrame);
    if (!image)
        throw critical_error("The field brush has no float image to render into.");
    return *image;
}

void BrushKestra::RunPass(bool deposit)
{
    // With high quality off, Bilinear is false whatever mBilinear holds.
    const bool bilinear = mHighQuality && mBilinear;
    const bool tiling = Target().mTiling;
    // The three flags form an index, with deposit worth 4, bilinear 2 and tiling 1; a depositing,
    // tiled, non-bilinear pass gives 5.
    switch ((deposit ? 4 : 0) | (bilinear ? 2 : 0) | (tiling ? 1 : 0)) {
    case 0:
        return RenderPass<false, false, false>();
    case 1:
        return RenderPass<false, false, true>();
    case 2:
        return RenderPass<false, true, false>();
    case 3:
        return RenderPass<false, true, true>();
    case 4:
        return RenderPass<true, false, false>();
    case 5:
        return RenderPass<true, false, true>();
    case 6:
        return RenderPass<true, true, false>();
    default:
        return RenderPass<true, true, true>();
    }
}

void BrushKestra::UpdateInternal(AffineTransformMapper const&)
{
    if (!mDrawing)
        return;
    KestraFields& fields = Fields();
    fields.UpdateTargetVars();

    const int n = mStepCount;
    // Step 0 also starts a generation, at table index 0, so the first step scale is 1 whatever the
    // scale parameter holds.
    if (n % kGenerationSteps == 0) {
        // A new generation around the centre; the generator goes on, so it differs from the last.
        mSampler.Fill(float(fields.mWidth * 0.5), float(fields.mHeight * 0.5));
        // The parameters keep type and number in range; the table must hold even if they do not.
        const int type = std::clamp(int(fields.mVariationsType), 0, 1);
        const int number = std::clamp(fields.mVariationsNumber, 1, kVariationsCount);
        // Generation n / 30 cycles through the first number entries. Step 90 is generation 3,
        // which reads index 3 when number is 50 and index 1 when number is 2.
        const float v = kVariations[type][(n / kGenerationSteps) % number];
        // Only the factor's distance from 1 is scaled: v = 1.5 with scale 0.5 gives 1.25, and
        // scale 0 keeps every step scale at 1.
        mStepScale = float((double(v) - 1.0) * double(fields.mVariationsScale) + 1.0);
        // Fresh points start scattered over the disk; a few moves gather them before they show.
        for (int i = 0; i < kWarmUpPasses; ++i)
            RunPass(false);
    }
    RunPass(true);
}
