/*
 * Qt Test cases for PainterHalvane, run against a StrokePainter held by the Fixture, which drives
 * every main-loop pass itself by calling Update. They check the order of the set-up signals and
 * the pass timer's pace, the default layers and tools, the batch size, and renders of the
 * light-field layer to a target iteration count. They also check effect memory, identical bytes
 * across OpenMP team sizes, undo steps, and mouse recording and replay. Most render tests set a
 * target, raise mRestart, then run passes until RepaintFinished arrives, capped at 50 passes so a
 * render that never finishes fails instead of hanging.
 */
#include "common/painter/actions/actions.h"
#include "common/painter/base/functor_call.h"
#include "common/painter/base/parameter_bool.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/base/timer_statistics.h"
#include "common/painter/core/mouse_recorder.h"
#include "common/painter/image/gradient.h"
#include "common/painter/image/image.h"
#include "common/painter/image/image_effects.h"
#include "common/painter/image/image_one_frame.h"
#include "common/painter/image/palette.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/tools/brush_pick_color.h"
#include "common/painter/tools/tool_manager.h"
#include "common/painter/view/canvas.h"
#include "common/painter/view/renderer_qt.h"
#include "halvane/lightfield/brush_kestra.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/layer_kestra.h"
#include "halvane/painter_halvane.h"
#include "support/file_bytes.h"
#include "support/halvane_artwork.h"
#include "support/message_box_recorder.h"
#include "support/recording_brush.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cstring>
#include <memory>
#include <omp.h>

namespace
{

// A painter of this program set up in the test's thread, its timer stopped so that the test runs
// the passes itself.
// A painter whose program part also paints a stroke step into the current layer when asked, as a
// bitmap brush would during the pass.
class StrokePainter : public PainterHalvane
{
public:
    // Runs the base program step first, then paints any pending stroke step once. mPaintBox may
    // only be set while the current layer is a LayerBitmap, as strokeBecomesOneUndoStep arranges
    // by first selecting position 1.
    void MainLoop_AppSpecific() override
    {
        PainterHalvane::MainLoop_AppSpecific();
        if (mPaintBox.IsEmpty())
            return;
        auto* layer = dynamic_cast<LayerBitmap*>(GetLayerManager()->GetCurrentLayer());
        layer->GetImage()->Clear(mPaintBox, Image::Color(0, 0, 255, 255));
        // Hands the painted region to the layer manager so that region of the layer is drawn
        // again.
        GetLayerManager()->AddToDrawBox(mPaintBox);
        // Emptying the box makes later passes skip the paint, so one assignment gives exactly one
        // stroke step.
        mPaintBox.Reset();
    }

    // Box in layer pixels that the next pass fills with opaque blue; empty means nothing to paint.
    BoundingBox<int> mPaintBox;
};

// Shared set-up for most tests: an artwork of the given size plus helpers that set the render
// target, run passes and snapshot the canvas.
struct Fixture : HalvaneArtwork<StrokePainter>
{
    explicit Fixture(int width = 0, int height = 0)
        : HalvaneArtwork(width, height)
    {}

    // Writes the TARGET_ITERATIONS parameter first and only then calls UpdateTargetVars, so the
    // recomputed target vars see the new value.
    void SetTarget(int iterations)
    {
        Field()
            ->GetKestraFields()
            ->mpParameters->GetInt(KestraFieldsParameterIds::TARGET_ITERATIONS)
            ->SetValue(iterations);
        Field()->GetKestraFields()->UpdateTargetVars();
    }
    // Each Update is one full pass. Tests call this in place of the timer, so every pass happens
    // in a known order.
    void Passes(int n)
    {
        for (int i = 0; i < n; ++i)
            painter.Update();
    }
    // Copies the canvas as raw RGBA bytes, 4 per pixel, so a 240x160 canvas gives 153600 bytes.
    // The copy lets later passes change the canvas without changing the snapshot, and makes
    // byte-exact comparisons possible.
    QByteArray CanvasBytes()
    {
        Image* image = painter.GetCanvas()->GetImage();
        return QByteArray(reinterpret_cast<char const*>(image->GetPixels()),
                          image->GetWidth() * image->GetHeight() * 4);
    }
};

} // namespace

// Each private slot is one test; the *_data slots feed rows to the test of the same name.
class TestPainterHalvane : public QObject
{
    Q_OBJECT

private slots:
    void coreSetUp();
    void defaultLayers();
    void tools();
    void batchSize_data();
    void batchSize();
    void rendersTheLightOntoTheCanvas();
    void previewDrawsOverTheBackground();
    void effectsThatAreOffGiveTheirMemoryBack();
    void sameBytesOnEveryTeamSize();
    void noFieldLayerSkipsTheRender();
    void reachedCountWithPendingRedrawFinishes();
    void targetChangedDuringThePass_data();
    void targetChangedDuringThePass();
    void jobPostedDuringRenderTakesTheLayer_data();
    void jobPostedDuringRenderTakesTheLayer();
    void sampleFactor();
    void strokeBecomesOneUndoStep();
    void clearingTheLayerIsOneUndoStep();
    void newArtworkKeepsUndoEmpty();
    void recordingFormat();
    void replayReproducesTheCanvas();
    void unreadableReplayLeavesTheArtwork();
    void refusedReplaySizeLeavesTheArtwork();

private:
    // Temporary directory for the recording files; the files go away with the test object.
    QTemporaryDir mDir;
};

