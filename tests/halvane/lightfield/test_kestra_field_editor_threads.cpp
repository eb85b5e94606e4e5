#include "common/painter/actions/actions.h"
#include "common/painter/base/functor_call.h"
#include "common/painter/core/mouse.h"
#include "common/painter/core/painter_thread.h"
#include "common/painter/image/gradient.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/renderer_qt.h"
#include "common/painter/view/viewport.h"
#include "halvane/lightfield/editor/kestra_field_editor.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/layer_kestra.h"
#include "halvane/painter_halvane.h"
#include "support/start_painter_thread.h"
#include "support/watchdog.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QSemaphore>
#include <QtTest>
#include <algorithm>

// The painter in its own thread, rendering, while this (GUI) thread drags a field and undoes the
// drag: the editor's writes and the render's copies of the fields must not race.
class TestKestraFieldEditorThreads : public QObject
{
    Q_OBJECT

private slots:
    void dragWhileRendering()
    {
        Watchdog watchdog("a field drag during a render");
        RendererQt renderer;
        renderer.mWidth = 160;
        renderer.mHeight = 120;
        PainterThread painterThread;
        auto* painter = static_cast<PainterHalvane*>(start_painter_thread(painterThread));
        QSemaphore ready;
        exec_in_thread(
            &painterThread,
            [&] {
                painter->SetGuiHooks([] { return Gradient(QColor(255, 160, 40)); }, [](Gradient const&) {},
                                     [](QColor) {}, [] {});
                painter->SetRenderer(&renderer);
                painter->SetupPainterCore(240, 160);
                ready.release();
            },
            false, "set up");
        ready.acquire();
        auto* layer = dynamic_cast<LayerKestra*>(painter->GetLayerManager()->GetLayerByType(LayerType::KESTRA));
        QVERIFY(layer);

        KestraFieldEditor editor(painter);
        painter->SetKestraFieldEditor(&editor);
        editor.SetKestraFields(layer->GetKestraFields());
        editor.SetEditMode(true);
        editor.SetSelectedFields({0});

        Mouse mouse;
        QElapsedTimer elapsed;
        elapsed.start();
        int gestures = 0;
        int rendered = 0;
        while (elapsed.elapsed() < 1500 || gestures < 5) {
            Coord2d<float> const c = editor.FieldOnScreen(0);
            mouse.SetButton(1);
            mouse.SetPosition(c.x, c.y);
            mouse.mPressX = c.x;
            mouse.mPressY = c.y;
            mouse.mMoved = false;
            editor.MousePress(mouse);
            for (int step = 1; step <= 5; ++step) {
                mouse.SetPosition(c.x + float(step), c.y + float(step % 2));
                mouse.mMoved = true;
                editor.MouseMove(mouse);
                QTest::qWait(2);
                rendered = std::max(rendered, layer->mIterations.load());
            }
            mouse.mReleaseX = mouse.mX;
            mouse.mReleaseY = mouse.mY;
            editor.MouseRelease(mouse);
            mouse.SetButton(0);
            if (gestures % 3 == 2) {
                QSemaphore undone;
                exec_in_thread(
                    &painterThread, [&] {
                        painter->Undo();
                        undone.release();
                    },
                    false, "undo");
                undone.acquire();
                QCoreApplication::sendPostedEvents();
            }
            ++gestures;
        }
        painter->SetKestraFieldEditor(nullptr);
        painterThread.quit();
        painterThread.wait();
        QVERIFY(gestures >= 5);
        // The render ran between the drag steps.
        QVERIFY(rendered > 0);
    }
};

QTEST_MAIN(TestKestraFieldEditorThreads)
#include "test_kestra_field_editor_threads.moc"
