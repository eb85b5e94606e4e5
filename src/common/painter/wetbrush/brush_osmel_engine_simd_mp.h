#pragma once

#include "common/painter/wetbrush/brush_osmel_engine.h"

#include <array>
#include <memory>

// The dab engines of the SIMD engine set. They stamp with the rendered dab of their prerender
// engine's amount plane and keep the paper's wetness as a fraction (0 or 1), like their simulation
// engine. Dry, wet, eraser, blow and smudge visit the cells strictly inside the dab's circle; blend
// and paint the whole square. Every visited cell is marked in the change map; the engine's stroke
// box and dab offsets stay as they are. Only the paint engine runs on several threads, by rows,
// each row's cells touching only themselves, so its result does not depend on the thread count.

class BrushOsmelDryEngineSimdMP : public BrushOsmelDryEngine
{
public:
    using BrushOsmelDryEngine::BrushOsmelDryEngine;
    void Draw(int x, int y, ColorAucPremultiplied color, MousePosBuffer const& path, float opacity,
              float radius) override;
};

class BrushOsmelWetEngineSimdMP : public BrushOsmelWetEngine
{
public:
    using BrushOsmelWetEngine::BrushOsmelWetEngine;
    void Draw(int x, int y, ColorAucPremultiplied color, MousePosBuffer const& path, float water,
              float radius) override;
};

class BrushOsmelEraserEngineSimdMP : public BrushOsmelEraserEngine
{
public:
    using BrushOsmelEraserEngine::BrushOsmelEraserEngine;
    void Draw(int x, int y, MousePosBuffer const& path, float opacity, float radius) override;
};

class BrushOsmelBlendEngineSimdMP : public BrushOsmelBlendEngine
{
public:
    using BrushOsmelBlendEngine::BrushOsmelBlendEngine;
    void Draw(int x, int y, MousePosBuffer const& path, float strength, float radius) override;
};

class BrushOsmelBlowEngineSimdMP : public BrushOsmelBlowEngine
{
public:
    using BrushOsmelBlowEngine::BrushOsmelBlowEngine;
    void Draw(int x, int y, int prevX, int prevY, MousePosBuffer const& path, float strength,
              float radius) override;
};

class BrushOsmelSmudgeEngineSimdMP : public BrushOsmelSmudgeEngine
{
public:
    static constexpr int kPlanes = 15;
    // Plane 10 holds this where the last pick-up took nothing.
    static constexpr float kNotPicked = -99.0f;

    BrushOsmelSmudgeEngineSimdMP(FluidEngine* fluid, BrushOsmelPrerendEngine* prerend);
    float* GetStatePlane(int index, int* originX, int* originY) override;
    void Draw(int x, int y, int prevX, int prevY, float opacity, float radius, bool firstDab, float midRatio,
              float blendVolume) override;
    void ResetState() override;

    std::array<std::unique_ptr<float[]>, kPlanes> mpPlanes;
};

class BrushOsmelPaintEngineSimdMP : public BrushOsmelPaintEngine
{
public:
    BrushOsmelPaintEngineSimdMP(FluidEngine* fluid, BrushOsmelPrerendEngine* prerend);
    float* GetStatePlane(int index, int* originX, int* originY) override;
    void Draw(int x, int y, ColorAucPremultiplied color, MousePosBuffer const& path, float radius, bool firstDab,
              float mixRatio, float pickRatio, float opacity, float addWater, float force, float spread) override;

    // The passes Draw runs in order before its velocity push: fill (first dab), re-load, pick-up,
    // deposit. Each does nothing unless the engine is bound to a paint brush.
    void DrawPass1(int x, int y, ColorAucPremultiplied color, MousePosBuffer const& path, float radius, bool firstDab,
                   float mixRatio, float pickRatio, float opacity, float addWater, float force, float spread);
    void DrawPass2(int x, int y, ColorAucPremultiplied color, MousePosBuffer const& path, float radius, bool firstDab,
                   float mixRatio, float pickRatio, float opacity, float addWater, float force, float spread);
    void DrawPass3(int x, int y, ColorAucPremultiplied color, MousePosBuffer const& path, float radius, bool firstDab,
                   float mixRatio, float pickRatio, float opacity, float addWater, float force, float spread);
    void DrawPass4(int x, int y, ColorAucPremultiplied color, MousePosBuffer const& path, float radius, bool firstDab,
                   float mixRatio, float pickRatio, float opacity, float addWater, float force, float spread);

    std::unique_ptr<float[]> mpColorR;
    std::unique_ptr<float[]> mpColorG;
    std::unique_ptr<float[]> mpColorB;

private:
    // The brush's MID_RATIO, or a negative value when the engine is not bound to a paint brush.
    float BoundMidRatio() const;
};
