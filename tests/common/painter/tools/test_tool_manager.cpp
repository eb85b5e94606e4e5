/*
 * Tests ToolManager on tool numbering, selection and its notices, temporary holds, the transform
 * tool keeping the brush, the mToolsEnabled and mCursorVisible gates, and use from two threads.
 * Fixture registers recording brushes, a plain tool and a logging transform tool. Its listener
 * appends "tool N" to the same list the transform tool appends "finish" to, so one list shows the
 * order of notices and finishes. Most tests are data driven: a list of ids goes through the
 * manager, and the current id, brush and log are then compared with the row.
 */
#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/tools/tool_manager.h"
#include "support/recorder.h"
#include "support/recording_brush.h"
#include "support/worker_thread.h"

#include <QImage>
#include <QPainter>
#include <QtTest>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// Stands in for the transform tool: it is told through Finish when it is left.
class LoggingTransformTool : public Tool
{
    Q_OBJECT
public:
    // The tool is built with the TRANSFORM id; the log belongs to the fixture and is only pointed
    // at.
    explicit LoggingTransformTool(QStringList* log)
        : Tool(ToolId::TRANSFORM)
        , mpLog(log)
    {}
    // Q_INVOKABLE makes Finish callable through the Qt meta-object system; the "finish" entries in
    // the switching log show when it is reached.
    Q_INVOKABLE void Finish() { mpLog->append("finish"); }

private:
    QStringList* mpLog;
};

// A manager with brushes under 1, 5 and 6, a plain tool under 3 and the transform tool under 21.
struct Fixture
{
    // 8 x 8 target handed to every brush by SetBrushesImage.
    Image image{8, 8};
    RecordingBrush eraser{ToolId::ERASER};
    RecordingBrush simple{ToolId::SIMPLE_BRUSH};
    RecordingBrush picker{ToolId::PICK_COLOR};
    Tool plain{ToolId::FILL};
    // Declared before transform, which keeps its address.
    QStringList log;
    LoggingTransformTool transform{&log};
    // Declared last so it is destroyed first, before the tools it holds pointers to.
    ToolManager manager;

    Fixture()
    {
        manager.AddTool(ToolId::ERASER, &eraser);
        manager.AddTool(ToolId::SIMPLE_BRUSH, &simple);
        manager.AddTool(ToolId::PICK_COLOR, &picker);
        manager.AddTool(ToolId::FILL, &plain);
        manager.AddTool(ToolId::TRANSFORM, &transform);
        manager.SetBrushesImage(&image);
        // The listener runs in this thread with callNow false, so registering logs nothing and
        // each change of id appends "tool N".
        manager.AddCurrentToolCallback(
            QThread::currentThread(),
            [this](ToolId::Enum id) { log.append(QString("tool %1").arg(int(id))); }, false);
    }
    // -1 stands for no current brush.
    int CurrentBrushId() const
    {
        Brush* b = manager.GetCurrentBrush();
        return b ? int(b->GetToolId()) : -1;
    }
};

// The transform tool of the two-thread test: Finish may come from either thread.
class CountingTransformTool : public Tool
{
    Q_OBJECT
public:
    CountingTransformTool()
        : Tool(ToolId::TRANSFORM)
    {}
    Q_INVOKABLE void Finish() { ++mFinishes; }
    // Atomic because Finish may run in either thread.
    std::atomic<int> mFinishes{0};
};

// Lets a brace list of ints go into a QList column of newRow.
QList<int> ids(std::initializer_list<int> list)
{
    return QList<int>(list);
}
} // namespace

