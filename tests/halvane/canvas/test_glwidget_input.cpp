#include "common/painter/actions/actions.h"
#include "common/painter/core/painter.h"
#include "common/painter/image/gradient.h"
#include "common/painter/image/image.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/image/palette.h"
#include "common/painter/tools/brush_simple.h"
#include "common/painter/tools/tool_manager.h"
#include "common/painter/view/viewport.h"
#include "common/qt/app/application.h"
#include "common/qt/canvas/glwidget.h"
#include "halvane/register_program.h"
#include "support/drain_queues.h"
#include "support/private_settings.h"
#include "support/stand_in_main_window.h"
#include "support/recording_brush.h"
#include "support/watchdog.h"

#include <QMouseEvent>
#include <QTabletEvent>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <memory>
#include <vector>

// The program has no bitmap brush of its own: this one marks the picture it is given to draw on (the
// current bitmap layer's) when a stroke begins.
class MarkingBrush : public RecordingBrush
{
public:
    void BeginStrokeInternal(AffineTransformMapper const& toCanvas) override
    {
        RecordingBrush::BeginStrokeInternal(toCanvas);
        if (Image* image = GetImage())
            for (int y = 10; y < 14; ++y)
                for (int x = 10; x < 14; ++x)
                    image->SetColor(x, y, Image::Color(200, 30, 30, 255));
    }
};

// Pointer input of the canvas widget with the program's painter: what reaches the painter's event
// buffer, the hand-over after a release, and a whole stroke.
class TestGLWidgetInput : public QObject
{
    Q_OBJECT

    std::unique_ptr<GLWidget> MakeCanvas()
    {
        auto canvas = std::make_unique<GLWidget>();
        canvas->GetPainter()->SetGuiHooks([] { return Gradient(QColor(255, 160, 40)); },
                                          [](Gradient const&) {}, [](QColor) {}, [] {});
        canvas->resize(320, 240);
        canvas->show();
        Painter* painter = canvas->GetPainter();
        if (!QTest::qWaitFor(
                [&] { return canvas->IsPainterCoreInitialized() && painter->IsArtworkInitialized(); }, 20000))
            return nullptr;
        // A small artwork keeps the light field's passes short; the bitmap layer is current.
        std::atomic<bool> ready{false};
        painter->ExecKeepState(
            [&] {
                painter->SetupNewArtwork(
                    240.0f, 180.0f, [] {}, false);
                painter->GetLayerManager()->SetCurrentLayerByPosition(1, true);
                painter->UpdateOldSnapPix();
                painter->GetActions()->CreateNewActions(true);
                ready = true;
            },
            "");
        if (!QTest::qWaitFor([&] { return ready.load(); }, 20000))
            return nullptr;
        return canvas;
    }

