/*
 * Implements the vectorised, OpenMP-parallel dab engines. Each Draw reads the prerender engine's
 * amount stamp, indexed relative to the dab centre by dab_index. It updates the fluid engine's
 * grid planes (mass, flow, density and mid alpha and colour, velocity) at index cy * mGridWidth +
 * cx, and marks touched cells in the change map. Dry, wet, eraser, blow, blend and smudge run as
 * single-threaded loops over the dab's cells. The paint engine runs four stages in order: a
 * first-dab colour fill, a re-load of its colour planes toward the brush colour, a pick-up of
 * canvas colour into them and a deposit of them onto the canvas, with the re-load, pick-up and
 * deposit having AVX2 paths chosen per dab from FluidEngineSimdMP::GetSimdPath.
 */
#include "common/painter/wetbrush/brush_osmel_engine_simd_mp.h"

#include "common/painter/fluid/fluid_engine.h"
#include "common/painter/fluid/fluid_engine_simd_mp.h"
#include "common/painter/fluid/fluid_params.h"
#include "common/painter/wetbrush/brush_osmel_paint_interface.h"
#include "common/painter/wetbrush/dab_engine_helpers.h"
#include "common/painter/wetbrush/brush_osmel_prerend_engine.h"
#include "common/painter/wetbrush/mouse_pos_buffer.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <immintrin.h>

using Plane = FluidEngine_LayerType;

namespace {

using namespace dab_engine;

// The steps that give opacity b.
inline float inverse(float b)
{
    // Scales b by 3000 into an index of sAlphaCurveInverse, clamped to [0, kCurveSize - 1]: b =
    // 0.5 reads entry 1500 when the table is longer than that, b <= 0 reads entry 0 and large b
    // reads the last entry.
    int const i = std::min(int(3000.0f * b), FluidEngine::kCurveSize - 1);
    return FluidEngine::sAlphaCurveInverse[std::max(i, 0)];
}

// The square of radius r around (x, y), clamped to the canvas part of the grid.
BoundingBox<int> dab_box(FluidEngine const* e, int x, int y, int r)
{
    // Callers that can be handed an empty box test x0 > x1 or y0 > y1 after this clamp.
    BoundingBox<int> b(x - r, y - r, x + r, y + r);
    e->ClampRectToGrid(b.x0, b.y0, b.x1, b.y1);
    return b;
}

inline bool in_circle(int r, int dx, int dy)
{
    // Strictly inside: with r = 3 the cell at (3, 0) gives 9 - 9 = 0 and is left out, while (2, 2)
    // gives 9 - 8 = 1 and is visited.
    return float(r * r) - float(dx * dx + dy * dy) > 0.0f;
}

// Visits the cells of the box strictly inside the circle of radius r around (x, y), row by row.
template <typename F> void for_circle(BoundingBox<int> const& box, int x, int y, int r, F&& f)
{
    // Box bounds are inclusive on both ends, and the box is the clamped one, so cells of the
    // circle outside the grid's canvas part are never visited.
    for (int cy = box.y0; cy <= box.y1; ++cy)
        for (int cx = box.x0; cx <= box.x1; ++cx)
            if (in_circle(r, cx - x, cy - y))
                f(cx, cy);
}

// The paper under a cell, the weaker plaster term where paint is thick.
inline float paper_term(FluidParams const* p, float paper, float midA, float densA)
{
    // Uses the paper value while the cell's total alpha stays below a tenth of plasterLimit, else
    // the constant 0.5; e.g. plasterLimit 20 gives threshold 2, so alphas 0.5 + 1.0 read the paper
    // and 1.5 + 1.0 read 0.5.
    return p->plasterLimit * 0.1f > midA + densA ? paper : 0.5f;
}

inline float trunc_flow(float v)
{
    // Flow is kept as whole numbers by truncating toward zero: 1.7 becomes 1 and -0.4 becomes -0.
    return std::trunc(v);
}


// ---- the deposit, eight cells at a time with AVX2: every branch of the cell rule computed in the
// scalar operation order (no FMA) and blended per lane ------------------------------------------

#define HALVANE_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline
// Code under these attributes is built for AVX2 and is reached only through the avx2 flags the
// set-up functions take from GetSimdPath.
#define HALVANE_AVX2 __attribute__((target("avx2")))

// lut for eight values.
HALVANE_AVX2_INLINE __m256 lut8(__m256 v)
{
    // Lanes in [0, kCurveSize) read sAlphaCurve at their truncated value, lanes at or above
    // kCurveSize give 1, and negative or NaN lanes give 0, since neither compare is true for them.
    __m256 const top = _mm256_set1_ps(float(FluidEngine::kCurveSize));
    __m256 const inside =
        _mm256_and_ps(_mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GE_OQ), _mm256_cmp_ps(v, top, _CMP_LT_OQ));
    __m256 const past = _mm256_cmp_ps(v, top, _CMP_GE_OQ);
    // Blocks of thick or of empty paint need no table.
    if (_mm256_movemask_ps(inside) == 0)
        return _mm256_and_ps(past, _mm256_set1_ps(1.0f));
    __m256i const idx = _mm256_cvttps_epi32(_mm256_and_ps(inside, v));
    // The mask keeps out-of-range lanes from reading the table; their index was also zeroed by the
    // AND above.
    __m256 const got = _mm256_mask_i32gather_ps(_mm256_setzero_ps(), FluidEngine::sAlphaCurve, idx, inside, 4);
    return _mm256_blendv_ps(got, _mm256_set1_ps(1.0f), past);
}

// inverse for eight values.
HALVANE_AVX2_INLINE __m256 inverse8(__m256 b)
{
    // Same steps as the scalar inverse: truncate 3000 * b, clamp to [0, kCurveSize - 1], then
    // gather, so the index always stays inside the table.
    __m256i i = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_set1_ps(3000.0f), b));
    i = _mm256_max_epi32(_mm256_min_epi32(i, _mm256_set1_epi32(FluidEngine::kCurveSize - 1)), _mm256_setzero_si256());
    return _mm256_i32gather_ps(FluidEngine::sAlphaCurveInverse, i, 4);
}

