/*
 * Declares the portable dab engines, one per brush kind: dry, wet, eraser, blend, blow, smudge and
 * paint. Each derives from its engine base and overrides Draw, which applies one dab at (x, y)
 * with the given radius and strength-like parameters. Dry, wet, eraser and blend reuse the base
 * constructors. Blow, smudge and paint take the fluid and prerender engines and own scratch planes
 * through unique_ptr. Smudge and paint return those planes by index through GetStatePlane, and
 * smudge can clear them with ResetState.
 */
#pragma once

#include "common/painter/wetbrush/brush_osmel_engine.h"

#include <array>
#include <memory>

// The portable dab engines, single-threaded and allocation-free per dab.

class BrushOsmelDryEngineCPP : public BrushOsmelDryEngine
{
public:
    using BrushOsmelDryEngine::BrushOsmelDryEngine;
    void Draw(int x, int y, ColorAucPremultiplied color, MousePosBuffer const& path, float opacity,
              float radius) override;
};

class BrushOsmelWetEngineCPP : public BrushOsmelWetEngine
{
public:
    using BrushOsmelWetEngine::BrushOsmelWetEngine;
    void Draw(int x, int y, ColorAucPremultiplied color, MousePosBuffer const& path, float water,
              float radius) override;
};

class BrushOsmelEraserEngineCPP : public BrushOsmelEraserEngine
{
public:
    using BrushOsmelEraserEngine::BrushOsmelEraserEngine;
    void Draw(int x, int y, MousePosBuffer const& path, float opacity, float radius) override;
};

class BrushOsmelBlendEngineCPP : public BrushOsmelBlendEngine
{
public:
    using BrushOsmelBlendEngine::BrushOsmelBlendEngine;
    void Draw(int x, int y, MousePosBuffer const& path, float strength, float radius) override;
};

class BrushOsmelBlowEngineCPP : public BrushOsmelBlowEngine
{
public:
    BrushOsmelBlowEngineCPP(FluidEngine* fluid, BrushOsmelPrerendEngine* prerend);
    // Unlike the other engines, takes the previous dab position as well as the current one.
    void Draw(int x, int y, int prevX, int prevY, MousePosBuffer const& path, float strength,
              float radius) override;

    std::unique_ptr<float[]> mpFlowBuffer;
};

class BrushOsmelSmudgeEngineCPP : public BrushOsmelSmudgeEngine
{
public:
    // Number of owned state planes; mpPlanes has exactly this many entries.
    static constexpr int kPlanes = 12;
    BrushOsmelSmudgeEngineCPP(FluidEngine* fluid, BrushOsmelPrerendEngine* prerend);
    float* GetStatePlane(int index, int* originX, int* originY) override;
    void Draw(int x, int y, int prevX, int prevY, float opacity, float radius, bool firstDab, float midRatio,
              float blendVolume) override;
    void ResetState() override;

    std::array<std::unique_ptr<float[]>, kPlanes> mpPlanes;
};

class BrushOsmelPaintEngineCPP : public BrushOsmelPaintEngine
{
public:
    BrushOsmelPaintEngineCPP(FluidEngine* fluid, BrushOsmelPrerendEngine* prerend);
    float* GetStatePlane(int index, int* originX, int* originY) override;
    void Draw(int x, int y, ColorAucPremultiplied color, MousePosBuffer const& path, float radius, bool firstDab,
              float mixRatio, float pickRatio, float opacity, float addWater, float force, float spread) override;

    // Per-channel colour planes, owned by the engine for its whole lifetime.
    std::unique_ptr<float[]> mpColorR;
    std::unique_ptr<float[]> mpColorG;
    std::unique_ptr<float[]> mpColorB;
};
