/*
 * Implements the parts a ColorSelectorInterface lays out inside itself: a rectangle that picks a
 * point, and vertical, horizontal or ring sliders that each pick one value. Each part takes its
 * offset and size from SetGeometry, paints translated to that offset through Draw, and turns
 * pointer positions into a point or value. It hands that back to the selector as a colour.
 * Backgrounds are cached and rebuilt pixel by pixel when the part is dirty or its size differs
 * from the cache. A colour update of one part marks the other dirty, unless the value part is
 * independent.
 */
#include "common/qt/colors/color_selector_components.h"

#include "common/qt/app/dpi_manager.h"
#include "common/qt/colors/color_selector_interface.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace
{
constexpr float kPi = 3.1415927f;
// This is 1/(2π), so (theta+π)*max*kInvTwoPi spans 0..max over a full turn.
constexpr float kInvTwoPi = 0.15915494f;

// The value of a ring angle (screen coordinates, y down): 0 at 150 degrees, growing clockwise.
int ring_value(float dy, float dx, int max)
{
    float const theta = std::atan2(dy, dx);
    double f = double((theta + kPi) * float(max) * kInvTwoPi);
    // Shifts the zero by a twelfth of a turn, wrapping below it. For max 359, dx = 1 and dy = 0
    // give theta 0 and f = 179.5; minus 29.92 leaves 149.58, which rounds to 150.
    if (f >= max * (1.0 / 12.0))
        f -= max * (1.0 / 12.0);
    else
        f += max * (11.0 / 12.0);
    return int(std::lround(f));
}

// An image of the size filled row by row with colour(x, y).
template <class ColorAt> QPixmap build_pixmap(int width, int height, ColorAt colorAt, QPixmap const& old)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A null image (zero size) keeps the previous pixmap.
    if (image.isNull())
        return old;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = colorAt(x, y).rgb();
    }
    return QPixmap::fromImage(image);
}
} // namespace

ColorSelectorComponentInterface::ColorSelectorComponentInterface(ColorSelectorInterface* selector,
                                                                 QObject* parent)
    : QObject(parent)
    , mpSelector(selector)
{}

void ColorSelectorComponentInterface::SetGeometry(int x, int y, int width, int height)
{
    // Any geometry change marks the part dirty. Sizes below 2 are raised to 2, so the w-1 and h-1
    // divisors used elsewhere stay positive.
    mDirty = true;
    mX = x;
    mY = y;
    mWidth = std::max(2, width);
    mHeight = std::max(2, height);
}

void ColorSelectorComponentInterface::Draw(QPainter* painter)
{
    painter->save();
    painter->translate(mX, mY);
    Paint(painter);
    painter->restore();
    // Cleared only after painting, so the next Paint rebuilds only if something has dirtied the
    // part again.
    mDirty = false;
}

bool ColorSelectorComponentInterface::IsInside(int x, int y) const
{
    return x >= 0 && x < mWidth && y >= 0 && y < mHeight;
}

bool ColorSelectorComponentInterface::HitTest(int x, int y) const
{
    // Positions arrive in selector coordinates and are made part-relative. A press just outside
    // the part still grabs it if it lies within half a marker size of the marker centre.
    int const cx = x - mX;
    int const cy = y - mY;
    if (IsInside(cx, cy))
        return true;
    float const dx = float(cx) - float(mMarkerX);
    float const dy = float(cy) - float(mMarkerY);
    return std::sqrt(dx * dx + dy * dy) <= float(ColorSelectorInterface::MarkerSize()) * 0.5f;
}

bool ColorSelectorComponentInterface::MovePointer(int x, int y)
{
    // Clamped to the part, so dragging past an edge pins the selection to the border.
    int const cx = std::max(0, std::min(x - mX, mWidth - 1));
    int const cy = std::max(0, std::min(y - mY, mHeight - 1));
    return SetPosition(cx, cy);
}

void ColorSelectorComponentInterface::PaintMarker(QPainter* painter)
{
    DpiManager const& dpi = DpiManager::Instance();
    int const m = ColorSelectorInterface::MarkerSize();
    int const w1 = dpi.Scale(4);
    int const w2 = dpi.Scale(2);
    // The circle's diameter is the marker size less the thick pen width, so the black stroke ends
    // exactly at MarkerSize. The thinner white stroke drawn over it leaves a black rim on each
    // side.
    double const d = m - w1;
    QRectF const circle(mMarkerX - d / 2, mMarkerY - d / 2, d, d);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(QColor(0, 0, 0, 255), w1));
    painter->drawEllipse(circle);
    painter->setPen(QPen(QColor(255, 255, 255, 255), w2));
    painter->drawEllipse(circle);
}

