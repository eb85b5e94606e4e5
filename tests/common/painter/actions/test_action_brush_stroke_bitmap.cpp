#include "common/painter/actions/action_brush_stroke_bitmap.h"
#include "common/painter/actions/actions.h"
#include "common/painter/actions/actions_memory_holder.h"
#include "common/painter/actions/scratch_image.h"
#include "common/painter/image/image.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/canvas.h"
#include "support/fake_painter.h"
#include "support/recording_action.h"

#include <QtTest>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <omp.h>
#include <random>
#include <sstream>
#include <vector>

// Allocation failures on request, in the thread that asks for them: after letting tLetThrough
// allocations of at least tFailFrom bytes pass, the next tFailures of them throw std::bad_alloc.
namespace
{
thread_local size_t tFailFrom = 0; // 0: never fail
thread_local int tLetThrough = 0;
thread_local int tFailures = 0;

void failOnRequest(size_t size)
{
    if (tFailFrom != 0 && size >= tFailFrom) {
        if (tLetThrough > 0) {
            --tLetThrough;
        } else if (tFailures > 0) {
            --tFailures;
            throw std::bad_alloc();
        }
    }
}

// The clang thread sanitizer links its runtime whole, its operator new included, so the build
// wraps that one (linker --wrap, see CMakeLists.txt) instead of this file replacing it.
#if defined(__clang__) && defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define WRAP_OPERATOR_NEW 1
#endif
#endif

#ifdef WRAP_OPERATOR_NEW
} // namespace

#define WRAPPED_NEW(mangled, ...)                                                                            \
    void* __real_##mangled(__VA_ARGS__);                                                                     \
    void* __wrap_##mangled(__VA_ARGS__)
#define WRAPPED_NEW_NOTHROW(mangled, ...)                                                                    \
    void* __real_##mangled(__VA_ARGS__) noexcept;                                                            \
    void* __wrap_##mangled(__VA_ARGS__) noexcept

