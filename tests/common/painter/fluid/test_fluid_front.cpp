/*
 * Checks how the Fluid front ties paper parameters, a layer manager, a fluid engine and the
 * painting thread together. The background cases set the paper colour and visibility parameters
 * and read the result back from the layer manager, including a change made on another thread that
 * only lands once the event loop runs. The rebuild cases clear the engine's whole-canvas alpha
 * flag, make one layer change and check whether the flag was raised. The painting-thread cases
 * record the thread's start and finish signals in order and compare the whole sequence.
 */
#include "common/painter/base/parameter_color.h"
#include "common/painter/fluid/fluid.h"
#include "common/painter/fluid/fluid_engine_cpp.h"
#include "common/painter/fluid/layer_fluid.h"
#include "common/painter/fluid/osmel_painting_thread.h"
#include "common/painter/layers/layer_manager.h"
#include "support/fluid_host.h"
#include "support/layer_manager_artwork.h"
#include "support/private_settings.h"
#include "support/watchdog.h"

#include <QMutex>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <thread>

using Id = FluidParameterIds;

// Each private slot is one QtTest case, and a slot ending in _data supplies the rows for the case
// of the same name.
class TestFluidFront : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void newFront();
    void background_data();
    void background();
    void rebuildRequests_data();
    void rebuildRequests();
    void noEngineNoRequest();
    void paintingThreadPaused();
    void paintingThreadWithoutWetLayer();
    void paintingThreadOneRequest();
    void paintingThreadRequestDuringPass();

private:
    // Holds the private settings folder for the life of the test object; QTemporaryDir removes it
    // when destroyed.
    QTemporaryDir mDir;
};

void TestFluidFront::initTestCase()
{
    // Runs once before all cases with the temporary folder's path; a failure here stops the whole
    // class.
    QVERIFY(use_private_settings(mDir.path()));
}

void TestFluidFront::newFront()
{
    Fluid front;
    QCOMPARE(front.mDebugLayerType, FluidEngine_LayerType::LayerNone);
    QCOMPARE(front.mLastDebugCount, 0);
    QVERIFY(!front.mpEngine);
    QVERIFY(!front.mpTargetImage);
    QVERIFY(!front.mpLayerManager);
}

void TestFluidFront::background_data()
{
    QTest::addColumn<bool>("visible");
    QTest::addColumn<ColorAuc>("atStart");
    // With the paper visible, binding the manager copies the paper colour into its background;
    // hidden, the background is fully transparent.
    QTest::newRow("paper visible") << true << ColorAuc(200, 190, 180, 255);
    QTest::newRow("paper hidden") << false << ColorAuc(0, 0, 0, 0);
}

void TestFluidFront::background()
{
    QFETCH(bool, visible);
    QFETCH(ColorAuc, atStart);
    LayerManagerArtwork art(8, 6);
    Fluid front;
    auto* colour = static_cast<ParameterColor*>(front.mParams.GetParameters().Get(Id::mPaperColor));
    ParameterBool* shown = front.mParams.GetParameters().GetBool(Id::mPaperVisible);
    colour->SetValue(ColorAuc(200, 190, 180, 255));
    shown->SetValue(visible);
    // Both parameters are set before the manager is bound, so the check below shows that binding
    // itself pushes the current state.
    front.SetLayerManager(art.layers.get());
    QCOMPARE(art.layers->GetBackgroundColor(), atStart);
    // A new colour is taken whatever the visibility.
    colour->SetValue(ColorAuc(10, 20, 30, 255));
    QCOMPARE(art.layers->GetBackgroundColor(), ColorAuc(10, 20, 30, 255));
    shown->SetValue(!visible);
    // After the flip the expectation is inverted: a row that started visible now expects
    // transparent, and a row that started hidden now expects the new colour.
    QCOMPARE(art.layers->GetBackgroundColor(), !visible ? ColorAuc(10, 20, 30, 255) : ColorAuc(0, 0, 0, 0));
    // Set from another thread, it is posted to the front's thread.
    std::thread([colour] { colour->SetValue(ColorAuc(1, 2, 3, 255)); }).join();
    // Without processing events the posted change would still be queued and the old colour would
    // be read.
    QCoreApplication::processEvents();
    QCOMPARE(art.layers->GetBackgroundColor(), ColorAuc(1, 2, 3, 255));
}

