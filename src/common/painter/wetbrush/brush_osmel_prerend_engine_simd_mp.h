#pragma once

#include "common/painter/wetbrush/brush_osmel_prerend_engine.h"

#include <QString>
#include <memory>

// The prerender engine of the SIMD engine set: it renders the textured dab, unclamped and without
// offsets, and the plain dab into its amount plane, and keeps neither a water nor a dab plane.
class BrushOsmelPrerendEngineSimdMP : public BrushOsmelPrerendEngine
{
public:
    static char const* const kDefaultTexture;
    static char const* const kDefaultMask;

    BrushOsmelPrerendEngineSimdMP() = default;
    ~BrushOsmelPrerendEngineSimdMP() override;

    bool Init() override;
    // Init with other pictures (tests, presets).
    bool InitFrom(QString const& texturePath, QString const& maskPath);
    float* GetAmountPlane() override { return mpAmount.get(); }
    float* GetWaterPlane() override { return nullptr; }
    float* GetTexturePlane() override { return mpTexture.get(); }
    float* GetShapePlane() override { return mpShape.get(); }
    float* GetSparePlane() override { return mpSpare.get(); }
    float* GetDabPlane() override { return nullptr; }
    void RenderShape(float radius, float hardness) override;
    void RenderTexturedDab(float radius, float strength, int toolId) override;
    // The SIMD dab engines stamp with the amount plane, so the plain dab (the portable one's
    // formula) goes there; without it those tools would stamp with whatever an earlier dab left.
    void RenderPlainDab(float radius, float strength) override;
    void ClearDabBuffers() override;

private:
    std::unique_ptr<float[]> mpAmount;
    std::unique_ptr<float[]> mpTexture;
    std::unique_ptr<float[]> mpShape;
    std::unique_ptr<float[]> mpSpare;
};
