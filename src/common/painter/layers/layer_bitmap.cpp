/*
 * Implements the raster layer. It keeps its pixels in one Image and a small thumbnail in another,
 * guarded by mThumbnailMutex. A pixel change flags the thumbnail and notifies mChangedCallbacks in
 * the layer's thread. Update then refreshes the parameter mirrors and, when the flag is set,
 * redraws the thumbnail by nearest sampling, with an icon in its corner for a referential layer. A
 * resize is split into a preparation and a step. The preparation scales the pixels with a
 * separable filter into newly made buffers, and the step moves those buffers into the existing
 * Image objects. Tracing returns a weighted mean of nearby pixels over a window whose size comes
 * from the settings.
 */
#include "common/painter/layers/layer_bitmap.h"

#include "common/painter/app/resources.h"
#include "common/painter/app/settings.h"
#include "common/painter/base/bounding_box.h"
#include "common/painter/base/named_mutex.h"
#include "common/painter/base/parameter_bool.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/image/image.h"
#include "common/painter/image/image_conversions.h"

#include <QImage>
#include <QMutexLocker>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

namespace
{
// Longer side of a thumbnail in pixels; ThumbnailSize and UpdateThumbnail both scale by it.
constexpr int kThumbnailSide = 56;
// Width of the area at the thumbnail's right edge where the referential icon goes.
constexpr int kIconSide = 16;

// Shared by every bitmap layer; loaded by the first one and freed at exit.
Image const& referential_icon()
{
    // Built once, on the first call, after init_resources; when the picture cannot be loaded, the
    // image takes the null picture's size and is not filled.
    static const std::unique_ptr<Image> icon = [] {
        init_resources();
        const QImage picture = QImage(":/icons/16x16/referential.png").convertToFormat(QImage::Format_ARGB32);
        auto image = std::make_unique<Image>(picture.width(), picture.height());
        if (!picture.isNull())
            qimage_to_image<QImage::Format_ARGB32>(&picture, image.get(), 0, 0, -1, -1, 0, 0);
        return image;
    }();
    return *icon;
}

// The weights of the tracing areas, rows top to bottom.
constexpr int kWeights3[3][3] = {{75, 100, 75}, {100, 100, 100}, {75, 100, 75}};
// Used for tracing size 2 and the 3 × 3 table for size 1, both indexed by offset plus radius.
constexpr int kWeights5[5][5] = {{25, 50, 50, 50, 25},
                                 {50, 75, 100, 75, 50},
                                 {50, 100, 100, 100, 50},
                                 {50, 75, 100, 75, 50},
                                 {25, 50, 50, 50, 25}};

// The icon pixel over a thumbnail pixel; onto a transparent one it is copied as it is.
ColorAucPremultiplied icon_over(ColorAucPremultiplied under, ColorAucPremultiplied icon)
{
    if (under.a == 0)
        return icon;
    // Rounds to nearest and sends non-positive values to 0.
    auto round = [](float v) { return static_cast<unsigned char>(v > 0.0f ? int(v + 0.5f) : 0); };
    // Premultiplied source-over: each channel is under × (1 − icon alpha) + icon, capped at the
    // result alpha. Example: under (100,0,0,200) and icon (0,50,0,128) give t ≈ 0.498, alpha ≈
    // 227.6 → 228, r ≈ 49.8 → 50 and g = 50.
    const float t = 1.0f - float(icon.a) * (1.0f / 255.0f);
    const float alpha = std::min(float(under.a) * t + float(icon.a), 255.0f);
    return ColorAucPremultiplied(round(std::min(float(under.r) * t + float(icon.r), alpha)),
                                 round(std::min(float(under.g) * t + float(icon.g), alpha)),
                                 round(std::min(float(under.b) * t + float(icon.b), alpha)), round(alpha));
}

unsigned char to_channel(float v)
{
    // Premultiplied pixels keep every channel at most alpha, so the mean stays within a byte.
    return static_cast<unsigned char>(std::min(int(v), 255));
}

// The source pixels that make up each pixel of a line scaled from `from` to `to` pixels, with their
// weights: the covered share of each source pixel when shrinking, linear interpolation between the
// two nearest pixel centres otherwise (so an unchanged size copies the line).
struct ScaleTap
{
    // Position of the source pixel within the line.
    int index;
    // Its share of the output pixel; in both branches the shares of one output pixel add up to 1,
    // up to rounding.
    float weight;
};

std::vector<std::vector<ScaleTap>> scale_taps(int from, int to)
{
    std::vector<std::vector<ScaleTap>> taps(static_cast<size_t>(to));
    const double ratio = double(from) / double(to);
    for (int i = 0; i < to; ++i) {
        std::vector<ScaleTap>& t = taps[size_t(i)];
        // Shrinking: output pixel i covers the source span [i·ratio, (i+1)·ratio), and each
        // overlapped source pixel weighs its overlap divided by the span. Example 4 → 2: ratio 2,
        // so output 0 takes pixels 0 and 1 at 0.5 each.
        if (to < from) {
            const double a = double(i) * ratio;
            const double b = double(i + 1) * ratio;
            for (int k = int(a); k < from && double(k) < b; ++k) {
                const double cover = std::min(b, double(k + 1)) - std::max(a, double(k));
                if (cover > 0.0)
                    t.push_back({k, float(cover / ratio)});
            }
        } else {
            // Enlarging: the centre of output i is mapped into the source and clamped between the
            // first and last pixel centres. Example 2 → 4: ratio 0.5; i = 1 gives x = 0.25 and
            // taps {0, 0.75}, {1, 0.25}; i = 0 gives −0.25, clamped to 0, a single tap of weight
            // 1.
            const double x = std::min(std::max((double(i) + 0.5) * ratio - 0.5, 0.0), double(from - 1));
            const int k = int(x);
            const float f = float(x - double(k));
            t.push_back({k, 1.0f - f});
            // The second tap is left out when x lands exactly on a centre or on the last pixel.
            if (f > 0.0f && k + 1 < from)
                t.push_back({k + 1, f});
        }
    }
    return taps;
}

// A filtered scale of the image's premultiplied pixels, done in the calling thread. (Qt's smooth
// scale splits a large picture over its global thread pool, whose hand-over the thread-sanitizer
// build cannot follow; it also answers in premultiplied form whatever it is given.) A null picture
// when the result cannot be allocated.
QImage scale_filtered(Image const& source, int width, int height)
{
    // A null QImage from here stands for a failed allocation; the resize turns it into bad_alloc.
    QImage out(width, height, QImage::Format_ARGB32_Premultiplied);
    const int sw = source.GetWidth();
    const int sh = source.GetHeight();
    if (out.isNull() || sw <= 0 || sh <= 0)
        return out.isNull() ? QImage() : out;
    // Tap lists are built once per axis and shared by every row and column. The float buffer that
    // follows holds the horizontal pass for all sh rows, so no rounding happens between the two
    // passes.
    const auto columns = scale_taps(sw, width);
    const auto rows = scale_taps(sh, height);

    // Each source row scaled across, then the rows mixed down.
    std::vector<float> across(size_t(width) * size_t(sh) * 4);
    unsigned char const* pixels = source.GetPixels();
    for (int y = 0; y < sh; ++y) {
        // 64-bit offsets keep the byte position of a large image from overflowing int.
        unsigned char const* in = pixels + int64_t(y) * sw * 4;
        float* line = across.data() + size_t(y) * size_t(width) * 4;
        for (int x = 0; x < width; ++x) {
            float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (ScaleTap const& t : columns[size_t(x)])
                for (int c = 0; c < 4; ++c)
                    sum[c] += float(in[int64_t(t.index) * 4 + c]) * t.weight;
            for (int c = 0; c < 4; ++c)
                line[x * 4 + c] = sum[c];
        }
    }
    for (int y = 0; y < height; ++y) {
        unsigned char* outLine = out.scanLine(y);
        for (int x = 0; x < width; ++x) {
            float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (ScaleTap const& t : rows[size_t(y)]) {
                // Row t.index of the horizontal result, column x.
                float const* p = across.data() + (size_t(t.index) * size_t(width) + size_t(x)) * 4;
                for (int c = 0; c < 4; ++c)
                    sum[c] += p[c] * t.weight;
            }
            // Rounded and clamped to 0..255, then each colour is capped at alpha so that rounding
            // cannot leave a colour above alpha.
            int v[4];
            for (int c = 0; c < 4; ++c)
                v[c] = std::min(std::max(int(sum[c] + 0.5f), 0), 255);
            // Bytes in image order: blue, green, red, alpha; no channel above alpha.
            for (int c = 0; c < 3; ++c)
                outLine[x * 4 + c] = static_cast<unsigned char>(std::min(v[c], v[3]));
            outLine[x * 4 + 3] = static_cast<unsigned char>(v[3]);
        }
    }
    return out;
}
} // namespace

