/*
 * Extends a bitmap layer with two planes the size of its image: an integer flow plane and a float
 * wet-alpha plane. Clearing, copying, merging and resizing keep both planes in step with the
 * pixels. The grid methods copy the planes to and from an engine grid at an offset and row stride,
 * so the layer's pixels sit inside a larger bordered grid, and AddWetAlphaTo sums wet alpha
 * weighted by visibility and opacity. Resizing is split in two: the prepare call allocates and
 * resamples everything, and only the returned closure swaps the new data in.
 */
#include "common/painter/fluid/layer_fluid.h"

#include "common/painter/base/dbg.h"
#include "common/painter/base/parameter_bool.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/fluid/debug_dump_path.h"
#include "common/painter/fluid/fluid_engine.h"
#include "common/painter/image/image.h"
#include "common/painter/image/image_conversions.h"

#include <QImage>
#include <QMutexLocker>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

LayerFluid::LayerFluid(int width, int height, int id)
    : LayerBitmap(width, height, id)
{
    AllocatePlanes();
}

LayerFluid::~LayerFluid() = default;

// The size_t product keeps large images from overflowing int.
size_t LayerFluid::PixelCount() const
{
    return size_t(mpImage->GetWidth()) * size_t(mpImage->GetHeight());
}

void LayerFluid::AllocatePlanes()
{
    // The image's own size checks already bound the count.
    const size_t count = PixelCount();
    // Both planes are zero-filled and made before either is stored, so a failed allocation leaves
    // the old pair.
    auto flow = std::make_unique<int32_t[]>(count);
    auto midA = std::make_unique<float[]>(count);
    mpFlow = std::move(flow);
    mpMidA = std::move(midA);
}

LayerType::Enum LayerFluid::GetType() const
{
    return LayerType::FLUID;
}

void LayerFluid::Clear()
{
    LayerBitmap::Clear();
    const size_t count = PixelCount();
    std::fill(mpFlow.get(), mpFlow.get() + count, 0);
    std::fill(mpMidA.get(), mpMidA.get() + count, 0.0f);
}

void LayerFluid::ResizeArtwork(int width, int height, bool scaleContents, int oldBorder, int newBorder)
{
    // Prepares and commits at once.
    PrepareResizeArtwork(width, height, scaleContents, oldBorder, newBorder)();
}

std::function<void()> LayerFluid::PrepareResizeArtwork(int width, int height, bool, int oldBorder, int newBorder)
{
    const int w = mpImage->GetWidth();
    const int h = mpImage->GetHeight();
    if (width <= 0 || height <= 0 || oldBorder < 0 || newBorder < 0 || w - 2 * int64_t(oldBorder) <= 0 ||
        h - 2 * int64_t(oldBorder) <= 0)
        throw std::invalid_argument("Invalid artwork size or border.");
    const int64_t w2 = width + 2 * int64_t(newBorder);
    const int64_t h2 = height + 2 * int64_t(newBorder);
    if (w2 > std::numeric_limits<int>::max() || h2 > std::numeric_limits<int>::max())
        throw std::bad_alloc();
    // The whole old image, border included, is scaled so that its interior maps to the new artwork
    // size, then centred in the new grid. Example: w = 120, old border 10, width 200, new border
    // 10 give fw = 200 / 100 x 120 = 240, w2 = 220 and ox = -10, so the scaled old border falls
    // outside.
    const float fw = float(width) / float(w - 2 * oldBorder) * float(w);
    const float fh = float(height) / float(h - 2 * oldBorder) * float(h);
    // Keeps the scaled size below the int range before the casts.
    if (!(fw < 2147483520.0f) || !(fh < 2147483520.0f))
        throw std::bad_alloc();
    const int sw = int(fw);
    const int sh = int(fh);
    const int ox = (int(w2) - sw) / 2;
    const int oy = (int(h2) - sh) / 2;

    // Everything of the new size is made and filled from the present planes first; the layer
    // changes only when the step runs.
    struct Planes
    {
        std::unique_ptr<int32_t[]> flow;
        std::unique_ptr<float[]> midA;
    };
    const size_t newCount = size_t(w2) * size_t(h2);
    auto planes = std::make_shared<Planes>();
    planes->flow = std::make_unique<int32_t[]>(newCount);
    planes->midA = std::make_unique<float[]>(newCount);
    const PreparedImages images = MakeImages(int(w2), int(h2));
    // If the scale truncates to zero, the new planes stay zero-filled.
    if (sw > 0 && sh > 0) {
        resample_bilinear<int>(mpFlow.get(), planes->flow.get(), w, h, sw, sh, ox, oy, int(w2), int(h2), false,
                               false);
        resample_bilinear<float>(mpMidA.get(), planes->midA.get(), w, h, sw, sh, ox, oy, int(w2), int(h2), false,
                                 false);
        resample_bilinear<unsigned char>(mpImage->GetPixels(), images.image->GetPixels(), w, h, sw, sh, ox, oy,
                                         int(w2), int(h2), false, false);
    }
    // The closure holds this, so it must run while the layer exists.
    return [this, images, planes] {
        TakeImages(images);
        mpFlow.swap(planes->flow);
        mpMidA.swap(planes->midA);
    };
}