// Builds a bare PainterHalvane with no fixture, to see the signals and defaults of the very first
// set-up.
void TestPainterHalvane::coreSetUp()
{
    RendererQt renderer;
    PainterHalvane painter;
    painter.SetRenderer(&renderer);
    Gradient gradient(QColor(10, 20, 30));
    // Only the first hook returns something, the gradient; the other three callbacks do nothing
    // here.
    painter.SetGuiHooks([&] { return gradient; }, [](Gradient const&) {}, [](QColor) {}, [] {});
    QStringList order;
    connect(&painter, &PainterQtInterface::PainterCoreInitialized, [&] {
        order << "core";
        // Both come after the default layers exist.
        QCOMPARE(painter.GetLayerManager()->GetLayerCount(), 2);
    });
    connect(&painter, &PainterQtInterface::PainterArtworkInitialized, [&] { order << "artwork"; });
    // Called without a size, so the checks below expect the 1280x720 default canvas.
    painter.SetupPainterCore();
    QCOMPARE(order, QStringList({"core", "artwork"}));
    QCOMPARE(painter.GetCanvas()->GetImage()->GetWidth(), 1280);
    QCOMPARE(painter.GetCanvas()->GetImage()->GetHeight(), 720);
    QCOMPARE(painter.GetCanvas()->GetSafeMargin(), 0);
    QVERIFY(!painter.GetActions()->CanUndo());
    QCOMPARE(painter.GetActions()->GetBlockCount(), 0);
    QTimer* timer = painter.GetUpdateTimer();
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 33);
    QCOMPARE(timer->timerType(), Qt::PreciseTimer);
    // At rest the passes come less often; a stopped timer (a pause) stays stopped at either pace.
    painter.SetResting(true);
    QCOMPARE(timer->interval(), Painter::kRestPassInterval);
    painter.StopPeriodicUpdate();
    painter.SetResting(false);
    QCOMPARE(timer->interval(), 33);
    QVERIFY(!timer->isActive());
    painter.SetResting(true);
    QVERIFY(!timer->isActive());
    // Starting while resting keeps the rest interval, so the pace set during the pause still
    // holds.
    painter.StartPeriodicUpdate();
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), Painter::kRestPassInterval);
    painter.SetResting(false);
    QCOMPARE(timer->interval(), 33);
    // Work queued for the next pass brings the full pace back, and says it waits until it ran.
    painter.SetResting(true);
    // Queuing a before-main-loop event ends resting at once, so the queued work runs at full pace.
    painter.AddBeforeMainLoopEvent([] {}, false);
    QVERIFY(!painter.IsResting());
    QCOMPARE(timer->interval(), 33);
    QVERIFY(painter.HasWaitingWork());
    QVERIFY(painter.IsCoreInitialized());
    QVERIFY(painter.IsArtworkInitialized());
    QVERIFY(painter.IsStateOn());
    // Every later new artwork emits the artwork signal once.
    painter.SetupNewArtwork(
        300.0f, 200.0f, [] {}, false);
    QCOMPARE(order, QStringList({"core", "artwork", "artwork"}));
    QCOMPARE(painter.GetCanvas()->GetImage()->GetWidth(), 300);
}

void TestPainterHalvane::defaultLayers()
{
    // Fresh artworks get two layers: the light-field layer on top at position 0, which is current,
    // and a bitmap layer below it.
    Fixture f(320, 200);
    LayerManager* layers = f.painter.GetLayerManager();
    QCOMPARE(layers->GetLayerCount(), 2);
    QCOMPARE(QString::fromStdString(layers->GetLayerAt(0)->GetName()), QString("Halvane"));
    QCOMPARE(int(layers->GetLayerAt(0)->GetType()), int(LayerType::KESTRA));
    QCOMPARE(QString::fromStdString(layers->GetLayerAt(1)->GetName()), QString("Image"));
    QCOMPARE(int(layers->GetLayerAt(1)->GetType()), int(LayerType::BITMAP));
    QCOMPARE(layers->GetCurrentLayerId(), layers->GetLayerAt(0)->GetId());
    // A callback that adds a layer keeps the defaults away.
    f.painter.SetupNewArtwork(
        320.0f, 200.0f, [&] { layers->AddNewLayerBitmap(ColorAuc(0, 0, 0, 0)); }, false);
    QCOMPARE(layers->GetLayerCount(), 1);
    QVERIFY(f.painter.IsArtworkSaved());
}

