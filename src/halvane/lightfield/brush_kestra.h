#pragma once

#include "common/painter/tools/brush.h"
#include "halvane/lightfield/kestra_render_kernels.h"
#include "halvane/lightfield/random_point_sampler.h"

#include <atomic>

class ImageOneFrameFloat;
class KestraFields;

// The tool that renders a light-field picture. It does not follow the pointer: the painter's main
// loop restarts it (BeginStroke, then BeginStrokeInternal) and steps it (Update), and every step
// moves the sample points through the live field set and leaves their light in the attached float
// one-frame image. Points live in generations of 30 steps; each later generation is drawn afresh,
// walked with the next step scale of the variation table and moved ten passes before it deposits.
//
// Everything runs in the painter thread; only the inside of a pass fans out to OpenMP threads.
class BrushKestra : public Brush
{
public:
    static constexpr int kGenerationSteps = 30;
    static constexpr int kWarmUpPasses = 10;
    static constexpr int kVariationsCount = 50;
    // Step-scale factors, by KestraBrushVariationsType and generation position.
    static const float kVariations[2][kVariationsCount];

    // Throws std::bad_alloc when the sample-point buffer cannot be had.
    BrushKestra(Mouse const* mouse, int width, int height);
    ~BrushKestra() override;

    // Null: the field brush shows no outline.
    CursorOutline* GetCursorOutline(float x, float y, float scale) override;
    // Step scale 1 and the first generation of points. The mapping is not used.
    void BeginStrokeInternal(AffineTransformMapper const& toCanvas) override;

    // Sizes the sampler to the field set and draws the points from the generator's seeds, so every
    // restart at one size starts from the same points.
    void ResetSampler();
    // Resumes an interrupted render: only the drawing flag is set; the step count, the step scale
    // and the points stay as they were.
    void SetDrawing();
    bool IsIdle() const { return !mDrawing; }

    // One pass over the sample points with the current step scale (see KestraRenderKernels).
    // Throws critical_error without a field set or a float one-frame image.
    template <bool Deposit, bool Bilinear, bool Tiling> void RenderPass()
    {
        mKernels.RenderPass<Deposit, Bilinear, Tiling>(Fields(), mStepScale, mSampler, Target());
    }

    // Set by the painter before every use; not owned.
    KestraFields* mpKestraFields = nullptr;
    RandomPointSampler mSampler;
    float mStepScale = 1.0f;
    // The render switches set these from the GUI thread; each pass reads them anew, so a change takes
    // effect between passes.
    std::atomic<bool> mHighQuality{true};
    std::atomic<bool> mBilinear{true};

protected:
    // One render step; the mapping is not used.
    void UpdateInternal(AffineTransformMapper const& toCanvas) override;

private:
    KestraFields& Fields() const;
    ImageOneFrameFloat& Target() const;
    // The pass instance for the quality flags and the image's tiling flag.
    void RunPass(bool deposit);

    KestraRenderKernels mKernels;
};