// Opacity is folded into the pixels only when the other layer is a different, visible wet layer of
// the same size, since only then is it set to 1 at the end. Wet alpha inside the curve table
// combines by the over rule through the curve and its inverse: at = 0.5 and ao = 0.5 give alpha
// 0.75 and index 2250. Values outside it are summed by opacity, and flow takes the larger of the
// two.
void LayerFluid::MergeLayer(Layer const* other)
{
    LayerFluid const* wet = dynamic_cast<LayerFluid const*>(other);
    const bool takesOpacity = wet && wet != this && wet->IsVisible() &&
                              wet->GetImage()->GetWidth() == mpImage->GetWidth() &&
                              wet->GetImage()->GetHeight() == mpImage->GetHeight();
    const float pt = GetOpacity();
    if (takesOpacity && pt != 1.0f) {
        // The opacity is about to become 1: it goes into the pixels first, so the layer looks the
        // same as before under what is merged onto it.
        ColorAucPremultiplied* c = mpImage->GetColors();
        const size_t n = PixelCount();
        for (size_t i = 0; i < n; ++i) {
            // Example: a byte of 200 at opacity 0.5 becomes int(100.5) = 100.
            c[i].b = (unsigned char)int(float(c[i].b) * pt + 0.5f);
            c[i].g = (unsigned char)int(float(c[i].g) * pt + 0.5f);
            c[i].r = (unsigned char)int(float(c[i].r) * pt + 0.5f);
            c[i].a = (unsigned char)int(float(c[i].a) * pt + 0.5f);
        }
    }
    LayerBitmap::MergeLayer(other);
    if (!takesOpacity)
        return;
    const float po = wet->GetOpacity();
    float const* curve = FluidEngine::sAlphaCurve;
    float const* inverse = FluidEngine::sAlphaCurveInverse;
    const size_t n = PixelCount();
    for (size_t i = 0; i < n; ++i) {
        const float a = mpMidA[i];
        const float b = wet->mpMidA[i];
        if (a < 3000.0f && b < 3000.0f && a >= 0.0f && b >= 0.0f) {
            const float ao = po * curve[int(b)];
            const float at = pt * curve[int(a)];
            const float alpha = ao + (1.0f - ao) * at;
            const int k = int(alpha * 3000.0f + 0.5f);
            mpMidA[i] = k < 3000 ? inverse[k] : 2999.0f;
        } else {
            mpMidA[i] = a * pt + b * po;
        }
        mpFlow[i] = std::max(mpFlow[i], wet->mpFlow[i]);
    }
    SetOpacity(1.0f);
}

void LayerFluid::CopyFrom(Layer const* other)
{
    LayerBitmap::CopyFrom(other);
    // For a wet source the planes are copied as well; a plain bitmap source leaves them as they
    // are.
    LayerFluid const* fluid = dynamic_cast<LayerFluid const*>(other);
    if (fluid && fluid != this) {
        // The bitmap copy has already refused layers of another size.
        const size_t count = PixelCount();
        std::copy(fluid->mpFlow.get(), fluid->mpFlow.get() + count, mpFlow.get());
        std::copy(fluid->mpMidA.get(), fluid->mpMidA.get() + count, mpMidA.get());
    }
    UpdateThumbnail();
}

// Maps each pixel's alpha byte onto index 0..2999 of the inverse curve: 255 gives 3000, clamped to
// 2999, and 0 gives 0; the stored value drops its fraction. Nothing changes while the table is
// null.
void LayerFluid::InitWetAlphaFromImage(FluidEngine*)
{
    float const* inverse = FluidEngine::sAlphaCurveInverse;
    if (!inverse)
        return;
    ColorAucPremultiplied const* c = mpImage->GetColors();
    const size_t n = PixelCount();
    for (size_t i = 0; i < n; ++i) {
        int k = int(float(c[i].a) * 11.764707f);
        k = std::min(std::max(k, 0), 2999);
        mpMidA[i] = float(int(inverse[k]));
    }
}

// The grid must hold the whole image at the offset; each row copies w four-byte values, one per
// pixel.
void LayerFluid::CopyFlowToGrid(int* grid, int x0, int y0, int stride) const
{
    const int w = mpImage->GetWidth();
    const int h = mpImage->GetHeight();
    for (int y = 0; y < h; ++y)
        std::memcpy(grid + int64_t(y0 + y) * stride + x0, mpFlow.get() + int64_t(y) * w, size_t(w) * 4);
}

