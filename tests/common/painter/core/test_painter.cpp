/*
 * Tests the painter core through BarePainter, which runs without a GUI. Most tests attach a
 * ToolManager with a RecordingBrush or the colour picker. They queue work in the events buffer,
 * call MainLoop, and then read back the mouse, the timer statistics, signals or flags. Other tests
 * cover construction defaults, the fluid engine choice, which thread builds and destroys the
 * painter, the frame-rate ring and the statistics table. CerrCapture redirects std::cerr for a
 * scope so that text printed by destructors can be compared.
 */
#include "common/painter/base/timer_statistics.h"
#include "common/painter/core/painter.h"
#include "common/painter/image/gradient.h"
#include "common/painter/image/palette.h"
#include "common/painter/tools/brush_pick_color.h"
#include "common/painter/tools/tool_manager.h"
#include "support/bare_painter.h"
#include "support/recording_brush.h"

#include <QSignalSpy>
#include <QtTest>
#include <cmath>
#include <iostream>
#include <sstream>

namespace
{

// Catches what a scope writes to the standard error stream.
struct CerrCapture
{
    // The text member is declared before old, so the stream exists by the time old's initializer
    // hands its buffer to std::cerr.
    std::ostringstream text;
    // This holds the buffer std::cerr had before the capture; the destructor puts it back.
    std::streambuf* old;
    CerrCapture()
        : old(std::cerr.rdbuf(text.rdbuf()))
    {}
    ~CerrCapture() { std::cerr.rdbuf(old); }
};

} // namespace

class TestPainter : public QObject
{
    Q_OBJECT

private slots:
    void statisticsTable();
    void emptyStatisticsPrintOnlyTheTitle();
    void freshPainter();
    void builtAndTornDownInItsThread();
    void coreHiddenWhileBuiltElsewhere();
    void framesPerSecond_data();
    void framesPerSecond();
    void movesPerPass_data();
    void movesPerPass();
    void typeThreeWorkRunsBehindTheSample();
    void entriesDuringAStrokeEndInD();
    void releaseWithOtherButton();
    void positionHistoryHoldsThree();
    void savedFlags();
    void stateCounter();
    void busyWithInput();
    void hooksBeforeInstallThrow();
};

void TestPainter::statisticsTable()
{
    TimerStatistics stats;
    // Entry "b" gets 2 and 4, giving avg 3, min 2, max 4, sum 6 and count 2; entry "a" gets a
    // single 0.5.
    stats.Add("b", 2.0f);
    stats.Add("b", 4.0f);
    stats.Add("a", 0.5f);
    std::ostringstream out;
    out << stats;
    // Name in 30 columns, numbers in 12, all left-aligned.
    auto name = [](std::string t) { return t + std::string(30 - t.size(), ' '); };
    auto num = [](std::string t) { return t + std::string(12 - t.size(), ' '); };
    // Entries are printed in name order, so "a" comes first even though it was added last. The SUM
    // row adds up each entry's avg, min and max: 0.5+3 is 3.5, 0.5+2 is 2.5, and 0.5+4 is 4.5.
    std::string const expected =
        name("a") + ": avg: " + num("0.5") + " min: " + num("0.5") + " max: " + num("0.5") +
        " sum: " + num("0.5") + " count: " + num("1") + "\n" + name("b") + ": avg: " + num("3") +
        " min: " + num("2") + " max: " + num("4") + " sum: " + num("6") + " count: " + num("2") + "\n" +
        name("SUM") + ": avg: " + num("3.5") + " min: " + num("2.5") + " max: " + num("4.5") + "\n";
    QCOMPARE(QString::fromStdString(out.str()), QString::fromStdString(expected));
}

void TestPainter::emptyStatisticsPrintOnlyTheTitle()
{
    // The capture is built before the inner scope so that it still catches what the painter prints
    // when it is destroyed there.
    CerrCapture capture;
    {
        BarePainter painter;
    }
    // With no timer entries the destructor prints only the title and an empty line.
    QCOMPARE(QString::fromStdString(capture.text.str()), QString("Painter Statistics:\n\n"));
}

