/*
 * Runs the paint simulation on a grid padded by 16 columns on the left, at least one on the right
 * and one row above and below, and draws the result into an image. Each kernel has a scalar cell
 * rule, an SSE2 row of four cells and an AVX2 row of eight, and the rows follow the scalar
 * operation order lane by lane. Step runs the passes over mRenderBox and acts only on cells whose
 * change-map entry is nonzero; Draw clears those entries and Step then resets the box. Passes in
 * which every cell writes only itself split rows over an OpenMP team, while in-place or scattering
 * passes stay on one thread.
 */
#include "common/painter/fluid/fluid_engine_simd_mp.h"

#include "common/painter/base/random.h"
#include "common/painter/base/scoped_guard.h"
#include "common/painter/base/timer_statistics.h"
#include "common/painter/fluid/fluid_params.h"
#include "common/painter/image/image.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <immintrin.h>
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <vector>

using LT = FluidEngine_LayerType;
using Id = FluidParameterIds;

namespace
{

// The smallest float whose double is at least `v`: a float is below `v` in double exactly when it
// is below this (ordered; NaN is neither).
float float_at_least(double v)
{
    float t = float(v);
    // Rounding to nearest may land just below v, and one step toward infinity then gives the least
    // float not below it. For 0.2 the nearest float is about 0.2000000030, already above, so it is
    // kept as is.
    if (double(t) < v)
        t = std::nextafter(t, INFINITY);
    return t;
}

template <typename T> std::unique_ptr<T[]> zeroed(int64_t n)
{
    // new[] throws std::bad_alloc on failure. Every element is then set to all-zero bytes, which
    // read as 0 for int and 0.0f for float. n must not be negative.
    std::unique_ptr<T[]> p(new T[size_t(n)]);
    std::memset(p.get(), 0, size_t(n) * sizeof(T));
    return p;
}

// Colour (c0, c1, c2) with weight w takes n0..n2 with weight n over it.
inline void over_mix(float& c0, float& c1, float& c2, float& w, float n0, float n1, float n2, float n)
{
    // Over a weight that is zero, negative or NaN, the new colour replaces the old one and the
    // weight becomes n. Otherwise the old colour keeps weight e = w(1 - n) and the two are
    // averaged. Example: w = 1 and n = 0.5 give e = 0.5 and inv = 1, so each channel becomes the
    // mean of old and new, and w stays 1.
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

// Truncation toward zero that stays defined for NaN and huge values.
inline int trunc_bounded(float v)
{
    // The negated test catches NaN and anything at or below -100000 in one branch, and v != v then
    // tells NaN (0) from the clamp. Examples: 3.7 gives 3, -2.9 gives -2 and 1e9 gives 100000.
    if (!(v > -100000.0f))
        return v != v ? 0 : -100000;
    if (v > 100000.0f)
        return 100000;
    return int(v);
}

inline unsigned char to_byte(int v)
{
    // Clamps to 0..255 before narrowing, so -7 gives 0 and 300 gives 255.
    return (unsigned char)std::min(255, std::max(0, v));
}

// The difference depends on where c lies. On a peak or in a valley it is a - b, on a rise (a <= c
// < b) it is a - c, and on a fall (a > c >= b) it is c - b. Example: a = 1, c = 3, b = 5 gives -2,
// and a = 5, c = 3, b = 1 gives 2.
float slope(float a, float c, float b)
{
    if (a <= c)
        return b <= c ? a - b : a - c;
    return b > c ? a - b : c - b;
}

// Bilinear corners of a back-trace from (x, y); false when the source lies outside the canvas.
struct Trace
{
    // Row-major indexes of the left and right corners in the upper and lower rows, and their
    // bilinear weights, which sum to 1.
    int64_t q00, q10, q01, q11;
    float w00, w10, w01, w11;
};
// The source point is (x - dx, y - dy). It must lie in columns [16, W + 16) and rows [1, H + 1),
// so the right and lower corners may fall in the first border column or row but never beyond. The
// negated tests also reject NaN. Example: x = 20 and dx = 2.5 give sx = 17.5, x0 = 17 and fx =
// 0.5.
inline bool back_trace(int x, int y, float dx, float dy, int W, int H, int gw, Trace& t)
{
    const float sx = float(x) - dx;
    if (!(sx >= 16.0f && sx < float(W + 16)))
        return false;
    const int x0 = int(sx);
    const float sy = float(y) - dy;
    if (!(sy >= 1.0f && sy < float(H + 1)))
        return false;
    const int y0 = int(sy);
    const float fx = sx - float(x0);
    const float fy = sy - float(y0);
    t.w00 = (1.0f - fx) * (1.0f - fy);
    t.w10 = fx * (1.0f - fy);
    t.w01 = (1.0f - fx) * fy;
    t.w11 = fx * fy;
    t.q00 = int64_t(y0) * gw + x0;
    t.q10 = t.q00 + 1;
    t.q01 = t.q00 + gw;
    t.q11 = t.q01 + 1;
    return true;
}

// Mask of the changed cells among four ints.
inline __m128 changed_mask(int const* map)
{
    // The compare marks the zero entries and the xor flips that, so any nonzero value, not only 1,
    // counts as changed.
    const __m128i m = _mm_loadu_si128(reinterpret_cast<__m128i const*>(map));
    return _mm_castsi128_ps(_mm_xor_si128(_mm_cmpeq_epi32(m, _mm_setzero_si128()), _mm_set1_epi32(-1)));
}
inline void store_where(float* p, __m128 v, __m128 mask)
{
    // All four lanes are read first, so lanes outside the mask are written back with their own
    // bits. All four cells must therefore lie inside the plane, even the unmasked ones.
    const __m128 old = _mm_loadu_ps(p);
    _mm_storeu_ps(p, _mm_or_ps(_mm_and_ps(mask, v), _mm_andnot_ps(mask, old)));
}

class StageTimer
{
public:
    // Times its own lifetime on a steady clock: it is constructed at the start of a stage, and the
    // destructor adds the elapsed seconds.
    StageTimer(TimerStatistics* stats, int stage)
        : mpStats(stats)
        , mStage(stage)
        , mStart(std::chrono::steady_clock::now())
    {
    }
    ~StageTimer()
    {
        // Without a statistics object nothing is recorded.
        if (!mpStats)
            return;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - mStart)
                            .count();
        // The sample name carries the stage number, so the four AddVectDensity stages are timed
        // under separate names.
        mpStats->Add("timer_fluid_AddVectDensity_" + std::to_string(mStage), float(ns) * 1e-9f);
    }

private:
    TimerStatistics* mpStats;
    int mStage;
    std::chrono::steady_clock::time_point mStart;
};


// ---- AVX2 rows: eight cells at a time, the scalar operation order lane by lane (no FMA) ----------

#define HALVANE_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline
// The target attribute lets these functions use AVX2 without enabling it for the whole build. They
// are called only when gSimdPath is SIMD_AVX2, which detect_simd_path and SetSimdPath grant only
// when the processor reports AVX2.
#define HALVANE_AVX2 __attribute__((target("avx2")))

// Eight-lane form of changed_mask: all-ones lanes where the entry is nonzero.
HALVANE_AVX2_INLINE __m256 changed_mask8(int const* map)
{
    const __m256i m = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(map));
    return _mm256_castsi256_ps(_mm256_xor_si256(_mm256_cmpeq_epi32(m, _mm256_setzero_si256()), _mm256_set1_epi32(-1)));
}
HALVANE_AVX2_INLINE void store_where8(float* p, __m256 v, __m256 mask)
{
    // blendv picks by each lane's sign bit. The masks used here are whole all-ones or all-zero
    // lanes, so this equals store_where for eight cells.
    _mm256_storeu_ps(p, _mm256_blendv_ps(_mm256_loadu_ps(p), v, mask));
}
// The rows read many whole planes at once and wait on memory: each changed block asks for the lines
// kAhead cells further on in the planes it reads (unchanged blocks ask for nothing, so an idle
// canvas costs no more than its change map).
constexpr int64_t kAhead = 64;
// Issues one prefetch per plane named, expanded by a fold expression. A prefetch is only a hint
// and does not fault, so i + kAhead may reach past the row end.
template <typename... P> HALVANE_AVX2_INLINE void prefetch_at(int64_t i, P const*... planes)
{
    (_mm_prefetch(reinterpret_cast<char const*>(planes + i), _MM_HINT_T0), ...);
}
HALVANE_AVX2_INLINE __m256 lane_columns(int x)
{
    // Lane k holds float(x + k), the column of the k-th cell of the block.
    return _mm256_add_ps(_mm256_set1_ps(float(x)), _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7));
}

// back_trace for eight cells of one row. Lanes whose source lies outside the canvas are cleared
// in `valid` and read their own cell, so every gather stays inside the plane.
struct Trace8
{
    __m256i q00;
    __m256 w00, w10, w01, w11;
    __m256 valid;
};
// Lanes are tested as in back_trace. For invalid lanes the blends convert the cell's own column
// and row instead. This keeps NaN or huge sources out of cvttps, where they would become INT_MIN,
// and keeps q00, q00 + 1 and q00 + gw inside the plane.
HALVANE_AVX2_INLINE Trace8 back_trace8(int x, int y, __m256 dx, __m256 dy, int W, int H, int gw)
{
    Trace8 t;
    // float(x + k) is exact for any column, so this equals float(x) per lane.
    const __m256 sx = _mm256_sub_ps(lane_columns(x), dx);
    const __m256 sy = _mm256_sub_ps(_mm256_set1_ps(float(y)), dy);
    t.valid = _mm256_and_ps(
        _mm256_and_ps(_mm256_cmp_ps(sx, _mm256_set1_ps(16.0f), _CMP_GE_OQ),
                      _mm256_cmp_ps(sx, _mm256_set1_ps(float(W + 16)), _CMP_LT_OQ)),
        _mm256_and_ps(_mm256_cmp_ps(sy, _mm256_set1_ps(1.0f), _CMP_GE_OQ),
                      _mm256_cmp_ps(sy, _mm256_set1_ps(float(H + 1)), _CMP_LT_OQ)));
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256i x0 = _mm256_cvttps_epi32(_mm256_blendv_ps(lane_columns(x), sx, t.valid));
    const __m256i y0 = _mm256_cvttps_epi32(_mm256_blendv_ps(_mm256_set1_ps(float(y)), sy, t.valid));
    const __m256 fx = _mm256_sub_ps(sx, _mm256_cvtepi32_ps(x0));
    const __m256 fy = _mm256_sub_ps(sy, _mm256_cvtepi32_ps(y0));
    t.w00 = _mm256_mul_ps(_mm256_sub_ps(one, fx), _mm256_sub_ps(one, fy));
    t.w10 = _mm256_mul_ps(fx, _mm256_sub_ps(one, fy));
    t.w01 = _mm256_mul_ps(_mm256_sub_ps(one, fx), fy);
    t.w11 = _mm256_mul_ps(fx, fy);
    // This is 32-bit index arithmetic. Init keeps the whole plane below INT_MAX cells, so y0 * gw
    // + x0 cannot overflow.
    t.q00 = _mm256_add_epi32(_mm256_mullo_epi32(y0, _mm256_set1_epi32(gw)), x0);
    return t;
}
HALVANE_AVX2_INLINE __m256 gather(float const* plane, __m256i q)
{
    // Scale 4, because the indexes count floats.
    return _mm256_i32gather_ps(plane, q, 4);
}

// The cells q and q + 1 of eight lanes come in pairs from four-lane 64-bit gathers: half the loads
// of two eight-lane gathers. The lanes are ordered 0 1 4 5 | 2 3 6 7 so that splitting the pairs
// gives them back in order.
struct PairIndex8
{
    __m128i lo, hi;
};
HALVANE_AVX2_INLINE PairIndex8 pair_index8(__m256i q)
{
    // _MM_SHUFFLE(3, 1, 2, 0) takes the 64-bit pieces 0, 2, 1, 3. Each piece holds two indexes, so
    // lo gets the indexes of lanes 0, 1, 4, 5 and hi those of lanes 2, 3, 6, 7.
    const __m256i p = _mm256_permute4x64_epi64(q, _MM_SHUFFLE(3, 1, 2, 0));
    return {_mm256_castsi256_si128(p), _mm256_extracti128_si256(p, 1)};
}
HALVANE_AVX2_INLINE void gather_pair8(float const* plane, PairIndex8 q, __m256& at, __m256& next)
{
    // Each 64-bit element read at float index q (scale 4) covers the floats q and q + 1, so q + 1
    // must lie in the plane. lo then holds q0, q0+1, q1, q1+1 | q4, q4+1, q5, q5+1, and hi the
    // same for lanes 2, 3, 6 and 7. The even floats of both give q0..q7 in lane order, and the odd
    // ones give q0+1..q7+1. The all-ones mask makes these plain gathers.
    double const* d = reinterpret_cast<double const*>(plane);
    const __m256d zero = _mm256_setzero_pd(), all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    const __m256 lo = _mm256_castpd_ps(_mm256_mask_i32gather_pd(zero, d, q.lo, all, 4));
    const __m256 hi = _mm256_castpd_ps(_mm256_mask_i32gather_pd(zero, d, q.hi, all, 4));
    at = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    next = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
}
// The four bilinear corners (q00, q10, q01, q11) of eight lanes.
HALVANE_AVX2_INLINE void gather_corners8(float const* plane, PairIndex8 top, PairIndex8 bottom, __m256 c[4])
{
    // c[0] and c[1] are the upper corners q00 and q10, and c[2] and c[3] are the lower ones q01
    // and q11, given that bottom is the pair index of q00 + gw.
    gather_pair8(plane, top, c[0], c[1]);
    gather_pair8(plane, bottom, c[2], c[3]);
}

// Planes for saving the velocity U, V into T1, T2 at changed cells, so that advection can sample
// the old velocity while it overwrites U and V.
struct CopyRow
{
    float const *U, *V;
    float *T1, *T2;
    int const* CM;
};
// Returns the first column left for the narrower path.
HALVANE_AVX2 int copy_row_avx2(CopyRow const& r, int64_t row, int x, int x1)
{
    // Blocks of eight stop where fewer than eight columns remain. Example: x = 16 and x1 = 30 do
    // 16..23 and return 24; the caller's four-cell loop then does 24..27 and its scalar loop does
    // 28..30.
    for (; x + 7 <= x1; x += 8) {
        const int64_t i = row + x;
        const __m256 mask = changed_mask8(r.CM + i);
        if (_mm256_movemask_ps(mask) == 0)
            continue;
        store_where8(r.T1 + i, _mm256_loadu_ps(r.U + i), mask);
        store_where8(r.T2 + i, _mm256_loadu_ps(r.V + i), mask);
    }
    return x;
}

struct DisplaceRow
{
    float const *U, *V;
    float *T1, *T2, *DX, *DY;
    int const* CM;
    float force;
};
// For changed cells, zeroes the demand accumulators T1 and T2 and stores the displacement U *
// force and force * V in DX and DY, in the scalar operand order.
HALVANE_AVX2 int displace_row_avx2(DisplaceRow const& r, int64_t row, int x, int x1)
{
    const __m256 vforce = _mm256_set1_ps(r.force), zero = _mm256_setzero_ps();
    for (; x + 7 <= x1; x += 8) {
        const int64_t i = row + x;
        const __m256 mask = changed_mask8(r.CM + i);
        if (_mm256_movemask_ps(mask) == 0)
            continue;
        store_where8(r.T1 + i, zero, mask);
        store_where8(r.T2 + i, zero, mask);
        store_where8(r.DX + i, _mm256_mul_ps(_mm256_loadu_ps(r.U + i), vforce), mask);
        store_where8(r.DY + i, _mm256_mul_ps(vforce, _mm256_loadu_ps(r.V + i)), mask);
    }
    return x;
}

struct NormaliseRow
{
    float *T1, *T2;
    float const *DA, *M;
    float const* const* src;
    float* const* dst;
    int const* CM;
};
// Stage two for eight cells: supply over demand where the demand is positive, then the snapshot
// copies. The divisions run in every lane, but masked lanes, including zero or NaN divisors, keep
// their old values.
HALVANE_AVX2 int normalise_row_avx2(NormaliseRow const& r, int64_t row, int x, int x1)
{
    float *T1 = r.T1, *T2 = r.T2;
    float const *DA = r.DA, *M = r.M;
    float const *s0 = r.src[0], *s1 = r.src[1], *s2 = r.src[2], *s3 = r.src[3], *s4 = r.src[4];
    float *d0 = r.dst[0], *d1 = r.dst[1], *d2 = r.dst[2], *d3 = r.dst[3], *d4 = r.dst[4];
    int const* CM = r.CM;
    const __m256 zero = _mm256_setzero_ps();
    for (; x + 7 <= x1; x += 8) {
        const int64_t i = row + x;
        const __m256 mask = changed_mask8(CM + i);
        if (_mm256_movemask_ps(mask) == 0)
            continue;
        prefetch_at(i + kAhead, CM, T1, T2, DA, M, s0, s1, s2, s3, s4, d0, d1, d2, d3, d4);
        const __m256 t1 = _mm256_loadu_ps(T1 + i), t2 = _mm256_loadu_ps(T2 + i);
        store_where8(T1 + i, _mm256_div_ps(_mm256_loadu_ps(DA + i), t1),
                     _mm256_and_ps(mask, _mm256_cmp_ps(t1, zero, _CMP_GT_OQ)));
        store_where8(T2 + i, _mm256_div_ps(_mm256_loadu_ps(M + i), t2),
                     _mm256_and_ps(mask, _mm256_cmp_ps(t2, zero, _CMP_GT_OQ)));
        store_where8(d0 + i, _mm256_loadu_ps(s0 + i), mask);
        store_where8(d1 + i, _mm256_loadu_ps(s1 + i), mask);
        store_where8(d2 + i, _mm256_loadu_ps(s2 + i), mask);
        store_where8(d3 + i, _mm256_loadu_ps(s3 + i), mask);
        store_where8(d4 + i, _mm256_loadu_ps(s4 + i), mask);
    }
    return x;
}