// std::trunc(q) > f and the flow rule's clamps, in double as the scalar rule, for four cells.
HALVANE_AVX2_INLINE __m128 flow_from_mass4(__m128 mass, __m128 term, __m128 flow)
{
    // Forms (mass * 0.1 + 1) - 0.2 * term in the same association as the scalar rule in
    // deposit_row, with separate multiply and add; four floats widen to four doubles, so a block
    // of eight cells needs two calls.
    __m256d const q = _mm256_sub_pd(
        _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(mass), _mm256_set1_pd(0.1)), _mm256_set1_pd(1.0)),
        _mm256_mul_pd(_mm256_set1_pd(0.2), _mm256_cvtps_pd(term)));
    __m256d const rises = _mm256_cmp_pd(q, _mm256_cvtps_pd(flow), _CMP_GT_OQ);
    __m128 const lifted = _mm256_cvtpd_ps(_mm256_round_pd(q, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
    // -1 where it rises: the sign bit selects.
    return _mm_blendv_ps(flow, lifted, _mm256_cvtpd_ps(_mm256_and_pd(rises, _mm256_set1_pd(-1.0))));
}

// Per-dab inputs of the deposit, filled once by set_up_deposit and only read by the row workers:
// grid-indexed fluid planes, the dab-indexed stamp and colour planes, and parameters already
// scaled (plaster is plasterLimit * 0.1).
struct DepositRow
{
    float const* stamp;
    float *mass, *flow, *densA, *midA;
    float* dens[3];
    float* mid[3];
    float const* plane[3];
    float const* paper;
    int* change;
    float plaster, structToBrush, opacity, addWater, massMax, heightScale, heightOffset;
    // Left edge of the clamped dab box; the row loop may start left of it and must give those
    // columns a zero stamp.
    int boxX0;
};

// Cells from `cx` on, in blocks of eight that end by `x1`; returns the first cell left over.
HALVANE_AVX2 int deposit_row_avx2(DepositRow const& r, int64_t row, int o0, int cx, int x1)
{
    __m256 const zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    __m256 const opacity = _mm256_set1_ps(r.opacity), water = _mm256_set1_ps(r.addWater);
    bool const wet = r.addWater > 0.0f;
    // Runs while a whole block of eight fits at or before x1, which is inclusive; with cx = 12 and
    // x1 = 26 it handles 12..19 and returns 20 for the scalar tail.
    for (; cx + 7 <= x1; cx += 8) {
        int64_t const i = row + cx;
        int const o = o0 + cx;
        // All eight cells are marked changed before the early skip, as the scalar rule marks a
        // cell even when nothing lands.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(r.change + i), _mm256_set1_epi32(1));
        // Columns left of the box (the rounded row start) take no stamp.
        __m256i const inBox = _mm256_cmpgt_epi32(_mm256_add_epi32(_mm256_set1_epi32(cx), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)),
                                                 _mm256_set1_epi32(r.boxX0 - 1));
        // Masked-off lanes load 0, the same stamp the scalar rule uses left of boxX0, without
        // reading those stamp entries.
        __m256 const s = _mm256_maskload_ps(r.stamp + o, inBox);
        __m256 const dA = _mm256_loadu_ps(r.densA + i), mA = _mm256_loadu_ps(r.midA + i);
        // term and ev follow paper_term and the scalar ev = s - term * structToBrush lane by lane.
        __m256 const term = _mm256_blendv_ps(_mm256_set1_ps(0.5f), _mm256_loadu_ps(r.paper + i),
                                             _mm256_cmp_ps(_mm256_set1_ps(r.plaster), _mm256_add_ps(mA, dA), _CMP_GT_OQ));
        __m256 const ev = _mm256_sub_ps(s, _mm256_mul_ps(term, _mm256_set1_ps(r.structToBrush)));
        __m256 const evPos = _mm256_cmp_ps(ev, zero, _CMP_GT_OQ);
        // b = min(ev, 1) * opacity where ev > 0 and 0 elsewhere, as in the scalar rule.
        __m256 const b = _mm256_and_ps(evPos, _mm256_mul_ps(_mm256_min_ps(ev, one), opacity));
        __m256 const lands = _mm256_and_ps(evPos, _mm256_cmp_ps(b, zero, _CMP_GT_OQ));
        if (_mm256_movemask_ps(lands) == 0)
            continue;
        __m256 const hasDens = _mm256_cmp_ps(dA, zero, _CMP_GT_OQ);
        // Chooses the layer as the scalar branch does: with water every landing lane goes to the
        // density layer, without it only lanes whose density alpha is already above 0.
        __m256 const toDens = _mm256_and_ps(lands, wet ? _mm256_castsi256_ps(_mm256_set1_epi32(-1)) : hasDens);
        __m256 const toMid = _mm256_andnot_ps(toDens, lands);
        __m256 const invB = inverse8(b), oneMinusB = _mm256_sub_ps(one, b);
        __m256 pl[3];
        for (int c = 0; c < 3; ++c)
            pl[c] = _mm256_loadu_ps(r.plane[c] + o);
        // Mixes the brush colour over a layer of amount a and colour planes col where `where`.
        auto layer = [&](float* a, float* const* col, __m256 amount, __m256 where) HALVANE_AVX2 {
            __m256 const has = _mm256_cmp_ps(amount, zero, _CMP_GT_OQ);
            // l uses the alpha as loaded, before the increment stored below, matching the scalar
            // order of lut first and += after.
            __m256 const l = _mm256_mul_ps(lut8(amount), oneMinusB);
            __m256 const lb = _mm256_add_ps(l, b);
            // Lanes in `where` get amount + inverse(b) if they held paint and inverse(b) if empty;
            // other lanes keep their old alpha.
            _mm256_storeu_ps(a + i, _mm256_blendv_ps(amount, _mm256_blendv_ps(invB, _mm256_add_ps(amount, invB), has), where));
            for (int c = 0; c < 3; ++c) {
                __m256 const old = _mm256_loadu_ps(col[c] + i);
                __m256 const mixed =
                    _mm256_div_ps(_mm256_add_ps(_mm256_mul_ps(pl[c], b), _mm256_mul_ps(old, l)), lb);
                // Empty lanes take the brush colour outright; painted lanes take the weighted mix
                // (brush * b + old * l) / (l + b).
                _mm256_storeu_ps(col[c] + i, _mm256_blendv_ps(old, _mm256_blendv_ps(pl[c], mixed, has), where));
            }
        };
        if (_mm256_movemask_ps(toDens) != 0) {
            layer(r.densA, r.dens, dA, toDens);
            __m256 const m0 = _mm256_loadu_ps(r.mass + i);
            __m256 m = _mm256_add_ps(m0, _mm256_mul_ps(s, water));
            __m256 const cap = _mm256_set1_ps(r.massMax);
            // Compare-and-blend stands for std::min(m, massMax), and only density lanes store the
            // new mass.
            m = _mm256_blendv_ps(m, cap, _mm256_cmp_ps(cap, m, _CMP_LT_OQ));
            _mm256_storeu_ps(r.mass + i, _mm256_blendv_ps(m0, m, toDens));
            if (wet) {
                __m256 const f0 = _mm256_loadu_ps(r.flow + i);
                // The upper and lower four lanes go through the double-precision flow rule
                // separately and are then joined again.
                __m256 f = _mm256_set_m128(flow_from_mass4(_mm256_extractf128_ps(m, 1), _mm256_extractf128_ps(term, 1),
                                                           _mm256_extractf128_ps(f0, 1)),
                                           flow_from_mass4(_mm256_castps256_ps128(m), _mm256_castps256_ps128(term),
                                                           _mm256_castps256_ps128(f0)));
                // Negative flow becomes 0 and flow of 2 or more becomes 1, the scalar clamps in
                // the same order.
                f = _mm256_blendv_ps(f, zero, _mm256_cmp_ps(f, zero, _CMP_LT_OQ));
                f = _mm256_blendv_ps(f, one, _mm256_cmp_ps(f, _mm256_set1_ps(2.0f), _CMP_GE_OQ));
                __m256 const h = _mm256_add_ps(_mm256_mul_ps(term, _mm256_set1_ps(r.heightScale)),
                                               _mm256_set1_ps(r.heightOffset));
                // Flow below the paper height h is raised to trunc(h), and only density lanes
                // store the result.
                f = _mm256_blendv_ps(f, _mm256_round_ps(h, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC),
                                     _mm256_cmp_ps(f, h, _CMP_LT_OQ));
                _mm256_storeu_ps(r.flow + i, _mm256_blendv_ps(f0, f, toDens));
            }
        }
        if (_mm256_movemask_ps(toMid) != 0)
            layer(r.midA, r.mid, mA, toMid);
    }
    // The first column not handled in blocks; callers finish from here cell by cell.
    return cx;
}
} // namespace

