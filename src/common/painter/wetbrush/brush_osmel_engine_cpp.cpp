/*
 * CPU versions of the dry, wet, eraser, blend, blow, smudge and paint dab engines. Each Draw reads
 * a plane the prerender engine prepared, indexed through dab_index by offset from the dab centre,
 * walks the grid cells of a square around the dab clamped to the canvas, and rewrites the fluid
 * engine's mass, flow, velocity, density and mid planes there while flagging cells in the change
 * map and growing the stroke box. Dry, wet, eraser, blow and smudge store their radius with
 * set_offsets; blend and paint take their square from the offsets the fluid engine already holds.
 * Smudge and paint keep their own dab-sized planes between dabs.
 */
#include "common/painter/wetbrush/brush_osmel_engine_cpp.h"

#include "common/painter/fluid/fluid_engine.h"
#include "common/painter/fluid/fluid_params.h"
#include "common/painter/wetbrush/brush_osmel_tools.h"
#include "common/painter/wetbrush/brush_osmel_paint_interface.h"
#include "common/painter/wetbrush/dab_engine_helpers.h"
#include "common/painter/wetbrush/brush_osmel_prerend_engine.h"
#include "common/painter/wetbrush/mouse_pos_buffer.h"

#include <algorithm>
#include <cmath>

using Plane = FluidEngine_LayerType;

namespace {

using namespace dab_engine;

// Grows the stroke box side by side, outwards only.
void grow_stroke_box(FluidEngine* e, BoundingBox<int> const& box)
{
    BoundingBox<int>& s = e->mStrokeBox;
    s.x0 = std::min(s.x0, box.x0);
    s.y0 = std::min(s.y0, box.y0);
    s.x1 = std::max(s.x1, box.x1);
    s.y1 = std::max(s.y1, box.y1);
}

// The square of radius r around (x, y), clamped to the canvas.
BoundingBox<int> dab_box(FluidEngine const* e, int x, int y, int r)
{
    BoundingBox<int> const& c = e->mCanvasBox;
    return BoundingBox<int>(std::max(x - r, c.x0), std::max(y - r, c.y0), std::min(x + r, c.x1),
                            std::min(y + r, c.y1));
}

// The engine's dab offsets placed around (x, y), clamped to the canvas.
BoundingBox<int> offsets_box(FluidEngine const* e, int x, int y)
{
    BoundingBox<int> const& c = e->mCanvasBox;
    int const* o = e->mDabOffsets;
    return BoundingBox<int>(std::max(x + o[0], c.x0), std::max(y + o[2], c.y0), std::min(x + o[1], c.x1),
                            std::min(y + o[3], c.y1));
}

// Stores a square of half-side r as the fluid engine's dab offsets in the order x min, x max, y
// min, y max, the order offsets_box and the paint engine's reload read them back in.
void set_offsets(FluidEngine* e, int r)
{
    e->mDabOffsets[0] = -r;
    e->mDabOffsets[1] = r;
    e->mDabOffsets[2] = -r;
    e->mDabOffsets[3] = r;
}

// Visits the box row by row with both bounds inclusive; an inverted box, as offsets_box gives for
// a dab wholly off the canvas, visits nothing.
template <typename F> void for_cells(BoundingBox<int> const& box, F&& f)
{
    for (int cy = box.y0; cy <= box.y1; ++cy)
        for (int cx = box.x0; cx <= box.x1; ++cx)
            f(cx, cy);
}

} // namespace

// ---- dry ------------------------------------------------------------------------------------

void BrushOsmelDryEngineCPP::Draw(int x, int y, ColorAucPremultiplied, MousePosBuffer const&, float opacity,
                                  float radius)
{
    // Dries the dab: every cell of the square is flagged as changed, and where the stamp is
    // positive its mass shrinks by the factor 1 - s * 0.02 * opacity, never below 0.00001.
    // Example: stamp 1 and opacity 1 keep 98% of the mass each dab.
    FluidEngine* e = mpFluidEngine;
    float const* stamp = mpPrerendEngine->GetDabPlane();
    float* mass = fplane(e, Plane::LayerMass, 2);
    int* flow = iplane(e, Plane::LayerFlow, 2);
    int* change = iplane(e, Plane::LayerChangeMap, 1);
    int const r = int(radius);
    set_offsets(e, r);
    BoundingBox<int> const box = dab_box(e, x, y, r);
    grow_stroke_box(e, box);
    int const gw = e->mGridWidth;
    float const k = 0.02f * opacity;
    for_cells(box, [&](int cx, int cy) {
        int64_t const i = int64_t(cy) * gw + cx;
        change[i] = 1;
        float const s = stamp[dab_index(cx - x, cy - y)];
        if (s > 0.0f) {
            float m = mass[i] * (1.0f - s * k);
            if (m < 0.00001f)
                m = 0.00001f;
            mass[i] = m;
            // Once mass falls under 0.01 the flow drops by at least 1 per dab and stops at 0; with
            // s 1 and opacity 1, s * k * 2.55 is about 0.05, so the step is the minimum of 1.
            if (m < 0.01f)
                flow[i] = std::max(0, flow[i] - std::max(1, int(s * k * 2.55f)));
        }
    });
}

