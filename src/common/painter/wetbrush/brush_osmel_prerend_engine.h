#pragma once

#include <QString>

// The planes a wet-media dab is made from: the brush texture, the dab shape for the current radius
// and hardness, the rendered dab and the planes the brush base accumulates several dabs into.
// Every plane is kPlaneCells floats addressed as rows of kPlaneStride with the dab centre at
// (kPlaneCentre, kPlaneCentre); the texture is a 512 x 512 picture stored from index 0.
class BrushOsmelPrerendEngine
{
public:
    static constexpr int kPlaneSide = 516;
    static constexpr int kPlaneStride = 512;
    static constexpr int kPlaneCentre = 256;
    static constexpr int kPlaneCells = kPlaneSide * kPlaneSide;
    static constexpr int kTextureSide = 512;

    static constexpr int Index(int dx, int dy) { return (dy + kPlaneCentre) * kPlaneStride + dx + kPlaneCentre; }

    BrushOsmelPrerendEngine() = default;
    virtual ~BrushOsmelPrerendEngine() = default;
    BrushOsmelPrerendEngine(BrushOsmelPrerendEngine const&) = delete;
    BrushOsmelPrerendEngine& operator=(BrushOsmelPrerendEngine const&) = delete;

    virtual bool Init();
    virtual int GetOriginX() { return 0; }
    virtual int GetOriginY() { return 0; }
    virtual float* GetAmountPlane() = 0;
    virtual float* GetWaterPlane() = 0;
    virtual float* GetTexturePlane() = 0;
    virtual float* GetShapePlane() = 0;
    virtual float* GetSparePlane() = 0;
    virtual float* GetDabPlane() = 0;
    virtual void ReleaseAmountPlane(float*) {}
    virtual void ReleaseWaterPlane(float*) {}
    virtual void ReleaseTexturePlane(float*) {}
    virtual void ReleaseShapePlane(float*) {}
    virtual void ReleaseSparePlane(float*) {}
    virtual void ReleaseDabPlane(float*) {}
    virtual void RenderShape(float radius, float hardness) = 0;
    virtual void RenderTexturedDab(float radius, float strength, int toolId) = 0;
    virtual void RenderPlainDab(float, float) {}
    virtual void ClearDabBuffers() = 0;
    // Throws std::runtime_error when the picture cannot be read; the texture then stays as it was.
    virtual void LoadTexture(QString const& path);

    // Takes the amount, texture, shape and spare planes of another prerender engine.
    bool CopyStateFrom(BrushOsmelPrerendEngine& other);

    int mOffsetX = 0;
    int mOffsetY = 0;

protected:
    // The shape formula both engines share.
    static void RenderShapeInto(float* shape, float radius, float hardness);
    // The untextured dab, shape x strength within 0..1 (a non-number counts as 0), over the
    // square that reaches trunc(radius) + 1 from the centre.
    static void RenderPlainDabInto(float* dab, float const* shape, float radius, float strength);
};
