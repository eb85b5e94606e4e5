#pragma once

#include "common/painter/fluid/fluid_engine.h"

#include <atomic>
#include <memory>

// The portable engine: plain loops over float and int planes, split over grid rows by OpenMP. The
// results do not depend on the number of threads: where a kernel reads values that other rows of
// the same pass change, it reads them as they were before the pass, and the in-place advection
// runs as a row wavefront that keeps its serial order wherever two cells could meet.
class FluidEngineCPP : public FluidEngine
{
public:
    FluidEngineCPP(int width, int height, FluidParams* params);
    ~FluidEngineCPP() override;

    void WetAll() override;
    void DryAll() override;
    void FastDry() override;
    ColorAucPremultiplied GetColorAt(int x, int y) override;
    bool Init() override;
    bool Step(int frame, Image* image) override;
    void* GetLayer(FluidEngine_LayerType::Enum type, int access) override;

    template <typename T> void SetBorderValues(T* plane, T left, T right, T top, T bottom);

    // The kernels, in the order a step runs them.
    void UpdateChangeMap();
    void Dry();
    void SmoothVelocity();
    void ApplyForces();
    void Advect();
    void Project();
    void DrawRegion(Image* image);
    void ActivateAll(Image* image);

private:
    struct Composite
    {
        float r, g, b, a;
    };
    // The pigment in the water over the pigment in the paper, at one cell.
    inline Composite CompositeAt(int64_t i) const;
    // The opacity of an amount of pigment: the curve below 3000 steps, opaque from there.
    static float Opacity(float amount)
    {
        if (amount >= 3000.0f)
            return 1.0f;
        if (amount > 0.0f)
            return sAlphaCurve[int(amount)];
        return 0.0f;
    }
    // Cells x0..x1 of row y, left to right, in place.
    void AdvectRow(int y, int x0, int x1, float& largest);
    void AdvectSerial(int y0, int y1, int x0, int x1);

    std::unique_ptr<float[]> mpU, mpV, mpMass, mpMassPrev, mpDensR, mpDensG, mpDensB, mpDensA, mpDensPrevA;
    std::unique_ptr<float[]> mpMidR, mpMidG, mpMidB, mpMidA, mpTemp1, mpTemp2, mpPaper, mpMidAWholeCanvas;
    std::unique_ptr<int[]> mpFlow, mpChangeMap;
    // Pigment in the water as it was before a drying pass (the edge count reads neighbouring rows).
    std::unique_ptr<float[]> mpDensABefore;
    // Advection wavefront: the first column of each row not yet done.
    std::unique_ptr<std::atomic<int>[]> mpRowProgress;
};
