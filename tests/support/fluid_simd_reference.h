#pragma once

#include "common/painter/fluid/fluid_engine_simd_mp.h"
#include "common/painter/fluid/fluid_params.h"

#include <cstdint>

// The vectorised engine's copy, advection, displacement, demand, normalisation and gather passes as plain
// one-float-at-a-time loops on one thread, in the order they are described: what the engine's SSE
// and OpenMP passes must match bit for bit, and the peer the fluid benchmark measures them against.
namespace fluid_simd_reference
{
using LT = FluidEngine_LayerType;

inline float* F(FluidEngine& e, LT::Enum t)
{
    return static_cast<float*>(e.GetLayer(t, 1));
}

inline bool trace(FluidEngine const& e, int x, int y, float dx, float dy, int64_t* q, float* w)
{
    const float sx = float(x) - dx;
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
    q[0] = int64_t(y0) * e.mGridWidth + x0;
    q[1] = q[0] + 1;
    q[2] = q[0] + e.mGridWidth;
    q[3] = q[2] + 1;
    return true;
}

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
            if (!trace(e, x, y, T1[i], T2[i], q, w))
                continue;
            U[i] = T1[q[0]] * w[0] + T1[q[1]] * w[1] + T1[q[2]] * w[2] + T1[q[3]] * w[3];
            V[i] = T2[q[0]] * w[0] + T2[q[1]] * w[1] + T2[q[2]] * w[2] + T2[q[3]] * w[3];
        }
}

inline void Stage1(FluidEngine& e)
{
    const float force = e.GetParams()->force;
    float *U = F(e, LT::LayerU), *V = F(e, LT::LayerV), *T1 = F(e, LT::LayerTemp1), *T2 = F(e, LT::LayerTemp2);
    float *DX = F(e, LT::LayerDensPrevR), *DY = F(e, LT::LayerDensPrevG), *DA = F(e, LT::LayerDensA),
          *M = F(e, LT::LayerMass);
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

inline void Stage2(FluidEngine& e)
{
    float *T1 = F(e, LT::LayerTemp1), *T2 = F(e, LT::LayerTemp2), *DA = F(e, LT::LayerDensA), *M = F(e, LT::LayerMass);
    each_changed(e, [&](int, int, int64_t i) {
        if (T1[i] > 0.0f)
            T1[i] = DA[i] / T1[i];
        if (T2[i] > 0.0f)
            T2[i] = M[i] / T2[i];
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
        if (!trace(e, x, y, U[i] * force, force * V[i], q, w))
            return;
        float a[4], m[4];
        for (int k = 0; k < 4; ++k) {
            a[k] = w[k] * PA[q[k]];
            m[k] = w[k] * PM[q[k]];
        }
        const float sa = a[0] + a[1] + a[2] + a[3];
        if (double(sa) >= 1e-5) {
            F(e, LT::LayerDensR)[i] = (a[0] * PR[q[0]] + a[1] * PR[q[1]] + a[2] * PR[q[2]] + a[3] * PR[q[3]]) * (1.0f / sa);
            F(e, LT::LayerDensG)[i] = (a[0] * PG[q[0]] + a[1] * PG[q[1]] + a[2] * PG[q[2]] + a[3] * PG[q[3]]) * (1.0f / sa);
            F(e, LT::LayerDensB)[i] = (a[0] * PB[q[0]] + a[1] * PB[q[1]] + a[2] * PB[q[2]] + a[3] * PB[q[3]]) * (1.0f / sa);
        }
        for (int k = 0; k < 4; ++k) {
            if (T1[q[k]] < 1.0f)
                a[k] *= T1[q[k]];
            if (T2[q[k]] < 1.0f)
                m[k] *= T2[q[k]];
        }
        float da = a[0] + a[1] + a[2] + a[3];
        if (T1[i] > 1.0f)
            da += PA[i] - PA[i] / T1[i];
        float mm = m[0] + m[1] + m[2] + m[3];
        if (T2[i] > 1.0f)
            mm += PM[i] - PM[i] / T2[i];
        F(e, LT::LayerDensA)[i] = da;
        F(e, LT::LayerMass)[i] = mm;
    });
}
} // namespace fluid_simd_reference