void TestPainterHalvane::tools()
{
    // Checks the default tool, the colour picker's snapshot of the basic colour, how locked layers
    // enable tools, the transform signal, and that a second core set-up replaces every tool.
    Fixture f(320, 200);
    ToolManager* tools = f.painter.GetToolManager();
    QCOMPARE(int(tools->GetCurrentToolId()), int(ToolId::FIELD_BRUSH));
    QVERIFY(f.painter.GetBrushKestra());
    QCOMPARE(tools->GetCurrentBrush(), static_cast<Brush*>(f.painter.GetBrushKestra()));
    QCOMPARE(f.painter.GetRenderImage()->GetWidth(), 320);
    // The picker is registered under its id and keeps the basic colour it was chosen with.
    BrushPickColor* picker = f.painter.GetBrushPickColor();
    QVERIFY(picker);
    // The palette colour is set before the picker is selected, because the picker copies it at
    // selection time. Changing it afterwards, as two lines below, leaves the stored colour alone.
    f.painter.GetPalette()->mBasicColor = ColorAuc(10, 20, 30, 200);
    tools->SetCurrentTool(ToolId::PICK_COLOR);
    QCOMPARE(tools->GetCurrentBrush(), static_cast<Brush*>(picker));
    QCOMPARE(picker->GetStoredColor(), QColor(10, 20, 30, 200));
    f.painter.GetPalette()->mBasicColor = ColorAuc(1, 2, 3, 4);
    QCOMPARE(picker->GetStoredColor(), QColor(10, 20, 30, 200));
    // Every selection re-evaluates drawing: a locked layer still lets the picker work.
    f.painter.GetLayerManager()->GetLayerAt(0)->SetLocked(true);
    QVERIFY(tools->mToolsEnabled.load());
    tools->SetCurrentTool(ToolId::FIELD_BRUSH);
    QVERIFY(!tools->mToolsEnabled.load());
    tools->SetCurrentTool(ToolId::PICK_COLOR);
    QVERIFY(tools->mToolsEnabled.load());
    // Selecting the picker again reads the palette afresh, so the colour set two steps earlier now
    // shows.
    QCOMPARE(picker->GetStoredColor(), QColor(1, 2, 3, 4));
    tools->SetCurrentTool(ToolId::FIELD_BRUSH);
    f.painter.GetLayerManager()->GetLayerAt(0)->SetLocked(false);
    QVERIFY(tools->mToolsEnabled.load());
    // The transform tool starts moving the current layer unless it is locked.
    QSignalSpy moving(&f.painter, &PainterQtInterface::StartMovingLayer_signal);
    tools->SetCurrentTool(ToolId::TRANSFORM);
    QCOMPARE(moving.count(), 1);
    tools->SetCurrentTool(ToolId::FIELD_BRUSH);
    f.painter.GetLayerManager()->GetLayerAt(0)->SetLocked(true);
    // Selecting the transform tool on a locked layer sends no signal. Unlocking while it is still
    // current sends the deferred one, taking the count to 2.
    tools->SetCurrentTool(ToolId::TRANSFORM);
    QCOMPARE(moving.count(), 1);
    f.painter.GetLayerManager()->GetLayerAt(0)->SetLocked(false);
    QCOMPARE(moving.count(), 2);
    // A second set-up replaces every tool and deletes the earlier ones.
    QPointer<Tool> const earlier[] = {f.painter.GetBrushPickColor(), f.painter.GetBrushKestra()};
    f.painter.SetupPainterCore(320, 200);
    // Keeps passes under the test's control after the new core set-up, as in the fixture.
    f.painter.StopPeriodicUpdate();
    for (QPointer<Tool> const& tool : earlier)
        QVERIFY(tool.isNull());
    // The manager pointer is fetched again instead of reusing the one from before the new set-up.
    tools = f.painter.GetToolManager();
    tools->SetCurrentTool(ToolId::PICK_COLOR);
    QVERIFY(f.painter.GetBrushPickColor());
    QCOMPARE(tools->GetCurrentBrush(), static_cast<Brush*>(f.painter.GetBrushPickColor()));
}

void TestPainterHalvane::batchSize_data()
{
    // The size column is the batch expected for an iteration count at 1280x720.
    QTest::addColumn<int>("iterations");
    QTest::addColumn<int>("size");
    QTest::newRow("start") << 0 << 1;
    QTest::newRow("i=100 at 1280x720") << 100 << 12;
    QTest::newRow("i=1000 at 1280x720") << 1000 << 60;
}

void TestPainterHalvane::batchSize()
{
    QFETCH(int, iterations);
    QFETCH(int, size);
    // The second argument is the canvas area in megapixels: 1280 * 720 * 1e-6 = 0.9216. At that
    // area, 0 iterations give 1, 100 give 12 and 1000 give 60.
    QCOMPARE(PainterHalvane::BatchSize(iterations, 1280.0f * 720.0f * 1e-6f), size);
}

