#include "common/painter/core/painter.h"
#include "common/painter/image/gradient.h"
#include "common/painter/view/viewport.h"
#include "common/qt/app/application.h"
#include "common/qt/canvas/glwidget.h"
#include "halvane/register_program.h"
#include "support/message_box_recorder.h"
#include "support/private_settings.h"
#include "support/stand_in_main_window.h"
#include "support/watchdog.h"

#include <QPaintEvent>
#include <QResizeEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <stdexcept>
#include <thread>

// The canvas widget with the program's painter: set-up, resizes, the core set-up's fall-back and
// the pauses between the GUI and the painter thread.
class TestGLWidget : public QObject
{
    Q_OBJECT

    // The hooks the main window installs; the light field asks for the palette's gradient.
    static void InstallHooks(GLWidget& canvas)
    {
        canvas.GetPainter()->SetGuiHooks([] { return Gradient(QColor(255, 160, 40)); },
                                         [](Gradient const&) {}, [](QColor) {}, [] {});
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
        QTest::qWait(50);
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