void ColorSelectorPointComponent::UpdateFromColor(QColor const& color)
{
    mPoint = mpSelector->PointFromColor(color);
    ColorSelectorValueComponent* value = mpSelector->ValueComponent();
    // A dependent value part's background uses the current point, so it must be rebuilt.
    if (value && !value->mIndependent)
        value->mDirty = true;
}

bool ColorSelectorPointComponent::SetPosition(int x, int y)
{
    if (std::abs(x - mPoint.x()) <= 1e-12 && std::abs(y - mPoint.y()) <= 1e-12)
        return false;
    mPoint = QPointF(x, y);
    // Passing false stores the colour without calling UpdateFromColor on either part.
    mpSelector->SetColor(mpSelector->ColorFromPoint(x, y), false);
    return true;
}

void ColorSelectorValueComponent::UpdateFromColor(QColor const& color)
{
    mValue = mpSelector->ValueFromColor(color);
    if (ColorSelectorPointComponent* point = mpSelector->PointComponent())
        point->mDirty = true;
}

bool ColorSelectorValueComponent::SetPosition(int x, int y)
{
    int const v = ValueFromPosition(x, y);
    if (v == mValue)
        return false;
    mValue = v;
    mpSelector->SetColor(mpSelector->ColorFromValue(v), false);
    return true;
}

void ColorSelectorComponentRectangle::UpdatePixmap()
{
    ColorSelectorInterface const* selector = mpSelector;
    mPixmap = build_pixmap(
        mPixmapWidth, mPixmapHeight, [selector](int x, int y) { return selector->ColorFromPoint(x, y); },
        mPixmap);
}

void ColorSelectorComponentRectangle::Paint(QPainter* painter)
{
    // A dirty part rebuilds at its current size, and a size change rebuilds even when the part is
    // clean. After a dirty rebuild the sizes match, so the second check does nothing.
    if (mDirty) {
        mPixmapWidth = mWidth;
        mPixmapHeight = mHeight;
        UpdatePixmap();
    }
    if (mPixmapWidth != mWidth || mPixmapHeight != mHeight) {
        mPixmapWidth = mWidth;
        mPixmapHeight = mHeight;
        UpdatePixmap();
    }
    painter->drawPixmap(0, 0, mPixmap);
    // The marker follows the selector's colour rather than mPoint, offset by half a pixel to sit
    // on the pixel's centre.
    QPointF const p = mpSelector->PointFromColor(mpSelector->GetColor());
    mMarkerX = p.x() + 0.5;
    mMarkerY = p.y() + 0.5;
    PaintMarker(painter);
}

namespace
{
// Shared by both slider shapes. Each background pixel takes the selector's colour for the value at
// that position, using the same dirty and size checks as the rectangle.
template <class Slider> void paint_slider(Slider* slider, QPainter* painter)
{
    auto rebuild = [slider]() {
        ColorSelectorInterface const* selector = slider->mpSelector;
        slider->mPixmap = build_pixmap(
            slider->mPixmapWidth, slider->mPixmapHeight,
            [slider, selector](int x, int y) {
                return selector->ColorFromValue(slider->ValueFromPosition(x, y));
            },
            slider->mPixmap);
    };
    if (slider->mDirty) {
        slider->mPixmapWidth = slider->mWidth;
        slider->mPixmapHeight = slider->mHeight;
        rebuild();
    }
    if (slider->mPixmapWidth != slider->mWidth || slider->mPixmapHeight != slider->mHeight) {
        slider->mPixmapWidth = slider->mWidth;
        slider->mPixmapHeight = slider->mHeight;
        rebuild();
    }
    painter->drawPixmap(0, 0, slider->mPixmap);
}
} // namespace

int ColorSelectorComponentVSlider::ValueFromPosition(int, int y) const
{
    if (mHeight - 1 <= 0)
        return 0;
    int const max = mpSelector->GetMaxValue();
    // The top row gives max and the bottom row 0, using integer division. With height 256 and max
    // 255, y = 100 gives 255 - 25500/255 = 155.
    return max - (max * y) / (mHeight - 1);
}

void ColorSelectorComponentVSlider::Paint(QPainter* painter)
{
    paint_slider(this, painter);
    float const max = float(mpSelector->GetMaxValue());
    mMarkerX = float(mWidth) * 0.5f;
    mMarkerY = float(mHeight - 1) * (max - float(mValue)) / max;
    PaintMarker(painter);
}

int ColorSelectorComponentHSlider::ValueFromPosition(int x, int) const
{
    if (mWidth - 1 <= 0)
        return 0;
    int const max = mpSelector->GetMaxValue();
    // The left column gives 0 and the right column gives max.
    return (max * x) / (mWidth - 1);
}

void ColorSelectorComponentHSlider::Paint(QPainter* painter)
{
    paint_slider(this, painter);
    float const max = float(mpSelector->GetMaxValue());
    mMarkerX = float(mWidth - 1) * float(mValue) / max;
    mMarkerY = float(mHeight) * 0.5f;
    PaintMarker(painter);
}