// ---- wet ------------------------------------------------------------------------------------

void BrushOsmelWetEngineCPP::Draw(int x, int y, ColorAucPremultiplied, MousePosBuffer const&, float water,
                                  float radius)
{
    // Wets the dab: mass rises by stamp times water up to massMax, and flow only ever rises, to
    // the stamp times 255 weighted by a paper term.
    FluidEngine* e = mpFluidEngine;
    float const* stamp = mpPrerendEngine->GetDabPlane();
    float* mass = fplane(e, Plane::LayerMass, 2);
    int* flow = iplane(e, Plane::LayerFlow, 2);
    int* change = iplane(e, Plane::LayerChangeMap, 1);
    float const* paper = fplane(e, Plane::LayerPaper, 0);
    int const r = int(radius);
    set_offsets(e, r);
    BoundingBox<int> const box = dab_box(e, x, y, r);
    grow_stroke_box(e, box);
    int const gw = e->mGridWidth;
    float const massMax = e->mpParams->massMax;
    for_cells(box, [&](int cx, int cy) {
        int64_t const i = int64_t(cy) * gw + cx;
        change[i] = 1;
        float const s = stamp[dab_index(cx - x, cy - y)];
        if (s > 0.0f) {
            mass[i] = std::min(mass[i] + s * water, massMax);
            // The paper term is 2 * (1 - paper) clamped to 0..1: paper 0.75 gives 0.5, so a full
            // stamp lifts flow to 127; paper at or below 0.5 gives 1 and paper 1 gives 0.
            double const p = std::min(std::max(2.0 * (1.0 - double(paper[i])), 0.0), 1.0);
            flow[i] = std::max(flow[i], int(double(s * 255.0f) * p));
        }
    });
}

// ---- eraser ---------------------------------------------------------------------------------

void BrushOsmelEraserEngineCPP::Draw(int x, int y, MousePosBuffer const&, float opacity, float radius)
{
    // Lifts paint from the dab: the density and mid alphas, and the mass under density, are scaled
    // by f, which loses at most 3% per dab.
    FluidEngine* e = mpFluidEngine;
    float const* stamp = mpPrerendEngine->GetDabPlane();
    float* mass = fplane(e, Plane::LayerMass, 2);
    float* densA = fplane(e, Plane::LayerDensA, 2);
    float* midA = fplane(e, Plane::LayerMidA, 2);
    int* change = iplane(e, Plane::LayerChangeMap, 1);
    float const* paper = fplane(e, Plane::LayerPaper, 0);
    int const r = int(radius);
    set_offsets(e, r);
    BoundingBox<int> const box = dab_box(e, x, y, r);
    grow_stroke_box(e, box);
    int const gw = e->mGridWidth;
    FluidParams const* fp = e->mpParams;
    // q adds a paper-dependent term that grows as opacity falls; at opacity 1 it is 0 and only the
    // stamp sets the loss.
    float const q = fp->structToBrush * (1.0f - opacity);
    for_cells(box, [&](int cx, int cy) {
        int64_t const i = int64_t(cy) * gw + cx;
        float const a = densA[i];
        float const m = midA[i];
        float const s = stamp[dab_index(cx - x, cy - y)];
        change[i] = 1;
        // Where the plaster limit exceeds mid plus density alpha the paper value enters, else the
        // fixed 0.5, which with the 0.6 offset lowers the stamp by q * 0.1.
        float const paperTerm = fp->plasterPaintLimit > m + a ? paper[i] : 0.5f;
        float const ev = s + q * (paperTerm - 0.6f);
        // With ev 1, f is 0.97.
        float const f = 1.0f - 0.03f * clamp01(ev);
        if (a > 0.0f) {
            float const na = a * f;
            // Alphas that fall under 1 snap to 0, so repeated erasing ends at empty cells instead
            // of ever smaller values.
            densA[i] = na < 1.0f ? 0.0f : na;
            // Mass is scaled only where density was present, and kept at or above 0.00001.
            mass[i] = std::max(mass[i] * f, 0.00001f);
        }
        if (m > 0.0f) {
            float const nm = m * f;
            midA[i] = nm < 1.0f ? 0.0f : nm;
        }
    });
}

// ---- blend ----------------------------------------------------------------------------------