struct AdvectRow
{
    float *U, *V;
    float const *T1, *T2;
    int const* CM;
    int W, H, gw;
};
// Advects the velocity backwards in time. Each changed cell takes the bilinear sample of the saved
// velocity T1, T2 at the point it traces back to, using that same saved velocity as the step.
HALVANE_AVX2 int advect_row_avx2(AdvectRow const& r, int y, int x, int x1)
{
    const int64_t row = int64_t(y) * r.gw;
    const __m256 zero = _mm256_setzero_ps();
    for (; x + 7 <= x1; x += 8) {
        const int64_t i = row + x;
        const __m256 changed = changed_mask8(r.CM + i);
        // A wholly unchanged block is zeroed, just as the scalar loop zeroes each unchanged cell.
        if (_mm256_movemask_ps(changed) == 0) {
            _mm256_storeu_ps(r.U + i, zero);
            _mm256_storeu_ps(r.V + i, zero);
            continue;
        }
        const Trace8 t = back_trace8(x, y, _mm256_loadu_ps(r.T1 + i), _mm256_loadu_ps(r.T2 + i), r.W, r.H, r.gw);
        const __m256i gw = _mm256_set1_epi32(r.gw), one = _mm256_set1_epi32(1);
        const __m256i q00 = t.q00, q10 = _mm256_add_epi32(q00, one), q01 = _mm256_add_epi32(q00, gw),
                      q11 = _mm256_add_epi32(q01, one);
        auto bilinear = [&](float const* p) HALVANE_AVX2 {
            // Sums in the scalar expression's order, ((q00 + q10) + q01) + q11, with separate
            // multiplies and adds.
            return _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(gather(p, q00), t.w00),
                                                             _mm256_mul_ps(gather(p, q10), t.w10)),
                                               _mm256_mul_ps(gather(p, q01), t.w01)),
                                 _mm256_mul_ps(gather(p, q11), t.w11));
        };
        // Invalid lanes gather real cells with meaningless weights; the blend on t.valid drops
        // those results. Unchanged lanes are then zeroed by the and with changed.
        const __m256 u = bilinear(r.T1), v = bilinear(r.T2);
        // Unchanged cells stop (0); a trace off the canvas keeps the velocity.
        _mm256_storeu_ps(r.U + i, _mm256_and_ps(changed, _mm256_blendv_ps(_mm256_loadu_ps(r.U + i), u, t.valid)));
        _mm256_storeu_ps(r.V + i, _mm256_and_ps(changed, _mm256_blendv_ps(_mm256_loadu_ps(r.V + i), v, t.valid)));
    }
    return x;
}


struct DemandRow
{
    float *T1, *T2;
    float const *DX, *DY, *DA, *M;
    int const* CM;
    int W, H, gw;
};
// The demand pass of one row: the back-traces of eight cells at a time, then their adds into the
// four corners one cell after the other, in the cell order of the scalar pass.
HALVANE_AVX2 int demand_row_avx2(DemandRow const& r, int y, int x, int x1)
{
    float *T1 = r.T1, *T2 = r.T2;
    float const *DX = r.DX, *DY = r.DY, *DA = r.DA, *M = r.M;
    int const* CM = r.CM;
    const int W = r.W, H = r.H, gw = r.gw;
    const int64_t row = int64_t(y) * gw;
    // q holds each lane's q00, so that the per-cell loop can index the planes with scalar adds.
    alignas(32) int q[8];
    // The products w * DA and w * M of each corner (DA and M do not change here), in pairs per lane:
    // [2k] for the left corner, [2k + 1] for the right one, in the upper row (top) and the lower row.
    alignas(32) float topA[16], bottomA[16], topM[16], bottomM[16];
    // Interleaves left and right within each 128-bit half and then joins the halves. out[2k] is
    // lane k's left product and out[2k + 1] its right one, over 16 floats.
    auto pairs = [](float* out, __m256 left, __m256 right) HALVANE_AVX2 {
        const __m256 lo = _mm256_unpacklo_ps(left, right), hi = _mm256_unpackhi_ps(left, right);
        _mm256_store_ps(out, _mm256_permute2f128_ps(lo, hi, 0x20));
        _mm256_store_ps(out + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
    };
    // t[0] += p[0] and t[1] += p[1]: two distinct cells, so one two-lane add keeps each cell's order.
    // The pair moves as 64 bits of integer lanes, which carry no alignment beyond the floats'.
    auto add_pair = [](float* t, float const* p) HALVANE_AVX2 {
        // Adds t[0] + p[0] and t[1] + p[1] with one 64-bit load, add and store. loadl zeroes the
        // upper lanes, and they are not stored.
        const __m128 sum = _mm_add_ps(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(t))),
                                      _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(p))));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(t), _mm_castps_si128(sum));
    };
    for (; x + 7 <= x1; x += 8) {
        const int64_t i = row + x;
        const __m256 changed = changed_mask8(CM + i);
        if (_mm256_movemask_ps(changed) == 0)
            continue;
        prefetch_at(i + kAhead, CM, DX, DY);
        // The corners lie in the trace's row and the row below, hence the extra gw for the planes
        // the adds touch.
        prefetch_at(i + kAhead + gw, T1, T2, DA, M);
        const Trace8 t = back_trace8(x, y, _mm256_loadu_ps(DX + i), _mm256_loadu_ps(DY + i), W, H, gw);
        // Only lanes that are changed and trace into the canvas add demand, as in the scalar loop.
        int lanes = _mm256_movemask_ps(_mm256_and_ps(changed, t.valid));
        if (lanes == 0)
            continue;
        _mm256_store_si256(reinterpret_cast<__m256i*>(q), t.q00);
        const PairIndex8 top = pair_index8(t.q00), bottom = pair_index8(_mm256_add_epi32(t.q00, _mm256_set1_epi32(gw)));
        __m256 c[4];
        gather_corners8(DA, top, bottom, c);
        pairs(topA, _mm256_mul_ps(t.w00, c[0]), _mm256_mul_ps(t.w10, c[1]));
        pairs(bottomA, _mm256_mul_ps(t.w01, c[2]), _mm256_mul_ps(t.w11, c[3]));
        gather_corners8(M, top, bottom, c);
        pairs(topM, _mm256_mul_ps(t.w00, c[0]), _mm256_mul_ps(t.w10, c[1]));
        pairs(bottomM, _mm256_mul_ps(t.w01, c[2]), _mm256_mul_ps(t.w11, c[3]));
        // Cell by cell in the scalar order: a corner may be the corner of the next cell too.
        for (; lanes != 0; lanes &= lanes - 1) {
            // The lowest set bit comes first, so cells are taken left to right, and lanes &= lanes
            // - 1 then clears that bit. Example: lanes = 0b1010 takes k = 1 and then k = 3.
            const int k = __builtin_ctz(unsigned(lanes));
            const int64_t q00 = q[k], q01 = q00 + gw;
            // T1 + q00 covers q00 and q10, and T1 + q01 covers q01 and q11. Each cell adds once to
            // each of its corner entries, so grouping the adds in pairs changes no entry's
            // sequence of adds.
            add_pair(T1 + q00, topA + 2 * k);
            add_pair(T2 + q00, topM + 2 * k);
            add_pair(T1 + q01, bottomA + 2 * k);
            add_pair(T2 + q01, bottomM + 2 * k);
        }
    }
    return x;
}

struct GatherRow
{
    float const *U, *V, *T1, *T2, *PR, *PG, *PB, *PA, *PM;
    float *DR, *DG, *DB, *DA, *M;
    int const* CM;
    float force, threshold;
    int W, H, gw;
};
HALVANE_AVX2 int gather_row_avx2(GatherRow const& r, int y, int x, int x1)
{
    // Plane pointers in locals: the vector stores may alias the row's fields, which would reload them.
    float const *U = r.U, *V = r.V, *T1 = r.T1, *T2 = r.T2, *PR = r.PR, *PG = r.PG, *PB = r.PB, *PA = r.PA,
                *PM = r.PM;
    float *DR = r.DR, *DG = r.DG, *DB = r.DB, *DA = r.DA, *M = r.M;
    int const* CM = r.CM;
    const int W = r.W, H = r.H, gw = r.gw;
    const int64_t row = int64_t(y) * gw;
    const __m256 vforce = _mm256_set1_ps(r.force), one = _mm256_set1_ps(1.0f), threshold = _mm256_set1_ps(r.threshold);
    for (; x + 7 <= x1; x += 8) {
        const int64_t i = row + x;
        const __m256 changed = changed_mask8(CM + i);
        if (_mm256_movemask_ps(changed) == 0)
            continue;
        prefetch_at(i + kAhead, CM, U, V, DR, DG, DB, DA, M);
        prefetch_at(i + kAhead + gw, PA, PM, PR, PG, PB, T1, T2);
        // Forms the same products, U * force and force * V, as stage one, so each cell finds the
        // corners and weights its demand was counted with.
        const Trace8 t = back_trace8(x, y, _mm256_mul_ps(_mm256_loadu_ps(U + i), vforce),
                                     _mm256_mul_ps(vforce, _mm256_loadu_ps(V + i)), W, H, gw);
        const __m256 write = _mm256_and_ps(changed, t.valid);
        if (_mm256_movemask_ps(write) == 0)
            continue;
        const PairIndex8 top = pair_index8(t.q00), bottom = pair_index8(_mm256_add_epi32(t.q00, _mm256_set1_epi32(gw)));
        const __m256 w[4] = {t.w00, t.w10, t.w01, t.w11};
        __m256 a[4], m[4], g[4];
        gather_corners8(PA, top, bottom, g);
        for (int k = 0; k < 4; ++k)
            a[k] = _mm256_mul_ps(w[k], g[k]);
        gather_corners8(PM, top, bottom, g);
        for (int k = 0; k < 4; ++k)
            m[k] = _mm256_mul_ps(w[k], g[k]);
        // The sum is taken in the scalar order a[0] + a[1] + a[2] + a[3]. threshold is
        // float_at_least(1e-5), so sa >= threshold matches the scalar double(sa) >= 1e-5.
        const __m256 sa = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(a[0], a[1]), a[2]), a[3]);
        const __m256 colour = _mm256_and_ps(write, _mm256_cmp_ps(sa, threshold, _CMP_GE_OQ));
        if (_mm256_movemask_ps(colour) != 0) {
            const __m256 inv = _mm256_div_ps(one, sa);
            // The cell's pigment colour becomes the mean of the corner colours, weighted by the
            // pigment each corner contributes. Lanes below the threshold keep their colour.
            auto mean = [&](float const* p) HALVANE_AVX2 {
                __m256 c[4];
                gather_corners8(p, top, bottom, c);
                return _mm256_mul_ps(_mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(a[0], c[0]),
                                                                               _mm256_mul_ps(a[1], c[1])),
                                                                 _mm256_mul_ps(a[2], c[2])),
                                                   _mm256_mul_ps(a[3], c[3])),
                                     inv);
            };
            store_where8(DR + i, mean(PR), colour);
            store_where8(DG + i, mean(PG), colour);
            store_where8(DB + i, mean(PB), colour);
        }
        gather_corners8(T1, top, bottom, g);
        // Where a corner's supply ratio T1 is below 1, the cell takes only that share of its
        // sample; a ratio of 1 or more leaves the full sample. Example: a ratio of 0.25 turns a
        // take of 2 into 0.5.
        for (int k = 0; k < 4; ++k)
            a[k] = _mm256_blendv_ps(a[k], _mm256_mul_ps(a[k], g[k]), _mm256_cmp_ps(g[k], one, _CMP_LT_OQ));
        gather_corners8(T2, top, bottom, g);
        for (int k = 0; k < 4; ++k)
            m[k] = _mm256_blendv_ps(m[k], _mm256_mul_ps(m[k], g[k]), _mm256_cmp_ps(g[k], one, _CMP_LT_OQ));
        __m256 da = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(a[0], a[1]), a[2]), a[3]);
        const __m256 t1 = _mm256_loadu_ps(T1 + i), pa = _mm256_loadu_ps(PA + i);
        const __m256 zero = _mm256_setzero_ps();
        // The two blends are exclusive, since t1 > 1 and t1 == 0 cannot both hold, so applying
        // them in turn equals the scalar if / else if. NEQ_UQ is the unordered compare because the
        // scalar != is true for NaN.
        da = _mm256_blendv_ps(da, _mm256_add_ps(da, _mm256_sub_ps(pa, _mm256_div_ps(pa, t1))),
                              _mm256_cmp_ps(t1, one, _CMP_GT_OQ));
        da = _mm256_blendv_ps(da, _mm256_add_ps(da, pa),
                              _mm256_and_ps(_mm256_cmp_ps(t1, zero, _CMP_EQ_OQ), _mm256_cmp_ps(pa, zero, _CMP_NEQ_UQ)));
        __m256 mm = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(m[0], m[1]), m[2]), m[3]);
        const __m256 t2 = _mm256_loadu_ps(T2 + i), pm = _mm256_loadu_ps(PM + i);
        mm = _mm256_blendv_ps(mm, _mm256_add_ps(mm, _mm256_sub_ps(pm, _mm256_div_ps(pm, t2))),
                              _mm256_cmp_ps(t2, one, _CMP_GT_OQ));
        mm = _mm256_blendv_ps(mm, _mm256_add_ps(mm, pm),
                              _mm256_and_ps(_mm256_cmp_ps(t2, zero, _CMP_EQ_OQ), _mm256_cmp_ps(pm, zero, _CMP_NEQ_UQ)));
        // Only lanes that are changed and trace inside the canvas are written. The others keep DA
        // and M, just as the scalar loop skips them.
        store_where8(DA + i, da, write);
        store_where8(M + i, mm, write);
    }
    return x;
}


// Opacity for eight amounts: the table at trunc(a) in 0..3000, 1 from 3000 on, 0 below 0 or NaN.
HALVANE_AVX2_INLINE __m256 opacity8(float const* curve, __m256 a)
{
    // The amount is zeroed outside 0 <= a < 3000 before conversion, and the gather is masked, so
    // the table is read only at indexes 0..2999. NaN fails both compares and gives 0, as the
    // scalar opacity does.
    const __m256 top = _mm256_set1_ps(3000.0f);
    const __m256 inside = _mm256_and_ps(_mm256_cmp_ps(a, _mm256_setzero_ps(), _CMP_GE_OQ),
                                        _mm256_cmp_ps(a, top, _CMP_LT_OQ));
    const __m256i idx = _mm256_cvttps_epi32(_mm256_and_ps(inside, a));
    const __m256 v = _mm256_mask_i32gather_ps(_mm256_setzero_ps(), curve, idx, inside, 4);
    return _mm256_blendv_ps(v, _mm256_set1_ps(1.0f), _mm256_cmp_ps(a, top, _CMP_GE_OQ));
}

// over_mix for eight cells, applied only where `apply` is set.
HALVANE_AVX2_INLINE void over_mix8(__m256& c0, __m256& c1, __m256& c2, __m256& w, __m256 n0, __m256 n1, __m256 n2,
                                   __m256 n, __m256 apply)
{
    // Both outcomes of over_mix are computed in every lane. mixed picks the blend where w > 0 and
    // the plain replacement elsewhere, and apply keeps the old colour and weight in the remaining
    // lanes.
    const __m256 e = _mm256_mul_ps(w, _mm256_sub_ps(_mm256_set1_ps(1.0f), n));
    const __m256 en = _mm256_add_ps(e, n);
    const __m256 inv = _mm256_div_ps(_mm256_set1_ps(1.0f), en);
    const __m256 mixed = _mm256_cmp_ps(w, _mm256_setzero_ps(), _CMP_GT_OQ);
    auto one = [&](__m256 c, __m256 nc) HALVANE_AVX2 {
        const __m256 m = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(c, e), _mm256_mul_ps(nc, n)), inv);
        return _mm256_blendv_ps(c, _mm256_blendv_ps(nc, m, mixed), apply);
    };
    c0 = one(c0, n0);
    c1 = one(c1, n1);
    c2 = one(c2, n2);
    w = _mm256_blendv_ps(w, _mm256_blendv_ps(n, en, mixed), apply);
}

// trunc_bounded for eight values.
HALVANE_AVX2_INLINE __m256i trunc_bounded8(__m256 v)
{
    // Lanes at or below -100000 and NaN lanes first become -100000. The ordered self-compare then
    // zeroes the NaN lanes, and lanes above 100000 become 100000, matching the three cases of
    // trunc_bounded. Example: -2e5 gives -100000 and NaN gives 0.
    const __m256 lo = _mm256_set1_ps(-100000.0f), hi = _mm256_set1_ps(100000.0f);
    __m256 t = _mm256_blendv_ps(lo, v, _mm256_cmp_ps(v, lo, _CMP_GT_OQ));
    t = _mm256_and_ps(t, _mm256_cmp_ps(v, v, _CMP_ORD_Q)); // NaN -> 0
    t = _mm256_blendv_ps(t, hi, _mm256_cmp_ps(v, hi, _CMP_GT_OQ));
    return _mm256_cvttps_epi32(t);
}

// The plaster view's relief (the slope of the whole pigment across each changed cell) and its blur:
// each pass writes only its own changed cells, in the scalar code's order of operations.
HALVANE_AVX2_INLINE __m256 pigment8(float const* DA, float const* MA, int64_t i)
{
    return _mm256_add_ps(_mm256_loadu_ps(DA + i), _mm256_loadu_ps(MA + i));
}
// Rel at a changed cell is the horizontal difference of DA + MA across it plus the vertical one,
// in the same order as Draw's relief lambda.
HALVANE_AVX2 int relief_row_avx2(float const* DA, float const* MA, int const* CM, float* Rel, int64_t gw,
                                 int64_t row, int x, int x1)
{
    for (; x + 7 <= x1; x += 8) {
        const int64_t i = row + x;
        const __m256 mask = changed_mask8(CM + i);
        if (_mm256_movemask_ps(mask) == 0)
            continue;
        const __m256 across = _mm256_sub_ps(pigment8(DA, MA, i + 1), pigment8(DA, MA, i - 1));
        const __m256 down = _mm256_sub_ps(pigment8(DA, MA, i + gw), pigment8(DA, MA, i - gw));
        store_where8(Rel + i, _mm256_add_ps(across, down), mask);
    }
    return x;
}
// Blur is the four-neighbour sum weighted 1 - mix plus the cell's own relief weighted mix. It
// reads the neighbours' Rel, so the relief pass must finish over the box first. Example: mix =
// 0.5, neighbours of 1 each and own 2 give 4 × 0.5 + 2 × 0.5 = 3.
HALVANE_AVX2 int blur_row_avx2(float const* Rel, int const* CM, float* Blur, float mix, int64_t gw, int64_t row,
                               int x, int x1)
{
    const __m256 rest = _mm256_set1_ps(1.0f - mix), own = _mm256_set1_ps(mix);
    for (; x + 7 <= x1; x += 8) {
        const int64_t i = row + x;
        const __m256 mask = changed_mask8(CM + i);
        if (_mm256_movemask_ps(mask) == 0)
            continue;
        __m256 sum = _mm256_add_ps(_mm256_loadu_ps(Rel + i + gw), _mm256_loadu_ps(Rel + i - gw));
        sum = _mm256_add_ps(sum, _mm256_loadu_ps(Rel + i + 1));
        sum = _mm256_add_ps(sum, _mm256_loadu_ps(Rel + i - 1));
        const __m256 v = _mm256_add_ps(_mm256_mul_ps(sum, rest), _mm256_mul_ps(_mm256_loadu_ps(Rel + i), own));
        store_where8(Blur + i, v, mask);
    }
    return x;
}

