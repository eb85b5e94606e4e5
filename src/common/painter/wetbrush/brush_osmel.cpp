/*
 * Implements the wet-media brush. On each pointer update it smooths the new point into a
 * four-point history and fits a centripetal Catmull-Rom curve through it. It then samples the
 * middle segment at about ten points per unit of arc length, and at each dab spacing renders a dab
 * in the prerender engine and accumulates it into the amount and water planes. After a
 * tool-dependent number of grouped dabs it runs one engine step at the dab position. The stroke
 * level, kept in two statics between updates, ramps along the segment from the previous level to
 * the new one. Touched regions go into the image's dirty rectangle and the engine's render box.
 */
#include "common/painter/wetbrush/brush_osmel.h"

#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/base/geometry.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_string.h"
#include "common/painter/base/random.h"
#include "common/painter/base/scoped_guard.h"
#include "common/painter/core/mouse.h"
#include "common/painter/fluid/fluid_engine.h"
#include "common/painter/fluid/fluid_params.h"
#include "common/painter/image/palette.h"
#include "common/painter/image/qcolor_conversions.h"
#include "common/painter/wetbrush/brush_osmel_prerend_engine.h"

#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>

// Shared by every brush instance: the level and the chord length of the previous update, reset at
// the first step of each stroke.
float BrushOsmel::sLastLevel = 0.0f;
float BrushOsmel::sLastSegment = 0.0f;
// Gives the static constexpr array the storage that the indexing in IncreaseSize and DecreaseSize
// needs.
constexpr int BrushOsmel::kSizeSteps[26];

namespace {
// 0 for v <= 0, else v limited to m.
float clamp_level(double v, float m)
{
    if (v <= 0.0)
        return 0.0f;
    return std::min(float(v), m);
}

float distance(float x0, float y0, float x1, float y1)
{
    float const dx = x1 - x0;
    float const dy = y1 - y0;
    return std::sqrt(dx * dx + dy * dy);
}
} // namespace

BrushOsmel::BrushOsmel(ToolId::Enum id, Mouse const* mouse, int width, int height, Palette* palette)
    : Brush(id, mouse, width, height)
    , mpContext(palette)
    , mpPoints(std::make_unique<MousePosBuffer>())
    , mpTexturePathParameter(std::make_unique<ParameterString>(&mTexturePath, 0, "BrushOsmel::TEXTURE_PATH", ""))
{}

BrushOsmel::~BrushOsmel() = default;

// Only forwards the path to the prerender engine; with no engine bound the call does nothing.
void BrushOsmel::SetTexturePath(QString const& path)
{
    if (mpPrerendEngine)
        mpPrerendEngine->LoadTexture(path);
}

// Without a palette the default-constructed colour is returned.
ColorAucPremultiplied BrushOsmel::GetPaintColor() const
{
    ColorAucPremultiplied c;
    if (mpContext)
        c = mpContext->mBasicColor.load();
    return c;
}

void BrushOsmel::BeginStrokeInternal(AffineTransformMapper const& toCanvas)
{
    mFirstStep = true;
    mFirstDab = true;
    mStopWhenIdle = false;
    if (mpPrerendEngine) {
        // Each prerender offset is r * 0.0030517578 - 50 truncated, so r of 0 gives -50.
        int const r1 = rand15();
        int const r2 = rand15();
        mpPrerendEngine->mOffsetY = int(double(r1) * 0.0030517578 - 50.0);
        mpPrerendEngine->mOffsetX = int(double(r2) * 0.0030517578 - 50.0);
    }
    if (mpFluidEngine) {
        // The offsets are seeded with the grid size and 1, so the first min and max in
        // AccumulateDab replace them.
        mpFluidEngine->mDabOffsets[0] = mpFluidEngine->mWidth;
        mpFluidEngine->mDabOffsets[1] = 1;
        mpFluidEngine->mDabOffsets[2] = mpFluidEngine->mHeight;
        mpFluidEngine->mDabOffsets[3] = 1;
        mStrokeDistance = 0.0f;
    }
    mSkippedDabs = 0;
    mDabCount = 0;
    // The history is filled with the current point, so the first curve has zero length.
    mpPoints->Fill(toCanvas.Map(mpMouse->mX, mpMouse->mY));
    ApplyParameters();
}

