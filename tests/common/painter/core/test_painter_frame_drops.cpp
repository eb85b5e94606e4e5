/*
 * Checks that every change to a layer's pixels, or to how the layer stack is composed, drops the
 * cached animation frames, calls the registered followers and emits TimelineChanged_signal.
 * Artwork sets up a painter core whose brushes only record. MakeCurrent picks a layer of the
 * requested kind, and cache_two_frames fills frames 1 and 2 so they read as valid. Each data row
 * then applies one change, flushes posted events and checks that both frames are invalid. The
 * second test drops frames from another thread and checks which followers are called, in which
 * thread, and in what order relative to the drop's own callback.
 */
#include "common/painter/actions/action_layer_parameters_change.h"
#include "common/painter/actions/actions.h"
#include "common/painter/animation/animation.h"
#include "common/painter/core/painter.h"
#include "common/painter/image/gradient.h"
#include "common/painter/image/image.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_editable.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/tools/editor.h"
#include "common/painter/tools/tool_manager.h"
#include "common/painter/view/renderer_qt.h"
#include "support/painter_core_host.h"
#include "support/recording_brush.h"

#include <QPixmap>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

// The frames of a rendered animation are pictures of the layers as they were. Every change of a
// layer's pixels, or of how a layer is laid over the others, drops them, and whatever marks the
// cached frames (the timeline) hears of the drop. The painter's core runs in the test's thread
// here, which is also the GUI thread, so a drop happens at once.
namespace
{

// Painter whose program brushes are RecordingBrush objects, so presses start strokes without real
// brush code; the app-specific main loop does nothing.
class DropsPainter : public Painter
{
public:
    void MainLoop_AppSpecific() override {}

protected:
    void SetupProgramBrushes(ToolManager* tools, int width, int height) override
    {
        // Only the simple and strand tools get a brush; MakeCurrent switches to STRAND_BRUSH for
        // strand layers, and every other kind keeps SIMPLE_BRUSH.
        for (ToolId::Enum id : {ToolId::SIMPLE_BRUSH, ToolId::STRAND_BRUSH})
            AdoptProgramTool(id, std::make_unique<RecordingBrush>(id, width, height));
        tools->SetCurrentTool(ToolId::SIMPLE_BRUSH);
    }
};

// Test fixture: the painter core host plus helpers that choose a layer, press on the canvas and
// record an undoable parameter change.
struct Artwork : PainterCoreHost<DropsPainter>
{
    // Makes a new layer of the kind current: "bitmap" (the first one), "wet" or "strand".
    LayerBitmap* MakeCurrent(QString const& kind)
    {
        // "bitmap" keeps the host's existing current layer; the dynamic_cast at the end yields
        // null if the chosen layer is not a LayerBitmap, which the test rejects with QVERIFY.
        Layer* layer = layers->GetCurrentLayer();
        if (kind == "wet") {
            layer = layers->AddNewLayerFluid();
        } else if (kind == "strand") {
            layer = layers->AddNewLayerEditable();
            // The new editable layer is handed to the editor and the strand brush is made current,
            // so a press on this layer draws a strand rather than a bitmap stroke.
            editor->SetEditedLayer(static_cast<LayerEditable*>(layer));
            painter.GetToolManager()->SetCurrentTool(ToolId::STRAND_BRUSH);
        }
        layers->SetCurrentLayerById(layer->GetId(), true);
        return dynamic_cast<LayerBitmap*>(layer);
    }
    void Press()
    {
        // Button 1 pressed at (10,10), with the press point equal to the current point; the test
        // expects IsToolDrawing() to be true afterwards.
        Mouse m;
        m.mButton = 1;
        m.mX = m.mPressX = 10.0f;
        m.mY = m.mPressY = 10.0f;
        painter.UpdateMouse(m);
    }
    // A change of the layer's table recorded as the layers panel records it; undone at once, so
    // the next Redo makes it again.
    void RecordedParameterChange(LayerBitmap* layer, LayerParameterIds::Enum id)
    {
        // The action is built before the value changes and SaveStateAfter is called after it, so
        // the action holds both states. Opacity goes to 30; the blending enum flips between 0 and
        // 1, whichever it was not.
        auto& parameters = layer->GetParameters();
        auto action = std::make_unique<ActionLayerParametersChange>(&parameters, &painter, layer->GetId());
        if (id == LayerParameterIds::OPACITY)
            parameters.GetFloat(id)->SetValueIn(30.0f);
        else
            parameters.GetEnum(id)->SetValue(parameters.GetEnum(id)->GetValue() == 0 ? 1 : 0);
        action->SaveStateAfter(parameters);
        painter.GetActions()->AddAction(std::move(action));
    }
};

// Puts 8x8 green pixmaps as frames 1 and 2, tagged with the cache's current iteration count, so
// both count as valid until something drops them.
void cache_two_frames()
{
    AnimationFrameCache& cache = Animation::Instance()->mFrameCache;
    for (int frame : {1, 2}) {
        auto* picture = new QPixmap(8, 8);
        picture->fill(Qt::green);
        cache.Put(frame, picture, cache.mIterations.load());
    }
}

} // namespace

