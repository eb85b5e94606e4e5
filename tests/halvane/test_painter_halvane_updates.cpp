// A stroke on a bitmap layer while the light is shown: the pass that follows puts the unchanged
// light back only where the canvas lost it, and the view redraws only the rows that changed. The
// canvas and the view must hold, byte for byte, what a full redraw of the light on every pass and
// a transform of the whole canvas give, also when the light itself changes.
#include "common/painter/actions/action_layer_parameters_change.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/image/image.h"
#include "common/painter/image/image_one_frame_float.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/canvas.h"
#include "common/painter/view/viewport.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/layer_kestra.h"
#include "support/halvane_artwork.h"

#include <QPainter>
#include <QSignalSpy>
#include <QtTest>
#include <cstring>
#include <memory>

namespace
{
// Canvas and view size of every Side; moved() clamps the dab boxes to it, so a box near an edge
// shrinks rather than leaving the canvas.
constexpr int kW = 160;
constexpr int kH = 100;

// One painter with its view; full() makes it draw the light in full on every pass.
struct Side
{
    HalvaneArtwork<> art{kW, kH};
    // When true, Pass() calls ForgetDrawing before each update, so this side draws the light in
    // full every pass and serves as the reference.
    bool full = false;
    // Decides how Restart waits: with rendering on, it waits for RepaintFinished; otherwise it
    // runs a fixed three passes.
    bool rendering = false;

    Side(bool fullRedraw, bool renderingOn, bool fieldVisible)
        : full(fullRedraw)
        , rendering(renderingOn)
    {
        PainterHalvane& p = art.painter;
        // The viewport is sized to the canvas at offset 0,0, so the view and WholeTransform cover
        // the whole picture.
        p.GetViewport()->OnResize(kW, kH, 0, 0);
        // Translucent, so that the light's opacity shows.
        p.GetLayerManager()->SetBackgroundColor(ColorAuc(30, 40, 90, 200));
        KestraFields* fields = art.Field()->GetKestraFields();
        // A small iteration target lets a rendered restart finish within Restart's limit of 20
        // passes; UpdateTargetVars follows the change, as in the iterations case below.
        fields->mpParameters->GetInt(KestraFieldsParameterIds::TARGET_ITERATIONS)->SetValue(3);
        fields->UpdateTargetVars();
        p.SetRenderingEnabled(renderingOn);
        art.Field()->SetVisible(fieldVisible);
    }

    PainterHalvane& Painter() { return art.painter; }
    // The static_cast relies on the one-frame image of this painter being an ImageOneFrameFloat.
    ImageOneFrameFloat* Frame() { return static_cast<ImageOneFrameFloat*>(Painter().GetImageOneFrame()); }
    Viewport* View() { return Painter().GetViewport(); }

    // A new render from the start with the light-field layer chosen, run until it finishes; then
    // the bitmap layer is chosen for the strokes.
    void Restart()
    {
        LayerManager* layers = Painter().GetLayerManager();
        // Position 0 holds the light-field layer, which must be current while the render restarts.
        layers->SetCurrentLayerByPosition(0, true);
        Pass();
        // The spy is created before mRestart is set, so the finish of this very render is caught.
        QSignalSpy finished(&Painter(), &PainterQtInterface::RepaintFinished);
        art.Field()->mRestart = true;
        // The preview with a region pending keeps the brush drawing: a few passes.
        for (int i = 0; i < 20 && (rendering ? finished.isEmpty() : i < 3); ++i)
            Pass();
        // A rendered side that did not finish within the 20 passes fails here.
        QVERIFY(!rendering || !finished.isEmpty());
        layers->SetCurrentLayerByPosition(1, true);
        Pass();
        // The view is brought up to date, so the first Compare sees the restarted picture.
        View()->Update();
    }

    void Pass()
    {
        // Dropping the drawn frame forces the next Update to redraw the whole light.
        if (full)
            Frame()->ForgetDrawing();
        Painter().Update();
        // Queued signals such as RepaintFinished reach the spy only once events are processed.
        QCoreApplication::processEvents();
    }