void BrushOsmel::UpdateInternal(AffineTransformMapper const& toCanvas)
{
    FluidEngine* engine = mpFluidEngine;
    int const gridW = engine ? engine->mWidth : 0;
    int const gridH = engine ? engine->mHeight : 0;
    UpdateParameterTargets();

    // Without movement an update goes on only while the pointer is still at its press position, so
    // a click without a drag can lay paint. In tail mode a resting pointer ends drawing here.
    if (!mpMouse->mMoved) {
        if (mStopWhenIdle)
            mDrawing = false;
        if (!(mpMouse->mX == mpMouse->mPressX && mpMouse->mY == mpMouse->mPressY))
            return;
    }
    Coord2d<float> const mapped = toCanvas.Map(mpMouse->mX, mpMouse->mY);
    Coord2d<float> const q = mpPoints->Newest();
    // The new point is a 2:1 blend of the mapped pointer and the previous history point, which
    // damps jitter; for example, pointer at 30 after 0 gives 20.
    mpPoints->Push(Coord2d<float>((2.0f * mapped.x + q.x) * 0.33333334f, (2.0f * mapped.y + q.y) * 0.33333334f));
    if (!IsDrawing() || !engine || !mpPrerendEngine)
        return;

    bool const firstStep = mFirstStep;
    if (firstStep) {
        mLastPointX = int(mpMouse->mPrevX);
        mLastPointY = int(mpMouse->mPrevY);
    }
    // Clears mFirstStep on every exit from here on, so the first-step branches run once for each
    // update that gets this far.
    ScopedGuard clearFirst([this] { mFirstStep = false; });

    // Starts inverted, with its minimum at the far corner and its maximum at 0, so the first Add
    // sets it; if no dab is placed it stays empty.
    mDirtyBox = BoundingBox<int>(mWidth - 1, mHeight - 1, 0, 0);
    float const bx = float(engine->mBorderLeft);
    float const by = float(engine->mBorderTop);
    Coord2d<float> P[4];
    // The history is shifted by the engine's border, so curve samples are in grid coordinates; the
    // dirty box later subtracts the border again.
    for (int i = 0; i < 4; ++i)
        P[i] = Coord2d<float>((*mpPoints)[i].x + bx, (*mpPoints)[i].y + by);
    float const L = distance(P[2].x, P[2].y, P[3].x, P[3].y);

    // The stroke level.
    if (firstStep) {
        sLastLevel = 0.0f;
        sLastSegment = 0.0f;
    }
    // With pen pressure the level is six times the pressure, ramping from the previous event's
    // pressure. Without it, the level moves by half a unit per update toward K = 11 - min((last
    // segment + last level) / 2, 8), so fast strokes settle lower. For example, level 2 and
    // segment 10 give K = 5, and since 2 < 4 the level becomes 2.5. In tail mode the level falls
    // as (h - 0.5) * 0.8, and to 0 once the chord is under one pixel.
    float H;
    if (mPressureReceived) {
        H = 6.0f * mPressure;
        sLastLevel = firstStep ? H : 6.0f * mPrevPressure;
        if (mStopWhenIdle)
            mDrawing = false;
    } else {
        float const h = sLastLevel;
        if (mStopWhenIdle) {
            H = L < 1.0f ? 0.0f : (h - 0.5f) * 0.8f;
        } else {
            float const K = 11.0f - std::min((sLastSegment + h) * 0.5f, 8.0f);
            H = K;
            if (h < K - 1.0f)
                H = h + 0.5f;
            if (h > H + 1.0f)
                H = h - 0.5f;
        }
        if (H <= 0.0f)
            mDrawing = false;
        // A first step without movement, such as a click, uses a fixed level of 3 as both start
        // and target.
        if (firstStep && !mpMouse->mMoved) {
            H = 3.0f;
            sLastLevel = 3.0f;
        }
    }
    float const hPrev = sLastLevel;

    // Spacing and the group limit.
    int const tool = int(GetToolId());
    FluidParams* params = engine->mpParams;
    // Defaults are spacing 1 and one dab per engine step; tools 9 to 13 override them.
    // lowerLimited keeps the spacing between 0.2 and its cap, so size 30 gives spacing 3 for tool
    // 12 but 2 for tool 11.
    mDabSpacing = 1.0f;
    params->paintStepMax = 1;
    auto lowerLimited = [](float v, float hi) {
        if (double(v) < 0.2)
            v = 0.2f;
        return std::min(v, hi);
    };
    switch (tool) {
    case 9:
    case 10:
        mDabSpacing = 0.2f;
        params->paintStepMax = mSize > 5.0f ? 10 : 1;
        break;
    case 11: mDabSpacing = lowerLimited(0.1f * mSize, 2.0f); break;
    case 12:
        mDabSpacing = lowerLimited(0.1f * mSize, 100.0f);
        if (mSize > 5.0f)
            params->paintStepMax = 10;
        break;
    case 13:
        mDabSpacing = lowerLimited(0.1f * mSize, 100.0f);
        params->paintStepMax = mSize > 5.0f ? 6 : 1;
        break;
    default: break;
    }
    int const stepMax = params->paintStepMax;
    engine->mStrokeBox = BoundingBox<int>(gridW, gridH, 1, 1);

    CubicPoly2D curve;
    curve.InitCentripetalCatmullRom(P[0], P[1], P[2], P[3]);
    // A is the arc of the P1-P2 segment, taken as two chords through the curve's midpoint. S is
    // the number of dabs that fit, for example A 12 at spacing 3 gives 4.
    Coord2d<float> const M(curve.x.Eval(0.5f), curve.y.Eval(0.5f));
    float const A = distance(P[1].x, P[1].y, M.x, M.y) + distance(M.x, M.y, P[2].x, P[2].y);
    int const S = A == 0.0f ? 0 : int(A / mDabSpacing);
    // A zero-length first step primes the distance to one full spacing, so its single sample
    // places a dab.
    if (A == 0.0f && firstStep)
        mStrokeDistance = mDabSpacing;

    // These tools render a fixed shape once per stroke; tools 7, 8, 9, 14, 15 and 16 instead
    // re-render it every fourth dab during the walk.
    if (firstStep) {
        switch (tool) {
        case 17:
        case 18:
        case 19:
            mpPrerendEngine->RenderShape(mSize, 1.5f);
            mpPrerendEngine->RenderPlainDab(mSize, 1.0f);
            break;
        case 10: mpPrerendEngine->RenderShape(mSize, 1.0f); break;
        case 11: mpPrerendEngine->RenderShape(mSize, 1.5f); break;
        case 12: mpPrerendEngine->RenderShape(mSize, 2.0f); break;
        case 13: mpPrerendEngine->RenderShape(mSize, 0.0f); break;
        default: break;
        }
    }

    // G is how many dabs gather in the planes before one engine step: up to paintStepMax for tools
    // 7 to 13 and up to 4 for tool 16, never more than S. Other tools step on every dab.
    int G = 0;
    if (tool >= 7 && tool <= 13)
        G = std::min(S, stepMax);
    else if (tool == 16)
        G = std::min(S, 4);

    // N of zero gives a single sample at t = 0.
    float const N = std::max(10.0f * A - 1.0f, 0.0f);
    double const pressure = 0.5 * double(mPaintPressure);
    for (int i = 0; float(i) <= N; ++i) {
        float const t = N == 0.0f ? 0.0f : float(i) / N;
        mSampleX = curve.x.Eval(t);
        mSampleY = curve.y.Eval(t);
        float d;
        if (i == 0 && firstStep) {
            mLastSampleX = mSampleX;
            mLastSampleY = mSampleY;
            d = 0.0f;
        } else {
            d = distance(mLastSampleX, mLastSampleY, mSampleX, mSampleY);
        }
        mStrokeDistance += d;
        // One dab per spacing of travelled distance, with the remainder carried to the next sample
        // and the next update; for example, spacing 2 and distance 2.3 leave 0.3.
        if (mStrokeDistance >= mDabSpacing) {
            mStrokeDistance -= mDabSpacing;
            // The level is interpolated from hPrev to H by the sample's t.
            float const Ht = hPrev + (H - hPrev) * t;
            int const c = mDabCount;
            switch (tool) {
            case 7:
            case 8:
            case 14:
            case 15:
            case 16:
                // The counter starts at 0, so the first dab renders both the shape and the dab
                // image.
                if (c % 4 == 0)
                    mpPrerendEngine->RenderShape(mSize, clamp_level(0.5f * Ht, 3.0f));
                if (c % 2 == 0)
                    mpPrerendEngine->RenderTexturedDab(mSize, clamp_level(pressure * double(Ht), 3.0f), tool);
                break;
            case 9:
                if (c % 4 == 0)
                    mpPrerendEngine->RenderShape(mSize, clamp_level(0.5f * Ht, 3.0f));
                if (c % 2 == 0)
                    mpPrerendEngine->RenderPlainDab(mSize, clamp_level(pressure * double(Ht), 3.0f));
                break;
            case 10:
                if (c % 2 == 0)
                    mpPrerendEngine->RenderPlainDab(mSize, clamp_level(pressure * double(Ht), 1.0f));
                break;
            case 11:
                if (c % 2 == 0)
                    mpPrerendEngine->RenderTexturedDab(mSize, clamp_level(pressure * double(Ht), 3.0f), 11);
                break;
            case 12:
                if (c % 2 == 0)
                    mpPrerendEngine->RenderPlainDab(mSize, clamp_level(pressure * double(Ht), 2.0f));
                break;
            case 13:
                mpPrerendEngine->RenderTexturedDab(mSize, clamp_level(Ht * mPaintPressure * 0.5f, 2.0f), 13);
                break;
            default: break;
            }
            // Tools 7 to 13 accumulate in mode 2 (amount, water and flow) and tool 16 in mode 0
            // (amount only, composited); other tools use the sample itself as the dab centre.
            if (tool >= 7 && tool <= 13) {
                AccumulateDab(2, stepMax);
            } else if (tool == 16) {
                AccumulateDab(0, 4);
            } else {
                mDabCentreX = mSampleX;
                mDabCentreY = mSampleY;
            }
            // The first G dabs after each engine step are only accumulated; the next one triggers
            // ApplyEngineStep and restarts the count.
            if (mSkippedDabs < G) {
                ++mSkippedDabs;
            } else {
                if (mSize <= 5.0f) {
                    // Small dabs are dithered below half a pixel, so truncation does not bias them.
                    int const r = rand15();
                    int const r2 = rand15();
                    mDabX = int(mDabCentreX + float(r) * (1.0f / 65536.0f));
                    mDabY = int(mDabCentreY + float(r2) * (1.0f / 65536.0f));
                } else {
                    mDabX = int(mDabCentreX);
                    mDabY = int(mDabCentreY);
                }
                // On the first dab of the stroke the previous dab position equals the current one,
                // so the step sees no movement.
                if (mFirstDab) {
                    mLastDabX = mDabX;
                    mLastDabY = mDabY;
                }
                // The engine step reads mSampleX and mSampleY, so the integer dab position is put
                // there for the call. The true sample is then restored, so distance measuring
                // carries on from it.
                float const keepX = mSampleX;
                float const keepY = mSampleY;
                mSampleX = float(mDabX);
                mSampleY = float(mDabY);
                ApplyEngineStep();
                mSampleX = keepX;
                mSampleY = keepY;
                mLastDabX = mDabX;
                mLastDabY = mDabY;
                // The accumulated offsets give the group's reach around the dab. Both corners,
                // widened by one pixel and moved back from grid to canvas coordinates, go into the
                // dirty box. The offsets are then zeroed for the next group.
                int const* o = engine->mDabOffsets;
                int const ebx = engine->mBorderLeft;
                int const eby = engine->mBorderTop;
                mDirtyBox.Add(BoundingBox<int>(mDabX + o[0] - 1 - ebx, mDabY + o[2] - 1 - eby, mDabX + o[0] - 1 - ebx,
                                               mDabY + o[2] - 1 - eby));
                mDirtyBox.Add(BoundingBox<int>(mDabX + o[1] + 1 - ebx, mDabY + o[3] + 1 - eby, mDabX + o[1] + 1 - ebx,
                                               mDabY + o[3] + 1 - eby));
                std::fill(engine->mDabOffsets, engine->mDabOffsets + 4, 0);
                mSkippedDabs = 0;
                mFirstDab = false;
            }
            ++mDabCount;
        }
        mLastSampleX = mSampleX;
        mLastSampleY = mSampleY;
    }

    mLastPointX = int(P[3].x);
    mLastPointY = int(P[3].y);
    // Clipped to the canvas; if no dab was placed the box stays inverted and nothing is reported.
    BoundingBox<int> dirty = mDirtyBox;
    dirty.x0 = std::max(dirty.x0, 0);
    dirty.y0 = std::max(dirty.y0, 0);
    dirty.x1 = std::min(dirty.x1, mWidth - 1);
    dirty.y1 = std::min(dirty.y1, mHeight - 1);
    mDirtyBox = dirty;
    if (mpImage && !dirty.IsEmpty())
        mpImage->AddDirtyRect(dirty.x0, dirty.y0, dirty.x1, dirty.y1);
    // The render box only grows here, by the stroke box of this update.
    BoundingBox<int>& render = engine->mRenderBox;
    BoundingBox<int> const& stroke = engine->mStrokeBox;
    render.x0 = std::min(render.x0, stroke.x0);
    render.y0 = std::min(render.y0, stroke.y0);
    render.x1 = std::max(render.x1, stroke.x1);
    render.y1 = std::max(render.y1, stroke.y1);
    // Saved for the next update's level target and ramp.
    sLastSegment = L;
    sLastLevel = H;
}

