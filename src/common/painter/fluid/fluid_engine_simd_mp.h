#pragma once

#include "common/painter/fluid/fluid_engine.h"

#include <emmintrin.h>
#include <memory>

// The vectorised engine: its own model of the step (velocity advected and projected every frame,
// pigment gathered along the back-traced velocity), on a grid whose rows are padded to 16 cells
// with the canvas starting at column 16 and one border row above and below. Its kernels give the
// same bits as a plain one-float-at-a-time loop at any thread count: the SSE2 and AVX2 paths keep
// the scalar operation order (no fused multiply-add), and only passes where every cell writes
// itself alone run on several threads.
class FluidEngineSimdMP : public FluidEngine
{
public:
    FluidEngineSimdMP(int width, int height, FluidParams* params);
    ~FluidEngineSimdMP() override;

    void WetAll() override;
    void DryAll() override;
    void FastDry() override;
    bool Init() override;
    bool Step(int frame, Image* image) override;
    void* GetLayer(FluidEngine_LayerType::Enum type, int access) override;
    bool IsFlowFloat() const override { return true; }

    // The kernels, in the order a step runs them.
    void DrawPaper(Image* image);
    void UpdateChangeMap();
    void Dry();
    void ApplyForces();
    void CopyVelocity();
    void AdvectVelocity();
    void Project();
    void AddVectDensity();
    template <int N> void AddVectDensity_Impl();
    void SetBorder(float* plane, float value);
    void Draw(Image* image);

    BoundingBox<int> mCanvasRect;

    // Vector width of the kernels, for every engine of the process: the widest the processor has
    // unless set narrower (both give the same bits; the tests run each).
    enum SimdPath
    {
        SIMD_SSE2 = 0,
        SIMD_AVX2 = 1
    };
    static int DetectedSimdPath();
    // Takes the narrower of the path asked for and the detected one; returns the path in force.
    static int SetSimdPath(int path);
    static int GetSimdPath();
    // Render boxes of fewer cells run their parallel passes on the calling thread alone (a team
    // costs more to start than they take). Returns the previous value.
    static int64_t SetMinTeamCells(int64_t cells);

private:
    float Opacity(float a) const
    {
        if (a >= 3000.0f)
            return 1.0f;
        if (a >= 0.0f)
            return mpAlphaCurve[int(a)];
        return 0.0f;
    }
    float* P(FluidEngine_LayerType::Enum t) const { return mpPlanes[int(t)].get(); }

    // Planes 0..29 (the change map's slot stays empty: it is an int plane), then the paper.
    std::unique_ptr<float[]> mpPlanes[30];
    std::unique_ptr<int[]> mpChangeMap;
    std::unique_ptr<float[]> mpPaper;
    std::unique_ptr<float[]> mpAlphaCurve;
    std::unique_ptr<float[]> mpAlphaCurveInverse;
};

template <> void FluidEngineSimdMP::AddVectDensity_Impl<1>();
template <> void FluidEngineSimdMP::AddVectDensity_Impl<2>();
template <> void FluidEngineSimdMP::AddVectDensity_Impl<3>();
template <> void FluidEngineSimdMP::AddVectDensity_Impl<4>();

// Lane helpers of the SIMD paint dab.
struct SimdOperands
{
    __m128 const& a;
    __m128 const& b;
    __m128 const& mask;
};
inline __m128 simd_select(SimdOperands const& o)
{
    return _mm_or_ps(_mm_and_ps(o.a, o.mask), _mm_andnot_ps(o.mask, o.b));
}
struct SimdPair
{
    __m128 const& a;
    __m128 const& b;
};
inline __m128 simd_mul(SimdPair const& o)
{
    return _mm_mul_ps(o.a, o.b);
}