void BrushOsmelBlendEngineCPP::Draw(int x, int y, MousePosBuffer const&, float, float)
{
    // Evens out the paint under the amount stamp: a first pass averages mass, flow, alphas and
    // alpha-weighted colours over stamped cells, then two passes pull each cell towards those
    // means in proportion to its stamp. The strength and radius arguments are ignored; the square
    // comes from the stored offsets.
    FluidEngine* e = mpFluidEngine;
    float const* stamp = mpPrerendEngine->GetAmountPlane();
    float* mass = fplane(e, Plane::LayerMass, 2);
    int* flow = iplane(e, Plane::LayerFlow, 2);
    int* change = iplane(e, Plane::LayerChangeMap, 1);
    float* dens[4] = {fplane(e, Plane::LayerDensR, 2), fplane(e, Plane::LayerDensG, 2),
                      fplane(e, Plane::LayerDensB, 2), fplane(e, Plane::LayerDensA, 2)};
    float* mid[4] = {fplane(e, Plane::LayerMidR, 2), fplane(e, Plane::LayerMidG, 2), fplane(e, Plane::LayerMidB, 2),
                     fplane(e, Plane::LayerMidA, 2)};
    BoundingBox<int> const box = offsets_box(e, x, y);
    grow_stroke_box(e, box);
    int const gw = e->mGridWidth;

    int n = 0;
    float sumMass = 0, sumFlow = 0, sumA = 0, sumM = 0;
    float sumD[3] = {0, 0, 0}, sumMid[3] = {0, 0, 0};
    // Only cells with a positive stamp are counted and flagged; colours are summed weighted by
    // their own alpha, so thin paint counts less towards the mean colour.
    for_cells(box, [&](int cx, int cy) {
        if (!(stamp[dab_index(cx - x, cy - y)] > 0.0f))
            return;
        int64_t const i = int64_t(cy) * gw + cx;
        change[i] = 1;
        ++n;
        sumMass += mass[i];
        sumFlow += float(flow[i]);
        float const a = dens[3][i];
        sumA += a;
        float const m = mid[3][i];
        sumM += m;
        for (int c = 0; c < 3; ++c) {
            sumD[c] += dens[c][i] * a;
            sumMid[c] += mid[c][i] * m;
        }
    });
    float meanMass = 0, meanFlow = 0, meanDens = 0, meanMid = 0;
    float colD[3] = {0, 0, 0}, colM[3] = {0, 0, 0};
    if (n > 0) {
        meanMass = sumMass / float(n);
        meanFlow = sumFlow / float(n);
        if (sumA > 0.0f) {
            // Example: two cells with density alpha 1 and 3 and red 1 and 0 give a mean red of
            // 0.25 and a mean alpha of 2.
            for (int c = 0; c < 3; ++c)
                colD[c] = sumD[c] / sumA;
            meanDens = sumA / float(n);
        }
        if (sumM > 0.0f) {
            for (int c = 0; c < 3; ++c)
                colM[c] = sumMid[c] / sumM;
            meanMid = sumM / float(n);
        }
    }
    // Without mBrushFlag the mid layer's mean alpha is taken as 0 before the mid pass decides
    // whether to run.
    if (!e->mpParams->mBrushFlag)
        meanMid = 0.0f;

    float const cD = lut(meanDens);
    // Density pass, run only when the mean density weighs anything; mass is blended towards its
    // mean inside it, so mass stays as is when it does not run.
    if (cD > 0.0f)
        for_cells(box, [&](int cx, int cy) {
            int64_t const i = int64_t(cy) * gw + cx;
            float const ev = clamp01(stamp[dab_index(cx - x, cy - y)]);
            float const h = 1.0f - ev;
            float const o = dens[3][i];
            float d = lut(o);
            // A cell without density takes the mean colour outright; otherwise its colour is a
            // weighted average of the mean colour (weight j) and its own (weight d lessened by j).
            if (d <= 0.0f) {
                dens[3][i] = meanDens * ev;
                for (int c = 0; c < 3; ++c)
                    dens[c][i] = colD[c];
            } else {
                dens[3][i] = o * h + meanDens * ev;
                float const j = cD * ev;
                d = d * (1.0f - j);
                for (int c = 0; c < 3; ++c)
                    dens[c][i] = (colD[c] * j + dens[c][i] * d) / (d + j);
            }
            mass[i] = h * mass[i] + ev * meanMass;
        });
    float const fM = lut(meanMid);
    // Mid pass, same scheme as the density pass; flow is blended towards its mean here, rounded to
    // nearest, so flow only changes when this pass runs.
    if (fM > 0.0f)
        for_cells(box, [&](int cx, int cy) {
            int64_t const i = int64_t(cy) * gw + cx;
            float const ev = clamp01(stamp[dab_index(cx - x, cy - y)]);
            float const h = 1.0f - ev;
            float const p = mid[3][i];
            float const v = lut(p);
            float const k = fM * ev;
            float const l = (1.0f - k) * v;
            if (l > 0.0f) {
                mid[3][i] = p * h + meanMid * ev;
                for (int c = 0; c < 3; ++c)
                    mid[c][i] = (colM[c] * k + mid[c][i] * l) / (l + k);
            } else {
                mid[3][i] = meanMid * ev;
                for (int c = 0; c < 3; ++c)
                    mid[c][i] = colM[c];
            }
            flow[i] = int(double(h * float(flow[i])) + double(ev * meanFlow) + 0.5);
        });
}

// ---- blow -----------------------------------------------------------------------------------