struct DrawRow
{
    float const *DA, *MA, *F, *DR, *DG, *DB, *MR, *MG, *MB, *Blur, *paper, *curve;
    int* CM;
    ColorAucPremultiplied* image;
    int iw, ih, gw;
    bool plaster, fresh, showWater;
    float shininess, limit, lightness, blendSpeed;
};
// Shades eight cells at a time as the scalar loop in Draw does, and writes their pixels. It clears
// the change-map entries of each block it shades; the unchanged ones were already zero.
HALVANE_AVX2 int draw_row_avx2(DrawRow const& r, int y, int x, int x1)
{
    float const *DA = r.DA, *MA = r.MA, *F = r.F, *DR = r.DR, *DG = r.DG, *DB = r.DB, *MR = r.MR, *MG = r.MG,
                *MB = r.MB, *Blur = r.Blur, *paper = r.paper, *curve = r.curve;
    int* CM = r.CM;
    const int gw = r.gw, iw = r.iw;
    const bool plaster = r.plaster, fresh = r.fresh, showWater = r.showWater;
    const int64_t row = int64_t(y) * gw;
    // Grid row y maps to image row y - 1, so the top border row has no pixel.
    const int py = y - 1;
    // This row's pixels (cell column x draws pixel x - 16); null when the row has none.
    int* pixels = py >= 0 && py < r.ih ? reinterpret_cast<int*>(r.image + int64_t(py) * iw) : nullptr;
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    for (; x + 7 <= x1; x += 8) {
        const int64_t i = row + x;
        const __m256 changed = changed_mask8(CM + i);
        if (_mm256_movemask_ps(changed) == 0)
            continue;
        prefetch_at(i + kAhead, CM, paper, DA, MA, MR, MG, MB, DR, DG, DB);
        if (showWater)
            prefetch_at(i + kAhead, F);
        if (plaster)
            prefetch_at(i + kAhead + (fresh ? gw : 0), fresh ? DA : Blur, MA);
        // The paper height q sets the base grey and the light added to the pigment. Example: q =
        // 0.5 gives base 230 and light 10.
        const __m256 q = _mm256_loadu_ps(paper + i);
        __m256 light = _mm256_sub_ps(_mm256_mul_ps(q, _mm256_set1_ps(100.0f)), _mm256_set1_ps(40.0f));
        const __m256 base =
            _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(q, one), _mm256_set1_ps(50.0f)), _mm256_set1_ps(255.0f));
        const __m256 da = _mm256_loadu_ps(DA + i), ma = _mm256_loadu_ps(MA + i);
        if (plaster) {
            __m256 rv;
            if (fresh) {
                auto sum = [&](int64_t k) HALVANE_AVX2 {
                    return _mm256_add_ps(_mm256_loadu_ps(DA + k), _mm256_loadu_ps(MA + k));
                };
                // Fresh relief is computed here from the neighbours, in the same order as
                // relief_row_avx2; otherwise the blurred plane is read.
                rv = _mm256_add_ps(_mm256_sub_ps(sum(i + 1), sum(i - 1)), _mm256_sub_ps(sum(i + gw), sum(i - gw)));
            } else {
                rv = _mm256_loadu_ps(Blur + i);
            }
            // max and then min, each with the bound second, return the bound for NaN, matching
            // std::min(40, std::max(-40, v)). The relief shifts the light by at most 40 either
            // way.
            const __m256 rel = _mm256_min_ps(
                _mm256_max_ps(_mm256_mul_ps(rv, _mm256_set1_ps(r.shininess)), _mm256_set1_ps(-40.0f)),
                _mm256_set1_ps(40.0f));
            const __m256 a = _mm256_add_ps(ma, da);
            const __m256 limit = _mm256_set1_ps(r.limit);
            // Above the plaster limit, the light moves toward t = min(a, lightness) by k =
            // min(blendSpeed × (a - limit), 1). Example: limit 10, blendSpeed 0.1 and a = 15 give
            // k = 0.5, an even mix of the paper light and t.
            const __m256 over = _mm256_cmp_ps(a, limit, _CMP_GT_OQ);
            const __m256 L = _mm256_set1_ps(r.lightness);
            const __m256 t = _mm256_blendv_ps(a, L, _mm256_cmp_ps(L, a, _CMP_LT_OQ));
            __m256 k = _mm256_mul_ps(_mm256_set1_ps(r.blendSpeed), _mm256_sub_ps(a, limit));
            k = _mm256_blendv_ps(k, one, _mm256_cmp_ps(one, k, _CMP_LT_OQ));
            const __m256 lit = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(one, k), light), _mm256_mul_ps(t, k));
            light = _mm256_add_ps(_mm256_blendv_ps(light, lit, over), rel);
        }
        // Each cell starts as paper grey with weight 1. The deposited pigment, its colours scaled
        // by 0.9, goes over that, and then the pigment in the water goes over both.
        __m256 R = base, G = base, B = base, w = one;
        const __m256 nine = _mm256_set1_ps(0.9f);
        const __m256 hasMid = _mm256_cmp_ps(ma, zero, _CMP_GT_OQ);
        if (_mm256_movemask_ps(hasMid) != 0) {
            const __m256 alpha = opacity8(curve, ma);
            over_mix8(R, G, B, w, _mm256_add_ps(_mm256_mul_ps(nine, _mm256_loadu_ps(MR + i)), light),
                      _mm256_add_ps(_mm256_mul_ps(nine, _mm256_loadu_ps(MG + i)), light),
                      _mm256_add_ps(_mm256_mul_ps(nine, _mm256_loadu_ps(MB + i)), light), alpha,
                      _mm256_and_ps(hasMid, _mm256_cmp_ps(alpha, zero, _CMP_GT_OQ)));
        }
        const __m256 hasDens = _mm256_cmp_ps(da, zero, _CMP_GT_OQ);
        if (_mm256_movemask_ps(hasDens) != 0) {
            const __m256 alpha = opacity8(curve, da);
            over_mix8(R, G, B, w, _mm256_add_ps(_mm256_loadu_ps(DR + i), light),
                      _mm256_add_ps(_mm256_loadu_ps(DG + i), light), _mm256_add_ps(_mm256_loadu_ps(DB + i), light),
                      alpha, _mm256_and_ps(hasDens, _mm256_cmp_ps(alpha, zero, _CMP_GT_OQ)));
        }
        // Where the flow is positive, the compare's all-ones lanes keep 100, which is added to
        // green and blue when showWater is set.
        __m256i water = _mm256_setzero_si256();
        if (showWater)
            water = _mm256_and_si256(_mm256_castps_si256(_mm256_cmp_ps(_mm256_loadu_ps(F + i), zero, _CMP_GT_OQ)),
                                     _mm256_set1_epi32(100));
        if (pixels) {
            const __m256i lo = _mm256_setzero_si256(), hi = _mm256_set1_epi32(255);
            const __m256i cr = _mm256_min_epi32(_mm256_max_epi32(trunc_bounded8(_mm256_mul_ps(R, w)), lo), hi);
            const __m256i cg =
                _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(trunc_bounded8(_mm256_mul_ps(G, w)), water), lo), hi);
            const __m256i cb =
                _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(trunc_bounded8(_mm256_mul_ps(B, w)), water), lo), hi);
            // Pixel bytes b, g, r, a: the changed cells inside the picture take new b, g, r and keep a.
            const __m256i columns = _mm256_add_epi32(_mm256_set1_epi32(x - 16), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
            // A lane writes only when it is changed and its pixel column x - 16 lies in 0..iw - 1.
            // The masked load and store touch no other pixel.
            const __m256i inside =
                _mm256_and_si256(_mm256_and_si256(_mm256_castps_si256(changed),
                                                  _mm256_cmpgt_epi32(columns, _mm256_set1_epi32(-1))),
                                 _mm256_cmpgt_epi32(_mm256_set1_epi32(iw), columns));
            if (!_mm256_testz_si256(inside, inside)) {
                int* p = pixels + (x - 16);
                const __m256i old = _mm256_maskload_epi32(p, inside);
                const __m256i bgr =
                    _mm256_or_si256(_mm256_or_si256(cb, _mm256_slli_epi32(cg, 8)), _mm256_slli_epi32(cr, 16));
                // The existing alpha byte is kept, and the new blue, green and red fill the low
                // three bytes.
                const __m256i pixel = _mm256_or_si256(_mm256_and_si256(old, _mm256_set1_epi32(int(0xff000000u))), bgr);
                _mm256_maskstore_epi32(p, inside, pixel);
            }
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(CM + i), _mm256_setzero_si256());
    }
    return x;
}


// The change-map pass in units of four cells. A quiet unit has nothing to do: its cells' own,
// left and right mass exactly 0 (two dry neighbours: no flow smoothing, and no marks) and no mark
// (so the box does not grow). A wet unit only marks itself: its cells and their four neighbours
// hold mass above 0 and its flow is at least 0.2 (no dry neighbour, flow not low).
enum : unsigned char
{
    // UNIT_BUSY must stay 0, because the row scan finds runs of busy units by searching for that
    // byte with memchr.
    UNIT_BUSY = 0,
    UNIT_QUIET = 1,
    UNIT_WET = 2,
};
struct ChangeMapRow
{
    // flowFloor is float_at_least(0.2), so F >= flowFloor is the serial loop's !(double(F) < 0.2)
    // for ordered values.
    float const *M, *F;
    int const* CM;
    int gw;
    float flowFloor;
};
// Bit k of the quiet and wet masks for the cell at i + k.
inline void classify4(ChangeMapRow const& r, int64_t i, int& quiet, int& wet)
{
    float const* M = r.M;
    const __m128 zero = _mm_setzero_ps();
    // Each cell's own mass is its neighbour's left or right one within the unit.
    const __m128 dry = _mm_and_ps(_mm_cmpeq_ps(_mm_loadu_ps(M + i - 1), zero), _mm_cmpeq_ps(_mm_loadu_ps(M + i + 1), zero));
    const __m128i marks = _mm_loadu_si128(reinterpret_cast<__m128i const*>(r.CM + i));
    quiet = _mm_movemask_ps(_mm_and_ps(dry, _mm_castsi128_ps(_mm_cmpeq_epi32(marks, _mm_setzero_si128()))));
    wet = 0;
    // A wholly quiet unit needs no wet test, and wet stays 0.
    if (quiet == 0xf)
        return;
    __m128 all = _mm_and_ps(_mm_cmpgt_ps(_mm_loadu_ps(M + i - 1), zero), _mm_cmpgt_ps(_mm_loadu_ps(M + i + 1), zero));
    all = _mm_and_ps(all, _mm_cmpgt_ps(_mm_loadu_ps(M + i - r.gw), zero));
    all = _mm_and_ps(all, _mm_cmpgt_ps(_mm_loadu_ps(M + i + r.gw), zero));
    // The four wet bits together need mass above 0 at M[i-1]..M[i+4] and in the rows above and
    // below, and flow of at least 0.2 at each cell.
    all = _mm_and_ps(all, _mm_cmpge_ps(_mm_loadu_ps(r.F + i), _mm_set1_ps(r.flowFloor)));
    wet = _mm_movemask_ps(all);
}
inline unsigned char unit_kind(int quiet, int wet)
{
    // Quiet wins over wet, and a unit with any cell that is neither is busy.
    return quiet == 0xf ? UNIT_QUIET : wet == 0xf ? UNIT_WET : UNIT_BUSY;
}
// Kinds of the units from `k` on (unit k starts at column 16 + 4k); returns the first unit left.
int classify_row_sse2(ChangeMapRow const& r, int64_t row, int k, int units, unsigned char* kind)
{
    // Example: unit 2 covers columns 24..27. kind is indexed by unit, not by column.
    for (; k < units; ++k) {
        int quiet, wet;
        classify4(r, row + 16 + 4 * k, quiet, wet);
        kind[k] = unit_kind(quiet, wet);
    }
    return k;
}
HALVANE_AVX2 int classify_row_avx2(ChangeMapRow const& r, int64_t row, int k, int units, unsigned char* kind)
{
    float const* M = r.M;
    const __m256 zero = _mm256_setzero_ps();
    // Handles two units per iteration: the low four mask bits belong to unit k and the high four
    // to k + 1. A lone last unit is left to classify_row_sse2.
    for (; k + 1 < units; k += 2) {
        const int64_t i = row + 16 + 4 * k;
        const __m256 dry = _mm256_and_ps(_mm256_cmp_ps(_mm256_loadu_ps(M + i - 1), zero, _CMP_EQ_OQ),
                                         _mm256_cmp_ps(_mm256_loadu_ps(M + i + 1), zero, _CMP_EQ_OQ));
        const __m256i marks = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(r.CM + i));
        const int quiet = _mm256_movemask_ps(
            _mm256_and_ps(dry, _mm256_castsi256_ps(_mm256_cmpeq_epi32(marks, _mm256_setzero_si256()))));
        // A quiet value of 0xff means both units are quiet. If only one is, the wet test still
        // runs, but unit_kind gives that unit QUIET.
        if (quiet == 0xff) {
            kind[k] = kind[k + 1] = UNIT_QUIET;
            continue;
        }
        __m256 all = _mm256_and_ps(_mm256_cmp_ps(_mm256_loadu_ps(M + i - 1), zero, _CMP_GT_OQ),
                                   _mm256_cmp_ps(_mm256_loadu_ps(M + i + 1), zero, _CMP_GT_OQ));
        all = _mm256_and_ps(all, _mm256_cmp_ps(_mm256_loadu_ps(M + i - r.gw), zero, _CMP_GT_OQ));
        all = _mm256_and_ps(all, _mm256_cmp_ps(_mm256_loadu_ps(M + i + r.gw), zero, _CMP_GT_OQ));
        all = _mm256_and_ps(all, _mm256_cmp_ps(_mm256_loadu_ps(r.F + i), _mm256_set1_ps(r.flowFloor), _CMP_GE_OQ));
        const int wet = _mm256_movemask_ps(all);
        kind[k] = unit_kind(quiet & 0xf, wet & 0xf);
        kind[k + 1] = unit_kind(quiet >> 4, wet >> 4);
    }
    return k;
}

// The box area in cells at which passes start a team; 32768 is, for example, a 256 × 128 box. It
// is atomic so SetMinTeamCells can change it while passes read it.
std::atomic<int64_t> gMinTeamCells{32768};

// A team costs more to start than a small box takes on one thread; the split never changes a bit.
bool team_worth_it(BoundingBox<int> const& b)
{
    // The area is formed in 64 bits, so a wide box cannot overflow. An empty box never starts a
    // team.
    return !b.IsEmpty() &&
           int64_t(b.x1 - b.x0 + 1) * int64_t(b.y1 - b.y0 + 1) >= gMinTeamCells.load(std::memory_order_relaxed);
}


// ---- Rows of the projection and of the velocity averaging: each cell writes only itself ----------
// The double steps run on half the lanes at a time; float to double and back round exactly as the
// scalar casts do.

inline __m128d lo2(__m128 v)
{
    return _mm_cvtps_pd(v);
}
// movehl brings lanes 2 and 3 down so that cvtps_pd widens them.
inline __m128d hi2(__m128 v)
{
    return _mm_cvtps_pd(_mm_movehl_ps(v, v));
}
inline __m128 join2(__m128d lo, __m128d hi)
{
    return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
}
HALVANE_AVX2_INLINE __m256d lo4(__m256 v)
{
    return _mm256_cvtps_pd(_mm256_castps256_ps128(v));
}
HALVANE_AVX2_INLINE __m256d hi4(__m256 v)
{
    return _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1));
}
HALVANE_AVX2_INLINE __m256 join4(__m256d lo, __m256d hi)
{
    // Narrows each four-double half back to floats and places them in lanes 0..3 and 4..7.
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(lo)), _mm256_cvtpd_ps(hi), 1);
}

struct ProjectRow
{
    // clearT1 is set when the sweeps run (two or more cycles), so they start from zero pressure.
    // force is widened once for the double arithmetic.
    float *U, *V, *T1, *T2;
    float const* F;
    int const* CM;
    int gw;
    bool clearT1;
    double force;
};

// Divergence of the velocity into T2 (and T1 cleared for the sweeps).
inline void divergence_cell(ProjectRow const& r, int64_t i)
{
    if (r.CM[i] == 0)
        return;
    // Left minus right plus upper minus lower, added in that order on every path. Example: U[i-1]
    // = 1, U[i+1] = 0 and equal V values give 1.
    r.T2[i] = (r.U[i - 1] - r.U[i + 1]) + (r.V[i - r.gw] - r.V[i + r.gw]);
    if (r.clearT1)
        r.T1[i] = 0.0f;
}
int divergence_row_sse2(ProjectRow const& r, int64_t row, int x, int x1)
{
    const int64_t gw = r.gw;
    for (; x + 3 <= x1; x += 4) {
        const int64_t i = row + x;
        const __m128 mask = changed_mask(r.CM + i);
        if (_mm_movemask_ps(mask) == 0)
            continue;
        const __m128 d = _mm_add_ps(_mm_sub_ps(_mm_loadu_ps(r.U + i - 1), _mm_loadu_ps(r.U + i + 1)),
                                    _mm_sub_ps(_mm_loadu_ps(r.V + i - gw), _mm_loadu_ps(r.V + i + gw)));
        store_where(r.T2 + i, d, mask);
        if (r.clearT1)
            store_where(r.T1 + i, _mm_setzero_ps(), mask);
    }
    return x;
}
HALVANE_AVX2 int divergence_row_avx2(ProjectRow const& r, int64_t row, int x, int x1)
{
    const int64_t gw = r.gw;
    for (; x + 7 <= x1; x += 8) {
        const int64_t i = row + x;
        const __m256 mask = changed_mask8(r.CM + i);
        if (_mm256_movemask_ps(mask) == 0)
            continue;
        const __m256 d = _mm256_add_ps(_mm256_sub_ps(_mm256_loadu_ps(r.U + i - 1), _mm256_loadu_ps(r.U + i + 1)),
                                       _mm256_sub_ps(_mm256_loadu_ps(r.V + i - gw), _mm256_loadu_ps(r.V + i + gw)));
        store_where8(r.T2 + i, d, mask);
        if (r.clearT1)
            store_where8(r.T1 + i, _mm256_setzero_ps(), mask);
    }
    return x;
}

