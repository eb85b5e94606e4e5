// The strand brush's render pass: one brush step's painting of every strand's motion.
#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/image/image_one_frame_velk.h"
#include "common/painter/image/palette.h"
#include "common/painter/strand/brush_velk.h"
#include "common/painter/strand/polygon_filler.h"
#include "common/painter/strand/svg_writer.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <omp.h>

namespace
{
using SIds = StringsParameterIds;

// Sub-pixel splat weights for a point at five-bit fractions (fx, fy): the bilinear shares of its
// 2 x 2 pixels, in units where a whole pixel is 32.
struct SplatTable
{
    // Each entry holds the top-left, top-right, bottom-left and bottom-right shares. Each share is
    // a product of two axis shares shifted right by 5, so the four add up to 32 at most. fx 8, fy
    // 0 gives 24, 8, 0, 0. fx 1, fy 1 gives 30, 0, 0, 0 after truncation.
    unsigned char w[32][32][4];
    SplatTable()
    {
        for (int fy = 0; fy < 32; ++fy) {
            for (int fx = 0; fx < 32; ++fx) {
                w[fy][fx][0] = (unsigned char)(((32 - fx) * (32 - fy)) >> 5);
                w[fy][fx][1] = (unsigned char)((fx * (32 - fy)) >> 5);
                w[fy][fx][2] = (unsigned char)(((32 - fx) * fy) >> 5);
                w[fy][fx][3] = (unsigned char)((fx * fy) >> 5);
            }
        }
    }
};
// Built once during static initialisation and only read afterwards, by every painting thread.
SplatTable const splat_table;

// A whole pixel's weight for a point plotted without anti-aliasing, matching a splat's total.
constexpr uint32_t POINT_WEIGHT = 32;

// Keeps fixed-point conversions inside int; a NaN lands on the far bound and is clipped there.
inline float clamp_coordinate(float v, float limit)
{
    if (!(v > -limit))
        return -limit;
    if (!(v < limit))
        return limit;
    return v;
}

// Uniform Catmull-Rom between p1 and p2. s = 0 gives p1 and s = 1 gives p2, while p0 and p3 only
// shape the tangents. The render pass passes states t-3, t-2, t-1 and t, so each step paints the
// motion from state t-2 to state t-1.
inline Coord2d<float> catmull_rom(Coord2d<float> const& p0, Coord2d<float> const& p1, Coord2d<float> const& p2,
                                  Coord2d<float> const& p3, float s)
{
    const float s2 = s * s;
    const float s3 = s2 * s;
    auto f = [s, s2, s3](float a, float b, float c, float d) {
        return 0.5f * (2.0f * b + (c - a) * s + (2.0f * a - 5.0f * b + 4.0f * c - d) * s2 +
                       (-a + 3.0f * b - 3.0f * c + d) * s3);
    };
    return Coord2d<float>(f(p0.x, p1.x, p2.x, p3.x), f(p0.y, p1.y, p2.y, p3.y));
}

// First touches wait here and enter the touched list in blocks, so the threads of a team do not
// all contend for the list's count on every new pixel.
struct PendingPixels
{
    static constexpr int SIZE = 256;
    int indices[SIZE];
    int count = 0;

    // Reserves a run of entries by compare-and-swap on the shared count and copies the waiting
    // indices into it. A failed weak swap reloads entry and retries. Indices beyond capacity are
    // dropped and the buffer is emptied either way. For example, capacity 1000, entry 990 and 20
    // waiting gives 10 listed and 10 dropped.
    void Flush(ImageOneFrameVelk* image)
    {
        if (count == 0)
            return;
        const int capacity = image->GetPixelsIndicesCapacity();
        int* list = image->GetPixelsIndices();
        int entry = __atomic_load_n(&image->mPixelsIndicesCount, __ATOMIC_RELAXED);
        int taken;
        do {
            taken = std::min(count, capacity - entry);
            if (taken <= 0) {
                count = 0;
                return;
            }
        } while (!__atomic_compare_exchange_n(&image->mPixelsIndicesCount, &entry, entry + taken, true,
                                              __ATOMIC_ACQ_REL, __ATOMIC_RELAXED));
        for (int i = 0; i < taken; ++i)
            list[entry + i] = indices[i];
        count = 0;
    }
};

// Each painting thread's copy of the image's buffers. It routes every weighted hit either into
// atomic intensity counts or into a per-pixel colour sum.
struct Plotter
{
    ImageOneFrameVelk* image;
    PendingPixels* pending = nullptr;
    uint32_t* acc;
    ImageOneFrameVelk::ColorSum* sums;
    int width;
    int height;
    int mixMode;
    bool tiling;
    unsigned char const* colour;

