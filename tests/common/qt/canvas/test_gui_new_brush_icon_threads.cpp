#include "common/painter/image/image.h"
#include "common/painter/view/canvas.h"
#include "common/qt/canvas/gui_new_brush_icon.h"
#include "common/qt/presets/brush_presets_model.h"
#include "common/qt/presets/panel_brush_presets.h"
#include "support/strand_host.h"

#include <QDir>
#include <QMutexLocker>
#include <QtTest>
#include <atomic>
#include <thread>

// The painter thread draws into the icon and switches the mode while the GUI thread saves the
// icon as a preset: the icon is read under the canvas's mutex and the flag is atomic (run under
// the thread sanitizer).
class TestGuiNewBrushIconThreads : public QObject
{
    Q_OBJECT
private slots:
    void saveWhilePainterDraws()
    {
        StrandHost strand(32, 32);
        QWidget canvasWidget;
        GuiNewBrushIcon icon(&canvasWidget, &strand.painter);
        PanelBrushPresets panel;
        panel.SetPainter(&strand.painter);
        strand.painter.mpCanvas = icon.GetCanvas();
        icon.SetClickAreas(QRect(0, 0, 10, 10), QRect(20, 0, 10, 10));
        std::atomic<bool> stop{false};
        std::atomic<int> reads{0};
        std::thread painter([&] {
            for (int i = 0; !stop.load() || i < 200; ++i) {
                icon.HandleClick(i % 2 ? 5 : 25, 5);
                {
                    // A brush stroke into the icon, as the painter draws under the canvas lock.
                    QMutexLocker lock(icon.GetCanvas()->GetMutex().GetMutex());
                    icon.GetCanvas()->GetImage()->SetColor(i % 256, 7, ColorAucPremultiplied(9, 9, 9, 255));
                }
                reads += icon.IsActive() ? 1 : 0;
            }
        });
        for (int i = 0; i < 30; ++i) {
            icon.SetActive(i % 2 == 0);
            const QImage grabbed = icon.GrabIcon();
            QCOMPARE(grabbed.size(), QSize(256, 256));
            strand.painter.mDrawingBrushIcon = true;
            panel.SaveNewBrush(QString("Icon %1").arg(i));
            QCoreApplication::processEvents();
        }
        stop = true;
        painter.join();
        QVERIFY(panel.GetModel()->rowCount() >= 30);
    }
};

QTEST_MAIN(TestGuiNewBrushIconThreads)
#include "test_gui_new_brush_icon_threads.moc"