class TestPainterFrameDrops : public QObject
{
    Q_OBJECT
private slots:
    void changesDropTheRenderedFrames_data();
    void changesDropTheRenderedFrames();
    void aDropReachesEveryFollowerWhileItIsKept();
};

// Each row names a layer kind, which MakeCurrent reads, and a change, which the test dispatches
// on; "hide" is the fallback branch.
void TestPainterFrameDrops::changesDropTheRenderedFrames_data()
{
    QTest::addColumn<QString>("layer");
    QTest::addColumn<QString>("change");
    QTest::newRow("bitmap stroke") << "bitmap"
                                   << "press";
    QTest::newRow("wet stroke") << "wet"
                                << "press";
    QTest::newRow("wet layer cleared") << "wet"
                                       << "clear";
    QTest::newRow("wet paint dried") << "wet"
                                     << "dried";
    QTest::newRow("strand stroke") << "strand"
                                   << "press";
    QTest::newRow("strand layer cleared") << "strand"
                                          << "clear";
    QTest::newRow("opacity undone") << "bitmap"
                                    << "undo opacity";
    QTest::newRow("opacity redone") << "bitmap"
                                    << "redo opacity";
    QTest::newRow("blending undone") << "bitmap"
                                     << "undo blending";
    QTest::newRow("blending redone") << "bitmap"
                                     << "redo blending";
    QTest::newRow("layer hidden") << "bitmap"
                                  << "hide";
    // The stack of layers changes.
    QTest::newRow("layer added") << "bitmap"
                                 << "add";
    QTest::newRow("layer removed") << "bitmap"
                                   << "remove";
    QTest::newRow("layers reordered") << "bitmap"
                                      << "move";
}