BrushOsmelBlowEngineCPP::BrushOsmelBlowEngineCPP(FluidEngine* fluid, BrushOsmelPrerendEngine* prerend)
    : BrushOsmelBlowEngine(fluid, prerend)
    , mpFlowBuffer(new_plane())
{}

// Blows wet paint along the pointer movement: where the stamp meets a cell with mass, its velocity
// gets the clamped movement times the stamp and its flow is reset from the paper; then each
// stamped cell's flow is mixed with the flow at the cell one movement back. Does nothing unless
// the brush is a BrushOsmelBlow.
void BrushOsmelBlowEngineCPP::Draw(int x, int y, int prevX, int prevY, MousePosBuffer const&, float strength,
                                   float radius)
{
    auto* brush = dynamic_cast<BrushOsmelBlow*>(mpBrush);
    if (!brush)
        return;
    FluidEngine* e = mpFluidEngine;
    float const limit = brush->ReadMaxLimit();
    float const* stamp = mpPrerendEngine->GetDabPlane();
    float* u = fplane(e, Plane::LayerU, 2);
    float* v = fplane(e, Plane::LayerV, 2);
    float const* mass = fplane(e, Plane::LayerMass, 0);
    int* flow = iplane(e, Plane::LayerFlow, 2);
    int* change = iplane(e, Plane::LayerChangeMap, 1);
    float const* paper = fplane(e, Plane::LayerPaper, 0);
    int const r = int(radius);
    set_offsets(e, r);
    BoundingBox<int> const box = dab_box(e, x, y, r);
    grow_stroke_box(e, box);
    int const gw = e->mGridWidth;
    int const flowMax = e->mpParams->flowMax;
    // A push towards smaller coordinates may be twice as strong as one towards larger ones.
    float const vx = std::min(std::max(float(x - prevX), -limit), 0.5f * limit);
    float const vy = std::min(std::max(float(y - prevY), -limit), 0.5f * limit);
    // Fixed-point weights out of 256 for the source cell and the cell itself; strength 0.05 gives
    // 127 for both.
    int const wSource = int(strength * 10.0f * 255.0f);
    int const wHere = int(255.0f * (1.0f - strength * 10.0f));
    float* buffer = mpFlowBuffer.get();
    // In order: a source cell may already have been written by this pass.
    for_cells(box, [&](int cx, int cy) {
        int const sx = cx - x + prevX;
        int const sy = cy - y + prevY;
        // A source outside 1..mWidth, 1..mHeight skips the cell, which is then neither flagged nor
        // buffered.
        if (sx < 1 || sx > e->mWidth || sy < 1 || sy > e->mHeight)
            return;
        int64_t const i = int64_t(cy) * gw + cx;
        int const o = dab_index(cx - x, cy - y);
        change[i] = 1;
        float const a = std::min(stamp[o] * strength, 1.0f);
        int f;
        if (a > 0.0f && mass[i] > 0.0f) {
            u[i] += vx * a;
            v[i] += vy * a;
            // Flow from paper: (1 - paper) * 510 up to flowMax, so paper 0.5 gives 255.
            f = std::min(int((1.0 - double(paper[i])) * 510.0), flowMax);
            flow[i] = f;
        } else {
            f = flow[i];
        }
        // Example: weights 127 and 127, source flow 200 and own flow 100 give (25400 + 12700 +
        // 128) >> 8 = 149; the max with f keeps this mix from lowering flow.
        int const g = (wSource * flow[int64_t(sy) * gw + sx] + wHere * f + 128) >> 8;
        buffer[o] = float(std::max(g, f));
    });
    // Written back in a second pass only where the stamp is positive; cells outside the stamp keep
    // their flow.
    for_cells(box, [&](int cx, int cy) {
        int const o = dab_index(cx - x, cy - y);
        if (stamp[o] > 0.0f)
            flow[int64_t(cy) * gw + cx] = int(buffer[o]);
    });
}

// ---- smudge ---------------------------------------------------------------------------------

BrushOsmelSmudgeEngineCPP::BrushOsmelSmudgeEngineCPP(FluidEngine* fluid, BrushOsmelPrerendEngine* prerend)
    : BrushOsmelSmudgeEngine(fluid, prerend)
{
    // Allocates each state plane up front; Draw and GetStatePlane only hand out raw pointers into
    // them.
    for (auto& p : mpPlanes)
        p = new_plane();
}

float* BrushOsmelSmudgeEngineCPP::GetStatePlane(int index, int* originX, int* originY)
{
    if (originX)
        *originX = 0;
    if (originY)
        *originY = 0;
    // State indices 0..10 map to planes of the same number and index 15 to plane 11; other indices
    // answer null, which CopyStateFrom reports.
    if (index >= 0 && index <= 10)
        return mpPlanes[size_t(index)].get();
    if (index == 15)
        return mpPlanes[11].get();
    return nullptr;
}