// The single relaxation: T1 from the divergence around the cell, in double as the scalar rule.
inline void relax_cell(ProjectRow const& r, int64_t i)
{
    if (r.CM[i] == 0)
        return;
    float const* T2 = r.T2;
    const int64_t gw = r.gw;
    // The neighbours are summed in float from left to right before widening, and the vector rows
    // add them in the same order. Example: T2 = 1 at the cell and at all four neighbours gives (1
    // + 4 × 0.25) × 0.25 = 0.5.
    r.T1[i] = float((double(T2[i]) + double(T2[i + gw] + T2[i - gw] + T2[i - 1] + T2[i + 1]) * 0.25) * 0.25);
}
inline __m128d relax2(__m128d t, __m128d s)
{
    const __m128d q = _mm_set1_pd(0.25);
    return _mm_mul_pd(_mm_add_pd(t, _mm_mul_pd(s, q)), q);
}
int relax_row_sse2(ProjectRow const& r, int64_t row, int x, int x1)
{
    float const* T2 = r.T2;
    const int64_t gw = r.gw;
    for (; x + 3 <= x1; x += 4) {
        const int64_t i = row + x;
        const __m128 mask = changed_mask(r.CM + i);
        if (_mm_movemask_ps(mask) == 0)
            continue;
        __m128 s = _mm_add_ps(_mm_loadu_ps(T2 + i + gw), _mm_loadu_ps(T2 + i - gw));
        s = _mm_add_ps(_mm_add_ps(s, _mm_loadu_ps(T2 + i - 1)), _mm_loadu_ps(T2 + i + 1));
        const __m128 t = _mm_loadu_ps(T2 + i);
        store_where(r.T1 + i, join2(relax2(lo2(t), lo2(s)), relax2(hi2(t), hi2(s))), mask);
    }
    return x;
}
HALVANE_AVX2_INLINE __m256d relax4(__m256d t, __m256d s)
{
    const __m256d q = _mm256_set1_pd(0.25);
    return _mm256_mul_pd(_mm256_add_pd(t, _mm256_mul_pd(s, q)), q);
}
HALVANE_AVX2 int relax_row_avx2(ProjectRow const& r, int64_t row, int x, int x1)
{
    float const* T2 = r.T2;
    const int64_t gw = r.gw;
    for (; x + 7 <= x1; x += 8) {
        const int64_t i = row + x;
        const __m256 mask = changed_mask8(r.CM + i);
        if (_mm256_movemask_ps(mask) == 0)
            continue;
        __m256 s = _mm256_add_ps(_mm256_loadu_ps(T2 + i + gw), _mm256_loadu_ps(T2 + i - gw));
        s = _mm256_add_ps(_mm256_add_ps(s, _mm256_loadu_ps(T2 + i - 1)), _mm256_loadu_ps(T2 + i + 1));
        const __m256 t = _mm256_loadu_ps(T2 + i);
        store_where8(r.T1 + i, join4(relax4(lo4(t), lo4(s)), relax4(hi4(t), hi4(s))), mask);
    }
    return x;
}

// The velocity less the pressure gradient, in double as the scalar rule.
inline void subtract_gradient_cell(ProjectRow const& r, int64_t i)
{
    if (r.CM[i] == 0)
        return;
    float const* T1 = r.T1;
    const int64_t gw = r.gw;
    // The differences are taken in float and the rest is done in double from left to right, as
    // gradient2 and gradient4 do. A cell with zero flow F keeps its velocity. Example: F = 1,
    // T1[i+1] - T1[i-1] = 2 and force 1 subtract 1 from U.
    r.U[i] = float(double(r.U[i]) - double(r.F[i]) * double(T1[i + 1] - T1[i - 1]) * r.force * 0.5);
    r.V[i] = float(double(r.V[i]) - double(r.F[i]) * double(T1[i + gw] - T1[i - gw]) * r.force * 0.5);
}
inline __m128d gradient2(__m128d u, __m128d f, __m128d d, __m128d force)
{
    return _mm_sub_pd(u, _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(f, d), force), _mm_set1_pd(0.5)));
}
int subtract_gradient_row_sse2(ProjectRow const& r, int64_t row, int x, int x1)
{
    float const* T1 = r.T1;
    const int64_t gw = r.gw;
    const __m128d force = _mm_set1_pd(r.force);
    for (; x + 3 <= x1; x += 4) {
        const int64_t i = row + x;
        const __m128 mask = changed_mask(r.CM + i);
        if (_mm_movemask_ps(mask) == 0)
            continue;
        const __m128 f = _mm_loadu_ps(r.F + i);
        const __m128 dx = _mm_sub_ps(_mm_loadu_ps(T1 + i + 1), _mm_loadu_ps(T1 + i - 1));
        const __m128 dy = _mm_sub_ps(_mm_loadu_ps(T1 + i + gw), _mm_loadu_ps(T1 + i - gw));
        const __m128 u = _mm_loadu_ps(r.U + i), v = _mm_loadu_ps(r.V + i);
        store_where(r.U + i,
                    join2(gradient2(lo2(u), lo2(f), lo2(dx), force), gradient2(hi2(u), hi2(f), hi2(dx), force)),
                    mask);
        store_where(r.V + i,
                    join2(gradient2(lo2(v), lo2(f), lo2(dy), force), gradient2(hi2(v), hi2(f), hi2(dy), force)),
                    mask);
    }
    return x;
}
HALVANE_AVX2_INLINE __m256d gradient4(__m256d u, __m256d f, __m256d d, __m256d force)
{
    return _mm256_sub_pd(u, _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(f, d), force), _mm256_set1_pd(0.5)));
}
HALVANE_AVX2 int subtract_gradient_row_avx2(ProjectRow const& r, int64_t row, int x, int x1)
{
    float const* T1 = r.T1;
    const int64_t gw = r.gw;
    const __m256d force = _mm256_set1_pd(r.force);
    for (; x + 7 <= x1; x += 8) {
        const int64_t i = row + x;
        const __m256 mask = changed_mask8(r.CM + i);
        if (_mm256_movemask_ps(mask) == 0)
            continue;
        const __m256 f = _mm256_loadu_ps(r.F + i);
        const __m256 dx = _mm256_sub_ps(_mm256_loadu_ps(T1 + i + 1), _mm256_loadu_ps(T1 + i - 1));
        const __m256 dy = _mm256_sub_ps(_mm256_loadu_ps(T1 + i + gw), _mm256_loadu_ps(T1 + i - gw));
        const __m256 u = _mm256_loadu_ps(r.U + i), v = _mm256_loadu_ps(r.V + i);
        store_where8(r.U + i,
                     join4(gradient4(lo4(u), lo4(f), lo4(dx), force), gradient4(hi4(u), hi4(f), hi4(dx), force)),
                     mask);
        store_where8(r.V + i,
                     join4(gradient4(lo4(v), lo4(f), lo4(dy), force), gradient4(hi4(v), hi4(f), hi4(dy), force)),
                     mask);
    }
    return x;
}

// Where the mass is above the limit, the velocity averaged with its four neighbours into T1, T2.
struct AverageRow
{
    float const *U, *V, *M;
    float *T1, *T2;
    int gw;
    float massLimit;
};
inline void average_cell(AverageRow const& r, int64_t i)
{
    // The negated test also skips NaN mass; the vector rows' ordered greater-than compare does the
    // same.
    if (!(r.M[i] > r.massLimit))
        return;
    float const *U = r.U, *V = r.V;
    const int64_t gw = r.gw;
    // The five velocities are summed in float in this order and then scaled by 0.2 in double.
    // Example: 1, 1, 2, 0, 1 sum to 5, which averages to 1.
    r.T1[i] = float(double(U[i + gw] + U[i - gw] + U[i] + U[i - 1] + U[i + 1]) * 0.2);
    r.T2[i] = float(double(V[i + gw] + V[i - gw] + V[i] + V[i - 1] + V[i + 1]) * 0.2);
}
inline __m128 average4(float const* P, int64_t i, int64_t gw)
{
    __m128 s = _mm_add_ps(_mm_loadu_ps(P + i + gw), _mm_loadu_ps(P + i - gw));
    s = _mm_add_ps(_mm_add_ps(_mm_add_ps(s, _mm_loadu_ps(P + i)), _mm_loadu_ps(P + i - 1)), _mm_loadu_ps(P + i + 1));
    const __m128d k = _mm_set1_pd(0.2);
    return join2(_mm_mul_pd(lo2(s), k), _mm_mul_pd(hi2(s), k));
}
int average_row_sse2(AverageRow const& r, int64_t row, int x, int x1)
{
    const __m128 limit = _mm_set1_ps(r.massLimit);
    for (; x + 3 <= x1; x += 4) {
        const int64_t i = row + x;
        const __m128 mask = _mm_cmpgt_ps(_mm_loadu_ps(r.M + i), limit);
        if (_mm_movemask_ps(mask) == 0)
            continue;
        store_where(r.T1 + i, average4(r.U, i, r.gw), mask);
        store_where(r.T2 + i, average4(r.V, i, r.gw), mask);
    }
    return x;
}
HALVANE_AVX2_INLINE __m256 average8(float const* P, int64_t i, int64_t gw)
{
    __m256 s = _mm256_add_ps(_mm256_loadu_ps(P + i + gw), _mm256_loadu_ps(P + i - gw));
    s = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(s, _mm256_loadu_ps(P + i)), _mm256_loadu_ps(P + i - 1)),
                      _mm256_loadu_ps(P + i + 1));
    const __m256d k = _mm256_set1_pd(0.2);
    return join4(_mm256_mul_pd(lo4(s), k), _mm256_mul_pd(hi4(s), k));
}
HALVANE_AVX2 int average_row_avx2(AverageRow const& r, int64_t row, int x, int x1)
{
    const __m256 limit = _mm256_set1_ps(r.massLimit);
    for (; x + 7 <= x1; x += 8) {
        const int64_t i = row + x;
        const __m256 mask = _mm256_cmp_ps(_mm256_loadu_ps(r.M + i), limit, _CMP_GT_OQ);
        if (_mm256_movemask_ps(mask) == 0)
            continue;
        store_where8(r.T1 + i, average8(r.U, i, r.gw), mask);
        store_where8(r.T2 + i, average8(r.V, i, r.gw), mask);
    }
    return x;
}

// ---- Rows of the drying pass ---------------------------------------------------------------------
// The pass runs in place in cell order: each cell's count of thick pigment (DA > 10 over its 3 x 3
// neighbourhood) sees its left and upper neighbours already dried and the others not yet. A block
// of cells is dried in registers with every count taken from the planes as they were before the
// block, which is exact for every neighbour but the left one inside the block (there the cell
// still reads the neighbour's old pigment). The count only asks whether that pigment is above 10,
// so when no cell of the block (but the last, whose right neighbour lies outside it) moves across
// 10, the old and the dried pigment give the same count and the block equals the cells run one
// after the other. Otherwise the block is dropped unstored and run cell by cell. (The count also
// reads the cell itself after the reset of near-empty water; it is only taken where water remains,
// and there the reset changed nothing.)

struct DryRow
{
    float *M, *F, *DA, *MA, *DR, *DG, *DB, *MR, *MG, *MB;
    float const *paper, *curve;
    int64_t gw;
    bool evaporate;
    float flowDry, rate, drymeEdge, drymeSub, drymeStruct, heightOffset, heightScale, wetme, wetWater;
    float massFloor, flowFloor, mixFloor; // float_at_least of 1e-8, 0.001, 0.0001
};

// 0 <= a < 3000 reads the table at int(a), 3000 and above gives 1, and negatives and NaN give 0.
inline float opacity(float const* curve, float a)
{
    if (a >= 3000.0f)
        return 1.0f;
    if (a >= 0.0f)
        return curve[int(a)];
    return 0.0f;
}

inline void dry_cell(DryRow const& r, int64_t i)
{
    float *M = r.M, *F = r.F, *DA = r.DA, *MA = r.MA;
    // When the water is almost gone, all the pigment in it settles into the deposit and the cell
    // dries out. massFloor makes the same cut in the vector rows' float compare.
    if (double(M[i]) < 1e-8) {
        MA[i] += DA[i];
        M[i] = 0.0f;
        DA[i] = 0.0f;
    }
    // The flow decays by flowDry and is cut to 0 below 0.001. A wet cell's flow is then raised to
    // at least 0.2 × its mass and capped at 1. Example: a decayed F = 0.1 with M = 2 gives min(1,
    // max(0.1, 0.4)) = 0.4.
    F[i] = r.flowDry * F[i];
    if (double(F[i]) < 0.001)
        F[i] = 0.0f;
    if (M[i] > 0.0f)
        F[i] = float(std::min(1.0, std::max(double(F[i]), 0.2 * double(M[i]))));
    if (M[i] > 0.0f && r.evaporate) {
        // Counts the thick pigment (DA above 10) over the 3 × 3 block around the cell.
        int count = 0;
        for (int64_t dy = -1; dy <= 1; ++dy)
            for (int64_t dx = -1; dx <= 1; ++dx)
                count += DA[i + dy * r.gw + dx] > 10.0f;
        // e runs from -1 with no thick pigment to just below 0. A count of nine gives exactly 0
        // instead of 9 × 0.11111111 - 1 = -0.00000001.
        const double e = count == 9 ? 0.0 : double(count) * 0.11111111 - 1.0;
        const float q = r.paper[i];
        const float structure = (r.heightOffset - 2.0f + q * r.heightScale) * r.drymeStruct;
        // The new mass comes from the edge term and the paper structure term times the rate, plus
        // drymeSub × M, and is never below 0.
        float m = float((double(r.drymeEdge) * e + double(structure)) * double(r.rate) + double(r.drymeSub * M[i]));
        if (m < 0.0f)
            m = 0.0f;
        // k is the share of mass kept and d the pigment that settles. Example: M = 1 becoming m =
        // 0.25 gives k = 0.25, so three quarters of DA moves to the deposit, its colour blended
        // over the deposit colour by opacity.
        const float k = std::min(1.0f, std::max(0.0f, m / M[i]));
        const float d = (1.0f - k) * DA[i];
        M[i] = m;
        float w = opacity(r.curve, MA[i]);
        over_mix(r.MR[i], r.MG[i], r.MB[i], w, r.DR[i], r.DG[i], r.DB[i], opacity(r.curve, d));
        MA[i] += d;
        DA[i] -= d;
        if (DA[i] < 0.0f)
            DA[i] = 0.0f;
    }
    // Where water lies on a deposit, part of the deposit lifts back. A share k = clamp(wetme ×
    // (max(M - opacity(DA), 0) × wetWater + 1), 0, 1) of MA returns to the water. Its colour goes
    // over the water's colour with weight k × opacity(MA), and that weight is dropped when below
    // 0.0001.
    if (M[i] > 0.0f && MA[i] > 0.0f) {
        float f = opacity(r.curve, DA[i]);
        const float g = opacity(r.curve, MA[i]);
        const float k = float(
            std::min(1.0, std::max(0.0, double(r.wetme) * (double(std::max(M[i] - f, 0.0f) * r.wetWater) + 1.0))));
        float I = k * g;
        if (double(I) < 0.0001)
            I = 0.0f;
        over_mix(r.DR[i], r.DG[i], r.DB[i], f, r.MR[i], r.MG[i], r.MB[i], I);
        const float t = MA[i] * k;
        DA[i] += t;
        MA[i] -= t;
        if (MA[i] < 0.0f)
            MA[i] = 0.0f;
    }
}

// SSE2 helpers: a where mask is set, else b; opacity lane by lane; over_mix for four cells where
// `apply` is set.
inline __m128 select4(__m128 mask, __m128 a, __m128 b)
{
    // A bitwise select. The masks are whole lanes, so each lane is entirely a or entirely b.
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}
inline __m128 opacity4(float const* curve, __m128 a)
{
    // SSE2 has no gather, so the table is read lane by lane through memory using the scalar
    // opacity.
    alignas(16) float v[4];
    _mm_store_ps(v, a);
    for (float& x : v)
        x = opacity(curve, x);
    return _mm_load_ps(v);
}
inline void over_mix4(__m128& c0, __m128& c1, __m128& c2, __m128& w, __m128 n0, __m128 n1, __m128 n2, __m128 n,
                      __m128 apply)
{
    // Uses the same lane selection as over_mix8.
    const __m128 e = _mm_mul_ps(w, _mm_sub_ps(_mm_set1_ps(1.0f), n));
    const __m128 en = _mm_add_ps(e, n);
    const __m128 inv = _mm_div_ps(_mm_set1_ps(1.0f), en);
    const __m128 mixed = _mm_cmpgt_ps(w, _mm_setzero_ps());
    auto one = [&](__m128 c, __m128 nc) {
        const __m128 m = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(c, e), _mm_mul_ps(nc, n)), inv);
        return select4(apply, select4(mixed, m, nc), c);
    };
    c0 = one(c0, n0);
    c1 = one(c1, n1);
    c2 = one(c2, n2);
    w = select4(apply, select4(mixed, en, n), w);
}

// Each row helper dries four (SSE2) or eight (AVX2) cells per block as dry_cell does, lane by lane in
// its operation order: std::max(a, b) is max(b, a) and std::min(a, b) is min(b, a) of the vector
// instructions (they return their second operand on NaN, as the std forms return their first).
inline __m128d dry_flow2(__m128d f, __m128d m)
{
    // min(max(0.2m, f), 1), with f and 1 as second operands. For NaN the vector forms return the
    // second operand, just as std::max(F, 0.2M) returns F and std::min(1.0, x) returns 1.
    return _mm_min_pd(_mm_max_pd(_mm_mul_pd(_mm_set1_pd(0.2), m), f), _mm_set1_pd(1.0));
}
inline __m128d dry_mass2(DryRow const& r, __m128i count, __m128d structure, __m128d sub)
{
    // The count converts exactly to double, and a count of 9 masks e to +0 through the equality
    // compare, as the scalar 0.0 does.
    const __m128d c = _mm_cvtepi32_pd(count);
    const __m128d e = _mm_andnot_pd(_mm_cmpeq_pd(c, _mm_set1_pd(9.0)),
                                    _mm_sub_pd(_mm_mul_pd(c, _mm_set1_pd(0.11111111)), _mm_set1_pd(1.0)));
    const __m128d a = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(double(r.drymeEdge)), e), structure);
    return _mm_add_pd(_mm_mul_pd(a, _mm_set1_pd(double(r.rate))), sub);
}
inline __m128d dry_share2(DryRow const& r, __m128d v)
{
    // The wet share is clamped to 0..1 in double. A NaN share becomes 0 here, as in the scalar
    // std::max(0.0, ...).
    const __m128d k = _mm_mul_pd(_mm_set1_pd(double(r.wetme)), _mm_add_pd(v, _mm_set1_pd(1.0)));
    return _mm_min_pd(_mm_max_pd(k, _mm_setzero_pd()), _mm_set1_pd(1.0));
}

inline void load_colours4(DryRow const& r, int64_t i, __m128& mr, __m128& mg, __m128& mb, __m128& dr, __m128& dg,
                          __m128& db)
{
    mr = _mm_loadu_ps(r.MR + i);
    mg = _mm_loadu_ps(r.MG + i);
    mb = _mm_loadu_ps(r.MB + i);
    dr = _mm_loadu_ps(r.DR + i);
    dg = _mm_loadu_ps(r.DG + i);
    db = _mm_loadu_ps(r.DB + i);
}