    // Shifts a point by whole drawing-box widths or heights until it lies in the box. For example,
    // a box from 0 to 99 of width 100 takes x = 250 to 150, then 50. A box size of zero or less
    // leaves that axis alone.
    void Wrap(int& x, int& y) const
    {
        const int px = image->mDrawingBoxWidth;
        const int py = image->mDrawingBoxHeight;
        if (px > 0) {
            while (x > image->mDrawingBox.x1)
                x -= px;
            while (x < image->mDrawingBox.x0)
                x += px;
        }
        if (py > 0) {
            while (y > image->mDrawingBox.y1)
                y -= py;
            while (y < image->mDrawingBox.y0)
                y += py;
        }
    }

    void Add(int x, int y, uint32_t w, bool check) const
    {
        if (tiling) {
            Wrap(x, y);
            // A wrapped point can still lie outside the image, so tiling always bounds-checks.
            check = true;
        }
        if (check && !(x >= 0 && x < width && y >= 0 && y < height))
            return;
        // In intensity mode the count is a sum of weights. In colour mode it holds the pixel's
        // entry in sums, with 0 meaning not yet listed.
        const int index = y * width + x;
        if (mixMode == ImageOneFrameMixMode::INTENSITY) {
            // Whoever's addition finds 0 lists the pixel, so it is listed once.
            if (__atomic_fetch_add(&acc[index], w, __ATOMIC_RELAXED) == 0) {
                if (pending) {
                    pending->indices[pending->count++] = index;
                    if (pending->count == PendingPixels::SIZE)
                        pending->Flush(image);
                } else {
                    image->AppendPixel(index);
                }
            }
        } else if (acc[index] == 0) {
            const int entry = image->AppendPixel(index);
            // A negative entry from AppendPixel leaves the pixel unlisted and drops this hit.
            if (entry < 0)
                return;
            acc[index] = uint32_t(entry);
            // Colours are stored blue, green, red, alpha, so colour[2] is red. Sums hold the total
            // weight and weight-scaled channels.
            sums[entry] = {w, w * colour[2], w * colour[1], w * colour[0]};
        } else {
            ImageOneFrameVelk::ColorSum& s = sums[acc[index]];
            s.count += w;
            s.red += w * colour[2];
            s.green += w * colour[1];
            s.blue += w * colour[0];
        }
    }

    // X and Y are fixed-point values with the given number of fraction bits, and the top five of
    // those bits pick the splat weights. For example, with bits 14, X = 3.5 · 16384 = 57344 gives
    // pixel 3 and fx = (57344 >> 9) & 31 = 16, so pixels 3 and 4 get equal shares.
    void Plot(int X, int Y, int bits, bool antiAliasing, bool check) const
    {
        const int px = X >> bits;
        const int py = Y >> bits;
        if (!antiAliasing) {
            Add(px, py, POINT_WEIGHT, check);
            return;
        }
        const int fx = (X >> (bits - 5)) & 31;
        const int fy = (Y >> (bits - 5)) & 31;
        unsigned char const* w = splat_table.w[fy][fx];
        if (w[0])
            Add(px, py, w[0], check);
        if (w[1])
            Add(px + 1, py, w[1], check);
        if (w[2])
            Add(px, py + 1, w[2], check);
        if (w[3])
            Add(px + 1, py + 1, w[3], check);
    }
};
} // namespace