void BrushOsmelSmudgeEngineCPP::ResetState()
{
    // Clears planes 0..10 only; plane 11 keeps its contents.
    for (int i = 0; i <= 10; ++i)
        std::fill(mpPlanes[size_t(i)].get(), mpPlanes[size_t(i)].get() + kCells, 0.0f);
}

// Carries paint forward: density, mid, mass and flow are picked from the square around the
// previous position into the engine's planes at the same offsets, then laid over the square around
// the current position in proportion to the stamp. Opacity, firstDab, midRatio and blendVolume are
// ignored.
void BrushOsmelSmudgeEngineCPP::Draw(int x, int y, int prevX, int prevY, float, float radius, bool, float, float)
{
    FluidEngine* e = mpFluidEngine;
    float const* stamp = mpPrerendEngine->GetDabPlane();
    float* mass = fplane(e, Plane::LayerMass, 2);
    int* flow = iplane(e, Plane::LayerFlow, 2);
    int* change = iplane(e, Plane::LayerChangeMap, 1);
    float* dens[4] = {fplane(e, Plane::LayerDensA, 2), fplane(e, Plane::LayerDensR, 2),
                      fplane(e, Plane::LayerDensG, 2), fplane(e, Plane::LayerDensB, 2)};
    float* mid[4] = {fplane(e, Plane::LayerMidA, 2), fplane(e, Plane::LayerMidR, 2), fplane(e, Plane::LayerMidG, 2),
                     fplane(e, Plane::LayerMidB, 2)};
    // Unlike blend, the alpha plane comes first here: P[1..4] hold density alpha, red, green,
    // blue, P[5..8] the same for mid, P[9] mass and P[10] flow.
    float* P[11];
    for (int i = 0; i < 11; ++i)
        P[i] = mpPlanes[size_t(i)].get();
    int const r = int(radius);
    set_offsets(e, r);
    // Picked planes are cleared over the whole dab square first, so offsets where the previous
    // square was cut by the canvas read as nothing picked.
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            int const o = dab_index(dx, dy);
            P[1][o] = P[5][o] = P[9][o] = P[10][o] = 0.0f;
        }
    int const gw = e->mGridWidth;
    bool pickedDens = false, pickedMid = false;
    for_cells(dab_box(e, prevX, prevY, r), [&](int cx, int cy) {
        int64_t const i = int64_t(cy) * gw + cx;
        int const o = dab_index(cx - prevX, cy - prevY);
        if (dens[0][i] > 0.0f) {
            for (int c = 0; c < 4; ++c)
                P[1 + c][o] = dens[c][i];
            pickedDens = true;
        }
        // Mass alone also counts as picked density, so the density pass runs to move mass even
        // where no density alpha was found.
        if (mass[i] > 0.0f) {
            P[9][o] = mass[i];
            pickedDens = true;
        }
        P[10][o] = float(flow[i]);
        if (mid[0][i] > 0.0f) {
            for (int c = 0; c < 4; ++c)
                P[5 + c][o] = mid[c][i];
            pickedMid = true;
        }
    });
    BoundingBox<int> const box = dab_box(e, x, y, r);
    grow_stroke_box(e, box);
    if (!e->mpParams->mBrushFlag)
        pickedMid = false;
    // Nothing picked: the dab neither changes nor flags any cell, though the stroke box has
    // already grown.
    if (!pickedDens && !pickedMid)
        return;
    if (pickedDens)
        for_cells(box, [&](int cx, int cy) {
            int64_t const i = int64_t(cy) * gw + cx;
            int const o = dab_index(cx - x, cy - y);
            change[i] = 1;
            // The 0.995 factor keeps at least 0.5% of the cell's own value even under a full
            // stamp.
            float const p = 0.995f * stamp[o];
            float const q = P[1][o];
            if (q > 0.0f) {
                float const r1 = lut(q);
                float const a = dens[0][i];
                float const u = lut(a);
                if (u <= 0.0f) {
                    dens[0][i] = q * p;
                    for (int c = 1; c < 4; ++c)
                        dens[c][i] = P[1 + c][o];
                } else {
                    dens[0][i] = a * (1.0f - p) + q * p;
                    float const w = r1 * p;
                    float const v = (1.0f - w) * u;
                    for (int c = 1; c < 4; ++c)
                        dens[c][i] = (P[1 + c][o] * w + dens[c][i] * v) / (v + w);
                }
            }
            // Mass is blended for every cell in the square; where nothing was picked P[9] is 0, so
            // mass is pulled towards 0 by p.
            mass[i] = p * P[9][o] + (1.0f - p) * mass[i];
        });
    if (pickedMid)
        for_cells(box, [&](int cx, int cy) {
            int64_t const i = int64_t(cy) * gw + cx;
            int const o = dab_index(cx - x, cy - y);
            change[i] = 1;
            float p = 0.995f * stamp[o];
            float const keep = 1.0f - p;
            float const om = P[5][o];
            int const F = flow[i];
            if (om > 0.0f) {
                float const s = lut(om) * p;
                float const m = mid[0][i];
                float const v = lut(m) * (1.0f - s);
                if (v > 0.0f) {
                    float w;
                    // Thin picked mid paint on a flowing cell is laid down more weakly: p becomes
                    // p * (100 - om) * 0.003, so p 0.995 with om 50 gives about 0.149.
                    if (om < 100.0f && F > 0) {
                        p = float(double(p) * double(100.0f - om) * 0.003);
                        w = 1.0f - p;
                    } else {
                        w = keep;
                    }
                    mid[0][i] = m * w + om * p;
                    for (int c = 1; c < 4; ++c)
                        mid[c][i] = (P[5 + c][o] * s + mid[c][i] * v) / (v + s);
                } else {
                    mid[0][i] = om * p;
                    for (int c = 1; c < 4; ++c)
                        mid[c][i] = P[5 + c][o];
                }
            }
            // Flow blends the picked flow by p, possibly reduced above, and the cell's own flow by
            // keep, taken from the unreduced p, rounded to nearest.
            flow[i] = int(double(p * P[10][o]) + double(float(F) * keep) + 0.5);
        });
}