    // A dab on the bitmap layer reported as a brush reports it, then composed onto the canvas.
    void Dab(BoundingBox<int> const& box, unsigned char shade)
    {
        // Position 1 is the bitmap layer that Restart leaves current.
        auto* layer = dynamic_cast<LayerBitmap*>(Painter().GetLayerManager()->GetLayerAt(1));
        // Fills the box with an opaque colour whose red channel is the shade, so each frame's dab
        // differs from the last.
        layer->GetImage()->Clear(box, ColorAucPremultiplied(ColorAuc(shade, 200, 90, 255)));
        layer->GetImage()->AddDirtyRect(box.x0, box.y0, box.x1, box.y1);
        // Only the dab's box is composed onto the canvas, as a brush stroke would do.
        Painter().GetLayerManager()->DrawLayersOnCanvas(box, nullptr);
    }

    QByteArray CanvasBytes()
    {
        Image* image = Painter().GetCanvas()->GetImage();
        // Four bytes per pixel, covering every row of the canvas image.
        return QByteArray(reinterpret_cast<char const*>(image->GetPixels()),
                          image->GetWidth() * image->GetHeight() * 4);
    }

    QImage Screen()
    {
        Viewport* v = View();
        // The render image is read under the viewport's lock, and copy() detaches the result from
        // that buffer before the lock is released.
        QMutexLocker lock(v->GetMutex().GetMutex());
        Image* image = v->mpRenderImage;
        // The row stride comes from the image width, which can differ from the viewport width used
        // for the visible size.
        return QImage(image->GetPixels(), v->mViewportWidth, v->mViewportHeight, 4 * image->GetWidth(),
                      Image::GetQImageFormat())
            .copy();
    }

    // The whole canvas transformed in one drawing over the view's background.
    QImage WholeTransform()
    {
        Viewport* v = View();
        QMutexLocker lock(v->GetMutex().GetMutex());
        Canvas* canvas = Painter().GetCanvas();
        Image* image = canvas->GetImage();
        const int w = canvas->GetWidth();
        const int h = canvas->GetHeight();
        const QImage source(image->GetPixels(), w, h, 4 * w, Image::GetQImageFormat());
        // The view's own canvas-to-viewport mapping, so the reference uses the same placement and
        // scale as the view.
        AffineTransformMapper const& m = v->mCanvasToViewport;
        // QTransform takes m11, m12, m13, m21, m22, m23, then dx, dy, 1; the mapping has no
        // perspective.
        const QTransform t = QTransform(m.m11, m.m12, 0.0, m.m21, m.m22, 0.0, m.dx, m.dy, 1.0);
        QImage target(v->mViewportWidth, v->mViewportHeight, Image::GetQImageFormat());
        // The view's background shows wherever the transformed canvas does not reach.
        target.fill(v->GetBackgroundColor());
        QPainter painter(&target);
        painter.setTransform(t);
        // Smoothing is used only when the view is still and the scale is below 2 over the sample
        // factor: with a factor of 1, a scale of 1.5 is smoothed and a scale of 3 is not.
        if (!v->mMoving && !v->mGestureActive && 2.0f / canvas->GetSampleFactor() > m.scaleX)
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Source mode copies translucent canvas pixels as they are instead of blending them over
        // the background.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        const QRectF src(0, 0, w, h);
        painter.drawImage(src, source, src);
        return target;
    }
};

// The same steps on a painter that reuses its light and on one that redraws it in full.
struct Pair
{
    // Reuses its light between passes; full is the reference that redraws the light every pass.
    Side ours;
    Side full;
    Pair(bool rendering, bool fieldVisible)
        : ours(false, rendering, fieldVisible)
        , full(true, rendering, fieldVisible)
    {
        // New artworks get fields of their own: both render the same ones.
        KestraFields* fields = full.art.Field()->GetKestraFields();
        // Without this copy the two artworks would render different fields.
        fields->CopyFieldsFrom(*ours.art.Field()->GetKestraFields());
        fields->UpdateTargetVars();
        Both([](Side& s) { s.Restart(); });
    }

    template <class Step> void Both(Step step)
    {
        // Both sides always run each step in the same order, ours first.
        step(ours);
        step(full);
    }

    // One frame of a stroke; returns the box the view was asked to redraw.
    BoundingBox<int> Frame(BoundingBox<int> const& box, unsigned char shade)
    {
        BoundingBox<int> asked;
        Both([&](Side& s) {
            s.Pass();
            s.Dab(box, shade);
            if (!s.full)
                asked = s.View()->GetPendingBox();
            s.View()->Update();
        });
        return asked;
    }