// Everything the parallel loop reads for one pass. UpdatePaint fills it once, then updates colour,
// range, intensity and fill per pass. The along-steps first to last are this pass's share of
// stepsAlong.
struct BrushVelk::PassBlock
{
    StrandPositions const* A; // t-1
    StrandPositions const* B; // t
    StrandPositions const* C; // t-3
    StrandPositions const* D; // t-2
    int slotEnd;
    int slotStart;
    int slotStride;
    // Spreads drawn strands over palette entries for the per-strand gradient: 3200 divided by the
    // slot end.
    int colourFactor;
    unsigned char colour[4];
    int first;
    int last;
    float invStepsAlong;
    float invStepsAcross;
    float stepsAlong;
    int stepsAcross;
    // Line mode's sample range, in thousandths of the along range, stepped by lineStep.
    float lineFrom;
    float lineTo;
    float lineStep;
    float intensity;
    bool doFill;
    bool doFillPolygons;
    bool antiAliasing;
    bool gradientPerStrand;
    bool skipsFirst;
    int stepCount;
};

// Sets how many along-steps one pass paints before compositing: all of them without a gradient, a
// tenth with timed gradient, a twentieth with per-strand gradient. While fading in or out it is at
// most a tenth, so the fade level moves more often. The minimum is 1. For example, stepsAlong 200
// with timed gradient gives 20 per pass, which is 10 passes.
int BrushVelk::GetDabsPerPass(float stepsAlong)
{
    int base;
    if (!mpPalette || !mpPalette->mUseGradient)
        base = int(stepsAlong);
    else if (mpPalette->mUseGradientTiming)
        base = int(stepsAlong * 0.1f);
    else
        base = int(stepsAlong * 0.05f);
    const bool fading = mFadeFactor > 0.0f && ((!mFinishing && mFadeLevel < 1.0f) || (mFinishing && mFadeLevel > 0.0f));
    if (fading)
        base = std::min(base, int(stepsAlong * 0.1f));
    return base <= 0 ? 1 : base;
}

// The area grows with steps across and along and with the inverse view scale, and is divided by
// mLayerScale on editable layers. Strength from opacity op in percent is 0.3·op² + 20·op, times
// 100 and the fade level in percent. For example, opacity 0.3, no fade, 15 across, 200 along and
// scale 1 give 8,700,000 / 3000 = 2900.
float BrushVelk::GetDabIntensity(float stepsAlong, float stepsAcross, float invScale)
{
    float area = float(double(invScale * stepsAcross * stepsAlong) * (double(invScale) + 1.0) * 0.5);
    float scale = 1.0f;
    if (IsCurrentLayerEditable(&scale))
        area = float(double(area) / double(mLayerScale));
    const float op = mOpacity * 100.0f;
    const double strength = double(op * op) * 0.3 + double(op * 20.0f);
    const float f = mFadeFactor > 0.0f ? 100.0f * mFadeLevel : 100.0f;
    float value = float(strength * 100.0 * double(f));
    if (mDoFillPolygons)
        value = float(double(value) * 0.001502403846153846);
    return value / area;
}

// Filling counts intensity unless the palette uses a per-strand gradient; lines and per-strand
// colours need colour sums.
void BrushVelk::SetupImageOneFrameMode(bool fill)
{
    ImageOneFrameVelk* image = GetImageOneFrameVelk();
    if (!image)
        return;
    const bool intensity = fill && (!mpPalette || !mpPalette->mUseGradient || mpPalette->mUseGradientTiming);
    image->SetMixMode(intensity ? ImageOneFrameMixMode::INTENSITY : ImageOneFrameMixMode::COLOR);
}

