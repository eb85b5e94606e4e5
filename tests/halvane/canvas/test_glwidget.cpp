#include "common/painter/animation/animation.h"
#include "common/painter/core/fader.h"
#include "common/painter/core/painter.h"
#include "common/painter/image/gradient.h"
#include "common/painter/image/image.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/view/canvas.h"
#include "common/painter/view/viewport.h"
#include "common/qt/app/application.h"
#include "common/qt/canvas/glwidget.h"
#include "common/qt/canvas/gui_new_brush_icon.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/layer_kestra.h"
#include "halvane/register_program.h"
#include "support/drain_queues.h"
#include "support/paint_counter.h"
#include "support/message_box_recorder.h"
#include "support/private_settings.h"
#include "support/stand_in_main_window.h"
#include "support/watchdog.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <memory>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

// The canvas widget with the program's painter: set-up, resizes, repaints, the core set-up's
// fall-back and the pauses between the GUI and the painter thread.
class TestGLWidget : public QObject
{
    Q_OBJECT

    // The hooks the main window installs; the light field asks for the palette's gradient.
    static void InstallHooks(GLWidget& canvas)
    {
        canvas.GetPainter()->SetGuiHooks([] { return Gradient(QColor(255, 160, 40)); },
                                         [](Gradient const&) {}, [](QColor) {}, [] {});
    }

    // The set-up fits the view more than once, the last time two main-loop passes after it asked:
    // a zoom asked after those passes comes after that fit in the view's queue.
    static void WaitForTheSetUpsFits(Painter* painter)
    {
        auto fitsAsked = std::make_shared<std::atomic<bool>>(false);
        painter->AddBeforeMainLoopEvent(
            [painter, fitsAsked] { painter->AddBeforeMainLoopEvent([fitsAsked] { *fitsAsked = true; }, false); },
            false);
        QTRY_VERIFY_WITH_TIMEOUT(fitsAsked->load(), 20000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(mDir.isValid());
        QVERIFY(use_private_settings(mDir.path()));
    }

    // A canvas closing before it was ever shown: paint and resize events after its threads stopped
    // start nothing (the painter may be going) and do not crash.
    void eventsAfterTheThreadsStoppedStartNothing()
    {
        GLWidget canvas;
        canvas.StopThreads();
        QPaintEvent paint(QRect(0, 0, 10, 10));
        QCoreApplication::sendEvent(&canvas, &paint);
        QResizeEvent resize(QSize(200, 100), QSize(100, 100));
        QCoreApplication::sendEvent(&canvas, &resize);
        QVERIFY(!canvas.IsGLInitialized());
        QVERIFY(!canvas.GetUpdateTimer());
    }

    void paintBeforeFirstResize()
    {
        GLWidget canvas;
        QVERIFY(!canvas.IsGLInitialized());
        QPaintEvent paint(QRect(0, 0, 10, 10));
        QCoreApplication::sendEvent(&canvas, &paint);
        QVERIFY(canvas.IsGLInitialized());
        QVERIFY(canvas.GetUpdateTimer());
        // The first resize does not set up again and counts the move from (0, 0).
        canvas.GetGuiMouse().SetPosition(Coord2d<float>(50.0f, 50.0f));
        canvas.move(10, 0);
        QResizeEvent resize(QSize(200, 100), QSize(100, 100));
        QCoreApplication::sendEvent(&canvas, &resize);
        QCOMPARE(canvas.GetGuiMouse().mX, 40.0f);
        QCOMPARE(canvas.GetGuiMouse().mY, 50.0f);
        QVERIFY(canvas.IsResized());
        // Moving back shifts it back.
        canvas.move(0, 0);
        QCoreApplication::sendEvent(&canvas, &resize);
        QCOMPARE(canvas.GetGuiMouse().mX, 50.0f);
    }

    // The canvas makes the controls a brush preset's icon is drawn with, hands them to the painter
    // and keeps the icon centred as it is resized.
    void brushIconControlsFollowTheCanvas_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("y");
        QTest::newRow("1000 x 600") << QSize(1000, 600) << 372.0f << 172.0f;
        QTest::newRow("smaller than the icon") << QSize(255, 255) << -0.5f << -0.5f;
    }
    void brushIconControlsFollowTheCanvas()
    {
        QFETCH(QSize, size);
        QFETCH(float, x);
        QFETCH(float, y);
        GLWidget canvas;
        GuiNewBrushIcon* icon = canvas.GetNewBrushIcon();
        QVERIFY(icon);
        QCOMPARE(canvas.GetPainter()->GetBrushIcon(), static_cast<BrushIconControls*>(icon));
        QCOMPARE(icon->GetControls()->parentWidget(), &canvas);
        QVERIFY(icon->GetControls()->isHidden());
        QResizeEvent resize(size, QSize(100, 100));
        QCoreApplication::sendEvent(&canvas, &resize);
        QCOMPARE(icon->GetOffsetX(), x);
        QCOMPARE(icon->GetOffsetY(), y);
    }

