// Pictures of the simulation outside the engine's own step: the paper and relief passes of the
// canvas, and the developer views of the planes.
#include "common/painter/fluid/fluid_engine.h"

#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/base/dbg.h"
#include "common/painter/base/parameter_color.h"
#include "common/painter/fluid/debug_dump_path.h"
#include "common/painter/fluid/fluid.h"
#include "common/painter/fluid/fluid_params.h"
#include "common/painter/fluid/layer_fluid.h"
#include "common/painter/image/image.h"
#include "common/painter/image/image_conversions.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/canvas.h"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <algorithm>

namespace
{

// Converts a float channel value to a byte by truncating toward zero and clamping to 0..255, so
// 254.9 gives 254, 255.3 gives 255, 0.7 gives 0 and -3 gives 0.
inline unsigned char clamp_channel(float v)
{
    // Values beyond about ±2e9 are mapped straight to 255 or 0, so the int conversion never sees
    // an out-of-range value; NaN fails both tests and, since it is not above 0, becomes 0.
    const int t = (v > -2e9f && v < 2e9f) ? int(v) : (v > 0 ? 255 : 0);
    if (t > 254)
        return 255;
    if (t < 1)
        return 0;
    return (unsigned char)t;
}

} // namespace

// With p below zero this paints the opaque paper colour over the rect; otherwise, and only when q
// is p + 1, it shades the relief of the current fluid layer onto the pixels already in the image.
void FluidEngine::DrawPaperAndRelief(Canvas* canvas, int p, int q, BoundingBox<int> const& rect)
{
    if (!canvas || !canvas->GetImage() || !mpFluid || !mpFluid->mpLayerManager)
        return;
    LayerManager* layers = mpFluid->mpLayerManager;
    LayerFluid* current = dynamic_cast<LayerFluid*>(layers->GetCurrentLayer());
    if (!current)
        return;
    float const* paper = static_cast<float const*>(GetLayer(FluidEngine_LayerType::LayerPaper, 0));
    if (!paper)
        return;
    Image* image = canvas->GetImage();
    FluidParams const& fp = *mpParams;
    // The rect is clipped to both the image and the grid's canvas size, so it can come out empty
    // when the request lies outside them.
    BoundingBox<int> r(std::max(rect.x0, 0), std::max(rect.y0, 0),
                       std::min({rect.x1, image->GetWidth() - 1, mWidth - 1}),
                       std::min({rect.y1, image->GetHeight() - 1, mHeight - 1}));
    const int64_t G = mGridWidth;
    // A canvas pixel (x, y) sits at grid index (y + T) * G + L + x, skipping the border rows and
    // columns.
    const int L = mBorderLeft, T = mBorderTop;

    if (p < 0) {
        // The exchange clears the dirty flag as it reads it, so the whole-canvas alpha is rebuilt
        // once per dirtying, even when the paper is hidden or the rect is empty.
        if (mWholeCanvasAlphaDirty.exchange(false))
            RebuildWholeCanvasAlpha(current, layers);
        if (!fp.mPaperVisible || r.IsEmpty())
            return;
        // The paper colour is read under the parameter table's mutex; if the entry is missing or
        // not a colour, the default-constructed colour is used.
        ColorAuc c;
        {
            auto& table = mpParams->GetParameters();
            QMutexLocker lock(table.GetMutex().GetMutex());
            if (auto* pc = dynamic_cast<ParameterColor*>(
                    table.Get(FluidParameterIds::mPaperColor)))
                c = pc->GetValue();
        }
        const float fa = float(c.a);
        // Premultiplies a channel by alpha with rounding and caps it at alpha: with a = 128 and ch
        // = 100, 100 * 128/255 + 0.5 = 50.7, which gives 50.
        auto premul = [&](unsigned char ch) { return float(int(std::min(float(ch) * (fa * 0.003921569f) + 0.5f, fa))); };
        const float R = premul(c.r), Gc = premul(c.g), B = premul(c.b);
        for (int y = r.y0; y <= r.y1; ++y)
            for (int x = r.x0; x <= r.x1; ++x) {
                const int64_t i = (y + T) * G + L + x;
                // Paper brightness offset multiplier * (contrast * paper - lightness): with
                // multiplier 0.5, contrast and lightness 30 and paper 1.2, this is 18 - 15 = 3,
                // added to every channel.
                const float n = fp.renderPaperContrast * fp.renderPaperMultiplier * paper[i] -
                                fp.renderPaperMultiplier * fp.renderPaperLightness;
                image->SetColor(x, y,
                                ColorAucPremultiplied(clamp_channel(n + R), clamp_channel(n + Gc), clamp_channel(n + B),
                                                      255));
            }
        return;
    }
    if (q != p + 1 || r.IsEmpty())
        return;
    // A hidden or off-canvas layer still shades through the whole-canvas plane alone, since its
    // own paint is weighted by zero.
    const float C = current->IsVisible() && current->IsDrawnOnCanvas() ? current->GetOpacity() : 0.0f;
    if (!fp.plaster)
        return;
    float const* midA = static_cast<float const*>(GetLayer(FluidEngine_LayerType::LayerMidA, 0));
    float const* densA = static_cast<float const*>(GetLayer(FluidEngine_LayerType::LayerDensA, 0));
    float const* whole = static_cast<float const*>(GetLayer(FluidEngine_LayerType::LayerMidAWholeCanvas, 0));
    // The whole-canvas plane may be absent and then counts as zero in the amount.
    if (!midA || !densA)
        return;
    // The paint amount at a cell is the layer's deposited plus carried alpha, times the layer
    // opacity, plus the whole-canvas alpha.
    auto amount = [&](int64_t j) { return (midA[j] + densA[j]) * C + (whole ? whole[j] : 0.0f); };
    for (int y = r.y0; y <= r.y1; ++y)
        for (int x = r.x0; x <= r.x1; ++x) {
            const int64_t i = (y + T) * G + L + x;
            const float w = fp.mPaperVisible ? fp.renderPaperContrast * fp.renderPaperMultiplier * paper[i] -
                                                   fp.renderPaperMultiplier * fp.renderPaperLightness
                                             : 0.0f;
            const float s = amount(i);
            // Cells with no paint, negative amounts or NaN keep their colour.
            if (!(s > 0.0f))
                continue;
            float d;
            // Thick paint is lit by the clamped central-difference gradient of the amount, while
            // the paper term fades out: with plasterLimit 1000 and blend speed 0.0005, at s = 2000
            // half of w remains, and from s = 3000 none does.
            if (s > fp.plasterLimit) {
                float g = fp.plasterShiness * ((amount(i + G) - amount(i - G)) * mReliefWeightY +
                                               (amount(i + 1) - amount(i - 1)) * mReliefWeightX);
                g = std::min(std::max(g, -fp.plasterContrastLimit), fp.plasterContrastLimit);
                d = (1.0f - std::min((s - fp.plasterLimit) * fp.plasterBlendSpeed, 1.0f)) * w + g;
            } else {
                // Thin paint shows the paper term in proportion to its amount, reaching the full w
                // at s = plasterLimit, where it meets the thick branch without a jump in the paper
                // part: s = 250 and w = 8 give 2.
                d = (1.0f / fp.plasterLimit) * s * w;
            }
            // The offset is added to the colour channels of the existing pixel; alpha is left
            // unchanged.
            ColorAucPremultiplied px = image->GetColor(x, y);
            px.r = clamp_channel(float(px.r) + d);
            px.g = clamp_channel(float(px.g) + d);
            px.b = clamp_channel(float(px.b) + d);
            image->SetColor(x, y, px);
        }
}

