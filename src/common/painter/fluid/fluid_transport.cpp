// Water transport of the portable engine: change map, velocity update, advection, projection.
#include "common/painter/fluid/fluid_engine_cpp.h"
#include "common/painter/fluid/fluid_params.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <omp.h>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

inline float clampf(float v, float lo, float hi)
{
    return std::min(std::max(v, lo), hi);
}

// The difference towards the lower neighbour on a monotonic run, across the cell at an extremum.
inline float slope(float l, float c, float r)
{
    // Examples: l = 1, c = 2, r = 3 gives l - c = -1; l = 3, c = 2, r = 1 gives c - r = 1; at a
    // peak l = 1, c = 3, r = 2 gives l - r = -1.
    if ((l > c && r > c) || (l <= c && r <= c))
        return l - r;
    if (l > c)
        return c - r;
    return l - c;
}

// A pause hint for spin-waiting on SSE2 builds, a no-op elsewhere.
inline void cpu_relax()
{
#if defined(__SSE2__)
    _mm_pause();
#endif
}

// Columns per parallel task in the band pass of UpdateChangeMap, and columns advanced between
// progress updates in the wave advection.
constexpr int kBandStrip = 64;
constexpr int kWaveChunk = 64;

} // namespace

// Rebuilds the change map that every transport pass tests. Cells one around the last render box
// are cleared. Where a cell or a horizontal neighbour holds positive mass, that cell and both
// neighbours get 1. A top-to-bottom pass fires where exactly one of a cell and its vertical
// neighbours is marked, marks them 2 and grows the box from those cells. mUnsaved is set only when
// such a cell exists, and the box becomes the new render box.
void FluidEngineCPP::UpdateChangeMap()
{
    const BoundingBox<int> kept = mRenderBox;
    const int x0 = kept.x0, y0 = kept.y0, x1 = kept.x1, y1 = kept.y1;
    const int64_t W = mGridWidth;
    const int GW = mGridWidth, GH = mGridHeight;
    mUnsaved = false;
    int* cm = mpChangeMap.get();
    float const* mass = mpMass.get();

    if (!kept.IsEmpty()) {
        const int cx0 = std::max(x0 - 1, 0), cx1 = std::min(x1 + 1, GW - 1);
        const int ry0 = std::max(y0 - 1, 0), ry1 = std::min(y1 + 1, GH - 1);
#pragma omp parallel for schedule(dynamic, 1)
        for (int y = ry0; y <= ry1; ++y)
            std::fill(cm + y * W + cx0, cm + y * W + cx1 + 1, 0);
    }

    // Starts inverted so it reads as empty and serves as the start value of the min and max
    // reductions below.
    BoundingBox<int> box(mInteriorBox.x1, mInteriorBox.y1, mInteriorBox.x0, mInteriorBox.y0);
    const int cy0 = mCanvasBox.y0, cy1 = mCanvasBox.y1;
    const int ya = std::max(y0, cy0 + 1), yb = std::min(y1, cy1 - 1);
    if (!kept.IsEmpty()) {
#pragma omp parallel for schedule(dynamic, 1)
        for (int y = ya; y <= yb; ++y) {
            int* row = cm + y * W;
            float const* m = mass + y * W;
            for (int x = x0; x <= x1; ++x)
                if (m[x] + m[x - 1] + m[x + 1] > 0.0f) {
                    row[x - 1] = 1;
                    row[x] = 1;
                    row[x + 1] = 1;
                }
        }

        // Each column's band depends only on that column, rows top to bottom: strips of columns
        // run side by side.
        const int ra = ya == cy0 + 1 ? cy0 - 1 : ya;
        const int rb = yb == cy1 - 1 ? cy1 + 1 : yb;
        // Example: x0 = 10 and x1 = 137 give 127 / 64 + 1 = 2 strips, columns 10 to 73 and 74 to
        // 137.
        const int strips = x1 >= x0 ? (x1 - x0) / kBandStrip + 1 : 0;
        int bx0 = box.x0, by0 = box.y0, bx1 = box.x1, by1 = box.y1;
#pragma omp parallel for schedule(dynamic, 1) reduction(min : bx0, by0) reduction(max : bx1, by1)
        for (int s = 0; s < strips; ++s) {
            const int sx0 = x0 + s * kBandStrip;
            const int sx1 = std::min(x1, sx0 + kBandStrip - 1);
            for (int y = ra; y <= rb; ++y) {
                int* row = cm + y * W;
                for (int x = sx0; x <= sx1; ++x) {
                    // A 2 written below makes the next row's sum at least 2, so a vertical run
                    // fires once at each end, not along its length.
                    if (row[x] + row[x - W] + row[x + W] == 1) {
                        row[x - W] = 2;
                        row[x] = 2;
                        if (row[x + W] == 0)
                            row[x + W] = 2;
                        bx0 = std::min(bx0, x);
                        bx1 = std::max(bx1, x);
                        by0 = std::min(by0, y);
                        by1 = std::max(by1, y);
                    }
                }
            }
        }
        box = BoundingBox<int>(bx0, by0, bx1, by1);
    }

    // The box grows by five cells each way before it is clipped to the interior.
    if (!box.IsEmpty()) {
        mUnsaved = true;
        box = BoundingBox<int>(box.x0 - 5, box.y0 - 5, box.x1 + 5, box.y1 + 5);
    }
    // A pending rectangle joins the render box once and is then reset; in that frame the box is
    // not added to mChangedBox.
    const bool pending = !mPendingRect.IsEmpty();
    if (pending) {
        if (box.IsEmpty())
            box = mPendingRect;
        else
            box.Add(mPendingRect);
        mPendingRect.Reset();
    }
    box.x0 = std::max(box.x0, mInteriorBox.x0);
    box.y0 = std::max(box.y0, mInteriorBox.y0);
    box.x1 = std::min(box.x1, mInteriorBox.x1);
    box.y1 = std::min(box.y1, mInteriorBox.y1);
    mRenderBox = box;
    if (!pending && !box.IsEmpty())
        mChangedBox.Add(box);
}

