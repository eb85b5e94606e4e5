/*
 * Every pass reads and writes the engine's float planes through plane, and a brush colour buffer
 * of three channels indexed by P::Index of the offset from the dab centre. ReLoad blends the dab
 * colour into that buffer, PickUp mixes paint from the mid and density planes back into it, and
 * Deposit writes the buffer into the planes under the stamp. So what ReLoad and PickUp change is
 * what Deposit lays down.
 */
#pragma once

#include "common/painter/fluid/fluid_engine.h"
#include "common/painter/fluid/fluid_params.h"
#include "common/painter/wetbrush/brush_osmel_prerend_engine.h"

#include <algorithm>
#include <cmath>

// Plain one-cell-at-a-time loops of the SIMD paint dab's re-load, pick-up and deposit passes on
// one thread, in the order of their rules: what the vectorised and parallel passes are held to.
namespace paint_dab_simd_reference {

using LT = FluidEngine_LayerType;
using P = BrushOsmelPrerendEngine;

// The alpha is truncated to an index into sAlphaCurve, so 2.7 reads entry 2. NaN and negative
// values fail the first test and give 0, and values at or past kCurveSize give 1.
inline float lut(float v)
{
    if (!(v >= 0.0f))
        return 0.0f;
    if (v >= float(FluidEngine::kCurveSize))
        return 1.0f;
    return FluidEngine::sAlphaCurve[int(v)];
}

inline float* plane(FluidEngine& e, LT::Enum t)
{
    return static_cast<float*>(e.GetLayer(t, 2));
}

struct Dab
{
    int x, y;
    float radius;
    float colour[3];
    float mixRatio, pickRatio, opacity, addWater, midRatio;
};

// The square reaches int(radius) on each side of the centre, so a radius of 5.9 gives an 11 × 11
// box before ClampRectToGrid trims it to the grid.
inline BoundingBox<int> box_of(FluidEngine const& e, Dab const& d)
{
    int const r = int(d.radius);
    BoundingBox<int> b(d.x - r, d.y - r, d.x + r, d.y + r);
    e.ClampRectToGrid(b.x0, b.y0, b.x1, b.y1);
    return b;
}

inline void ReLoad(float* const colour[3], Dab const& d)
{
    if (!(d.pickRatio > 0.0f && d.mixRatio < 1.0f))
        return;
    int const r = int(d.radius);
    // The column span is widened to whole groups of four. For r = 5, r4 is 8 and end is -8 + (13 /
    // 4 + 1) * 4 = 8, so dx runs from -8 to 7: 16 columns covering -5 to 5.
    int const r4 = (r + 3) / 4 * 4;
    int const end = -r4 + ((r + r4) / 4 + 1) * 4;
    for (int c = 0; c < 3; ++c)
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r4; dx < end; ++dx) {
                float& v = colour[c][P::Index(dx, dy)];
                v = v * (1.0f - d.pickRatio) + d.colour[c] * d.pickRatio;
            }
}

inline void PickUp(FluidEngine& e, float* const colour[3], Dab const& d)
{
    if (!(d.mixRatio < 1.0f))
        return;
    // The mid planes weigh in only when the params' mBrushFlag is set; otherwise wM is 0 and only
    // density paint is picked up.
    float const midRatio = e.mpParams->mBrushFlag ? d.midRatio : 0.0f;
    BoundingBox<int> const b = box_of(e, d);
    LT::Enum const m[3] = {LT::LayerMidR, LT::LayerMidG, LT::LayerMidB};
    LT::Enum const s[3] = {LT::LayerDensR, LT::LayerDensG, LT::LayerDensB};
    float const* midA = plane(e, LT::LayerMidA);
    float const* densA = plane(e, LT::LayerDensA);
    for (int cy = b.y0; cy <= b.y1; ++cy)
        for (int cx = d.x + (b.x0 - d.x) / 4 * 4; cx <= b.x1; ++cx) {
            int64_t const i = int64_t(cy) * e.mGridWidth + cx;
            int const o = P::Index(cx - d.x, cy - d.y);
            float const wM = midRatio * lut(midA[i]);
            float const wD = lut(densA[i]);
            // The small constant keeps we above zero, so the division below stays finite when a
            // cell holds no paint.
            float const we = wM + wD + 0.000001f;
            // The share of the buffer that is kept. For mixRatio 0.5 and we 0.4, keep = 0.5 + 0.5
            // × 0.6 = 0.8. Once the weights reach 1, keep falls to mixRatio.
            float const keep = d.mixRatio + (1.0f - d.mixRatio) * (1.0f - std::min(we, 1.0f));
            for (int c = 0; c < 3; ++c) {
                float const picked = (plane(e, m[c])[i] * wM + plane(e, s[c])[i] * wD) / we;
                colour[c][o] = colour[c][o] * keep + picked * (1.0f - keep);
            }
        }
}