// Init must come first: SetupCallbacks adds listeners to mpImage, which Init creates.
LayerBitmap::LayerBitmap(int width, int height, int id)
    : Layer(LayerType::BITMAP, id)
{
    Init(width, height);
    SetupCallbacks();
}

LayerBitmap::~LayerBitmap() = default;

// The longer side becomes kThumbnailSide and the other keeps the ratio, truncated: 1000 × 500
// gives 56 × 28. A non-positive size gives an empty thumbnail.
QSize LayerBitmap::ThumbnailSize(int width, int height)
{
    if (width <= 0 || height <= 0)
        return QSize(0, 0);
    const float f = float(kThumbnailSide) / float(std::max(width, height));
    return QSize(int(float(width) * f), int(float(height) * f));
}

// Both images are allocated before either member is set, so a failed allocation changes neither;
// the thumbnail pointer is set under the lock UpdateThumbnail reads it under.
void LayerBitmap::CreateImages(int width, int height)
{
    const QSize thumbnail = ThumbnailSize(width, height);
    auto image = std::make_unique<Image>(width, height);
    auto thumb = std::make_unique<Image>(thumbnail.width(), thumbnail.height());
    mpImage = std::move(image);
    QMutexLocker lock(&mThumbnailMutex);
    mpThumbnail = std::move(thumb);
}