void TestPainter::freshPainter()
{
    BarePainter painter;
    // A painter whose core was never set up has none of its core objects, counts as saved, and
    // runs no pass on Update.
    QVERIFY(!painter.GetToolManager());
    QVERIFY(!painter.GetCanvas());
    QVERIFY(!painter.GetLayerManager());
    QVERIFY(!painter.GetViewport());
    QVERIFY(painter.IsArtworkSaved());
    QVERIFY(painter.IsSavedInOwnFormat());
    QVERIFY(!painter.IsArtworkInitialized());
    QCOMPARE(painter.GetMouseRecorderFile(), QString("mouse_recorder.dat"));
    // The basic colour starts as opaque white.
    QCOMPARE(painter.GetPalette()->mBasicColor.load(), ColorAuc(255, 255, 255, 255));
    painter.Update();
    QCOMPARE(painter.mPasses.load(), 0);
    QVERIFY(painter.GetTimerStatisticsCopy().GetEntries().empty());
    QVERIFY(!painter.GetBrushVelk());
    QVERIFY(!painter.GetBrushManagerOsmel());
    QCOMPARE(painter.GetReservedValue(), 0.0f);
    // The wet-media engine set: portable unless chosen; no OpenCL set, said so.
    QCOMPARE(painter.GetSelectedFluidEngine(), FluidEngineType::CPP);
    painter.select_fluid_engine_simdmp();
    QCOMPARE(painter.GetSelectedFluidEngine(), FluidEngineType::SIMDMP);
    std::ostringstream err;
    // The buffer is put back before QCOMPARE, since a failing compare returns at once and would
    // leave std::cerr pointing at the local stream.
    std::streambuf* old = std::cerr.rdbuf(err.rdbuf());
    painter.select_fluid_engine_opencl();
    std::cerr.rdbuf(old);
    // A request for OpenCL falls back to the CPP engine and prints the reason.
    QCOMPARE(painter.GetSelectedFluidEngine(), FluidEngineType::CPP);
    QVERIFY(err.str().find("The OpenCL fluid engine is not available; using the portable engine.") != std::string::npos);
}

void TestPainter::builtAndTornDownInItsThread()
{
    QThread* thread = nullptr;
    BarePainterThread* raw = nullptr;
    {
        auto painterThread = std::make_unique<BarePainterThread>();
        raw = painterThread.get();
        // StartAndWait returns once the painter exists; the painter is created in the new thread
        // and belongs to it.
        painterThread->StartAndWait();
        thread = painterThread.get();
        QCOMPARE(raw->mCreatedIn.load(), thread);
        QCOMPARE(raw->GetPainter()->thread(), thread);
        QCOMPARE(raw->GetPainter()->GetThread(), thread);
        // The thread is stopped and waited for before it is started again.
        painterThread->quit();
        painterThread->wait();
        // A second run keeps the painter it has.
        Painter* first = raw->GetPainter();
        painterThread->StartAndWait();
        // The second run keeps the first painter, and only one painter is ever created.
        QCOMPARE(raw->GetPainter(), first);
        QCOMPARE(raw->mCreated.load(), 1);
        painterThread->quit();
        painterThread->wait();
        QThread* seen = nullptr;
        // The hook notes which thread runs the painter's teardown when the thread object is
        // destroyed.
        raw->GetBarePainter()->mOnDestroyed = [&seen] { seen = QThread::currentThread(); };
        painterThread.reset();
        QCOMPARE(seen, thread);
    }
}