// Dries four cells at once from the planes as they were before the block. It stores the result
// only when that equals drying the cells one by one; otherwise it reruns the block through
// dry_cell from the unstored state.
int dry_row_sse2(DryRow const& r, int64_t row, int x, int x1)
{
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), ten = _mm_set1_ps(10.0f);
    for (; x + 3 <= x1; x += 4) {
        const int64_t i = row + x;
        __m128 m = _mm_loadu_ps(r.M + i), f = _mm_loadu_ps(r.F + i), ma = _mm_loadu_ps(r.MA + i);
        const __m128 da0 = _mm_loadu_ps(r.DA + i);
        __m128 da = da0;
        // Lanes whose mass is below 1e-8 in double settle their pigment and lose their water, as
        // the first step of dry_cell does.
        const __m128 empty = _mm_cmplt_ps(m, _mm_set1_ps(r.massFloor));
        ma = select4(empty, _mm_add_ps(ma, da), ma);
        m = _mm_andnot_ps(empty, m);
        da = _mm_andnot_ps(empty, da);
        f = _mm_mul_ps(_mm_set1_ps(r.flowDry), f);
        f = _mm_andnot_ps(_mm_cmplt_ps(f, _mm_set1_ps(r.flowFloor)), f);
        __m128 wet = _mm_cmpgt_ps(m, zero);
        f = select4(wet, join2(dry_flow2(lo2(f), lo2(m)), dry_flow2(hi2(f), hi2(m))), f);
        __m128 mr, mg, mb, dr, dg, db;
        // The evaporation block runs only if some lane is wet, and the selects confine each of its
        // steps to the wet lanes.
        const bool evaporated = r.evaporate && _mm_movemask_ps(wet) != 0;
        if (evaporated) {
            load_colours4(r, i, mr, mg, mb, dr, dg, db);
            __m128i count = _mm_setzero_si128();
            // Each compare gives -1 in lanes above 10, so subtracting it counts up. The nine loads
            // read DA as stored, which for this block's own cells is its state before drying.
            for (int64_t dy = -1; dy <= 1; ++dy)
                for (int64_t dx = -1; dx <= 1; ++dx)
                    count = _mm_sub_epi32(count,
                                          _mm_castps_si128(_mm_cmpgt_ps(_mm_loadu_ps(r.DA + i + dy * r.gw + dx), ten)));
            const __m128 q = _mm_loadu_ps(r.paper + i);
            const __m128 structure = _mm_mul_ps(
                _mm_add_ps(_mm_set1_ps(r.heightOffset - 2.0f), _mm_mul_ps(q, _mm_set1_ps(r.heightScale))),
                _mm_set1_ps(r.drymeStruct));
            const __m128 sub = _mm_mul_ps(_mm_set1_ps(r.drymeSub), m);
            // The high half of count is shifted down for the second pair of lanes.
            __m128 mn = join2(dry_mass2(r, count, lo2(structure), lo2(sub)),
                              dry_mass2(r, _mm_srli_si128(count, 8), hi2(structure), hi2(sub)));
            mn = _mm_andnot_ps(_mm_cmplt_ps(mn, zero), mn);
            // Divides in every lane, but the ratio is used only in wet lanes, where M > 0.
            const __m128 k = _mm_min_ps(_mm_max_ps(_mm_div_ps(mn, m), zero), one);
            const __m128 d = _mm_mul_ps(_mm_sub_ps(one, k), da);
            m = select4(wet, mn, m);
            __m128 w = opacity4(r.curve, ma);
            over_mix4(mr, mg, mb, w, dr, dg, db, opacity4(r.curve, d), wet);
            ma = select4(wet, _mm_add_ps(ma, d), ma);
            const __m128 left = _mm_sub_ps(da, d);
            da = select4(wet, _mm_andnot_ps(_mm_cmplt_ps(left, zero), left), da);
        }
        const __m128 mix = _mm_and_ps(_mm_cmpgt_ps(m, zero), _mm_cmpgt_ps(ma, zero));
        const bool mixed = _mm_movemask_ps(mix) != 0;
        if (mixed) {
            // The colours are loaded only once, by whichever branch runs first.
            if (!evaporated)
                load_colours4(r, i, mr, mg, mb, dr, dg, db);
            __m128 fo = opacity4(r.curve, da);
            const __m128 g = opacity4(r.curve, ma);
            const __m128 v = _mm_mul_ps(_mm_max_ps(zero, _mm_sub_ps(m, fo)), _mm_set1_ps(r.wetWater));
            const __m128 k = join2(dry_share2(r, lo2(v)), dry_share2(r, hi2(v)));
            __m128 I = _mm_mul_ps(k, g);
            I = _mm_andnot_ps(_mm_cmplt_ps(I, _mm_set1_ps(r.mixFloor)), I);
            over_mix4(dr, dg, db, fo, mr, mg, mb, I, mix);
            const __m128 t = _mm_mul_ps(ma, k);
            da = select4(mix, _mm_add_ps(da, t), da);
            const __m128 left = _mm_sub_ps(ma, t);
            ma = select4(mix, _mm_andnot_ps(_mm_cmplt_ps(left, zero), left), ma);
        }
        // Lanes 0..2 are left neighbours inside the block.
        if (((_mm_movemask_ps(_mm_cmpgt_ps(da0, ten)) ^ _mm_movemask_ps(_mm_cmpgt_ps(da, ten))) & 0x7) != 0) {
            // Example: lane 1 going from DA 12 to 8 would have been counted as thick by lane 2,
            // which read the old 12, so the block falls back. A change in lane 3 does not matter,
            // because its right neighbour is the next block, read later from memory.
            for (int k = 0; k < 4; ++k)
                dry_cell(r, i + k);
            continue;
        }
        // All four lanes are stored, and lanes that no step selected carry their loaded bits.
        _mm_storeu_ps(r.M + i, m);
        _mm_storeu_ps(r.F + i, f);
        _mm_storeu_ps(r.DA + i, da);
        _mm_storeu_ps(r.MA + i, ma);
        // The colours change only in the branches taken (and are stored back whole: the blends keep
        // the other lanes' bits).
        if (evaporated) {
            _mm_storeu_ps(r.MR + i, mr);
            _mm_storeu_ps(r.MG + i, mg);
            _mm_storeu_ps(r.MB + i, mb);
        }
        if (mixed) {
            _mm_storeu_ps(r.DR + i, dr);
            _mm_storeu_ps(r.DG + i, dg);
            _mm_storeu_ps(r.DB + i, db);
        }
    }
    return x;
}

HALVANE_AVX2_INLINE __m256d dry_flow4(__m256d f, __m256d m)
{
    return _mm256_min_pd(_mm256_max_pd(_mm256_mul_pd(_mm256_set1_pd(0.2), m), f), _mm256_set1_pd(1.0));
}
HALVANE_AVX2_INLINE __m256d dry_mass4(DryRow const& r, __m128i count, __m256d structure, __m256d sub)
{
    const __m256d c = _mm256_cvtepi32_pd(count);
    const __m256d e =
        _mm256_andnot_pd(_mm256_cmp_pd(c, _mm256_set1_pd(9.0), _CMP_EQ_OQ),
                         _mm256_sub_pd(_mm256_mul_pd(c, _mm256_set1_pd(0.11111111)), _mm256_set1_pd(1.0)));
    const __m256d a = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(double(r.drymeEdge)), e), structure);
    return _mm256_add_pd(_mm256_mul_pd(a, _mm256_set1_pd(double(r.rate))), sub);
}
HALVANE_AVX2_INLINE __m256d dry_share4(DryRow const& r, __m256d v)
{
    const __m256d k = _mm256_mul_pd(_mm256_set1_pd(double(r.wetme)), _mm256_add_pd(v, _mm256_set1_pd(1.0)));
    return _mm256_min_pd(_mm256_max_pd(k, _mm256_setzero_pd()), _mm256_set1_pd(1.0));
}

HALVANE_AVX2_INLINE __m256 below(__m256 a, __m256 b)
{
    return _mm256_cmp_ps(a, b, _CMP_LT_OQ);
}

HALVANE_AVX2_INLINE void load_colours8(DryRow const& r, int64_t i, __m256& mr, __m256& mg, __m256& mb, __m256& dr,
                                       __m256& dg, __m256& db)
{
    mr = _mm256_loadu_ps(r.MR + i);
    mg = _mm256_loadu_ps(r.MG + i);
    mb = _mm256_loadu_ps(r.MB + i);
    dr = _mm256_loadu_ps(r.DR + i);
    dg = _mm256_loadu_ps(r.DG + i);
    db = _mm256_loadu_ps(r.DB + i);
}

HALVANE_AVX2 int dry_row_avx2(DryRow const& r, int64_t row, int x, int x1)
{
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), ten = _mm256_set1_ps(10.0f);
    // Follows the same steps as dry_row_sse2 on eight cells, with the table read by masked
    // gathers.
    for (; x + 7 <= x1; x += 8) {
        const int64_t i = row + x;
        __m256 m = _mm256_loadu_ps(r.M + i), f = _mm256_loadu_ps(r.F + i), ma = _mm256_loadu_ps(r.MA + i);
        const __m256 da0 = _mm256_loadu_ps(r.DA + i);
        __m256 da = da0;
        const __m256 empty = below(m, _mm256_set1_ps(r.massFloor));
        ma = _mm256_blendv_ps(ma, _mm256_add_ps(ma, da), empty);
        m = _mm256_andnot_ps(empty, m);
        da = _mm256_andnot_ps(empty, da);
        f = _mm256_mul_ps(_mm256_set1_ps(r.flowDry), f);
        f = _mm256_andnot_ps(below(f, _mm256_set1_ps(r.flowFloor)), f);
        const __m256 wet = _mm256_cmp_ps(m, zero, _CMP_GT_OQ);
        f = _mm256_blendv_ps(f, join4(dry_flow4(lo4(f), lo4(m)), dry_flow4(hi4(f), hi4(m))), wet);
        __m256 mr, mg, mb, dr, dg, db;
        const bool evaporated = r.evaporate && _mm256_movemask_ps(wet) != 0;
        if (evaporated) {
            load_colours8(r, i, mr, mg, mb, dr, dg, db);
            __m256i count = _mm256_setzero_si256();
            for (int64_t dy = -1; dy <= 1; ++dy)
                for (int64_t dx = -1; dx <= 1; ++dx)
                    count = _mm256_sub_epi32(count, _mm256_castps_si256(_mm256_cmp_ps(
                                                        _mm256_loadu_ps(r.DA + i + dy * r.gw + dx), ten, _CMP_GT_OQ)));
            const __m256 q = _mm256_loadu_ps(r.paper + i);
            const __m256 structure = _mm256_mul_ps(
                _mm256_add_ps(_mm256_set1_ps(r.heightOffset - 2.0f), _mm256_mul_ps(q, _mm256_set1_ps(r.heightScale))),
                _mm256_set1_ps(r.drymeStruct));
            const __m256 sub = _mm256_mul_ps(_mm256_set1_ps(r.drymeSub), m);
            __m256 mn = join4(dry_mass4(r, _mm256_castsi256_si128(count), lo4(structure), lo4(sub)),
                              dry_mass4(r, _mm256_extracti128_si256(count, 1), hi4(structure), hi4(sub)));
            mn = _mm256_andnot_ps(below(mn, zero), mn);
            const __m256 k = _mm256_min_ps(_mm256_max_ps(_mm256_div_ps(mn, m), zero), one);
            const __m256 d = _mm256_mul_ps(_mm256_sub_ps(one, k), da);
            m = _mm256_blendv_ps(m, mn, wet);
            __m256 w = opacity8(r.curve, ma);
            over_mix8(mr, mg, mb, w, dr, dg, db, opacity8(r.curve, d), wet);
            ma = _mm256_blendv_ps(ma, _mm256_add_ps(ma, d), wet);
            const __m256 left = _mm256_sub_ps(da, d);
            da = _mm256_blendv_ps(da, _mm256_andnot_ps(below(left, zero), left), wet);
        }
        const __m256 mix = _mm256_and_ps(_mm256_cmp_ps(m, zero, _CMP_GT_OQ), _mm256_cmp_ps(ma, zero, _CMP_GT_OQ));
        const bool mixed = _mm256_movemask_ps(mix) != 0;
        if (mixed) {
            if (!evaporated)
                load_colours8(r, i, mr, mg, mb, dr, dg, db);
            __m256 fo = opacity8(r.curve, da);
            const __m256 g = opacity8(r.curve, ma);
            const __m256 v = _mm256_mul_ps(_mm256_max_ps(zero, _mm256_sub_ps(m, fo)), _mm256_set1_ps(r.wetWater));
            const __m256 k = join4(dry_share4(r, lo4(v)), dry_share4(r, hi4(v)));
            __m256 I = _mm256_mul_ps(k, g);
            I = _mm256_andnot_ps(below(I, _mm256_set1_ps(r.mixFloor)), I);
            over_mix8(dr, dg, db, fo, mr, mg, mb, I, mix);
            const __m256 t = _mm256_mul_ps(ma, k);
            da = _mm256_blendv_ps(da, _mm256_add_ps(da, t), mix);
            const __m256 left = _mm256_sub_ps(ma, t);
            ma = _mm256_blendv_ps(ma, _mm256_andnot_ps(below(left, zero), left), mix);
        }
        // Lanes 0..6 are left neighbours inside the block.
        if (((_mm256_movemask_ps(_mm256_cmp_ps(da0, ten, _CMP_GT_OQ)) ^
              _mm256_movemask_ps(_mm256_cmp_ps(da, ten, _CMP_GT_OQ))) &
             0x7f) != 0) {
            // Lane 7 is exempt because its right neighbour is the next block, which is read after
            // this one is stored.
            for (int k = 0; k < 8; ++k)
                dry_cell(r, i + k);
            continue;
        }
        _mm256_storeu_ps(r.M + i, m);
        _mm256_storeu_ps(r.F + i, f);
        _mm256_storeu_ps(r.DA + i, da);
        _mm256_storeu_ps(r.MA + i, ma);
        // The colours change only in the branches taken (and are stored back whole: the blends keep
        // the other lanes' bits).
        if (evaporated) {
            _mm256_storeu_ps(r.MR + i, mr);
            _mm256_storeu_ps(r.MG + i, mg);
            _mm256_storeu_ps(r.MB + i, mb);
        }
        if (mixed) {
            _mm256_storeu_ps(r.DR + i, dr);
            _mm256_storeu_ps(r.DG + i, dg);
            _mm256_storeu_ps(r.DB + i, db);
        }
    }
    return x;
}

// The second half of the force pass: each changed cell's velocity from its own U, V, T1, T2 and
// flow and its neighbours' mass, deposit and paper; it writes only its own U and V.
struct ForceRow
{
    float *U, *V;
    float const *M, *F, *T1, *T2, *DA, *MA, *paper;
    int const* CM;
    int gw, W, H;
    float massLimit, diffuseUV;
    int pressureRadius;
    float pressureFactor;
    float noise, noiseOffset;
    float plasterLimit, paintStruct, paintClamp, paperStruct, tiltX, tiltY;
};
// True where a cell takes two noise draws; the same test orders the draws before the pass.
inline bool takes_noise(ForceRow const& r, int64_t i)
{
    // The noise test reads only the change map, MA and DA, none of which the force pass writes. So
    // counting before the pass and testing during it agree cell by cell.
    return r.CM[i] != 0 && r.noise > 0.0f && r.MA[i] + r.DA[i] < r.plasterLimit;
}
// `draws` holds the cell's two numbers when it takes noise; returns the next unused draw.
inline int const* force_cell(ForceRow const& r, int x, int y, int const* draws)
{
    const int64_t gw = r.gw;
    const int64_t i = int64_t(y) * gw + x;
    // Unchanged cells take no draws and keep their velocity.
    if (r.CM[i] == 0)
        return draws;
    float const *M = r.M, *MA = r.MA, *DA = r.DA, *paper = r.paper;
    float u = r.U[i], v = r.V[i];
    const float m = M[i];
    // Above the mass limit, the averaged velocity in T1, T2 replaces the cell's own.
    if (m > r.massLimit) {
        u = r.T1[i];
        v = r.T2[i];
    }
    // The mass difference between the left and right neighbours, and between the upper and lower
    // ones, pushes the velocity, scaled by diffuseUV.
    u += (M[i - 1] - M[i + 1]) * r.diffuseUV;
    v += r.diffuseUV * (M[i - gw] - M[i + gw]);
    const int R = r.pressureRadius;
    if (m > 0.0f && R > 0)
        for (int dy = -R; dy <= R; ++dy)
            for (int dx = -R; dx <= R; ++dx) {
                // Neighbours are clamped to the canvas, so near an edge the edge cell is read
                // again. Each neighbour adds its mass excess over m times pressureFactor, weighted
                // by its offset. Example: with R = 1 and factor 1, a right neighbour 0.5 above m
                // and the others equal to m, u grows by 0.5.
                const int sx = std::min(r.W + 15, std::max(16, x + dx));
                const int sy = std::min(r.H, std::max(1, y + dy));
                const float g = (M[int64_t(sy) * gw + sx] - m) * r.pressureFactor;
                u += float(dx) * g;
                v += float(dy) * g;
            }
    if (takes_noise(r, i)) {
        // Each noisy cell takes two draws, scaled by noise / 32768 and shifted by noiseOffset.
        // Light water (m <= 0.2) takes them in proportion to 5m, and heavier water adds them
        // straight.
        const float r1 = float(draws[0]);
        const float r2 = float(draws[1]);
        draws += 2;
        const float o = r.noiseOffset;
        const float s = r.noise * (1.0f / 32768.0f);
        if (double(m) <= 0.2) {
            u += (s * r1 - o) * m * 5.0f;
            v += (s * r2 - o) * m * 5.0f;
        } else {
            u = (u - o) + s * r1;
            v = (v - o) + s * r2;
        }
    }
    // On thick paint (DA + MA at or above plasterLimit), the slope of the deposit, clamped to
    // ±paintClamp, steers the velocity when paintStruct is positive. Otherwise the paper slope
    // does, scaled by 5m in light water.
    if (DA[i] + MA[i] >= r.plasterLimit) {
        if (r.paintStruct > 0.0f) {
            const float L = r.paintClamp;
            const float gx = slope(MA[i - 1], MA[i], MA[i + 1]);
            const float gy = slope(MA[i - gw], MA[i], MA[i + gw]);
            u += std::min(L, std::max(-L, gx * r.paintStruct));
            v += std::min(L, std::max(-L, gy * r.paintStruct));
        } else if (r.paperStruct > 0.0f) {
            // Paper heights are fractions already: no byte scale on the slope.
            const float gx = slope(paper[i - 1], paper[i], paper[i + 1]);
            const float gy = slope(paper[i - gw], paper[i], paper[i + gw]);
            const float k = double(m) <= 0.2 ? m * r.paperStruct * 5.0f : r.paperStruct;
            u += gx * k;
            v += k * gy;
        }
    }
    if (r.tiltX != 0.0f)
        u += r.tiltX * m;
    if (r.tiltY != 0.0f)
        v += r.tiltY * m;
    // Scaling by the flow last means that a cell with zero flow ends with zero velocity.
    r.U[i] = u * r.F[i];
    r.V[i] = v * r.F[i];
    // Returns draws advanced by two when this cell took noise, so the row loop hands the next cell
    // the next pair.
    return draws;
}