// ---- dry ------------------------------------------------------------------------------------

void BrushOsmelDryEngineSimdMP::Draw(int x, int y, ColorAucPremultiplied, MousePosBuffer const&, float,
                                     float radius)
{
    FluidEngine* e = mpFluidEngine;
    float const* stamp = mpPrerendEngine->GetAmountPlane();
    float* mass = fplane(e, Plane::LayerMass, 2);
    float* flow = fplane(e, Plane::LayerFlow, 2);
    int* change = iplane(e, Plane::LayerChangeMap, 1);
    int const r = int(radius);
    int const gw = e->mGridWidth;
    for_circle(dab_box(e, x, y, r), x, y, r, [&](int cx, int cy) {
        int64_t const i = int64_t(cy) * gw + cx;
        change[i] = 1;
        float const g = clamp01(stamp[dab_index(cx - x, cy - y)]);
        // Mass shrinks by 0.999 * (1 - g) with a floor of 0.001: mass 2 under g = 0.5 becomes
        // 0.999, and g = 1 leaves 0.001.
        mass[i] = float(std::max(double(mass[i]) * 0.999 * (1.0 - double(g)), 0.001));
        // Flow loses g and is truncated, never below 0: flow 1 under g = 0.3 gives trunc(0.7) = 0.
        flow[i] = std::max(trunc_flow(flow[i] - g), 0.0f);
    });
}

// ---- wet ------------------------------------------------------------------------------------

void BrushOsmelWetEngineSimdMP::Draw(int x, int y, ColorAucPremultiplied, MousePosBuffer const&, float,
                                     float radius)
{
    FluidEngine* e = mpFluidEngine;
    float const* stamp = mpPrerendEngine->GetAmountPlane();
    float* mass = fplane(e, Plane::LayerMass, 2);
    float* flow = fplane(e, Plane::LayerFlow, 2);
    int* change = iplane(e, Plane::LayerChangeMap, 1);
    float const* paper = fplane(e, Plane::LayerPaper, 0);
    FluidParams const* fp = e->mpParams;
    int const r = int(radius);
    int const gw = e->mGridWidth;
    for_circle(dab_box(e, x, y, r), x, y, r, [&](int cx, int cy) {
        int64_t const i = int64_t(cy) * gw + cx;
        change[i] = 1;
        float const g = clamp01(stamp[dab_index(cx - x, cy - y)]);
        // Mass gains the clamped stamp, capped at massMax.
        mass[i] = std::min(mass[i] + g, fp->massMax);
        float const p = paper[i];
        // Flow becomes the truncated larger of the paper height and clamp01(1 - 0.1 * p); with p =
        // 0 the second term is 1, so flow is at least 1.
        flow[i] = trunc_flow(std::max(p * fp->mPaperHeightScale + fp->mPaperHeightOffset, clamp01(1.0f - 0.1f * p)));
    });
}

// ---- eraser ---------------------------------------------------------------------------------

void BrushOsmelEraserEngineSimdMP::Draw(int x, int y, MousePosBuffer const&, float opacity, float radius)
{
    FluidEngine* e = mpFluidEngine;
    float const* stamp = mpPrerendEngine->GetAmountPlane();
    float* mass = fplane(e, Plane::LayerMass, 2);
    float* densA = fplane(e, Plane::LayerDensA, 2);
    float* midA = fplane(e, Plane::LayerMidA, 2);
    int* change = iplane(e, Plane::LayerChangeMap, 1);
    float const* paper = fplane(e, Plane::LayerPaper, 0);
    FluidParams const* fp = e->mpParams;
    int const r = int(radius);
    int const gw = e->mGridWidth;
    // One factor per dab: opacity 1 keeps 0.9 of alpha and mass, opacity 0 leaves them as they
    // were, and opacity of 10 or more makes f <= 0 and erases nothing.
    double const f = 1.0 - 0.1 * double(opacity);
    for_circle(dab_box(e, x, y, r), x, y, r, [&](int cx, int cy) {
        int64_t const i = int64_t(cy) * gw + cx;
        change[i] = 1;
        float const a = densA[i];
        float const m = midA[i];
        // ev reads both alphas before this dab changes them.
        float const ev = stamp[dab_index(cx - x, cy - y)] - paper_term(fp, paper[i], m, a) * fp->structToBrush;
        // Cells where the stamp does not beat the paper term are marked changed but otherwise left
        // as they are.
        if (!(ev > 0.0f) || f <= 0.0)
            return;
        if (a > 0.0f) {
            float const na = float(double(a) * f);
            // Alpha falling below 1 snaps to 0: a = 1.05 with f = 0.9 gives 0.945 and is cleared.
            // Mass is scaled only where density alpha was present.
            densA[i] = na < 1.0f ? 0.0f : na;
            mass[i] = float(double(mass[i]) * f);
        }
        if (m > 0.0f) {
            float const nm = float(double(m) * f);
            midA[i] = nm < 1.0f ? 0.0f : nm;
        }
    });
}

// ---- blow -----------------------------------------------------------------------------------

void BrushOsmelBlowEngineSimdMP::Draw(int x, int y, int prevX, int prevY, MousePosBuffer const&, float strength,
                                      float radius)
{
    FluidEngine* e = mpFluidEngine;
    float const* stamp = mpPrerendEngine->GetAmountPlane();
    float* u = fplane(e, Plane::LayerU, 2);
    float* v = fplane(e, Plane::LayerV, 2);
    float* flow = fplane(e, Plane::LayerFlow, 2);
    int* change = iplane(e, Plane::LayerChangeMap, 1);
    int const r = int(radius);
    int const gw = e->mGridWidth;
    // Stroke motion since the previous dab; len is floored so a dab at the previous position
    // divides by 1e-5 and pushes nothing, since mx and my are 0.
    float const mx = float(x - prevX);
    float const my = float(y - prevY);
    float const len = std::max(std::sqrt(mx * mx + my * my), 0.00001f);
    for_circle(dab_box(e, x, y, r), x, y, r, [&](int cx, int cy) {
        // The source cell at the same offset around the previous centre; sources outside [1,
        // mWidth] x [1, mHeight] are skipped before the change mark.
        int const sx = cx - x + prevX;
        int const sy = cy - y + prevY;
        if (sx < 1 || sx > e->mWidth || sy < 1 || sy > e->mHeight)
            return;
        int64_t const i = int64_t(cy) * gw + cx;
        change[i] = 1;
        float const a = stamp[dab_index(cx - x, cy - y)] * strength;
        if (!(a > 0.0f))
            return;
        // Velocity gains the unit motion direction times stamp * strength.
        u[i] += mx / len * a;
        v[i] += my / len * a;
        // Flow becomes the truncated mean of this cell's flow and the source cell's.
        flow[i] = trunc_flow((flow[i] + flow[int64_t(sy) * gw + sx]) * 0.5f);
    });
}

// ---- blend ----------------------------------------------------------------------------------

