/*
 * Copies the state planes of one dab engine into another of the same kind, so the paint or smudge
 * state a brush has built up can move to a different engine. Each plane index is fetched from both
 * engines with its origin, copied as one block shifted by the origins, and released on both
 * engines.
 */
#include "common/painter/wetbrush/brush_osmel_engine.h"

#include "common/painter/wetbrush/brush_osmel_prerend_engine.h"

#include <algorithm>
#include <cstring>
#include <iostream>

namespace {

// Every state plane is one block of kPlaneCells floats; an origin moves where the block starts.
void copy_block(float* dst, int dx, int dy, float const* src, int sx, int sy)
{
    constexpr int64_t side = BrushOsmelPrerendEngine::kPlaneSide;
    // Flat start offsets of each origin, clamped at 0; with both origins at 0, n is kPlaneCells
    // and the whole plane is copied.
    int64_t const d = std::max<int64_t>(int64_t(dy) * side + dx, 0);
    int64_t const s = std::max<int64_t>(int64_t(sy) * side + sx, 0);
    int64_t const n = BrushOsmelPrerendEngine::kPlaneCells - std::max(d, s);
    if (n > 0)
        std::memmove(dst + d, src + s, size_t(n) * sizeof(float));
}

template <typename E> bool copy_state_planes(E& to, E& from, int count)
{
    for (int index = 0; index < count; ++index) {
        int tx = 0, ty = 0, fx = 0, fy = 0;
        float* dst = to.GetStatePlane(index, &tx, &ty);
        float* src = from.GetStatePlane(index, &fx, &fy);
        if (dst && src && dst != src)
            copy_block(dst, tx, ty, src, fx, fy);
        else if (!dst || !src)
            std::cerr << "WARNING: " << "Layer #" << index << " is NULL" << std::endl;
        // Release runs for every index, also when a plane was null, so each Get is paired with a
        // Release.
        to.ReleaseStatePlane(index, dst);
        from.ReleaseStatePlane(index, src);
    }
    // Missing planes are only reported; the result is always true.
    return true;
}

} // namespace

bool BrushOsmelPaintEngine::CopyStateFrom(BrushOsmelPaintEngine& other)
{
    return copy_state_planes(*this, other, 3);
}

bool BrushOsmelSmudgeEngine::CopyStateFrom(BrushOsmelSmudgeEngine& other)
{
    return copy_state_planes(*this, other, 15);
}