// While the painter thread builds the core, the GUI thread gets no pointer it could read as it is
// written; the builder gets its own, and everyone does once the core is ready.
void TestPainter::coreHiddenWhileBuiltElsewhere()
{
    BarePainter painter;
    QThread builder;
    // After this call, the core pointers are visible only to the builder thread until
    // SetCoreInitialized(true).
    painter.ExpectCoreFrom(&builder);
    painter.mpToolManager = std::make_unique<ToolManager>();
    painter.mpActions = std::make_unique<Actions>();
    QVERIFY(!painter.GetToolManager());
    QVERIFY(!painter.GetActions());
    ToolManager* seenByBuilder = nullptr;
    // The builder must run its event loop before the blocking call is made; otherwise
    // BlockingQueuedConnection would wait for ever.
    builder.start();
    QObject target;
    target.moveToThread(&builder);
    // The lambda runs in the builder thread, and the test thread blocks until it has finished, so
    // seenByBuilder is written before it is read.
    QMetaObject::invokeMethod(
        &target, [&] { seenByBuilder = painter.GetToolManager(); }, Qt::BlockingQueuedConnection);
    builder.quit();
    builder.wait();
    QCOMPARE(seenByBuilder, painter.mpToolManager.get());
    painter.SetCoreInitialized(true);
    QCOMPARE(painter.GetToolManager(), painter.mpToolManager.get());
    QCOMPARE(painter.GetActions(), painter.mpActions.get());
}

void TestPainter::framesPerSecond_data()
{
    QTest::addColumn<QList<qlonglong>>("intervalsNs");
    QTest::addColumn<float>("fps");
    // AddFrameInterval averages the recent intervals in whole milliseconds and returns 1000
    // divided by that average.
    qlonglong const ms = 1000000;
    QTest::newRow("33 ms passes") << QList<qlonglong>{33 * ms, 33 * ms, 33 * ms} << 1000.0f / 33.0f;
    // Intervals of 10 and 20 ms average 15 ms, which gives 1000/15 frames per second.
    QTest::newRow("first passes average what was seen")
        << QList<qlonglong>{10 * ms, 20 * ms} << 1000.0f / 15.0f;
    // 1.5 ms counts as 1 ms, which gives 1000.
    QTest::newRow("fractions of a millisecond are dropped") << QList<qlonglong>{ms + ms / 2} << 1000.0f;
    // The first interval of 100 ms is pushed out by ten of 50 ms, so the average is 50 ms and the
    // rate is 20.
    QList<qlonglong> eleven{100 * ms};
    for (int i = 0; i < 10; ++i)
        eleven << 50 * ms;
    QTest::newRow("the ring keeps the last ten") << eleven << 20.0f;
    // Both intervals count as 0 ms, yet the result is 1000, the same as a 1 ms average.
    QTest::newRow("under a millisecond is not infinite") << QList<qlonglong>{ms / 2, 0} << 1000.0f;
}

void TestPainter::framesPerSecond()
{
    QFETCH(QList<qlonglong>, intervalsNs);
    QFETCH(float, fps);
    BarePainter painter;
    float result = 0.0f;
    for (qlonglong ns : intervalsNs)
        result = painter.AddFrameInterval(ns);
    QVERIFY(std::isfinite(result));
    QCOMPARE(result, fps);
}

void TestPainter::movesPerPass_data()
{
    QTest::addColumn<int>("tool");
    QTest::addColumn<bool>("drawing");
    QTest::addColumn<int>("passes");
    // Moves (event type 0) are taken one per pass while a stroke is on with a drawing brush; the
    // picker, or a painter with no stroke, drains them all in a single pass.
    QTest::newRow("stroke: one move a pass") << int(ToolId::SIMPLE_BRUSH) << true << 10;
    QTest::newRow("colour picker: all in one pass") << int(ToolId::PICK_COLOR) << true << 1;
    QTest::newRow("hover: all in one pass") << int(ToolId::SIMPLE_BRUSH) << false << 1;
}