// Builds the next velocity into mpTemp1 and mpTemp2 for each active cell of the render box,
// reading only mpU and mpV, so cell order does not matter. Water is pushed from more mass towards
// less. It then follows the paper's slope where the paint alpha sum is below plasterFlowLimit, or
// else the mid paint's slope. Cells deeper than massLimit average their velocity with their four
// neighbours, a fifth each.
void FluidEngineCPP::ApplyForces()
{
    const BoundingBox<int> b = mRenderBox;
    if (b.IsEmpty())
        return;
    FluidParams const& p = *mpParams;
    const int64_t W = mGridWidth;
    const int64_t planeSize = mPlaneSize;
    float const *U = mpU.get(), *V = mpV.get(), *M = mpMass.get(), *P = mpPaper.get();
    float const *DA = mpDensA.get(), *MA = mpMidA.get();
    int const* cm = mpChangeMap.get();
    int* flow = mpFlow.get();
    float *T1 = mpTemp1.get(), *T2 = mpTemp2.get();
    const float diffuseUV = p.diffuseUV, maxDiffuseUV = p.maxDiffuseUV, plasterFlowLimit = p.plasterFlowLimit;
    const float paperStruct = p.paperStruct, paintStruct = p.paintStruct, paintStructLimit = p.paintStructLimit;
    const float massLimit = p.massLimit, waterSpeed = p.waterSpeed, maxLimitUV = p.maxLimitUV;
    const int flowMax = p.flowMax;

#pragma omp parallel for schedule(dynamic, 1)
    for (int y = b.y0; y <= b.y1; ++y)
        for (int x = b.x0; x <= b.x1; ++x) {
            const int64_t i = y * W + x;
            if (cm[i] == 0)
                continue;
            float u = U[i];
            float v = V[i];
            u += clampf((M[i - 1] - M[i + 1]) * diffuseUV, -maxDiffuseUV, maxDiffuseUV);
            v += clampf((M[i - W] - M[i + W]) * diffuseUV, -maxDiffuseUV, maxDiffuseUV);
            if (plasterFlowLimit > DA[i] + MA[i]) {
                u += slope(P[i - 1], P[i], P[i + 1]) * paperStruct;
                v += slope(P[i - W], P[i], P[i + W]) * paperStruct;
            } else if (paintStruct > 0.0f) {
                u += clampf(slope(MA[i - 1], MA[i], MA[i + 1]) * paintStruct, -paintStructLimit, paintStructLimit);
                v += clampf(slope(MA[i - W], MA[i], MA[i + W]) * paintStruct, -paintStructLimit, paintStructLimit);
            }
            if (M[i] > massLimit) {
                u = float((double(u) + ((double(U[i + W]) + double(U[i - W])) + (double(U[i + 1]) + double(U[i - 1])))) *
                          0.2);
                v = float((double(v) + ((double(V[i + W]) + double(V[i - W])) + (double(V[i + 1]) + double(V[i - 1])))) *
                          0.2);
            }
            // The wetness the look-ahead reads is the one from before this pass (written below).
            const double s = 4.0 / (std::sqrt(double(u) * double(u) + double(v) * double(v)) + 0.1);
            // The look-ahead reaches about four cells along the velocity: u = 3, v = 4 give s = 4
            // / 5.1 = 0.78 and an offset of 2.35, 3.14, truncated to 2 columns and 3 rows.
            const double ahx = s * double(u), ahy = s * double(v);
            if (ahx > -1e9 && ahx < 1e9 && ahy > -1e9 && ahy < 1e9) {
                const int64_t j = (int64_t(y) + int64_t(ahy)) * W + x + int64_t(ahx);
                if (j > 0 && j < planeSize) {
                    // The gain is 3 x flow / 255 plus mass minus waterSpeed, held between 0.05 and
                    // 1, so water slows where the place ahead is dry or has little flow. Example:
                    // flow 51, mass 0.2 and waterSpeed 0.5 give 0.6 - 0.3 = 0.3.
                    double g = 3.0 * (double(flow[j]) * (1.0 / 255.0)) + double(M[j] - waterSpeed);
                    g = std::min(g, 1.0);
                    if (g < 0.05)
                        g = 0.05;
                    u = float(double(u) * g);
                    v = float(double(v) * g);
                }
            }
            T1[i] = clampf(u, -maxLimitUV, maxLimitUV);
            T2[i] = clampf(v, -maxLimitUV, maxLimitUV);
        }

    // Deep water soaks the paper.
#pragma omp parallel for schedule(dynamic, 1)
    for (int y = b.y0; y <= b.y1; ++y)
        for (int x = b.x0; x <= b.x1; ++x) {
            const int64_t i = y * W + x;
            // Lower paper soaks more: P = 0.8 gives 510 x 0.2 = 102, capped at flowMax.
            if (cm[i] != 0 && M[i] > 3.0f)
                flow[i] = std::min(flowMax, int(510.0 * (1.0 - double(P[i]))));
        }
}

