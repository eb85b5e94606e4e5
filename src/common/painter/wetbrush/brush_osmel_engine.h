#pragma once

#include "common/painter/image/color_a.h"

#include <memory>
#include <stdexcept>

class BrushOsmel;
class BrushOsmelPrerendEngine;
class FluidEngine;
class MousePosBuffer;

// An engine that cannot be created.
class BrushOsmelEngineException : public std::runtime_error
{
public:
    explicit BrushOsmelEngineException(char const* message)
        : std::runtime_error(message)
    {}
};

// The base of the per-tool dab engines. An engine applies one dab of its brush to the planes of
// the fluid engine, from the dab its prerender engine prepared. Plane cells it owns are addressed
// like the prerender planes (rows of 512 with the dab centre at 256, 256).
class BrushOsmelEngine_Base
{
public:
    BrushOsmelEngine_Base(FluidEngine* fluid, BrushOsmelPrerendEngine* prerend)
        : mpFluidEngine(fluid)
        , mpPrerendEngine(prerend)
    {}
    virtual ~BrushOsmelEngine_Base() = default;
    BrushOsmelEngine_Base(BrushOsmelEngine_Base const&) = delete;
    BrushOsmelEngine_Base& operator=(BrushOsmelEngine_Base const&) = delete;

    BrushOsmel* mpBrush = nullptr;
    FluidEngine* mpFluidEngine;
    BrushOsmelPrerendEngine* mpPrerendEngine;
};

class BrushOsmelDryEngine : public BrushOsmelEngine_Base
{
public:
    using BrushOsmelEngine_Base::BrushOsmelEngine_Base;
    virtual void Draw(int x, int y, ColorAucPremultiplied color, MousePosBuffer const& path, float opacity,
                      float radius) = 0;
};

class BrushOsmelWetEngine : public BrushOsmelEngine_Base
{
public:
    using BrushOsmelEngine_Base::BrushOsmelEngine_Base;
    virtual void Draw(int x, int y, ColorAucPremultiplied color, MousePosBuffer const& path, float water,
                      float radius) = 0;
};

class BrushOsmelEraserEngine : public BrushOsmelEngine_Base
{
public:
    using BrushOsmelEngine_Base::BrushOsmelEngine_Base;
    virtual void Draw(int x, int y, MousePosBuffer const& path, float opacity, float radius) = 0;
};

class BrushOsmelBlendEngine : public BrushOsmelEngine_Base
{
public:
    using BrushOsmelEngine_Base::BrushOsmelEngine_Base;
    virtual void Draw(int x, int y, MousePosBuffer const& path, float strength, float radius) = 0;
};

class BrushOsmelBlowEngine : public BrushOsmelEngine_Base
{
public:
    using BrushOsmelEngine_Base::BrushOsmelEngine_Base;
    virtual void Draw(int x, int y, int prevX, int prevY, MousePosBuffer const& path, float strength,
                      float radius) = 0;
};

class BrushOsmelSmudgeEngine : public BrushOsmelEngine_Base
{
public:
    using BrushOsmelEngine_Base::BrushOsmelEngine_Base;
    // Writes 0 to both origins when given; null for an index the engine does not keep.
    virtual float* GetStatePlane(int index, int* originX, int* originY) = 0;
    virtual void ReleaseStatePlane(int, float*) {}
    virtual void Draw(int x, int y, int prevX, int prevY, float opacity, float radius, bool firstDab, float midRatio,
                      float blendVolume) = 0;
    virtual void ResetState() = 0;
    // Takes the state planes 0..14 of another smudge engine; a plane either lacks is reported and
    // skipped.
    bool CopyStateFrom(BrushOsmelSmudgeEngine& other);
};

class BrushOsmelPaintEngine : public BrushOsmelEngine_Base
{
public:
    using BrushOsmelEngine_Base::BrushOsmelEngine_Base;
    virtual float* GetStatePlane(int index, int* originX, int* originY) = 0;
    virtual void ReleaseStatePlane(int, float*) {}
    virtual void Draw(int x, int y, ColorAucPremultiplied color, MousePosBuffer const& path, float radius,
                      bool firstDab, float mixRatio, float pickRatio, float opacity, float addWater, float force,
                      float spread) = 0;
    // Takes the loaded colour planes of another paint engine; a plane either lacks is reported
    // and skipped.
    bool CopyStateFrom(BrushOsmelPaintEngine& other);
};
