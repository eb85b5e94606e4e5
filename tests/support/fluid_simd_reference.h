/*
 * Runs one fluid step as separate scalar functions over a FluidEngine's float layers, each fetched
 * through F and indexed by y * mGridWidth + x. UpdateChangeMap leaves the change map and the
 * render box, and the later passes read both to decide which cells they visit. Temp1 and Temp2 are
 * scratch shared across passes: CopyVelocity fills them for Advect, Stage1 gathers demand in them,
 * Stage2 turns that demand into ratios, and Stage3 reads those ratios, while ApplyForces and
 * Project reuse them afterwards. These calls must therefore run in that order within a step, and a
 * pass's scratch is never valid across another pass that rewrites it.
 */
#pragma once

#include "common/painter/fluid/fluid_engine_simd_mp.h"
#include "common/painter/base/random.h"
#include "common/painter/fluid/fluid_params.h"

#include <algorithm>

#include <cstdint>

// The vectorised engine's change-map, copy, advection, displacement, demand, normalisation, gather,
// force, projection and drying passes as plain
// one-float-at-a-time loops on one thread, in the order they are described: what the engine's SSE
// and OpenMP passes must match bit for bit, and the peer the fluid benchmark measures them against.
namespace fluid_simd_reference
{
using LT = FluidEngine_LayerType;

// Layer t of the engine viewed as floats; the int change map is fetched separately with a second
// argument of 0.
inline float* F(FluidEngine& e, LT::Enum t)
{
    return static_cast<float*>(e.GetLayer(t, 1));
}

// Back-traces cell (x, y) by (dx, dy) and, when the source lands on the canvas, fills bilinear
// weights and the four corner indices. For example, x=20, y=5, dx=1.25, dy=-0.5 gives a source of
// (18.75, 5.5), so x0=18, y0=5, and the weights are 0.125, 0.375, 0.125 and 0.375, which sum to 1.
inline bool trace(FluidEngine const& e, int x, int y, float dx, float dy, int64_t* q, float* w)
{
    const float sx = float(x) - dx;
    // The test is written negated, so a NaN displacement fails it and the caller skips the cell.
    // The strict upper bound keeps x0 at or below W+15, so the right-hand corners reach column
    // W+16 at most.
    if (!(sx >= 16.0f && sx < float(e.mWidth + 16)))
        return false;
    const float sy = float(y) - dy;
    if (!(sy >= 1.0f && sy < float(e.mHeight + 1)))
        return false;
    const int x0 = int(sx), y0 = int(sy);
    const float fx = sx - float(x0), fy = sy - float(y0);
    w[0] = (1.0f - fx) * (1.0f - fy);
    w[1] = fx * (1.0f - fy);
    w[2] = (1.0f - fx) * fy;
    w[3] = fx * fy;
    // The corners run left-top, right-top, left-bottom, right-bottom, matching the order of the
    // weights.
    q[0] = int64_t(y0) * e.mGridWidth + x0;
    q[1] = q[0] + 1;
    q[2] = q[0] + e.mGridWidth;
    q[3] = q[2] + 1;
    return true;
}

// Each cell in order: low flow between wet cells smoothed in place; a wet cell marks itself and up to
// three cells toward each dry neighbour; the render box grows by every mark and every marked cell,
// then by five cells.
inline void UpdateChangeMap(FluidEngine& e)
{
    const int W = e.mWidth, H = e.mHeight;
    const int64_t gw = e.mGridWidth;
    float const* M = F(e, LT::LayerMass);
    float* FL = F(e, LT::LayerFlow);
    int* CM = static_cast<int*>(e.GetLayer(LT::LayerChangeMap, 0));
    BoundingBox<int>& box = e.mRenderBox;
    for (int y = 1; y <= H; ++y)
        for (int x = 16; x <= W + 15; ++x) {
            const int64_t i = y * gw + x;
            // A NaN neighbour compares unequal to zero and so counts as wet.
            const bool zl = !(M[i - 1] != 0.0f), zr = !(M[i + 1] != 0.0f);
            const bool zu = !(M[i - gw] != 0.0f), zd = !(M[i + gw] != 0.0f);
            // Smoothing runs in place, so the left and upper neighbours it reads already hold this
            // sweep's values. Changing the visiting order would change the result.
            if (double(FL[i]) < 0.2 && int(zl) + int(zr) + int(zu) + int(zd) <= 1)
                FL[i] = (FL[i - 1] + FL[i + 1] + FL[i - gw] + FL[i + gw]) * 0.25f;
            // By default the box grows only by the cell itself, which applies to a dry cell marked
            // earlier by a wet neighbour.
            int x0 = x, x1 = x, y0 = y, y1 = y;
            if (!(M[i] <= 0.0f)) { // NaN marks as water does
                x0 = std::max(16, zl ? x - 3 : x);
                x1 = std::min(W + 15, zr ? x + 3 : x);
                y0 = std::max(1, zu ? y - 3 : y);
                y1 = std::min(H, zd ? y + 3 : y);
                for (int yy = y0; yy <= y1; ++yy)
                    for (int xx = x0; xx <= x1; ++xx)
                        CM[yy * gw + xx] = 1;
            } else if (CM[i] != 1) {
                continue;
            }
            box.x0 = std::min(box.x0, x0);
            box.y0 = std::min(box.y0, y0);
            box.x1 = std::max(box.x1, x1);
            box.y1 = std::max(box.y1, y1);
        }
    // The box starts from whatever mRenderBox already held, so it only grows here. It is then
    // padded by five cells and clamped to the interior.
    box.x0 = std::max(16, box.x0 - 5);
    box.y0 = std::max(1, box.y0 - 5);
    box.x1 = std::min(W + 15, box.x1 + 5);
    box.y1 = std::min(H, box.y1 + 5);
}

// Calls fn(x, y, index) for each marked cell of the render box, row by row, left to right.
template <typename Fn> void each_changed(FluidEngine& e, Fn&& fn)
{
    int const* CM = static_cast<int const*>(e.GetLayer(LT::LayerChangeMap, 0));
    const BoundingBox<int> b = e.mRenderBox;
    for (int y = b.y0; y <= b.y1; ++y)
        for (int x = b.x0; x <= b.x1; ++x) {
            const int64_t i = int64_t(y) * e.mGridWidth + x;
            if (CM[i] != 0)
                fn(x, y, i);
        }
}

// Snapshots the velocity so that Advect reads the pre-step field while it overwrites U and V.
inline void CopyVelocity(FluidEngine& e)
{
    float *U = F(e, LT::LayerU), *V = F(e, LT::LayerV), *T1 = F(e, LT::LayerTemp1), *T2 = F(e, LT::LayerTemp2);
    each_changed(e, [&](int, int, int64_t i) {
        T1[i] = U[i];
        T2[i] = V[i];
    });
}

// Unchanged cells stop; the others take the copied velocity at their back-traced source (kept when
// the source lies off the canvas).
inline void Advect(FluidEngine& e)
{
    float *U = F(e, LT::LayerU), *V = F(e, LT::LayerV), *T1 = F(e, LT::LayerTemp1), *T2 = F(e, LT::LayerTemp2);
    int const* CM = static_cast<int const*>(e.GetLayer(LT::LayerChangeMap, 0));
    const BoundingBox<int> b = e.mRenderBox;
    for (int y = b.y0; y <= b.y1; ++y)
        for (int x = b.x0; x <= b.x1; ++x) {
            const int64_t i = int64_t(y) * e.mGridWidth + x;
            if (CM[i] == 0) {
                U[i] = 0.0f;
                V[i] = 0.0f;
                continue;
            }
            int64_t q[4];
            float w[4];
            // The velocity itself is the back-trace displacement, so the source is the cell minus
            // its velocity.
            if (!trace(e, x, y, T1[i], T2[i], q, w))
                continue;
            // The interpolation reads only the snapshot, never U or V, because cells earlier in
            // this sweep have already been overwritten.
            U[i] = T1[q[0]] * w[0] + T1[q[1]] * w[1] + T1[q[2]] * w[2] + T1[q[3]] * w[3];
            V[i] = T2[q[0]] * w[0] + T2[q[1]] * w[1] + T2[q[2]] * w[2] + T2[q[3]] * w[3];
        }
}

// Measures how much each cell is asked to give. Every marked cell's bilinear weights, times the
// DensA and Mass of each source corner, are added into Temp1 and Temp2 at that corner.
inline void Stage1(FluidEngine& e)
{
    const float force = e.GetParams()->force;
    float *U = F(e, LT::LayerU), *V = F(e, LT::LayerV), *T1 = F(e, LT::LayerTemp1), *T2 = F(e, LT::LayerTemp2);
    float *DX = F(e, LT::LayerDensPrevR), *DY = F(e, LT::LayerDensPrevG), *DA = F(e, LT::LayerDensA),
          *M = F(e, LT::LayerMass);
    // The first sweep must finish zeroing before any scatter starts, since the scatter writes into
    // neighbouring cells. The scaled displacement is parked in DensPrevR and DensPrevG for the
    // second sweep.
    each_changed(e, [&](int, int, int64_t i) {
        T1[i] = 0.0f;
        T2[i] = 0.0f;
        DX[i] = U[i] * force;
        DY[i] = force * V[i];
    });
    each_changed(e, [&](int x, int y, int64_t i) {
        int64_t q[4];
        float w[4];
        if (!trace(e, x, y, DX[i], DY[i], q, w))
            return;
        for (int k = 0; k < 4; ++k) {
            T1[q[k]] += w[k] * DA[q[k]];
            T2[q[k]] += w[k] * M[q[k]];
        }
    });
}

// Turns demand into supply over demand: DensA 2 against a demand of 4 gives 0.5, meaning
// over-asked. A demand of zero stays 0.
inline void Stage2(FluidEngine& e)
{
    float *T1 = F(e, LT::LayerTemp1), *T2 = F(e, LT::LayerTemp2), *DA = F(e, LT::LayerDensA), *M = F(e, LT::LayerMass);
    each_changed(e, [&](int, int, int64_t i) {
        if (T1[i] > 0.0f)
            T1[i] = DA[i] / T1[i];
        if (T2[i] > 0.0f)
            T2[i] = M[i] / T2[i];
        // Snapshots the current layers into the Prev layers, overwriting the displacement Stage1
        // parked in DensPrevR and DensPrevG. Stage3 reads these layers as the source colours.
        F(e, LT::LayerDensPrevR)[i] = F(e, LT::LayerDensR)[i];
        F(e, LT::LayerDensPrevG)[i] = F(e, LT::LayerDensG)[i];
        F(e, LT::LayerDensPrevB)[i] = F(e, LT::LayerDensB)[i];
        F(e, LT::LayerDensPrevA)[i] = DA[i];
        F(e, LT::LayerMassPrev)[i] = M[i];
    });
}

inline void Stage3(FluidEngine& e)
{
    const float force = e.GetParams()->force;
    float *U = F(e, LT::LayerU), *V = F(e, LT::LayerV), *T1 = F(e, LT::LayerTemp1), *T2 = F(e, LT::LayerTemp2);
    float *PR = F(e, LT::LayerDensPrevR), *PG = F(e, LT::LayerDensPrevG), *PB = F(e, LT::LayerDensPrevB);
    float *PA = F(e, LT::LayerDensPrevA), *PM = F(e, LT::LayerMassPrev);
    each_changed(e, [&](int x, int y, int64_t i) {
        int64_t q[4];
        float w[4];
        // Recomputes the same displacement Stage1 parked, from the unchanged U, V and force.
        if (!trace(e, x, y, U[i] * force, force * V[i], q, w))
            return;
        float a[4], m[4];
        for (int k = 0; k < 4; ++k) {
            a[k] = w[k] * PA[q[k]];
            m[k] = w[k] * PM[q[k]];
        }
        const float sa = a[0] + a[1] + a[2] + a[3];
        // Colour is the alpha-weighted mean of the four source colours. With almost no incoming
        // alpha, the cell's colour is left as it was.
        if (double(sa) >= 1e-5) {
            F(e, LT::LayerDensR)[i] = (a[0] * PR[q[0]] + a[1] * PR[q[1]] + a[2] * PR[q[2]] + a[3] * PR[q[3]]) * (1.0f / sa);
            F(e, LT::LayerDensG)[i] = (a[0] * PG[q[0]] + a[1] * PG[q[1]] + a[2] * PG[q[2]] + a[3] * PG[q[3]]) * (1.0f / sa);
            F(e, LT::LayerDensB)[i] = (a[0] * PB[q[0]] + a[1] * PB[q[1]] + a[2] * PB[q[2]] + a[3] * PB[q[3]]) * (1.0f / sa);
        }
        // A source that was asked for more than it holds (ratio below 1) gives only its share, so
        // the total taken from it never exceeds what it has.
        for (int k = 0; k < 4; ++k) {
            if (T1[q[k]] < 1.0f)
                a[k] *= T1[q[k]];
            if (T2[q[k]] < 1.0f)
                m[k] *= T2[q[k]];
        }
        float da = a[0] + a[1] + a[2] + a[3];
        // A ratio above 1 means the cell kept the part not drawn from it. For example, PA=3 with a
        // demand of 1.5 gives a ratio of 2 and keeps 3 - 1.5 = 1.5.
        if (T1[i] > 1.0f)
            da += PA[i] - PA[i] / T1[i];
        else if (T1[i] == 0.0f && PA[i] != 0.0f)
            da += PA[i]; // nothing pulled from this cell
        float mm = m[0] + m[1] + m[2] + m[3];
        if (T2[i] > 1.0f)
            mm += PM[i] - PM[i] / T2[i];
        else if (T2[i] == 0.0f && PM[i] != 0.0f)
            mm += PM[i];
        F(e, LT::LayerDensA)[i] = da;
        F(e, LT::LayerMass)[i] = mm;
    });
}

// Velocity from the mass: neighbour averaging above the mass limit, mass diffusion, pressure,
// noise (rand15 in cell order), relief slopes and tilt, scaled by the flow.
inline float slope(float a, float c, float b)
{
    if (a <= c)
        return b <= c ? a - b : a - c;
    return b > c ? a - b : c - b;
}

inline void ApplyForces(FluidEngine& e)
{
    FluidParams const& p = *e.GetParams();
    float *U = F(e, LT::LayerU), *V = F(e, LT::LayerV), *M = F(e, LT::LayerMass), *FL = F(e, LT::LayerFlow);
    float *T1 = F(e, LT::LayerTemp1), *T2 = F(e, LT::LayerTemp2), *DA = F(e, LT::LayerDensA), *MA = F(e, LT::LayerMidA);
    float const* paper = F(e, LT::LayerPaper);
    int const* CM = static_cast<int const*>(e.GetLayer(LT::LayerChangeMap, 0));
    const BoundingBox<int> b = e.mRenderBox;
    const int64_t gw = e.mGridWidth;
    // This first loop covers the whole box, not just marked cells. It stores the five-point
    // average for heavy cells in the temps, so the second loop smooths from unsmoothed neighbours.
    for (int y = b.y0; y <= b.y1; ++y)
        for (int x = b.x0; x <= b.x1; ++x) {
            const int64_t i = y * gw + x;
            if (M[i] > p.massLimit) {
                T1[i] = float(double(U[i + gw] + U[i - gw] + U[i] + U[i - 1] + U[i + 1]) * 0.2);
                T2[i] = float(double(V[i + gw] + V[i - gw] + V[i] + V[i - 1] + V[i + 1]) * 0.2);
            }
        }
    for (int y = b.y0; y <= b.y1; ++y)
        for (int x = b.x0; x <= b.x1; ++x) {
            const int64_t i = y * gw + x;
            if (CM[i] == 0)
                continue;
            const float m = M[i];
            float u = m > p.massLimit ? T1[i] : U[i];
            float v = m > p.massLimit ? T2[i] : V[i];
            // Mass differences push velocity from heavier toward lighter neighbours.
            u += (M[i - 1] - M[i + 1]) * p.diffuseUV;
            v += p.diffuseUV * (M[i - gw] - M[i + gw]);
            const int R = p.mPressureRadius;
            // Each cell of the (2R+1)-square window, with coordinates clamped to the interior,
            // pulls along its offset in proportion to how much more mass it holds.
            if (m > 0.0f && R > 0)
                for (int dy = -R; dy <= R; ++dy)
                    for (int dx = -R; dx <= R; ++dx) {
                        const int sx = std::min(e.mWidth + 15, std::max(16, x + dx));
                        const int sy = std::min(e.mHeight, std::max(1, y + dy));
                        const float g = (M[sy * gw + sx] - m) * p.mPressureFactor;
                        u += float(dx) * g;
                        v += float(dy) * g;
                    }
            const float A = p.mNoiseAmplitude, o = p.mNoiseOffset;
            // Noise applies only where pigment has not reached the plaster limit. Each such cell
            // draws two numbers, so skipping or adding cells shifts every later draw.
            if (A > 0.0f && MA[i] + DA[i] < p.plasterLimit) {
                const float r1 = float(rand15());
                const float r2 = float(rand15());
                const float s = A * (1.0f / 32768.0f);
                // Thin water (mass 0.2 or less) gets noise scaled by 5m, so m=0.1 receives half.
                // Heavier water gets the full offset noise.
                if (double(m) <= 0.2) {
                    u += (s * r1 - o) * m * 5.0f;
                    v += (s * r2 - o) * m * 5.0f;
                } else {
                    u = (u - o) + s * r1;
                    v = (v - o) + s * r2;
                }
            }
            // Relief steers only pigment at or past the plaster limit. Paint relief, clamped to
            // ±L, takes precedence over paper relief.
            if (DA[i] + MA[i] >= p.plasterLimit) {
                if (p.paintStruct > 0.0f) {
                    const float L = p.mPaintStructClamp;
                    u += std::min(L, std::max(-L, slope(MA[i - 1], MA[i], MA[i + 1]) * p.paintStruct));
                    v += std::min(L, std::max(-L, slope(MA[i - gw], MA[i], MA[i + gw]) * p.paintStruct));
                } else if (p.paperStruct > 0.0f) {
                    const float gx = slope(paper[i - 1], paper[i], paper[i + 1]);
                    const float gy = slope(paper[i - gw], paper[i], paper[i + gw]);
                    const float k = double(m) <= 0.2 ? m * p.paperStruct * 5.0f : p.paperStruct;
                    u += gx * k;
                    v += k * gy;
                }
            }
            if (p.tiltSpeedX != 0.0f)
                u += p.tiltSpeedX * m;
            if (p.tiltSpeedY != 0.0f)
                v += p.tiltSpeedY * m;
            // Flow scales the final velocity, so a cell with zero flow stands still.
            U[i] = u * FL[i];
            V[i] = v * FL[i];
        }
}

// Divergence into T2; one relaxation in double, or `projectCycles` pairs of in-place sweeps from
// zero; then the velocity less the flow-weighted pressure gradient, in double.
inline void Project(FluidEngine& e)
{
    FluidParams const& p = *e.GetParams();
    const int n = p.projectCycles;
    // A cycle count of zero or less leaves the velocity untouched.
    if (n <= 0)
        return;
    float *U = F(e, LT::LayerU), *V = F(e, LT::LayerV), *T1 = F(e, LT::LayerTemp1), *T2 = F(e, LT::LayerTemp2);
    float const* FL = F(e, LT::LayerFlow);
    const int64_t gw = e.mGridWidth;
    each_changed(e, [&](int, int, int64_t i) {
        T2[i] = (U[i - 1] - U[i + 1]) + (V[i - gw] - V[i + gw]);
        // Only the sweep branch needs Temp1 zeroed first. The single relaxation computes it
        // directly from Temp2.
        if (n >= 2)
            T1[i] = 0.0f;
    });
    if (n == 1)
        each_changed(e, [&](int, int, int64_t i) {
            const float s = T2[i + gw] + T2[i - gw] + T2[i - 1] + T2[i + 1];
            T1[i] = float((double(T2[i]) + double(s) * 0.25) * 0.25);
        });
    else
        for (int c = 0; c < 2 * n; ++c)
            each_changed(e, [&](int, int, int64_t i) {
                T1[i] = (T1[i + gw] + T1[i - gw] + T2[i] + T1[i - 1] + T1[i + 1]) * 0.25f;
            });
    const double force = p.projectForce;
    each_changed(e, [&](int, int, int64_t i) {
        U[i] = float(double(U[i]) - double(FL[i]) * double(T1[i + 1] - T1[i - 1]) * force * 0.5);
        V[i] = float(double(V[i]) - double(FL[i]) * double(T1[i + gw] - T1[i - gw]) * force * 0.5);
    });
}
// Maps an amount of alpha to opacity through sAlphaCurve at the truncated index. Values of 3000
// and above give 1, while negative values and NaN fail both tests and give 0.
inline float opacity(float a)
{
    if (a >= 3000.0f)
        return 1.0f;
    if (a >= 0.0f)
        return FluidEngine::sAlphaCurve[int(a)];
    return 0.0f;
}

// Composites colour n0..n2 with opacity n over c0..c2 with opacity w. For w=0.5 and n=0.5, the old
// colour weighs 0.25 and the new 0.5, and w becomes 0.75. A w of zero or less is replaced
// outright.
inline void over_mix(float& c0, float& c1, float& c2, float& w, float n0, float n1, float n2, float n)
{
    if (w > 0.0f) {
        const float e = w * (1.0f - n);
        const float inv = 1.0f / (e + n);
        c0 = (c0 * e + n0 * n) * inv;
        c1 = (c1 * e + n1 * n) * inv;
        c2 = (c2 * e + n2 * n) * inv;
        w = e + n;
    } else {
        c0 = n0;
        c1 = n1;
        c2 = n2;
        w = n;
    }
}

// Drying over the render box, cell after cell in place: near-empty water leaves its pigment as
// deposit, the flow decays, water evaporates (faster where fewer neighbours hold thick pigment) and
// lays pigment down, and wet deposit is taken up again. Forced drying runs at rate 1000 once.
inline void Dry(FluidEngine& e)
{
    FluidParams& p = *e.GetParams();
    const bool forced = p.mForceDrying;
    const float rate = forced ? 1000.0f : p.dryme;
    float *M = F(e, LT::LayerMass), *FL = F(e, LT::LayerFlow), *DA = F(e, LT::LayerDensA), *MA = F(e, LT::LayerMidA);
    float *DR = F(e, LT::LayerDensR), *DG = F(e, LT::LayerDensG), *DB = F(e, LT::LayerDensB);
    float *MR = F(e, LT::LayerMidR), *MG = F(e, LT::LayerMidG), *MB = F(e, LT::LayerMidB);
    float const* paper = F(e, LT::LayerPaper);
    const int64_t gw = e.mGridWidth;
    const BoundingBox<int> b = e.mRenderBox;
    for (int y = b.y0; y <= b.y1; ++y)
        for (int x = b.x0; x <= b.x1; ++x) {
            const int64_t i = y * gw + x;
            // Almost-empty water dumps all its pigment into the deposit and becomes exactly zero.
            if (double(M[i]) < 1e-8) {
                MA[i] += DA[i];
                M[i] = 0.0f;
                DA[i] = 0.0f;
            }
            // Flow decays, snaps to 0 below 0.001, and while water remains is held between 0.2·M
            // and 1. For example, M=2 floors the flow at 0.4.
            FL[i] = p.flowDry * FL[i];
            if (double(FL[i]) < 0.001)
                FL[i] = 0.0f;
            if (M[i] > 0.0f)
                FL[i] = float(std::min(1.0, std::max(double(FL[i]), 0.2 * double(M[i]))));
            if (M[i] > 0.0f && (p.mEvaporation || forced)) {
                int count = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (DA[i + dy * gw + dx] > 10.0f)
                            ++count;
                // Counts the cells of the 3x3 neighbourhood holding more than 10 of pigment. Nine
                // gives 0; otherwise the value runs from -1 (none) to about -0.11 (eight).
                const double edge = count == 9 ? 0.0 : double(count) * 0.11111111 - 1.0;
                const float structure = (p.mPaperHeightOffset - 2.0f + paper[i] * p.mPaperHeightScale) * p.drymeStruct;
                float m = float((double(p.drymeEdge) * edge + double(structure)) * double(rate) +
                                double(p.drymeSub * M[i]));
                if (m < 0.0f)
                    m = 0.0f;
                // Pigment is deposited in proportion to the water lost. Mass 2 dropping to 1.5
                // keeps 0.75, so a quarter of DensA settles.
                const float kept = std::min(1.0f, std::max(0.0f, m / M[i]));
                const float d = (1.0f - kept) * DA[i];
                M[i] = m;
                // The settling colour is mixed over the deposit using the deposit's current
                // opacity, before the deposit's alpha grows.
                float w = opacity(MA[i]);
                over_mix(MR[i], MG[i], MB[i], w, DR[i], DG[i], DB[i], opacity(d));
                MA[i] += d;
                DA[i] -= d;
                if (DA[i] < 0.0f)
                    DA[i] = 0.0f;
            }
            // Rewetting lifts a fraction k of the deposit back into the water. The fraction is
            // larger where water exceeds the opacity of the pigment it already carries.
            if (M[i] > 0.0f && MA[i] > 0.0f) {
                float f = opacity(DA[i]);
                const float g = opacity(MA[i]);
                const float k = float(std::min(
                    1.0, std::max(0.0, double(p.wetme) * (double(std::max(M[i] - f, 0.0f) * p.wetWater) + 1.0))));
                float I = k * g;
                if (double(I) < 0.0001)
                    I = 0.0f;
                over_mix(DR[i], DG[i], DB[i], f, MR[i], MG[i], MB[i], I);
                const float t = MA[i] * k;
                DA[i] += t;
                MA[i] -= t;
                if (MA[i] < 0.0f)
                    MA[i] = 0.0f;
            }
        }
    // Clearing the flag makes forced drying take effect for exactly one call.
    if (forced)
        p.mForceDrying = false;
}
} // namespace fluid_simd_reference
