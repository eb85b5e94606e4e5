/*
 * Implements the portable prerender engine, which owns six zero-filled planes allocated by Init.
 * If its default picture fails to load, it falls back to a flat texture of 1. The textured dab
 * reads the texture shifted by the stroke's offsets, or by a random offset for tool 13, and clamps
 * each product to 0..1. ClearDabBuffers zeroes the amount, water and dab planes and leaves the
 * texture and shape as they are.
 */
#include "common/painter/wetbrush/brush_osmel_prerend_engine_cpp.h"

#include "common/painter/base/random.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>

char const* const BrushOsmelPrerendEngineCPP::kDefaultTexture = ":/images/morvain/brush_texture_01.png";

namespace {
std::unique_ptr<float[]> new_plane()
{
    return std::unique_ptr<float[]>(new float[BrushOsmelPrerendEngine::kPlaneCells]());
}

float clamp_unit(float v)
{
    if (std::isnan(v))
        return 0.0f;
    return std::min(std::max(v, 0.0f), 1.0f);
}
} // namespace

BrushOsmelPrerendEngineCPP::~BrushOsmelPrerendEngineCPP() = default;

bool BrushOsmelPrerendEngineCPP::Init()
{
    BrushOsmelPrerendEngine::Init();
    mpAmount = new_plane();
    mpWater = new_plane();
    mpTexture = new_plane();
    mpShape = new_plane();
    mpSpare = new_plane();
    mpDab = new_plane();
    try {
        LoadTexture(kDefaultTexture);
    } catch (std::bad_alloc const&) {
        throw;
    } catch (std::exception const& e) {
        // Without its picture the brush paints untextured.
        std::cerr << "WARNING: " << e.what() << std::endl;
        std::fill(mpTexture.get(), mpTexture.get() + kPlaneCells, 1.0f);
    }
    return true;
}

void BrushOsmelPrerendEngineCPP::RenderShape(float radius, float hardness)
{
    RenderShapeInto(mpShape.get(), radius, hardness);
}

void BrushOsmelPrerendEngineCPP::RenderTexturedDab(float a, float b, int toolId)
{
    // n = trunc(radius + 1), so a radius of 2.5 covers a 7 x 7 square.
    int const n = int(a + 1.0f);
    int col = mOffsetX;
    int row = mOffsetY;
    if (toolId == 13) {
        // The airbrush sprays: every dab takes the texture from a new place.
        col = int(double(rand15()) * 0.0030517578 - 50.0);
        row = int(double(rand15()) * 0.0030517578 - 50.0);
    }
    float const* shape = mpShape.get();
    float const* texture = mpTexture.get();
    float* dab = mpDab.get();
    for (int dy = -n; dy <= n; ++dy)
        for (int dx = -n; dx <= n; ++dx) {
            // The offsets shift the texture read by whole cells; with both offsets 0, dab cell (0,
            // 0) reads texture cell (256, 256).
            float const t = texture[(dy + kPlaneCentre + row) * kTextureSide + dx + kPlaneCentre + col];
            dab[Index(dx, dy)] = clamp_unit(shape[Index(dx, dy)] * t * b);
        }
}

void BrushOsmelPrerendEngineCPP::RenderPlainDab(float a, float b)
{
    RenderPlainDabInto(mpDab.get(), mpShape.get(), a, b);
}

void BrushOsmelPrerendEngineCPP::ClearDabBuffers()
{
    for (float* plane : {mpAmount.get(), mpWater.get(), mpDab.get()})
        if (plane)
            std::fill(plane, plane + kPlaneCells, 0.0f);
}
