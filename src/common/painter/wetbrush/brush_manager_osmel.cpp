/*
 * Builds, owns and switches the wet-media engines, one set per engine type. CreateEngines builds a
 * full CPP or SIMDMP set into a local EngineSet and moves it into the per-type slots only after
 * every engine has initialised. SetEngine creates the set if needed and can copy simulation,
 * prerender, paint and smudge state from the current type. It then points the front at the new
 * simulation engine, and Bind wires each registered brush to its dab engine. The destructor tears
 * down the dab engines before the engines they were built on.
 */
#include "common/painter/wetbrush/brush_manager_osmel.h"

#include "common/painter/fluid/fluid.h"
#include "common/painter/fluid/fluid_engine_cpp.h"
#include "common/painter/fluid/fluid_engine_simd_mp.h"
#include "common/painter/fluid/fluid_exception.h"
#include "common/painter/wetbrush/brush_osmel_engine_cpp.h"
#include "common/painter/wetbrush/brush_osmel_engine_simd_mp.h"
#include "common/painter/wetbrush/brush_osmel_paint_interface.h"
#include "common/painter/wetbrush/brush_osmel_prerend_engine_cpp.h"
#include "common/painter/wetbrush/brush_osmel_prerend_engine_simd_mp.h"
#include "common/painter/wetbrush/brush_osmel_tools.h"

#include <iostream>

// The engines of one type, built aside and stored only once all of them exist.
struct BrushManagerOsmel::EngineSet
{
    std::unique_ptr<FluidEngine> fluid;
    std::unique_ptr<BrushOsmelPrerendEngine> prerend;
    std::unique_ptr<BrushOsmelPaintEngine> paint[kPaintRows];
    std::unique_ptr<BrushOsmelSmudgeEngine> smudge;
    std::unique_ptr<BrushOsmelEraserEngine> eraser;
    std::unique_ptr<BrushOsmelBlendEngine> blend;
    std::unique_ptr<BrushOsmelBlowEngine> blow;
    std::unique_ptr<BrushOsmelWetEngine> wet;
    std::unique_ptr<BrushOsmelDryEngine> dry;
};

namespace {

// Each dab engine is built with raw pointers to the set's simulation and prerender engines, so
// those two must exist first and outlive it. Each of the kPaintRows paint slots gets its own
// engine.
template <typename Paint, typename Smudge, typename Eraser, typename Blend, typename Blow, typename Wet, typename Dry,
          typename Set>
void make_dab_engines(Set& s)
{
    FluidEngine* f = s.fluid.get();
    BrushOsmelPrerendEngine* p = s.prerend.get();
    for (auto& paint : s.paint)
        paint = std::make_unique<Paint>(f, p);
    s.smudge = std::make_unique<Smudge>(f, p);
    s.eraser = std::make_unique<Eraser>(f, p);
    s.blend = std::make_unique<Blend>(f, p);
    s.blow = std::make_unique<Blow>(f, p);
    s.wet = std::make_unique<Wet>(f, p);
    s.dry = std::make_unique<Dry>(f, p);
}

} // namespace

BrushManagerOsmel::BrushManagerOsmel(int width, int height)
    : mWidth(width)
    , mHeight(height)
{}

BrushManagerOsmel::~BrushManagerOsmel()
{
    // Reverse slot order: the dab engines before the prerender and simulation engines they use.
    for (auto& e : mSmudgeEngines)
        e.reset();
    for (int row = kPaintRows - 1; row >= 0; --row)
        for (auto& e : mPaintEngines[row])
            e.reset();
    for (auto& e : mEraserEngines)
        e.reset();
    for (auto& e : mWetEngines)
        e.reset();
    for (auto& e : mDryEngines)
        e.reset();
    for (auto& e : mBlowEngines)
        e.reset();
    for (auto& e : mBlendEngines)
        e.reset();
    for (auto& e : mPrerendEngines)
        e.reset();
    // If the front still points at one of these simulation engines it is detached first, so it
    // holds no pointer to an engine about to be destroyed.
    if (mpFluid) {
        for (auto& e : mFluidEngines)
            if (e && mpFluid->mpEngine == e.get())
                mpFluid->SetEngine(nullptr);
    }
    for (auto& e : mFluidEngines)
        e.reset();
}

// CPP is the fallback for every type other than SIMDMP.
std::unique_ptr<BrushOsmelPrerendEngine> BrushManagerOsmel::NewPrerendEngine(FluidEngineType::Enum type)
{
    if (type == FluidEngineType::SIMDMP)
        return std::make_unique<BrushOsmelPrerendEngineSimdMP>();
    return std::make_unique<BrushOsmelPrerendEngineCPP>();
}