// Adds the current dab to the prerender planes, placed relative to the centre of the group's first
// dab, and grows the engine's dab offsets to the group's reach.
void BrushOsmel::AccumulateDab(int mode, int groupSize)
{
    FluidEngine* e = mpFluidEngine;
    float const* dab = mpPrerendEngine->GetDabPlane();
    float* amount = mpPrerendEngine->GetAmountPlane();
    float* water = mpPrerendEngine->GetWaterPlane();
    // The SIMD prerender engine keeps neither a dab nor a water plane: its dab engines stamp with
    // the dab it renders itself, so only the dab's place and reach are kept here.
    if (!dab || !amount || (mode == 2 && !water)) {
        int const Z = int(mSize);
        int ox = 0;
        int oy = 0;
        if (mSkippedDabs == 0) {
            mDabCentreX = mSampleX;
            mDabCentreY = mSampleY;
        } else {
            ox = int(mDabCentreX) - int(mSampleX);
            oy = int(mDabCentreY) - int(mSampleY);
        }
        int* off = e->mDabOffsets;
        off[0] = std::min(off[0], -Z - ox);
        off[1] = std::max(off[1], Z - ox);
        off[2] = std::min(off[2], -Z - oy);
        off[3] = std::max(off[3], Z - oy);
        return;
    }
    auto const* densA = static_cast<float const*>(e->GetLayer(FluidEngine_LayerType::LayerDensA, 0));
    auto const* midA = static_cast<float const*>(e->GetLayer(FluidEngine_LayerType::LayerMidA, 0));
    auto const* paper = static_cast<float const*>(e->GetLayer(FluidEngine_LayerType::LayerPaper, 0));
    void* flow = e->GetLayer(FluidEngine_LayerType::LayerFlow, 2);
    // The SIMD engine keeps the paper's wetness as a fraction.
    bool const flowFloat = e->IsFlowFloat();
    FluidParams const* fp = e->mpParams;
    float const X = fp->structToBrush;
    float const Wl = fp->plasterPaintLimit;
    int const F = fp->flowMax;
    float const n = mode == 2 ? ReadAddWater() : 0.0f;

    int const Z = int(mSize);
    int const sx = int(mSampleX);
    int const sy = int(mSampleY);
    int ox = 0;
    int oy = 0;
    // A new group clears the square of radius R around the centre. R covers the dab plus the
    // distance the group can travel, capped by the plane's centre index; for example, size 10,
    // group 6 and spacing 1 give R = 17.
    if (mSkippedDabs == 0) {
        int const R = std::min(int(mSize) + int(float(groupSize) * mDabSpacing) + 1,
                               BrushOsmelPrerendEngine::kPlaneCentre + 1);
        for (int dy = -R; dy <= R; ++dy)
            for (int dx = -R; dx <= R; ++dx) {
                int const o = BrushOsmelPrerendEngine::Index(dx, dy);
                amount[o] = 0.0f;
                if (mode == 2)
                    water[o] = 0.0f;
            }
        mDabCentreX = mSampleX;
        mDabCentreY = mSampleY;
    } else {
        ox = int(mDabCentreX) - sx;
        oy = int(mDabCentreY) - sy;
    }
    // The reach grows by the dab radius around the dab's offset from the group centre; for
    // example, Z 10 with ox 3 extends the left reach to -13.
    int* off = e->mDabOffsets;
    off[0] = std::min(off[0], -Z - ox);
    off[1] = std::max(off[1], Z - ox);
    off[2] = std::min(off[2], -Z - oy);
    off[3] = std::max(off[3], Z - oy);

    int const tool = int(GetToolId());
    // Tool 11 lowers the density limit to three quarters; tool 10 keeps 15% of the paper structure
    // and tools 12 and 13 keep none. Tools 10 and 11 cap flow at 0, and tools 12 and 13 write no
    // flow.
    bool const pastel = tool == 11;
    float const Wt = pastel ? Wl * 0.75f : Wl;
    float const Xt = tool == 10 ? X * 0.15f : (tool == 12 || tool == 13) ? 0.0f : X;
    int const Ft = (tool == 10 || tool == 11) ? 0 : F;
    bool const flowWrite = !(tool == 12 || tool == 13);
    // Amount scales with opacity, and tool 7 under size 50 is boosted inversely to size, so size
    // 25 doubles it. Water scales with the square of the added water over the paint pressure; the
    // 0.01 keeps it finite at zero pressure.
    float gA = 0.25f * mOpacity;
    if (tool == 7 && mSize < 50.0f)
        gA = gA * 50.0f / mSize;
    float const gB = 2.0f * n * n / (mPaintPressure + 0.01f);
    int const gw = e->mGridWidth;
    int const gh = e->mGridHeight;

    // Walks the dab's square in grid cells: the dab is read at the cell's offset from the sample,
    // and the planes at that offset shifted to the group centre.
    for (int gy = sy - Z; gy <= sy + Z; ++gy)
        for (int gx = sx - Z; gx <= sx + Z; ++gx) {
            float const m = dab[BrushOsmelPrerendEngine::Index(gx - sx, gy - sy)];
            int const o = BrushOsmelPrerendEngine::Index(gx - sx - ox, gy - sy - oy);
            // Cells on row or column 0, or beyond the grid, count as outside: mode 0 then uses a
            // fixed -0.5 paper term, and mode 2 skips them.
            bool const inside = 0 < gx && gx < gw && 0 < gy && gy < gh;
            int64_t const i = int64_t(gy) * gw + gx;
            if (mode == 0) {
                float g = -0.5f;
                // Below the density limit the paper term follows the paper, otherwise it is -0.5.
                // The floored result is composited over the existing amount, so repeated dabs with
                // v under 1 approach 1.
                if (inside && Wl > densA[i] + midA[i])
                    g = paper[i] - 1.0f;
                float const v = std::max((g * X * 0.9f + m) * 0.2f, 0.0f);
                amount[o] = v + (1.0f - v) * amount[o];
            } else if (inside) {
                float const dens = densA[i] + midA[i];
                float w, k;
                if (Wt > dens) {
                    w = paper[i];
                    k = paper[i] - 1.0f;
                } else if (pastel) {
                    w = 0.3f * paper[i] + 0.35f;
                    k = w - 1.0f;
                } else {
                    w = 0.5f;
                    k = -0.5f;
                }
                // A non-positive contribution still leaves 0.4% of the dab value, and only a
                // positive one writes flow.
                float a = k * Xt + m;
                if (a <= 0.0f)
                    a = 0.004f * m;
                else if (flowWrite) {
                    // Flow is 510 * (1 - w) capped by the tool's maximum, so wetness 0.5 gives
                    // 255; an engine with float flow gets it converted.
                    int const f = std::min(Ft, int(510.0f * (1.0f - w)));
                    if (flowFloat)
                        static_cast<float*>(flow)[i] = FluidEngine::FlowToFloat(f);
                    else
                        static_cast<int*>(flow)[i] = f;
                }
                amount[o] += a * gA;
                water[o] += a * gB;
            }
        }
}