// Writes the 13 listed planes as a bitmap and a text file each, into folder/<plane name>/<elapsed
// stamp>_<prefix>_<name>; an empty prefix drops the prefix and its underscore.
void FluidEngine::DumpPlanes(QString const& folder, QString const& prefix)
{
    using T = FluidEngine_LayerType;
    static const T::Enum planes[] = {T::LayerU,     T::LayerV,     T::LayerFlow,  T::LayerMass, T::LayerDensR,
                                     T::LayerDensG, T::LayerDensB, T::LayerDensA, T::LayerMidR, T::LayerMidG,
                                     T::LayerMidB,  T::LayerMidA,  T::LayerChangeMap};
    const QString stamp = Dbg::Instance().GetElapsedString();
    const QString pre = prefix.isEmpty() ? QString() : safe_dump_name(prefix) + "_";
    const QString base = debug_dump_folder(folder);
    if (base.isEmpty())
        return;
#pragma omp parallel for schedule(dynamic, 1)
    for (int k = 0; k < 13; ++k) {
        const QString name = QString::fromStdString(Layer_GetName(planes[k]));
        const QString sub = debug_dump_folder(base + "/" + name);
        if (sub.isEmpty())
            continue;
        const QString file = QString("%1/%2_%3%4").arg(sub, stamp, pre, name);
        void const* data = GetLayer(planes[k], 0);
        if (!data)
            continue;
        // Planes whose type id is 1 are read as int data; every other plane is read as float.
        if (Layer_GetTypeId(planes[k]) == 1) {
            save_debug_image<int>(static_cast<int const*>(data), mGridWidth, mGridHeight, file + ".bmp");
            save_debug_text<int>(static_cast<int const*>(data), mGridWidth, mGridHeight, file + ".txt");
        } else {
            save_debug_image<float>(static_cast<float const*>(data), mGridWidth, mGridHeight, file + ".bmp");
            save_debug_text<float>(static_cast<float const*>(data), mGridWidth, mGridHeight, file + ".txt");
        }
    }
}