bool BrushManagerOsmel::CreateEngines(FluidEngineType::Enum type)
{
    // Only CPP and SIMDMP are built; any other value fails here without touching state.
    if (type != FluidEngineType::CPP && type != FluidEngineType::SIMDMP) {
        std::cerr << "WARNING: " << "Not any suitable engine of type " << int(type) << std::endl;
        return false;
    }
    int const t = int(type);
    // A type is built once; a repeat call succeeds at once, so switching back reuses the old
    // engines with their state.
    if (mFluidEngines[t])
        return true;
    // The simulation engine takes the front's parameters, so a front must be set before any type
    // is created.
    if (!mpFluid) {
        std::cerr << "ERROR: " << "No wet-media front to create the engines for" << std::endl;
        return false;
    }
    bool const simd = type == FluidEngineType::SIMDMP;
    EngineSet s;
    if (simd)
        s.fluid = std::make_unique<FluidEngineSimdMP>(mWidth, mHeight, &mpFluid->mParams);
    else
        s.fluid = std::make_unique<FluidEngineCPP>(mWidth, mHeight, &mpFluid->mParams);
    // Init failures throw rather than return false; because s is local, the partial set is freed
    // during unwinding and the stored slots stay empty.
    if (!s.fluid->Init())
        throw FluidException(simd ? "Failed to initialize FluidEngineSimdMP" : "Failed to initialize FluidEngineCPP");
    // NewPrerendEngine is virtual, so a subclass may return null; that is treated like a failed
    // Init.
    s.prerend = NewPrerendEngine(type);
    if (!s.prerend || !s.prerend->Init())
        throw BrushOsmelEngineException(simd ? "Failed to create the Simd + OpenMP osmel brush prerend engine"
                                             : "Failed to create the C++ osmel brush prerend engine");
    if (simd)
        make_dab_engines<BrushOsmelPaintEngineSimdMP, BrushOsmelSmudgeEngineSimdMP, BrushOsmelEraserEngineSimdMP,
                         BrushOsmelBlendEngineSimdMP, BrushOsmelBlowEngineSimdMP, BrushOsmelWetEngineSimdMP,
                         BrushOsmelDryEngineSimdMP>(s);
    else
        make_dab_engines<BrushOsmelPaintEngineCPP, BrushOsmelSmudgeEngineCPP, BrushOsmelEraserEngineCPP,
                         BrushOsmelBlendEngineCPP, BrushOsmelBlowEngineCPP, BrushOsmelWetEngineCPP,
                         BrushOsmelDryEngineCPP>(s);

    // Nothing is stored until every engine of the type exists, so a failure leaves no half-built type.
    mFluidEngines[t] = std::move(s.fluid);
    mPrerendEngines[t] = std::move(s.prerend);
    for (int row = 0; row < kPaintRows; ++row)
        mPaintEngines[row][t] = std::move(s.paint[row]);
    mSmudgeEngines[t] = std::move(s.smudge);
    mEraserEngines[t] = std::move(s.eraser);
    mBlendEngines[t] = std::move(s.blend);
    mBlowEngines[t] = std::move(s.blow);
    mWetEngines[t] = std::move(s.wet);
    mDryEngines[t] = std::move(s.dry);
    return true;
}

// Both slots must already hold engines. Copying stops at the first engine that fails, and engines
// copied before it keep the new state. Eraser, blend, blow, wet and dry engines are not copied.
bool BrushManagerOsmel::CopyState(int from, int to)
{
    if (!mFluidEngines[to]->CopyStateFrom(*mFluidEngines[from]))
        return false;
    if (!mPrerendEngines[to]->CopyStateFrom(*mPrerendEngines[from]))
        return false;
    for (int row = 0; row < kPaintRows; ++row)
        if (!mPaintEngines[row][to]->CopyStateFrom(*mPaintEngines[row][from]))
            return false;
    return mSmudgeEngines[to]->CopyStateFrom(*mSmudgeEngines[from]);
}