    void Compare(QString const& when)
    {
        // Checks three things: the canvases match byte for byte, the two views match, and our view
        // matches a single transform of our canvas.
        QVERIFY2(ours.CanvasBytes() == full.CanvasBytes(), qPrintable(when + ": canvas"));
        QImage const screen = ours.Screen();
        QVERIFY2(screen == full.Screen(), qPrintable(when + ": view"));
        QVERIFY2(screen == ours.WholeTransform(), qPrintable(when + ": view against the whole transform"));
    }
};

// Shifts r by the given number of pixels on both axes, except on an axis it fills; for example,
// (140,85,20,15) moved by 3 gives 143,88 to 159,99 after clamping.
BoundingBox<int> moved(QRect const& r, int by)
{
    const int dx = r.width() >= kW ? 0 : by;
    const int dy = r.height() >= kH ? 0 : by;
    return BoundingBox<int>(std::max(r.left() + dx, 0), std::max(r.top() + dy, 0),
                            std::min(r.right() + dx, kW - 1), std::min(r.bottom() + dy, kH - 1));
}

// Corners are inclusive; an empty box counts as inside any box.
bool within(BoundingBox<int> const& inner, BoundingBox<int> const& outer)
{
    return inner.IsEmpty() ||
           (inner.x0 >= outer.x0 && inner.y0 >= outer.y0 && inner.x1 <= outer.x1 && inner.y1 <= outer.y1);
}
} // namespace

class TestPainterHalvaneUpdates : public QObject
{
    Q_OBJECT

private slots:
    void strokeFramesMatchAFullRedraw_data();
    void strokeFramesMatchAFullRedraw();
    void changedLightIsNotLeftStale_data();
    void changedLightIsNotLeftStale();
};

void TestPainterHalvaneUpdates::strokeFramesMatchAFullRedraw_data()
{
    QTest::addColumn<QRect>("box");
    QTest::addColumn<bool>("rendering");
    QTest::addColumn<bool>("fieldVisible");

    // A box well away from the edges; the other rows test edges, a single pixel, the whole canvas
    // and a hidden light-field layer.
    const QRect inside(50, 30, 21, 17);
    QTest::newRow("preview, inside") << inside << false << true;
    QTest::newRow("preview, one pixel") << QRect(80, 40, 1, 1) << false << true;
    QTest::newRow("preview, left edge") << QRect(0, 20, 9, 30) << false << true;
    QTest::newRow("preview, top edge") << QRect(30, 0, 40, 6) << false << true;
    QTest::newRow("preview, bottom right corner") << QRect(140, 85, 20, 15) << false << true;
    QTest::newRow("preview, the whole canvas") << QRect(0, 0, kW, kH) << false << true;
    QTest::newRow("preview, light-field layer hidden") << inside << false << false;
    QTest::newRow("rendered, inside") << inside << true << true;
    QTest::newRow("rendered, bottom right corner") << QRect(140, 85, 20, 15) << true << true;
    QTest::newRow("rendered, the whole canvas") << QRect(0, 0, kW, kH) << true << true;
    QTest::newRow("rendered, light-field layer hidden") << inside << true << false;
}

void TestPainterHalvaneUpdates::strokeFramesMatchAFullRedraw()
{
    QFETCH(QRect, box);
    QFETCH(bool, rendering);
    QFETCH(bool, fieldVisible);

    Pair pair(rendering, fieldVisible);
    pair.Compare("start");
    std::vector<BoundingBox<int>> boxes;
    // Five frames, each box moved by i pixels, with shades 0 to 160.
    for (int i = 0; i < 5; ++i) {
        boxes.push_back(moved(box, i));
        BoundingBox<int> const asked = pair.Frame(boxes.back(), static_cast<unsigned char>(40 * i));
        pair.Compare(QString("frame %1").arg(i));
        // Once going, the view redraws no more than the last few dabs.
        if (i >= 2) {
            BoundingBox<int> recent;
            // recent joins the last three boxes; at frame 4 with the inside box, that is 52,32 to
            // 74,50.
            for (size_t j = boxes.size() - 3; j < boxes.size(); ++j)
                recent.Add(boxes[j]);
            QVERIFY2(within(asked, recent), qPrintable(QString("frame %1: the view redraws %2,%3 to %4,%5")
                                                           .arg(i)
                                                           .arg(asked.x0)
                                                           .arg(asked.y0)
                                                           .arg(asked.x1)
                                                           .arg(asked.y1)));
        }
    }
}