void TestPainterHalvane::rendersTheLightOntoTheCanvas()
{
    Fixture f(240, 160);
    // A small target of 12 lets the render finish well inside the 50-pass cap.
    f.SetTarget(12);
    f.Field()->mRestart = true;
    QByteArray const before = f.CanvasBytes();
    QSignalSpy finished(&f.painter, &PainterQtInterface::RepaintFinished);
    QSignalSpy progress(&f.painter, QOverload<int>::of(&PainterQtInterface::Progress));
    // Sets the hint that the second argument of RepaintFinished carries, which is checked below as
    // false.
    f.painter.SetRepaintFinishedHint(false);
    for (int i = 0; i < 50 && finished.isEmpty(); ++i)
        f.Passes(1);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished[0][0].toBool(), true);  // high quality
    QCOMPARE(finished[0][1].toBool(), false); // the painter's hint
    QCOMPARE(finished[0][2].toBool(), false);
    // The render stops at exactly the target, and the last Progress signal carries that same
    // count.
    QCOMPARE(f.Field()->mIterations.load(), 12);
    QCOMPARE(progress.last()[0].toInt(), 12);
    QVERIFY(!f.painter.GetBrushKestra()->IsDrawing());
    QByteArray const after = f.CanvasBytes();
    QVERIFY(after != before);
    // The light shades the canvas: it is no longer one flat colour.
    Image* canvas = f.painter.GetCanvas()->GetImage();
    // Compares every pixel's 4 bytes with pixel 0, stopping at the first that differs. A canvas
    // where all pixels equal pixel 0 would be one flat colour.
    bool lit = false;
    for (int i = 1; i < canvas->GetWidth() * canvas->GetHeight() && !lit; ++i)
        lit = std::memcmp(&canvas->GetColors()[i], &canvas->GetColors()[0], 4) != 0;
    QVERIFY(lit);
}

void TestPainterHalvane::previewDrawsOverTheBackground()
{
    Fixture f(160, 100);
    f.SetTarget(3);
    f.Field()->mRestart = true;
    QSignalSpy finished(&f.painter, &PainterQtInterface::RepaintFinished);
    for (int i = 0; i < 50 && finished.isEmpty(); ++i)
        f.Passes(1);
    QCOMPARE(finished.count(), 1);
    // A new background marks the canvas for redraw; a recompose into the layer draws it.
    f.painter.GetLayerManager()->SetBackgroundColor(ColorAuc(200, 100, 50, 128));
    f.Field()->mRecompose = true;
    f.Passes(1);
    QVERIFY(f.painter.GetLayerManager()->GetPendingBox().IsEmpty());

    // With rendering disabled, the restarted render gives a single iteration in one pass and
    // finishes with the first RepaintFinished argument false instead of high quality.
    f.painter.SetRenderingEnabled(false);
    f.Field()->mRestart = true;
    finished.clear();
    QSignalSpy progress(&f.painter, QOverload<int>::of(&PainterQtInterface::Progress));
    f.Passes(1);
    QCOMPARE(f.Field()->mIterations.load(), 1);
    QCOMPARE(progress.count(), 1);
    QCOMPARE(progress[0][0].toInt(), 1);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished[0][0].toBool(), false);
    QCOMPARE(finished[0][2].toBool(), false);
    // Straight onto the canvas, over the background premultiplied by its own alpha: the viewport
    // shows a checkerboard under it only while that colour is not opaque.
    Image::Color const clear = f.painter.GetCanvas()->GetImage()->GetClearColor();
    QCOMPARE(int(clear.r), 100);
    QCOMPARE(int(clear.g), 50);
    QCOMPARE(int(clear.b), 25);
    QCOMPARE(int(clear.a), 128);
}