void LayerBitmap::ResizeImages(int width, int height)
{
    // Both steps at once; every allocation happens in MakeImages before anything is taken.
    TakeImages(MakeImages(width, height));
}

// Only allocates, and is const, so when an allocation throws the layer is left as it was.
LayerBitmap::PreparedImages LayerBitmap::MakeImages(int width, int height) const
{
    const QSize thumbnail = ThumbnailSize(width, height);
    PreparedImages images;
    images.thumbnail = std::make_shared<Image>(thumbnail.width(), thumbnail.height());
    images.image = std::make_shared<Image>(width, height);
    return images;
}

// Buffers move into the existing Image objects, so mpImage and mpThumbnail stay the same objects
// the listeners from Init and SetupCallbacks were added to.
void LayerBitmap::TakeImages(PreparedImages const& images)
{
    {
        QMutexLocker lock(&mThumbnailMutex);
        mpThumbnail->TakeBuffer(*images.thumbnail);
    }
    mpImage->TakeBuffer(*images.image);
}

void LayerBitmap::Init(int width, int height)
{
    CreateImages(width, height);
    // Loads the shared icon while the layer is built, rather than first during a thumbnail update.
    referential_icon();
    // Posted calls may arrive after the layer is gone; they run in its thread, where it is deleted.
    QPointer<LayerBitmap> self(this);
    // Pixel changes only raise a flag; Update redraws the thumbnail at most once per call, however
    // many changes arrived.
    mpImage->AddChangedCallback(
        thread(),
        [self](BoundingBox<int>) {
            if (self)
                self->mThumbnailDirty.store(true);
        },
        true);
}

