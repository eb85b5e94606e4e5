// The gradient panel wired to the painter of this program running in its own thread, editing while
// the light field renders: the palette's table changes only inside the render's own queue.
#include "common/painter/base/functor_call.h"
#include "common/painter/core/painter_thread.h"
#include "common/painter/image/gradient.h"
#include "common/painter/image/palette.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/renderer_qt.h"
#include "halvane/lightfield/layer_kestra.h"
#include "halvane/painter_halvane.h"
#include "halvane/qt/colors/panel_gradients.h"
#include "halvane/qt/colors/panel_gradients_form.h"
#include "common/qt/colors/color_button.h"
#include "common/qt/widgets/label_dial.h"
#include "support/start_painter_thread.h"
#include "support/watchdog.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QPushButton>
#include <QSemaphore>
#include <QtTest>

class TestPanelGradientsThreads : public QObject
{
    Q_OBJECT

private slots:
    void editsWhileTheLightFieldRenders();
};

void TestPanelGradientsThreads::editsWhileTheLightFieldRenders()
{
    Watchdog watchdog("gradient edits while the light field renders");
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
            painter->SetupPainterCore(200, 140);
            ready.release();
        },
        false, "set up");
    ready.acquire();
    panel.SetPainter(painter);
    panel.PainterInitializationFinished();
    connect(&panel, SIGNAL(ParametersChanged()), painter, SLOT(OnPaletteChanged()));
    auto* field = dynamic_cast<LayerKestra*>(painter->GetLayerManager()->GetLayerByType(LayerType::KESTRA));
    QVERIFY(field);
    Palette* palette = painter->GetPalette();

    PanelGradientsForm& ui = *panel.Form();
    int edits = 0;
    // The edits go on until the render has been seen to advance between them a number of times,
    // however fast either side runs.
    int advances = 0;
    int seen = field->mIterations.load();
    while (edits < 30 || advances < 10) {
        field->mRestart = true;
        switch (edits % 4) {
        case 0:
            panel.SetGradient(Gradient(QColor(edits % 256, 255 - edits % 256, 40)));
            break;
        case 1:
            ui.dialHue->setValue((ui.dialHue->value() + 7) % 101);
            break;
        case 2:
            QTest::mouseClick(ui.colors[size_t(edits % 9)], Qt::LeftButton);
            break;
        default:
            QTest::mouseClick(ui.buttonFlip, Qt::LeftButton);
            break;
        }
        ++edits;
        // A user's pace: the edits come a few milliseconds apart.
        QTest::qWait(5);
        int const now = field->mIterations.load();
        advances += now != seen ? 1 : 0;
        seen = now;
    }
    // The last edit reaches the table at the next render pass.
    std::vector<ColorAuc> expected;
    {
        QSemaphore done;
        exec_in_thread(
            &painterThread,
            [&] {
                palette->UpdateTargetVars();
                expected = palette->mColors;
                done.release();
            },
            false, "read");
        done.acquire();
    }
    painterThread.quit();
    painterThread.wait();
    QCOMPARE(expected.size(), size_t(Palette::kColorsCount));
}

QTEST_MAIN(TestPanelGradientsThreads)
#include "test_panel_gradients_threads.moc"