void BrushOsmel::PrerenderBrush()
{
    if (!mpPrerendEngine)
        return;
    mpPrerendEngine->RenderShape(mSize, mHardness);
    mpPrerendEngine->RenderTexturedDab(mSize, mPaintPressure, int(GetToolId()));
}

std::unique_ptr<Image> BrushOsmel::GetStampImage()
{
    // The side is 2 * size + 1, so size 10 gives 21. Cells at 2 * size or beyond are skipped, so
    // for whole sizes the last row and column stay white.
    int const side = int(2.0f * mSize + 1.0f);
    auto image = std::make_unique<Image>(side, side);
    image->Clear(Image::Color(255, 255, 255, 255));
    if (!mpPrerendEngine)
        return image;
    float* amount = mpPrerendEngine->GetAmountPlane();
    int const s = int(mSize);
    for (int j = 0; j < side && float(j) < 2.0f * mSize; ++j)
        for (int i = 0; i < side && float(i) < 2.0f * mSize; ++i) {
            auto const g = static_cast<unsigned char>(int(255.0f * amount[BrushOsmelPrerendEngine::Index(i - s, j - s)]));
            image->SetColor(i, j, Image::Color(g, g, g, 255));
        }
    // The amount plane is handed back once read.
    mpPrerendEngine->ReleaseAmountPlane(amount);
    return image;
}