// Runs on the frames without forces. It copies the velocity into the temporaries, averaging it
// with the four neighbours only where mass exceeds massLimit2, and clamps it to maxLimitUV as
// ApplyForces does.
void FluidEngineCPP::SmoothVelocity()
{
    const BoundingBox<int> b = mRenderBox;
    if (b.IsEmpty())
        return;
    const int64_t W = mGridWidth;
    float const *U = mpU.get(), *V = mpV.get(), *M = mpMass.get();
    int const* cm = mpChangeMap.get();
    float *T1 = mpTemp1.get(), *T2 = mpTemp2.get();
    const float massLimit2 = mpParams->massLimit2, maxLimitUV = mpParams->maxLimitUV;
#pragma omp parallel for schedule(dynamic, 1)
    for (int y = b.y0; y <= b.y1; ++y)
        for (int x = b.x0; x <= b.x1; ++x) {
            const int64_t i = y * W + x;
            if (cm[i] == 0)
                continue;
            float u, v;
            if (massLimit2 >= M[i]) {
                u = U[i];
                v = V[i];
            } else {
                u = float((double(U[i]) + ((double(U[i + W]) + double(U[i - W])) + (double(U[i + 1]) + double(U[i - 1])))) *
                          0.2);
                v = float((double(V[i]) + ((double(V[i + W]) + double(V[i - W])) + (double(V[i + 1]) + double(V[i - 1])))) *
                          0.2);
            }
            T1[i] = clampf(u, -maxLimitUV, maxLimitUV);
            T2[i] = clampf(v, -maxLimitUV, maxLimitUV);
        }
}