void LayerBitmap::SetupCallbacks()
{
    QPointer<LayerBitmap> self(this);
    mpImage->AddChangedCallback(
        thread(),
        [self](BoundingBox<int>) {
            if (self)
                self->mChangedCallbacks.Process("");
        },
        true);

    static constexpr LayerParameterIds::Enum kIds[] = {
        LayerParameterIds::OPACITY,       LayerParameterIds::VISIBLE, LayerParameterIds::LOCKED,
        LayerParameterIds::BLENDING_MODE, LayerParameterIds::NAME,    LayerParameterIds::IS_REFERENTIAL,
    };
    // Each parameter change also notifies mChangedCallbacks directly in the layer's thread,
    // besides the forwarding from any thread that the base constructor sets up.
    for (LayerParameterIds::Enum id : kIds) {
        Parameter* parameter = mParameters.Get(id);
        parameter->GetCallbacks().AddAndExecute(
            "", thread(),
            [self](Parameter*) {
                if (self)
                    self->mChangedCallbacks.Process("");
            },
            true, parameter);
    }

    // A reference layer is locked; one that stops being a reference is unlocked.
    ParameterBool* referential = mParameters.GetBool(LayerParameterIds::IS_REFERENTIAL);
    referential->GetTypedCallbacks().AddAndExecute(
        "", thread(),
        [self](ParameterBool* flag) {
            if (!self)
                return;
            bool value;
            {
                // The value is read and the mutex let go before SetLocked, which opens a
                // ChangeScope on the same table's mutex.
                QMutexLocker lock(self->GetParametersMutex().GetMutex());
                value = flag->GetValue();
            }
            self->SetLocked(value);
            // Redraws at once, so the icon appears or goes without waiting for Update.
            self->UpdateThumbnail();
        },
        true, referential);
}

void LayerBitmap::Update()
{
    UpdateParameters();
    // Reading and clearing the flag in one step keeps a pixel change flagged during the redraw for
    // the next Update.
    if (mThumbnailDirty.exchange(false))
        UpdateThumbnail();
}

bool LayerBitmap::UpdateParameters()
{
    QMutexLocker lock(GetParametersMutex().GetMutex());
    // Compared before Layer::UpdateParameters refreshes mOpacity, so the image's opacity is set
    // only when the value has changed since the last update.
    const float opacity = mParameters.GetFloat(LayerParameterIds::OPACITY)->GetValue();
    if (opacity != mOpacity)
        mpImage->SetOpacity(opacity);
    return Layer::UpdateParameters();
}

void LayerBitmap::SetDirty(int x0, int y0, int x1, int y1)
{
    mpImage->AddDirtyRect(x0, y0, x1, y1);
}

void LayerBitmap::SetDirty()
{
    // Bounds are included, so the last column is width − 1.
    SetDirty(0, 0, mpImage->GetWidth() - 1, mpImage->GetHeight() - 1);
}

void LayerBitmap::Clear()
{
    mpImage->Clear(ColorAucPremultiplied(0, 0, 0, 0));
    mpImage->AddDirtyRect(0, 0, mpImage->GetWidth() - 1, mpImage->GetHeight() - 1);
}

void LayerBitmap::MergeLayer(Layer const* other)
{
    // Only bitmap layers are merged; any other kind is ignored and nothing is marked dirty.
    LayerBitmap const* bitmap = dynamic_cast<LayerBitmap const*>(other);
    if (!bitmap)
        return;
    Image const* source = bitmap->GetImage();
    // The kernels read both images over the whole box.
    if (source->GetWidth() != mpImage->GetWidth() || source->GetHeight() != mpImage->GetHeight())
        throw std::invalid_argument("Layers of different sizes cannot be merged.");
    // A hidden source leaves the pixels as they are, but the whole image is still marked dirty.
    if (bitmap->IsVisible())
        mpImage->MixImage(source, bitmap->GetBlendingMode(), mpImage->GetBox());
    SetDirty();
}

void LayerBitmap::CopyFrom(Layer const* other)
{
    // The size is checked before Layer::CopyFrom, so a throw leaves the parameters unchanged as
    // well.
    LayerBitmap const* bitmap = dynamic_cast<LayerBitmap const*>(other);
    // The pixel copy reads this image's size from the other.
    if (bitmap && (bitmap->GetImage()->GetWidth() != mpImage->GetWidth() ||
                   bitmap->GetImage()->GetHeight() != mpImage->GetHeight()))
        throw std::invalid_argument("Layers of different sizes cannot be copied.");
    Layer::CopyFrom(other);
    // The pixel copy is skipped for a self-copy or a non-bitmap source, but the whole image is
    // still marked dirty.
    if (bitmap && bitmap != this)
        mpImage->CopyFrom(*bitmap->GetImage());
    mpImage->AddDirtyRect(0, 0, mpImage->GetWidth() - 1, mpImage->GetHeight() - 1);
}

LayerType::Enum LayerBitmap::GetType() const
{
    return LayerType::BITMAP;
}