// ---- paint ----------------------------------------------------------------------------------

namespace {
// Per-tool paint behaviour: mixing picks up canvas paint, reduce lets density past the cap shrink
// by the cap loss, drag pulls from the matching cell at the previous dab, cap bounds the alpha
// growth and dragBase scales the drag.
struct PaintRule
{
    bool mixing;
    bool density; // deposits into density, else into the mid layer
    bool reduce;
    bool drag;
    float cap;
    float dragBase;
};

// Tools 7 to 12 have their own rows; any other id takes the default, which deposits into density
// without mixing, reduction or drag.
PaintRule paint_rule(int tool)
{
    switch (tool) {
    case 7: return {true, true, true, true, 2000.0f, 0.3f};
    case 8: return {true, true, true, true, 3000.0f, 0.3f};
    case 9: return {false, true, true, false, 1500.0f, 0.3f};
    case 10: return {false, false, false, false, 1500.0f, 0.3f};
    case 11: return {false, true, false, true, 3000.0f, 0.015f};
    case 12: return {false, false, false, false, 1500.0f, 0.3f};
    default: return {false, true, false, false, 2000.0f, 0.3f};
    }
}
} // namespace

BrushOsmelPaintEngineCPP::BrushOsmelPaintEngineCPP(FluidEngine* fluid, BrushOsmelPrerendEngine* prerend)
    : BrushOsmelPaintEngine(fluid, prerend)
    , mpColorR(new_plane())
    , mpColorG(new_plane())
    , mpColorB(new_plane())
{}

float* BrushOsmelPaintEngineCPP::GetStatePlane(int index, int* originX, int* originY)
{
    if (originX)
        *originX = 0;
    if (originY)
        *originY = 0;
    switch (index) {
    case 0: return mpColorR.get();
    case 1: return mpColorG.get();
    case 2: return mpColorB.get();
    default: return nullptr;
    }
}