// Draws, for every grid column of the row under canvas height y, a vertical bar whose height shows
// a plane value chosen by mode 1 to 5; x is not used.
void FluidEngine::DrawPlaneProfile(QPainter* painter, AffineTransformMapper const& canvasToScreen, float x, float y,
                                   int mode)
{
    if (!painter || mode < 1 || mode > 5)
        return;
    const int row = int(y) + mBorderTop;
    // The row includes the top border; the y test also rejects NaN.
    if (!(y >= 0.0f) || row < 0 || row >= mGridHeight)
        return;
    (void)x;
    using T = FluidEngine_LayerType;
    auto plane = [&](T::Enum t) { return static_cast<float const*>(GetLayer(t, 0)); };
    float const *dr = plane(T::LayerDensR), *dg = plane(T::LayerDensG), *db = plane(T::LayerDensB);
    float const *mr = plane(T::LayerMidR), *mg = plane(T::LayerMidG), *mb = plane(T::LayerMidB);
    float const *da = plane(T::LayerDensA), *ma = plane(T::LayerMidA), *mass = plane(T::LayerMass);
    int const* flow = static_cast<int const*>(GetLayer(T::LayerFlow, 0));
    if (!dr || !dg || !db || !mr || !mg || !mb || !da || !ma || !mass || !flow)
        return;
    const int64_t base = int64_t(row) * mGridWidth;
    // Bars are drawn in canvas coordinates and grow upward from the row, starting 'from' units up,
    // so a second call can stack a bar on top of the first.
    auto line = [&](int column, float from, float length, QColor const& colour) {
        painter->setPen(QPen(colour));
        const Coord2d<float> a = canvasToScreen.Map(float(column - mBorderLeft), float(row - mBorderTop) - from);
        const Coord2d<float> b =
            canvasToScreen.Map(float(column - mBorderLeft), float(row - mBorderTop) - from - length);
        painter->drawLine(QPointF(a.x, a.y), QPointF(b.x, b.y));
    };
    for (int c = 0; c < mGridWidth; ++c) {
        const int64_t i = base + c;
        switch (mode) {
        case 1: {
            // Mode 1 stacks a quarter of the carried colour sum (blue) under a quarter of the
            // deposited colour sum (dark yellow).
            const float carried = (dr[i] + dg[i] + db[i]) * 0.25f;
            const float deposited = (mr[i] + mg[i] + mb[i]) * 0.25f;
            line(c, 0, carried, Qt::blue);
            line(c, carried, deposited, Qt::darkYellow);
            break;
        }
        case 2:
            // Mode 2 stacks carried alpha under deposited alpha, both scaled by 0.05.
            line(c, 0, da[i] * 0.05f, Qt::blue);
            line(c, da[i] * 0.05f, ma[i] * 0.05f, Qt::darkYellow);
            break;
        case 3: line(c, 0, mass[i] * 15.0f, Qt::cyan); break;
        case 4: line(c, 0, float(flow[i]) * 2.0f, Qt::green); break;
        // Mode 5 shows one channel per column in turn, by c % 4: column 6 shows carried blue,
        // column 7 carried alpha scaled by 0.05.
        default: {
            static const Qt::GlobalColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::black};
            const float values[] = {dr[i], dg[i], db[i], da[i] * 0.05f};
            line(c, 0, values[c % 4], colours[c % 4]);
            break;
        }
        }
    }
}