    static void Send(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent e(type, QPointF(p), w->mapToGlobal(p), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    }

    // The types of the queued pointer events, oldest first; the buffer is emptied.
    static std::vector<int> Drain(Painter* painter)
    {
        std::vector<int> types;
        EventsBuffer::Event e;
        while (painter->GetEventsBuffer()->Pop(e))
            types.push_back(e.mType);
        return types;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(mDir.isValid());
        QVERIFY(use_private_settings(mDir.path()));
    }

    void handOver()
    {
        auto canvas = MakeCanvas();
        QVERIFY(canvas);
        Painter* painter = canvas->GetPainter();
        painter->Pause();
        Drain(painter);
        using V = std::vector<int>;

        // Hover before any press stays in the widget.
        Send(canvas.get(), QEvent::MouseMove, {30, 30}, Qt::NoButton, Qt::NoButton);
        Send(canvas.get(), QEvent::MouseMove, {31, 30}, Qt::NoButton, Qt::NoButton);
        QCOMPARE(Drain(painter), V{});
        QCOMPARE(canvas->GetGuiMouse().mX, 31.0f);

        // A second button while one is held is ignored, and so is its release.
        Send(canvas.get(), QEvent::MouseButtonPress, {40, 40}, Qt::LeftButton, Qt::LeftButton);
        QVERIFY(canvas->IsPointerInPainter());
        QCOMPARE(canvas->GetReleaseCountdown(), 20);
        Send(canvas.get(), QEvent::MouseButtonPress, {41, 40}, Qt::RightButton, Qt::LeftButton | Qt::RightButton);
        Send(canvas.get(), QEvent::MouseButtonRelease, {41, 40}, Qt::RightButton, Qt::LeftButton);
        QCOMPARE(canvas->GetGuiMouse().mButton, 1);
        QVERIFY(!canvas->GetPainter()->GetViewport()->mMoving.load());
        Send(canvas.get(), QEvent::MouseMove, {45, 42}, Qt::NoButton, Qt::LeftButton);
        QCOMPARE(Drain(painter), (V{1, 0}));

        // A release that never arrived is noticed on the next move: the release goes first.
        Send(canvas.get(), QEvent::MouseMove, {50, 44}, Qt::NoButton, Qt::NoButton);
        QCOMPARE(canvas->GetGuiMouse().mButton, 0);
        QCOMPARE(canvas->GetGuiMouse().mReleaseX, 50.0f);
        QVERIFY(canvas->IsReleaseSent());
        QCOMPARE(Drain(painter), (V{1, 0}));

        // A pen press and the mouse press derived from it hand one press to the painter.
        Send(canvas.get(), QEvent::MouseButtonRelease, {50, 44}, Qt::LeftButton, Qt::NoButton); // ignored
        QCOMPARE(Drain(painter), V{});
        QTabletEvent pen(QEvent::TabletPress, QPointF(60.6, 61.4), canvas->mapToGlobal(QPoint(60, 61)),
                         QTabletEvent::Stylus, QTabletEvent::Pen, 0.5, 0, 0, 0, 0, 0, Qt::NoModifier, 1,
                         Qt::LeftButton, Qt::LeftButton);
        QCoreApplication::sendEvent(canvas.get(), &pen);
        QVERIFY(!pen.isAccepted());
        QCOMPARE(canvas->GetGuiMouse().mPressX, 60.0f);
        Send(canvas.get(), QEvent::MouseButtonPress, {61, 61}, Qt::LeftButton, Qt::LeftButton);
        Send(canvas.get(), QEvent::MouseButtonRelease, {62, 61}, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(Drain(painter), (V{1, 1}));
        painter->Resume();
    }

    void releaseCountdown()
    {
        auto canvas = MakeCanvas();
        QVERIFY(canvas);
        Painter* painter = canvas->GetPainter();
        canvas->StopPeriodicUpdate();
        painter->Pause();
        Drain(painter);
        Send(canvas.get(), QEvent::MouseButtonPress, {40, 40}, Qt::LeftButton, Qt::LeftButton);
        Send(canvas.get(), QEvent::MouseButtonRelease, {40, 40}, Qt::LeftButton, Qt::NoButton);
        // With nothing queued the countdown rests: hover moves still go to the painter.
        Drain(painter);
        for (int i = 0; i < 30; ++i)
            canvas->ForceUpdate();
        QVERIFY(canvas->IsPointerInPainter());
        QCOMPARE(canvas->GetReleaseCountdown(), 20);
        Send(canvas.get(), QEvent::MouseMove, {42, 40}, Qt::NoButton, Qt::NoButton);
        for (int i = 0; i < 19; ++i)
            canvas->ForceUpdate();
        QVERIFY(canvas->IsPointerInPainter());
        QCOMPARE(canvas->GetReleaseCountdown(), 1);
        canvas->ForceUpdate();
        QVERIFY(!canvas->IsPointerInPainter());
        Drain(painter);
        Send(canvas.get(), QEvent::MouseMove, {44, 40}, Qt::NoButton, Qt::NoButton);
        QCOMPARE(Drain(painter), std::vector<int>{});
        painter->Resume();
    }

    // Clearing the layer and finishing a drawing take the pointer back from the painter: the moves
    // after them stay in the widget.
    void painterEndsTheHandOver_data()
    {
        QTest::addColumn<bool>("clear");
        QTest::newRow("clearing the layer") << true;
        QTest::newRow("finishing the drawing") << false;
    }
    void painterEndsTheHandOver()
    {
        QFETCH(bool, clear);
        auto canvas = MakeCanvas();
        QVERIFY(canvas);
        Painter* painter = canvas->GetPainter();
        canvas->StopPeriodicUpdate();
        Send(canvas.get(), QEvent::MouseButtonPress, {40, 40}, Qt::LeftButton, Qt::LeftButton);
        Send(canvas.get(), QEvent::MouseButtonRelease, {40, 40}, Qt::LeftButton, Qt::NoButton);
        QVERIFY(canvas->IsPointerInPainter());
        if (clear)
            painter->ClearCurrentLayer();
        else
            canvas->FinishDrawing();
        QTRY_VERIFY_WITH_TIMEOUT(!canvas->IsPointerInPainter(), 20000);
        painter->Pause();
        Drain(painter);
        Send(canvas.get(), QEvent::MouseMove, {44, 40}, Qt::NoButton, Qt::NoButton);
        QCOMPARE(Drain(painter), std::vector<int>{});
        painter->Resume();
    }

    void wheelZoomsTheView()
    {
        auto canvas = MakeCanvas();
        QVERIFY(canvas);
        canvas->StartPeriodicUpdate(); // the view's queued changes run on its updates
        Viewport* viewport = canvas->GetPainter()->GetViewport();
        const float before = viewport->GetTransform().mScaleX;
        for (int i = 0; i < 2; ++i) {
            QWheelEvent wheel(QPointF(100, 100), canvas->mapToGlobal(QPoint(100, 100)), QPoint(), QPoint(0, 60),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(canvas.get(), &wheel);
        }
        QTRY_VERIFY(viewport->GetTransform().mScaleX > before);
    }

    // Synthetic events queued while the painter waits draw one stroke on the current bitmap layer:
    // one press starts it, the release ends it.
    void strokeThroughThePainter()
    {
        auto canvas = MakeCanvas();
        QVERIFY(canvas);
        Painter* painter = canvas->GetPainter();
        LayerManager* layers = painter->GetLayerManager();
        MarkingBrush brush;
        std::atomic<bool> added{false};
        painter->ExecKeepState(
            [&] {
                painter->GetToolManager()->AddTool(ToolId::SIMPLE_BRUSH, &brush);
                painter->GetToolManager()->SetCurrentTool(ToolId::SIMPLE_BRUSH);
                painter->UpdateBrushesTarget();
                added = true;
            },
            "");
        QTRY_VERIFY(added.load());
        // A change of tool ends any drawing and drops queued pointer events: that runs first.
        QVERIFY(drain_queues(painter));
        auto* layer = dynamic_cast<LayerBitmap*>(layers->GetLayerAt(1));
        QVERIFY(layer);
        painter->Pause();
        const QByteArray before(reinterpret_cast<char const*>(layer->GetImage()->GetPixels()),
                                layer->GetImage()->GetPixelsCount() * 4);
        painter->Resume();

        // Queued while the painter waits: it works from the copies it was given.
        painter->Pause();
        Send(canvas.get(), QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
        for (int x = 102; x <= 200; x += 2)
            Send(canvas.get(), QEvent::MouseMove, {x, 100 + (x - 100) / 4}, Qt::NoButton, Qt::LeftButton);
        Send(canvas.get(), QEvent::MouseButtonRelease, {200, 125}, Qt::LeftButton, Qt::NoButton);
        painter->Resume();
        // Generous: each queued sample takes one light-field pass, slow on a loaded machine.
        QTRY_VERIFY_WITH_TIMEOUT(painter->GetEventsBuffer()->IsEmpty(), 120000);
        QTRY_COMPARE_WITH_TIMEOUT(brush.mBeginsInternal, 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!painter->IsToolDrawing(), 10000);
        painter->Pause();
        const QByteArray after(reinterpret_cast<char const*>(layer->GetImage()->GetPixels()),
                               layer->GetImage()->GetPixelsCount() * 4);
        painter->Resume();
        QVERIFY(before != after);
        QCOMPARE(brush.mBeginsInternal, 1);
        // The brush goes before this test's frame ends.
        canvas->StopThreads();
    }

    // The framework's simple brush, stepped by the painter's passes: a stroke of synthetic events
    // paints the current bitmap layer and leaves one undo step that takes all of it back.
    void bitmapStrokeIsOneUndoStep()
    {
        Watchdog watchdog("bitmapStrokeIsOneUndoStep", 240);
        auto canvas = MakeCanvas();
        QVERIFY(canvas);
        Painter* painter = canvas->GetPainter();
        LayerManager* layers = painter->GetLayerManager();
        auto* layer = dynamic_cast<LayerBitmap*>(layers->GetLayerAt(1));
        QVERIFY(layer);
        // The program registers no bitmap brush of its own.
        auto brush = std::make_unique<BrushSimple>(painter->GetMouse(), 240, 180, painter->GetPalette());
        std::atomic<int> undoSteps{-1};
        std::atomic<bool> ready{false};
        auto run = [&](std::function<void()> fn) {
            ready = false;
            painter->ExecKeepState(
                [&, fn] {
                    fn();
                    ready = true;
                },
                "");
            return QTest::qWaitFor([&] { return ready.load(); }, 20000);
        };
        auto pixels = [&] {
            return QByteArray(reinterpret_cast<char const*>(layer->GetImage()->GetPixels()),
                              int(layer->GetImage()->GetPixelsCount() * 4));
        };
        QByteArray before;
        QVERIFY(run([&] {
            painter->GetPalette()->mBasicColor = ColorAuc(20, 40, 220, 255);
            brush->GetParameters().GetFloat(BrushSimpleParameterIds::SIZE)->SetValue(6.0f);
            brush->GetParameters().GetFloat(BrushSimpleParameterIds::OPACITY)->SetValue(1.0f);
            painter->GetToolManager()->AddTool(ToolId::SIMPLE_BRUSH, brush.get());
            painter->GetToolManager()->SetCurrentTool(ToolId::SIMPLE_BRUSH);
            painter->UpdateBrushesTarget();
            painter->UpdateOldSnapPix();
            before = pixels();
            undoSteps = painter->GetActions()->GetCount();
        }));
        const int stepsBefore = undoSteps.load();
        // The canvas answers a change of tool by ending any drawing and dropping queued pointer
        // events; that runs before the stroke starts.
        QCoreApplication::sendPostedEvents();
        QVERIFY(run([] {}));

        Send(canvas.get(), QEvent::MouseButtonPress, {60, 60}, Qt::LeftButton, Qt::LeftButton);
        for (int x = 64; x <= 180; x += 4) {
            Send(canvas.get(), QEvent::MouseMove, {x, 60 + (x - 60) / 3}, Qt::NoButton, Qt::LeftButton);
            // A user's pace: the moves of a stroke come a few milliseconds apart.
            QTest::qWait(5);
        }
        Send(canvas.get(), QEvent::MouseButtonRelease, {180, 100}, Qt::LeftButton, Qt::NoButton);
        // Generous: each queued sample takes one light-field pass, slow on a loaded machine.
        QTRY_VERIFY_WITH_TIMEOUT(painter->GetEventsBuffer()->IsEmpty(), 120000);
        QTRY_VERIFY_WITH_TIMEOUT(!painter->IsToolDrawing(), 10000);
        QByteArray after;
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (!run([&] {
                        undoSteps = painter->GetActions()->GetCount();
                        after = pixels();
                    }))
                    return false;
                return undoSteps.load() != stepsBefore;
            },
            10000));
        QCOMPARE(undoSteps.load(), stepsBefore + 1);
        QVERIFY(after != before);
        // Passes more add nothing.
        QVERIFY(drain_queues(painter));
        QVERIFY(run([&] { undoSteps = painter->GetActions()->GetCount(); }));
        QCOMPARE(undoSteps.load(), stepsBefore + 1);

        QByteArray undone, redone;
        QVERIFY(run([&] {
            painter->Undo();
            undone = pixels();
            painter->Redo();
            redone = pixels();
        }));
        QVERIFY(undone == before);
        QVERIFY(redone == after);
        // The brush goes before this test's frame ends.
        canvas->StopThreads();
    }

private:
    // The canvas widget parents its progress dialog to the main window.
    StandInMainWindow mMainWindow;
    QTemporaryDir mDir;
};

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    Application app(argc, argv);
    register_program();
    TestGLWidgetInput test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_glwidget_input.moc"
