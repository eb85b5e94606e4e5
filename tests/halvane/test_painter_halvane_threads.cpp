#include "common/painter/base/functor_call.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/core/painter_thread.h"
#include "common/painter/image/gradient.h"
#include "common/painter/image/image.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/canvas.h"
#include "common/painter/view/renderer_qt.h"
#include "common/painter/view/viewport.h"
#include "common/painter/view/viewport_thread.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/layer_kestra.h"
#include "halvane/painter_halvane.h"
#include "halvane/qt/colors/panel_gradients.h"
#include "support/start_painter_thread.h"
#include "support/watchdog.h"
#include "support/worker_thread.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QSemaphore>
#include <QtTest>
#include <atomic>

// The painter of this program in its own thread with its timer running, as the canvas widget sets
// it up, with the viewport thread beside it; this thread is the GUI thread.
class TestPainterHalvaneThreads : public QObject
{
    Q_OBJECT

private slots:
    void viewportRenderMoveAndGradient();
};

void TestPainterHalvaneThreads::viewportRenderMoveAndGradient()
{
    Watchdog watchdog("the viewport, a rendering painter, a layer move and a gradient edit");
    PanelGradients panel;
    RendererQt renderer;
    renderer.mWidth = 160;
    renderer.mHeight = 120;
    PainterThread painterThread;
    auto* painter = static_cast<PainterHalvane*>(start_painter_thread(painterThread));
    QSemaphore ready;
    exec_in_thread(
        &painterThread,
        [&] {
            painter->SetGuiHooks([&panel] { return panel.CopyGradient(); }, [](Gradient const&) {},
                                 [](QColor) {}, [] {});
            painter->SetRenderer(&renderer);
            painter->SetupPainterCore(240, 160);
            // Previews straight onto the canvas, restarted again and again below.
            painter->SetRenderingEnabled(false);
            ready.release();
        },
        false, "set up");
    ready.acquire();
    LayerManager* layers = painter->GetLayerManager();
    auto* field = dynamic_cast<LayerKestra*>(layers->GetLayerByType(LayerType::KESTRA));
    QVERIFY(field);

    // The canvas widget gives the viewport its picture when it is shown.
    painter->GetViewport()->UpdateImageSize();
    ViewportThread viewportThread(nullptr, painter, nullptr);
    viewportThread.StartAndWait();

    // A layer move holding the manager's lock, as the layer commands do.
    std::atomic<bool> stop{false};
    std::atomic<int> moves{0};
    WorkerThread mover;
    exec_in_thread(
        &mover.thread,
        [&] {
            while (!stop.load()) {
                QMutexLocker lock(layers->GetMutex().GetMutex());
                layers->MoveLayer(0, 2);
                ++moves;
            }
        },
        false, "move");

    int edits = 0;
    unsigned checksum = 0;
    // The edits go on until the render has been seen to advance between them a number of times,
    // while the layers are moved, however fast each side runs.
    int advances = 0;
    int seen = field->mIterations.load();
    while (edits < 20 || advances < 10 || moves.load() == 0) {
        field->mRestart = true;
        panel.SetGradient(Gradient(QColor(edits % 256, 255 - edits % 256, 40)));
        ++edits;
        painter->GetViewport()->OnCanvasChanged(BoundingBox<int>(0, 0, 239, 159));
        viewportThread.Update();
        // The GUI reads the canvas's size without its lock (the field editor, the final render): a
        // composition exchanging the canvas with its scratch copy must leave the size alone.
        QCOMPARE(painter->GetCanvas()->GetWidth(), 240);
        // What the viewport's copy does inside Qt, where the race detector cannot see: the
        // canvas pixels read under the canvas lock.
        {
            Canvas* canvas = painter->GetCanvas();
            QMutexLocker lock(canvas->GetMutex().GetMutex());
            Image const* image = canvas->GetImage();
            unsigned char const* pixels = image->GetPixels();
            for (int64_t i = 0; i < int64_t(image->GetWidth()) * image->GetHeight() * 4; i += 7)
                checksum += pixels[i];
        }
        // The stress loop's pace: the painter's passes run between the edits.
        QTest::qWait(5);
        int const now = field->mIterations.load();
        advances += now != seen ? 1 : 0;
        seen = now;
    }
    stop = true;
    QTRY_VERIFY(moves.load() > 0);
    QSemaphore moved;
    exec_in_thread(
        &mover.thread, [&] { moved.release(); }, false, "done");
    moved.acquire();

    viewportThread.quit();
    viewportThread.wait();
    painterThread.quit();
    painterThread.wait();
    QCOMPARE(layers->GetLayerCount(), 2);
    QVERIFY(checksum > 0); // the preview reached the canvas
}

QTEST_MAIN(TestPainterHalvaneThreads)
#include "test_painter_halvane_threads.moc"