void LayerBitmap::ResizeArtwork(int width, int height, bool scaleContents, int oldBorder, int newBorder)
{
    // Both steps at once; the preparation throws before anything of the layer changes.
    PrepareResizeArtwork(width, height, scaleContents, oldBorder, newBorder)();
}

std::function<void()> LayerBitmap::PrepareResizeArtwork(int width, int height, bool, int oldBorder, int newBorder)
{
    const int w = mpImage->GetWidth();
    const int h = mpImage->GetHeight();
    // The old inner area must exist and the new one be a real size, or the scale below is meaningless.
    if (width <= 0 || height <= 0 || oldBorder < 0 || newBorder < 0 || w - 2 * int64_t(oldBorder) <= 0 ||
        h - 2 * int64_t(oldBorder) <= 0)
        throw std::invalid_argument("Invalid artwork size or border.");
    // The sizes are computed in 64 bits so a large border cannot overflow; a result beyond int is
    // reported as bad_alloc, like a failed allocation.
    const int64_t newWidth = width + 2 * int64_t(newBorder);
    const int64_t newHeight = height + 2 * int64_t(newBorder);
    if (newWidth > std::numeric_limits<int>::max() || newHeight > std::numeric_limits<int>::max())
        throw std::bad_alloc();

    // The factors map the old inner area onto the new one; the whole old image, border included,
    // is scaled by them, so the old border becomes sx·oldBorder wide.
    const float sx = float(width) / float(w - 2 * oldBorder);
    const float sy = float(height) / float(h - 2 * oldBorder);
    const float scaledWidth = float(w) * sx;
    const float scaledHeight = float(h) * sy;
    // 2147483520 is the largest float below 2^31, so the int conversions below stay in range; the
    // tests are negated so that NaN also throws.
    if (!(scaledWidth < 2147483520.0f) || !(scaledHeight < 2147483520.0f))
        throw std::bad_alloc();
    const QImage scaled = scale_filtered(*mpImage, int(scaledWidth), int(scaledHeight));
    if (scaled.isNull())
        throw std::bad_alloc();

    const int sw = scaled.width();
    const int sh = scaled.height();
    const int w2 = int(newWidth);
    const int h2 = int(newHeight);
    // A w2 × h2 window is centred on the scaled picture and starts at a negative index when the
    // new image is wider. Example: old 120 × 120 with border 10, new 200 × 200 with border 30: sx
    // = 2, scaled width 240, w2 = 260, x0 = −10, x1 = 249.
    const int x0 = sw / 2 - w2 / 2;
    const int x1 = sw / 2 + w2 / 2 - 1;
    const int y0 = sh / 2 - h2 / 2;
    const int y1 = sh / 2 + h2 / 2 - 1;

    // Made and filled aside: the layer changes only when the step runs, and the whole image is
    // reported changed then.
    const PreparedImages images = MakeImages(w2, h2);
    // Where the new border is wider than the scaled old one, the copy starts that far in; in the
    // example, 30 − 2 × 10 = 10.
    const int dstX = int(std::max(float(newBorder) - sx * float(oldBorder), 0.0f));
    const int dstY = int(std::max(float(newBorder) - sy * float(oldBorder), 0.0f));
    // Copies only when the window reaches into the scaled picture; otherwise the new image stays
    // as MakeImages made it.
    if (x1 >= std::max(x0, 0) && y1 >= std::max(y0, 0))
        qimage_to_image<QImage::Format_ARGB32_Premultiplied>(&scaled, images.image.get(), x0, y0, x1, y1, dstX,
                                                             dstY);
    // The step captures the shared buffers by value and only moves them in, allocating nothing;
    // the layer must still exist when it runs.
    return [this, images] { TakeImages(images); };
}

