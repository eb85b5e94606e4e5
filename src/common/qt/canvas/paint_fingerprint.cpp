/*
 * Reduces everything a QPainter draws into one 64-bit number, so two paint passes can be compared
 * without rendering pixels. PaintFingerprint is a paint device whose engine is a
 * FingerprintPaintEngine. Each painter call reaches the engine as a state update or a draw
 * command, which feeds a tag number and then the call's geometry, colours and image keys into the
 * running hash. Value reads the hash after painting, and Reset restores the start value before the
 * next pass. metric describes a fixed-size 32-bit device at 96 DPI.
 */
#include "common/qt/canvas/paint_fingerprint.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPixmap>
#include <QRegion>
#include <QTextItem>
#include <cstring>

// Sums every command as bytes into a 64-bit FNV-1a hash; the order of the commands counts.
class FingerprintPaintEngine : public QPaintEngine
{
public:
    FingerprintPaintEngine()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {}

    // Carries across begin/end pairs until Reset, so painting several times without a reset folds
    // all passes into one value.
    uint64_t mHash = kStart;
    // The 64-bit FNV-1a offset basis.
    static constexpr uint64_t kStart = 14695981039346656037ull;

    bool begin(QPaintDevice*) override
    {
        // Tags 1 to 13 mark the kind of call, so the same numbers sent by different commands hash
        // differently.
        Add(1);
        return true;
    }
    bool end() override
    {
        Add(2);
        return true;
    }
    Type type() const override { return QPaintEngine::User; }

    void updateState(QPaintEngineState const& state) override
    {
        const QPaintEngine::DirtyFlags flags = state.state();
        Add(3);
        // The flags go in first; each part of the state follows only when its flag is set, always
        // in this fixed order.
        Add(int(flags));
        if (flags & DirtyPen) {
            const QPen pen = state.pen();
            Add(pen.color().rgba64());
            Add(pen.widthF());
            // Style, cap, join and the cosmetic flag are packed into one int, each in its own
            // byte.
            Add(int(pen.style()) | int(pen.capStyle()) << 8 | int(pen.joinStyle()) << 16 | int(pen.isCosmetic()) << 24);
            AddBrush(pen.brush());
        }
        if (flags & DirtyBrush)
            AddBrush(state.brush());
        if (flags & DirtyBrushOrigin)
            Add(state.brushOrigin());
        if (flags & DirtyBackground)
            AddBrush(state.backgroundBrush());
        if (flags & DirtyBackgroundMode)
            Add(int(state.backgroundMode()));
        if (flags & DirtyFont)
            Add(state.font().key());
        if (flags & DirtyTransform) {
            const QTransform t = state.transform();
            // All nine matrix entries, including the perspective ones.
            for (qreal v : {t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(), t.m33()})
                Add(v);
        }
        if (flags & DirtyClipRegion) {
            Add(int(state.clipOperation()));
            // Each rectangle of the region, in the region's own order.
            for (QRect const& r : state.clipRegion())
                Add(QRectF(r));
        }
        if (flags & DirtyClipPath) {
            Add(int(state.clipOperation()));
            AddPath(state.clipPath());
        }
        if (flags & DirtyClipEnabled)
            Add(int(state.isClipEnabled()));
        if (flags & DirtyHints)
            Add(int(state.renderHints()));
        if (flags & DirtyCompositionMode)
            Add(int(state.compositionMode()));
        if (flags & DirtyOpacity)
            Add(state.opacity());
    }