// The largest float whose double is at most 0.2: double(m) <= 0.2 exactly when m <= this (ordered).
float at_most_0_2()
{
    // float(0.2) is about 0.2000000030, which is above 0.2 in double, so the next float toward
    // zero is taken.
    float t = 0.2f;
    if (double(t) > 0.2)
        t = std::nextafter(t, 0.0f);
    return t;
}

// The vector rows serve the pass without noise and without pressure (every lane the same steps).
// slope(a, c, b) lane by lane.
inline __m128 slope4(__m128 a, __m128 c, __m128 b)
{
    // Forms all three candidate differences and selects lane by lane. A NaN lane takes the same
    // branch as in slope.
    const __m128 ab = _mm_sub_ps(a, b);
    const __m128 low = select4(_mm_cmple_ps(b, c), ab, _mm_sub_ps(a, c));
    const __m128 high = select4(_mm_cmpgt_ps(b, c), ab, _mm_sub_ps(c, b));
    return select4(_mm_cmple_ps(a, c), low, high);
}
// Used only when the pass has neither noise nor a pressure radius, so every changed lane runs the
// same steps. The caller finishes the columns from the returned one with force_cell.
int force_row_sse2(ForceRow const& r, int64_t row, int x, int x1, float upTo0_2)
{
    const int64_t gw = r.gw;
    const __m128 limit = _mm_set1_ps(r.massLimit), diffuse = _mm_set1_ps(r.diffuseUV);
    const __m128 plaster = _mm_set1_ps(r.plasterLimit);
    const __m128 L = _mm_set1_ps(r.paintClamp), minusL = _mm_set1_ps(-r.paintClamp);
    const __m128 paint = _mm_set1_ps(r.paintStruct), paperK = _mm_set1_ps(r.paperStruct);
    for (; x + 3 <= x1; x += 4) {
        const int64_t i = row + x;
        const __m128 changed = changed_mask(r.CM + i);
        if (_mm_movemask_ps(changed) == 0)
            continue;
        const __m128 m = _mm_loadu_ps(r.M + i);
        const __m128 above = _mm_cmpgt_ps(m, limit);
        __m128 u = select4(above, _mm_loadu_ps(r.T1 + i), _mm_loadu_ps(r.U + i));
        __m128 v = select4(above, _mm_loadu_ps(r.T2 + i), _mm_loadu_ps(r.V + i));
        u = _mm_add_ps(u, _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(r.M + i - 1), _mm_loadu_ps(r.M + i + 1)), diffuse));
        v = _mm_add_ps(v, _mm_mul_ps(diffuse, _mm_sub_ps(_mm_loadu_ps(r.M + i - gw), _mm_loadu_ps(r.M + i + gw))));
        const __m128 ma = _mm_loadu_ps(r.MA + i);
        const __m128 relief = _mm_cmpge_ps(_mm_add_ps(_mm_loadu_ps(r.DA + i), ma), plaster);
        if (_mm_movemask_ps(relief) != 0) {
            if (r.paintStruct > 0.0f) {
                const __m128 gx = slope4(_mm_loadu_ps(r.MA + i - 1), ma, _mm_loadu_ps(r.MA + i + 1));
                const __m128 gy = slope4(_mm_loadu_ps(r.MA + i - gw), ma, _mm_loadu_ps(r.MA + i + gw));
                const __m128 du = _mm_min_ps(_mm_max_ps(_mm_mul_ps(gx, paint), minusL), L);
                const __m128 dv = _mm_min_ps(_mm_max_ps(_mm_mul_ps(gy, paint), minusL), L);
                u = select4(relief, _mm_add_ps(u, du), u);
                v = select4(relief, _mm_add_ps(v, dv), v);
            } else if (r.paperStruct > 0.0f) {
                const __m128 q = _mm_loadu_ps(r.paper + i);
                const __m128 gx = slope4(_mm_loadu_ps(r.paper + i - 1), q, _mm_loadu_ps(r.paper + i + 1));
                const __m128 gy = slope4(_mm_loadu_ps(r.paper + i - gw), q, _mm_loadu_ps(r.paper + i + gw));
                // upTo0_2 turns the scalar double(m) <= 0.2 into a float compare.
                const __m128 k = select4(_mm_cmple_ps(m, _mm_set1_ps(upTo0_2)),
                                         _mm_mul_ps(_mm_mul_ps(m, paperK), _mm_set1_ps(5.0f)), paperK);
                u = select4(relief, _mm_add_ps(u, _mm_mul_ps(gx, k)), u);
                v = select4(relief, _mm_add_ps(v, _mm_mul_ps(k, gy)), v);
            }
        }
        if (r.tiltX != 0.0f)
            u = _mm_add_ps(u, _mm_mul_ps(_mm_set1_ps(r.tiltX), m));
        if (r.tiltY != 0.0f)
            v = _mm_add_ps(v, _mm_mul_ps(_mm_set1_ps(r.tiltY), m));
        // Unchanged lanes keep their U and V through the masked stores.
        const __m128 f = _mm_loadu_ps(r.F + i);
        store_where(r.U + i, _mm_mul_ps(u, f), changed);
        store_where(r.V + i, _mm_mul_ps(v, f), changed);
    }
    return x;
}
HALVANE_AVX2_INLINE __m256 slope8(__m256 a, __m256 c, __m256 b)
{
    const __m256 ab = _mm256_sub_ps(a, b);
    const __m256 low = _mm256_blendv_ps(_mm256_sub_ps(a, c), ab, _mm256_cmp_ps(b, c, _CMP_LE_OQ));
    const __m256 high = _mm256_blendv_ps(_mm256_sub_ps(c, b), ab, _mm256_cmp_ps(b, c, _CMP_GT_OQ));
    return _mm256_blendv_ps(high, low, _mm256_cmp_ps(a, c, _CMP_LE_OQ));
}
// Eight-lane form of force_row_sse2, with the same selections made through blendv.
HALVANE_AVX2 int force_row_avx2(ForceRow const& r, int64_t row, int x, int x1, float upTo0_2)
{
    const int64_t gw = r.gw;
    const __m256 limit = _mm256_set1_ps(r.massLimit), diffuse = _mm256_set1_ps(r.diffuseUV);
    const __m256 plaster = _mm256_set1_ps(r.plasterLimit);
    const __m256 L = _mm256_set1_ps(r.paintClamp), minusL = _mm256_set1_ps(-r.paintClamp);
    const __m256 paint = _mm256_set1_ps(r.paintStruct), paperK = _mm256_set1_ps(r.paperStruct);
    for (; x + 7 <= x1; x += 8) {
        const int64_t i = row + x;
        const __m256 changed = changed_mask8(r.CM + i);
        if (_mm256_movemask_ps(changed) == 0)
            continue;
        const __m256 m = _mm256_loadu_ps(r.M + i);
        const __m256 above = _mm256_cmp_ps(m, limit, _CMP_GT_OQ);
        __m256 u = _mm256_blendv_ps(_mm256_loadu_ps(r.U + i), _mm256_loadu_ps(r.T1 + i), above);
        __m256 v = _mm256_blendv_ps(_mm256_loadu_ps(r.V + i), _mm256_loadu_ps(r.T2 + i), above);
        u = _mm256_add_ps(
            u, _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(r.M + i - 1), _mm256_loadu_ps(r.M + i + 1)), diffuse));
        v = _mm256_add_ps(
            v, _mm256_mul_ps(diffuse, _mm256_sub_ps(_mm256_loadu_ps(r.M + i - gw), _mm256_loadu_ps(r.M + i + gw))));
        const __m256 ma = _mm256_loadu_ps(r.MA + i);
        const __m256 relief = _mm256_cmp_ps(_mm256_add_ps(_mm256_loadu_ps(r.DA + i), ma), plaster, _CMP_GE_OQ);
        if (_mm256_movemask_ps(relief) != 0) {
            if (r.paintStruct > 0.0f) {
                const __m256 gx = slope8(_mm256_loadu_ps(r.MA + i - 1), ma, _mm256_loadu_ps(r.MA + i + 1));
                const __m256 gy = slope8(_mm256_loadu_ps(r.MA + i - gw), ma, _mm256_loadu_ps(r.MA + i + gw));
                const __m256 du = _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(gx, paint), minusL), L);
                const __m256 dv = _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(gy, paint), minusL), L);
                u = _mm256_blendv_ps(u, _mm256_add_ps(u, du), relief);
                v = _mm256_blendv_ps(v, _mm256_add_ps(v, dv), relief);
            } else if (r.paperStruct > 0.0f) {
                const __m256 q = _mm256_loadu_ps(r.paper + i);
                const __m256 gx = slope8(_mm256_loadu_ps(r.paper + i - 1), q, _mm256_loadu_ps(r.paper + i + 1));
                const __m256 gy = slope8(_mm256_loadu_ps(r.paper + i - gw), q, _mm256_loadu_ps(r.paper + i + gw));
                const __m256 k =
                    _mm256_blendv_ps(paperK, _mm256_mul_ps(_mm256_mul_ps(m, paperK), _mm256_set1_ps(5.0f)),
                                     _mm256_cmp_ps(m, _mm256_set1_ps(upTo0_2), _CMP_LE_OQ));
                u = _mm256_blendv_ps(u, _mm256_add_ps(u, _mm256_mul_ps(gx, k)), relief);
                v = _mm256_blendv_ps(v, _mm256_add_ps(v, _mm256_mul_ps(k, gy)), relief);
            }
        }
        if (r.tiltX != 0.0f)
            u = _mm256_add_ps(u, _mm256_mul_ps(_mm256_set1_ps(r.tiltX), m));
        if (r.tiltY != 0.0f)
            v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_set1_ps(r.tiltY), m));
        const __m256 f = _mm256_loadu_ps(r.F + i);
        store_where8(r.U + i, _mm256_mul_ps(u, f), changed);
        store_where8(r.V + i, _mm256_mul_ps(v, f), changed);
    }
    return x;
}

int detect_simd_path()
{
#ifdef HALVANE_SIMD_LEVEL_CAP
    // A build whose checking tool cannot see wider accesses runs the SSE2 rows only.
    return FluidEngineSimdMP::SIMD_SSE2;
#else
    // __builtin_cpu_init runs first because this is also called from a static initialiser, which
    // may run before the runtime has filled in the processor's features.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? FluidEngineSimdMP::SIMD_AVX2 : FluidEngineSimdMP::SIMD_SSE2;
#endif
}

// A process-wide path shared by every engine. Each pass reads it once, with a relaxed load, so a
// change takes effect from the next pass.
std::atomic<int> gSimdPath{detect_simd_path()};

} // namespace

int FluidEngineSimdMP::DetectedSimdPath()
{
    // Detected once, on the first call.
    static const int detected = detect_simd_path();
    return detected;
}

int FluidEngineSimdMP::SetSimdPath(int path)
{
    // A request is clamped between SIMD_SSE2 and the detected path, and the path actually set is
    // returned.
    const int p = std::max(int(SIMD_SSE2), std::min(path, DetectedSimdPath()));
    gSimdPath.store(p, std::memory_order_relaxed);
    return p;
}

int64_t FluidEngineSimdMP::SetMinTeamCells(int64_t cells)
{
    // Returns the previous threshold.
    return gMinTeamCells.exchange(cells, std::memory_order_relaxed);
}

int FluidEngineSimdMP::GetSimdPath()
{
    return gSimdPath.load(std::memory_order_relaxed);
}

FluidEngineSimdMP::FluidEngineSimdMP(int width, int height, FluidParams* params)
    : FluidEngine(width, height, params)
{
    // An inverted, empty box until Init sets the canvas rectangle.
    mCanvasRect = BoundingBox<int>(INT_MAX, INT_MAX, INT_MIN, INT_MIN);
}

FluidEngineSimdMP::~FluidEngineSimdMP() = default;

bool FluidEngineSimdMP::Init()
{
    const int W = mWidth, H = mHeight;
    // The right border pads each row to a multiple of 16 cells, taking a full 16 when W already is
    // one, so it is never less than one column. Example: W = 100 gives right = 12 and gw = 128,
    // and W = 96 gives right = 16 and gw = 128.
    const int right = (W % 16 == 0) ? 16 : 16 - ((W + 16) % 16);
    const int64_t gw = int64_t(W) + 16 + right;
    const int64_t gh = int64_t(H) + 2;
    // The whole plane must fit in int, because the AVX2 rows index it with 32-bit lanes.
    if (gw > INT_MAX || gh > INT_MAX || gw * gh > INT_MAX)
        throw std::bad_alloc();
    mBorderLeft = 16;
    mBorderRight = right;
    mBorderTop = mBorderBottom = 1;
    mGridWidth = int(gw);
    mGridHeight = int(gh);
    mPlaneSize = int(gw * gh);
    // Canvas cells are columns 16..W+15 and rows 1..H.
    mCanvasRect = BoundingBox<int>(16, 1, W + 15, H);
    // The base's whole-layer boxes follow this layout, so they never reach past the planes.
    mCanvasBox = mCanvasRect;
    mInteriorBox = BoundingBox<int>(16, 1, W + 16, H + 1);
    mRenderBox = BoundingBox<int>(16, 1, W + 16, H + 1);
    // The stroke box starts inverted, that is, empty.
    mStrokeBox = BoundingBox<int>(W + 16, H + 1, 16, 1);

    mpAlphaCurve = zeroed<float>(kCurveSize);
    mpAlphaCurveInverse = zeroed<float>(kCurveSize);
    const int64_t n = mPlaneSize;
    // Planes 0..29 are floats, except the change map, which is held as ints; the paper has its own
    // plane.
    for (int t = 0; t < 30; ++t) {
        if (t == LT::LayerChangeMap) {
            mpChangeMap = zeroed<int>(n);
            continue;
        }
        mpPlanes[t] = zeroed<float>(n);
    }
    mpPaper = zeroed<float>(n);
    BuildLookupTables(mpAlphaCurve.get(), mpAlphaCurveInverse.get());
    return true;
}

void* FluidEngineSimdMP::GetLayer(FluidEngine_LayerType::Enum type, int)
{
    // The access argument is ignored, and 30 and any value not listed give null.
    const int t = int(type);
    if (t == LT::LayerChangeMap)
        return mpChangeMap.get();
    if (t >= 0 && t < 30)
        return mpPlanes[t].get();
    if (t == LT::LayerPaper)
        return mpPaper.get();
    return nullptr;
}

void FluidEngineSimdMP::WetAll()
{
    // Before Init there is no paper plane, and nothing is done.
    if (!mpPaper)
        return;
    float* F = P(LT::LayerFlow);
    const int gw = mGridWidth;
    for (int y = mCanvasRect.y0; y <= mCanvasRect.y1; ++y)
        for (int x = mCanvasRect.x0; x <= mCanvasRect.x1; ++x) {
            const int64_t i = int64_t(y) * gw + x;
            // Raises each canvas cell's flow to at least 2 × (1 - paper height), clamped to 0..1,
            // and marks the cell changed. Example: paper 0.75 lifts a flow of 0.1 to 0.5.
            const double w = 2.0 * (1.0 - double(mpPaper[i]));
            const double f = std::max(double(F[i]), w);
            F[i] = float(std::min(1.0, std::max(0.0, f)));
            mpChangeMap[i] = 1;
        }
}

void FluidEngineSimdMP::DryAll()
{
    // Marking every canvas cell makes the next UpdateChangeMap grow the box over the whole canvas,
    // because marked units are never quiet and marked dry cells grow it. The forced Dry therefore
    // reaches everything.
    mpParams->mForceDrying = true;
    if (!mpChangeMap)
        return;
    for (int y = mCanvasRect.y0; y <= mCanvasRect.y1; ++y)
        std::fill(mpChangeMap.get() + int64_t(y) * mGridWidth + mCanvasRect.x0,
                  mpChangeMap.get() + int64_t(y) * mGridWidth + mCanvasRect.x1 + 1, 1);
}

void FluidEngineSimdMP::FastDry()
{
    // Sets only the flag, so the next Step dries just the cells in its box, at the forced rate.
    mpParams->mForceDrying = true;
}

bool FluidEngineSimdMP::Step(int frame, Image* image)
{
    FluidParams& p = *mpParams;
    // The paper is painted into the whole image before the first frame's cells are drawn over it.
    if (frame == 0 && image)
        DrawPaper(image);
    UpdateChangeMap();
    // Intervals below 1 count as 1, which keeps the modulo defined.
    const int dryEvery = std::max(1, int(p.mDryingInterval));
    const int velocityEvery = std::max(1, int(p.mVelocityInterval));
    // Drying runs on frame 0, on multiples of the interval, or when forced.
    if (frame == 0 || frame % dryEvery == 0 || p.mForceDrying)
        Dry();
    if (frame % velocityEvery == 0)
        ApplyForces();
    // CopyVelocity must come before AdvectVelocity, which reads the saved copy. AddVectDensity
    // then moves the pigment along the projected velocity.
    CopyVelocity();
    AdvectVelocity();
    Project();
    AddVectDensity();
    if (image)
        Draw(image);
    const BoundingBox<int>& b = mRenderBox;
    if (image && !b.IsEmpty()) {
        // Grid columns map to pixels by -16 and rows by -1, and the rectangle is clipped to the
        // image.
        const int x0 = std::max(b.x0 - 16, 0), y0 = std::max(b.y0 - 1, 0);
        const int x1 = std::min(b.x1 - 16, image->GetWidth() - 1), y1 = std::min(b.y1 - 1, image->GetHeight() - 1);
        if (x0 <= x1 && y0 <= y1)
            image->AddDirtyRect(x0, y0, x1, y1);
    }
    // The box is reset inverted (x0 = W, x1 = 1), so the next UpdateChangeMap grows it from
    // nothing.
    mRenderBox = BoundingBox<int>(mWidth, mHeight, 1, 1);
    return true;
}

