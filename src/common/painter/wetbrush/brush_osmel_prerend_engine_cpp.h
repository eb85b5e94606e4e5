#pragma once

#include "common/painter/wetbrush/brush_osmel_prerend_engine.h"

#include <memory>

// The portable prerender engine: the dab the portable dab engines stamp with is the shape times
// the texture (shifted by the stroke's offsets) times the strength, clamped to 0..1.
class BrushOsmelPrerendEngineCPP : public BrushOsmelPrerendEngine
{
public:
    static char const* const kDefaultTexture;

    BrushOsmelPrerendEngineCPP() = default;
    ~BrushOsmelPrerendEngineCPP() override;

    bool Init() override;
    float* GetAmountPlane() override { return mpAmount.get(); }
    float* GetWaterPlane() override { return mpWater.get(); }
    float* GetTexturePlane() override { return mpTexture.get(); }
    float* GetShapePlane() override { return mpShape.get(); }
    float* GetSparePlane() override { return mpSpare.get(); }
    float* GetDabPlane() override { return mpDab.get(); }
    void RenderShape(float radius, float hardness) override;
    void RenderTexturedDab(float radius, float strength, int toolId) override;
    void RenderPlainDab(float radius, float strength) override;
    void ClearDabBuffers() override;

private:
    std::unique_ptr<float[]> mpAmount;
    std::unique_ptr<float[]> mpWater;
    std::unique_ptr<float[]> mpTexture;
    std::unique_ptr<float[]> mpShape;
    std::unique_ptr<float[]> mpSpare;
    std::unique_ptr<float[]> mpDab;
};