    void drawRects(QRect const* rects, int count) override
    {
        Add(4);
        // Integer overloads widen to the floating-point forms, so the same rectangle drawn as
        // QRect or as QRectF gives the same hash.
        for (int i = 0; i < count; ++i)
            Add(QRectF(rects[i]));
    }
    void drawRects(QRectF const* rects, int count) override
    {
        Add(4);
        for (int i = 0; i < count; ++i)
            Add(rects[i]);
    }
    void drawLines(QLine const* lines, int count) override
    {
        Add(5);
        for (int i = 0; i < count; ++i) {
            Add(QPointF(lines[i].p1()));
            Add(QPointF(lines[i].p2()));
        }
    }
    void drawLines(QLineF const* lines, int count) override
    {
        Add(5);
        for (int i = 0; i < count; ++i) {
            Add(lines[i].p1());
            Add(lines[i].p2());
        }
    }
    void drawEllipse(QRectF const& r) override
    {
        Add(6);
        Add(r);
    }
    void drawEllipse(QRect const& r) override
    {
        Add(6);
        Add(QRectF(r));
    }
    void drawPath(QPainterPath const& path) override
    {
        Add(7);
        AddPath(path);
    }
    void drawPoints(QPointF const* points, int count) override
    {
        Add(8);
        for (int i = 0; i < count; ++i)
            Add(points[i]);
    }
    void drawPoints(QPoint const* points, int count) override
    {
        Add(8);
        for (int i = 0; i < count; ++i)
            Add(QPointF(points[i]));
    }
    void drawPolygon(QPointF const* points, int count, PolygonDrawMode mode) override
    {
        Add(9);
        Add(int(mode));
        for (int i = 0; i < count; ++i)
            Add(points[i]);
    }
    void drawPolygon(QPoint const* points, int count, PolygonDrawMode mode) override
    {
        Add(9);
        Add(int(mode));
        for (int i = 0; i < count; ++i)
            Add(QPointF(points[i]));
    }
    void drawPixmap(QRectF const& r, QPixmap const& pixmap, QRectF const& source) override
    {
        Add(10);
        Add(r);
        Add(source);
        // Only the pixmap's cache key is hashed, not its pixels.
        Add(pixmap.cacheKey());
    }
    void drawTiledPixmap(QRectF const& r, QPixmap const& pixmap, QPointF const& offset) override
    {
        Add(11);
        Add(r);
        Add(offset);
        Add(pixmap.cacheKey());
    }
    void drawImage(QRectF const& r, QImage const& image, QRectF const& source, Qt::ImageConversionFlags flags) override
    {
        // The key changes whenever the image's pixels do.
        Add(12);
        Add(r);
        Add(source);
        Add(int(flags));
        Add(image.cacheKey());
    }
    void drawTextItem(QPointF const& p, QTextItem const& item) override
    {
        Add(13);
        Add(p);
        // Only the text and the font key are hashed.
        Add(item.text());
        Add(item.font().key());
    }

private:
    void AddBytes(void const* data, size_t size)
    {
        auto const* bytes = static_cast<unsigned char const*>(data);
        for (size_t i = 0; i < size; ++i) {
            // One FNV-1a step per byte: xor the byte in, then multiply by the 64-bit FNV prime.
            // Values are hashed in their in-memory byte order.
            mHash ^= bytes[i];
            mHash *= 1099511628211ull;
        }
    }
    void Add(qint64 v) { AddBytes(&v, sizeof v); }
    void Add(int v) { AddBytes(&v, sizeof v); }
    void Add(double v) { AddBytes(&v, sizeof v); }
    void Add(QRgba64 v)
    {
        const quint64 bits = v;
        AddBytes(&bits, sizeof bits);
    }
    void Add(QPointF const& p)
    {
        Add(p.x());
        Add(p.y());
    }
    void Add(QRectF const& r)
    {
        Add(r.topLeft());
        Add(r.size().width());
        Add(r.size().height());
    }
    void Add(QString const& s)
    {
        // The length goes in first, so "ab" then "c" and "a" then "bc" hash differently; the
        // UTF-16 code units follow as raw bytes.
        Add(int(s.size()));
        AddBytes(s.constData(), size_t(s.size()) * sizeof(QChar));
    }
    void AddBrush(QBrush const& b)
    {
        Add(int(b.style()));
        Add(b.color().rgba64());
        // The texture key goes in only for texture brushes, and gradient type and stops only when
        // the brush has a gradient.
        if (b.style() == Qt::TexturePattern)
            Add(b.texture().cacheKey());
        if (QGradient const* g = b.gradient()) {
            Add(int(g->type()));
            for (QGradientStop const& stop : g->stops()) {
                Add(stop.first);
                Add(stop.second.rgba64());
            }
        }
        const QTransform t = b.transform();
        // The six affine entries of the brush transform.
        for (qreal v : {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()})
            Add(v);
    }
    void AddPath(QPainterPath const& path)
    {
        Add(int(path.fillRule()));
        // Each element's type and point; curve control points are elements of their own, so they
        // are included.
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            Add(int(e.type));
            Add(e.x);
            Add(e.y);
        }
    }
};

PaintFingerprint::PaintFingerprint(QSize const& size)
    : mpEngine(std::make_unique<FingerprintPaintEngine>())
    , mSize(size)
{}

PaintFingerprint::~PaintFingerprint() = default;

QPaintEngine* PaintFingerprint::paintEngine() const
{
    return mpEngine.get();
}

uint64_t PaintFingerprint::Value() const
{
    return mpEngine->mHash;
}

void PaintFingerprint::Reset()
{
    // The same start as a new engine, so a reset device hashes as if freshly made.
    mpEngine->mHash = FingerprintPaintEngine::kStart;
}

int PaintFingerprint::metric(PaintDeviceMetric metric) const
{
    switch (metric) {
    case PdmWidth:
        return mSize.width();
    case PdmHeight:
        return mSize.height();
    case PdmWidthMM:
        // Millimetres at the 96 DPI reported below: a 960-pixel width gives 960 × 25.4 / 96 = 254
        // mm.
        return qRound(mSize.width() * 25.4 / 96.0);
    case PdmHeightMM:
        return qRound(mSize.height() * 25.4 / 96.0);
    case PdmNumColors:
        return 0;
    case PdmDepth:
        return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        return 96;
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        // The pixel ratio is 1, so this is just the scale factor the base class defines for this
        // metric.
        return int(devicePixelRatioFScale());
    }
    // Any metric not listed reports 0.
    return 0;
}