// Glow and blur keep their working memory between passes while they are on; the pass after one
// is switched off gives it back. The blur buffers serve the glow too: they go when both are off.
void TestPainterHalvane::effectsThatAreOffGiveTheirMemoryBack()
{
    Fixture f(240, 160);
    // The glow and blur memory is reached through static calls, so it is shared by the whole
    // process. Resetting first keeps an earlier test's state out of the checks.
    ImageEffects::ResetGlow();
    f.SetTarget(2);
    ParameterBool* glow = f.Field()->GetKestraFields()->mpParameters->GetBool(KestraFieldsParameterIds::DO_GLOW);
    ParameterBool* blur = f.Field()->GetKestraFields()->mpParameters->GetBool(KestraFieldsParameterIds::DO_BLUR);
    glow->SetValue(true);
    blur->SetValue(true);
    f.Field()->mRestart = true;
    QSignalSpy finished(&f.painter, &PainterQtInterface::RepaintFinished);
    for (int i = 0; i < 50 && finished.isEmpty(); ++i)
        f.Passes(1);
    QCOMPARE(finished.count(), 1);
    QVERIFY(ImageEffects::HoldsGlowImage());
    QVERIFY(ImageEffects::HoldsBlurBuffers());

    // Glow off with blur on: the glow image goes, but the blur buffers stay because blur still
    // uses them. mRecompose makes the next pass apply the effects again without restarting the
    // render.
    glow->SetValue(false);
    f.Field()->mRecompose = true;
    f.Passes(1);
    QVERIFY(!ImageEffects::HoldsGlowImage());
    QVERIFY(ImageEffects::HoldsBlurBuffers());

    glow->SetValue(true);
    // Glow on with blur off: the glow still needs the blur buffers, so both stay.
    blur->SetValue(false);
    f.Field()->mRecompose = true;
    f.Passes(1);
    QVERIFY(ImageEffects::HoldsGlowImage());
    QVERIFY(ImageEffects::HoldsBlurBuffers());

    // Both off: the next pass frees the glow image and the blur buffers.
    glow->SetValue(false);
    f.Field()->mRecompose = true;
    f.Passes(1);
    QVERIFY(!ImageEffects::HoldsGlowImage());
    QVERIFY(!ImageEffects::HoldsBlurBuffers());
}

void TestPainterHalvane::sameBytesOnEveryTeamSize()
{
    Fixture f(240, 160);
    f.SetTarget(10);
    // The same artwork is rendered twice, once with 1 thread and once with 8, and the canvas bytes
    // must match exactly.
    QByteArray results[2];
    int const teams[2] = {1, 8};
    // The old thread count is saved and restored after the loop, so later tests keep the team size
    // they started with.
    int const saved = omp_get_max_threads();
    for (int run = 0; run < 2; ++run) {
        // Sets the team size for the parallel regions that the calling thread starts in the passes
        // below.
        omp_set_num_threads(teams[run]);
        f.Field()->mRestart = true;
        QSignalSpy finished(&f.painter, &PainterQtInterface::RepaintFinished);
        for (int i = 0; i < 50 && finished.isEmpty(); ++i)
            f.Passes(1);
        QCOMPARE(finished.count(), 1);
        results[run] = f.CanvasBytes();
    }
    omp_set_num_threads(saved);
    QVERIFY(results[0] == results[1]);
}

void TestPainterHalvane::noFieldLayerSkipsTheRender()
{
    Fixture f(120, 80);
    // A callback that adds only a bitmap layer gives an artwork with no light-field layer, so
    // Field() returns null.
    f.painter.SetupNewArtwork(
        120.0f, 80.0f, [&] { f.painter.GetLayerManager()->AddNewLayerBitmap(ColorAuc(0, 0, 0, 0)); }, false);
    QVERIFY(!f.Field());
    f.Passes(3);
    // Three passes run without a field to render, and the statistics still record that timer
    // entry.
    QVERIFY(f.painter.GetTimerStatisticsCopy().GetEntry("timer_main_loop_part22"));
}

void TestPainterHalvane::reachedCountWithPendingRedrawFinishes()
{
    Fixture f(160, 100);
    f.SetTarget(5);
    f.Field()->mRestart = true;
    QSignalSpy finished(&f.painter, &PainterQtInterface::RepaintFinished);
    for (int i = 0; i < 50 && finished.isEmpty(); ++i)
        f.Passes(1);
    QCOMPARE(finished.count(), 1);
    // Put the brush back into a render at its target with a redraw pending.
    f.painter.GetBrushKestra()->SetDrawing();
    f.painter.GetLayerManager()->InvalidateAll();
    finished.clear();
    f.Passes(1);
    // One pass with that state must send exactly one RepaintFinished and leave the brush idle,
    // instead of drawing on past the target.
    QCOMPARE(finished.count(), 1);
    QVERIFY(!f.painter.GetBrushKestra()->IsDrawing());
}

// A target changed while a pass renders (typed into the Scene dock and confirmed) is the one the
// render stops at, not the one the pass began with.
void TestPainterHalvane::targetChangedDuringThePass_data()
{
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("changedTo");
    QTest::addColumn<int>("ends");
    // Raised at count 6 from 20 to 30, the render runs on to 30. Lowered at 10 to 8, the count is
    // already past the new target, so it stops at 10.
    QTest::newRow("raised") << 6 << 30 << 30;
    QTest::newRow("lowered below the count") << 10 << 8 << 10;
}