    void periodicUpdateRequestedBeforeTheTimer()
    {
        GLWidget canvas;
        canvas.StopPeriodicUpdate(); // nothing to stop yet
        canvas.StartPeriodicUpdate();
        QVERIFY(!canvas.GetUpdateTimer());
        canvas.initializeGL();
        QVERIFY(canvas.GetUpdateTimer()->isActive());
        QCOMPARE(canvas.GetUpdateTimer()->interval(), 10);
    }

    void coreSetUpFallback_data()
    {
        QTest::addColumn<bool>("defaultFails");
        QTest::addColumn<bool>("smallFails");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("message");
        QTest::newRow("default works") << false << false << true << QString();
        QTest::newRow("100 x 100")
            << true << false << true
            << "Unable to initialize the canvas with default dimensions. Downscaling to "
               "100x100 canvas.\n\nError: too big";
        QTest::newRow("nothing works")
            << true << true << false << "Unable to initialize the application.\n\nError: still too big";
    }
    void coreSetUpFallback()
    {
        QFETCH(bool, defaultFails);
        QFETCH(bool, smallFails);
        QFETCH(bool, result);
        QFETCH(QString, message);
        auto* app = qobject_cast<Application*>(QCoreApplication::instance());
        QVERIFY(app);
        MessageBoxRecorder boxes;
        bool answer = !result;
        // As in the painter thread.
        std::thread painter([&] {
            answer = GLWidget::SetupCoreWithFallback(
                [defaultFails] {
                    if (defaultFails)
                        throw std::runtime_error("too big");
                },
                [smallFails] {
                    if (smallFails)
                        throw std::runtime_error("still too big");
                });
        });
        painter.join();
        QCOMPARE(answer, result);
        // The end is asked of the GUI thread, never done in the painter thread.
        QVERIFY(!app->IsExitRequested());
        if (!message.isEmpty())
            QTRY_COMPARE(boxes.count.load(), 1);
        // The message is posted to the GUI thread: once the queue is drained no other follows.
        drain_gui_queue();
        QCOMPARE(boxes.count.load(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty())
            QCOMPARE(boxes.boxes.front().text, message);
        QCOMPARE(app->IsExitRequested(), !result);
        if (!result)
            QCOMPARE(app->GetRequestedExitCode(), 1);
    }

    void firstPaintAfterResizeUpdatesTheViewport()
    {
        MessageBoxRecorder boxes;
        GLWidget canvas;
        InstallHooks(canvas);
        canvas.resize(320, 200);
        canvas.show();
        QVERIFY(QTest::qWaitForWindowExposed(&canvas));
        Painter* painter = canvas.GetPainter();
        QTRY_VERIFY_WITH_TIMEOUT(canvas.IsPainterCoreInitialized() && painter->IsArtworkInitialized(), 20000);
        canvas.resize(300, 180);
        QTRY_VERIFY(canvas.IsResized());
        canvas.repaint();
        QVERIFY(!canvas.IsResized());
        QCOMPARE(painter->GetViewport()->GetViewportSize(), QSize(300, 180));
        QCOMPARE(boxes.count.load(), 0);
    }

    // A resize keeps the picture in the middle of the view: a fitted view is fitted again, a view
    // at another zoom keeps its zoom and the canvas point at its centre.
    void resizeKeepsThePictureInTheMiddle_data()
    {
        QTest::addColumn<bool>("fitted");
        QTest::newRow("fitted") << true;
        QTest::newRow("zoomed") << false;
    }
    void resizeKeepsThePictureInTheMiddle()
    {
        QFETCH(bool, fitted);
        MessageBoxRecorder boxes;
        GLWidget canvas;
        InstallHooks(canvas);
        canvas.resize(640, 400);
        canvas.show();
        QVERIFY(QTest::qWaitForWindowExposed(&canvas));
        canvas.StartPeriodicUpdate();
        Painter* painter = canvas.GetPainter();
        QTRY_VERIFY_WITH_TIMEOUT(canvas.IsPainterCoreInitialized() && painter->IsArtworkInitialized(), 20000);
        Viewport* viewport = painter->GetViewport();
        QTRY_VERIFY_WITH_TIMEOUT(viewport->IsFitted() && viewport->GetViewportSize() == QSize(640, 400), 20000);
        if (!fitted) {
            WaitForTheSetUpsFits(painter);
            viewport->SetScale(0.5f);
            QTRY_VERIFY_WITH_TIMEOUT(!viewport->IsFitted() && viewport->GetCanvasToViewport().scaleX == 0.5f, 20000);
        }
        const Coord2d<float> middle = viewport->GetViewportToCanvas().Map(320.0f, 200.0f);
        canvas.resize(900, 560);
        QTRY_VERIFY_WITH_TIMEOUT(viewport->GetViewportSize() == QSize(900, 560), 20000);
        // The painter thread exchanges the canvas picture on every composition: its size is read
        // under the canvas's lock.
        QSize size;
        {
            Canvas* canvasOfView = viewport->GetCanvas();
            QMutexLocker lock(canvasOfView->GetMutex().GetMutex());
            size = QSize(canvasOfView->GetImage()->GetAllocatedWidth(), canvasOfView->GetImage()->GetAllocatedHeight());
        }
        auto shownNow = [&] {
            const AffineTransformMapper v = viewport->GetCanvasToViewport();
            return QTransform(v.m11, v.m12, v.m21, v.m22, v.dx, v.dy).mapRect(QRectF(QPointF(0, 0), QSizeF(size)));
        };
        // The view follows the new size once the viewport thread applied it.
        if (fitted)
            QTRY_VERIFY_WITH_TIMEOUT(std::abs(shownNow().center().x() - 450.0) <= 1.0 &&
                                         std::abs(shownNow().center().y() - 280.0) <= 1.0,
                                     20000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(std::abs(viewport->GetCanvasToViewport().Map(middle.x, middle.y).x - 450.0f) <= 1.0f,
                                     20000);
        const AffineTransformMapper view = viewport->GetCanvasToViewport();
        const QRectF shown = shownNow();
        if (fitted) {
            QVERIFY(viewport->IsFitted());
            QVERIFY2(std::abs(shown.center().x() - 450.0) <= 1.0 && std::abs(shown.center().y() - 280.0) <= 1.0,
                     qPrintable(QString("the picture's centre is at %1, %2").arg(shown.center().x()).arg(shown.center().y())));
            const double fill = std::max(shown.width() / (0.96 * 900), shown.height() / (0.96 * 560));
            QVERIFY2(std::abs(fill - 1.0) < 0.01, qPrintable(QString("fills %1 of the fitted size").arg(fill)));
        } else {
            QCOMPARE(view.scaleX, 0.5f);
            const Coord2d<float> now = view.Map(middle.x, middle.y);
            QVERIFY2(std::abs(now.x - 450.0f) <= 1.0f && std::abs(now.y - 280.0f) <= 1.0f,
                     qPrintable(QString("the middle went to %1, %2").arg(now.x).arg(now.y)));
        }
        QCOMPARE(boxes.count.load(), 0);
    }

    // The periodic update repaints only when something that the canvas shows changed: an idle
    // canvas is not painted at all, and each kind of change is painted. A canvas larger than the
    // render image (the offscreen screen of 800 x 600 gives one of 1024 x 1024) is no exception.
    void repaintsOnlyOnAChange_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("within the render image") << QSize(480, 320);
        QTest::newRow("larger than the render image") << QSize(1200, 700);
    }
    void repaintsOnlyOnAChange()
    {
        QFETCH(QSize, size);
        Watchdog watchdog("the canvas's repaints", 180);
        MessageBoxRecorder boxes;
        GLWidget canvas;
        InstallHooks(canvas);
        uint64_t overlayState = 1;
        CanvasEditorHooks hooks = canvas.GetEditorHooks();
        // A field editor that only draws, and tells when its drawing changes.
        hooks.fieldSetPresent = [] { return true; };
        hooks.fieldPress = hooks.fieldMove = hooks.fieldRelease = [](Mouse const&) {};
        hooks.fieldPaint = [&overlayState](QPainter* p) {
            p->drawEllipse(QRectF(10.0 + double(overlayState), 10.0, 20.0, 20.0));
        };
        hooks.fieldOverlayStamp = [&overlayState] { return overlayState; };
        canvas.SetEditorHooks(hooks);
        canvas.resize(size);
        canvas.show();
        QVERIFY(QTest::qWaitForWindowExposed(&canvas));
        canvas.StartPeriodicUpdate();
        Painter* painter = canvas.GetPainter();
        QTRY_VERIFY_WITH_TIMEOUT(canvas.IsPainterCoreInitialized() && painter->IsArtworkInitialized(), 20000);
        painter->SetRenderingEnabled(false);
        PaintCounter paints(&canvas);
        int ticks = 0;
        connect(canvas.GetUpdateTimer(), &QTimer::timeout, &canvas, [&ticks] { ++ticks; });
        // Quiet: no paint over three of the canvas's ticks (the one that asks the viewport thread
        // for its update, the one that sees it, and the paint it would ask for) with the GUI's
        // queue drained after them, once the set-up's own changes are shown (a canvas that
        // repaints at every tick is never quiet). The painter's queue is left alone: work queued
        // to drain it wakes the painter for passes whose view updates are changes of their own.
        auto idle = [&] {
            QDeadlineTimer const deadline(60000);
            while (!deadline.hasExpired()) {
                paints.count = 0;
                const int from = ticks;
                if (!QTest::qWaitFor([&] { return ticks >= from + 3; }, 20000))
                    return false;
                drain_gui_queue();
                if (paints.count == 0)
                    return true;
            }
            return false;
        };
        QVERIFY2(idle(), "the canvas repaints while nothing changes");

        Viewport* viewport = painter->GetViewport();
        Animation* animation = Animation::Instance();
        const std::vector<std::pair<char const*, std::function<void()>>> changes = {
            {"view moved", [&] { viewport->Move(10, 0, 0, 0); }},
            {"zoomed", [&] { viewport->ZoomIn(); }},
            {"pointer moved", [&] { QTest::mouseMove(&canvas, QPoint(100 + size.width() / 10, 90)); }},
            {"overlay changed", [&] { ++overlayState; }},
            {"canvas changed",
             [&] {
                 painter->ExecKeepState(
                     [painter] { painter->GetLayerManager()->SetBackgroundColor(ColorAuc(200, 40, 40, 255)); }, "");
             }},
            {"frame rendered into the cache",
             [&] {
                 QPixmap* frame = new QPixmap(64, 48);
                 frame->fill(Qt::green);
                 animation->mFrameCache.Put(animation->mCurrentFrame.load(), frame,
                                            animation->mFrameCache.mIterations.load());
             }},
            {"another frame played", [&] { animation->mCurrentFrame = animation->mCurrentFrame.load() + 1; }},
            {"cached frame dropped", [&] { animation->mFrameCache.Clear(); }},
            {"a field's mass changed",
             [&] {
                 painter->ExecKeepState(
                     [painter] {
                         auto* layer = dynamic_cast<LayerKestra*>(
                             painter->GetLayerManager()->GetLayerByType(LayerType::KESTRA));
                         KestraFields* fields = layer->GetKestraFields();
                         KestraField& field = fields->mFields[size_t(fields->mOrder[0])];
                         QMutexLocker lock(field.mpParameters->GetMutex().GetMutex());
                         ParameterFloat* mass = field.mpParameters->GetFloat(KestraFieldsParameterIds::FIELD_MASS);
                         mass->SetValue(mass->GetValue() * 0.5f);
                     },
                     "");
             }},
            {"picture placed", [&] { canvas.ImportPicture(QImage(64, 48, QImage::Format_ARGB32), "placed"); }},
        };
        for (auto const& change : changes) {
            paints.count = 0;
            change.second();
            QTRY_VERIFY2_WITH_TIMEOUT(paints.count > 0, change.first, 5000);
            QVERIFY2(idle(), qPrintable(QString("the canvas goes on repainting after: ") + change.first));
        }
        animation->mCurrentFrame = 1;
        QVERIFY2(boxes.count.load() == 0, boxes.count.load() ? qPrintable(boxes.boxes.front().text) : "");
    }

    // A canvas that shows the same for a second ticks less often than every 10 ms and lets the
    // painter's passes come less often; a change on the canvas or input brings both paces back.
    void restsWhileNothingChanges()
    {
        // Coming to rest waits for a second without change, which a loaded machine may take long to see.
        Watchdog watchdog("the canvas at rest", 300);
        MessageBoxRecorder boxes;
        GLWidget canvas;
        InstallHooks(canvas);
        canvas.resize(480, 320);
        canvas.show();
        QVERIFY(QTest::qWaitForWindowExposed(&canvas));
        canvas.StartPeriodicUpdate();
        Painter* painter = canvas.GetPainter();
        QTRY_VERIFY_WITH_TIMEOUT(canvas.IsPainterCoreInitialized() && painter->IsArtworkInitialized(), 20000);
        painter->SetRenderingEnabled(false);
        QTimer* tick = canvas.GetUpdateTimer();
        auto resting = [&] { return tick->interval() > 10 && painter->IsResting(); };
        QTRY_VERIFY_WITH_TIMEOUT(resting(), 60000);
        QVERIFY(tick->isActive());

        PaintCounter paints(&canvas);
        painter->GetViewport()->Move(10, 0, 0, 0);
        QTRY_VERIFY_WITH_TIMEOUT(paints.count > 0, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(tick->interval() == 10 && !painter->IsResting(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(resting(), 60000);

        QTest::mouseMove(&canvas, QPoint(200, 150));
        QCOMPARE(tick->interval(), 10);
        QVERIFY(!painter->IsResting());
        QTRY_VERIFY_WITH_TIMEOUT(resting(), 60000);
        // A pause is answered at the full pace without ending the rest: the canvas rests on, and
        // the next quiet tick brings the painter's rest pace back.
        painter->Pause();
        QVERIFY(resting());
        painter->Resume();
        QVERIFY(resting());
        QVERIFY2(boxes.count.load() == 0, boxes.count.load() ? qPrintable(boxes.boxes.front().text) : "");
    }

    // A cached frame of the animation stands in for the viewport's picture: over the background,
    // scaled and placed as the view shows the canvas, on the widget's checkerboard unless the fader
    // is on. While the brush-icon controls are up nothing of the picture is drawn.
    void cachedFrameStandsInForThePicture_data()
    {
        QTest::addColumn<bool>("fader");
        QTest::newRow("fader off") << false;
        QTest::newRow("fader on") << true;
    }
    void cachedFrameStandsInForThePicture()
    {
        QFETCH(bool, fader);
        Watchdog watchdog("a cached frame on the canvas", 120);
        MessageBoxRecorder boxes;
        GLWidget canvas;
        InstallHooks(canvas);
        canvas.resize(480, 320);
        canvas.show();
        QVERIFY(QTest::qWaitForWindowExposed(&canvas));
        canvas.StartPeriodicUpdate();
        Painter* painter = canvas.GetPainter();
        QTRY_VERIFY_WITH_TIMEOUT(canvas.IsPainterCoreInitialized() && painter->IsArtworkInitialized(), 20000);
        painter->SetRenderingEnabled(false);
        painter->GetFader()->SetActive(fader);
        Viewport* viewport = painter->GetViewport();
        // At 200 %, the canvas's corner at (20, 20) of the widget; once the set-up's fits are done.
        QTRY_VERIFY_WITH_TIMEOUT(viewport->IsFitted() && viewport->GetViewportSize() == canvas.size(), 20000);
        WaitForTheSetUpsFits(painter);
        viewport->SetScale(2.0f);
        QTRY_VERIFY_WITH_TIMEOUT(viewport->GetCanvasToViewport().scaleX == 2.0f, 10000);
        const AffineTransformMapper zoomed = viewport->GetCanvasToViewport();
        viewport->Move(int(20.0f - zoomed.dx), int(20.0f - zoomed.dy), 0, 0);
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(viewport->GetCanvasToViewport().dx - 20.0f) < 1.0f, 10000);

        // Without keys every frame shows the picture kept for frame 0. Its left half is opaque red,
        // its right half transparent.
        Animation* animation = Animation::Instance();
        QImage frame(40, 20, QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::transparent);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                frame.setPixel(x, y, 0xffff0000u);
        animation->mFrameCache.Put(0, new QPixmap(QPixmap::fromImage(frame)), animation->mFrameCache.mIterations.load());
        QVERIFY(animation->GetCachedFrame());

        const AffineTransformMapper view = viewport->GetCanvasToViewport();
        const float s = animation->mFrameCache.mSampleFactor.load();
        auto at = [&](float x, float y) {
            const Coord2d<float> p = view.Map(x * s, y * s);
            return QPoint(int(p.x), int(p.y));
        };
        const QPoint red = at(10.0f, 10.0f);
        const QPoint clear = at(35.0f, 15.0f);
        const QPoint outside = at(60.0f, 10.0f);
        QVERIFY(canvas.rect().contains(red) && canvas.rect().contains(outside));
        const QColor background = viewport->GetBackgroundColor();
        QImage shown = canvas.grab().toImage();
        QCOMPARE(QColor(shown.pixel(red)), QColor(Qt::red));
        QCOMPARE(QColor(shown.pixel(outside)), background);
        // The checkerboard's squares are 10 frame pixels: it scales with the view.
        const QRgb checker = create_checker_image().pixel(35 % 20, 15 % 20);
        QCOMPARE(QColor(shown.pixel(clear)), fader ? background : QColor(checker));

        CanvasEditorHooks hooks = canvas.GetEditorHooks();
        hooks.iconMode = [] { return true; };
        canvas.SetEditorHooks(hooks);
        QImage covered(canvas.size(), QImage::Format_RGB32);
        covered.fill(Qt::blue);
        canvas.render(&covered);
        QCOMPARE(QColor(covered.pixel(red)), QColor(Qt::blue));
        hooks.iconMode = nullptr;
        canvas.SetEditorHooks(hooks);

        animation->mFrameCache.Clear();
        shown = canvas.grab().toImage();
        QVERIFY(QColor(shown.pixel(red)) != QColor(Qt::red));
        painter->GetFader()->SetActive(false);
        QVERIFY2(boxes.count.load() == 0, boxes.count.load() ? qPrintable(boxes.boxes.front().text) : "");
    }

    void guiPauseWhileTheGuiWaitsInPause()
    {
        Watchdog watchdog("a GUI pause asked while the GUI thread waits in Pause");
        MessageBoxRecorder boxes;
        {
            GLWidget canvas;
            InstallHooks(canvas);
            canvas.show();
            QVERIFY(QTest::qWaitForWindowExposed(&canvas));
            canvas.StartPeriodicUpdate();
            Painter* painter = canvas.GetPainter();
            QTRY_VERIFY_WITH_TIMEOUT(canvas.IsPainterCoreInitialized(), 20000);
            for (int i = 0; i < 20; ++i) {
                // A screen change: the painter pauses the GUI thread, which meanwhile pauses the painter.
                canvas.OnScreenResized(0);
                painter->Pause();
                painter->Resume();
                QCoreApplication::processEvents();
            }
            // A screen change while the canvas closes: its job may wait for this thread in the
            // middle of the threads' shutdown.
            canvas.OnScreenResized(0);
        }
        QVERIFY2(boxes.count.load() == 0, boxes.count.load() ? qPrintable(boxes.boxes.front().text) : "");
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
    TestGLWidget test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_glwidget.moc"