void TestPainterHalvaneUpdates::changedLightIsNotLeftStale_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("rendering");

    QTest::newRow("preview, a field removed") << "field removed" << false;
    QTest::newRow("preview, field opacity") << "field opacity" << false;
    QTest::newRow("preview, background colour") << "background" << false;
    QTest::newRow("preview, layer opacity undone") << "undo" << false;
    QTest::newRow("rendered, more iterations") << "iterations" << true;
    QTest::newRow("rendered, field opacity") << "field opacity" << true;
    QTest::newRow("rendered, background colour") << "background" << true;
    QTest::newRow("rendered, layer opacity undone") << "undo" << true;
}

void TestPainterHalvaneUpdates::changedLightIsNotLeftStale()
{
    QFETCH(QString, change);
    QFETCH(bool, rendering);

    Pair pair(rendering, true);
    const QRect box(50, 30, 21, 17);
    // Three frames of the stroke come before the change, with shades 0, 50 and 100.
    for (int i = 0; i < 3; ++i)
        pair.Frame(moved(box, i), static_cast<unsigned char>(50 * i));
    pair.Compare("before the change");
    QByteArray const before = pair.ours.CanvasBytes();

    std::vector<std::unique_ptr<ActionLayerParametersChange>> actions;
    pair.Both([&](Side& s) {
        LayerKestra* field = s.art.Field();
        KestraFields* fields = field->GetKestraFields();
        // Removing a field or raising the iteration target changes the rendered light, so both
        // sides restart; changes to opacity and background do not restart.
        if (change == "field removed") {
            fields->RemoveField(0);
            s.Restart();
        } else if (change == "iterations") {
            fields->mpParameters->GetInt(KestraFieldsParameterIds::TARGET_ITERATIONS)->SetValue(6);
            fields->UpdateTargetVars();
            s.Restart();
        } else if (change == "field opacity") {
            fields->mpParameters->GetFloat(KestraFieldsParameterIds::OPACITY)->SetValue(0.35f);
        } else if (change == "background") {
            s.Painter().GetLayerManager()->SetBackgroundColor(ColorAuc(120, 20, 20, 160));
        } else if (change == "undo") {
            // The action is created before the opacity changes and is given the state after it;
            // both sides' actions are kept for the undo below.
            auto action = std::make_unique<ActionLayerParametersChange>(&field->GetParameters(), &s.Painter(),
                                                                        field->GetId());
            field->GetParameters().GetFloat(LayerParameterIds::OPACITY)->SetValue(0.4f);
            action->SaveStateAfter(field->GetParameters());
            actions.push_back(std::move(action));
        }
    });
    // Passes without a stroke take the change in.
    for (int i = 0; i < 2; ++i)
        pair.Both([](Side& s) {
            s.Pass();
            s.View()->Update();
        });
    pair.Compare("after the change");
    // Makes sure the change altered the canvas, so the matching comparisons are not trivial.
    QVERIFY2(pair.ours.CanvasBytes() != before, "the change shows");
    if (change == "undo") {
        QByteArray const changed = pair.ours.CanvasBytes();
        // Both sides undo together, which keeps the pair comparable.
        for (auto& action : actions)
            action->Undo();
        for (int i = 0; i < 2; ++i)
            pair.Both([](Side& s) {
                s.Pass();
                s.View()->Update();
            });
        pair.Compare("after the undo");
        QVERIFY2(pair.ours.CanvasBytes() != changed, "the undo shows");
    }
    // The stroke carries on after the change with shades 150, 200 and 250, all of which fit in an
    // unsigned char.
    for (int i = 3; i < 6; ++i) {
        pair.Frame(moved(box, i), static_cast<unsigned char>(50 * i));
        pair.Compare(QString("frame %1 after the change").arg(i));
    }
}

QTEST_MAIN(TestPainterHalvaneUpdates)
#include "test_painter_halvane_updates.moc"