void BrushOsmelPaintEngineCPP::Draw(int x, int y, ColorAucPremultiplied color, MousePosBuffer const& path,
                                    float radius, bool firstDab, float mixRatio, float pickRatio, float opacity,
                                    float, float force, float spread)
{
    // Needs a brush with the paint interface for the mid ratio, tool id, dab spacing and previous
    // dab position; any other brush leaves the canvas alone.
    auto* brush = dynamic_cast<BrushOsmelPaintInterface*>(mpBrush);
    if (!brush)
        return;
    FluidEngine* e = mpFluidEngine;
    float const midRatio = brush->ReadMidRatio();
    int const tool = int(brush->GetToolId());
    float const step = brush->GetDabSpacing();
    int const px = brush->mLastDabX;
    int const py = brush->mLastDabY;
    float const massMax = e->mpParams->massMax;
    int const stepMax = e->mpParams->paintStepMax;
    bool const brushFlag = e->mpParams->mBrushFlag;
    float const ch[3] = {float(color.r), float(color.g), float(color.b)};
    float* plane[3] = {mpColorR.get(), mpColorG.get(), mpColorB.get()};
    PaintRule const rule = paint_rule(tool);

    bool pickUp = false;
    bool reload = false;
    // Non-mixing tools force mixRatio to 1, which turns off both pickup and reload.
    if (rule.mixing) {
        pickUp = mixRatio < 1.0f;
        reload = pickUp && pickRatio > 0.0f;
    } else {
        mixRatio = 1.0f;
    }
    // On the first dab the colour planes are filled with the brush colour over a square of
    // half-side stepMax * spacing + radius, capped below the plane centre; stepMax 10, spacing 2
    // and radius 20 give 40.
    if (firstDab) {
        // The planes are 516 cells wide around the centre: a fill never reaches past them.
        int const n = std::min(int(float(stepMax) * step + radius), BrushOsmelPrerendEngine::kPlaneCentre - 1);
        for (int dy = -n; dy <= n; ++dy)
            for (int dx = -n; dx <= n; ++dx)
                for (int c = 0; c < 3; ++c)
                    plane[c][dab_index(dx, dy)] = ch[c];
    }
    int const* off = e->mDabOffsets;
    // Reload blends the loaded colours towards the brush colour by pickRatio over the stored
    // offsets square, relative to the dab centre and not clipped by the canvas.
    if (reload)
        for (int dy = off[2]; dy <= off[3]; ++dy)
            for (int dx = off[0]; dx <= off[1]; ++dx)
                for (int c = 0; c < 3; ++c) {
                    float& v = plane[c][dab_index(dx, dy)];
                    v = v * (1.0f - pickRatio) + ch[c] * pickRatio;
                }

    BoundingBox<int> const box = offsets_box(e, x, y);
    grow_stroke_box(e, box);
    // The stroke box has already been grown with the empty box; only then does a dab wholly off
    // the canvas return.
    if (box.IsEmpty())
        return;
    int const gw = e->mGridWidth;
    float* u = fplane(e, Plane::LayerU, 2);
    float* v = fplane(e, Plane::LayerV, 2);
    float* mass = fplane(e, Plane::LayerMass, 2);
    int* flow = iplane(e, Plane::LayerFlow, 2);
    int* change = iplane(e, Plane::LayerChangeMap, 1);
    float* dens[4] = {fplane(e, Plane::LayerDensR, 2), fplane(e, Plane::LayerDensG, 2),
                      fplane(e, Plane::LayerDensB, 2), fplane(e, Plane::LayerDensA, 2)};
    float* mid[4] = {fplane(e, Plane::LayerMidR, 2), fplane(e, Plane::LayerMidG, 2), fplane(e, Plane::LayerMidB, 2),
                     fplane(e, Plane::LayerMidA, 2)};
    float const* amount = mpPrerendEngine->GetAmountPlane();
    float const* water = mpPrerendEngine->GetWaterPlane();

    // Pickup mixes canvas colour into the loaded colour: wD and wM weigh density and mid paint
    // (mid only with mBrushFlag), and keep is the share that stays loaded. With mixRatio 0.5 and w
    // at least 1, half the loaded colour is replaced; w of 0 leaves it untouched.
    if (pickUp)
        for_cells(box, [&](int cx, int cy) {
            int64_t const i = int64_t(cy) * gw + cx;
            int const o = dab_index(cx - x, cy - y);
            float const a = dens[3][i];
            float const m = mid[3][i];
            float const wD = a > 0.0f ? lut(a) : 0.0f;
            float const wM = (m > 0.0f && brushFlag) ? midRatio * lut(m) : 0.0f;
            float const w = wD + wM;
            float const keep = mixRatio + (1.0f - mixRatio) * (1.0f - std::min(w, 1.0f));
            if (w > 0.0f)
                for (int c = 0; c < 3; ++c) {
                    float const picked = (mid[c][i] * wM + dens[c][i] * wD) / w;
                    plane[c][o] = picked * (1.0f - keep) + plane[c][o] * keep;
                }
        });

    int count = 0;
    float sumAmount = 0.0f, sumWater = 0.0f;
    // Means over stamped cells of the amount and water planes set the losses taken once an alpha
    // or the mass has reached its cap.
    for_cells(box, [&](int cx, int cy) {
        int const o = dab_index(cx - x, cy - y);
        if (amount[o] > 0.0f) {
            ++count;
            sumAmount += amount[o];
            sumWater += water[o];
        }
    });
    float const meanAmount = count ? sumAmount / float(count) : 0.0f;
    float const meanWater = count ? sumWater / float(count) : 0.0f;
    float const capLoss = meanAmount * 3150.0f;
    float const waterLoss = float(double(meanWater) * 1.05);
    // Drag weight; with dragBase 0.3 and opacity 1, k is 0.3 and keepK 0.7.
    float const k = rule.dragBase * opacity;
    float const keepK = 1.0f - k;
    BoundingBox<int> const& canvas = e->mCanvasBox;
    float const* t = FluidEngine::sAlphaCurve;

    // Deposit weight g: 0 without amount, 1 from amount 1 up, and in between the alpha curve read
    // at 3000 * amount, clamped to its last entry; amount 0.01 reads entry 30.
    auto weight = [t](float A, float D) {
        if (A <= 0.0f)
            return 0.0f;
        if (A < 1.0f)
            return t[std::min(int(D), FluidEngine::kCurveSize - 1)];
        return 1.0f;
    };

    for_cells(box, [&](int cx, int cy) {
        int64_t const i = int64_t(cy) * gw + cx;
        int const o = dab_index(cx - x, cy - y);
        change[i] = 1;
        float const A = amount[o];
        float const D = 3000.0f * A;
        float const W = water[o];
        float const g = weight(A, D);
        if (g <= 0.0f)
            return;
        float const d = dens[3][i];
        if (d > 0.0f) {
            // Density tools set an empty cell's alpha to D and otherwise raise it by D below the
            // cap and, past it, only when reduce is set, by D less the cap loss; mid paint above
            // the cap is cut by the same loss.
            if (rule.density) {
                if (d < rule.cap)
                    dens[3][i] = d + D;
                else if (rule.reduce)
                    dens[3][i] = d + D - capLoss;
                if (mid[3][i] > rule.cap)
                    mid[3][i] -= capLoss;
            }
            // The new colour averages the loaded colour (weight g) and the cell's own (weight q,
            // its alpha weight lessened by g); an empty cell takes the loaded colour.
            float const q = (1.0f - g) * lut(d);
            for (int c = 0; c < 3; ++c)
                dens[c][i] = (plane[c][o] * g + dens[c][i] * q) / (q + g);
        } else {
            if (rule.density) {
                dens[3][i] = D;
                if (mid[3][i] > rule.cap)
                    mid[3][i] -= capLoss;
            }
            for (int c = 0; c < 3; ++c)
                dens[c][i] = plane[c][o];
        }
        // Water adds to mass, less the water loss once mass has reached massMax, and mass never
        // goes below 0.00001.
        if (massMax > mass[i])
            mass[i] = mass[i] + W;
        else
            mass[i] = mass[i] + W - waterLoss;
        if (double(mass[i]) < 0.00001)
            mass[i] = 0.00001f;
        // Drag mixes in the cell at the same offset from the previous dab, if that lies on the
        // canvas; a layer with no alpha first takes the source colour, since its own carries no
        // weight.
        if (rule.drag) {
            int const qx = px + (cx - x);
            int const qy = py + (cy - y);
            if (qx >= canvas.x0 && qx <= canvas.x1 && qy >= canvas.y0 && qy <= canvas.y1) {
                int64_t const j = int64_t(qy) * gw + qx;
                if (dens[3][i] == 0.0f)
                    for (int c = 0; c < 3; ++c)
                        dens[c][i] = dens[c][j];
                dens[3][i] = dens[3][i] * keepK + k * dens[3][j];
                if (mid[3][i] == 0.0f)
                    for (int c = 0; c < 3; ++c)
                        mid[c][i] = mid[c][j];
                mid[3][i] = mid[3][i] * keepK + k * mid[3][j];
                mass[i] = keepK * mass[i] + k * mass[j];
                // Fixed-point flow mix: k 0.3 gives weights 76 and 178, so source flow 200 and own
                // flow 100 give (15200 + 17800 + 128) >> 8 = 129.
                flow[i] = (int(k * 255.0f) * flow[j] + int(255.0f * keepK) * flow[i] + 128) >> 8;
            }
        }
    });

    // Mid-layer tools deposit in this second pass: the mid alpha grows by D but stops at the cap;
    // from 1400 with D 300 and cap 1500 it becomes 1500, and at or above the cap it stays.
    if (!rule.density)
        for_cells(box, [&](int cx, int cy) {
            int64_t const i = int64_t(cy) * gw + cx;
            int const o = dab_index(cx - x, cy - y);
            float const A = amount[o];
            float const D = 3000.0f * A;
            float const g = weight(A, D);
            if (g <= 0.0f)
                return;
            float const m = mid[3][i];
            if (m > 0.0f) {
                float const z = m + D;
                if (z < rule.cap)
                    mid[3][i] = z;
                else if (m < rule.cap)
                    mid[3][i] = rule.cap;
                float const q = (1.0f - g) * lut(m);
                for (int c = 0; c < 3; ++c)
                    mid[c][i] = (plane[c][o] * g + mid[c][i] * q) / (q + g);
            } else {
                mid[3][i] = D;
                for (int c = 0; c < 3; ++c)
                    mid[c][i] = plane[c][o];
            }
        });

    // Force pushes each watered cell along the direction from path point 2 to path point 3, and
    // spread pushes it away from the dab centre; each term is a unit vector times its factor.
    if (force != 0.0f || spread != 0.0f) {
        int const bx = e->mBorderLeft;
        int const by = e->mBorderTop;
        int const ex = int(float(bx) + path[3].x) - int(float(bx) + path[2].x);
        int const ey = int(float(by) + path[3].y) - int(float(by) + path[2].y);
        // The floor keeps the division finite; with no movement ex and ey are 0 and the force term
        // vanishes.
        float const len = std::max(std::sqrt(float(ex * ex + ey * ey)), 0.00001f);
        float const pushX = float(ex) / len * force;
        float const pushY = float(ey) / len * force;
        for_cells(box, [&](int cx, int cy) {
            int const dx = cx - x;
            int const dy = cy - y;
            if (!(water[dab_index(dx, dy)] > 0.0f))
                return;
            int64_t const i = int64_t(cy) * gw + cx;
            // At the centre dx and dy are 0, so the spread term is 0 there.
            float const dist = std::max(std::sqrt(float(dx * dx + dy * dy)), 0.00001f);
            u[i] += pushX + spread * float(dx) / dist;
            v[i] += pushY + spread * float(dy) / dist;
        });
    }
}