void BrushOsmelBlendEngineSimdMP::Draw(int x, int y, MousePosBuffer const&, float strength, float radius)
{
    FluidEngine* e = mpFluidEngine;
    float const* stamp = mpPrerendEngine->GetAmountPlane();
    float* mass = fplane(e, Plane::LayerMass, 2);
    float* flow = fplane(e, Plane::LayerFlow, 2);
    int* change = iplane(e, Plane::LayerChangeMap, 1);
    float const* paper = fplane(e, Plane::LayerPaper, 0);
    float* densA = fplane(e, Plane::LayerDensA, 2);
    float* midA = fplane(e, Plane::LayerMidA, 2);
    float* dens[3] = {fplane(e, Plane::LayerDensR, 2), fplane(e, Plane::LayerDensG, 2),
                      fplane(e, Plane::LayerDensB, 2)};
    float* mid[3] = {fplane(e, Plane::LayerMidR, 2), fplane(e, Plane::LayerMidG, 2), fplane(e, Plane::LayerMidB, 2)};
    FluidParams const* fp = e->mpParams;
    int const r = int(radius);
    int const gw = e->mGridWidth;
    BoundingBox<int> const box = dab_box(e, x, y, r);

    // Phase 0 blends the density layer together with mass and flow; phase 1 blends the mid layer,
    // and only when mBrushFlag is set.
    for (int phase = 0; phase < 2; ++phase) {
        bool const density = phase == 0;
        if (!density && !fp->mBrushFlag)
            break;
        float* alpha = density ? densA : midA;
        float** colour = density ? dens : mid;
        int n = 0;
        float F = 0.0f, sumFlow = 0.0f, sumMass = 0.0f;
        float sum[3] = {0.0f, 0.0f, 0.0f};
        // First pass over the whole square box, not only the circle: sums alpha-weighted colour
        // with weights alpha * 0.001, and in phase 0 also flow and mass.
        for (int cy = box.y0; cy <= box.y1; ++cy)
            for (int cx = box.x0; cx <= box.x1; ++cx) {
                int64_t const i = int64_t(cy) * gw + cx;
                change[i] = 1;
                ++n;
                float const w = alpha[i] * 0.001f;
                F += w;
                for (int c = 0; c < 3; ++c)
                    sum[c] += w * colour[c][i];
                if (density) {
                    sumFlow += flow[i];
                    sumMass += mass[i];
                }
            }
        // An empty clamped box leaves nothing to blend and avoids dividing by a zero count.
        if (n == 0)
            continue;
        float mean[3] = {0.0f, 0.0f, 0.0f};
        float meanAlpha = 0.0f;
        if (F > 0.0f) {
            for (int c = 0; c < 3; ++c)
                mean[c] = sum[c] / F;
            // meanAlpha is the plain mean of alpha over the box while colour is weighted by alpha:
            // alphas 2, 0, 0, 2 give F = 0.004 and meanAlpha = 0.004 / (4 * 0.001) = 1. With no
            // alpha anywhere both means stay 0.
            meanAlpha = F / (float(n) * 0.001f);
        }
        float const meanFlow = sumFlow / float(n);
        float const meanMass = sumMass / float(n);
        float const c = lut(meanAlpha);
        for (int cy = box.y0; cy <= box.y1; ++cy)
            for (int cx = box.x0; cx <= box.x1; ++cx) {
                int64_t const i = int64_t(cy) * gw + cx;
                // In phase 1 the paper term sees the density alpha as phase 0 left it.
                float const term = paper_term(fp, paper[i], midA[i], densA[i]);
                // Per-cell weight from the stamp minus the paper term, clamped to [0, 1] and
                // scaled by strength; the mid layer scales it again by blendMidRatio.
                float ev = clamp01(stamp[dab_index(cx - x, cy - y)] - term * fp->structToBrush) * strength;
                if (!density)
                    ev *= fp->blendMidRatio;
                // Colour changes only when the mean alpha maps to a positive opacity c; a cell
                // with zero opacity takes the mean colour outright.
                if (c > 0.0f) {
                    float const l = lut(alpha[i]);
                    if (l > 0.0f) {
                        float const cc = c * ev;
                        float const ll = l * (1.0f - cc);
                        for (int k = 0; k < 3; ++k)
                            colour[k][i] = (colour[k][i] * ll + mean[k] * cc) / (ll + cc);
                    } else {
                        for (int k = 0; k < 3; ++k)
                            colour[k][i] = mean[k];
                    }
                }
                // Alpha, and in phase 0 mass and flow, move toward the box means by ev: ev = 0.25
                // keeps three quarters of the cell's own value.
                alpha[i] = meanAlpha * ev + alpha[i] * (1.0f - ev);
                if (density) {
                    mass[i] = meanMass * ev + mass[i] * (1.0f - ev);
                    flow[i] = trunc_flow(ev * meanFlow + flow[i] * (1.0f - ev));
                }
            }
    }
}

// ---- smudge ---------------------------------------------------------------------------------

BrushOsmelSmudgeEngineSimdMP::BrushOsmelSmudgeEngineSimdMP(FluidEngine* fluid, BrushOsmelPrerendEngine* prerend)
    : BrushOsmelSmudgeEngine(fluid, prerend)
{
    // Allocates all kPlanes state planes once, for the engine's lifetime.
    for (auto& p : mpPlanes)
        p = new_plane();
}

float* BrushOsmelSmudgeEngineSimdMP::GetStatePlane(int index, int* originX, int* originY)
{
    // Planes are dab-indexed, so the reported origin is always 0, 0; indices outside [0, kPlanes)
    // give nullptr.
    if (originX)
        *originX = 0;
    if (originY)
        *originY = 0;
    if (index < 0 || index >= kPlanes)
        return nullptr;
    return mpPlanes[size_t(index)].get();
}

void BrushOsmelSmudgeEngineSimdMP::ResetState()
{
    // Zeroes kCells floats in each plane.
    for (auto& p : mpPlanes)
        std::fill(p.get(), p.get() + kCells, 0.0f);
}