void BrushOsmel::FinishStroke()
{
    Brush::FinishStroke();
    // Only strokes without pen pressure get a tail.
    if (!mPressureReceived && HasTail()) {
        // The stroke goes on as a tail until the pointer rests or the level runs out.
        mDrawing = true;
        mStopWhenIdle = true;
    }
}

void BrushOsmel::SetWacomPressure(float pressure)
{
    Brush::SetWacomPressure(pressure);
    // A pressure event before the first step starts drawing in tail mode, so drawing stops once
    // the pointer rests.
    if (mFirstStep && !IsDrawing()) {
        mDrawing = true;
        mStopWhenIdle = true;
    }
}

float BrushOsmel::GetCursorRadius(float scale) const
{
    // 0.9 of the size at the view scale, never under half a pixel.
    return float(std::max(0.9 * double(mSize) * double(scale), 0.5));
}

CursorOutline* BrushOsmel::GetCursorOutline(float x, float y, float scale)
{
    CursorOutline& out = mCursorOutline;
    out.mPoints.clear();
    out.mColors.clear();
    out.mCount = 0;
    out.mBox.Reset();
    float const r = GetCursorRadius(scale);
    float const pi = 3.14159265f;
    // From radius 4 up, consecutive points are π pixels of arc apart (2r points in all). Below
    // that the arc between points shrinks; for example, r 2 gives a step of 0.52π / 2 rad and 8
    // points.
    float const step = r <= 4.0f ? (0.24f * r + 0.04f) * pi / r : pi / r;
    for (int i = 0;; ++i) {
        float const a = float(i) * step;
        if (!(a < 6.2831855f))
            break;
        float const px = std::cos(a) * r + x;
        float const py = std::sin(a) * r + y;
        out.mPoints.emplace_back(px, py);
        out.mColors.insert(out.mColors.end(), {0, 0, 0, 255});
        ++out.mCount;
        out.mBox.Add(BoundingBox<int>(int(px), int(py), int(px), int(py)));
    }
    return &out;
}