void TestPainterHalvane::targetChangedDuringThePass()
{
    QFETCH(int, at);
    QFETCH(int, changedTo);
    QFETCH(int, ends);
    Fixture f(160, 100);
    f.SetTarget(20);
    f.Field()->mRestart = true;
    QSignalSpy finished(&f.painter, &PainterQtInterface::RepaintFinished);
    // Progress is emitted during the pass, so the slot changes the target while the render is
    // still running.
    connect(&f.painter, QOverload<int>::of(&PainterQtInterface::Progress), &f.painter, [&](int count) {
        if (count == at)
            f.SetTarget(changedTo);
    });
    for (int i = 0; i < 50 && finished.isEmpty(); ++i)
        f.Passes(1);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(f.Field()->mIterations.load(), ends);
    QVERIFY(!f.painter.GetBrushKestra()->IsDrawing());
}

void TestPainterHalvane::jobPostedDuringRenderTakesTheLayer_data()
{
    QTest::addColumn<bool>("newArtwork");
    QTest::newRow("a new artwork set up") << true;
    QTest::newRow("the layer taken out and deleted") << false;
}

// The render runs the jobs posted to its thread between iterations; one that frees the light-field
// layer (a new artwork from the main window, no pause) must not leave the render on the freed one.
void TestPainterHalvane::jobPostedDuringRenderTakesTheLayer()
{
    QFETCH(bool, newArtwork);
    Fixture f(160, 100);
    f.SetTarget(40);
    f.Field()->mRestart = true;
    bool posted = false;
    bool ran = false;
    QVector<int> after;
    // The job either sets up a new artwork, then sets its target again, or takes the light-field
    // layer out of the manager and deletes it.
    auto job = [&] {
        if (newArtwork) {
            f.painter.SetupNewArtwork(160.0f, 100.0f, [] {}, false);
            f.SetTarget(40);
        } else {
            LayerManager* layers = f.painter.GetLayerManager();
            Layer* field = f.Field();
            layers->RemoveLayerById(field->GetId());
            delete field;
        }
        ran = true;
    };
    // DirectConnection runs the slot inside the pass that emits Progress, so the job is posted
    // while the render is still in progress.
    connect(
        &f.painter, QOverload<int>::of(&PainterQtInterface::Progress), this,
        [&](int count) {
            // Only counts emitted after the job ran are recorded, to tell which layer the render
            // went on with.
            if (ran)
                after.append(count);
            // Posted once, at count 3, to the thread running the test, where the render picks it
            // up between iterations.
            if (count == 3 && !posted) {
                posted = true;
                exec_in_thread(QThread::currentThread(), job, false, "replace");
            }
        },
        Qt::DirectConnection);
    QSignalSpy finished(&f.painter, &PainterQtInterface::RepaintFinished);
    for (int i = 0; i < 50 && finished.isEmpty(); ++i)
        f.Passes(1);
    QVERIFY(ran);
    // With a new artwork, the next count is 1, which shows the render started again on the new
    // layer and went on to its target of 40. With the layer removed, no Progress or
    // RepaintFinished follows at all.
    if (newArtwork) {
        // The new artwork's layer renders from its first iteration to its own count.
        QVERIFY(!after.isEmpty());
        QCOMPARE(after.first(), 1);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(f.Field()->mIterations.load(), 40);
    } else {
        QVERIFY(!f.Field());
        QVERIFY(after.isEmpty());
        QVERIFY(finished.isEmpty());
    }
}

void TestPainterHalvane::sampleFactor()
{
    Fixture f(1000, 600);
    // A safe margin of 50 on the 1000x600 canvas, then a factor of 2, halves the field image to
    // 500x300.
    f.painter.GetCanvas()->SetSafeMargin(50);
    QSignalSpy changed(&f.painter, &PainterQtInterface::SampleFactorChanged);
    f.painter.SetSampleFactor(2.0f);
    QCOMPARE(f.Field()->GetImage()->GetWidth(), 500);
    QCOMPARE(f.Field()->GetImage()->GetHeight(), 300);
    // Tiling wraps the light at the artwork's edges, which lie at half the band at half the size.
    QVERIFY(f.painter.GetImageOneFrame()->mDrawingBox == BoundingBox<int>(25, 25, 474, 274));
    // At factor 2 the brush turns bilinear off and the field is marked to restart, with one
    // SampleFactorChanged. Back at factor 1, the full width and bilinear both return.
    QVERIFY(!f.painter.GetBrushKestra()->mBilinear.load());
    QVERIFY(f.Field()->mRestart.load());
    QCOMPARE(changed.count(), 1);
    f.painter.SetSampleFactor(1.0f);
    QCOMPARE(f.Field()->GetImage()->GetWidth(), 1000);
    QVERIFY(f.painter.GetBrushKestra()->mBilinear.load());
}