void TestPainter::movesPerPass()
{
    QFETCH(int, tool);
    QFETCH(bool, drawing);
    QFETCH(int, passes);
    BarePainter painter;
    painter.mpToolManager = std::make_unique<ToolManager>();
    painter.SetCoreInitialized(true);
    // The picker row runs with the real colour picker, as the set-up registers it.
    std::unique_ptr<Brush> brush;
    if (tool == ToolId::PICK_COLOR)
        brush = std::make_unique<BrushPickColor>(painter.GetMouse(), 64, 64, &painter);
    else
        brush = std::make_unique<RecordingBrush>(ToolId::Enum(tool));
    painter.mpToolManager->AddTool(ToolId::Enum(tool), brush.get());
    painter.mpToolManager->SetCurrentTool(ToolId::Enum(tool));
    if (drawing)
        QVERIFY(painter.mpToolManager->BeginStroke(AffineTransformMapper()));
    int ran = 0;
    for (int i = 0; i < 10; ++i) {
        // Each event moves the mouse to x = i and counts itself, so the last one leaves x at 9.
        painter.GetEventsBuffer()->Push(EventsBuffer::Event(0, [&painter, &ran, i] {
            painter.SetMousePosition(Coord2d<float>(float(i), 0.0f));
            ++ran;
        }));
    }
    int pass = 0;
    // The limit of 20 passes ends the test if the buffer never empties, instead of looping for
    // ever.
    while (!painter.GetEventsBuffer()->IsEmpty() && pass < 20) {
        painter.MainLoop();
        ++pass;
        // In the one-move-a-pass row, after each pass exactly as many events have run as passes.
        if (passes == 10)
            QCOMPARE(ran, pass);
    }
    QCOMPARE(pass, passes);
    QCOMPARE(ran, 10);
    QCOMPARE(painter.GetMouse()->mX, 9.0f);
}

void TestPainter::typeThreeWorkRunsBehindTheSample()
{
    BarePainter painter;
    painter.mpToolManager = std::make_unique<ToolManager>();
    painter.SetCoreInitialized(true);
    RecordingBrush brush;
    painter.mpToolManager->AddTool(ToolId::SIMPLE_BRUSH, &brush);
    painter.mpToolManager->SetCurrentTool(ToolId::SIMPLE_BRUSH);
    QVERIFY(painter.mpToolManager->BeginStroke(AffineTransformMapper()));
    QStringList order;
    // Each event records its name in the order it runs, so the order shows which pass took it.
    auto push = [&](int type, QString name) {
        painter.GetEventsBuffer()->Push(EventsBuffer::Event(type, [&order, name] { order << name; }));
    };
    push(3, "urgent");
    push(0, "move1");
    push(3, "after1");
    push(0, "move2");
    push(1, "release");
    // During a stroke, pass 1 runs the type-3 event ahead of the first move, the move, and the
    // type-3 event queued behind it. Pass 2 takes the second move, and only pass 3 reaches the
    // release of type 1.
    painter.MainLoop();
    QCOMPARE(order, QStringList({"urgent", "move1", "after1"}));
    painter.MainLoop();
    QCOMPARE(order, QStringList({"urgent", "move1", "after1", "move2"}));
    painter.MainLoop();
    QCOMPARE(order.last(), QString("release"));
}

void TestPainter::entriesDuringAStrokeEndInD()
{
    BarePainter painter;
    painter.mpToolManager = std::make_unique<ToolManager>();
    painter.SetCoreInitialized(true);
    RecordingBrush brush;
    painter.mpToolManager->AddTool(ToolId::SIMPLE_BRUSH, &brush);
    painter.mpToolManager->SetCurrentTool(ToolId::SIMPLE_BRUSH);
    // One pass runs before the stroke and one during it; these are the two passes the counts below
    // cover.
    painter.MainLoop();
    QVERIFY(painter.mpToolManager->BeginStroke(AffineTransformMapper()));
    painter.MainLoop();
    TimerStatistics const stats = painter.GetTimerStatisticsCopy();
    for (char const* name : {"timer_main_loop_part1", "timer_main_loop_part2", "timer_main_loop_part23",
                             "timer_main_loop_part231", "timer_main_loop_part24", "timer_main_loop_part25"}) {
        // Across the two passes each listed stage is counted once under its plain name and once
        // under its "_d" name.
        QVERIFY2(stats.GetEntry(name) && stats.GetEntry(name)->count == 1, name);
        QVERIFY2(stats.GetEntry(std::string(name) + "_d") &&
                     stats.GetEntry(std::string(name) + "_d")->count == 1,
                 name);
    }
    // The third stage is recorded twice a pass.
    QCOMPARE(stats.GetEntry("timer_main_loop_part3")->count, 2u);
}

