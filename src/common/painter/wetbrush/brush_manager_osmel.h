#pragma once

#include "common/painter/tools/tool_manager.h"
#include "common/painter/wetbrush/fluid_engine_type.h"

#include <memory>

class BrushOsmelBlendEngine;
class BrushOsmelBlowEngine;
class BrushOsmelDryEngine;
class BrushOsmelEraserEngine;
class BrushOsmelPaintEngine;
class BrushOsmelPrerendEngine;
class BrushOsmelSmudgeEngine;
class BrushOsmelWetEngine;
class Fluid;
class FluidEngine;

// The tool manager of a wet-media painter. Besides the wet-media brushes under their tool ids it
// owns, per engine type, one simulation engine, one prerender engine and the thirteen dab
// engines, creates a type's engines on first use, and switches the fluid front and every
// registered brush over to one type, optionally carrying the state across. Engines live until
// the manager goes, so switching back reuses them. Runs in the painter thread; a switch must not
// overlap a brush step or a simulation step.
class BrushManagerOsmel : public ToolManager
{
public:
    static constexpr int kTypes = 3;   // CPP, OPENCL (empty), SIMDMP
    static constexpr int kPaintRows = 7; // tool ids 7..13

    BrushManagerOsmel(int width, int height);
    ~BrushManagerOsmel() override;

    // The front whose engine is switched; set before the first SetEngine.
    void SetFluid(Fluid* fluid) { mpFluid = fluid; }
    Fluid* GetFluid() const { return mpFluid; }

    // Builds the engines of a type unless they exist: all of them or none. Throws FluidException
    // or BrushOsmelEngineException when an engine cannot be initialised.
    bool CreateEngines(FluidEngineType::Enum type);
    // Makes a type current (NONE stands for CPP). False when its engines cannot be created;
    // exceptions of CreateEngines pass through. Nothing is rebound on failure.
    bool SetEngine(FluidEngineType::Enum type, bool copyState);
    FluidEngineType::Enum GetEngineType() const { return mEngineType; }

    // Null for a type not created (and always for OPENCL).
    FluidEngine* GetFluidEngine(FluidEngineType::Enum type) const;
    BrushOsmelPrerendEngine* GetPrerendEngine(FluidEngineType::Enum type) const;
    BrushOsmelPaintEngine* GetPaintEngine(int row, FluidEngineType::Enum type) const;
    BrushOsmelSmudgeEngine* GetSmudgeEngine(FluidEngineType::Enum type) const;

protected:
    // The prerender engine of a type before its Init (a seam for other texture sources).
    virtual std::unique_ptr<BrushOsmelPrerendEngine> NewPrerendEngine(FluidEngineType::Enum type);

private:
    struct EngineSet;
    bool CopyState(int from, int to);
    void Bind(int type);

    Fluid* mpFluid = nullptr;
    FluidEngineType::Enum mEngineType = FluidEngineType::NONE;
    std::unique_ptr<FluidEngine> mFluidEngines[kTypes];
    std::unique_ptr<BrushOsmelPrerendEngine> mPrerendEngines[kTypes];
    std::unique_ptr<BrushOsmelBlendEngine> mBlendEngines[kTypes];
    std::unique_ptr<BrushOsmelBlowEngine> mBlowEngines[kTypes];
    std::unique_ptr<BrushOsmelDryEngine> mDryEngines[kTypes];
    std::unique_ptr<BrushOsmelWetEngine> mWetEngines[kTypes];
    std::unique_ptr<BrushOsmelEraserEngine> mEraserEngines[kTypes];
    std::unique_ptr<BrushOsmelPaintEngine> mPaintEngines[kPaintRows][kTypes];
    std::unique_ptr<BrushOsmelSmudgeEngine> mSmudgeEngines[kTypes];
    int mWidth;
    int mHeight;
};
