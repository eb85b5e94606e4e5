#include "common/painter/core/painter.h"
#include "common/painter/core/painter_thread.h"
#include "common/painter/image/gradient.h"
#include "common/painter/image/image.h"
#include "common/painter/image/palette.h"
#include "common/painter/tools/brush_simple.h"
#include "common/painter/tools/tool_manager.h"
#include "common/painter/view/canvas.h"
#include "common/painter/view/renderer_qt.h"
#include "common/qt/canvas/gui_new_brush_icon.h"
#include "common/qt/presets/brush_presets_model.h"
#include "common/qt/presets/panel_brush_presets.h"
#include "support/run_in_painter_thread.h"
#include "support/start_painter_thread.h"
#include "support/strand_host.h"

#include <QDir>
#include <QMutexLocker>
#include <QtTest>
#include <atomic>
#include <functional>
#include <thread>

namespace
{

// A painter whose one painting brush is the framework's plain brush, current.
class PlainBrushPainter : public Painter
{
public:
    void MainLoop_AppSpecific() override {}

protected:
    void SetupProgramBrushes(ToolManager* tools, int width, int height) override
    {
        AdoptProgramTool(ToolId::SIMPLE_BRUSH, std::make_unique<BrushSimple>(GetMouse(), width, height, GetPalette()));
        tools->SetCurrentTool(ToolId::SIMPLE_BRUSH);
    }
};

} // namespace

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

    // A stroke handed to the painter thread as the canvas widget hands it paints the icon, while
    // the GUI thread reads the icon as saving it does.
    void strokeWhileTheIconIsRead()
    {
        RendererQt renderer;
        struct Thread : PainterThread
        {
            std::unique_ptr<Painter> CreatePainter() override { return std::make_unique<PlainBrushPainter>(); }
        } thread;
        Painter* painter = start_painter_thread(thread);
        PainterThreadStop stop{thread};
        connect(
            painter, &PainterQtInterface::GuiPauseSignal, this, [painter] { painter->BlockGuiWhilePaused(); },
            Qt::QueuedConnection);
        auto inPainter = [&](std::function<void()> const& fn) { run_in_painter_thread(thread, fn); };
        QWidget canvasWidget;
        GuiNewBrushIcon icon(&canvasWidget, painter);
        icon.CenterIn(1000, 600);
        inPainter([&] {
            painter->SetGuiHooks([] { return Gradient(QColor(0, 0, 0)); }, [](Gradient const&) {}, [](QColor) {}, [] {});
            painter->SetRenderer(&renderer);
            painter->SetupPainterCore(64, 48);
            painter->GetPalette()->mBasicColor = ColorAuc(255, 255, 255, 255);
            painter->SetBrushIcon(&icon);
        });
        painter->SetIsDrawingBrushIcon(true);
        QTRY_VERIFY(icon.IsActive());

        // Widget x 400 to 440 at y 200: icon x 28 to 68 at y 28.
        Mouse press;
        press.mButton = 1;
        press.mX = press.mPressX = 400.0f;
        press.mY = press.mPressY = 200.0f;
        EventsBuffer* events = painter->GetEventsBuffer();
        events->Push(EventsBuffer::Event(1, [painter, press] { painter->UpdateMouse(press); }));
        for (float x : {410.0f, 420.0f, 430.0f, 440.0f}) {
            const Coord2d<float> position(x, 200.0f);
            events->Push(EventsBuffer::Event(0, [painter, position] { painter->SetMousePosition(position); }));
        }
        const Coord2d<float> end(440.0f, 200.0f);
        events->Push(EventsBuffer::Event(1, [painter, end] { painter->MouseRelease(end, 1); }));
        auto painted = [&icon] {
            const QImage grabbed = icon.GrabIcon();
            return qRed(grabbed.pixel(28, 28)) > 0 && qRed(grabbed.pixel(68, 28)) > 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(painted(), 20000);
        bool drawing = true;
        QTRY_VERIFY_WITH_TIMEOUT((inPainter([&] { drawing = painter->IsToolDrawing(); }), !drawing), 20000);
        QCOMPARE(qRed(icon.GrabIcon().pixel(48, 120)), 0);
        inPainter([&] { painter->SetBrushIcon(nullptr); });
    }
};

QTEST_MAIN(TestGuiNewBrushIconThreads)
#include "test_gui_new_brush_icon_threads.moc"