void LayerBitmap::UpdateThumbnail()
{
    bool referential;
    {
        QMutexLocker lock(GetParametersMutex().GetMutex());
        // Read under the table's mutex and released before the thumbnail lock, so the two locks
        // are not held together here.
        referential = mParameters.GetBool(LayerParameterIds::IS_REFERENTIAL)->GetValue();
    }
    const int w = mpImage->GetWidth();
    const int h = mpImage->GetHeight();
    int tw;
    int th;
    {
        QMutexLocker lock(&mThumbnailMutex);
        tw = mpThumbnail->GetWidth();
        th = mpThumbnail->GetHeight();
        if (w > 0 && h > 0) {
            // Nearest sampling by the factor ThumbnailSize uses: for 1000 × 500, s ≈ 17.86, so
            // thumbnail column 55 reads source column 982.
            const float f = float(kThumbnailSide) / float(std::max(w, h));
            const float s = 1.0f / f;
            for (int y = 0; y < th; ++y) {
                const int sy = int(float(y) * s);
                for (int x = 0; x < tw; ++x)
                    mpThumbnail->SetColor(x, y, mpImage->GetColor(int(float(x) * s), sy));
            }
        }
        // The icon's right edge sits on the thumbnail's; its rows are clipped to the thumbnail's
        // height, and its columns left of 0 are skipped when the thumbnail is narrower than the
        // icon.
        if (referential) {
            Image const& icon = referential_icon();
            for (int j = 0; j < std::min(icon.GetHeight(), th); ++j) {
                for (int i = 0; i < icon.GetWidth(); ++i) {
                    const int x = tw - kIconSide + i;
                    if (x < 0 || x >= tw)
                        continue;
                    const ColorAucPremultiplied in = icon.GetColor(i, j);
                    // Transparent icon pixels leave the thumbnail pixel as sampled.
                    if (in.a != 0)
                        mpThumbnail->SetColor(x, j, icon_over(mpThumbnail->GetColor(x, j), in));
                }
            }
        }
    }
    // Its listeners hear of it outside the lock.
    mpThumbnail->AddDirtyRect(0, 0, tw - 1, th - 1);
}

bool LayerBitmap::GetColor(int x, int y, ColorAucPremultiplied& out) const
{
    // Outside the image it answers false and leaves out untouched.
    if (x < 0 || y < 0 || x >= mpImage->GetWidth() || y >= mpImage->GetHeight())
        return false;
    out = mpImage->GetColor(x, y);
    return true;
}

ColorAucPremultiplied LayerBitmap::GetTracingColor(int x, int y) const
{
    // The setting is read on each call, so a change applies to the next pick.
    Settings settings;
    settings.beginGroup("palette");
    const int size = settings.ReadInt("tracing_size", 0, 2, 1);
    settings.endGroup();

    // Size 0 reads the single pixel, which stays transparent outside the image.
    if (size == 0) {
        ColorAucPremultiplied colour(0, 0, 0, 0);
        GetColor(x, y, colour);
        return colour;
    }

    const int radius = size;
    float sumW = 0.0f, sumR = 0.0f, sumG = 0.0f, sumB = 0.0f, sumA = 0.0f;
    for (int j = -radius; j <= radius; ++j) {
        for (int i = -radius; i <= radius; ++i) {
            ColorAucPremultiplied c;
            // Pixels outside the image and nearly transparent ones (alpha 5 or less) count in
            // neither the sums nor the weight, so they do not pull the mean toward black.
            if (!GetColor(x + i, y + j, c) || c.a <= 5)
                continue;
            const float k = float(size == 1 ? kWeights3[j + 1][i + 1] : kWeights5[j + 2][i + 2]);
            // Colours are un-premultiplied before averaging, while alpha is averaged as stored.
            // Example 3 × 3: centre (100,0,0,200) at weight 100 and a corner (50,50,0,100) at 75
            // give r 127, g 54, a 157.
            const float unpremultiply = 255.0f / float(c.a);
            sumW += k;
            sumR += float(c.r) * unpremultiply * k;
            sumG += float(c.g) * unpremultiply * k;
            sumB += float(c.b) * unpremultiply * k;
            sumA += float(c.a) * k;
        }
    }
    ColorAuc straight(0, 0, 0, 0);
    // When no pixel was counted, the result stays transparent black.
    if (sumW > 0.0f) {
        const float inv = 1.0f / sumW;
        straight = ColorAuc(to_channel(sumR * inv), to_channel(sumG * inv), to_channel(sumB * inv),
                            to_channel(sumA * inv));
    }
    ColorAucPremultiplied result;
    // The straight mean is stored into the premultiplied type through ColorA's assignment.
    result = straight;
    return result;
}