void TestPainterHalvane::strokeBecomesOneUndoStep()
{
    Fixture f(160, 100);
    // A few passes at target 1 let the first render finish before the stroke begins.
    f.SetTarget(1);
    f.Passes(3);
    LayerManager* layers = f.painter.GetLayerManager();
    layers->SetCurrentLayerByPosition(1, true);
    auto* layer = dynamic_cast<LayerBitmap*>(layers->GetLayerAt(1));
    RecordingBrush brush;
    // The recording brush is added as the simple brush and made current, so the mouse press starts
    // a stroke on bitmap layer 1.
    f.painter.GetToolManager()->AddTool(ToolId::SIMPLE_BRUSH, &brush);
    f.painter.GetToolManager()->SetCurrentTool(ToolId::SIMPLE_BRUSH);
    Mouse press;
    press.SetPosition(5.0f, 5.0f);
    press.SetButton(1);
    f.painter.UpdateMouse(press);
    QVERIFY(brush.IsDrawing());
    // While the brush is drawing, StrokePainter paints this box blue in the next pass, so the
    // stroke changes pixels.
    f.painter.mPaintBox = BoundingBox<int>(4, 4, 7, 7);
    f.Passes(2);
    QVERIFY(!f.painter.GetActions()->CanUndo()); // still drawing
    // The undo step is made only after the release, by the next pass: one action covers the whole
    // stroke.
    f.painter.MouseRelease(Coord2d<float>(6.0f, 6.0f), 1);
    f.Passes(1);
    QVERIFY(f.painter.GetActions()->CanUndo());
    QCOMPARE(f.painter.GetActions()->GetCount(), 1);
    QSignalSpy changed(&f.painter, &PainterQtInterface::LayerChanged);
    f.painter.Undo();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed[0][0].toInt(), layer->GetId());
    // Undo puts pixel (5,5), inside the painted box, back to transparent, and LayerChanged names
    // the bitmap layer's id.
    QCOMPARE(layer->GetImage()->GetColor(5, 5).a, (unsigned char)0);
    // Selects the field brush again so the current tool is not the stack-local brush when it is
    // destroyed at the end of the test.
    f.painter.GetToolManager()->SetCurrentTool(ToolId::FIELD_BRUSH);
}

void TestPainterHalvane::clearingTheLayerIsOneUndoStep()
{
    Fixture f(120, 80);
    f.SetTarget(1);
    f.Passes(3);
    LayerManager* layers = f.painter.GetLayerManager();
    layers->SetCurrentLayerByPosition(1, true);
    auto* layer = dynamic_cast<LayerBitmap*>(layers->GetLayerAt(1));
    // The layer is first filled opaque, so clearing and undoing both show up in pixel (3,3)'s
    // alpha.
    layer->GetImage()->Clear(Image::Color(10, 20, 30, 255));
    // The snapshot is taken before the clear, because the undo below goes back to this opaque
    // state.
    f.painter.UpdateOldSnapPix();
    // The clear takes effect in the next pass, which makes one undo action.
    f.painter.ClearCurrentLayer();
    f.Passes(1);
    QCOMPARE(layer->GetImage()->GetColor(3, 3).a, (unsigned char)0);
    QCOMPARE(f.painter.GetActions()->GetCount(), 1);
    f.painter.Undo();
    QCOMPARE(layer->GetImage()->GetColor(3, 3).a, (unsigned char)255);
    // A locked layer is left alone.
    layer->SetLocked(true);
    f.painter.ClearCurrentLayer();
    f.Passes(1);
    QCOMPARE(layer->GetImage()->GetColor(3, 3).a, (unsigned char)255);
}

void TestPainterHalvane::newArtworkKeepsUndoEmpty()
{
    Fixture f(200, 100);
    // The artwork is marked unsaved first, so the check below shows that a new artwork sets the
    // flag again.
    f.painter.SetArtworkSaved(false);
    f.painter.SetupNewArtwork(
        100.5f, 100.4f, [] {}, false);
    QVERIFY(!f.painter.GetActions()->CanUndo());
    QVERIFY(f.painter.IsArtworkSaved());
    // Fractional sizes are rounded to the nearest pixel: 100.5 gives 101 and 100.4 gives 100.
    QCOMPARE(f.painter.GetImageOneFrame()->mWidth, 101);
    QCOMPARE(f.painter.GetImageOneFrame()->mHeight, 100);
}

void TestPainterHalvane::recordingFormat()
{
    Fixture f(640, 480);
    f.SetTarget(1);
    QString const path = mDir.filePath("format.dat");
    // Each call toggles recording. The first two start and stop with no pass between, which leaves
    // only the header line.
    f.painter.RecordMouse_Process(path);
    f.painter.RecordMouse_Process(path);
    QCOMPARE(ReadFileBytes(path), QByteArray("640 480 0 0 1 1 1 1 0 0\n"));
    // Recording again, three MainLoop calls at x = 10, 11 and 12 add one line each, so the file
    // holds 4 lines in all.
    f.painter.RecordMouse_Process(path);
    for (int i = 0; i < 3; ++i) {
        f.painter.SetMousePosition(Coord2d<float>(10.0f + i, 12.5f));
        f.painter.MainLoop();
    }
    f.painter.RecordMouse_Process(path);
    QCOMPARE(ReadFileBytes(path).count('\n'), 4);
    // The last sample line carries both the third call's position (12, 12.5) and the second call's
    // (11, 12.5).
    QVERIFY(ReadFileBytes(path).contains("\n12 12.5 11 12.5 0 0 1 0\n"));
}