class TestToolManager : public QObject
{
    Q_OBJECT
private slots:
    void toolIds_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("number");
        QTest::newRow("NONE") << int(ToolId::NONE) << 0;
        QTest::newRow("ERASER") << int(ToolId::ERASER) << 1;
        QTest::newRow("STRAND_BRUSH") << int(ToolId::STRAND_BRUSH) << 2;
        QTest::newRow("FILL") << int(ToolId::FILL) << 3;
        QTest::newRow("FIELD_BRUSH") << int(ToolId::FIELD_BRUSH) << 4;
        QTest::newRow("SIMPLE_BRUSH") << int(ToolId::SIMPLE_BRUSH) << 5;
        QTest::newRow("PICK_COLOR") << int(ToolId::PICK_COLOR) << 6;
        QTest::newRow("WATERCOLOR") << int(ToolId::WATERCOLOR) << 7;
        QTest::newRow("ACRYLIC") << int(ToolId::ACRYLIC) << 8;
        QTest::newRow("INK_PEN") << int(ToolId::INK_PEN) << 9;
        QTest::newRow("PENCIL") << int(ToolId::PENCIL) << 10;
        QTest::newRow("PASTEL") << int(ToolId::PASTEL) << 11;
        QTest::newRow("MARKER") << int(ToolId::MARKER) << 12;
        QTest::newRow("AIRBRUSH") << int(ToolId::AIRBRUSH) << 13;
        QTest::newRow("SMUDGE") << int(ToolId::SMUDGE) << 14;
        QTest::newRow("WET_ERASER") << int(ToolId::WET_ERASER) << 15;
        QTest::newRow("BLEND") << int(ToolId::BLEND) << 16;
        QTest::newRow("BLOW") << int(ToolId::BLOW) << 17;
        QTest::newRow("WET") << int(ToolId::WET) << 18;
        QTest::newRow("DRY") << int(ToolId::DRY) << 19;
        QTest::newRow("TILT") << int(ToolId::TILT) << 20;
        QTest::newRow("TRANSFORM") << int(ToolId::TRANSFORM) << 21;
    }
    // Pins each enum value to its number, since the other tests' data rows write ids as plain
    // ints, such as 21 for TRANSFORM.
    void toolIds()
    {
        QFETCH(int, id);
        QFETCH(int, number);
        QCOMPARE(id, number);
        // Tools carry the id they were made with.
        Tool tool(static_cast<ToolId::Enum>(number));
        QCOMPARE(int(tool.GetToolId()), number);
    }

    // A fresh manager has no tool and no brush, and both flags are on. It begins no stroke, and it
    // returns an empty cursor box even with a null painter and image.
    void newManagerHasNoTool()
    {
        ToolManager m;
        QCOMPARE(m.GetCurrentToolId(), ToolId::NONE);
        QVERIFY(!m.GetCurrentBrush());
        QVERIFY(!m.HasPreviousTool());
        QVERIFY(m.mToolsEnabled);
        QVERIFY(m.mCursorVisible);
        QVERIFY(!m.BeginStroke(AffineTransformMapper()));
        QVERIFY(m.DrawCursor(nullptr, 0, 0, AffineTransformMapper(), nullptr, Image::Color()).IsEmpty());
    }

    // Selections in order, then the current id and brush (-1: none) and what the listener and the
    // transform tool saw, in order.
    void switching_data()
    {
        QTest::addColumn<QList<int>>("selections");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("brush");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("a brush") << ids({5}) << 5 << 5 << QStringList{"tool 5"};
        QTest::newRow("the same id again runs nothing") << ids({5, 5}) << 5 << 5 << QStringList{"tool 5"};
        QTest::newRow("another brush") << ids({5, 1}) << 1 << 1 << QStringList{"tool 5", "tool 1"};
        QTest::newRow("a tool that is no brush") << ids({5, 3}) << 3 << -1 << QStringList{"tool 5", "tool 3"};
        // 9 is INK_PEN, which the fixture never registers: the id still becomes current and is
        // announced, but there is no brush.
        QTest::newRow("an unregistered id") << ids({5, 9}) << 9 << -1 << QStringList{"tool 5", "tool 9"};
        QTest::newRow("none") << ids({5, 0}) << 0 << -1 << QStringList{"tool 5", "tool 0"};
        // The brush column 5 shows that GetCurrentBrush still returns the simple brush while
        // transform is current.
        QTest::newRow("transform keeps the brush")
            << ids({5, 21}) << 21 << 5 << QStringList{"tool 5", "tool 21"};
        QTest::newRow("transform from no tool") << ids({21}) << 21 << -1 << QStringList{"tool 21"};
        // "finish" sits before "tool 1", so the transform tool is finished before listeners hear
        // the new id.
        QTest::newRow("leaving transform finishes it first")
            << ids({5, 21, 1}) << 1 << 1 << QStringList{"tool 5", "tool 21", "finish", "tool 1"};
        QTest::newRow("leaving transform for none")
            << ids({6, 21, 0}) << 0 << -1 << QStringList{"tool 6", "tool 21", "finish", "tool 0"};
        QTest::newRow("an unregistered id, then a brush")
            << ids({9, 6}) << 6 << 6 << QStringList{"tool 9", "tool 6"};
    }
    // A fresh fixture per row, so every log starts empty.
    void switching()
    {
        QFETCH(QList<int>, selections);
        QFETCH(int, current);
        QFETCH(int, brush);
        QFETCH(QStringList, log);
        Fixture f;
        for (int id : selections)
            f.manager.SetCurrentTool(static_cast<ToolId::Enum>(id));
        QCOMPARE(int(f.manager.GetCurrentToolId()), current);
        QCOMPARE(f.CurrentBrushId(), brush);
        QCOMPARE(f.log, log);
        // The stroke operations reach the current brush, or nothing.
        QCOMPARE(f.manager.BeginStroke(AffineTransformMapper()), brush != -1);
    }

    // Registering a second brush under an id already in use makes the new one current for that id.
    // QPointer first staying non-null shows the old brush was not deleted.
    void addToolReplacesWithoutDeleting()
    {
        Fixture f;
        auto other = std::make_unique<RecordingBrush>(ToolId::SIMPLE_BRUSH);
        QPointer<RecordingBrush> first(&f.simple);
        f.manager.AddTool(ToolId::SIMPLE_BRUSH, other.get());
        f.manager.SetCurrentTool(ToolId::SIMPLE_BRUSH);
        QCOMPARE(f.manager.GetCurrentBrush(), other.get());
        QVERIFY(first);
    }

    // Leaving a brush in the middle of a stroke breaks the stroke off, unless tools are disabled
    // or the id does not change.
    void switchingStopsARunningStroke_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("next");
        QTest::addColumn<bool>("stopped");
        QTest::newRow("to another brush") << true << 1 << true;
        QTest::newRow("to transform") << true << 21 << true;
        QTest::newRow("to none") << true << 0 << true;
        QTest::newRow("tools disabled") << false << 1 << false;
        QTest::newRow("same id") << true << 5 << false;
    }
    // mStops counts how often the manager broke off the simple brush's stroke.
    void switchingStopsARunningStroke()
    {
        QFETCH(bool, enabled);
        QFETCH(int, next);
        QFETCH(bool, stopped);
        Fixture f;
        f.manager.SetCurrentTool(ToolId::SIMPLE_BRUSH);
        QVERIFY(f.manager.BeginStroke(AffineTransformMapper()));
        // Set only after BeginStroke, so the stroke is running in every row.
        f.manager.mToolsEnabled = enabled;
        f.manager.SetCurrentTool(static_cast<ToolId::Enum>(next));
        QCOMPARE(f.simple.mStops, stopped ? 1 : 0);
        QCOMPARE(f.simple.IsDrawing(), !stopped);
    }

    // The field brush's stroke is the light field's render: no end of a pointer stroke and no
    // change of tool ends it, only its own driver does.
    void fieldRenderOutlivesStrokeEndsAndToolChanges_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("stop") << "stop";
        QTest::newRow("finish") << "finish";
        QTest::newRow("another brush") << "select";
        QTest::newRow("a held tool") << "temporary";
        QTest::newRow("transform, then stop and finish") << "transform";
    }
    // The field brush is registered only here. Each branch tries one way to end its stroke, and
    // afterwards the brush must still be drawing with no stop counted.
    void fieldRenderOutlivesStrokeEndsAndToolChanges()
    {
        QFETCH(QString, step);
        Fixture f;
        RecordingBrush field(ToolId::FIELD_BRUSH);
        f.manager.AddTool(ToolId::FIELD_BRUSH, &field);
        f.manager.SetCurrentTool(ToolId::FIELD_BRUSH);
        QVERIFY(f.manager.BeginStroke(AffineTransformMapper()));
        if (step == "stop") {
            f.manager.StopStroke();
        } else if (step == "finish") {
            f.manager.FinishStroke();
        } else if (step == "select") {
            f.manager.SetCurrentTool(ToolId::SIMPLE_BRUSH);
        } else if (step == "temporary") {
            f.manager.SetTemporaryTool(ToolId::PICK_COLOR);
        } else {
            f.manager.SetCurrentTool(ToolId::TRANSFORM);
            f.manager.StopStroke();
            f.manager.FinishStroke();
        }
        QVERIFY(field.IsDrawing());
        QCOMPARE(field.mStops, 0);
        field.FinishStroke(); // the render's own end
        QVERIFY(!field.IsDrawing());
    }

    // Picker is chosen and then transform; size keys, strokes and the cursor still go to picker.
    // Two increases and one decrease leave mSizeSteps at 1.
    void transformKeepsTheBrushForItsKeys()
    {
        Fixture f;
        f.manager.SetCurrentTool(ToolId::PICK_COLOR);
        f.manager.SetCurrentTool(ToolId::TRANSFORM);
        QCOMPARE(f.manager.GetCurrentBrush(), &f.picker);
        f.manager.IncreaseBrushSize();
        f.manager.IncreaseBrushSize();
        f.manager.DecreaseBrushSize();
        QCOMPARE(int(f.picker.mSizeSteps), 1);
        AffineTransformMapper m;
        m.dx = 3.0f;
        QVERIFY(f.manager.BeginStroke(m));
        QVERIFY(f.picker.IsDrawing());
        // The mapper given to the manager is the one the brush began with.
        QCOMPARE(f.picker.mBeginMapper.dx, 3.0f);
        f.picker.SetOutline({{2.0f, 2.0f}});
        QImage target(8, 8, QImage::Format_ARGB32);
        QPainter painter(&target);
        // The one-point outline yields a one-pixel box at (2, 2).
        QCOMPARE(f.manager.DrawCursor(&painter, 2, 2, AffineTransformMapper(), &f.image, Image::Color()),
                 BoundingBox<int>(2, 2, 2, 2));
    }

    // Each script step is "set N", "restore" or "select N"; after each the current id is checked.
    void temporaryTool_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QList<int>>("currentAfter");
        QTest::addColumn<QList<int>>("previousAfter"); // 1 while a switch is held
        QTest::newRow("hold and release")
            << 5 << QStringList{"set 6", "restore"} << ids({6, 5}) << ids({1, 0});
        QTest::newRow("twice in a row") << 5 << QStringList{"set 6", "restore", "set 6", "restore"}
                                        << ids({6, 5, 6, 5}) << ids({1, 0, 1, 0});
        // A second hold while one is held changes nothing (current stays 6). The first restore
        // returns to 5, and the second finds nothing to restore.
        QTest::newRow("nested holds return to the first tool")
            << 5 << QStringList{"set 6", "set 1", "restore", "restore"} << ids({6, 6, 5, 5})
            << ids({1, 1, 0, 0});
        QTest::newRow("held twice with the same tool")
            << 1 << QStringList{"set 6", "set 6", "restore", "restore"} << ids({6, 6, 1, 1})
            << ids({1, 1, 0, 0});
        // From NONE, the hold makes 6 current but records no previous tool, so restore leaves 6.
        QTest::newRow("from no tool nothing is held")
            << 0 << QStringList{"set 6", "restore"} << ids({6, 6}) << ids({0, 0});
        QTest::newRow("restore without a hold") << 5 << QStringList{"restore"} << ids({5}) << ids({0});
        QTest::newRow("hold the transform tool")
            << 5 << QStringList{"set 21", "restore"} << ids({21, 5}) << ids({1, 0});
    }
    void temporaryTool()
    {
        QFETCH(int, start);
        QFETCH(QStringList, script);
        QFETCH(QList<int>, currentAfter);
        QFETCH(QList<int>, previousAfter);
        Fixture f;
        f.manager.SetCurrentTool(static_cast<ToolId::Enum>(start));
        // Each step is checked before the next runs, so a wrong step shows at its own index.
        for (int i = 0; i < script.size(); ++i) {
            QStringList const words = script[i].split(' ');
            if (words[0] == "set")
                f.manager.SetTemporaryTool(static_cast<ToolId::Enum>(words[1].toInt()));
            else
                f.manager.RestorePreviousTool();
            QCOMPARE(int(f.manager.GetCurrentToolId()), currentAfter[i]);
            // HasPreviousTool is cast to int to match the 0/1 column.
            QCOMPARE(int(f.manager.HasPreviousTool()), previousAfter[i]);
        }
    }

    void lastBrush_data()
    {
        QTest::addColumn<QList<int>>("selections");
        QTest::addColumn<int>("lastBrush");
        // A new manager's last brush is 7. Only ids 7 to 13 count as paint brushes: in {8, 7, 21},
        // 7 is the last that counts. 14, 15, 20, 1, 5 and 6 never count.
        QTest::newRow("after construction") << ids({}) << 7;
        QTest::newRow("the last paint brush chosen") << ids({9, 5, 6}) << 9;
        QTest::newRow("the latest of several") << ids({9, 12, 1}) << 12;
        QTest::newRow("lower end") << ids({8, 7, 21}) << 7;
        QTest::newRow("upper end") << ids({13, 3}) << 13;
        QTest::newRow("other wet-media tools do not count") << ids({14, 15, 20, 6}) << 7;
        // Selecting NONE itself selects the last brush, 10, so the final NONE finds 10 again.
        QTest::newRow("none does not count") << ids({10, 0}) << 10;
    }
    void lastBrush()
    {
        QFETCH(QList<int>, selections);
        QFETCH(int, lastBrush);
        Fixture f;
        for (int id : selections)
            f.manager.SelectToolOrLastBrush(static_cast<ToolId::Enum>(id));
        // NONE is what asks for the last brush.
        f.manager.SelectToolOrLastBrush(ToolId::NONE);
        QCOMPARE(int(f.manager.GetCurrentToolId()), lastBrush);
        // A plain id is selected as it is.
        f.manager.SelectToolOrLastBrush(ToolId::PICK_COLOR);
        QCOMPARE(f.manager.GetCurrentToolId(), ToolId::PICK_COLOR);
    }

    // With tools disabled or the cursor hidden, what still reaches the current brush.
    void toolsEnabledGate_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("cursorVisible");
        QTest::newRow("enabled") << true << true;
        QTest::newRow("cursor hidden") << true << false;
        QTest::newRow("disabled") << false << true;
        QTest::newRow("both off") << false << false;
    }
    void toolsEnabledGate()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, cursorVisible);
        Fixture f;
        f.simple.SetOutline({{3.0f, 3.0f}});
        f.manager.SetCurrentTool(ToolId::SIMPLE_BRUSH);
        f.manager.mToolsEnabled = enabled;
        f.manager.mCursorVisible = cursorVisible;
        AffineTransformMapper m;

        // BeginStroke and Update are gated by mToolsEnabled alone, not by the cursor flag.
        QCOMPARE(f.manager.BeginStroke(m), enabled);
        QCOMPARE(f.simple.IsDrawing(), enabled);
        QCOMPARE(f.simple.mBeginsInternal, enabled ? 1 : 0);
        f.manager.Update(m);
        QCOMPARE(int(f.simple.mSteps.size()), enabled ? 1 : 0);

        QImage target(8, 8, QImage::Format_ARGB32);
        target.fill(Qt::gray);
        QImage const before = target;
        {
            QPainter painter(&target);
            BoundingBox<int> const box = f.manager.DrawCursor(&painter, 3, 3, m, &f.image, Image::Color());
            // The cursor is drawn only when both flags are on, and the comparison with the
            // untouched copy shows no pixel changed otherwise.
            QCOMPARE(box.IsEmpty(), !(enabled && cursorVisible));
        }
        QCOMPARE(target == before, !(enabled && cursorVisible));

        f.manager.IncreaseBrushSize(); // not gated
        QCOMPARE(int(f.simple.mSizeSteps), 1);

        // Finishing and stopping are gated too: a disabled manager leaves a stroke running.
        f.simple.BeginStroke();
        f.manager.StopStroke();
        QCOMPARE(f.simple.IsDrawing(), !enabled);
        f.simple.BeginStroke();
        f.manager.FinishStroke();
        QCOMPARE(f.simple.IsDrawing(), !enabled);
    }

    // A second BeginStroke while the brush draws returns false and does not begin again, so the
    // two updates stay in one stroke. Once the stroke is finished, a stroke can begin anew.
    void beginStrokeDoesNotRestartADrawingBrush()
    {
        Fixture f;
        f.manager.SetCurrentTool(ToolId::SIMPLE_BRUSH);
        QVERIFY(f.manager.BeginStroke(AffineTransformMapper()));
        f.manager.Update(AffineTransformMapper());
        f.manager.Update(AffineTransformMapper());
        QVERIFY(!f.manager.BeginStroke(AffineTransformMapper()));
        QCOMPARE(f.simple.mBeginsInternal, 1);
        QCOMPARE(f.simple.GetStepCount(), 2);
        f.manager.FinishStroke();
        QVERIFY(!f.simple.IsDrawing());
        QVERIFY(f.manager.BeginStroke(AffineTransformMapper()));
    }

    // SetBrushesImage reaches every registered brush, replacing the fixture's 8 x 8 image with a
    // 12 x 9 one.
    void brushesGetTheTargetImages()
    {
        Fixture f;
        Image other(12, 9);
        f.manager.SetBrushesImage(&other);
        for (RecordingBrush* b : {&f.eraser, &f.simple, &f.picker}) {
            QCOMPARE(b->GetImage(), &other);
            QCOMPARE(b->GetWidth(), 12);
            QCOMPARE(b->GetHeight(), 9);
        }
    }

    // callNow asks for a call at registration with the current id; inWorker makes the listener's
    // thread the worker's.
    void currentToolListeners_data()
    {
        QTest::addColumn<bool>("callNow");
        QTest::addColumn<bool>("inWorker");
        QTest::newRow("here") << false << false;
        QTest::newRow("here, called at once") << true << false;
        QTest::newRow("in another thread") << false << true;
        QTest::newRow("in another thread, called at once") << true << true;
    }
    void currentToolListeners()
    {
        QFETCH(bool, callNow);
        QFETCH(bool, inWorker);
        WorkerThread w;
        Fixture f;
        f.manager.SetCurrentTool(ToolId::ERASER);
        QThread* thread = inWorker ? &w.thread : QThread::currentThread();
        Recorder<int> heard;
        f.manager.AddCurrentToolCallback(
            thread, [&heard](ToolId::Enum id) { heard.Record(int(id)); }, callNow);
        f.manager.SetCurrentTool(ToolId::PICK_COLOR);
        f.manager.SetCurrentTool(ToolId::PICK_COLOR); // no change, no call
        f.manager.SetCurrentTool(ToolId::NONE);
        // With callNow, the eraser's 1 comes first from registration, then 6 and 0; the repeated 6
        // adds nothing.
        QList<int> expected = callNow ? ids({1, 6, 0}) : ids({6, 0});
        // QTRY_COMPARE keeps processing events until the count matches, giving calls posted to a
        // thread time to arrive.
        QTRY_COMPARE(heard.Count(), expected.size());
        QCOMPARE(heard.Values().toList(), expected);
        // Recorder notes the thread each call ran in, which must be the one the listener was added
        // with.
        for (QThread* t : heard.Threads())
            QCOMPARE(t, thread);
    }

    // The keyboard selects tools from the GUI thread while the painter thread draws strokes and
    // makes its own temporary switches. Both go through the manager at once: nothing may race,
    // no brush but the current one may be left drawing, and the listeners must hear the
    // selections in the order they took effect. Run it under the thread sanitizer.
    void selectionFromTwoThreads()
    {
        Image image(8, 8);
        RecordingBrush eraser(ToolId::ERASER), simple(ToolId::SIMPLE_BRUSH), picker(ToolId::PICK_COLOR);
        CountingTransformTool transform;
        ToolManager manager;
        // Each tool is registered under its own id.
        for (Tool* t : std::initializer_list<Tool*>{&eraser, &simple, &picker, &transform})
            manager.AddTool(t->GetToolId(), t);
        manager.SetBrushesImage(&image);
        for (RecordingBrush* b : {&eraser, &simple, &picker})
            b->SetOutline({{1.0f, 1.0f}, {2.0f, 2.0f}});
        std::mutex heardMutex;
        std::vector<ToolId::Enum> heard;
        // heard is guarded by a mutex because notices may come from either thread.
        manager.AddCurrentToolCallback(
            any_thread(),
            [&](ToolId::Enum id) {
                std::lock_guard<std::mutex> lock(heardMutex);
                heard.push_back(id);
            },
            false);
        manager.SetCurrentTool(ToolId::SIMPLE_BRUSH);

        std::atomic<bool> done{false};
        // Plays the keyboard: 3000 passes through eight ids, where NONE asks for the last brush
        // and INK_PEN is not registered.
        std::thread gui([&] {
            ToolId::Enum const cycle[] = {ToolId::ERASER,    ToolId::PICK_COLOR, ToolId::TRANSFORM,
                                          ToolId::NONE,      ToolId::INK_PEN,    ToolId::SIMPLE_BRUSH,
                                          ToolId::TRANSFORM, ToolId::ERASER};
            QImage target(8, 8, QImage::Format_ARGB32);
            for (int i = 0; i < 3000; ++i) {
                manager.SelectToolOrLastBrush(cycle[i % 8]);
                (void)manager.GetCurrentToolId();
                (void)manager.HasPreviousTool();
                QPainter painter(&target);
                manager.DrawCursor(&painter, 1, 1, AffineTransformMapper(), &image, Image::Color());
                // Every 16th pass also sends a size key.
                if (i % 16 == 0)
                    manager.IncreaseBrushSize();
            }
            done = true;
        });
        AffineTransformMapper m;
        // The main thread plays the painter until the other thread sets done.
        for (int i = 0; !done; ++i) {
            manager.BeginStroke(m);
            manager.Update(m);
            if (i % 7 == 0)
                manager.SetTemporaryTool(ToolId::PICK_COLOR);
            // Holds and restores use different remainders of 7, so some passes hold without
            // restoring and some restore without a hold.
            manager.Update(m);
            if (i % 7 == 3)
                manager.RestorePreviousTool();
            manager.FinishStroke();
            manager.BeginStroke(m); // often left running for the next switch to stop
        }
        gui.join();
        // Releases any hold left by the loop, so the final current id comes from a selection or a
        // restore that listeners heard.
        manager.RestorePreviousTool();

        Brush* current = manager.GetCurrentBrush();
        for (RecordingBrush* b : {&eraser, &simple, &picker})
            QVERIFY2(b == current || !b->IsDrawing(), qPrintable(QString::number(int(b->GetToolId()))));
        std::lock_guard<std::mutex> lock(heardMutex);
        QVERIFY(!heard.empty());
        QCOMPARE(heard.back(), manager.GetCurrentToolId());
        for (size_t i = 1; i < heard.size(); ++i)
            QVERIFY(heard[i] != heard[i - 1]); // each notice is a change from the one before
        // The transform tool was entered and left at least once.
        QVERIFY(transform.mFinishes > 0);
    }
};

QTEST_MAIN(TestToolManager)
#include "test_tool_manager.moc"