void BrushOsmelSmudgeEngineSimdMP::Draw(int x, int y, int prevX, int prevY, float opacity, float radius, bool,
                                        float, float)
{
    FluidEngine* e = mpFluidEngine;
    float const* stamp = mpPrerendEngine->GetAmountPlane();
    float* mass = fplane(e, Plane::LayerMass, 2);
    float* flow = fplane(e, Plane::LayerFlow, 2);
    int* change = iplane(e, Plane::LayerChangeMap, 1);
    float* densA = fplane(e, Plane::LayerDensA, 2);
    float* midA = fplane(e, Plane::LayerMidA, 2);
    float* dens[3] = {fplane(e, Plane::LayerDensR, 2), fplane(e, Plane::LayerDensG, 2),
                      fplane(e, Plane::LayerDensB, 2)};
    float* mid[3] = {fplane(e, Plane::LayerMidR, 2), fplane(e, Plane::LayerMidG, 2), fplane(e, Plane::LayerMidB, 2)};
    FluidParams const* fp = e->mpParams;
    int const r = int(radius);
    int const gw = e->mGridWidth;
    // Dab-indexed pick-up slots: 1 density alpha, 2 to 4 density colour, 5 mid alpha, 6 to 8 mid
    // colour, 9 mass, 10 flow.
    float* P[kPlanes];
    for (int k = 0; k < kPlanes; ++k)
        P[k] = mpPlanes[size_t(k)].get();

    // Slot 10 is reset over the whole square to kNotPicked, so the apply step can tell which
    // offsets were filled during this dab.
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            P[10][dab_index(dx, dy)] = kNotPicked;

    // Copies the canvas under the previous dab position into the slots at the same dab offset.
    for_circle(dab_box(e, prevX, prevY, r), prevX, prevY, r, [&](int cx, int cy) {
        int64_t const i = int64_t(cy) * gw + cx;
        int const o = dab_index(cx - prevX, cy - prevY);
        change[i] = 1;
        P[1][o] = densA[i];
        for (int c = 0; c < 3; ++c)
            P[2 + c][o] = dens[c][i];
        P[9][o] = mass[i];
        P[10][o] = flow[i];
        P[5][o] = midA[i];
        for (int c = 0; c < 3; ++c)
            P[6 + c][o] = mid[c][i];
    });

    // Applies the copy at the current position; offsets not filled from the previous circle, or
    // cut off by the canvas clamp there, still hold kNotPicked and are skipped without a change
    // mark.
    for_circle(dab_box(e, x, y, r), x, y, r, [&](int cx, int cy) {
        int const o = dab_index(cx - x, cy - y);
        if (P[10][o] == kNotPicked)
            return;
        int64_t const i = int64_t(cy) * gw + cx;
        change[i] = 1;
        float const g = clamp01(stamp[o]);
        for (int phase = 0; phase < 2; ++phase) {
            bool const density = phase == 0;
            if (!density && !fp->mBrushFlag)
                break;
            float* alpha = density ? densA : midA;
            float** colour = density ? dens : mid;
            int const base = density ? 1 : 5;
            // Blend strength per layer: clamped stamp times opacity, scaled again by blendMidRatio
            // for the mid layer.
            float const K = density ? g * opacity : g * opacity * fp->blendMidRatio;
            float const picked = P[base][o];
            float const S = lut(picked);
            float const R = lut(std::max(alpha[i], 0.0f));
            // Colour changes only when the picked alpha gives positive opacity; a cell with none
            // of its own takes the picked colour outright, else the mix of picked weight s against
            // R * (1 - s).
            if (S > 0.0f) {
                if (R > 0.0f) {
                    float const s = S * K;
                    float const rr = R * (1.0f - s);
                    for (int c = 0; c < 3; ++c)
                        colour[c][i] = (colour[c][i] * rr + P[base + 1 + c][o] * s) / (rr + s);
                } else {
                    for (int c = 0; c < 3; ++c)
                        colour[c][i] = P[base + 1 + c][o];
                }
            }
            // U caps the pick-up's share at 0.95: with K = 1 the alpha becomes 0.95 * picked +
            // 0.05 * own, floored at 0.
            double const U = double(K) * 0.95;
            double const V = 1.0 - U;
            alpha[i] = float(std::max(U * double(picked) + V * double(alpha[i]), 0.0));
            if (density) {
                // Mass mixes the same way with a floor of 0.001.
                mass[i] = float(std::max(U * double(P[9][o]) + V * double(mass[i]), 0.001));
                float f = float(std::trunc(U * double(P[10][o]) + V * double(flow[i])));
                // Flow is truncated, then any positive result becomes 1.
                if (f > 0.0f)
                    f = 1.0f;
                flow[i] = f;
            }
        }
    });
}

// ---- paint ----------------------------------------------------------------------------------

BrushOsmelPaintEngineSimdMP::BrushOsmelPaintEngineSimdMP(FluidEngine* fluid, BrushOsmelPrerendEngine* prerend)
    : BrushOsmelPaintEngine(fluid, prerend)
    , mpColorR(new_plane())
    , mpColorG(new_plane())
    , mpColorB(new_plane())
{}

float* BrushOsmelPaintEngineSimdMP::GetStatePlane(int index, int* originX, int* originY)
{
    if (originX)
        *originX = 0;
    if (originY)
        *originY = 0;
    // Index 0, 1 and 2 give the red, green and blue planes, dab-indexed with origin 0, 0; any
    // other index gives nullptr.
    switch (index) {
    case 0: return mpColorR.get();
    case 1: return mpColorG.get();
    case 2: return mpColorB.get();
    default: return nullptr;
    }
}

float BrushOsmelPaintEngineSimdMP::BoundMidRatio() const
{
    // Returns -1 when the bound brush is not a BrushOsmelPaintInterface, and every pass and Draw
    // stop on a negative result. The ratio read is clamped at 0 so it cannot be taken for that
    // signal.
    auto const* brush = dynamic_cast<BrushOsmelPaintInterface const*>(mpBrush);
    if (!brush)
        return -1.0f;
    // Read under the brush table's lock, before any worker starts.
    return std::max(brush->ReadMidRatio(), 0.0f);
}

namespace {
// r rounded up to a multiple of four.
inline int round_up4(int r)
{
    // Rounds non-negative r up: 5 gives 8, 8 stays 8, 0 stays 0.
    return (r + 3) / 4 * 4;
}
} // namespace

void BrushOsmelPaintEngineSimdMP::DrawPass1(int, int, ColorAucPremultiplied color, MousePosBuffer const&,
                                            float radius, bool firstDab, float, float, float, float, float, float)
{
    // Runs only on the first dab of a stroke and only with a paint-interface brush.
    if (BoundMidRatio() < 0.0f || !firstDab)
        return;
    int const r = int(radius);
    int const rr = round_up4(r);
    float const ch[3] = {float(color.r), float(color.g), float(color.b)};
    float* plane[3] = {mpColorR.get(), mpColorG.get(), mpColorB.get()};
    for (int c = 0; c < 3; ++c) {
        // Clears the whole plane, then fills rows -r..r over columns -rr..r with the channel, so
        // the four-wide re-load starting at -rr reads brush colour there: r = 5 fills columns
        // -8..5.
        std::fill(plane[c], plane[c] + kCells, 0.0f);
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -rr; dx <= r; ++dx)
                plane[c][dab_index(dx, dy)] = ch[c];
    }
}

namespace {
// The re-load of the colour planes, row by row: each value becomes c * (1 - pickRatio) + channel * pickRatio,
// over the groups of four columns from -rr up to the group that holds column r.
struct ReLoadRows
{
    float* colour[3];
    float add[3]; // channel * pickRatio
    float keep;   // 1 - pickRatio
    int r, rr;
    bool avx2;
};

bool set_up_reload(ReLoadRows& l, float* const colour[3], ColorAucPremultiplied color, float radius,
                   float mixRatio, float pickRatio)
{
    // Skipped unless pickRatio > 0 and mixRatio < 1; NaN in either also skips. With pickRatio 0.25
    // and channel 200, each value c becomes 0.75 * c + 50.
    if (!(pickRatio > 0.0f && mixRatio < 1.0f))
        return false;
    float const ch[3] = {float(color.r), float(color.g), float(color.b)};
    for (int c = 0; c < 3; ++c) {
        l.colour[c] = colour[c];
        l.add[c] = ch[c] * pickRatio;
    }
    l.keep = 1.0f - pickRatio;
    l.r = int(radius);
    l.rr = round_up4(l.r);
    // The AVX2 choice is fixed here once per dab, for every row.
    l.avx2 = FluidEngineSimdMP::GetSimdPath() == FluidEngineSimdMP::SIMD_AVX2;
    return true;
}

// Two groups of four at a time while both lie in the row, then the last group.
HALVANE_AVX2 void reload_row_avx2(ReLoadRows const& l, int dy)
{
    __m256 const keep = _mm256_set1_ps(l.keep);
    for (int c = 0; c < 3; ++c) {
        __m256 const add = _mm256_set1_ps(l.add[c]);
        float* const row = l.colour[c] + dab_index(0, dy);
        int dx = -l.rr;
        // Takes the groups at dx and dx + 4 together while the second still starts within r; r =
        // 5, rr = 8 gives blocks at -8 and 0 and no tail, the same groups -8, -4, 0, 4 as the SSE
        // loop.
        for (; dx + 4 <= l.r; dx += 8)
            _mm256_storeu_ps(row + dx, _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(row + dx), keep), add));
        // One group of four is left when its start is still within r: r = 4, rr = 4 gives a block
        // at -4 and then a tail group at 4.
        if (dx <= l.r)
            _mm_storeu_ps(row + dx, _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(row + dx), _mm256_castps256_ps128(keep)),
                                               _mm256_castps256_ps128(add)));
    }
}