QColor BrushOsmel::GetCursorColor(float x, float y, Image const* paper, Image::Color fallback)
{
    Image::Color c = fallback;
    // Samples the paper under the point, or uses the background off the paper or without one.
    if (paper && 0.0f < x && x < float(paper->GetWidth()) && 0.0f < y && y < float(paper->GetHeight()))
        c = paper->GetColor(int(x), int(y));
    QColor const straight = premultiplied_to_qcolor(c);
    int const mean = (straight.red() + straight.green() + straight.blue()) / 3;
    // Dark grounds get a white outline and light ones a black outline, with a linear ramp between;
    // for example, mean 171 gives 238 and mean 184 gives 17.
    int grey;
    if (mean <= 170)
        grey = 255;
    else if (mean > 184)
        grey = 0;
    else
        grey = 3145 - 17 * mean;
    return QColor(grey, grey, grey, 255);
}

BoundingBox<int> BrushOsmel::DrawCursor(QPainter* painter, float x, float y, AffineTransformMapper const& toView,
                                        Image const* paper, Image::Color background)
{
    CursorOutline const* outline = GetCursorOutline(x, y, toView.scaleX);
    if (!outline || outline->mCount == 0)
        return BoundingBox<int>();
    // Each point is joined to the next and the last back to the first, limited to the points
    // actually stored.
    int const count = std::min<int>(outline->mCount, int(outline->mPoints.size()));
    for (int i = 0; i < count; ++i) {
        Coord2d<float> const& p = outline->mPoints[size_t(i)];
        Coord2d<float> const& q = outline->mPoints[size_t((i + 1) % count)];
        QPen pen(GetCursorColor(p.x, p.y, paper, background));
        pen.setWidth(1);
        painter->setPen(pen);
        painter->drawLine(QPointF(p.x, p.y), QPointF(q.x, q.y));
    }
    return outline->mBox;
}

void BrushOsmel::IncreaseSize()
{
    ParameterFloat* size = GetSizeParameter();
    if (!size)
        return;
    // Moves to the first table entry at or above the current whole size, stepping past an exact
    // match. At 100 or more, or when no entry is at least v, the size becomes 100.
    int const v = int(size->GetValueIn());
    int pick = 100;
    if (v < 100)
        for (int i = 0; i < 26; ++i)
            if (kSizeSteps[i] >= v) {
                pick = kSizeSteps[i] == v && i + 1 < 26 ? kSizeSteps[i + 1] : kSizeSteps[i];
                break;
            }
    size->SetValueIn(float(pick));
}

void BrushOsmel::DecreaseSize()
{
    ParameterFloat* size = GetSizeParameter();
    if (!size)
        return;
    // Takes the last entry, in table order, that is below the current whole size; 1 when none is.
    int const v = int(size->GetValueIn());
    int pick = 1;
    for (int i = 0; i < 26; ++i)
        if (kSizeSteps[i] < v)
            pick = kSizeSteps[i];
    size->SetValueIn(float(pick));
}