void FluidEngineSimdMP::DrawPaper(Image* image)
{
    // Each pixel's grey comes from the paper height as clamp(50q + 205). Pixels beyond the canvas
    // use q = 0 and get 205. Example: q = 1 gives 255.
    const int w = std::min(image->GetWidth(), mWidth), h = std::min(image->GetHeight(), mHeight);
    for (int y = 0; y < image->GetHeight(); ++y)
        for (int x = 0; x < image->GetWidth(); ++x) {
            float q = 0.0f;
            if (x < w && y < h)
                q = mpPaper[int64_t(y + 1) * mGridWidth + x + 16];
            const float v = std::min(255.0f, std::max(0.0f, q * 50.0f + 205.0f));
            const unsigned char c = (unsigned char)trunc_bounded(v);
            image->SetColor(x, y, ColorAucPremultiplied(c, c, c, 255));
        }
}

void FluidEngineSimdMP::UpdateChangeMap()
{
    const int W = mWidth, H = mHeight, gw = mGridWidth;
    float const* M = P(LT::LayerMass);
    float* F = P(LT::LayerFlow);
    int* CM = mpChangeMap.get();
    BoundingBox<int>& box = mRenderBox;
    // grow only ever widens the box.
    auto grow = [&box](int x0, int y0, int x1, int y1) {
        box.x0 = std::min(box.x0, x0);
        box.y0 = std::min(box.y0, y0);
        box.x1 = std::max(box.x1, x1);
        box.y1 = std::max(box.y1, y1);
    };
    const bool avx2 = GetSimdPath() == SIMD_AVX2;
    // flowFloor makes the scan's float compare equal the loop's double test against 0.2.
    static const float flowFloor = float_at_least(0.2);
    // The serial loop below smooths flow in place (a cell's smoothed flow feeds its right and lower
    // neighbours'), so its order stays. A parallel scan of the state before it sorts out the units it
    // need not visit:
    // - A quiet unit is left alone by the loop. Mass does not change in this pass and marks only turn
    //   on, so it is still quiet when the loop would reach it, except that an earlier wet cell may
    //   have marked it; the loop would then grow the box by the marked cell, but that wet cell grew
    //   the box by a rectangle holding it, and the box only grows. Its flow, which the neighbours
    //   read, stays its own.
    // - A wet unit only marks its own cells and grows the box by them, the same in any order: no other
    //   cell reads its marks (a cell reads only its own mark, and only when dry) and its flow and mass
    //   do not change. The scan does that for it.
    const int units = W / 4;
    // The units cover columns 16..16 + 4 × units - 1, and the last W mod 4 columns are visited
    // directly. kinds is indexed by row y, so its row 0 is unused.
    std::vector<unsigned char> kinds(size_t(H + 1) * size_t(units));
    const ChangeMapRow r{M, F, CM, gw, flowFloor};
    // Each thread widens its own copies of the bounds, and the reductions combine them. A row's
    // scan reads marks only in that row, and its wet fills write only there.
    int bx0 = box.x0, by0 = box.y0, bx1 = box.x1, by1 = box.y1;
#pragma omp parallel for schedule(static) if (team_worth_it(mCanvasRect)) \
    reduction(min : bx0, by0) reduction(max : bx1, by1)
    for (int y = 1; y <= H; ++y) {
        const int64_t row = int64_t(y) * gw;
        unsigned char* kind = kinds.data() + size_t(y) * size_t(units);
        // The AVX2 scan returns the first unit it left, and the SSE2 scan finishes from there.
        classify_row_sse2(r, row, avx2 ? classify_row_avx2(r, row, 0, units, kind) : 0, units, kind);
        for (int k = 0; k < units; ++k)
            if (kind[k] == UNIT_WET) {
                // A wet unit marks its four cells and widens the bounds by them, just as visiting
                // them one by one would.
                const int x = 16 + 4 * k;
                std::fill(CM + row + x, CM + row + x + 4, 1);
                bx0 = std::min(bx0, x);
                bx1 = std::max(bx1, x + 3);
                by0 = std::min(by0, y);
                by1 = std::max(by1, y);
            }
    }
    // The scan's bounds started from the box, so applying them here loses nothing.
    grow(bx0, by0, bx1, by1);
    auto visit = [&](int y, int xa, int xb) {
        for (int x = xa; x <= xb; ++x) {
            const int64_t i = int64_t(y) * gw + x;
            // A neighbour counts as dry when its mass compares equal to 0, so NaN mass is not dry.
            const bool zl = !(M[i - 1] != 0.0f), zr = !(M[i + 1] != 0.0f);
            const bool zu = !(M[i - gw] != 0.0f), zd = !(M[i + gw] != 0.0f);
            const int dry = int(zl) + int(zr) + int(zu) + int(zd);
            // Low flow with at most one dry neighbour becomes the mean of the four neighbours'
            // flows. This happens in place, so cells to the right and below read the smoothed
            // value.
            if (double(F[i]) < 0.2 && dry <= 1)
                F[i] = (F[i - 1] + F[i + 1] + F[i - gw] + F[i + gw]) * 0.25f;
            // A dry cell grows the box only if it is already marked.
            if (M[i] <= 0.0f) {
                if (CM[i] == 1)
                    grow(x, y, x, y);
                continue;
            }
            // A wet cell marks a rectangle reaching three cells toward each dry side, clamped to
            // the canvas. Example: zero mass on the left only marks x - 3..x of row y.
            const int x0 = std::max(16, zl ? x - 3 : x), x1 = std::min(W + 15, zr ? x + 3 : x);
            const int y0 = std::max(1, zu ? y - 3 : y), y1 = std::min(H, zd ? y + 3 : y);
            for (int yy = y0; yy <= y1; ++yy)
                std::fill(CM + int64_t(yy) * gw + x0, CM + int64_t(yy) * gw + x1 + 1, 1);
            grow(x0, y0, x1, y1);
        }
    };
    for (int y = 1; y <= H; ++y) {
        unsigned char const* kind = kinds.data() + size_t(y) * size_t(units);
        for (int k = 0; k < units;) {
            // Runs of busy units at once; the others are done.
            auto const* busy = static_cast<unsigned char const*>(std::memchr(kind + k, UNIT_BUSY, size_t(units - k)));
            // With no busy unit left, the rest of the row's units are quiet or already handled as
            // wet.
            if (!busy)
                break;
            const int a = int(busy - kind);
            int b = a + 1;
            while (b < units && kind[b] == UNIT_BUSY)
                ++b;
            // Unit a starts at column 16 + 4a, so a run of units a..b-1 covers columns 16 + 4a to
            // 15 + 4b.
            visit(y, 16 + 4 * a, 15 + 4 * b);
            k = b;
        }
        // Visits the columns past the last whole unit; this is empty when W is a multiple of 4.
        visit(y, 16 + 4 * units, W + 15);
    }
    // Adds a margin of 5 cells, kept inside the canvas, so the later passes also cover the cells
    // next to the water.
    box.x0 = std::max(16, box.x0 - 5);
    box.y0 = std::max(1, box.y0 - 5);
    box.x1 = std::min(W + 15, box.x1 + 5);
    box.y1 = std::min(H, box.y1 + 5);
}

void FluidEngineSimdMP::Dry()
{
    FluidParams& p = *mpParams;
    const bool forced = p.mForceDrying;
    const BoundingBox<int> b = mRenderBox;
    // A box with no rows leaves nothing to dry, but a forced dry still counts as done.
    if (b.y1 < b.y0) {
        p.mForceDrying = false;
        return;
    }
    const int64_t gw = mGridWidth;
    // Each floor is computed once and makes the vector float compares equal the scalar double
    // tests.
    static const float massFloor = float_at_least(1e-8), flowFloor = float_at_least(0.001),
                       mixFloor = float_at_least(0.0001);
    const DryRow r{P(LT::LayerMass),
                   P(LT::LayerFlow),
                   P(LT::LayerDensA),
                   P(LT::LayerMidA),
                   P(LT::LayerDensR),
                   P(LT::LayerDensG),
                   P(LT::LayerDensB),
                   P(LT::LayerMidR),
                   P(LT::LayerMidG),
                   P(LT::LayerMidB),
                   mpPaper.get(),
                   mpAlphaCurve.get(),
                   gw,
                   p.mEvaporation || forced,
                   p.flowDry,
                   forced ? 1000.0f : p.dryme,
                   p.drymeEdge,
                   p.drymeSub,
                   p.drymeStruct,
                   p.mPaperHeightOffset,
                   p.mPaperHeightScale,
                   p.wetme,
                   p.wetWater,
                   massFloor,
                   flowFloor,
                   mixFloor};
    const bool avx2 = GetSimdPath() == SIMD_AVX2;
    // In place and in cell order (see the rows), so on one thread.
    for (int y = b.y0; y <= b.y1; ++y) {
        const int64_t row = int64_t(y) * gw;
        int x = b.x0;
        // AVX2 blocks come first, then SSE2 blocks, then single cells up to x1.
        if (avx2)
            x = dry_row_avx2(r, row, x, b.x1);
        for (x = dry_row_sse2(r, row, x, b.x1); x <= b.x1; ++x)
            dry_cell(r, row + x);
    }
    // Only a forced dry clears the flag.
    if (forced)
        p.mForceDrying = false;
}

void FluidEngineSimdMP::ApplyForces()
{
    FluidParams& p = *mpParams;
    const BoundingBox<int> b = mRenderBox;
    const int gw = mGridWidth, W = mWidth, H = mHeight;
    float *U = P(LT::LayerU), *V = P(LT::LayerV), *M = P(LT::LayerMass), *F = P(LT::LayerFlow);
    float *T1 = P(LT::LayerTemp1), *T2 = P(LT::LayerTemp2), *DA = P(LT::LayerDensA), *MA = P(LT::LayerMidA);
    float const* paper = mpPaper.get();
    int const* CM = mpChangeMap.get();
    const bool avx2 = GetSimdPath() == SIMD_AVX2;
    {
        // The averaged velocity goes to T1, T2 where the mass is above the limit, and force_cell
        // reads it there.
        const AverageRow r{U, V, M, T1, T2, gw, p.massLimit};
        // Reads only the velocity; each cell writes itself.
#pragma omp parallel for schedule(static) if (team_worth_it(b))
        for (int y = b.y0; y <= b.y1; ++y) {
            const int64_t row = int64_t(y) * gw;
            int x = b.x0;
            if (avx2)
                x = average_row_avx2(r, row, x, b.x1);
            for (x = average_row_sse2(r, row, x, b.x1); x <= b.x1; ++x)
                average_cell(r, row + x);
        }
    }
    const ForceRow r{U,
                     V,
                     M,
                     F,
                     T1,
                     T2,
                     DA,
                     MA,
                     paper,
                     CM,
                     gw,
                     W,
                     H,
                     p.massLimit,
                     p.diffuseUV,
                     p.mPressureRadius,
                     p.mPressureFactor,
                     p.mNoiseAmplitude,
                     p.mNoiseOffset,
                     p.plasterLimit,
                     p.paintStruct,
                     p.mPaintStructClamp,
                     p.paperStruct,
                     p.tiltSpeedX,
                     p.tiltSpeedY};
    if (b.IsEmpty())
        return;
    // The noise numbers come from this thread's generator in cell order: count the cells that take
    // them row by row (the test reads planes this pass leaves alone), draw them all here, and let
    // each row start at its own offset.
    const bool noise = r.noise > 0.0f;
    std::vector<int64_t> start;
    std::vector<int> draws;
    if (noise) {
        // start[k + 1] first holds twice the number of noisy cells in row b.y0 + k; the prefix sum
        // then makes start[k] that row's first draw. Example: rows with 3 and 5 noisy cells give
        // start 0, 6, 16.
        start.assign(size_t(b.y1 - b.y0 + 2), 0);
#pragma omp parallel for schedule(static) if (team_worth_it(b))
        for (int y = b.y0; y <= b.y1; ++y) {
            int64_t n = 0;
            for (int x = b.x0; x <= b.x1; ++x)
                n += takes_noise(r, int64_t(y) * gw + x);
            start[size_t(y - b.y0 + 1)] = 2 * n;
        }
        for (size_t k = 1; k < start.size(); ++k)
            start[k] += start[k - 1];
        draws.resize(size_t(start.back()));
        // Draws come in cell order from this thread's generator, in chunks that fit in int, so the
        // numbers each cell gets do not depend on the team.
        for (int64_t done = 0; done < start.back();) {
            const int n = int(std::min<int64_t>(start.back() - done, INT_MAX / 2));
            rand15_fill(draws.data() + done, n);
            done += n;
        }
    }
    // The vector rows cover only the pass without noise or pressure; otherwise every cell goes
    // through force_cell.
    const bool rows = !noise && r.pressureRadius <= 0;
    static const float upTo0_2 = at_most_0_2();
    // Each cell writes only its own velocity.
#pragma omp parallel for schedule(static) if (team_worth_it(b))
    for (int y = b.y0; y <= b.y1; ++y) {
        const int64_t row = int64_t(y) * gw;
        int x = b.x0;
        if (rows) {
            if (avx2)
                x = force_row_avx2(r, row, x, b.x1, upTo0_2);
            x = force_row_sse2(r, row, x, b.x1, upTo0_2);
        }
        // Each row begins at its own offset into the draws, so rows can run on any thread.
        int const* d = noise ? draws.data() + start[size_t(y - b.y0)] : nullptr;
        for (; x <= b.x1; ++x)
            d = force_cell(r, x, y, d);
    }
}

void FluidEngineSimdMP::CopyVelocity()
{
    const BoundingBox<int> b = mRenderBox;
    const int gw = mGridWidth;
    float *U = P(LT::LayerU), *V = P(LT::LayerV), *T1 = P(LT::LayerTemp1), *T2 = P(LT::LayerTemp2);
    int const* CM = mpChangeMap.get();
    const bool avx2 = GetSimdPath() == SIMD_AVX2;
    const CopyRow r{U, V, T1, T2, CM};
    // Saves U, V at changed cells, so that AdvectVelocity can sample the old velocity while it
    // overwrites U and V.
    for (int y = b.y0; y <= b.y1; ++y) {
        const int64_t row = int64_t(y) * gw;
        int x = b.x0;
        if (avx2)
            x = copy_row_avx2(r, row, x, b.x1);
        for (; x + 3 <= b.x1; x += 4) {
            const int64_t i = row + x;
            const __m128 mask = changed_mask(CM + i);
            if (_mm_movemask_ps(mask) == 0)
                continue;
            store_where(T1 + i, _mm_loadu_ps(U + i), mask);
            store_where(T2 + i, _mm_loadu_ps(V + i), mask);
        }
        for (; x <= b.x1; ++x) {
            const int64_t i = row + x;
            if (CM[i] != 0) {
                T1[i] = U[i];
                T2[i] = V[i];
            }
        }
    }
}

void FluidEngineSimdMP::AdvectVelocity()
{
    const BoundingBox<int> b = mRenderBox;
    const int gw = mGridWidth, W = mWidth, H = mHeight;
    float *U = P(LT::LayerU), *V = P(LT::LayerV), *T1 = P(LT::LayerTemp1), *T2 = P(LT::LayerTemp2);
    int const* CM = mpChangeMap.get();
    const bool avx2 = GetSimdPath() == SIMD_AVX2;
    const AdvectRow r{U, V, T1, T2, CM, W, H, gw};
    // Reads only the copied velocity; each cell writes itself.
#pragma omp parallel for schedule(static) if (team_worth_it(b))
    for (int y = b.y0; y <= b.y1; ++y)
        for (int x = avx2 ? advect_row_avx2(r, y, b.x0, b.x1) : b.x0; x <= b.x1; ++x) {
            const int64_t i = int64_t(y) * gw + x;
            // Unchanged cells stop, and a trace off the canvas leaves the cell's velocity as it
            // was.
            if (CM[i] == 0) {
                U[i] = V[i] = 0.0f;
                continue;
            }
            Trace t;
            if (!back_trace(x, y, T1[i], T2[i], W, H, gw, t))
                continue;
            U[i] = T1[t.q00] * t.w00 + T1[t.q10] * t.w10 + T1[t.q01] * t.w01 + T1[t.q11] * t.w11;
            V[i] = T2[t.q00] * t.w00 + T2[t.q10] * t.w10 + T2[t.q01] * t.w01 + T2[t.q11] * t.w11;
        }
}

void FluidEngineSimdMP::Project()
{
    const FluidParams& p = *mpParams;
    // With no cycles, the velocity is left as is.
    const int n = p.projectCycles;
    if (n <= 0)
        return;
    const BoundingBox<int> b = mRenderBox;
    const int gw = mGridWidth;
    float *U = P(LT::LayerU), *V = P(LT::LayerV), *T1 = P(LT::LayerTemp1), *T2 = P(LT::LayerTemp2);
    float const* F = P(LT::LayerFlow);
    int const* CM = mpChangeMap.get();
    const bool avx2 = GetSimdPath() == SIMD_AVX2;
    const bool team = team_worth_it(b);
    // clearT1 is set when the sweeps run, because they read T1 at neighbours and must start from
    // zero.
    const ProjectRow r{U, V, T1, T2, F, CM, gw, n >= 2, double(p.projectForce)};
    // The divergence, the single relaxation and the gradient step each write only their own cells
    // from planes the pass does not write, so rows split freely; the repeated sweeps update in place
    // in order and stay on one thread.
#pragma omp parallel for schedule(static) if (team)
    for (int y = b.y0; y <= b.y1; ++y) {
        const int64_t row = int64_t(y) * gw;
        int x = b.x0;
        if (avx2)
            x = divergence_row_avx2(r, row, x, b.x1);
        for (x = divergence_row_sse2(r, row, x, b.x1); x <= b.x1; ++x)
            divergence_cell(r, row + x);
    }
    // Example: n = 3 gives six in-place sweeps, each cell reading its left and upper neighbours as
    // already updated in the same sweep.
    if (n == 1) {
#pragma omp parallel for schedule(static) if (team)
        for (int y = b.y0; y <= b.y1; ++y) {
            const int64_t row = int64_t(y) * gw;
            int x = b.x0;
            if (avx2)
                x = relax_row_avx2(r, row, x, b.x1);
            for (x = relax_row_sse2(r, row, x, b.x1); x <= b.x1; ++x)
                relax_cell(r, row + x);
        }
    } else {
        for (int c = 0; c < n; ++c)
            for (int s = 0; s < 2; ++s)
                for (int y = b.y0; y <= b.y1; ++y)
                    for (int x = b.x0; x <= b.x1; ++x) {
                        const int64_t i = int64_t(y) * gw + x;
                        if (CM[i] != 0)
                            T1[i] = (T1[i + gw] + T1[i - gw] + T2[i] + T1[i - 1] + T1[i + 1]) * 0.25f;
                    }
    }
#pragma omp parallel for schedule(static) if (team)
    // The gradient step reads T1 as the relaxation or the sweeps left it.
    for (int y = b.y0; y <= b.y1; ++y) {
        const int64_t row = int64_t(y) * gw;
        int x = b.x0;
        if (avx2)
            x = subtract_gradient_row_avx2(r, row, x, b.x1);
        for (x = subtract_gradient_row_sse2(r, row, x, b.x1); x <= b.x1; ++x)
            subtract_gradient_cell(r, row + x);
    }
}