void reload_row(ReLoadRows const& l, int dy)
{
    if (l.avx2) {
        reload_row_avx2(l, dy);
        return;
    }
    __m128 const keep = _mm_set1_ps(l.keep);
    for (int c = 0; c < 3; ++c) {
        __m128 const add = _mm_set1_ps(l.add[c]);
        float* const row = l.colour[c] + dab_index(0, dy);
        // Four at a time from -rr while the group starts at or before r, so the last group can
        // reach r + 3.
        for (int dx = -l.rr; dx <= l.r; dx += 4)
            _mm_storeu_ps(row + dx, _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(row + dx), keep), add));
    }
}
} // namespace

void BrushOsmelPaintEngineSimdMP::DrawPass2(int, int, ColorAucPremultiplied color, MousePosBuffer const&,
                                            float radius, bool, float mixRatio, float pickRatio, float, float, float,
                                            float)
{
    if (BoundMidRatio() < 0.0f)
        return;
    float* const colour[3] = {mpColorR.get(), mpColorG.get(), mpColorB.get()};
    ReLoadRows l;
    if (!set_up_reload(l, colour, color, radius, mixRatio, pickRatio))
        return;
    for (int dy = -l.r; dy <= l.r; ++dy)
        reload_row(l, dy);
}

namespace {
// Read-only grid planes of the canvas and the writable dab-indexed colour planes of the pick-up.
struct PickUpPlanes
{
    float const* densA;
    float const* midA;
    float const* dens[3];
    float const* mid[3];
    float* colour[3];
};

// One cell of the pick-up, in the order the four-cell path keeps.
inline void pick_up_cell(PickUpPlanes const& p, int64_t i, int o, float midRatio, float mixRatio)
{
    // wD comes from the density alpha and wM from the mid alpha scaled by midRatio. The 1e-6 keeps
    // an empty cell from dividing by zero; there picked is 0 and keep is about 1, so the colour
    // barely moves. With mixRatio 0.5 and we >= 1, keep is 0.5.
    float const wM = midRatio * lut(p.midA[i]);
    float const wD = lut(p.densA[i]);
    float const w = wM + wD;
    float const we = w + 0.000001f;
    float const lim = we < 1.0f ? we : 1.0f;
    float const keep = mixRatio + (1.0f - mixRatio) * (1.0f - lim);
    for (int c = 0; c < 3; ++c) {
        float const picked = (p.mid[c][i] * wM + p.dens[c][i] * wD) / we;
        p.colour[c][o] = p.colour[c][o] * keep + picked * (1.0f - keep);
    }
}

// The pick-up for blocks of eight cells from `cx` on that end by `x1`; returns the first cell left.
HALVANE_AVX2 int pick_up_row_avx2(PickUpPlanes const& p, int64_t row, int o0, int cx, int x1, float midRatio,
                                  float mixRatio)
{
    __m256 const vMid = _mm256_set1_ps(midRatio), vMix = _mm256_set1_ps(mixRatio);
    __m256 const vMix1 = _mm256_set1_ps(1.0f - mixRatio), one = _mm256_set1_ps(1.0f);
    __m256 const eps = _mm256_set1_ps(0.000001f);
    for (; cx + 7 <= x1; cx += 8) {
        int64_t const i = row + cx;
        int const o = o0 + cx;
        // Same formula as pick_up_cell, with lut8 in place of per-cell lut and min in place of the
        // we < 1 test.
        __m256 const wM = _mm256_mul_ps(vMid, lut8(_mm256_loadu_ps(p.midA + i)));
        __m256 const wD = lut8(_mm256_loadu_ps(p.densA + i));
        __m256 const we = _mm256_add_ps(_mm256_add_ps(wM, wD), eps);
        __m256 const lim = _mm256_min_ps(we, one);
        __m256 const keep = _mm256_add_ps(vMix, _mm256_mul_ps(vMix1, _mm256_sub_ps(one, lim)));
        __m256 const take = _mm256_sub_ps(one, keep);
        for (int c = 0; c < 3; ++c) {
            __m256 const picked = _mm256_div_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(p.mid[c] + i), wM),
                                                              _mm256_mul_ps(_mm256_loadu_ps(p.dens[c] + i), wD)),
                                                we);
            float* col = p.colour[c] + o;
            _mm256_storeu_ps(col, _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(col), keep), _mm256_mul_ps(picked, take)));
        }
    }
    return cx;
}

// The pick-up over the dab's box, row by row.
struct PickUpRows
{
    PickUpPlanes p;
    float midRatio, mixRatio;
    int x, y, gw;
    int first; // the first column offset rounded towards the centre to a multiple of four
    int x1;
    bool avx2;
};

bool set_up_pick_up(PickUpRows& u, FluidEngine* e, float* const colour[3], int x, int y, float radius,
                    float mixRatio, float midRatio)
{
    // Skipped when mixRatio is 1 or more, or NaN; at exactly 1 keep is 1 and nothing would change.
    if (!(mixRatio < 1.0f))
        return false;
    BoundingBox<int> const box = dab_box(e, x, y, int(radius));
    if (box.x0 > box.x1 || box.y0 > box.y1)
        return false;
    PickUpPlanes& p = u.p;
    p.densA = fplane(e, Plane::LayerDensA, 0);
    p.midA = fplane(e, Plane::LayerMidA, 0);
    p.dens[0] = fplane(e, Plane::LayerDensR, 0);
    p.dens[1] = fplane(e, Plane::LayerDensG, 0);
    p.dens[2] = fplane(e, Plane::LayerDensB, 0);
    p.mid[0] = fplane(e, Plane::LayerMidR, 0);
    p.mid[1] = fplane(e, Plane::LayerMidG, 0);
    p.mid[2] = fplane(e, Plane::LayerMidB, 0);
    for (int c = 0; c < 3; ++c)
        p.colour[c] = colour[c];
    // Without mBrushFlag the mid layer gets weight 0 in the pick-up.
    u.midRatio = e->mpParams->mBrushFlag ? midRatio : 0.0f;
    u.mixRatio = mixRatio;
    u.x = x;
    u.y = y;
    u.gw = e->mGridWidth;
    // Integer division rounds toward zero, so the start moves toward the centre: x = 100 and x0 =
    // 93 give -7 / 4 * 4 = -4 and first = 96.
    u.first = x + (box.x0 - x) / 4 * 4;
    u.x1 = box.x1;
    u.avx2 = FluidEngineSimdMP::GetSimdPath() == FluidEngineSimdMP::SIMD_AVX2;
    return true;
}

