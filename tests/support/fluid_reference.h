/*
 * Mirrors a FluidEngine's state in plain vectors so that a test can step both and compare them.
 * From copies the grid sizes, boxes, flags and every plane listed by Planes out of the engine, and
 * must come first. Simulate then runs UpdateChangeMap, Dry, ApplyForces or SmoothVelocity, Advect
 * and Project, all limited to the render box and gated by the change map that UpdateChangeMap
 * sets. Draw turns the mid and wet planes into premultiplied pixels, and FirstDifference finds the
 * first cell where the engine's planes and these stop matching. p is the engine's own params
 * pointer, so the drying rates and the force-drying flag that the kernels change are changed for
 * the engine as well.
 */
#pragma once

#include "common/painter/fluid/fluid_engine.h"
#include "common/painter/fluid/fluid_params.h"
#include "common/painter/image/color_a.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// The portable engine's arithmetic as one plain loop per kernel, on one thread, in the order the
// kernels are described: what the engine's kernels must match bit for bit at any thread count,
// and the peer the fluid benchmark measures them against. Where the description leaves the order
// open, values from before the pass are read (the wetness of the look-ahead, the edge count's
// rows above and below).
struct FluidReference
{
    using T = FluidEngine_LayerType;
    static constexpr int kPlanes = 19;

    // W and H are the grid size, borders included; width and height come from the engine's image
    // size. L and Tp are the left and top border widths, which Draw subtracts to go from grid
    // cells to image pixels.
    int W = 0, H = 0, width = 0, height = 0, L = 4, Tp = 4;
    // All boxes are in grid cells with inclusive corners. An empty box has x0 > x1 or y0 > y1, and
    // every loop over one then runs zero times.
    BoundingBox<int> render, interior, canvas, pending, changed, stroke;
    bool unsaved = false;
    float largest = 0;
    FluidParams* p = nullptr;
    // Each plane has W*H cells in rows, with cell (x, y) at y*W + x. The float planes hold
    // velocity, mass, wet colour and alpha (D*), mid-layer colour and alpha (M*), two scratch
    // planes and paper height.
    std::vector<float> U, V, M, DR, DG, DB, DA, MR, MG, MB, MA, T1, T2, P;
    // F is the flow plane and CM the change map: 0 for a cell that is left alone, 1 for a cell
    // with mass in its row neighbourhood, 2 for an edge cell.
    std::vector<int> F, CM;

    static std::vector<T::Enum> const& Planes()
    {
        // The order here sets which plane FirstDifference reports first when several differ.
        static const std::vector<T::Enum> planes{T::LayerU,     T::LayerV,     T::LayerFlow,  T::LayerMass,
                                                  T::LayerDensR, T::LayerDensG, T::LayerDensB, T::LayerDensA,
                                                  T::LayerMidR,  T::LayerMidG,  T::LayerMidB,  T::LayerMidA,
                                                  T::LayerChangeMap, T::LayerTemp1, T::LayerTemp2, T::LayerPaper};
        return planes;
    }
    // Hands out the vector's own storage, so a write through the pointer changes this state. A
    // type with no plane here gives nullptr.
    void* Plane(T::Enum t)
    {
        switch (t) {
        case T::LayerU: return U.data();
        case T::LayerV: return V.data();
        case T::LayerFlow: return F.data();
        case T::LayerMass: return M.data();
        case T::LayerDensR: return DR.data();
        case T::LayerDensG: return DG.data();
        case T::LayerDensB: return DB.data();
        case T::LayerDensA: return DA.data();
        case T::LayerMidR: return MR.data();
        case T::LayerMidG: return MG.data();
        case T::LayerMidB: return MB.data();
        case T::LayerMidA: return MA.data();
        case T::LayerChangeMap: return CM.data();
        case T::LayerTemp1: return T1.data();
        case T::LayerTemp2: return T2.data();
        case T::LayerPaper: return P.data();
        default: return nullptr;
        }
    }

