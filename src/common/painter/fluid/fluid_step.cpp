// The portable engine's step and the drawing of the planes into the wet layer's image.
#include "common/painter/fluid/fluid_engine_cpp.h"
#include "common/painter/fluid/fluid_params.h"
#include "common/painter/image/image.h"

#include <QMutexLocker>
#include <algorithm>

// Frame 0 marks the whole interior as changed and draws it before anything moves. Unless paused,
// the frame then dries every mDryingInterval frames or whenever drying is forced. It updates
// velocity (forces on every fourth frame, smoothing on the rest), advects, and projects every
// third frame. When the change map finds no wet cells nothing moves and forced drying is switched
// off. The image is redrawn whether paused or not, and the result is always true.
bool FluidEngineCPP::Step(int frame, Image* image)
{
    FluidParams& p = *mpParams;
    if (frame == 0)
        ActivateAll(image);
    bool paused = false;
    {
        // Paused is read from the parameter table under its mutex, not from the member, so the
        // value set now counts for this frame.
        auto& table = p.GetParameters();
        QMutexLocker lock(table.GetMutex().GetMutex());
        if (auto* b = dynamic_cast<ParameterBool*>(table.Get(FluidParameterIds::mPaused)))
            paused = b->GetValue();
    }
    if (!paused) {
        UpdateChangeMap();
        if (mUnsaved) {
            mActive = true;
            // The floor of 1 keeps the modulo defined: an interval of 0.5 truncates to 0 and
            // becomes 1, so drying runs on every frame.
            const int interval = std::max(1, int(p.mDryingInterval));
            if (frame % interval == 0 || p.mForceDrying)
                Dry();
            if (frame % 4 != 0)
                SmoothVelocity();
            else
                ApplyForces();
            Advect();
            // Comes after Advect, which has just updated mLargestDisplacement.
            p.UpdateDryingRates(mLargestDisplacement);
            if (frame % 3 == 0)
                Project();
        } else {
            p.mForceDrying = false;
        }
    }
    DrawRegion(image);
    return true;
}

// Lays the dense plane over the mid plane with the usual over rule; channels are capped at 255 and
// an empty plane counts as alpha 0. Example: ad = 0.5 and am = 0.5 give e = 0.25 and a = 0.75, so
// red is (dr x 0.5 + mr x 0.25) / 0.75.
inline FluidEngineCPP::Composite FluidEngineCPP::CompositeAt(int64_t i) const
{
    float am = 0, mr = 0, mg = 0, mb = 0;
    if (mpMidA[i] > 0.0f) {
        am = Opacity(mpMidA[i]);
        mr = std::min(mpMidR[i], 255.0f);
        mg = std::min(mpMidG[i], 255.0f);
        mb = std::min(mpMidB[i], 255.0f);
    }
    if (mpDensA[i] > 0.0f) {
        const float ad = Opacity(mpDensA[i]);
        const float dr = std::min(mpDensR[i], 255.0f);
        const float dg = std::min(mpDensG[i], 255.0f);
        const float db = std::min(mpDensB[i], 255.0f);
        if (am > 0.0f) {
            const float e = (1.0f - ad) * am;
            const float a = e + ad;
            const float k = 1.0f / a;
            return {(dr * ad + mr * e) * k, (dg * ad + mg * e) * k, (db * ad + mb * e) * k, a};
        }
        return {dr, dg, db, ad};
    }
    return {mr, mg, mb, am};
}

namespace
{

inline int channel_byte(float v)
{
    if (!(v > 0.0f))
        return 0;
    return v >= 255.0f ? 255 : int(v);
}

} // namespace