void TestFluidFront::rebuildRequests_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("requested");
    QTest::newRow("current layer's opacity") << "current opacity" << false;
    QTest::newRow("another layer's opacity") << "other opacity" << true;
    QTest::newRow("another layer's visibility") << "other visibility" << true;
    QTest::newRow("rename another layer") << "rename" << false;
    QTest::newRow("lock another layer") << "lock" << false;
    QTest::newRow("add") << "add" << true;
    QTest::newRow("remove") << "remove" << true;
    QTest::newRow("reorder") << "reorder" << true;
}

void TestFluidFront::rebuildRequests()
{
    QFETCH(QString, change);
    QFETCH(bool, requested);
    FluidHost host(8, 6);
    // The current layer is wet and a second fluid layer exists, so the changes below have one
    // current layer and one that is not current.
    LayerFluid* current = host.AddWetLayer();
    Layer* other = host.artwork.layers->AddNewLayerFluid();
    host.artwork.layers->SetCurrentLayerById(current->GetId(), true);
    // Flushes anything queued by the setup, so a late event cannot raise the flag after the reset
    // below.
    QCoreApplication::processEvents();
    // Cleared after setup so that only the change under test can raise it.
    host.engine->mWholeCanvasAlphaDirty = false;
    // Layer parameters are changed from another thread, as the layer panel does.
    auto elsewhere = [](std::function<void()> f) { std::thread(f).join(); };
    // No events are processed after the change, so a true row means the flag was raised during the
    // change itself.
    if (change == "current opacity")
        elsewhere([current] { current->SetOpacity(0.3f); });
    else if (change == "other opacity")
        elsewhere([other] { other->SetOpacity(0.3f); });
    else if (change == "other visibility")
        elsewhere([other] { other->SetVisible(false); });
    else if (change == "rename")
        elsewhere([other] { other->SetName("wet"); });
    else if (change == "lock")
        elsewhere([other] { other->SetLocked(true); });
    else if (change == "add")
        host.artwork.layers->AddNewLayerBitmap(ColorAuc(0, 0, 0, 0));
    else if (change == "remove") {
        host.artwork.layers->RemoveLayerById(other->GetId());
        delete other; // a removed layer belongs to whoever removed it
    }
    else
        QVERIFY(host.artwork.layers->MoveLayer(0, 2));
    QCOMPARE(host.engine->mWholeCanvasAlphaDirty.load(), requested);
}

void TestFluidFront::noEngineNoRequest()
{
    LayerManagerArtwork art(8, 6);
    Fluid front;
    front.SetLayerManager(art.layers.get());
    art.layers->AddNewLayerFluid(); // no engine bound: nothing to ask
    FluidEngineCPP engine(8, 6, &front.mParams);
    engine.Init();
    front.SetEngine(&engine);
    // Binding the engine alone does not raise the flag; only the later layer addition does.
    QVERIFY(!engine.mWholeCanvasAlphaDirty.load());
    QCOMPARE(engine.mpParams, &front.mParams);
    art.layers->AddNewLayerFluid();
    QVERIFY(engine.mWholeCanvasAlphaDirty.load());
    // The engine is declared after the front and so is destroyed first; unbinding here keeps the
    // front from holding a pointer to it past that point.
    front.SetEngine(nullptr);
}

namespace
{

// Collects the painting thread's signals as text in arrival order, with an optional one-shot hook
// run on a start.
struct Repaints
{
    // Guards events, which the painting thread appends to.
    QMutex mutex;
    QStringList events;
    // Run on the next start signal and then cleared.
    std::function<void()> onStarted;
    void Connect(OsmelPaintingThread& t)
    {
        // DirectConnection runs each slot on the emitting thread, so events are logged as they
        // happen instead of being queued to a test thread that is blocked in wait.
        QObject::connect(&t, &PaintingThread::RepaintStarted, &t, [this] {
            {
                QMutexLocker lock(&mutex);
                events << "started";
            }
            if (onStarted) {
                // Copied and cleared before the call, so a hook that starts another pass does not
                // run again on that pass's start.
                auto f = onStarted;
                onStarted = nullptr;
                f();
            }
        }, Qt::DirectConnection);
        QObject::connect(&t, &PaintingThread::RepaintFinished, &t, [this](bool a, bool b, bool c) {
            QMutexLocker lock(&mutex);
            // The three flags print as 1 or 0, giving strings such as "finished 1 0 0".
            events << QString("finished %1 %2 %3").arg(a).arg(b).arg(c);
        }, Qt::DirectConnection);
    }
};

} // namespace