// Rebuilds the fade curve 3s² - 2s³ at the given step, then moves the fade index up while fading
// in and down while finishing. Step 0.25 gives 0, 0.15625, 0.5, 0.84375, 1 and a length of 4.
// Fading in steps through these to level 1, and finishing walks back to 0 and stops drawing.
void BrushVelk::FadePrerender(float step)
{
    if (mFadeFactor > 0.0f) {
        // The table has one entry per fade step up to full level: it is sized from the step, and a
        // step too small to make progress in float is raised to the smallest that does.
        const float minimum = 1e-6f;
        if (!(step >= minimum))
            step = minimum;
        mFadeTable.clear();
        mFadeTable.push_back(0.0f);
        float s = 0.0f;
        for (;;) {
            s += step;
            // Past s = 1 the curve falls again and turns negative: a fade-out would never end.
            if (s > 3.1415927f || s >= 1.0f) {
                mFadeTable.push_back(1.0f);
                break;
            }
            const float v = (3.0f - 2.0f * s) * s * s;
            mFadeTable.push_back(v);
            if (!(v < 1.0f))
                break;
        }
        mFadeLength = int(mFadeTable.size()) - 1;
    }
    // With fading off, drawing stops on the first pass after release.
    if (mFadeFactor <= 0.0f) {
        mDrawing = !mFinishing;
    } else if (mFinishing) {
        // A stroke released before it faded in has nothing to fade out: it ends here too.
        mFadeIndex -= 1;
        if (mFadeLevel > 0.0f && mFadeIndex > 0 && mFadeIndex < mFadeLength) {
            mFadeLevel = mFadeTable[size_t(mFadeIndex)];
        } else {
            mFadeLevel = 0.0f;
            mFadeIndex = 0;
            mDrawing = false;
        }
    } else if (!mFinishing && mFadeLevel < 1.0f) {
        mFadeIndex += 1;
        if (mFadeIndex > 0 && mFadeIndex < mFadeLength) {
            mFadeLevel = mFadeTable[size_t(mFadeIndex)];
        } else {
            mFadeLevel = 1.0f;
            mFadeIndex = mFadeLength;
        }
    }
}