extern "C" {
WRAPPED_NEW(_Znwm, size_t size)
{
    failOnRequest(size);
    return __real__Znwm(size);
}
WRAPPED_NEW(_Znam, size_t size)
{
    failOnRequest(size);
    return __real__Znam(size);
}
WRAPPED_NEW(_ZnwmSt11align_val_t, size_t size, std::align_val_t alignment)
{
    failOnRequest(size);
    return __real__ZnwmSt11align_val_t(size, alignment);
}
WRAPPED_NEW(_ZnamSt11align_val_t, size_t size, std::align_val_t alignment)
{
    failOnRequest(size);
    return __real__ZnamSt11align_val_t(size, alignment);
}
WRAPPED_NEW_NOTHROW(_ZnwmRKSt9nothrow_t, size_t size, std::nothrow_t const& tag)
{
    try {
        failOnRequest(size);
    } catch (...) {
        return nullptr;
    }
    return __real__ZnwmRKSt9nothrow_t(size, tag);
}
WRAPPED_NEW_NOTHROW(_ZnamRKSt9nothrow_t, size_t size, std::nothrow_t const& tag)
{
    try {
        failOnRequest(size);
    } catch (...) {
        return nullptr;
    }
    return __real__ZnamRKSt9nothrow_t(size, tag);
}
WRAPPED_NEW_NOTHROW(_ZnwmSt11align_val_tRKSt9nothrow_t, size_t size, std::align_val_t alignment,
                    std::nothrow_t const& tag)
{
    try {
        failOnRequest(size);
    } catch (...) {
        return nullptr;
    }
    return __real__ZnwmSt11align_val_tRKSt9nothrow_t(size, alignment, tag);
}
WRAPPED_NEW_NOTHROW(_ZnamSt11align_val_tRKSt9nothrow_t, size_t size, std::align_val_t alignment,
                    std::nothrow_t const& tag)
{
    try {
        failOnRequest(size);
    } catch (...) {
        return nullptr;
    }
    return __real__ZnamSt11align_val_tRKSt9nothrow_t(size, alignment, tag);
}
}
#else
void* allocate(size_t size)
{
    failOnRequest(size);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// The over-aligned forms are replaced too, so that no block is freed by another family's delete.
void* allocate(size_t size, std::align_val_t alignment)
{
    const size_t align = std::max(static_cast<size_t>(alignment), sizeof(void*));
    failOnRequest(size);
    void* p = nullptr;
    if (posix_memalign(&p, align, size ? size : 1) == 0)
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(size_t size)
{
    return allocate(size);
}
void* operator new[](size_t size)
{
    return allocate(size);
}
void* operator new(size_t size, std::nothrow_t const&) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, std::nothrow_t const&) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(size_t size, std::align_val_t alignment)
{
    return allocate(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment)
{
    return allocate(size, alignment);
}
void* operator new(size_t size, std::align_val_t alignment, std::nothrow_t const&) noexcept
{
    try {
        return allocate(size, alignment);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, std::align_val_t alignment, std::nothrow_t const&) noexcept
{
    try {
        return allocate(size, alignment);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::nothrow_t const&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::nothrow_t const&) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t, std::nothrow_t const&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, std::nothrow_t const&) noexcept
{
    std::free(p);
}

#endif

namespace
{
typedef std::vector<unsigned char> Bytes;
typedef ActionBrushStrokeBitmap::Kind Kind;

// The step on a table of layers, in place of the layer manager: the test's layers by id, and the
// id of the layer it last made current.
class StrokeOnLayers : public ActionBrushStrokeBitmap
{
public:
    StrokeOnLayers(std::map<int, Layer*> const* layers, int* current, int layerId, int kind,
                   std::vector<ColorAuc> const& colors = {})
        : ActionBrushStrokeBitmap(layerId, nullptr, kind, colors)
        , mpLayers(layers)
        , mpCurrent(current)
    {}

protected:
    Layer* LookUpLayer() const override
    {
        auto it = mpLayers->find(mLayerId);
        return it == mpLayers->end() ? nullptr : it->second;
    }
    void MakeLayerCurrent() override { *mpCurrent = mLayerId; }

private:
    std::map<int, Layer*> const* mpLayers;
    int* mpCurrent;
};

Bytes bytes_of(Image const* image)
{
    unsigned char const* p = image->GetPixels();
    return Bytes(p, p + size_t(image->GetPixelsCount()) * 4);
}

QByteArray hex(Bytes const& b)
{
    return QByteArray(reinterpret_cast<char const*>(b.data()), int(b.size())).toHex();
}

// Two bitmap layers of one artwork and its undo stack, driven the way the painter drives them:
// the scratch image holds the layer's pixels before each change and takes them after it.
struct Artwork
{
    static constexpr int W = 32;
    static constexpr int H = 24;

    Actions actions;
    LayerBitmap first{W, H, 1};
    LayerBitmap second{W, H, 2};
    std::map<int, Layer*> layers{{1, &first}, {2, &second}};
    int current = 0;

    Artwork()
    {
        GetScratchImage().Resize(W, H);
        // Content that a change of +3 never wraps.
        for (LayerBitmap* layer : {&first, &second}) {
            Image* image = layer->GetImage();
            for (int i = 0; i < image->GetPixelsCount() * 4; ++i)
                image->GetPixels()[i] = static_cast<unsigned char>(100 + (i * 7 + layer->GetId()) % 50);
        }
    }

    Image* ImageOf(int id) { return static_cast<LayerBitmap*>(layers.at(id))->GetImage(); }

    // Makes the change on the layer inside the box and hands its step to the stack.
    bool Change(int id, int kind, BoundingBox<int> const& box,
                std::function<void(unsigned char*)> const& change, std::vector<ColorAuc> const& colors = {})
    {
        Image* image = ImageOf(id);
        GetScratchImage().CopyFrom(image);
        auto step = std::make_unique<StrokeOnLayers>(&layers, &current, id, kind, colors);
        for (int y = box.y0; y <= box.y1; ++y)
            for (int x = box.x0; x <= box.x1; ++x) {
                change(image->GetPixels() + (size_t(y) * W + size_t(x)) * 4);
                step->ExtendDirtyBox(x, y, x, y);
            }
        step->Finish();
        const bool kept = actions.AddAction(std::move(step));
        GetScratchImage().CopyFrom(image);
        return kept;
    }
};

void add3(unsigned char* px)
{
    for (int c = 0; c < 4; ++c)
        px[c] = static_cast<unsigned char>(px[c] + 3);
}

void clear(unsigned char* px)
{
    std::memset(px, 0, 4);
}

ColorAuc const kColourA(200, 100, 50, 255);
ColorAuc const kColourB(10, 20, 30, 255);

std::function<void(unsigned char*)> change_named(QString const& name)
{
    if (name == "add 3")
        return add3;
    if (name == "clear")
        return clear;
    if (name == "nothing")
        return [](unsigned char*) {};
    ColorAuc const c = name == "fill A" ? kColourA : kColourB;
    return [c](unsigned char* px) { std::memcpy(px, &c, 4); };
}

} // namespace

class TestActionBrushStrokeBitmap : public QObject
{
    Q_OBJECT
private slots:
    // Without an override the step finds its layer and makes it current through the layer manager.
    void UndoThroughTheLayerManager()
    {
        FakePainter painter;
        Canvas canvas(8.0f, 6.0f, "");
        painter.mpCanvas = &canvas;
        LayerManager layers(&painter);
        painter.mpLayerManager = &layers;
        layers.AddNewLayerBitmap(ColorAuc(10, 20, 30, 255));
        layers.AddNewLayerBitmap(ColorAuc(40, 50, 60, 255));
        int const id = layers.GetLayerIdAt(0);
        Image* image = static_cast<LayerBitmap*>(layers.GetLayerById(id))->GetImage();
        GetScratchImage().Resize(image->GetWidth(), image->GetHeight());
        GetScratchImage().CopyFrom(image);
        Bytes const before(image->GetPixels(), image->GetPixels() + image->GetPixelsCount() * 4);

        ActionBrushStrokeBitmap step(id, &layers, Kind::STROKE, {});
        add3(image->GetPixels() + 4 * (image->GetWidth() + 2));
        step.ExtendDirtyBox(2, 1, 2, 1);
        step.Finish();
        Bytes const after(image->GetPixels(), image->GetPixels() + image->GetPixelsCount() * 4);
        layers.SetCurrentLayerById(layers.GetLayerIdAt(1), true);

        step.Undo();
        QVERIFY(Bytes(image->GetPixels(), image->GetPixels() + image->GetPixelsCount() * 4) == before);
        QCOMPARE(layers.GetCurrentLayerId(), id);
        step.Redo();
        QVERIFY(Bytes(image->GetPixels(), image->GetPixels() + image->GetPixelsCount() * 4) == after);
    }
    void init() { ActionsMemoryHolder::Instance().SetActions(nullptr); }

    void scratchImageIsOneImageThatFollowsTheLayer()
    {
        ScratchImage& scratch = GetScratchImage();
        QCOMPARE(&GetScratchImage(), &scratch);
        scratch.Resize(3, 2);
        QCOMPARE(scratch.GetImage()->GetWidth(), 3);
        QVERIFY(scratch.GetImage()->IsTransparent());

        // A layer of another size (an artwork resized) is taken whole rather than read past its end.
        Image layer(5, 4);
        for (int i = 0; i < 5 * 4 * 4; ++i)
            layer.GetPixels()[i] = static_cast<unsigned char>(i);
        scratch.CopyFrom(&layer);
        QCOMPARE(scratch.GetImage()->GetWidth(), 5);
        QCOMPARE(scratch.GetImage()->GetHeight(), 4);
        QCOMPARE(bytes_of(scratch.GetImage()), bytes_of(&layer));
    }

    void boxGrowsAndDecidesTheEffect()
    {
        std::map<int, Layer*> none;
        int current = 0;
        StrokeOnLayers step(&none, &current, 5, Kind::STROKE);
        QVERIFY(step.IsMergeable());
        QCOMPARE(step.GetType(), ActionType::ACTION_BRUSH_STROKE_BITMAP);
        QCOMPARE(step.GetLayerId(), -1);
        QCOMPARE(step.mLayerId, 5);
        std::ostringstream printed;
        step.Print(printed);
        QCOMPARE(printed.str(), std::string("ACTION_BRUSH_STROKE_BITMAP"));

        QVERIFY(!step.HasEffect());
        step.ExtendDirtyBox(4, 4, 3, 9); // empty: ignored
        QVERIFY(!step.HasEffect());
        step.ExtendDirtyBox(2, 3, 4, 5);
        step.ExtendDirtyBox(7, 1, 8, 2);
        QCOMPARE(step.GetDirtyBox(), BoundingBox<int>(2, 1, 8, 5));
        QVERIFY(step.HasEffect());
    }

    // Every pair of byte values, before and after, in every channel: pixel (x, y) goes from
    // (x, y, x, y) to (y, x, 255 - y, 255 - x). Below the pairs, rows that stay as they were make
    // the stream the smaller record.
    void undoAndRedoRestoreEveryPairOfBytes_data()
    {
        QTest::addColumn<int>("unchangedRows");
        QTest::addColumn<bool>("raw");
        QTest::newRow("plain plane") << 0 << true;
        QTest::newRow("stream") << 256 << false;
    }
    void undoAndRedoRestoreEveryPairOfBytes()
    {
        QFETCH(int, unchangedRows);
        QFETCH(bool, raw);
        const int w = 256;
        const int h = 256 + unchangedRows;
        RecordingAction::Log log;
        Actions actions;
        LayerBitmap layer(w, h + 1, 1); // the last row lies outside the box
        std::map<int, Layer*> layers{{1, &layer}};
        int current = 0;
        Image* image = layer.GetImage();
        for (int i = 0; i < image->GetPixelsCount() * 4; ++i)
            image->GetPixels()[i] = static_cast<unsigned char>(i * 13);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                unsigned char* px = image->GetPixels() + (size_t(y) * w + size_t(x)) * 4;
                px[0] = px[2] = static_cast<unsigned char>(x);
                px[1] = px[3] = static_cast<unsigned char>(y);
            }
        const Bytes before = bytes_of(image);
        GetScratchImage().Resize(w, h + 1);
        GetScratchImage().CopyFrom(image);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                unsigned char* px = image->GetPixels() + (size_t(y) * w + size_t(x)) * 4;
                px[0] = static_cast<unsigned char>(y);
                px[1] = static_cast<unsigned char>(x);
                px[2] = static_cast<unsigned char>(255 - y);
                px[3] = static_cast<unsigned char>(255 - x);
            }
        const Bytes after = bytes_of(image);

        auto owned = std::make_unique<StrokeOnLayers>(&layers, &current, 1, Kind::STROKE);
        StrokeOnLayers* step = owned.get();
        step->ExtendDirtyBox(0, 0, w - 1, h - 1);
        step->Finish();
        QCOMPARE(step->IsRaw(), raw);
        QVERIFY(actions.AddAction(std::move(owned)));
        GetScratchImage().CopyFrom(image);

        for (int round = 0; round < 2; ++round) {
            image->ResetDirtyBox();
            QCOMPARE(actions.Undo(), step);
            QVERIFY(bytes_of(image) == before);
            QVERIFY(bytes_of(GetScratchImage().GetImage()) == before);
            QCOMPARE(image->GetDirtyBox(), BoundingBox<int>(0, 0, w - 1, h - 1));
            QCOMPARE(current, 1);
            QCOMPARE(actions.Redo(), step);
            QVERIFY(bytes_of(image) == after);
            QVERIFY(bytes_of(GetScratchImage().GetImage()) == after);
        }
    }

    // A box of one row, each pixel either unchanged (.) or changed (x) from 10, 20, 30, 40 to
    // 12, 20, 25, 40. The kept bytes are the stream, or the plain plane when the stream is larger.
    void keepsThePlainPlaneWhereTheStreamWouldBeLarger_data()
    {
        QTest::addColumn<QString>("pixels");
        QTest::addColumn<bool>("raw");
        QTest::addColumn<QByteArray>("kept");
        QTest::addColumn<QByteArray>("signs");
        QTest::newRow("one changed pixel") << "x" << true << QByteArray("02000500") << QByteArray("70");
        QTest::newRow("one unchanged pixel") << "." << true << QByteArray("00000000") << QByteArray("f0");
        QTest::newRow("two unchanged pixels")
            << ".." << true << QByteArray("0000000000000000") << QByteArray("ff");
        QTest::newRow("three unchanged pixels")
            << "..." << false << QByteArray("000000000000000003") << QByteArray("fff0");
        QTest::newRow("the middle of three changed") // stream of 23 bytes against 12
            << ".x." << true << QByteArray("000000000200050000000000") << QByteArray("f7f0");
        QTest::newRow("stream as large as the plane")
            << "...x...x" << false
            << QByteArray("00000000"
                          "000000000301000000010200050000000000030100000001"
                          "02000500")
            << QByteArray("fff7fff7");
        QTest::newRow("one changed among ten")
            << "....x....." << false << QByteArray("0000000000000000040100000001020005000000000005")
            << QByteArray("ffff7fffff");
        QTest::newRow("all changed") << "xxxx" << true << QByteArray("02000500020005000200050002000500")
                                     << QByteArray("7777");
    }
    void keepsThePlainPlaneWhereTheStreamWouldBeLarger()
    {
        QFETCH(QString, pixels);
        QFETCH(bool, raw);
        QFETCH(QByteArray, kept);
        QFETCH(QByteArray, signs);
        const int n = pixels.size();
        LayerBitmap layer(n + 2, 3, 1);
        std::map<int, Layer*> layers{{1, &layer}};
        int current = 0;
        Image* image = layer.GetImage();
        for (int i = 0; i < image->GetPixelsCount(); ++i)
            image->SetColor(i % (n + 2), i / (n + 2), Image::Color(30, 20, 10, 40));
        GetScratchImage().Resize(n + 2, 3);
        GetScratchImage().CopyFrom(image);
        const Bytes before = bytes_of(image);
        for (int x = 0; x < n; ++x)
            if (pixels[x] == 'x')
                image->SetColor(1 + x, 1, Image::Color(25, 20, 12, 40)); // bytes 12, 20, 25, 40
        const Bytes after = bytes_of(image);

        StrokeOnLayers step(&layers, &current, 1, Kind::STROKE);
        step.ExtendDirtyBox(1, 1, n, 1);
        step.Finish();
        QCOMPARE(step.IsRaw(), raw);
        QCOMPARE(hex(raw ? step.GetRawDifference() : step.GetStream()), kept);
        QVERIFY((raw ? step.GetStream() : step.GetRawDifference()).empty());
        QCOMPARE(hex(step.GetSigns()), signs);
        step.Undo();
        QVERIFY(bytes_of(image) == before);
        step.Redo();
        QVERIFY(bytes_of(image) == after);
    }

    // Two changes in a row, the second handed to the stack while the first is open for merging.
    // Whether they merged or not, undoing everything must bring both layers back.
    void mergesOnlyWhatOneStepCanTakeBack_data()
    {
        QTest::addColumn<int>("firstKind");
        QTest::addColumn<QString>("firstChange");
        QTest::addColumn<int>("secondKind");
        QTest::addColumn<QString>("secondChange");
        QTest::addColumn<int>("secondLayer");
        QTest::addColumn<int>("secondShift"); // columns between the two strokes' boxes
        QTest::addColumn<bool>("merged");
        const int stroke = Kind::STROKE, clear = Kind::CLEAR, fill = Kind::FILL;
        QTest::newRow("two clears of a layer") << clear << "clear" << clear << "clear" << 1 << 0 << true;
        QTest::newRow("two fills of a layer with the same colours")
            << fill << "fill A" << fill << "fill A" << 1 << 0 << true;
        QTest::newRow("two strokes that changed nothing")
            << stroke << "nothing" << stroke << "nothing" << 1 << 0 << true;
        QTest::newRow("fills with other colours") << fill << "fill A" << fill << "fill B" << 1 << 0 << false;
        QTest::newRow("a clear after a stroke") << stroke << "add 3" << clear << "clear" << 1 << 0 << false;
        QTest::newRow("clears of two layers") << clear << "clear" << clear << "clear" << 2 << 0 << false;
        QTest::newRow("fills of two layers with the same colours")
            << fill << "fill A" << fill << "fill A" << 2 << 0 << false;
        QTest::newRow("equal strokes on two layers")
            << stroke << "add 3" << stroke << "add 3" << 2 << 0 << false;
        QTest::newRow("equal strokes at two places")
            << stroke << "add 3" << stroke << "add 3" << 1 << 9 << false;
        QTest::newRow("equal strokes on the same pixels")
            << stroke << "add 3" << stroke << "add 3" << 1 << 0 << false;
    }
    void mergesOnlyWhatOneStepCanTakeBack()
    {
        QFETCH(int, firstKind);
        QFETCH(QString, firstChange);
        QFETCH(int, secondKind);
        QFETCH(QString, secondChange);
        QFETCH(int, secondLayer);
        QFETCH(int, secondShift);
        QFETCH(bool, merged);
        Artwork art;
        const Bytes first = bytes_of(art.ImageOf(1));
        const Bytes second = bytes_of(art.ImageOf(2));
        auto boxFor = [](int kind, int shift) {
            return kind == Kind::STROKE ? BoundingBox<int>(3 + shift, 4, 10 + shift, 9)
                                        : BoundingBox<int>(0, 0, Artwork::W - 1, Artwork::H - 1);
        };
        auto coloursOf = [](QString const& change) {
            return change == "fill A"   ? std::vector<ColorAuc>{kColourA, kColourB}
                   : change == "fill B" ? std::vector<ColorAuc>{kColourB}
                                        : std::vector<ColorAuc>{};
        };
        QVERIFY(art.Change(1, firstKind, boxFor(firstKind, 0), change_named(firstChange),
                           coloursOf(firstChange)));
        QVERIFY(art.Change(secondLayer, secondKind, boxFor(secondKind, secondShift),
                           change_named(secondChange), coloursOf(secondChange)));
        const int steps = art.actions.GetCount();

        while (art.actions.Undo()) {
        }
        QVERIFY(bytes_of(art.ImageOf(1)) == first);
        QVERIFY(bytes_of(art.ImageOf(2)) == second);
        QCOMPARE(steps, merged ? 1 : 2);
    }

    // Allocations of the recording fail: the first ones (the sign plane) or one while the stream
    // grows. Each failure frees the oldest fifth of the history and the recording starts again.
    void allocationFailureFreesOldStepsAndRetries_data()
    {
        QTest::addColumn<int>("letThrough");
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("countAfter"); // of the ten steps before this one
        QTest::newRow("the sign plane, once") << 0 << 1 << 8;
        QTest::newRow("the sign plane, twice") << 0 << 2 << 6;
        QTest::newRow("the stream") << 1 << 1 << 8;
    }
    void allocationFailureFreesOldStepsAndRetries()
    {
        QFETCH(int, letThrough);
        QFETCH(int, failures);
        QFETCH(int, countAfter);
        RecordingAction::Log log;
        Actions actions;
        ActionsMemoryHolder::Instance().SetActions(&actions);
        for (int i = 0; i < 10; ++i)
            QVERIFY(actions.AddAction(
                std::make_unique<RecordingAction>(std::to_string(i), &log, nullptr, i, i + 1)));

        const int side = 64; // a sign plane of 2048 bytes
        LayerBitmap layer(side, side, 1);
        std::map<int, Layer*> layers{{1, &layer}};
        int current = 0;
        Image* image = layer.GetImage();
        GetScratchImage().Resize(side, side);
        const Bytes before = bytes_of(image);
        for (int p = 0; p < 3000; ++p) // a literal block and a run
            image->GetPixels()[p * 4 + 1] = 9;
        const Bytes after = bytes_of(image);

        StrokeOnLayers step(&layers, &current, 1, Kind::STROKE);
        step.ExtendDirtyBox(0, 0, side - 1, side - 1);
        tLetThrough = letThrough;
        tFailures = failures;
        tFailFrom = 1024;
        step.Finish();
        tFailFrom = 0;
        QCOMPARE(tFailures, 0); // every planned failure happened
        QCOMPARE(actions.GetCount(), countAfter);
        QCOMPARE(actions.GetCurrentIndex(), countAfter - 1);
        QCOMPARE(log.deleted, 10 - countAfter);
        QVERIFY(!step.IsRaw());

        step.Undo();
        QVERIFY(bytes_of(image) == before);
        step.Redo();
        QVERIFY(bytes_of(image) == after);
    }

    void allocationFailureWithNothingToFreeReachesTheCaller()
    {
        RecordingAction::Log log;
        Actions actions;
        ActionsMemoryHolder::Instance().SetActions(&actions);
        QVERIFY(actions.AddAction(std::make_unique<RecordingAction>("only", &log, nullptr, 0, 1)));
        LayerBitmap layer(64, 64, 1);
        std::map<int, Layer*> layers{{1, &layer}};
        int current = 0;
        GetScratchImage().Resize(64, 64);
        StrokeOnLayers step(&layers, &current, 1, Kind::STROKE);
        step.ExtendDirtyBox(0, 0, 63, 63);
        tLetThrough = 0;
        tFailures = 1000;
        tFailFrom = 1024;
        bool threw = false;
        try {
            step.Finish();
        } catch (std::bad_alloc const&) {
            threw = true;
        }
        tFailFrom = 0;
        QVERIFY(threw);
        QCOMPARE(actions.GetCount(), 1);
        QCOMPARE(log.deleted, 0);
    }

    // The painter never asks for these; the step then records or changes nothing.
    // A change over a layer large enough for a whole team: the record is the same bytes on any
    // number of threads, keeps the form the whole stream's size asks for, and undo and redo give
    // the pixels back.
    void largeChangesRecordTheSameOnAnyTeam_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("raw");
        QTest::newRow("scattered, 10 %") << "scattered" << false;
        QTest::newRow("scattered, 50 %") << "half" << true;
        QTest::newRow("a dense band, then quiet") << "band" << false;
        QTest::newRow("everything") << "all" << true;
    }
    void largeChangesRecordTheSameOnAnyTeam()
    {
        QFETCH(QString, pattern);
        QFETCH(bool, raw);
        const int w = 1021;
        const int h = 640;
        LayerBitmap layer(w, h, 1);
        std::map<int, Layer*> layers{{1, &layer}};
        int current = 0;
        Image* image = layer.GetImage();
        std::mt19937 random(3);
        for (int i = 0; i < w * h * 4; ++i)
            image->GetPixels()[i] = static_cast<unsigned char>(random());
        GetScratchImage().Resize(w, h);
        GetScratchImage().CopyFrom(image);
        const Bytes before = bytes_of(image);
        const BoundingBox<int> box(3, 1, w - 2, h - 3);
        for (int y = box.y0; y <= box.y1; ++y)
            for (int x = box.x0; x <= box.x1; ++x) {
                const unsigned r = unsigned(random());
                const bool change = pattern == "all" || (pattern == "half" && r % 2 == 0) ||
                                    (pattern == "scattered" && r % 10 == 0) ||
                                    (pattern == "band" && y < h / 4 && x % 2 == 0);
                if (change)
                    image->GetPixels()[(size_t(y) * w + size_t(x)) * 4 + r % 4] ^=
                        static_cast<unsigned char>(1 + r % 255);
            }
        const Bytes after = bytes_of(image);

        std::vector<std::unique_ptr<StrokeOnLayers>> steps;
        for (int threads : {1, 2, 3, 8}) {
            const int old = omp_get_max_threads();
            omp_set_num_threads(threads);
            steps.push_back(std::make_unique<StrokeOnLayers>(&layers, &current, 1, Kind::STROKE));
            steps.back()->ExtendDirtyBox(box.x0, box.y0, box.x1, box.y1);
            steps.back()->Finish();
            omp_set_num_threads(old);
            StrokeOnLayers const& step = *steps.back();
            QCOMPARE(step.IsRaw(), raw);
            QVERIFY(step.GetSigns() == steps.front()->GetSigns());
            QVERIFY(step.GetStream() == steps.front()->GetStream());
            QVERIFY(step.GetRawDifference() == steps.front()->GetRawDifference());
        }
        StrokeOnLayers& step = *steps.back();
        step.Undo();
        QVERIFY(bytes_of(image) == before);
        step.Redo();
        QVERIFY(bytes_of(image) == after);
    }

    void aLayerThatIsGoneOrDoesNotHoldTheBoxIsLeftAlone()
    {
        RecordingAction::Log log;
        Actions actions;
        LayerBitmap layer(8, 8, 1);
        std::map<int, Layer*> layers{{1, &layer}};
        int current = 0;
        GetScratchImage().Resize(8, 8);

        auto outside = std::make_unique<StrokeOnLayers>(&layers, &current, 1, Kind::STROKE);
        outside->ExtendDirtyBox(4, 4, 8, 8); // past the last row and column
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("layer 1 .* not recorded"));
        outside->Finish();
        QVERIFY(!outside->HasEffect());
        QVERIFY(!actions.AddAction(std::move(outside)));

        GetScratchImage().Resize(9, 8); // not the layer's size
        auto mismatched = std::make_unique<StrokeOnLayers>(&layers, &current, 1, Kind::STROKE);
        mismatched->ExtendDirtyBox(0, 0, 3, 3);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("layer 1 .* not recorded"));
        mismatched->Finish();
        QVERIFY(!mismatched->HasEffect());

        GetScratchImage().Resize(8, 8);
        StrokeOnLayers step(&layers, &current, 1, Kind::STROKE);
        step.ExtendDirtyBox(0, 0, 3, 3);
        layer.GetImage()->GetPixels()[0] = 7;
        step.Finish();
        QVERIFY(step.HasEffect());
        layers.clear(); // the layer is gone
        const Bytes scratch = bytes_of(GetScratchImage().GetImage());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("layer 1 is gone.*nothing to undo"));
        step.Undo();
        QCOMPARE(layer.GetImage()->GetPixels()[0], static_cast<unsigned char>(7));
        QVERIFY(bytes_of(GetScratchImage().GetImage()) == scratch);
        QCOMPARE(current, 0);
    }
};

QTEST_GUILESS_MAIN(TestActionBrushStrokeBitmap)
#include "test_action_brush_stroke_bitmap.moc"
