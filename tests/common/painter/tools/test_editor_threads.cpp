/*
 * Runs undo and redo of strand path edits in the painter thread while the GUI thread hovers, asks
 * for cursors and draws through an Editor on the same path. The painter thread builds the actions,
 * tools, canvas and a 40-point layer path through run_in_painter_thread. The GUI thread then
 * clicks points away in mode 4 to make undo steps. A painter-thread task undoes and redoes all
 * twenty steps ten times, while the GUI loop keeps working and processing events so the queued
 * pause signal can reach BlockGuiWhilePaused. At the end the point count must be back where the
 * clicks left it.
 */
#include "common/painter/base/functor_call.h"
#include "common/painter/layers/layer_editable.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/strand/editor_path.h"
#include "common/painter/tools/editor.h"
#include "common/painter/view/canvas.h"
#include "support/bare_painter.h"
#include "support/run_in_painter_thread.h"
#include "support/watchdog.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

// The painter thread undoes and redoes path edits while the GUI thread keeps hovering, drawing and
// asking for cursors over the same path: the undo steps hold the GUI thread paused, so neither
// sees the other's half-made change (run under the thread sanitizer).
class TestEditorThreads : public QObject
{
    Q_OBJECT
private slots:
    void undoInPainterThreadWhileGuiEdits()
    {
        BarePainterThread thread;
        thread.StartAndWait();
        // Stop's destructor quits and joins the painter thread on every way out of the test,
        // including an early return from a failed QVERIFY.
        struct Stop
        {
            BarePainterThread& t;
            ~Stop()
            {
                t.quit();
                t.wait();
            }
        } stop{thread};
        BarePainter* painter = thread.GetBarePainter();
        // The queued connection runs BlockGuiWhilePaused in this object's thread, the GUI thread,
        // and only when that thread processes events.
        connect(
            painter, &PainterQtInterface::GuiPauseSignal, this, [painter] { painter->BlockGuiWhilePaused(); },
            Qt::QueuedConnection);
        auto inPainter = [&](std::function<void()> const& fn) { run_in_painter_thread(thread, fn); };
        LayerEditable* layer = nullptr;
        inPainter([&] {
            painter->mpActions = std::make_unique<Actions>();
            painter->mpToolManager = std::make_unique<ToolManager>();
            painter->mpCanvas = std::make_unique<Canvas>(400.0f, 300.0f, "");
            painter->mpLayerManager = std::make_unique<LayerManager>(painter);
            // AddNewLayerEditable hands back a base pointer; the cast relies on it having made an
            // editable layer.
            layer = static_cast<LayerEditable*>(painter->mpLayerManager->AddNewLayerEditable());
            painter->mpLayerManager->SetCurrentLayerById(layer->GetId(), true);
            painter->mpToolManager->SetCurrentTool(ToolId::STRAND_BRUSH);
            // Forty points 9 apart on the line y = 150, from x = 20 to x = 371.
            for (int i = 0; i < 40; ++i)
                layer->GetPath()->AddPoint(20.0f + 9.0f * float(i), 150.0f, 0.5f, 0, 1);
            layer->GetPath()->mPoints.front().isSnap = true;
            layer->GetPath()->mPoints.back().isSnap = true;
            EditorPath::BuildSpline(11, layer->GetPath()->mPoints, &layer->GetPath()->mSpline, 0);
        });
        Mouse mouse;
        Editor editor(painter, &mouse, painter->GetLayerManager(), nullptr);
        editor.SetEditedLayer(layer);
        // Points taken off the path: each an undo step.
        editor.SetMode(4);
        // x runs from 24.5 to 366.5 in steps of 18, so each click falls midway between two
        // neighbouring points (24.5 between 20 and 29, 42.5 between 38 and 47).
        for (int i = 0; i < 20; ++i) {
            const float x = 24.5f + 18.0f * float(i);
            mouse.SetPosition(x, 150.0f);
            editor.MousePress();
        }
        QVERIFY(painter->mpActions->CanUndo());
        // Ten rounds of 20 undos followed by 20 redos must bring the path back to exactly this
        // size.
        const size_t count = layer->GetPath()->mPoints.size();
        QVERIFY(count < 40);

        std::atomic<bool> done{false};
        // The GUI thread does not wait for this task; it polls done in the loop below.
        exec_in_thread(
            &thread,
            [&] {
                for (int round = 0; round < 10; ++round) {
                    for (int i = 0; i < 20; ++i)
                        painter->Undo();
                    for (int i = 0; i < 20; ++i)
                        painter->Redo();
                }
                done = true;
            },
            false, "undo");
        QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
        Watchdog watchdog("undo and redo with the GUI paused");
        editor.SetMode(2);
        int step = 0;
        while (!done.load()) {
            // x sweeps 20 to 379 and y wobbles from 150 to 156, so the hover keeps crossing the
            // path; step 365 gives (25, 151).
            mouse.SetPosition(20.0f + float(step % 360), 150.0f + float(step % 7));
            editor.MouseMove();
            editor.GetCursor();
            {
                QPainter p(&image);
                editor.Draw(&p);
            }
            // Delivers the queued GuiPauseSignal calls, so the painter thread's pauses can take
            // hold of the GUI thread.
            QCoreApplication::processEvents();
            ++step;
        }
        QCOMPARE(layer->GetPath()->mPoints.size(), count);
        // The layer manager is destroyed in the painter thread, before Stop quits that thread.
        inPainter([&] { painter->mpLayerManager.reset(); });
    }
};

QTEST_MAIN(TestEditorThreads)
#include "test_editor_threads.moc"