// Maps four history states to screen positions and picks which slots to draw and how: filled
// between neighbours, lines, or polygons. It then paints the along range in passes of
// GetDabsPerPass steps. Each pass advances the fade, sets the colour, paints, and, when not
// exporting, composites the one-frame image and grows the dirty box. mDoFill and mUseAntiAliasing
// may be overridden here and are restored at the end.
void BrushVelk::UpdatePaint(AffineTransformMapper const& mapper)
{
    ImageOneFrameVelk* image = GetImageOneFrameVelk();
    if (image)
        image->Prepare();
    const float invScale = 1.0f / mapper.scaleX;

    const int inUse = GetStrandSlotsCount();
    const StrandPositions S2(mStrings.mStates[2], mapper, inUse);
    const StrandPositions S3(mStrings.mStates[3], mapper, inUse);
    const StrandPositions S0(mStrings.mStates[0], mapper, inUse);
    const StrandPositions S1(mStrings.mStates[1], mapper, inUse);

    const bool skipsFirst = SkipsFirstStrand();
    const int m = skipsFirst ? 1 : 0;
    // Uncapped here, so a single-strand count is judged before the cap below.
    const int count = mStrings.mParameters.GetInt(SIds::PART_NUM)->GetValue() + m;
    int n;
    int start = m;
    const bool keptFill = mDoFill;
    const bool keptAntiAliasing = mUseAntiAliasing;
    // One drawn strand, slot 0 or (mouse-follow mode 2) slot 1, has no neighbour to fill towards:
    // it is drawn as a line, in a pass on the repaint thread's quick steps too.
    const bool single = count - m <= 1;
    if (!single) {
        n = std::min(count, Strings::SLOTS);
        // Filling pairs each slot with the one above it, so the first drawn slot has no partner
        // and is skipped.
        start = m + (mDoFill ? 1 : 0);
    } else {
        n = count;
        mDoFill = false;
    }
    // Quads pair each strand with the one below, as filling does.
    if (mDoFillPolygons && !mDoFill && count > 1)
        start = m + 1;
    const int stride = mDoFill ? 1 : std::max(1, mStep);
    // Without own steps, anti-aliasing is off and filling is on except for a single strand,
    // whatever the settings say. The stride above was already taken from the setting.
    if (!mUseOwnSteps) {
        mUseAntiAliasing = false;
        mDoFill = !single;
    }

    float stepsAlong = 0.0f;
    int stepsAcross = 0;
    GetDabSteps(&stepsAlong, &stepsAcross);

    // The gradient index below uses this, so the colour advances six palette steps over one full
    // step along.
    mColorStep = 6.0f / stepsAlong;
    const int o = GetDabsPerPass(stepsAlong);
    // The fade advances once per pass, so the step is scaled by the steps per pass. For example,
    // factor 10, stepsAlong 200 and 20 per pass give 0.2.
    const float fadeStep = float(double(mFadeFactor * 2.0f / stepsAlong) * 0.1 * double(o));

    PassBlock block{};
    block.A = &S2;
    block.B = &S3;
    block.C = &S0;
    block.D = &S1;
    block.slotEnd = n;
    block.slotStart = start;
    block.slotStride = stride;
    block.colourFactor = n > 0 ? 3200 / n : 0;
    const bool useGradient = mpPalette && mpPalette->mUseGradient;
    const bool gradientTiming = mpPalette && mpPalette->mUseGradientTiming;
    // A solid colour is fixed for every pass, stored blue, green, red, alpha.
    if (!useGradient && mpPalette) {
        const ColorAuc basic = mpPalette->mBasicColor.load();
        block.colour[0] = basic.b;
        block.colour[1] = basic.g;
        block.colour[2] = basic.r;
        block.colour[3] = basic.a;
        if (image)
            image->mStrokeColor = {basic.b, basic.g, basic.r};
    }
    block.invStepsAlong = 1.0f / stepsAlong;
    block.invStepsAcross = 1.0f / float(stepsAcross);
    block.stepsAlong = stepsAlong;
    block.stepsAcross = stepsAcross;
    block.lineStep = 0.001f;
    block.doFillPolygons = mDoFillPolygons;
    block.antiAliasing = mUseAntiAliasing;
    block.gradientPerStrand = useGradient && !gradientTiming;
    block.skipsFirst = skipsFirst;
    block.stepCount = mStepCount;

    mDirtyBox.Reset();

    // With no steps along nothing is painted, and the dirty rectangle below uses the reset box.
    if (stepsAlong > 0.0f) {
        int first = 0;
        do {
            SetupImageOneFrameMode(mDoFill);
            const int last = first + o;
            block.doFill = mDoFill;
            block.first = first;
            block.last = last;
            if (!mDoFill) {
                // For example, stepsAlong 100 and a pass over steps 0 to 10 give lineFrom 0 and
                // lineTo 100: 100 samples at s = 0.000 to 0.099.
                block.lineFrom = std::floor(float(first) / stepsAlong * 1000.0f);
                block.lineTo = std::floor(float(last) / stepsAlong * 1000.0f);
            }
            if (useGradient && gradientTiming && mpPalette->mColorsCount > 0 && !mpPalette->mColors.empty()) {
                const int colours = std::min(mpPalette->mColorsCount, int(mpPalette->mColors.size()));
                // Timed gradient: palette speed · position · step, taken modulo the usable colours
                // and wrapped to be non-negative. The position then advances by this pass's step
                // count.
                int index = int(mpPalette->mGradientSpeed * mColorPosition * mColorStep) % colours;
                if (index < 0)
                    index += colours;
                mColorPosition += float(o);
                const ColorAuc c = mpPalette->mColors[size_t(index)];
                block.colour[0] = c.b;
                block.colour[1] = c.g;
                block.colour[2] = c.r;
                block.colour[3] = c.a;
                if (image)
                    image->mStrokeColor = {c.b, c.g, c.r};
            }
            FadePrerender(fadeStep);
            // Computed after FadePrerender so that it uses this pass's fade level.
            block.intensity = GetDabIntensity(stepsAlong, float(stepsAcross), invScale);
            if (image)
                image->Prepare();

            if (image || mpSvgWriter)
                PaintStrandSegments(block);

            if (!mpSvgWriter && image) {
                image->mCountMultiplier = int(block.intensity);
                const BoundingBox<int> box = mCompositeFunction(image, int(mBlendingMode), true);
                // The composite consumed every listed count: the next iteration lists afresh.
                image->mPixelsIndicesCount = 1;
                if (box.x0 <= box.x1 && box.y0 <= box.y1)
                    mDirtyBox.Add(box);
            }
            if (image)
                image->Prepare();
            first = last;
        } while (float(first) < stepsAlong);
    }

    if (mpImage && !mpSvgWriter)
        mpImage->AddDirtyRect(mDirtyBox.x0, mDirtyBox.y0, mDirtyBox.x1, mDirtyBox.y1);
    mDoFill = keptFill;
    mUseAntiAliasing = keptAntiAliasing;
}

