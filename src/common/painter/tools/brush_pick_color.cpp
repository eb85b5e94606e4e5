/*
 * Samples the picture under the pointer while a stroke is drawn and hands the colour to the
 * painter. UpdateInternal maps the pointer to canvas pixels, calls SampleColor, which reads one
 * pixel or a weighted area through GetColorAt, and then reports the colour. Without mix mode the
 * colour becomes the traced colour on every update. In mix mode it is reported as a click only on
 * the first step and after the pointer has moved past GetMixThreshold. DrawCursor draws a split
 * swatch of the palette's basic colour over the stored colour.
 */
#include "common/painter/tools/brush_pick_color.h"

#include "common/painter/app/resources.h"
#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/core/mouse.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/image/palette.h"
#include "common/painter/image/qcolor_conversions.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/canvas.h"
#include "common/painter/base/dpi_factor.h"

#include <QPainter>
#include <QPixmap>
#include <cmath>

namespace
{
// Centre-heavy weights for a 1-pixel sample radius; they add up to 800 when every pixel counts.
const int kWeights3[3][3] = {{75, 100, 75}, {100, 100, 100}, {75, 100, 75}};
const int kWeights5[5][5] = {{25, 50, 50, 50, 25},
                             {50, 75, 100, 75, 50},
                             {50, 100, 100, 100, 50},
                             {50, 75, 100, 75, 50},
                             {25, 50, 50, 50, 25}};
// Pixels this faint carry no colour worth picking.
constexpr int kMinAlpha = 5;
// Pointer positions at or beyond this are dropped; NaN also fails the comparison that uses it, and
// any position that passes still floors into an int.
constexpr float kFarAway = 1.0e9f;
} // namespace

// Both last-pick coordinates start at the pointer, so the first mix-mode distance is measured from
// where the tool was created. The mix-mode flag starts off.
BrushPickColor::BrushPickColor(Mouse const* mouse, int width, int height, PainterQtInterface* painter)
    : Brush(ToolId::PICK_COLOR, mouse, width, height)
    , mpPainter(painter)
    , mLastPickX(mouse ? mouse->mX : 0.0f)
    , mLastPickY(mouse ? mouse->mY : 0.0f)
    , mMixModeParameter(&mMixMode, 0, "MixModeActive", false)
{
    init_resources();
}

BrushPickColor::~BrushPickColor() = default;

// The DPI is read once, on the first call. For example, 96 dpi gives 3, 144 dpi rounds 4.5 up to
// 5, and anything below 48 dpi gives the floor of 1.
int BrushPickColor::GetMixThreshold()
{
    static const int effectiveDpi = DpiFactor::GetEffectiveDpi();
    return std::max(1, int(std::round(double(effectiveDpi) / 32.0)));
}

bool BrushPickColor::IsOnCanvas(int x, int y) const
{
    Canvas* canvas = mpPainter->GetCanvas();
    return canvas && x >= 0 && y >= 0 && x < canvas->GetWidth() && y < canvas->GetHeight();
}

bool BrushPickColor::GetColorAt(int x, int y, ColorAucPremultiplied* out)
{
    // Pick sources outside 0..2 and pixels off the canvas report nothing and leave out untouched.
    if (!IsOnCanvas(x, y) || mPickSource < 0 || mPickSource > 2)
        return false;
    LayerManager* layers = mpPainter->GetLayerManager();
    if (!layers)
        return false;
    // This program has no wet-media engine, so the current layer's own pixel stands where the
    // engine's colour would replace it.
    if (mPickSource == 0) {
        // A current layer that is not a bitmap still returns true, with a default colour.
        auto* layer = dynamic_cast<LayerBitmap*>(layers->GetCurrentLayer());
        *out = layer ? layer->GetImage()->GetColor(x, y) : ColorAucPremultiplied();
    } else if (mPickSource == 1) {
        *out = layers->GetColorAt(x, y, layers->GetCurrentLayerId(), nullptr);
    } else {
        *out = layers->GetColorAtWithBackground(x, y, layers->GetCurrentLayerId(), nullptr);
    }
    return true;
}

ColorAucPremultiplied BrushPickColor::SampleColor(int x, int y)
{
    if (mSampleSize == 0) {
        ColorAucPremultiplied c;
        GetColorAt(x, y, &c);
        return c;
    }
    // Sample sizes other than 0, 1 and 2 give a default colour.
    if (mSampleSize != 1 && mSampleSize != 2)
        return ColorAucPremultiplied();
    const int r = mSampleSize;
    int64_t total = 0;
    float sumB = 0.0f, sumG = 0.0f, sumR = 0.0f, sumA = 0.0f;
    for (int j = -r; j <= r; ++j)
        for (int i = -r; i <= r; ++i) {
            const int w = r == 1 ? kWeights3[j + 1][i + 1] : kWeights5[j + 2][i + 2];
            ColorAucPremultiplied c;
            // Off-canvas and near-transparent pixels are skipped, and so is their weight, so at an
            // edge the average covers only the pixels that were read.
            if (!GetColorAt(x + i, y + j, &c) || c.a <= kMinAlpha)
                continue;
            total += w;
            // Colour is averaged unpremultiplied, so faint pixels do not darken the result; alpha
            // is averaged on its own.
            const float toStraight = 255.0f / float(c.a);
            sumB += float(c.b) * toStraight * float(w);
            sumG += float(c.g) * toStraight * float(w);
            sumR += float(c.r) * toStraight * float(w);
            sumA += float(c.a) * float(w);
        }
    if (total <= 0)
        return ColorAucPremultiplied();
    const float inv = 1.0f / float(total);
    // Alpha is truncated, then each averaged channel is premultiplied by it, rounded, and capped
    // at alpha. Example: centre (r 100, a 200) and one edge pixel (r 50, a 100), each with weight
    // 100, give a = 150 and r = 127 × 150 / 255 + 0.5, which is 75.
    const float a = float(int(sumA * inv));
    auto premultiply = [a](float sum, float inverse) {
        return static_cast<unsigned char>(
            int(std::min(float(int(sum * inverse)) * (a * (1.0f / 255.0f)) + 0.5f, a)));
    };
    ColorAucPremultiplied result;
    result.b = premultiply(sumB, inv);
    result.g = premultiply(sumG, inv);
    result.r = premultiply(sumR, inv);
    result.a = static_cast<unsigned char>(int(a));
    return result;
}