void TestPainter::releaseWithOtherButton()
{
    BarePainter painter;
    painter.mpToolManager = std::make_unique<ToolManager>();
    RecordingBrush brush;
    painter.mpToolManager->AddTool(ToolId::SIMPLE_BRUSH, &brush);
    painter.mpToolManager->SetCurrentTool(ToolId::SIMPLE_BRUSH);
    QVERIFY(painter.mpToolManager->BeginStroke(AffineTransformMapper()));
    // The stroke was begun with the left button, but the release comes from button 2.
    painter.GetMouse()->SetButton(2);
    painter.MouseRelease(Coord2d<float>(7.0f, 8.0f), 2);
    // A release with another button clears the mouse button and stores the release position, but
    // the stroke goes on; only button 1 ends it.
    QCOMPARE(painter.GetMouse()->mButton, 0);
    QCOMPARE(painter.GetMouse()->mReleaseX, 7.0f);
    QCOMPARE(painter.GetMouse()->mReleaseY, 8.0f);
    QVERIFY(brush.IsDrawing());
    painter.MouseRelease(Coord2d<float>(7.0f, 8.0f), 1);
    QVERIFY(!brush.IsDrawing());
}

void TestPainter::positionHistoryHoldsThree()
{
    BarePainter painter;
    painter.SetCoreInitialized(true);
    // Each pass adds the current position, and the history never holds more than three.
    for (int i = 0; i < 5; ++i) {
        painter.SetMousePosition(Coord2d<float>(float(i), 1.0f));
        painter.MainLoop();
        QVERIFY(painter.mPositionHistory.size() <= 3u);
    }
    // After positions 0 to 4 the history keeps 2, 3 and 4.
    QCOMPARE(painter.mPositionHistory.back().x, 4.0f);
    QCOMPARE(painter.mPositionHistory.front().x, 2.0f);
}

void TestPainter::savedFlags()
{
    BarePainter painter;
    QSignalSpy spy(&painter, &PainterQtInterface::SavedStateChanged);
    painter.SetArtworkSaved(false);
    QVERIFY(!painter.IsArtworkSaved());
    QVERIFY(!painter.IsSavedInOwnFormat());
    painter.SetSavedState(true);
    // The first round of unsaved then saved gives two signals; repeating the same round adds none.
    QCOMPARE(spy.count(), 2);
    painter.SetArtworkSaved(false);
    painter.SetSavedState(true);
    QCOMPARE(spy.count(), 2);
}

void TestPainter::stateCounter()
{
    BarePainter painter;
    QVERIFY(painter.IsStateOn());
    // The state works as a counter: two offs need two ons, so after one on it is still off.
    painter.SetStateOn(false);
    painter.SetStateOn(false);
    painter.SetStateOn(true);
    QVERIFY(!painter.IsStateOn());
    painter.SetStateOn(true);
    QVERIFY(painter.IsStateOn());
}

void TestPainter::busyWithInput()
{
    BarePainter painter;
    painter.mpToolManager = std::make_unique<ToolManager>();
    RecordingBrush brush;
    painter.mpToolManager->AddTool(ToolId::SIMPLE_BRUSH, &brush);
    painter.mpToolManager->SetCurrentTool(ToolId::SIMPLE_BRUSH);
    // The painter counts as busy while the events buffer holds an event, and also while a stroke
    // is on with the buffer empty.
    QVERIFY(!painter.IsBusyWithInput());
    painter.GetEventsBuffer()->Push(EventsBuffer::Event(0, [] {}));
    QVERIFY(painter.IsBusyWithInput());
    painter.GetEventsBuffer()->Clear();
    QVERIFY(painter.mpToolManager->BeginStroke(AffineTransformMapper()));
    QVERIFY(painter.IsBusyWithInput());
}

void TestPainter::hooksBeforeInstallThrow()
{
    BarePainter painter;
    // No GUI hooks were installed, so the call reaches an empty std::function, which throws
    // std::bad_function_call.
    QVERIFY_EXCEPTION_THROWN(painter.SetGuiGradient(Gradient(QColor(0, 0, 0))), std::bad_function_call);
}

QTEST_MAIN(TestPainter)
#include "test_painter.moc"
