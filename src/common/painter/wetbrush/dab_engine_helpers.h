#pragma once

#include "common/painter/fluid/fluid_engine.h"
#include "common/painter/wetbrush/brush_osmel_prerend_engine.h"

#include <algorithm>
#include <memory>

// What the portable and the SIMD dab engines share: the dab plane's layout, the engine's planes
// and the opacity curve.
namespace dab_engine
{

constexpr int kCells = BrushOsmelPrerendEngine::kPlaneCells;

inline int dab_index(int dx, int dy)
{
    return BrushOsmelPrerendEngine::Index(dx, dy);
}

inline std::unique_ptr<float[]> new_plane()
{
    return std::unique_ptr<float[]>(new float[kCells]());
}

// The opacity after v steps of the shared curve (a value that is not a number counts as none).
inline float lut(float v)
{
    if (!(v >= 0.0f))
        return 0.0f;
    if (v >= float(FluidEngine::kCurveSize))
        return 1.0f;
    return FluidEngine::sAlphaCurve[int(v)];
}

inline float clamp01(float v)
{
    return std::min(std::max(v, 0.0f), 1.0f);
}

inline float* fplane(FluidEngine* e, FluidEngine_LayerType::Enum type, int access)
{
    return static_cast<float*>(e->GetLayer(type, access));
}

inline int* iplane(FluidEngine* e, FluidEngine_LayerType::Enum type, int access)
{
    return static_cast<int*>(e->GetLayer(type, access));
}

} // namespace dab_engine