int ColorSelectorComponentRing::OuterRadius() const
{
    // One pixel inside half the diameter. A diameter of 0 or 1 gives radius 0.
    return mDiameter / 2 <= 0 ? 0 : mDiameter / 2 - 1;
}

int ColorSelectorComponentRing::InnerRadius() const
{
    int const outer = OuterRadius();
    // The band is a fifth of the outer radius thick: an outer radius of 99 gives an inner radius
    // of 79.
    return outer == 0 ? 0 : int(float(outer) * 0.8f);
}

QPointF ColorSelectorComponentRing::Center() const
{
    return QPointF(float(mWidth) * 0.5f, float(mHeight) * 0.5f);
}

bool ColorSelectorComponentRing::IsInside(int x, int y) const
{
    if (mDiameter / 2 <= 0)
        return false;
    float const outer = float(OuterRadius());
    float const inner = float(InnerRadius());
    float const dx = float(x) - float(mWidth) * 0.5f;
    float const dy = float(y) - float(mHeight) * 0.5f;
    float const s = dx * dx + dy * dy;
    // True only strictly between the two radii, measured from the part's centre.
    return inner * inner < s && s < outer * outer;
}

int ColorSelectorComponentRing::ValueFromPosition(int x, int y) const
{
    return ring_value(float(y) - float(mHeight) * 0.5f, float(x) - float(mWidth) * 0.5f,
                      mpSelector->GetMaxValue());
}

void ColorSelectorComponentRing::UpdateImage()
{
    QImage image(mDiameter, mDiameter, QImage::Format_ARGB32);
    if (!image.isNull()) {
        int const outer = OuterRadius();
        int const inner = InnerRadius();
        float const outer2 = float(outer) * float(outer);
        float const inner2 = float(inner) * float(inner);
        float const cx = float(image.width()) * 0.5f;
        float const cy = float(image.height()) * 0.5f;
        int const max = mpSelector->GetMaxValue();
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                float const dx = float(x) - cx;
                float const dy = float(y) - cy;
                float const s = dx * dx + dy * dy;
                if (!(outer2 > s && s > inner2)) {
                    line[x] = 0;
                    continue;
                }
                // The distance is in 1/256-pixel units. Alpha ramps up over the pixel just outside
                // the inner radius and down over the pixel just inside the outer one, and is 255
                // between them. For example, inner 79 at distance 79.5 gives t = 20352 and alpha
                // 20352 - 20224 = 128.
                int const t = int(std::sqrt(double(s)) * 256.0);
                int alpha;
                if (256 * inner >= t - 255)
                    alpha = t - 256 * inner;
                else if (256 * outer > t + 255)
                    alpha = 255;
                else
                    alpha = 256 * outer - t;
                // Each pixel takes the colour for the value at its angle from the centre, computed
                // as ValueFromPosition does.
                QColor const c = mpSelector->FullColorFromValue(ring_value(dy, dx, max));
                line[x] =
                    (uint(alpha) << 24) | (uint(c.red()) << 16) | (uint(c.green()) << 8) | uint(c.blue());
            }
        }
    }
    // A null image (zero diameter) is stored as is.
    mImage = image;
}

void ColorSelectorComponentRing::Paint(QPainter* painter)
{
    if (mDirty) {
        mDiameter = std::min(mWidth, mHeight);
        UpdateImage();
    }
    if (std::min(mWidth, mHeight) != mDiameter) {
        mDiameter = std::min(mWidth, mHeight);
        UpdateImage();
    }
    // Centred in the part, since the image is square while the part may not be.
    painter->drawImage(mWidth / 2 - mImage.width() / 2, mHeight / 2 - mImage.height() / 2, mImage);
    float const max = float(mpSelector->GetMaxValue());
    float const a = (max - float(mValue)) / max;
    // Reverses ring_value's angle. Value 0 gives phi = 5π/6, which puts the marker up and to the
    // left because y is subtracted, and that is where ring_value returns 0. Larger values move it
    // clockwise.
    float phi = (a - 1.0f) * 2.0f * kPi;
    if (phi >= 7.0f * kPi / 6.0f)
        phi -= 7.0f * kPi / 6.0f;
    else
        phi += 5.0f * kPi / 6.0f;
    int const outer = OuterRadius();
    // The marker runs along the middle of the band.
    float const rho = outer == 0 ? 0.0f : float(outer + InnerRadius()) * 0.5f;
    float const sinTerm = std::sin(phi) * rho;
    float const cosTerm = rho * std::cos(phi);
    mMarkerY = float(mHeight) * 0.5f - sinTerm;
    mMarkerX = float(mWidth) * 0.5f + cosTerm;
    PaintMarker(painter);
}