bool BrushManagerOsmel::SetEngine(FluidEngineType::Enum type, bool copyState)
{
    // NONE becomes CPP, so after a success a real type is always current.
    if (type == FluidEngineType::NONE) {
        std::cerr << "WARNING: " << "Cannot set engine of type NONE, defaulting to C++ engine" << std::endl;
        type = FluidEngineType::CPP;
    }
    if (!CreateEngines(type)) {
        std::cerr << "ERROR: " << "Failed to create engine of type " << FluidEngineType::ToString(type) << std::endl;
        return false;
    }
    int const t = int(type);
    // Without a current type there is no state to carry; to the same type it is already there.
    if (copyState && mEngineType != FluidEngineType::NONE && mEngineType != type && !CopyState(int(mEngineType), t))
        return false;
    // The type is recorded only after creation and any copy have succeeded, so a failed switch
    // leaves the previous type current and bound.
    mEngineType = type;
    // The front changes engine before the brushes are rebound; without a front only the brushes
    // change.
    if (mpFluid)
        mpFluid->SetEngine(mFluidEngines[t].get());
    Bind(t);
    return true;
}

// Points each registered brush and its engine at each other and at this type's simulation and
// prerender engines. An id with no tool, or with a tool of another class, fails the dynamic_cast
// and keeps its old bindings.
void BrushManagerOsmel::Bind(int t)
{
    FluidEngine* fluid = mFluidEngines[t].get();
    BrushOsmelPrerendEngine* prerend = mPrerendEngines[t].get();
    auto common = [&](BrushOsmel* brush, BrushOsmelEngine_Base* engine) {
        engine->mpBrush = brush;
        brush->mpFluidEngine = fluid;
        brush->mpPrerendEngine = prerend;
    };
    // Paint rows map onto consecutive tool ids from WATERCOLOR: id WATERCOLOR + k uses
    // mPaintEngines[k].
    for (int id = int(ToolId::WATERCOLOR); id <= int(ToolId::WATERCOLOR) + kPaintRows - 1; ++id)
        if (auto* brush = dynamic_cast<BrushOsmelPaintInterface*>(GetTool(ToolId::Enum(id)))) {
            BrushOsmelPaintEngine* engine = mPaintEngines[id - int(ToolId::WATERCOLOR)][t].get();
            brush->mpPaintEngine = engine;
            common(brush, engine);
        }
    // Ids 14 to 19 are matched, one each and in this order, to the smudge, eraser, blend, blow,
    // wet and dry brush classes.
    if (auto* brush = dynamic_cast<BrushOsmelSmudge*>(GetTool(ToolId::Enum(14)))) {
        brush->mpEngine = mSmudgeEngines[t].get();
        common(brush, brush->mpEngine);
    }
    if (auto* brush = dynamic_cast<BrushOsmelEraser*>(GetTool(ToolId::Enum(15)))) {
        brush->mpEngine = mEraserEngines[t].get();
        common(brush, brush->mpEngine);
    }
    if (auto* brush = dynamic_cast<BrushOsmelBlend*>(GetTool(ToolId::Enum(16)))) {
        brush->mpEngine = mBlendEngines[t].get();
        common(brush, brush->mpEngine);
    }
    if (auto* brush = dynamic_cast<BrushOsmelBlow*>(GetTool(ToolId::Enum(17)))) {
        brush->mpEngine = mBlowEngines[t].get();
        common(brush, brush->mpEngine);
    }
    if (auto* brush = dynamic_cast<BrushOsmelWet*>(GetTool(ToolId::Enum(18)))) {
        brush->mpEngine = mWetEngines[t].get();
        common(brush, brush->mpEngine);
    }
    if (auto* brush = dynamic_cast<BrushOsmelDry*>(GetTool(ToolId::Enum(19)))) {
        brush->mpEngine = mDryEngines[t].get();
        common(brush, brush->mpEngine);
    }
}

// A type outside the arrays gives null instead of an out-of-bounds read; a type in range that was
// never created also gives null.
FluidEngine* BrushManagerOsmel::GetFluidEngine(FluidEngineType::Enum type) const
{
    int const t = int(type);
    return t >= 0 && t < kTypes ? mFluidEngines[t].get() : nullptr;
}

BrushOsmelPrerendEngine* BrushManagerOsmel::GetPrerendEngine(FluidEngineType::Enum type) const
{
    int const t = int(type);
    return t >= 0 && t < kTypes ? mPrerendEngines[t].get() : nullptr;
}

// The row is bounded by kPaintRows in the same way.
BrushOsmelPaintEngine* BrushManagerOsmel::GetPaintEngine(int row, FluidEngineType::Enum type) const
{
    int const t = int(type);
    return t >= 0 && t < kTypes && row >= 0 && row < kPaintRows ? mPaintEngines[row][t].get() : nullptr;
}

BrushOsmelSmudgeEngine* BrushManagerOsmel::GetSmudgeEngine(FluidEngineType::Enum type) const
{
    int const t = int(type);
    return t >= 0 && t < kTypes ? mSmudgeEngines[t].get() : nullptr;
}