void TestPainterFrameDrops::changesDropTheRenderedFrames()
{
    QFETCH(QString, layer);
    QFETCH(QString, change);
    Artwork a;
    // A removed layer is its remover's to free (an undo step keeps it), here the test's.
    std::unique_ptr<Layer> removed;
    LayerBitmap* current = a.MakeCurrent(layer);
    QVERIFY(current);
    // Flushes work queued by the layer set-up before the frames are cached, so only the change
    // under test can invalidate them.
    QCoreApplication::sendPostedEvents();
    // Parameter rows record their change first. A "redo" row undoes it again before caching, so
    // the Redo below remakes it; an "undo" row keeps it, so the Undo below reverts it.
    bool const parameter = change.endsWith("opacity") || change.endsWith("blending");
    if (parameter) {
        a.RecordedParameterChange(current, change.endsWith("opacity") ? LayerParameterIds::OPACITY
                                                                      : LayerParameterIds::BLENDING_MODE);
        if (change.startsWith("redo"))
            a.painter.Undo();
        QCoreApplication::sendPostedEvents();
    }
    // Adds a second layer for "remove" and "move". With two layers, MoveLayer(count - 1, 0) moves
    // index 1 to index 0.
    if (change == "remove" || change == "move")
        a.layers->AddNewLayerBitmap(ColorAuc(0, 0, 0, 0));
    QCoreApplication::sendPostedEvents();
    cache_two_frames();
    Animation* animation = Animation::Instance();
    QVERIFY(animation->mFrameCache.IsValid(1) && animation->mFrameCache.IsValid(2));
    int heard = 0;
    // The follower stays registered while `follow` holds its handle, which is for the whole test
    // body.
    std::shared_ptr<void> follow = follow_cached_frame_drops([&heard] { ++heard; });
    // The spy starts after set-up and caching, so only emissions caused by the change are counted.
    QSignalSpy timeline(&a.painter, &PainterQtInterface::TimelineChanged_signal);

    if (change == "press") {
        a.Press();
        QVERIFY(a.painter.IsToolDrawing());
    } else if (change == "clear") {
        a.painter.ClearCurrentLayer();
        a.painter.Update();
    } else if (change == "dried") {
        a.painter.OnActionFluidEnd(ActionBrushStrokeFluid::FLUID_ACTION_DRY_ALL);
    } else if (change.startsWith("undo")) {
        a.painter.Undo();
    } else if (change.startsWith("redo")) {
        a.painter.Redo();
    } else if (change == "add") {
        a.layers->AddNewLayerBitmap(ColorAuc(0, 0, 0, 0));
    } else if (change == "remove") {
        a.layers->RemoveLayerById(current->GetId());
        removed.reset(current);
    } else if (change == "move") {
        QVERIFY(a.layers->MoveLayer(a.layers->GetLayerCount() - 1, 0));
    } else {
        current->GetParameters().GetBool(LayerParameterIds::VISIBLE)->SetValue(false);
    }
    // Delivers anything the change posted before the frames, the follower count and the spy are
    // checked.
    QCoreApplication::sendPostedEvents();

    QVERIFY2(!animation->mFrameCache.IsValid(1) && !animation->mFrameCache.IsValid(2),
             "the frames rendered before the change are still shown");
    // At least one call is required, not exactly one, because a single change may drop the frames
    // more than once.
    QVERIFY(heard >= 1);
    QVERIFY(timeline.count() >= 1);
}

// The timeline follows drops from any thread, in its own; a follower let go hears nothing more.
void TestPainterFrameDrops::aDropReachesEveryFollowerWhileItIsKept()
{
    int first = 0;
    int second = 0;
    QThread* heardIn = nullptr;
    std::shared_ptr<void> keep = follow_cached_frame_drops([&] {
        ++first;
        heardIn = QThread::currentThread();
    });
    std::shared_ptr<void> letGo = follow_cached_frame_drops([&second] { ++second; });
    cache_two_frames();
    bool thenAfterFollowers = false;
    // The drop runs in another thread. Its callback records whether the kept follower had already
    // been called exactly once when the callback ran.
    QThread* other = QThread::create([&] { drop_cached_frames([&] { thenAfterFollowers = first == 1; }); });
    other->start();
    QVERIFY(other->wait(20000));
    delete other;
    // The followers are called in this thread, which the heardIn check confirms, so their counters
    // are read only after the posted events are delivered.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(first, 1);
    QCOMPARE(second, 1);
    QCOMPARE(heardIn, QThread::currentThread());
    QVERIFY(thenAfterFollowers);
    QVERIFY(!Animation::Instance()->mFrameCache.IsValid(1));

    letGo.reset();
    // Dropped from this thread, the remaining follower is called before drop_cached_frames
    // returns; no flush comes before the checks. The released follower's count stays at 1.
    drop_cached_frames();
    QCOMPARE(first, 2);
    QCOMPARE(second, 1);
}

QTEST_MAIN(TestPainterFrameDrops)
#include "test_painter_frame_drops.moc"