    // Takes the engine's whole state.
    void From(FluidEngine& e)
    {
        W = e.mGridWidth;
        H = e.mGridHeight;
        width = e.mWidth;
        height = e.mHeight;
        L = e.mBorderLeft;
        Tp = e.mBorderTop;
        render = e.mRenderBox;
        interior = e.mInteriorBox;
        canvas = e.mCanvasBox;
        pending = e.mPendingRect;
        changed = e.mChangedBox;
        stroke = e.mStrokeBox;
        unsaved = e.mUnsaved;
        largest = e.mLargestDisplacement;
        p = e.mpParams;
        // The sizes come from the engine, so each vector is resized to the engine's grid before
        // the copy. The copy of n*4 bytes relies on every plane's cells being 4-byte floats or
        // ints.
        const size_t n = size_t(W) * H;
        for (auto* v : {&U, &V, &M, &DR, &DG, &DB, &DA, &MR, &MG, &MB, &MA, &T1, &T2, &P})
            v->assign(n, 0.0f);
        F.assign(n, 0);
        CM.assign(n, 0);
        for (T::Enum t : Planes())
            std::memcpy(Plane(t), e.GetLayer(t, 0), n * 4);
    }

    // The first plane and cell where the engine differs, or -1.
    int64_t FirstDifference(FluidEngine& e, T::Enum* which = nullptr)
    {
        const size_t n = size_t(W) * H;
        for (T::Enum t : Planes()) {
            // The cells are compared as 32-bit patterns rather than as numbers, so 0.0 and -0.0
            // count as different and NaNs with the same bits count as equal. That is the
            // bit-for-bit match the engine must keep.
            auto const* a = static_cast<uint32_t const*>(Plane(t));
            auto const* b = static_cast<uint32_t const*>(e.GetLayer(t, 0));
            for (size_t i = 0; i < n; ++i)
                if (a[i] != b[i]) {
                    if (which)
                        *which = t;
                    return int64_t(i);
                }
        }
        return -1;
    }