void LayerFluid::CopyWetAlphaToGrid(float* grid, int x0, int y0, int stride) const
{
    const int w = mpImage->GetWidth();
    const int h = mpImage->GetHeight();
    for (int y = 0; y < h; ++y)
        std::memcpy(grid + int64_t(y0 + y) * stride + x0, mpMidA.get() + int64_t(y) * w, size_t(w) * 4);
}

void LayerFluid::CopyColorToGrid(float* red, float* green, float* blue, int x0, int y0, int stride) const
{
    const int w = mpImage->GetWidth();
    const int h = mpImage->GetHeight();
    // Un-premultiplies a channel, rounding and capping at 255. Example: r = 64 at a = 128 gives f
    // = 1.992 and 64 x 1.992 + 0.5 = 128.0, so 128.
    auto channel = [](unsigned char c, float f) {
        return float(int(std::min(float(c) * f + 0.5f, 255.0f)) & 0xFF);
    };
    for (int y = 0; y < h; ++y) {
        const int64_t row = int64_t(y0 + y) * stride + x0;
        for (int x = 0; x < w; ++x) {
            const ColorAucPremultiplied c = mpImage->GetColor(x, y);
            if (c.a == 0) {
                // 255 / 0 would make 0 x inf: transparent paint enters as white without pigment.
                red[row + x] = green[row + x] = blue[row + x] = 255.0f;
                continue;
            }
            const float f = 255.0f / float(c.a);
            red[row + x] = channel(c.r, f);
            green[row + x] = channel(c.g, f);
            blue[row + x] = channel(c.b, f);
        }
    }
}

// The inverse of CopyFlowToGrid, with the same offset and stride rules.
void LayerFluid::CopyFlowFromGrid(int const* grid, int x0, int y0, int stride)
{
    const int w = mpImage->GetWidth();
    const int h = mpImage->GetHeight();
    for (int y = 0; y < h; ++y)
        std::memcpy(mpFlow.get() + int64_t(y) * w, grid + int64_t(y0 + y) * stride + x0, size_t(w) * 4);
}

void LayerFluid::CopyWetAlphaFromGrid(float const* grid, int x0, int y0, int stride)
{
    const int w = mpImage->GetWidth();
    const int h = mpImage->GetHeight();
    for (int y = 0; y < h; ++y)
        std::memcpy(mpMidA.get() + int64_t(y) * w, grid + int64_t(y0 + y) * stride + x0, size_t(w) * 4);
}

// Opacity and visibility are read together under the parameters mutex; a missing parameter, a
// hidden layer or zero opacity adds nothing.
void LayerFluid::AddWetAlphaTo(float* grid, int x0, int y0, int stride) const
{
    float opacity;
    bool visible;
    {
        QMutexLocker lock(GetParametersMutex().GetMutex());
        auto* o = dynamic_cast<ParameterFloat*>(mParameters.Get(LayerParameterIds::OPACITY));
        auto* v = dynamic_cast<ParameterBool*>(mParameters.Get(LayerParameterIds::VISIBLE));
        if (!o || !v)
            return;
        opacity = o->GetValue();
        visible = v->GetValue();
    }
    const float x = (visible ? 1.0f : 0.0f) * opacity;
    if (x == 0.0f)
        return;
    const int w = mpImage->GetWidth();
    const int h = mpImage->GetHeight();
    for (int y = 0; y < h; ++y) {
        float* out = grid + int64_t(y0 + y) * stride + x0;
        float const* in = mpMidA.get() + int64_t(y) * w;
        for (int i = 0; i < w; ++i)
            out[i] += in[i] * x;
    }
}

void LayerFluid::DumpToFiles(QString const& folder, QString const& prefix)
{
    const QString dir = debug_dump_folder(folder);
    if (dir.isEmpty())
        return;
    const QString stamp = Dbg::Instance().GetElapsedString();
    const QString pre = prefix.isEmpty() ? QString() : safe_dump_name(prefix) + "_";
    // Files are named folder/stamp_prefix_plane, one per plane plus the image; without a prefix
    // that part is left out.
    const QString base = QString("%1/%2_%3").arg(dir, stamp, pre);
    const int w = mpImage->GetWidth();
    const int h = mpImage->GetHeight();
    save_debug_image<int>(mpFlow.get(), w, h, base + "mpFlow.bmp");
    save_debug_image<float>(mpMidA.get(), w, h, base + "mpMidA.bmp");
    save_image_file(QImage(mpImage->GetPixels(), w, h, w * 4, QImage::Format_ARGB32_Premultiplied),
                    base + "mpImage.png");
}