void FluidEngineCPP::DrawRegion(Image* image)
{
    if (!image)
        return;
    BoundingBox<int> region;
    // While paused only the stroke box is redrawn, otherwise its union with the render box. Grid
    // coordinates minus the border offsets give image pixels, and cells left of or above the image
    // are skipped.
    if (mpParams->mPaused) {
        region = mStrokeBox;
    } else {
        region = BoundingBox<int>(std::min(mRenderBox.x0, mStrokeBox.x0), std::min(mRenderBox.y0, mStrokeBox.y0),
                                  std::max(mRenderBox.x1, mStrokeBox.x1), std::max(mRenderBox.y1, mStrokeBox.y1));
    }
    region.x0 = std::max(region.x0, mCanvasBox.x0);
    region.y0 = std::max(region.y0, mCanvasBox.y0);
    region.x1 = std::min(region.x1, mCanvasBox.x1);
    region.y1 = std::min(region.y1, mCanvasBox.y1);
    // The image bounds the writes as well.
    region.x1 = std::min<int64_t>(region.x1, int64_t(image->GetWidth()) - 1 + mBorderLeft);
    region.y1 = std::min<int64_t>(region.y1, int64_t(image->GetHeight()) - 1 + mBorderTop);
    if (region.IsEmpty())
        return;
    const bool water = mpParams->showWater;
    const int64_t W = mGridWidth;
    const int L = mBorderLeft, T = mBorderTop;
    ColorAucPremultiplied* pixels = image->GetColors();
    const int64_t iw = image->GetWidth();
#pragma omp parallel for schedule(dynamic, 1)
    for (int y = region.y0; y <= region.y1; ++y) {
        const int py = y - T;
        if (py < 0)
            continue;
        for (int x = region.x0; x <= region.x1; ++x) {
            const int px = x - L;
            if (px < 0)
                continue;
            const int64_t i = y * W + x;
            Composite c = CompositeAt(i);
            if (water) {
                const float w = 255.0f * mpMass[i];
                const float f = 0.6f * float(mpFlow[i]);
                const float l = 255.0f - std::min((mpDensA[i] + mpMidA[i]) * 0.5f, 160.0f);
                c.r = std::min(std::max(l - f - w, 0.0f), 255.0f);
                c.g = std::min(std::max((f - w) * 0.5f + l, 0.0f), 255.0f);
                c.b = std::min(std::max(w + f + l, 0.0f), 255.0f);
                c.a = std::min(std::max((255.0f + f - l) / 255.0f, 0.0f), 1.0f);
            }
            float a = c.a;
            if (!(a >= 0.0f))
                a = 0.0f;
            if (a > 1.0f)
                a = 1.0f;
            // Alpha is rounded to a byte first, the channels are premultiplied by that byte and
            // then capped at it, so no channel exceeds alpha. Example: a = 0.5 gives A = 128 and s
            // = 0.502; a channel of 255 gives 128.5, capped to 128.
            const int A = int(a * 255.0f + 0.5f);
            const float s = float(A) / 255.0f;
            const float fa = float(A);
            auto out = [&](float ch) {
                const int n = channel_byte(ch + 0.5f);
                return (unsigned char)int(std::min(float(n) * s + 0.5f, fa));
            };
            ColorAucPremultiplied& dst = pixels[int64_t(py) * iw + px];
            dst.b = out(c.b);
            dst.g = out(c.g);
            dst.r = out(c.r);
            dst.a = (unsigned char)A;
        }
    }
}

void FluidEngineCPP::ActivateAll(Image* image)
{
    mRenderBox = mInteriorBox;
    std::fill(mpChangeMap.get(), mpChangeMap.get() + mPlaneSize, 1);
    DrawRegion(image);
}

// Takes artwork coordinates and returns transparent outside the artwork or before the planes
// exist; alpha is truncated here, not rounded.
ColorAucPremultiplied FluidEngineCPP::GetColorAt(int x, int y)
{
    if (x < 0 || y < 0 || x >= mWidth || y >= mHeight || !mpMidA)
        return ColorAucPremultiplied(0, 0, 0, 0);
    const int64_t i = int64_t(y + mBorderTop) * mGridWidth + x + mBorderLeft;
    const Composite c = CompositeAt(i);
    float a = c.a;
    if (!(a >= 0.0f))
        a = 0.0f;
    if (a > 1.0f)
        a = 1.0f;
    const int A = int(255.0f * a);
    const float s = float(A) / 255.0f;
    auto out = [&](float ch) {
        const int n = channel_byte(ch);
        return (unsigned char)int(std::min(float(n) * s + 0.5f, float(A)));
    };
    return ColorAucPremultiplied(out(c.r), out(c.g), out(c.b), (unsigned char)A);
}