// Paints each chosen slot in one of four ways: polygon quads between neighbours, export mesh
// points, filled dabs between neighbours, or a sampled line. Intensity mode runs on all threads
// with per-thread pending lists, and colour mode on one thread.
void BrushVelk::PaintStrandSegments(PassBlock const& block)
{
    ImageOneFrameVelk* image = GetImageOneFrameVelk();
    SvgMesh* mesh = mpSvgWriter ? mpSvgWriter->mpMesh.get() : nullptr;
    const int mixMode = image ? int(image->mMixMode) : 0;
    const int threads = mixMode == ImageOneFrameMixMode::INTENSITY ? 0 : 1;
    const bool polygons = block.doFillPolygons;
    // Polygon filling paints into the image even while exporting, and the mesh is then left to the
    // fill-polygon columns.
    const bool toMesh = mesh && !polygons;
    if (!image && !toMesh)
        return;
    std::vector<ColorAuc> const* paletteColours = mpPalette ? &mpPalette->mColors : nullptr;
    const int paletteCount = paletteColours ? std::min(mpPalette->mColorsCount, int(paletteColours->size())) : 0;

    Plotter plot{};
    if (image) {
        plot.image = image;
        plot.acc = image->GetHitCounts();
        plot.sums = image->GetColorSums();
        plot.width = image->mWidth;
        plot.height = image->mHeight;
        plot.mixMode = mixMode;
        plot.tiling = image->mTiling;
    }
    const int capacity = image ? image->GetPixelsIndicesCapacity() : 0;

#pragma omp parallel num_threads(threads > 0 ? threads : omp_get_max_threads())
    {
        std::unique_ptr<PolygonFiller> filler;
        if (polygons && image)
            filler.reset(new PolygonFiller());
        // Each thread works on its own plotter copy and its own pending buffer, sharing only the
        // image's buffers.
        Plotter own = plot;
        PendingPixels pending;
        if (image && mixMode == ImageOneFrameMixMode::INTENSITY)
            own.pending = &pending;

#pragma omp for schedule(guided, 1)
        for (int u = block.slotStart; u < block.slotEnd; u += block.slotStride) {
            // A full list takes no more pixels: such strands would paint nothing.
            if (image && __atomic_load_n(&image->mPixelsIndicesCount, __ATOMIC_RELAXED) >= capacity)
                continue;
            // Slot 0 has no upper neighbour to fill or make quads with. Slots past the
            // simulation's capacity are skipped as well.
            if ((u < 1 && (block.doFill || polygons)) || u > Strings::SLOTS - 1)
                continue;
            // A strand's pixels are listed before the next strand looks at the list's fill.
            pending.Flush(image);

            unsigned char colour[4] = {block.colour[0], block.colour[1], block.colour[2], block.colour[3]};
            if (block.gradientPerStrand && paletteCount > 0) {
                // For example, 20 slots give a factor of 160. Without skipping, slot 0 gets 160 ·
                // 19 = 3040, clamped to the last palette colour, and the highest slot gets 0.
                const int index = block.skipsFirst ? int(float(block.colourFactor) * float(u))
                                                   : int(float(block.colourFactor) * float(block.slotEnd - 1 - u));
                const ColorAuc c = (*paletteColours)[size_t(std::min(std::max(index, 0), paletteCount - 1))];
                colour[0] = c.b;
                colour[1] = c.g;
                colour[2] = c.r;
                colour[3] = c.a;
            }
            own.colour = colour;

            // Half-pixel shift for aliased fills and for polygons, matching the mesh's first and
            // last columns.
            const float halfU = ((!block.antiAliasing && block.doFill) || polygons) ? 0.5f : 0.0f;
            Coord2d<float> p0 = block.C->points[u], p1 = block.D->points[u], p2 = block.A->points[u],
                           p3 = block.B->points[u];
            p0.x += halfU, p0.y += halfU, p1.x += halfU, p1.y += halfU;
            p2.x += halfU, p2.y += halfU, p3.x += halfU, p3.y += halfU;
            Coord2d<float> q0, q1, q2, q3;
            // Only the modes that skip slot 0 read these neighbour points, so they never stay
            // unset when used.
            if (u >= 1) {
                q0 = block.C->points[u - 1];
                q1 = block.D->points[u - 1];
                q2 = block.A->points[u - 1];
                q3 = block.B->points[u - 1];
            }
            auto shiftPrev = [&](float h) {
                q0.x += h, q0.y += h, q1.x += h, q1.y += h, q2.x += h, q2.y += h, q3.x += h, q3.y += h;
            };

            if (polygons) {
                if (!filler || block.stepsAcross < 1)
                    continue;
                shiftPrev(0.5f);
                Coord2d<float> prevA;
                Coord2d<float> prevD;
                // Each sample after the first closes one quad per across-step against the previous
                // sample, so a pass fills last - first rows of quads.
                for (int j = block.first; j <= block.last; ++j) {
                    const float s = float(j) * block.invStepsAlong;
                    const Coord2d<float> a = catmull_rom(p0, p1, p2, p3, s);
                    const Coord2d<float> b = catmull_rom(q0, q1, q2, q3, s);
                    const Coord2d<float> d((b.x - a.x) * block.invStepsAcross, (b.y - a.y) * block.invStepsAcross);
                    if (j > block.first) {
                        for (int k = 0; k < block.stepsAcross; ++k) {
                            const float k0 = float(k);
                            const float k1 = float(k + 1);
                            filler->Fill(image, a.x + k0 * d.x, a.y + k0 * d.y, a.x + k1 * d.x, a.y + k1 * d.y,
                                         prevA.x + k1 * prevD.x, prevA.y + k1 * prevD.y, prevA.x + k0 * prevD.x,
                                         prevA.y + k0 * prevD.y, mixMode, colour);
                        }
                    }
                    prevA = a;
                    prevD = d;
                }
            } else if (toMesh) {
                const float intensity = block.intensity;
                auto put = [&](int row, int column, Coord2d<float> const& p) {
                    if (row < 0 || row >= mesh->mRows || column < 0 || column >= mesh->mCols)
                        return;
                    SvgMeshPoint& point = mesh->At(row, column);
                    point.x = p.x;
                    point.y = p.y;
                    point.b = colour[0];
                    point.g = colour[1];
                    point.r = colour[2];
                    point.a = colour[3];
                    point.intensity = intensity;
                };
                if (!block.antiAliasing)
                    shiftPrev(0.5f);
                for (int j = block.first; j <= block.last; ++j) {
                    const float s = float(j) * block.invStepsAlong;
                    // Steps are laid end to end: step n's samples 0 to stepsAlong sit at columns
                    // (n-1)·stepsAlong + 1 onwards, after column 0 from the stroke start.
                    const int column = int(float(block.stepCount - 1) * block.stepsAlong + 1.0f + float(j));
                    const Coord2d<float> q = catmull_rom(p0, p1, p2, p3, s);
                    if (block.doFill) {
                        const Coord2d<float> p = catmull_rom(q0, q1, q2, q3, s);
                        // The row between two strands is the upper strand's: each row has one writer.
                        const int lastRow = u + block.slotStride < block.slotEnd ? block.stepsAcross - 1 : block.stepsAcross;
                        for (int i = 0; i <= lastRow; ++i) {
                            const float t = float(i) * block.invStepsAcross;
                            put((u - block.slotStart) * block.stepsAcross + i, column,
                                Coord2d<float>(p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t));
                        }
                    } else {
                        put(u - block.slotStart, column, q);
                    }
                }
            } else if (block.doFill) {
                if (!block.antiAliasing)
                    shiftPrev(0.5f);
                // 131000 · 16384 = 2,146,304,000, just under 2^31, so the 14-bit fixed-point
                // values fit in int.
                constexpr float LIMIT14 = 131000.0f;
                const unsigned w1 = unsigned(own.width - 1);
                const unsigned h1 = unsigned(own.height - 1);
                for (int j = block.first; j < block.last; ++j) {
                    const float s = float(j) * block.invStepsAlong;
                    const Coord2d<float> a = catmull_rom(p0, p1, p2, p3, s);
                    const Coord2d<float> b = catmull_rom(q0, q1, q2, q3, s);
                    const int ax = int(clamp_coordinate(a.x, LIMIT14) * 16384.0f);
                    const int ay = int(clamp_coordinate(a.y, LIMIT14) * 16384.0f);
                    const int bx = int(clamp_coordinate(b.x, LIMIT14) * 16384.0f);
                    const int by = int(clamp_coordinate(b.y, LIMIT14) * 16384.0f);
                    // The difference is taken in 64 bits because two clamped ends can be almost
                    // 2^32 apart.
                    const int dx = int(float(int64_t(bx) - int64_t(ax)) * block.invStepsAcross);
                    const int dy = int(float(int64_t(by) - int64_t(ay)) * block.invStepsAcross);
                    // Unsigned compares also reject negatives. Both ends sit below width-1 and
                    // height-1, so every point between them, and its +1 splat neighbours, is
                    // inside.
                    const bool inside = own.width > 1 && own.height > 1 && unsigned(ax >> 14) < w1 && unsigned(ay >> 14) < h1 &&
                                        unsigned(bx >> 14) < w1 && unsigned(by >> 14) < h1 && !own.tiling;
                    int x = ax;
                    int y = ay;
                    if (inside && own.pending) {
                        // The common case, inside the image in intensity mode: no bounds, no wrap.
                        const int width = own.width;
                        PendingPixels& list = *own.pending;
                        auto add = [&](int index, uint32_t w) {
                            if (__atomic_fetch_add(&own.acc[index], w, __ATOMIC_RELAXED) == 0) {
                                list.indices[list.count++] = index;
                                if (list.count == PendingPixels::SIZE)
                                    list.Flush(image);
                            }
                        };
                        for (int k = 0; k < block.stepsAcross; ++k, x += dx, y += dy) {
                            const int index = (y >> 14) * width + (x >> 14);
                            if (!block.antiAliasing) {
                                add(index, POINT_WEIGHT);
                                continue;
                            }
                            // Bits 9 to 13 are the top five of the 14 fraction bits, the same
                            // lookup Plot makes.
                            unsigned char const* w = splat_table.w[(y >> 9) & 31][(x >> 9) & 31];
                            if (w[0])
                                add(index, w[0]);
                            if (w[1])
                                add(index + 1, w[1]);
                            if (w[2])
                                add(index + width, w[2]);
                            if (w[3])
                                add(index + width + 1, w[3]);
                        }
                    } else {
                        for (int k = 0; k < block.stepsAcross; ++k) {
                            own.Plot(x, y, 14, block.antiAliasing, !inside);
                            x += dx;
                            y += dy;
                        }
                    }
                }
            } else {
                // 60000000 · 32 = 1,920,000,000, below 2^31, so the 5-bit fixed-point values fit
                // in int.
                constexpr float LIMIT5 = 60000000.0f;
                // Samples the spline at s = k / 1000, each as a 5-bit fixed-point anti-aliased
                // point.
                for (float k = block.lineFrom; k < block.lineTo; k += 1.0f) {
                    const Coord2d<float> a = catmull_rom(p0, p1, p2, p3, k * block.lineStep);
                    own.Plot(int(clamp_coordinate(a.x, LIMIT5) * 32.0f), int(clamp_coordinate(a.y, LIMIT5) * 32.0f), 5,
                             true, true);
                }
            }
        }
        // Whatever a thread still has waiting after its last strand is listed before the team
        // ends.
        if (image)
            pending.Flush(image);
    }
}
