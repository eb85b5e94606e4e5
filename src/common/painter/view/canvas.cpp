#include "common/painter/view/canvas.h"

#include "common/painter/image/image.h"
#include "common/painter/image/image_one_frame.h"

#include <QMutexLocker>
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

Canvas::Canvas(float width, float height, QString const& name)
    : mpImage(new Image())
    , mName(name)
    , mpMutex(new NamedMutex("Canvas" + name + "Mutex", QMutex::Recursive))
{
    // A refused or unallocatable size leaves nothing behind.
    try {
        SetSize(width, height, Units::PIXELS);
    } catch (...) {
        delete mpMutex;
        delete mpImage;
        throw;
    }
}

Canvas::~Canvas()
{
    delete mpMutex;
    delete mpImage;
}

namespace
{
// The size rounded to whole pixels (halves away from zero), or false when no int holds it.
bool whole_pixels(float size, int* pixels)
{
    const double rounded = std::round(double(size)); // not-a-number fails both comparisons
    if (!(rounded >= 0.0 && rounded <= double(std::numeric_limits<int>::max())))
        return false;
    *pixels = int(rounded);
    return true;
}
} // namespace

void Canvas::SetSize(float width, float height, int units)
{
    int w = 0;
    int h = 0;
    if (!whole_pixels(width, &w) || !whole_pixels(height, &h))
        throw std::invalid_argument("Canvas::SetSize: the size is no number of pixels");
    QMutexLocker lock(mpMutex->GetMutex());
    mpImage->Resize(w, h);
    mDpi = 72.0f;
    mSafeMargin = 0;
    mWidth = mArtworkWidth = width;
    mHeight = mArtworkHeight = height;
    mSampleFactor = 1.0f;
    mUnits = units;
    PublishSize();
}

void Canvas::SetSampleFactor(float factor)
{
    // The viewport thread reads the working size under this lock while it transforms the canvas.
    QMutexLocker lock(mpMutex->GetMutex());
    mpImage->SetSampleFactor(factor);
    const float r = 1.0f / factor;
    mSampleFactor = factor;
    mWidth = mArtworkWidth * r;
    mHeight = mArtworkHeight * r;
    PublishSize();
}

void Canvas::PublishSize()
{
    mActiveWidth.store(mpImage->GetWidth(), std::memory_order_relaxed);
    mActiveHeight.store(mpImage->GetHeight(), std::memory_order_relaxed);
}

void Canvas::SetDpi(float dpi)
{
    QMutexLocker lock(mpMutex->GetMutex());
    mDpi = dpi;
}

void Canvas::SetUnits(int units)
{
    QMutexLocker lock(mpMutex->GetMutex());
    mUnits = units;
}

int Canvas::GetWidth() const
{
    return mActiveWidth.load(std::memory_order_relaxed);
}

int Canvas::GetHeight() const
{
    return mActiveHeight.load(std::memory_order_relaxed);
}

BoundingBox<int> Canvas::GetBoundingBox() const
{
    return BoundingBox<int>(0, 0, GetWidth() - 1, GetHeight() - 1);
}

BoundingBox<int> Canvas::GetArtworkBoundingBox() const
{
    return BoundingBox<int>(0, 0, int(mArtworkWidth - 1.0f), int(mArtworkHeight - 1.0f));
}

BoundingBox<int> Canvas::GetSafeBoundingBox() const
{
    // The margin is counted in artwork pixels; a sampled image holds the artwork at 1/f of its
    // size. The box takes the working pixels whose centres lie inside the artwork, so at every
    // factor it covers the artwork alone (at 1 the band is m pixels wide on each side).
    const double f = double(mSampleFactor);
    const double m = double(mSafeMargin);
    auto first = [f](double edge) { return int(std::ceil(edge / f - 0.5)); };
    const int x0 = first(m);
    const int y0 = first(m);
    // The artwork size rounds to the image's allocated size, as SetSize allocates it.
    const int x1 = std::min(first(std::round(double(mArtworkWidth)) - m), GetWidth()) - 1;
    const int y1 = std::min(first(std::round(double(mArtworkHeight)) - m), GetHeight()) - 1;
    return BoundingBox<int>(x0, y0, x1, y1);
}

namespace
{
// Hundredths, as the size text shows them: the float value rounded after scaling by 100.
float to_hundredths(float value)
{
    value = value * 100.0f;
    return float(std::round(value)) * 0.01f;
}
} // namespace

void Canvas::SetSafeMargin(int margin)
{
    QMutexLocker lock(mpMutex->GetMutex());
    mSafeMargin = margin;
}

QString Canvas::GetSizeText() const
{
    QMutexLocker lock(mpMutex->GetMutex());
    const float m2 = float(2 * mSafeMargin);
    switch (mUnits) {
    case Units::PIXELS:
        return QString("%1 x %2 pixels")
            .arg(mpImage->GetAllocatedWidth() - 2 * mSafeMargin)
            .arg(mpImage->GetAllocatedHeight() - 2 * mSafeMargin);
    case Units::CENTIMETRES: {
        float w = (mArtworkWidth - m2) / mDpi;
        float h = (mArtworkHeight - m2) / mDpi;
        w = float(double(w) * 2.54);
        h = float(double(h) * 2.54);
        return QString("%1 x %2 cm").arg(double(to_hundredths(w))).arg(double(to_hundredths(h)));
    }
    case Units::INCHES: {
        const float w = (mArtworkWidth - m2) / mDpi;
        const float h = (mArtworkHeight - m2) / mDpi;
        return QString("%1 x %2 inches").arg(double(to_hundredths(w))).arg(double(to_hundredths(h)));
    }
    default:
        return QString();
    }
}

ColorAucPremultiplied Canvas::Premultiply(ColorAuc color)
{
    return ColorAucPremultiplied(color);
}

void Canvas::Clear(BoundingBox<int> const& box, ColorAuc color)
{
    QMutexLocker lock(mpMutex->GetMutex());
    mpImage->Clear(box, Premultiply(color));
}

void Canvas::ClearPixels(ImageOneFrame_PixelsIndicesIterator const* pixels, ColorAuc color)
{
    if (!pixels)
        return;
    QMutexLocker lock(mpMutex->GetMutex());
    const ColorAucPremultiplied c = Premultiply(color);
    Image::Color* out = mpImage->GetColors();
    pixels->ForEach([out, c](int i) { out[i] = c; });
}

void Canvas::Swap(Canvas& other)
{
    QMutexLocker lock(mpMutex->GetMutex());
    mpImage->Swap(*other.mpImage);
    std::swap(mDpi, other.mDpi);
    std::swap(mWidth, other.mWidth);
    std::swap(mHeight, other.mHeight);
    std::swap(mArtworkWidth, other.mArtworkWidth);
    std::swap(mArtworkHeight, other.mArtworkHeight);
    std::swap(mSampleFactor, other.mSampleFactor);
    std::swap(mSafeMargin, other.mSafeMargin);
    std::swap(mUnits, other.mUnits);
    PublishSize();
    other.PublishSize();
}