void pick_up_row(PickUpRows const& u, int cy)
{
    PickUpPlanes const& p = u.p;
    int64_t const row = int64_t(cy) * u.gw;
    // o0 + cx is the dab offset of grid column cx on this row.
    int const o0 = dab_index(-u.x, cy - u.y);
    __m128 const vMid = _mm_set1_ps(u.midRatio);
    __m128 const vMix = _mm_set1_ps(u.mixRatio);
    __m128 const vMix1 = _mm_set1_ps(1.0f - u.mixRatio);
    __m128 const one = _mm_set1_ps(1.0f);
    __m128 const eps = _mm_set1_ps(0.000001f);
    int cx = u.first;
    // AVX2 takes blocks of eight, SSE blocks of four from where it stopped, and pick_up_cell the
    // last cells up to x1 inclusive.
    if (u.avx2)
        cx = pick_up_row_avx2(p, row, o0, cx, u.x1, u.midRatio, u.mixRatio);
    for (; cx + 3 <= u.x1; cx += 4) {
        int64_t const i = row + cx;
        int const o = o0 + cx;
        // The table lookups of four cells gathered into one vector.
        alignas(16) float lm[4], ld[4];
        for (int k = 0; k < 4; ++k) {
            lm[k] = lut(p.midA[i + k]);
            ld[k] = lut(p.densA[i + k]);
        }
        __m128 const wM = _mm_mul_ps(vMid, _mm_load_ps(lm));
        __m128 const wD = _mm_load_ps(ld);
        __m128 const we = _mm_add_ps(_mm_add_ps(wM, wD), eps);
        // we < 1 ? we : 1, as the scalar rule.
        __m128 const lim = _mm_min_ps(we, one);
        __m128 const keep = _mm_add_ps(vMix, _mm_mul_ps(vMix1, _mm_sub_ps(one, lim)));
        __m128 const take = _mm_sub_ps(one, keep);
        for (int c = 0; c < 3; ++c) {
            __m128 const picked = _mm_div_ps(
                _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(p.mid[c] + i), wM), _mm_mul_ps(_mm_loadu_ps(p.dens[c] + i), wD)),
                we);
            float* col = p.colour[c] + o;
            _mm_storeu_ps(col, _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(col), keep), _mm_mul_ps(picked, take)));
        }
    }
    for (; cx <= u.x1; ++cx)
        pick_up_cell(p, row + cx, o0 + cx, u.midRatio, u.mixRatio);
}
} // namespace

void BrushOsmelPaintEngineSimdMP::DrawPass3(int x, int y, ColorAucPremultiplied, MousePosBuffer const&, float radius,
                                            bool, float mixRatio, float, float, float, float, float)
{
    float const midRatio = BoundMidRatio();
    if (midRatio < 0.0f)
        return;
    float* const colour[3] = {mpColorR.get(), mpColorG.get(), mpColorB.get()};
    PickUpRows u;
    if (!set_up_pick_up(u, mpFluidEngine, colour, x, y, radius, mixRatio, midRatio))
        return;
    BoundingBox<int> const box = dab_box(mpFluidEngine, x, y, int(radius));
    int const rows = box.y1 - box.y0 + 1;
#pragma omp parallel for schedule(static)
    // Each row writes only its own row of the colour planes and reads only canvas planes, so rows
    // run on separate threads without shared writes.
    for (int row = 0; row < rows; ++row)
        pick_up_row(u, box.y0 + row);
}

namespace {
// The deposit over the dab's box, row by row.
struct DepositRows
{
    DepositRow d;
    FluidParams const* fp;
    int x, y, gw;
    int first; // the first column rounded down to a multiple of four in grid cells
    int x1;
    bool avx2;
};

bool set_up_deposit(DepositRows& u, FluidEngine* e, float const* stamp, float const* const colour[3], int x, int y,
                    float radius, float opacity, float addWater)
{
    BoundingBox<int> const box = dab_box(e, x, y, int(radius));
    if (box.x0 > box.x1 || box.y0 > box.y1)
        return false;
    FluidParams const* fp = e->mpParams;
    DepositRow& d = u.d;
    d.stamp = stamp;
    d.mass = fplane(e, Plane::LayerMass, 2);
    d.flow = fplane(e, Plane::LayerFlow, 2);
    d.densA = fplane(e, Plane::LayerDensA, 2);
    d.midA = fplane(e, Plane::LayerMidA, 2);
    d.dens[0] = fplane(e, Plane::LayerDensR, 2);
    d.dens[1] = fplane(e, Plane::LayerDensG, 2);
    d.dens[2] = fplane(e, Plane::LayerDensB, 2);
    d.mid[0] = fplane(e, Plane::LayerMidR, 2);
    d.mid[1] = fplane(e, Plane::LayerMidG, 2);
    d.mid[2] = fplane(e, Plane::LayerMidB, 2);
    for (int c = 0; c < 3; ++c)
        d.plane[c] = colour[c];
    d.paper = fplane(e, Plane::LayerPaper, 0);
    d.change = iplane(e, Plane::LayerChangeMap, 1);
    // The threshold paper_term uses, scaled once here for every row.
    d.plaster = fp->plasterLimit * 0.1f;
    d.structToBrush = fp->structToBrush;
    d.opacity = opacity;
    d.addWater = addWater;
    d.massMax = fp->massMax;
    d.heightScale = fp->mPaperHeightScale;
    d.heightOffset = fp->mPaperHeightOffset;
    d.boxX0 = box.x0;
    u.fp = fp;
    u.x = x;
    u.y = y;
    u.gw = e->mGridWidth;
    // The canvas starts on a multiple of four.
    u.first = std::max(box.x0 / 4 * 4, e->mBorderLeft);
    u.x1 = box.x1;
    u.avx2 = FluidEngineSimdMP::GetSimdPath() == FluidEngineSimdMP::SIMD_AVX2;
    return true;
}

void deposit_row(DepositRows const& u, int cy)
{
    DepositRow const& d = u.d;
    FluidParams const* fp = u.fp;
    float const opacity = d.opacity, addWater = d.addWater;
    int64_t const row = int64_t(cy) * u.gw;
    int const o0 = dab_index(-u.x, cy - u.y);
    // AVX2 handles blocks of eight from `first` and returns where it stopped; the scalar loop
    // finishes through x1.
    int const cx0 = u.avx2 ? deposit_row_avx2(d, row, o0, u.first, u.x1) : u.first;
    for (int cx = cx0; cx <= u.x1; ++cx) {
        int64_t const i = row + cx;
        int const o = o0 + cx;
        // Marked even where nothing lands, as the block path does.
        d.change[i] = 1;
        // The columns the row start is rounded back over lie outside the dab, where the
        // prerender engine rendered nothing for this dab: no paint lands there.
        float const s = cx < d.boxX0 ? 0.0f : d.stamp[o];
        float const term = paper_term(fp, d.paper[i], d.midA[i], d.densA[i]);
        float const ev = s - term * fp->structToBrush;
        float const b = ev > 0.0f ? std::min(ev, 1.0f) * opacity : 0.0f;
        // A cell goes to the density layer when it already holds density alpha or the brush adds
        // water, else to the mid layer.
        if (d.densA[i] > 0.0f || addWater > 0.0f) {
            if (!(ev > 0.0f && b > 0.0f))
                continue;
            if (d.densA[i] > 0.0f) {
                // l reads the alpha before the increment: lut 0.6 with b = 0.5 gives l = 0.3, and
                // the colour becomes (brush * 0.5 + old * 0.3) / 0.8.
                float const l = lut(d.densA[i]) * (1.0f - b);
                d.densA[i] += inverse(b);
                for (int c = 0; c < 3; ++c)
                    d.dens[c][i] = (d.plane[c][o] * b + d.dens[c][i] * l) / (l + b);
            } else {
                // An empty cell takes the brush colour and the alpha for opacity b.
                d.densA[i] = inverse(b);
                for (int c = 0; c < 3; ++c)
                    d.dens[c][i] = d.plane[c][o];
            }
            // Mass gains stamp * addWater, capped at massMax; with no water it is only re-capped.
            d.mass[i] = std::min(d.mass[i] + s * addWater, fp->massMax);
            if (addWater > 0.0f) {
                // Mass 10 and term 0.5 give q = 1 + 1 - 0.1 = 1.9, so flow 0 rises to trunc(1.9) =
                // 1. Then negative flow becomes 0, flow of 2 or more becomes 1, and flow below the
                // paper height is raised to its truncation.
                double const q = double(d.mass[i]) * 0.1 + 1.0 - 0.2 * double(term);
                float f = d.flow[i];
                if (q > double(f))
                    f = float(std::trunc(q));
                if (f < 0.0f)
                    f = 0.0f;
                else if (f >= 2.0f)
                    f = 1.0f;
                float const h = term * fp->mPaperHeightScale + fp->mPaperHeightOffset;
                if (f < h)
                    f = trunc_flow(h);
                d.flow[i] = f;
            }
        } else if (b > 0.0f) {
            // Only where paint lands: a mid alpha below one step has no opacity to mix with.
            if (d.midA[i] > 0.0f) {
                float const l = lut(d.midA[i]) * (1.0f - b);
                d.midA[i] += inverse(b);
                for (int c = 0; c < 3; ++c)
                    d.mid[c][i] = (d.plane[c][o] * b + d.mid[c][i] * l) / (l + b);
            } else {
                d.midA[i] = inverse(b);
                for (int c = 0; c < 3; ++c)
                    d.mid[c][i] = d.plane[c][o];
            }
        }
    }
}
} // namespace