void TestPainterHalvane::replayReproducesTheCanvas()
{
    QString const path = mDir.filePath("replay.dat");
    Fixture f(160, 100);
    f.SetTarget(12);
    // Records six passes with moving mouse positions; the file then holds the header plus one line
    // per pass, 7 lines in all.
    f.painter.RecordMouse_Process(path);
    f.Field()->mRestart = true;
    for (int i = 0; i < 6; ++i) {
        f.painter.SetMousePosition(Coord2d<float>(float(i), float(2 * i)));
        f.Passes(1);
    }
    f.painter.RecordMouse_Process(path);
    QByteArray const recorded = f.CanvasBytes();
    QByteArray const file = ReadFileBytes(path);
    QCOMPARE(file.count('\n'), 7);

    // The field restarts before the replay, so it renders from the same start as the recording
    // did.
    f.Field()->mRestart = true;
    QSignalSpy finished(&f.painter, &PainterQtInterface::ReplayMouseFinished);
    QVERIFY(f.painter.ReplayMouse_Process(path));
    // After the replay, the mouse is at the last recorded position with x 5, the canvas bytes
    // match the recording, and the file is unchanged.
    f.Passes(1); // the whole replay runs inside this pass
    QCOMPARE(finished.count(), 1);
    QCOMPARE(f.painter.GetMouse()->mX, 5.0f);
    QVERIFY(f.CanvasBytes() == recorded);
    QCOMPARE(ReadFileBytes(path), file);
}

void TestPainterHalvane::unreadableReplayLeavesTheArtwork()
{
    Fixture f(200, 120);
    f.SetTarget(1);
    MessageBoxRecorder boxes;
    Layer* layer = f.painter.GetLayerManager()->GetLayerAt(1);
    QString const path = mDir.filePath("broken.dat");
    // A file that is not a recording makes the replay return false, leaving the canvas size and
    // layer 1 as they were.
    QVERIFY(WriteFileBytes(path, "garbage"));
    QVERIFY(!f.painter.ReplayMouse_Process(path));
    QCOMPARE(f.painter.GetCanvas()->GetImage()->GetWidth(), 200);
    QCOMPARE(f.painter.GetLayerManager()->GetLayerAt(1), layer);
    // QTRY_COMPARE processes events until the count matches or times out, so a message box shown
    // later is still counted.
    QTRY_COMPARE(boxes.count.load(), 1);
}

void TestPainterHalvane::refusedReplaySizeLeavesTheArtwork()
{
    Fixture f(200, 120);
    f.SetTarget(1);
    // Builds one undo step and marks the artwork unsaved, so the checks below can show that a
    // refused replay keeps both.
    f.Passes(2);
    LayerManager* layers = f.painter.GetLayerManager();
    layers->SetCurrentLayerByPosition(1, true);
    f.painter.UpdateOldSnapPix();
    f.painter.ClearCurrentLayer();
    f.Passes(1);
    QCOMPARE(f.painter.GetActions()->GetCount(), 1);
    f.painter.SetArtworkSaved(false);
    Layer* layer = layers->GetLayerAt(1);
    MessageBoxRecorder boxes;
    // A recording of a size no canvas can have: the new artwork is refused before anything changes.
    QString const path = mDir.filePath("huge.dat");
    // The header asks for 70000x70000, which the replay refuses, leaving every size at 200x120 and
    // layer 1 as it was.
    QVERIFY(WriteFileBytes(path, "70000 70000 0 0 1 1 1 1 0 0\n"));
    QVERIFY(!f.painter.ReplayMouse_Process(path));
    QTRY_COMPARE(boxes.count.load(), 1);
    QVERIFY(f.painter.GetActions()->CanUndo());
    QVERIFY(!f.painter.IsArtworkSaved());
    QVERIFY(f.painter.IsArtworkInitialized());
    QCOMPARE(f.painter.GetCanvas()->GetImage()->GetWidth(), 200);
    QCOMPARE(f.painter.GetCanvas()->GetImage()->GetHeight(), 120);
    QCOMPARE(layers->GetTempCanvas()->GetWidth(), 200);
    QCOMPARE(f.painter.GetImageOneFrame()->mWidth, 200);
    QCOMPARE(layers->GetLayerAt(1), layer);
    // The step made before the replay is still the one to undo, and after it none are left.
    f.painter.Undo();
    QVERIFY(!f.painter.GetActions()->CanUndo());
}

// The moc include is needed because the Q_OBJECT test class is declared in this .cpp file.
QTEST_MAIN(TestPainterHalvane)
#include "test_painter_halvane.moc"