inline void Deposit(FluidEngine& e, float const* stamp, float* const colour[3], Dab const& d)
{
    FluidParams const* fp = e.mpParams;
    BoundingBox<int> const b = box_of(e, d);
    float* densA = plane(e, LT::LayerDensA);
    float* midA = plane(e, LT::LayerMidA);
    float* mass = plane(e, LT::LayerMass);
    float* flow = plane(e, LT::LayerFlow);
    float const* paper = plane(e, LT::LayerPaper);
    float* dens[3] = {plane(e, LT::LayerDensR), plane(e, LT::LayerDensG), plane(e, LT::LayerDensB)};
    float* mid[3] = {plane(e, LT::LayerMidR), plane(e, LT::LayerMidG), plane(e, LT::LayerMidB)};
    // The change map is an int plane. Each visited cell is marked before any skip, so cells left
    // by the continue are marked too.
    auto* change = static_cast<int*>(e.GetLayer(LT::LayerChangeMap, 1));
    auto inverse = [](float v) {
        // The index is int(3000 × v) clamped to the curve, so v = 0.5 reads entry 1500 when the
        // curve is that long.
        return FluidEngine::sAlphaCurveInverse[std::max(std::min(int(3000.0f * v), FluidEngine::kCurveSize - 1), 0)];
    };
    for (int cy = b.y0; cy <= b.y1; ++cy)
        for (int cx = std::max(b.x0 / 4 * 4, e.mBorderLeft); cx <= b.x1; ++cx) {
            int64_t const i = int64_t(cy) * e.mGridWidth + cx;
            int const o = P::Index(cx - d.x, cy - d.y);
            change[i] = 1;
            float const s = cx < b.x0 ? 0.0f : stamp[o]; // the rounded-back columns lie outside the dab
            // The paper value shapes the deposit only where the cell's mid plus density alpha is
            // below a tenth of plasterLimit; elsewhere the term is 0.5.
            float const term = fp->plasterLimit * 0.1f > midA[i] + densA[i] ? paper[i] : 0.5f;
            float const ev = s - term * fp->structToBrush;
            // bb is the brush coverage: ev capped at 1 and scaled by opacity, or 0 where the
            // paper's term outweighs the stamp.
            float const bb = ev > 0.0f ? std::min(ev, 1.0f) * d.opacity : 0.0f;
            // Cells already holding density paint, or touched by a wet dab, take paint into the
            // density planes; the others take it into the mid planes, and only when bb > 0.
            if (densA[i] > 0.0f || d.addWater > 0.0f) {
                if (!(ev > 0.0f && bb > 0.0f))
                    continue;
                if (densA[i] > 0.0f) {
                    // The new colour is weighted by bb and the old one by its curve alpha times (1
                    // − bb).
                    float const l = lut(densA[i]) * (1.0f - bb);
                    densA[i] += inverse(bb);
                    for (int c = 0; c < 3; ++c)
                        dens[c][i] = (colour[c][o] * bb + dens[c][i] * l) / (l + bb);
                } else {
                    densA[i] = inverse(bb);
                    for (int c = 0; c < 3; ++c)
                        dens[c][i] = colour[c][o];
                }
                mass[i] = std::min(mass[i] + s * d.addWater, fp->massMax);
                if (d.addWater > 0.0f) {
                    // For mass 10 and term 0.5, q = 1 + 1 − 0.1 = 1.9. Over a flow of 0 this gives
                    // trunc(1.9) = 1.
                    double const q = double(mass[i]) * 0.1 + 1.0 - 0.2 * double(term);
                    float f = flow[i];
                    if (q > double(f))
                        f = float(std::trunc(q));
                    if (f < 0.0f)
                        f = 0.0f;
                    else if (f >= 2.0f)
                        f = 1.0f;
                    // The paper height sets a floor: a flow below h is raised to trunc(h).
                    float const h = term * fp->mPaperHeightScale + fp->mPaperHeightOffset;
                    if (f < h)
                        f = std::trunc(h);
                    flow[i] = f;
                }
            } else if (bb > 0.0f) {
                if (midA[i] > 0.0f) {
                    float const l = lut(midA[i]) * (1.0f - bb);
                    midA[i] += inverse(bb);
                    for (int c = 0; c < 3; ++c)
                        mid[c][i] = (colour[c][o] * bb + mid[c][i] * l) / (l + bb);
                } else {
                    midA[i] = inverse(bb);
                    for (int c = 0; c < 3; ++c)
                        mid[c][i] = colour[c][o];
                }
            }
        }
}

} // namespace paint_dab_simd_reference