void TestFluidFront::paintingThreadPaused()
{
    LayerManagerArtwork art(8, 6);
    art.painter.mArtworkInitialized = true;
    Layer* wet = art.layers->AddNewLayerFluid();
    OsmelPaintingThread thread(&art.painter, nullptr);
    Repaints r;
    r.Connect(thread);
    // After PauseResume(false) a start request neither launches the thread nor emits any signal.
    thread.PauseResume(false);
    thread.StartRepaint(true, wet->GetId(), true);
    QVERIFY(!thread.isRunning());
    // No thread ran, so the list is read without its lock.
    QVERIFY(r.events.isEmpty());
}

void TestFluidFront::paintingThreadWithoutWetLayer()
{
    Watchdog watchdog("painting thread without a wet layer");
    LayerManagerArtwork art(8, 6);
    art.painter.mArtworkInitialized = true;
    Layer* bitmap = art.layers->AddNewLayerBitmap(ColorAuc(0, 0, 0, 0));
    OsmelPaintingThread thread(&art.painter, nullptr);
    Repaints r;
    r.Connect(thread);
    // Asked to repaint for a bitmap layer, the thread ends without a start or finish signal and
    // leaves no restart or stop pending.
    thread.StartRepaint(true, bitmap->GetId(), true);
    // Waits up to 20000 ms for the thread to end; false means it is still running.
    QVERIFY(thread.wait(20000));
    QVERIFY(r.events.isEmpty());
    QVERIFY(!thread.IsRestartRequested());
    QVERIFY(!thread.IsStopRequested());
}

void TestFluidFront::paintingThreadOneRequest()
{
    Watchdog watchdog("one repaint");
    LayerManagerArtwork art(8, 6);
    art.painter.mArtworkInitialized = true;
    Layer* wet = art.layers->AddNewLayerFluid();
    OsmelPaintingThread thread(&art.painter, nullptr);
    QCOMPARE(thread.GetMutex().GetName(), QString("OsmelPaintingThreadMutex"));
    Repaints r;
    r.Connect(thread);
    // The third argument is false here and the finish flags read 1 0 0, while the
    // request-during-pass case passes true and sees 1 1 0.
    thread.StartRepaint(true, wet->GetId(), false);
    QVERIFY(thread.wait(20000));
    QCOMPARE(r.events, QStringList({"started", "finished 1 0 0"}));
    // The repaint leaves the wet layer current.
    QCOMPARE(art.layers->GetCurrentLayerId(), wet->GetId());
}

void TestFluidFront::paintingThreadRequestDuringPass()
{
    Watchdog watchdog("a repaint asked for during a pass");
    LayerManagerArtwork art(8, 6);
    art.painter.mArtworkInitialized = true;
    Layer* wet = art.layers->AddNewLayerFluid();
    OsmelPaintingThread thread(&art.painter, nullptr);
    Repaints r;
    r.Connect(thread);
    const int id = wet->GetId();
    // The hook runs inside the first pass's start signal, on the painting thread, and asks for the
    // same repaint again.
    r.onStarted = [&thread, id] { thread.StartRepaint(true, id, true); };
    thread.StartRepaint(true, id, true);
    QVERIFY(thread.wait(20000));
    // The restarted pass is followed by the one more pass every restart gets.
    QCOMPARE(r.events, QStringList({"started", "started", "finished 1 1 0", "started", "finished 1 1 0"}));
}

QTEST_GUILESS_MAIN(TestFluidFront)
#include "test_fluid_front.moc"