void FluidEngineSimdMP::AddVectDensity()
{
    // The stages run in order: displacement and demand, then the supply ratio and snapshots, then
    // transport from the snapshots, then the border reset.
    AddVectDensity_Impl<1>();
    AddVectDensity_Impl<2>();
    AddVectDensity_Impl<3>();
    AddVectDensity_Impl<4>();
}

template <> void FluidEngineSimdMP::AddVectDensity_Impl<1>()
{
    StageTimer timer(mpTimerStatistics.get(), 1);
    const BoundingBox<int> b = mRenderBox;
    const int gw = mGridWidth, W = mWidth, H = mHeight;
    float *U = P(LT::LayerU), *V = P(LT::LayerV), *T1 = P(LT::LayerTemp1), *T2 = P(LT::LayerTemp2);
    // DensPrevR and DensPrevG hold the displacement only until stage two overwrites them with the
    // snapshots of DensR and DensG.
    float *DX = P(LT::LayerDensPrevR), *DY = P(LT::LayerDensPrevG), *DA = P(LT::LayerDensA), *M = P(LT::LayerMass);
    int const* CM = mpChangeMap.get();
    const float force = mpParams->force;
    const __m128 vforce = _mm_set1_ps(force), zero = _mm_setzero_ps();
    const bool avx2 = GetSimdPath() == SIMD_AVX2;
    const DisplaceRow r{U, V, T1, T2, DX, DY, CM, force};
    // Every cell writes only itself: rows split over the team.
#pragma omp parallel for schedule(static) if (team_worth_it(b))
    for (int y = b.y0; y <= b.y1; ++y) {
        const int64_t row = int64_t(y) * gw;
        int x = b.x0;
        if (avx2)
            x = displace_row_avx2(r, row, x, b.x1);
        for (; x + 3 <= b.x1; x += 4) {
            const int64_t i = row + x;
            const __m128 mask = changed_mask(CM + i);
            if (_mm_movemask_ps(mask) == 0)
                continue;
            store_where(T1 + i, zero, mask);
            store_where(T2 + i, zero, mask);
            store_where(DX + i, _mm_mul_ps(_mm_loadu_ps(U + i), vforce), mask);
            store_where(DY + i, _mm_mul_ps(vforce, _mm_loadu_ps(V + i)), mask);
        }
        for (; x <= b.x1; ++x) {
            const int64_t i = row + x;
            if (CM[i] != 0) {
                T1[i] = 0.0f;
                T2[i] = 0.0f;
                DX[i] = U[i] * force;
                DY[i] = force * V[i];
            }
        }
    }
    // The demand adds into neighbouring cells: serial.
    const DemandRow d{T1, T2, DX, DY, DA, M, CM, W, H, gw};
    // Each changed cell with a trace inside the canvas adds, at its four source corners, the
    // pigment and mass it would take: w × DA into T1 and w × M into T2. A corner shared by several
    // traces sums them.
    for (int y = b.y0; y <= b.y1; ++y)
        for (int x = avx2 ? demand_row_avx2(d, y, b.x0, b.x1) : b.x0; x <= b.x1; ++x) {
            const int64_t i = int64_t(y) * gw + x;
            if (CM[i] == 0)
                continue;
            Trace t;
            if (!back_trace(x, y, DX[i], DY[i], W, H, gw, t))
                continue;
            T1[t.q00] += t.w00 * DA[t.q00];
            T2[t.q00] += t.w00 * M[t.q00];
            T1[t.q10] += t.w10 * DA[t.q10];
            T2[t.q10] += t.w10 * M[t.q10];
            T1[t.q01] += t.w01 * DA[t.q01];
            T2[t.q01] += t.w01 * M[t.q01];
            T1[t.q11] += t.w11 * DA[t.q11];
            T2[t.q11] += t.w11 * M[t.q11];
        }
}

template <> void FluidEngineSimdMP::AddVectDensity_Impl<2>()
{
    StageTimer timer(mpTimerStatistics.get(), 2);
    const BoundingBox<int> b = mRenderBox;
    const int gw = mGridWidth;
    float *T1 = P(LT::LayerTemp1), *T2 = P(LT::LayerTemp2), *DA = P(LT::LayerDensA), *M = P(LT::LayerMass);
    float const* src[5] = {P(LT::LayerDensR), P(LT::LayerDensG), P(LT::LayerDensB), DA, M};
    float* dst[5] = {P(LT::LayerDensPrevR), P(LT::LayerDensPrevG), P(LT::LayerDensPrevB), P(LT::LayerDensPrevA),
                     P(LT::LayerMassPrev)};
    int const* CM = mpChangeMap.get();
    const __m128 zero = _mm_setzero_ps();
    const bool avx2 = GetSimdPath() == SIMD_AVX2;
    // Afterwards, T1 at a changed cell holds its supply over its demand. Example: DA = 3 with
    // demand 1.5 gives 2, and a cell no trace reached keeps demand 0.
    const NormaliseRow r{T1, T2, DA, M, src, dst, CM};
    // Each cell reads and writes only itself: rows split over the team.
#pragma omp parallel for schedule(static) if (team_worth_it(b))
    for (int y = b.y0; y <= b.y1; ++y) {
        const int64_t row = int64_t(y) * gw;
        int x = b.x0;
        if (avx2)
            x = normalise_row_avx2(r, row, x, b.x1);
        for (; x + 3 <= b.x1; x += 4) {
            const int64_t i = row + x;
            const __m128 mask = changed_mask(CM + i);
            if (_mm_movemask_ps(mask) == 0)
                continue;
            const __m128 t1 = _mm_loadu_ps(T1 + i), t2 = _mm_loadu_ps(T2 + i);
            // Only lanes whose demand is positive divide; the others keep their value.
            store_where(T1 + i, _mm_div_ps(_mm_loadu_ps(DA + i), t1), _mm_and_ps(mask, _mm_cmpgt_ps(t1, zero)));
            store_where(T2 + i, _mm_div_ps(_mm_loadu_ps(M + i), t2), _mm_and_ps(mask, _mm_cmpgt_ps(t2, zero)));
            for (int k = 0; k < 5; ++k)
                store_where(dst[k] + i, _mm_loadu_ps(src[k] + i), mask);
        }
        for (; x <= b.x1; ++x) {
            const int64_t i = row + x;
            if (CM[i] == 0)
                continue;
            if (T1[i] > 0.0f)
                T1[i] = DA[i] / T1[i];
            if (T2[i] > 0.0f)
                T2[i] = M[i] / T2[i];
            // Snapshots the colour, pigment and mass, so stage three reads the sources from copies
            // while it overwrites DA and M.
            for (int k = 0; k < 5; ++k)
                dst[k][i] = src[k][i];
        }
    }
}

template <> void FluidEngineSimdMP::AddVectDensity_Impl<3>()
{
    StageTimer timer(mpTimerStatistics.get(), 3);
    const BoundingBox<int> b = mRenderBox;
    const int gw = mGridWidth, W = mWidth, H = mHeight;
    float const *U = P(LT::LayerU), *V = P(LT::LayerV), *T1 = P(LT::LayerTemp1), *T2 = P(LT::LayerTemp2);
    float const *PR = P(LT::LayerDensPrevR), *PG = P(LT::LayerDensPrevG), *PB = P(LT::LayerDensPrevB);
    float const *PA = P(LT::LayerDensPrevA), *PM = P(LT::LayerMassPrev);
    float *DR = P(LT::LayerDensR), *DG = P(LT::LayerDensG), *DB = P(LT::LayerDensB), *DA = P(LT::LayerDensA);
    float* M = P(LT::LayerMass);
    int const* CM = mpChangeMap.get();
    const float force = mpParams->force;
    const bool avx2 = GetSimdPath() == SIMD_AVX2;
    static const float threshold = float_at_least(1e-5);
    const GatherRow r{U, V, T1, T2, PR, PG, PB, PA, PM, DR, DG, DB, DA, M, CM, force, threshold, W, H, gw};
    // Reads only the snapshots and the normalisation; each cell writes itself.
#pragma omp parallel for schedule(static) if (team_worth_it(b))
    for (int y = b.y0; y <= b.y1; ++y)
        for (int x = avx2 ? gather_row_avx2(r, y, b.x0, b.x1) : b.x0; x <= b.x1; ++x) {
            const int64_t i = int64_t(y) * gw + x;
            if (CM[i] == 0)
                continue;
            Trace t;
            // Recomputes U × force and force × V as stage one did, so the trace meets the same
            // corners and weights as the demand.
            if (!back_trace(x, y, U[i] * force, force * V[i], W, H, gw, t))
                continue;
            const int64_t q[4] = {t.q00, t.q10, t.q01, t.q11};
            const float w[4] = {t.w00, t.w10, t.w01, t.w11};
            float a[4], m[4];
            for (int k = 0; k < 4; ++k) {
                a[k] = w[k] * PA[q[k]];
                m[k] = w[k] * PM[q[k]];
            }
            const float sa = a[0] + a[1] + a[2] + a[3];
            // Below a total of 1e-5 pigment the colour is left unchanged rather than divided by a
            // tiny sum.
            if (double(sa) >= 1e-5) {
                const float inv = 1.0f / sa;
                DR[i] = (a[0] * PR[q[0]] + a[1] * PR[q[1]] + a[2] * PR[q[2]] + a[3] * PR[q[3]]) * inv;
                DG[i] = (a[0] * PG[q[0]] + a[1] * PG[q[1]] + a[2] * PG[q[2]] + a[3] * PG[q[3]]) * inv;
                DB[i] = (a[0] * PB[q[0]] + a[1] * PB[q[1]] + a[2] * PB[q[2]] + a[3] * PB[q[3]]) * inv;
            }
            for (int k = 0; k < 4; ++k) {
                // A corner that cannot meet its demand (ratio below 1) gives each trace only that
                // share.
                if (T1[q[k]] < 1.0f)
                    a[k] *= T1[q[k]];
                if (T2[q[k]] < 1.0f)
                    m[k] *= T2[q[k]];
            }
            // A cell gives what the traces take from it and keeps the rest; a cell no trace reaches
            // (no demand) keeps all it holds.
            float da = a[0] + a[1] + a[2] + a[3];
            // When supply exceeds demand, the cell keeps PA - PA / T1, which is its pigment less
            // the demand. Example: PA = 4 with demand 2 gives a ratio of 2, and the cell keeps 2.
            if (T1[i] > 1.0f)
                da += PA[i] - PA[i] / T1[i];
            else if (T1[i] == 0.0f && PA[i] != 0.0f)
                da += PA[i];
            float mm = m[0] + m[1] + m[2] + m[3];
            if (T2[i] > 1.0f)
                mm += PM[i] - PM[i] / T2[i];
            else if (T2[i] == 0.0f && PM[i] != 0.0f)
                mm += PM[i];
            DA[i] = da;
            M[i] = mm;
        }
}

template <> void FluidEngineSimdMP::AddVectDensity_Impl<4>()
{
    StageTimer timer(mpTimerStatistics.get(), 4);
    // Pigment, deposit and mass are zeroed at the borders, and the flow there is set to 1.
    static const LT::Enum zeroed[] = {LT::LayerDensR, LT::LayerDensG, LT::LayerDensB, LT::LayerDensA, LT::LayerMass,
                                      LT::LayerMidR,  LT::LayerMidG,  LT::LayerMidB,  LT::LayerMidA};
    for (LT::Enum t : zeroed)
        SetBorder(P(t), 0.0f);
    SetBorder(P(LT::LayerFlow), 1.0f);
}

// The two columns left and right of the canvas and the rows above and below it; never a canvas
// cell, and never past a row (a one-column right border takes one column).
void FluidEngineSimdMP::SetBorder(float* plane, float value)
{
    const int W = mWidth, H = mHeight, gw = mGridWidth;
    // right1 caps the right border at two columns and at the row's end. Example: W = 15 gives gw =
    // 32 and right1 = 31 = W + 16, a single column.
    const int right1 = std::min(W + 17, gw - 1);
    for (int y = 0; y <= H + 1; ++y) {
        float* row = plane + int64_t(y) * gw;
        // Columns 14 and 15 lie just left of the canvas.
        row[14] = value;
        row[15] = value;
        for (int x = W + 16; x <= right1; ++x)
            row[x] = value;
    }
    // The top and bottom rows are filled from column 14 to right1.
    for (int y : {0, H + 1}) {
        float* row = plane + int64_t(y) * gw;
        std::fill(row + 14, row + right1 + 1, value);
    }
}

void FluidEngineSimdMP::Draw(Image* image)
{
    const FluidParams& p = *mpParams;
    const BoundingBox<int> b = mRenderBox;
    // A step without water leaves a box with rows but no columns (it starts inverted and the
    // margin keeps it so on a canvas of few rows): nothing to draw or clear.
    if (b.IsEmpty())
        return;
    const int gw = mGridWidth;
    float const *DA = P(LT::LayerDensA), *MA = P(LT::LayerMidA), *F = P(LT::LayerFlow);
    float const *DR = P(LT::LayerDensR), *DG = P(LT::LayerDensG), *DB = P(LT::LayerDensB);
    float const *MR = P(LT::LayerMidR), *MG = P(LT::LayerMidG), *MB = P(LT::LayerMidB);
    // DensPrevR and MassPrev serve as scratch for the relief and its blur, since stage three has
    // already read them.
    float *Rel = P(LT::LayerDensPrevR), *Blur = P(LT::LayerMassPrev), *T1 = P(LT::LayerTemp1);
    float const* paper = mpPaper.get();
    int* CM = mpChangeMap.get();
    const bool plaster = p.plaster;
    // A blur mix of exactly 1 takes the relief straight at the cell during drawing, and no relief
    // planes are written.
    const bool fresh = p.mReliefBlurMix == 1.0f;
    auto relief = [&](int64_t i) {
        return ((DA[i + 1] + MA[i + 1]) - (DA[i - 1] + MA[i - 1])) +
               ((DA[i + gw] + MA[i + gw]) - (DA[i - gw] + MA[i - gw]));
    };
    const bool avx2 = GetSimdPath() == SIMD_AVX2;
    // The relief loop ends before the blur loop starts, because each blur reads its neighbours'
    // relief.
    if (plaster && !fresh) {
        // Each pass writes only its own cells.
#pragma omp parallel for schedule(static) if (team_worth_it(b))
        for (int y = b.y0; y <= b.y1; ++y)
            for (int x = avx2 ? relief_row_avx2(DA, MA, CM, Rel, gw, int64_t(y) * gw, b.x0, b.x1) : b.x0; x <= b.x1;
                 ++x) {
                const int64_t i = int64_t(y) * gw + x;
                if (CM[i] != 0)
                    Rel[i] = relief(i);
            }
        const float mix = p.mReliefBlurMix;
#pragma omp parallel for schedule(static) if (team_worth_it(b))
        for (int y = b.y0; y <= b.y1; ++y)
            for (int x = avx2 ? blur_row_avx2(Rel, CM, Blur, mix, gw, int64_t(y) * gw, b.x0, b.x1) : b.x0; x <= b.x1;
                 ++x) {
                const int64_t i = int64_t(y) * gw + x;
                if (CM[i] != 0)
                    Blur[i] = (Rel[i + gw] + Rel[i - gw] + Rel[i + 1] + Rel[i - 1]) * (1.0f - mix) + Rel[i] * mix;
            }
    }
    const int iw = image ? image->GetWidth() : 0, ih = image ? image->GetHeight() : 0;
    const DrawRow r{DA,
                    MA,
                    F,
                    DR,
                    DG,
                    DB,
                    MR,
                    MG,
                    MB,
                    Blur,
                    paper,
                    mpAlphaCurve.get(),
                    CM,
                    image ? image->GetColors() : nullptr,
                    iw,
                    ih,
                    gw,
                    plaster,
                    fresh,
                    p.showWater,
                    p.plasterShiness,
                    p.plasterLimit,
                    p.mPlasterLightness,
                    p.plasterBlendSpeed};
    // Each cell reads the planes (unchanged here) and writes its own pixel and change-map entry.
#pragma omp parallel for schedule(static) if (team_worth_it(b))
    for (int y = b.y0; y <= b.y1; ++y)
        for (int x = avx2 ? draw_row_avx2(r, y, b.x0, b.x1) : b.x0; x <= b.x1; ++x) {
            const int64_t i = int64_t(y) * gw + x;
            if (CM[i] == 0)
                continue;
            const float q = paper[i];
            float light = q * 100.0f - 40.0f;
            const float base = (q - 1.0f) * 50.0f + 255.0f;
            if (plaster) {
                const float rv = fresh ? relief(i) : Blur[i];
                const float rel = std::min(40.0f, std::max(-40.0f, rv * p.plasterShiness));
                const float a = MA[i] + DA[i];
                if (a > p.plasterLimit) {
                    const float t = std::min(a, p.mPlasterLightness);
                    const float k = std::min(p.plasterBlendSpeed * (a - p.plasterLimit), 1.0f);
                    light = (1.0f - k) * light + t * k;
                }
                light += rel;
            }
            float R = base, G = base, B = base, w = 1.0f;
            if (MA[i] > 0.0f) {
                const float alpha = Opacity(MA[i]);
                if (alpha > 0.0f)
                    over_mix(R, G, B, w, 0.9f * MR[i] + light, 0.9f * MG[i] + light, 0.9f * MB[i] + light, alpha);
            }
            if (DA[i] > 0.0f) {
                const float alpha = Opacity(DA[i]);
                if (alpha > 0.0f)
                    over_mix(R, G, B, w, DR[i] + light, DG[i] + light, DB[i] + light, alpha);
            }
            const int water = (p.showWater && F[i] > 0.0f) ? 100 : 0;
            const int px = x - 16, py = y - 1;
            // Only cells over a pixel of the image are written, but the change-map entry is
            // cleared either way.
            if (px >= 0 && py >= 0 && px < iw && py < ih) {
                ColorAucPremultiplied& c = image->GetColors()[int64_t(py) * iw + px];
                c.r = to_byte(trunc_bounded(R * w));
                c.g = to_byte(trunc_bounded(G * w) + water);
                c.b = to_byte(trunc_bounded(B * w) + water);
            }
            CM[i] = 0;
        }
#pragma omp parallel for schedule(static) if (team_worth_it(b))
    // Leaves T1 zero over the whole box once the cells are drawn.
    for (int y = b.y0; y <= b.y1; ++y)
        std::fill(T1 + int64_t(y) * gw + b.x0, T1 + int64_t(y) * gw + b.x1 + 1, 0.0f);
}