void BrushOsmelPaintEngineSimdMP::DrawPass4(int x, int y, ColorAucPremultiplied, MousePosBuffer const&, float radius,
                                            bool, float, float, float opacity, float addWater, float, float)
{
    if (BoundMidRatio() < 0.0f)
        return;
    float const* const colour[3] = {mpColorR.get(), mpColorG.get(), mpColorB.get()};
    DepositRows u;
    if (!set_up_deposit(u, mpFluidEngine, mpPrerendEngine->GetAmountPlane(), colour, x, y, radius, opacity, addWater))
        return;
    BoundingBox<int> const box = dab_box(mpFluidEngine, x, y, int(radius));
    int const rows = box.y1 - box.y0 + 1;
#pragma omp parallel for schedule(static)
    // deposit_row touches only grid cells and dab offsets of its own row, so rows are split across
    // threads.
    for (int row = 0; row < rows; ++row)
        deposit_row(u, box.y0 + row);
}

void BrushOsmelPaintEngineSimdMP::Draw(int x, int y, ColorAucPremultiplied color, MousePosBuffer const& path,
                                       float radius, bool firstDab, float mixRatio, float pickRatio, float opacity,
                                       float addWater, float force, float spread)
{
    float const midRatio = BoundMidRatio();
    if (midRatio < 0.0f)
        return;
    // The first-dab fill runs alone before the parallel loop, since the re-load rows read the
    // colour planes it fills.
    DrawPass1(x, y, color, path, radius, firstDab, mixRatio, pickRatio, opacity, addWater, force, spread);
    // Re-load, pick-up and deposit one row after the other while the row's cells are in the cache:
    // each cell's values pass through the three rules in their order, and no rule reads another cell.
    float* const colour[3] = {mpColorR.get(), mpColorG.get(), mpColorB.get()};
    ReLoadRows reloadRows;
    PickUpRows pickUpRows;
    DepositRows depositRows;
    // Each set-up says whether its stage runs: re-load needs pickRatio > 0 and mixRatio < 1,
    // pick-up needs mixRatio < 1 and a non-empty box, and deposit needs a non-empty box.
    bool const reload = set_up_reload(reloadRows, colour, color, radius, mixRatio, pickRatio);
    bool const pickUp = set_up_pick_up(pickUpRows, mpFluidEngine, colour, x, y, radius, mixRatio, midRatio);
    bool const deposit =
        set_up_deposit(depositRows, mpFluidEngine, mpPrerendEngine->GetAmountPlane(), colour, x, y, radius, opacity, addWater);
    BoundingBox<int> const rowsBox = dab_box(mpFluidEngine, x, y, int(radius));
    int const r = int(radius);
    // The re-load covers every row of the dab, the other two the box's rows (all of them dab rows).
    int const top = reload ? -r : rowsBox.y0 - y;
    int const rows = reload ? 2 * r + 1 : (deposit ? rowsBox.y1 - rowsBox.y0 + 1 : 0);
#pragma omp parallel for schedule(static)
    for (int k = 0; k < rows; ++k) {
        int const dy = top + k;
        if (reload)
            reload_row(reloadRows, dy);
        int const cy = y + dy;
        // Within a row, re-load comes first, then pick-up, then deposit, since the deposit lays
        // down the colour planes the two before it have just changed.
        if (deposit && cy >= rowsBox.y0 && cy <= rowsBox.y1) {
            if (pickUp)
                pick_up_row(pickUpRows, cy);
            deposit_row(depositRows, cy);
        }
    }
    // The velocity stage runs only when force or spread is non-zero.
    if (force == 0.0f && spread == 0.0f)
        return;
    FluidEngine* e = mpFluidEngine;
    float const* stamp = mpPrerendEngine->GetAmountPlane();
    float* u = fplane(e, Plane::LayerU, 2);
    float* v = fplane(e, Plane::LayerV, 2);
    int* change = iplane(e, Plane::LayerChangeMap, 1);
    int const bx = e->mBorderLeft;
    int const by = e->mBorderTop;
    // Stroke direction from path[2] to path[3], each offset by the border and truncated before
    // subtracting: bx = 8 with x going from 3.6 to 5.2 gives 13 - 11 = 2.
    int const ex = int(float(bx) + path[3].x) - int(float(bx) + path[2].x);
    int const ey = int(float(by) + path[3].y) - int(float(by) + path[2].y);
    float const len = std::max(std::sqrt(float(ex * ex + ey * ey)), 0.00001f);
    int const gw = e->mGridWidth;
    BoundingBox<int> const box = dab_box(e, x, y, int(radius));
    for (int cy = box.y0; cy <= box.y1; ++cy)
        for (int cx = box.x0; cx <= box.x1; ++cx) {
            int const dx = cx - x;
            int const dy = cy - y;
            // Covers the whole square box, but only cells with a positive stamp are pushed and
            // marked.
            if (!(stamp[dab_index(dx, dy)] > 0.0f))
                continue;
            int64_t const i = int64_t(cy) * gw + cx;
            change[i] = 1;
            // The centre cell has dx = dy = 0 and gets no spread push, since 0 divided by the
            // floored distance is 0.
            float const dist = std::max(std::sqrt(float(dx * dx + dy * dy)), 0.00001f);
            // Spread pushes outward from the centre and force along the stroke: at offset (3, 4)
            // dist is 5, so u gains 0.6 * spread and v 0.8 * spread, plus the unit stroke
            // direction times force.
            u[i] += float(dx) / dist * spread + float(ex) / len * force;
            v[i] += float(dy) / dist * spread + float(ey) / len * force;
        }
}