// Each active cell traces back by its velocity from the temporaries and takes the bilinear mix of
// the four cells around that point, plus tilt scaled by its own mass. Density and mass are moved,
// not copied: each corner gives up its weighted share and the cell gains the sum. The colour
// becomes the alpha-weighted mix when enough paint arrives. Since density and mass change in
// place, the result depends on the order cells run in.
void FluidEngineCPP::AdvectRow(int y, int x0, int x1, float& largest)
{
    const int64_t W = mGridWidth;
    int const* cm = mpChangeMap.get();
    float const *T1 = mpTemp1.get(), *T2 = mpTemp2.get();
    float *U = mpU.get(), *V = mpV.get(), *M = mpMass.get();
    float *DA = mpDensA.get(), *DR = mpDensR.get(), *DG = mpDensG.get(), *DB = mpDensB.get();
    const float tiltX = mpParams->tiltSpeedX, tiltY = mpParams->tiltSpeedY;
    const int ix0 = mInteriorBox.x0, ix1 = mInteriorBox.x1, iy0 = mInteriorBox.y0, iy1 = mInteriorBox.y1;
    const float fy0 = float(y);
    for (int x = x0; x <= x1; ++x) {
        const int64_t i = y * W + x;
        if (cm[i] == 0)
            continue;
        const float dx = T1[i], dy = T2[i];
        largest = std::max(largest, std::max(std::fabs(dx), std::fabs(dy)));
        const float px = float(x) - dx, py = fy0 - dy;
        // Keeps the int conversion defined and drops NaN displacements.
        if (!(px > -1e6f && px < 1e6f && py > -1e6f && py < 1e6f))
            continue;
        const int sx = int(px), sy = int(py);
        if (sx < ix0 || sx > ix1 || sy < iy0 || sy > iy1)
            continue;
        const float fx = px - float(sx), fy = py - float(sy);
        // Example: fx = 0.25, fy = 0.5 give weights 0.375, 0.125, 0.375, 0.125.
        const float w00 = (1.0f - fx) * (1.0f - fy), w10 = fx * (1.0f - fy), w01 = (1.0f - fx) * fy, w11 = fx * fy;
        const int64_t s00 = sy * W + sx, s10 = s00 + 1, s01 = s00 + W, s11 = s01 + 1;

        U[i] = w00 * T1[s00] + w10 * T1[s10] + w01 * T1[s01] + w11 * T1[s11];
        V[i] = w00 * T2[s00] + w10 * T2[s10] + w01 * T2[s01] + w11 * T2[s11];
        U[i] += tiltX * M[i];
        V[i] += tiltY * M[i];

        const float a00 = w00 * DA[s00], a10 = w10 * DA[s10], a01 = w01 * DA[s01], a11 = w11 * DA[s11];
        const float K = a00 + a10 + a01 + a11;
        // Below 0.01 of arriving paint the cell's density and colour are left untouched.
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

        const float m00 = w00 * M[s00], m10 = w10 * M[s10], m01 = w01 * M[s01], m11 = w11 * M[s11];
        M[s00] -= m00;
        M[s10] -= m10;
        M[s01] -= m01;
        M[s11] -= m11;
        M[i] += m00 + m10 + m01 + m11;
    }
}

void FluidEngineCPP::AdvectSerial(int y0, int y1, int x0, int x1)
{
    float largest = mLargestDisplacement;
    for (int y = y0; y <= y1; ++y)
        AdvectRow(y, x0, x1, largest);
    mLargestDisplacement = largest;
}

void FluidEngineCPP::Advect()
{
    const BoundingBox<int> b = mRenderBox;
    if (!b.IsEmpty()) {
        const float limit = mpParams->maxLimitUV;
        // A cell moves what lies within reach of its back-trace: ceil(limit) cells and one more.
        // Two cells further apart than twice that never touch the same cells.
        const bool wave = limit >= 0.0f && limit <= 64.0f && omp_get_max_threads() > 1 && b.y1 > b.y0;
        if (!wave) {
            AdvectSerial(b.y0, b.y1, b.x0, b.x1);
        } else {
            // Example: limit 4 gives reach 5 and margin 11. progress holds the next column a row
            // has yet to process, and INT_MAX once the row is done, so the row below never waits
            // on a finished row.
            const int reach = int(std::ceil(limit)) + 1;
            const int margin = 2 * reach + 1;
            std::atomic<int>* progress = mpRowProgress.get();
            for (int y = b.y0; y <= b.y1; ++y)
                progress[y].store(b.x0, std::memory_order_relaxed);
            float largest = mLargestDisplacement;
#pragma omp parallel
            {
                float local = 0.0f;
                // Rows go round the team in order; each row follows the row above at a distance.
#pragma omp for schedule(static, 1)
                for (int y = b.y0; y <= b.y1; ++y) {
                    std::atomic<int>* above = y > b.y0 ? &progress[y - 1] : nullptr;
                    for (int x = b.x0; x <= b.x1; x += kWaveChunk) {
                        const int end = std::min(b.x1, x + kWaveChunk - 1);
                        if (above) {
                            const int need = std::min(b.x1, end + margin);
                            int spins = 0;
                            // Example with b.x0 = 0: the chunk 0 to 63 needs more than column 74
                            // done above, which holds once the row above has stored 128 after its
                            // second chunk.
                            while (above->load(std::memory_order_acquire) <= need) {
                                if (++spins < 256)
                                    cpu_relax();
                                else
                                    std::this_thread::yield();
                            }
                        }
                        AdvectRow(y, x, end, local);
                        progress[y].store(end + 1, std::memory_order_release);
                    }
                    progress[y].store(INT_MAX, std::memory_order_release);
                }
#pragma omp critical(fluid_advect_largest)
                largest = std::max(largest, local);
            }
            mLargestDisplacement = largest;
        }
    }
    // The border cells are reset after every advection, whichever path ran.
    SetBorderValues<float>(mpDensA.get(), 0, 0, 0, 0);
    SetBorderValues<float>(mpMass.get(), 0, 0, 0, 0);
    SetBorderValues<int>(mpFlow.get(), 1, 1, 1, 1);
    SetBorderValues<float>(mpU.get(), -0.1f, 0.1f, 0, 0);
    SetBorderValues<float>(mpV.get(), 0, 0, -0.1f, 0.1f);
}