    static float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }
    // A neighbour difference that looks through a peak or a valley. When c is above or below both
    // neighbours, the result is l - r; otherwise it is the one-sided step on the falling side. For
    // l=3, c=1, r=2 the result is 1. For l=3, c=2, r=1 it is c - r = 1. For l=1, c=2, r=3 it is l
    // - c = -1.
    static float slope(float l, float c, float r)
    {
        if ((l > c && r > c) || (l <= c && r <= c))
            return l - r;
        if (l > c)
            return c - r;
        return l - c;
    }
    // Turns an amount of alpha into an opacity through the engine's table, indexed by the
    // truncated amount (2.7 reads entry 2). Any amount of 3000 or more is fully opaque, and
    // anything not above zero is 0.
    static float op(float a)
    {
        if (a >= 3000.0f)
            return 1.0f;
        return a > 0.0f ? FluidEngine::sAlphaCurve[int(a)] : 0.0f;
    }

    // Writes two cells on each side of the interior box: the interior's own edge and the one just
    // outside it. The rows are written after the columns, so the four corner blocks end up with
    // the top and bottom values. The interior must lie at least one cell inside the grid.
    template <typename X> void Border(std::vector<X>& plane, X left, X right, X top, X bottom)
    {
        for (int y = 0; y < H; ++y) {
            X* row = plane.data() + int64_t(y) * W;
            row[interior.x0 - 1] = row[interior.x0] = left;
            row[interior.x1] = row[interior.x1 + 1] = right;
        }
        for (int x = 0; x < W; ++x) {
            plane[int64_t(interior.y0 - 1) * W + x] = plane[int64_t(interior.y0) * W + x] = top;
            plane[int64_t(interior.y1) * W + x] = plane[int64_t(interior.y1 + 1) * W + x] = bottom;
        }
    }

    void UpdateChangeMap()
    {
        // Copied because render is replaced at the end with the box for the next kernels.
        const BoundingBox<int> k = render;
        unsaved = false;
        // Starts as an inverted, empty box, so the first edge cell found sets all four sides.
        BoundingBox<int> box(interior.x1, interior.y1, interior.x0, interior.y0);
        if (!k.IsEmpty()) {
            // The clear covers the render box grown by one cell and clamped to the grid, because
            // the marks below reach one cell past the box on each side.
            for (int y = std::max(k.y0 - 1, 0); y <= std::min(k.y1 + 1, H - 1); ++y)
                for (int x = std::max(k.x0 - 1, 0); x <= std::min(k.x1 + 1, W - 1); ++x)
                    CM[int64_t(y) * W + x] = 0;
            // Rows are kept one cell inside the canvas, because the test reads i - 1 and i + 1 and
            // the marks spread to the neighbours.
            const int ya = std::max(k.y0, canvas.y0 + 1), yb = std::min(k.y1, canvas.y1 - 1);
            for (int y = ya; y <= yb; ++y)
                for (int x = k.x0; x <= k.x1; ++x) {
                    const int64_t i = int64_t(y) * W + x;
                    if (M[i] + M[i - 1] + M[i + 1] > 0.0f)
                        CM[i - 1] = CM[i] = CM[i + 1] = 1;
                }
            // When the marked rows reach the canvas's first or last inner row, the edge pass
            // reaches one row past the canvas so those rows can still be found as edges.
            const int ra = ya == canvas.y0 + 1 ? canvas.y0 - 1 : ya;
            const int rb = yb == canvas.y1 - 1 ? canvas.y1 + 1 : yb;
            for (int y = ra; y <= rb; ++y)
                for (int x = k.x0; x <= k.x1; ++x) {
                    const int64_t i = int64_t(y) * W + x;
                    // A cell is an edge when exactly one of it and the cells above and below is
                    // marked. Such a cell and the one above become 2, and the one below becomes 2
                    // only if it was unmarked, and the cell widens the dirty box. For a column 0,
                    // 1, 0, the middle cell's sum is 1.
                    if (CM[i] + CM[i - W] + CM[i + W] == 1) {
                        CM[i - W] = 2;
                        CM[i] = 2;
                        if (CM[i + W] == 0)
                            CM[i + W] = 2;
                        box.x0 = std::min(box.x0, x);
                        box.y0 = std::min(box.y0, y);
                        box.x1 = std::max(box.x1, x);
                        box.y1 = std::max(box.y1, y);
                    }
                }
        }
        if (!box.IsEmpty()) {
            unsaved = true;
            // The dirty box is grown by 5 cells on each side before it is clamped to the interior.
            box = BoundingBox<int>(box.x0 - 5, box.y0 - 5, box.x1 + 5, box.y1 + 5);
        }
        const bool hadPending = !pending.IsEmpty();
        // A pending rectangle is merged in and used up once. A step that merges one does not add
        // its box to the changed box.
        if (hadPending) {
            box.Add(pending);
            pending.Reset();
        }
        box.x0 = std::max(box.x0, interior.x0);
        box.y0 = std::max(box.y0, interior.y0);
        box.x1 = std::min(box.x1, interior.x1);
        box.y1 = std::min(box.y1, interior.y1);
        render = box;
        if (!hadPending && !box.IsEmpty())
            changed.Add(box);
    }

    void ApplyForces()
    {
        const BoundingBox<int> b = render;
        if (b.IsEmpty())
            return;
        FluidParams const& q = *p;
        for (int y = b.y0; y <= b.y1; ++y)
            for (int x = b.x0; x <= b.x1; ++x) {
                const int64_t i = int64_t(y) * W + x;
                if (CM[i] == 0)
                    continue;
                float u = U[i], v = V[i];
                // The mass difference between the left and right neighbours pushes velocity toward
                // the lighter side, scaled by diffuseUV and capped at maxDiffuseUV either way.
                u += clampf((M[i - 1] - M[i + 1]) * q.diffuseUV, -q.maxDiffuseUV, q.maxDiffuseUV);
                v += clampf((M[i - W] - M[i + W]) * q.diffuseUV, -q.maxDiffuseUV, q.maxDiffuseUV);
                // Where the wet and mid alpha together stay under plasterFlowLimit, the paper's
                // relief steers the flow. Otherwise, if paintStruct is positive, the dried paint's
                // relief steers it, capped at paintStructLimit.
                if (q.plasterFlowLimit > DA[i] + MA[i]) {
                    u += slope(P[i - 1], P[i], P[i + 1]) * q.paperStruct;
                    v += slope(P[i - W], P[i], P[i + W]) * q.paperStruct;
                } else if (q.paintStruct > 0.0f) {
                    u += clampf(slope(MA[i - 1], MA[i], MA[i + 1]) * q.paintStruct, -q.paintStructLimit,
                                q.paintStructLimit);
                    v += clampf(slope(MA[i - W], MA[i], MA[i + W]) * q.paintStruct, -q.paintStructLimit,
                                q.paintStructLimit);
                }
                // Heavy cells average their velocity with the four neighbours, with the weight 0.2
                // counting the cell itself as one of five. The sums are grouped and done in double
                // because a different order can round differently, and the engine must match bit
                // for bit.
                if (M[i] > q.massLimit) {
                    u = float((double(u) + ((double(U[i + W]) + double(U[i - W])) + (double(U[i + 1]) + double(U[i - 1])))) *
                              0.2);
                    v = float((double(v) + ((double(V[i + W]) + double(V[i - W])) + (double(V[i + 1]) + double(V[i - 1])))) *
                              0.2);
                }
                // Looks about 4 cells ahead along the velocity. For u=3 and v=4, s = 4/5.1, which
                // gives steps of about 2.35 and 3.14; these truncate to 2 and 3, so j = i + 3W +
                // 2.
                const double s = 4.0 / (std::sqrt(double(u) * double(u) + double(v) * double(v)) + 0.1);
                const double ahx = s * double(u), ahy = s * double(v);
                // The range check keeps a huge or NaN velocity from reaching the int64 conversion.
                if (ahx > -1e9 && ahx < 1e9 && ahy > -1e9 && ahy < 1e9) {
                    const int64_t j = (int64_t(y) + int64_t(ahy)) * W + x + int64_t(ahx);
                    if (j > 0 && j < int64_t(W) * H) {
                        // The looked-ahead flow and mass scale the velocity by g, which is capped
                        // at 1 and kept from falling below 0.05, so flow into dry, low-flow cells
                        // slows down.
                        double g = 3.0 * (double(F[j]) * (1.0 / 255.0)) + double(M[j] - q.waterSpeed);
                        g = std::min(g, 1.0);
                        if (g < 0.05)
                            g = 0.05;
                        u = float(double(u) * g);
                        v = float(double(v) * g);
                    }
                }
                T1[i] = clampf(u, -q.maxLimitUV, q.maxLimitUV);
                T2[i] = clampf(v, -q.maxLimitUV, q.maxLimitUV);
            }
        // Flow is rewritten in a second loop, so every look-ahead above reads flow values from
        // before this pass. For P=0.5 the new flow is min(flowMax, 255).
        for (int y = b.y0; y <= b.y1; ++y)
            for (int x = b.x0; x <= b.x1; ++x) {
                const int64_t i = int64_t(y) * W + x;
                if (CM[i] != 0 && M[i] > 3.0f)
                    F[i] = std::min(q.flowMax, int(510.0 * (1.0 - double(P[i]))));
            }
    }

    void SmoothVelocity()
    {
        const BoundingBox<int> b = render;
        if (b.IsEmpty())
            return;
        for (int y = b.y0; y <= b.y1; ++y)
            for (int x = b.x0; x <= b.x1; ++x) {
                const int64_t i = int64_t(y) * W + x;
                if (CM[i] == 0)
                    continue;
                float u = U[i], v = V[i];
                // Written as a negated test, so a cell whose mass is NaN is smoothed too.
                if (!(p->massLimit2 >= M[i])) {
                    u = float((double(U[i]) + ((double(U[i + W]) + double(U[i - W])) + (double(U[i + 1]) + double(U[i - 1])))) *
                              0.2);
                    v = float((double(V[i]) + ((double(V[i + W]) + double(V[i - W])) + (double(V[i + 1]) + double(V[i - 1])))) *
                              0.2);
                }
                T1[i] = clampf(u, -p->maxLimitUV, p->maxLimitUV);
                T2[i] = clampf(v, -p->maxLimitUV, p->maxLimitUV);
            }
    }

    void Advect()
    {
        const BoundingBox<int> b = render;
        for (int y = b.y0; y <= b.y1 && !b.IsEmpty(); ++y)
            for (int x = b.x0; x <= b.x1; ++x) {
                const int64_t i = int64_t(y) * W + x;
                if (CM[i] == 0)
                    continue;
                const float dx = T1[i], dy = T2[i];
                largest = std::max(largest, std::max(std::fabs(dx), std::fabs(dy)));
                // Traces the cell back along its velocity to the point its content came from. For
                // x=10 and dx=0.25 the source is 9.75: sx=9 and fx=0.75, so cell 9 gets weight
                // 0.25 and cell 10 gets 0.75.
                const float px = float(x) - dx, py = float(y) - dy;
                if (!(px > -1e6f && px < 1e6f && py > -1e6f && py < 1e6f))
                    continue;
                const int sx = int(px), sy = int(py);
                // A source outside the interior leaves this cell's velocity, alpha and mass as
                // they were.
                if (sx < interior.x0 || sx > interior.x1 || sy < interior.y0 || sy > interior.y1)
                    continue;
                const float fx = px - float(sx), fy = py - float(sy);
                const float w00 = (1.0f - fx) * (1.0f - fy), w10 = fx * (1.0f - fy), w01 = (1.0f - fx) * fy,
                            w11 = fx * fy;
                const int64_t s00 = int64_t(sy) * W + sx, s10 = s00 + 1, s01 = s00 + W, s11 = s01 + 1;
                U[i] = w00 * T1[s00] + w10 * T1[s10] + w01 * T1[s01] + w11 * T1[s11];
                V[i] = w00 * T2[s00] + w10 * T2[s10] + w01 * T2[s01] + w11 * T2[s11];
                // Tilt adds a velocity proportional to the cell's mass.
                U[i] += p->tiltSpeedX * M[i];
                V[i] += p->tiltSpeedY * M[i];
                const float a00 = w00 * DA[s00], a10 = w10 * DA[s10], a01 = w01 * DA[s01], a11 = w11 * DA[s11];
                const float K = a00 + a10 + a01 + a11;
                // Wet alpha is moved, not copied: each source cell loses its weighted share and
                // this cell gains the sum. The colour becomes the alpha-weighted mean of the
                // sources. Below 0.01 of moved alpha, nothing is moved, which also avoids dividing
                // by almost nothing.
                if (K > 0.01f) {
                    const float k = 1.0f / K;
                    const float r = (a00 * DR[s00] + a10 * DR[s10] + a01 * DR[s01] + a11 * DR[s11]) * k;
                    const float g = (a00 * DG[s00] + a10 * DG[s10] + a01 * DG[s01] + a11 * DG[s11]) * k;
                    const float bl = (a00 * DB[s00] + a10 * DB[s10] + a01 * DB[s01] + a11 * DB[s11]) * k;
                    DA[s00] -= a00;
                    DA[s10] -= a10;
                    DA[s01] -= a01;
                    DA[s11] -= a11;
                    DA[i] += K;
                    DR[i] = r;
                    DG[i] = g;
                    DB[i] = bl;
                }
                // Mass is moved in the same way, with no threshold. The updates are in place, so
                // later cells in the scan read mass and alpha that earlier cells have already
                // moved.
                const float m00 = w00 * M[s00], m10 = w10 * M[s10], m01 = w01 * M[s01], m11 = w11 * M[s11];
                M[s00] -= m00;
                M[s10] -= m10;
                M[s01] -= m01;
                M[s11] -= m11;
                M[i] += m00 + m10 + m01 + m11;
            }
        // After advection the border cells hold no alpha or mass and a flow of 1. U is -0.1 at the
        // left and 0.1 at the right, and V is -0.1 at the top and 0.1 at the bottom.
        Border<float>(DA, 0, 0, 0, 0);
        Border<float>(M, 0, 0, 0, 0);
        Border<int>(F, 1, 1, 1, 1);
        Border<float>(U, -0.1f, 0.1f, 0, 0);
        Border<float>(V, 0, 0, -0.1f, 0.1f);
    }

    void Project()
    {
        // With no projection cycles, the step returns here and the velocity borders are not
        // rewritten either.
        if (p->projectCycles <= 0)
            return;
        const BoundingBox<int> b = render;
        if (!b.IsEmpty()) {
            for (int y = b.y0; y <= b.y1; ++y)
                for (int x = b.x0; x <= b.x1; ++x) {
                    const int64_t i = int64_t(y) * W + x;
                    if (CM[i] != 0)
                        T2[i] = (U[i - 1] - V[i + W]) + (V[i - W] - U[i + 1]);
                }
            for (int y = b.y0; y <= b.y1; ++y)
                for (int x = b.x0; x <= b.x1; ++x) {
                    const int64_t i = int64_t(y) * W + x;
                    // One smoothing of T2 into T1: a quarter of the neighbour sum, plus the
                    // centre, all times a quarter. With all four neighbours at 4 and the centre at
                    // 0 this gives (16 * 0.25 + 0) * 0.25 = 1.
                    if (CM[i] != 0)
                        T1[i] = float((((double(T2[i + W]) + double(T2[i - W])) + (double(T2[i - 1]) + double(T2[i + 1]))) *
                                           0.25 +
                                       double(T2[i])) *
                                      0.25);
                }
            const double force = p->projectForce;
            for (int y = b.y0; y <= b.y1; ++y)
                for (int x = b.x0; x <= b.x1; ++x) {
                    const int64_t i = int64_t(y) * W + x;
                    if (CM[i] == 0)
                        continue;
                    // Subtracts half the central difference of T1, times projectForce, from each
                    // velocity part. A part whose back-traced position falls outside the interior
                    // is set to zero.
                    U[i] = float(double(U[i]) - force * 0.5 * (double(T1[i + 1]) - double(T1[i - 1])));
                    const float bx = float(x) - U[i];
                    if (bx < float(interior.x0) || bx > float(interior.x1))
                        U[i] = 0;
                    V[i] = float(double(V[i]) - force * 0.5 * (double(T1[i + W]) - double(T1[i - W])));
                    const float by = float(y) - V[i];
                    if (by < float(interior.y0) || by > float(interior.y1))
                        V[i] = 0;
                }
        }
        Border<float>(U, -0.1f, 0.1f, 0, 0);
        Border<float>(V, 0, 0, -0.1f, 0.1f);
    }

    void Dry()
    {
        const BoundingBox<int> b = render;
        const bool forced = p->mForceDrying;
        if (!b.IsEmpty()) {
            // Forced drying uses a rate of 1000 and always evaporates.
            const float r = forced ? 1000.0f : p->dryme;
            const bool evaporate = p->mEvaporation || forced;
            // A copy of the wet alpha from before the pass: the edge count reads the rows above
            // and below from it, and reads the cell's own row from DA as the pass updates it.
            const std::vector<float> before = DA;
            for (int y = b.y0; y <= b.y1; ++y)
                for (int x = b.x0; x <= b.x1; ++x) {
                    const int64_t i = int64_t(y) * W + x;
                    if (evaporate) {
                        const float m = M[i];
                        // A cell with no mass skips both evaporation and re-wetting.
                        if (m <= 0.0f)
                            continue;
                        float e = 0.0f;
                        if (p->plasterLimit > MA[i]) {
                            // Counts the cells in the 3x3 block with wet alpha over 10. Below 9, e
                            // = n/9 - 1, so e = -2/3 for n = 3; a full block gives 0. A more open
                            // neighbourhood gets a more negative e, which lowers the new mass.
                            int n = (DA[i - 1] > 10.0f) + (DA[i] > 10.0f) + (DA[i + 1] > 10.0f);
                            for (int64_t j : {i - W - 1, i - W, i - W + 1, i + W - 1, i + W, i + W + 1})
                                n += before[j] > 10.0f;
                            e = n < 9 ? float(n) * (1.0f / 9.0f) - 1.0f : 0.0f;
                        }
                        double m2 = (double(e) * double(p->drymeEdge) - double(p->drymeStruct)) * double(r) +
                                    double(p->drymeSub) * double(m);
                        // New mass under 0.0001 becomes 0, so the cell dries fully.
                        if (m2 < 0.0001)
                            m2 = 0;
                        M[i] = float(m2);
                        // The share of mass kept, clamped to 0..1, decides how much wet alpha
                        // settles into the mid layer. For m=2 and m2=1.5, q = 0.75 and d = 0.25 *
                        // DA.
                        const double q = std::min(std::max(m2 / double(m), 0.0), 1.0);
                        const float d = float((1.0 - q) * double(DA[i]));
                        // When both the mid layer and the settling alpha are fully opaque, the mid
                        // colour is simply replaced. Otherwise the settling wet colour is laid
                        // over the mid colour by their opacities.
                        if (MA[i] >= 3000.0f && d >= 3000.0f) {
                            MR[i] = DR[i];
                            MG[i] = DG[i];
                            MB[i] = DB[i];
                        } else {
                            const float c = op(MA[i]), a = op(d);
                            if (c > 0.0f) {
                                const float c2 = c * (1.0f - a);
                                const float k = 1.0f / (c2 + a);
                                MR[i] = MR[i] * c2 * k + DR[i] * a * k;
                                MG[i] = MG[i] * c2 * k + DG[i] * a * k;
                                MB[i] = MB[i] * c2 * k + DB[i] * a * k;
                            } else {
                                MR[i] = DR[i];
                                MG[i] = DG[i];
                                MB[i] = DB[i];
                            }
                        }
                        MA[i] += d;
                        DA[i] = std::max(DA[i] - d, 0.0f);
                    }
                    if (M[i] <= 0.0f || MA[i] <= 0.0f)
                        continue;
                    const float w = op(DA[i]);
                    float bo = op(MA[i]);
                    // Re-wetting: t grows with the mass that exceeds the wet opacity and is
                    // clamped to 0..1. That share of mid alpha is lifted back into the wet layer,
                    // and its colour is blended in by its opacity.
                    const double t = std::min(
                        std::max((double(std::max(M[i] - w, 0.0f) * p->wetWater) + 1.0) * double(p->wetme), 0.0), 1.0);
                    bo = float(double(bo) * t);
                    const float l = float(double(MA[i]) * t);
                    if (bo < 0.0001f)
                        bo = 0.0f;
                    if (w > 0.0f) {
                        const float w2 = w * (1.0f - bo);
                        const float k = 1.0f / (w2 + bo);
                        DR[i] = DR[i] * w2 * k + MR[i] * bo * k;
                        DG[i] = DG[i] * w2 * k + MG[i] * bo * k;
                        DB[i] = DB[i] * w2 * k + MB[i] * bo * k;
                    } else {
                        DR[i] = MR[i];
                        DG[i] = MG[i];
                        DB[i] = MB[i];
                    }
                    DA[i] += l;
                    MA[i] = std::max(MA[i] - l, 0.0f);
                }
        }
        // A forced dry is done once, and the flag is cleared even when the render box is empty.
        if (forced)
            p->mForceDrying = false;
    }

    // The drawing of the step: the render box with the stroke box, clamped to the canvas.
    void Draw(ColorAucPremultiplied* pixels, int imageWidth)
    {
        // The stroke box is included so that cells touched by the brush are redrawn even when the
        // change map does not cover them.
        BoundingBox<int> r(std::min(render.x0, stroke.x0), std::min(render.y0, stroke.y0),
                           std::max(render.x1, stroke.x1), std::max(render.y1, stroke.y1));
        r.x0 = std::max(r.x0, canvas.x0);
        r.y0 = std::max(r.y0, canvas.y0);
        r.x1 = std::min(r.x1, canvas.x1);
        r.y1 = std::min(r.y1, canvas.y1);
        for (int y = r.y0; y <= r.y1; ++y)
            for (int x = r.x0; x <= r.x1; ++x) {
                const int64_t i = int64_t(y) * W + x;
                float am = 0, cr = 0, cg = 0, cb = 0;
                if (MA[i] > 0.0f) {
                    am = op(MA[i]);
                    cr = std::min(MR[i], 255.0f);
                    cg = std::min(MG[i], 255.0f);
                    cb = std::min(MB[i], 255.0f);
                }
                float a = am;
                if (DA[i] > 0.0f) {
                    const float ad = op(DA[i]);
                    const float dr = std::min(DR[i], 255.0f), dg = std::min(DG[i], 255.0f),
                                db = std::min(DB[i], 255.0f);
                    // Wet paint is composited over the mid layer with the usual over operator, and
                    // the colour is divided by the resulting alpha.
                    if (am > 0.0f) {
                        const float e = (1.0f - ad) * am;
                        a = e + ad;
                        const float k = 1.0f / a;
                        cr = (dr * ad + cr * e) * k;
                        cg = (dg * ad + cg * e) * k;
                        cb = (db * ad + cb * e) * k;
                    } else {
                        cr = dr;
                        cg = dg;
                        cb = db;
                        a = ad;
                    }
                }
                // The alpha is rounded to 8 bits first, and each channel is rounded to 0..255 and
                // then scaled by that alpha, never above it. For a=0.5, A=128; a colour of 200
                // becomes int(200 * 128/255 + 0.5) = 100.
                const int A = int(a * 255.0f + 0.5f);
                const float s = float(A) / 255.0f;
                auto out = [&](float c) {
                    const float v = c + 0.5f;
                    const int n = v > 0.0f ? (v >= 255.0f ? 255 : int(v)) : 0;
                    return (unsigned char)int(std::min(float(n) * s + 0.5f, float(A)));
                };
                // Grid cells are offset by the left and top borders to find the image pixel. The
                // caller's image must cover the canvas box after that shift.
                ColorAucPremultiplied& px = pixels[int64_t(y - Tp) * imageWidth + (x - L)];
                px.b = out(cb);
                px.g = out(cg);
                px.r = out(cr);
                px.a = (unsigned char)A;
            }
    }

    // One simulation step without the paused case and without drawing (the drawing is compared
    // through the image).
    void Simulate(int frame)
    {
        // The change map must come first, because every later kernel reads the render box and the
        // change map it sets.
        UpdateChangeMap();
        if (unsaved) {
            // Each kernel runs on its own frame rhythm. At frame 12, for example, the forces are
            // applied (12 % 4 == 0), Project runs (12 % 3 == 0), and Dry runs when the drying
            // interval divides 12 or drying is forced.
            const int interval = std::max(1, int(p->mDryingInterval));
            if (frame % interval == 0 || p->mForceDrying)
                Dry();
            if (frame % 4 != 0)
                SmoothVelocity();
            else
                ApplyForces();
            Advect();
            p->UpdateDryingRates(largest);
            if (frame % 3 == 0)
                Project();
        } else {
            // With nothing to simulate, a pending forced dry is dropped rather than kept for a
            // later step.
            p->mForceDrying = false;
        }
    }
};