void BrushPickColor::UpdateInternal(AffineTransformMapper const& toCanvas)
{
    if (!mpPainter->IsArtworkInitialized())
        return;
    // Refreshes mMixMode from its parameter before it is read below.
    mMixModeParameter.UpdateTargetVar();
    const float mx = mpMouse->mX;
    const float my = mpMouse->mY;
    const Coord2d<float> p = toCanvas.Map(mx, my);
    if (!(std::fabs(p.x) < kFarAway && std::fabs(p.y) < kFarAway))
        return;
    // Floor, so pointers in (-1, 0) fall off the canvas instead of onto column 0.
    const int px = int(std::floor(p.x));
    const int py = int(std::floor(p.y));
    // Nothing is picked unless a stroke is being drawn.
    if (!IsOnCanvas(px, py) || !IsDrawing())
        return;
    const ColorAucPremultiplied colour = SampleColor(px, py);
    if (colour.a <= kMinAlpha)
        return;
    QColor q = premultiplied_to_qcolor(colour);
    // The picked colour is reported fully opaque whatever the sampled alpha was.
    q.setAlpha(255);
    if (!mMixMode) {
        // The last pick is tracked outside mix mode as well, so switching to mix mode measures
        // distance from a recent point.
        mLastPickX = mx;
        mLastPickY = my;
        mpPainter->SetTracedColor(q);
        return;
    }
    // The first step of a mix stroke reports at once.
    if (GetStepCount() == 1) {
        mLastPickX = mx;
        mLastPickY = my;
        mpPainter->NotifyColorClicked(q);
        return;
    }
    const float dx = mx - mLastPickX;
    const float dy = my - mLastPickY;
    // The distance is in pointer coordinates and is measured from the last reported pick, not from
    // the previous update.
    if (std::sqrt(dx * dx + dy * dy) > float(GetMixThreshold())) {
        mLastPickX = mx;
        mLastPickY = my;
        mpPainter->NotifyColorClicked(q);
    }
}

BoundingBox<int> BrushPickColor::DrawCursor(QPainter* painter, float x, float y,
                                            AffineTransformMapper const& toView, Image const* viewImage,
                                            Image::Color background)
{
    Canvas* canvas = mpPainter->GetCanvas();
    if (!canvas || !painter)
        return BoundingBox<int>();
    // The test area grows by the sample radius on each side, so it runs from -r to width - 1 + r.
    const int o = mSampleSize == 1 ? -1 : mSampleSize == 2 ? -2 : 0;
    const float w = float(canvas->GetWidth());
    const float h = float(canvas->GetHeight());
    const Coord2d<float> p0 = toView.Map(float(o), float(o));
    const Coord2d<float> e1 = toView.Map(w - 1.0f - float(o), float(o)) - p0;
    const Coord2d<float> e2 = toView.Map(float(o), h - 1.0f - float(o)) - p0;
    // u and v are the projections of the cursor onto the two mapped canvas edges. The cursor
    // counts only when both fall strictly between 0 and the edge's squared length.
    const float u = (x - p0.x) * e1.x + (y - p0.y) * e1.y;
    const float v = (x - p0.x) * e2.x + (y - p0.y) * e2.y;
    if (!(u > 0.0f && u < e1.x * e1.x + e1.y * e1.y && v > 0.0f && v < e2.x * e2.x + e2.y * e2.y))
        return BoundingBox<int>();

    QPen pen(Qt::transparent);
    pen.setCosmetic(true);
    pen.setWidth(0);
    painter->setPen(pen);
    const QRectF swatch(x - 15.0f, y - 65.0f, 41.0, 41.0);
    Palette* palette = mpPainter->GetPalette();
    const ColorAuc basic = palette ? palette->mBasicColor.load() : ColorAuc();
    painter->setBrush(QBrush(QColor(basic.r, basic.g, basic.b, basic.a)));
    // Qt pie angles are in sixteenths of a degree, so 0..2880 is the upper half (basic colour) and
    // 2880..5760 is the lower half (stored colour).
    painter->drawPie(swatch, 0, 2880);
    painter->setBrush(QBrush(GetStoredColor()));
    painter->drawPie(swatch, 2880, 2880);
    // Loaded once and then shared by every call; it is drawn one pixel wider than the swatch on
    // each side.
    static const QPixmap circle(":/cursors/pick_color_circle.png");
    painter->drawPixmap(QRectF(int(x - 16.0f), int(y - 66.0f), 43.0, 43.0), circle, QRectF(circle.rect()));
    // The box covers the ring pixmap, which is the largest thing drawn.
    return BoundingBox<int>(int(x - 16.0f), int(y - 66.0f), int(x + 27.0f), int(y - 23.0f));
}

void BrushPickColor::ResetBasicColor()
{
    PainterQtInterface* painter = mpPainter;
    const QColor stored = GetStoredColor();
    // The painter and the colour are captured by value, so the queued call does not use this
    // brush.
    painter->ExecKeepState([painter, stored] { painter->SetTracedColor(stored); }, "ResetBasicColor");
}