// Adjusts velocity in three passes over the active cells. A difference sum of neighbouring
// velocities goes into mpTemp2, one smoothing step of it into mpTemp1, and then half the central
// difference of mpTemp1, scaled by projectForce, is subtracted. Returns before the border reset
// when projectCycles is zero or less.
void FluidEngineCPP::Project()
{
    if (mpParams->projectCycles <= 0)
        return;
    const BoundingBox<int> b = mRenderBox;
    if (!b.IsEmpty()) {
        const int64_t W = mGridWidth;
        float *U = mpU.get(), *V = mpV.get(), *T1 = mpTemp1.get(), *T2 = mpTemp2.get();
        int const* cm = mpChangeMap.get();
        const double force = double(mpParams->projectForce);
        const float ix0 = float(mInteriorBox.x0), ix1 = float(mInteriorBox.x1);
        const float iy0 = float(mInteriorBox.y0), iy1 = float(mInteriorBox.y1);
        // Rows are handed out as they are asked for: on a busy machine a member the system puts
        // aside does not hold up the others. Each pass reads only what the pass before wrote.
#pragma omp parallel for schedule(dynamic, 4)
        for (int y = b.y0; y <= b.y1; ++y)
            for (int x = b.x0; x <= b.x1; ++x) {
                const int64_t i = y * W + x;
                if (cm[i] != 0)
                    T2[i] = (U[i - 1] - V[i + W]) + (V[i - W] - U[i + 1]);
            }
#pragma omp parallel for schedule(dynamic, 4)
        for (int y = b.y0; y <= b.y1; ++y)
            for (int x = b.x0; x <= b.x1; ++x) {
                const int64_t i = y * W + x;
                // Example: T2 = 4 at the cell and 0 around gives (0 + 4) x 0.25 = 1.
                if (cm[i] != 0)
                    T1[i] = float((((double(T2[i + W]) + double(T2[i - W])) + (double(T2[i - 1]) + double(T2[i + 1]))) *
                                       0.25 +
                                   double(T2[i])) *
                                  0.25);
            }
#pragma omp parallel for schedule(dynamic, 1)
        for (int y = b.y0; y <= b.y1; ++y)
            for (int x = b.x0; x <= b.x1; ++x) {
                const int64_t i = y * W + x;
                if (cm[i] == 0)
                    continue;
                U[i] = float(double(U[i]) - force * 0.5 * (double(T1[i + 1]) - double(T1[i - 1])));
                // A component whose back-trace would land outside the interior is zeroed.
                const float bx = float(x) - U[i];
                if (bx < ix0 || bx > ix1)
                    U[i] = 0;
                V[i] = float(double(V[i]) - force * 0.5 * (double(T1[i + W]) - double(T1[i - W])));
                const float by = float(y) - V[i];
                if (by < iy0 || by > iy1)
                    V[i] = 0;
            }
    }
    SetBorderValues<float>(mpU.get(), -0.1f, 0.1f, 0, 0);
    SetBorderValues<float>(mpV.get(), 0, 0, -0.1f, 0.1f);
}
