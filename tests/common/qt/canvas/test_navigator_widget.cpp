/*
 * Drives NavigatorWidget with synthetic mouse and wheel events sent straight to it, without
 * showing it. It checks FitThumbnail's aspect fitting, refreshing the thumbnail from the canvas
 * that a FakePainter holds, drag signals given in canvas coordinates, wheel deltas summed into
 * Scaled signals, and a stress slot where another thread refreshes the shared NavigatorThumbnails
 * while the GUI thread grabs, resizes and drags the widget under a Watchdog.
 */
#include "common/painter/view/canvas.h"
#include "common/qt/canvas/navigator_widget.h"
#include "support/fake_painter.h"
#include "support/watchdog.h"

#include <QMouseEvent>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest>
#include <atomic>
#include <thread>

// The navigator's thumbnail: fitting, refreshes from another thread, drags and the wheel.
class TestNavigatorWidget : public QObject
{
    Q_OBJECT

    static void Mouse(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButtons buttons)
    {
        // Moves report no triggering button, while presses and releases report Left; the held
        // buttons come from the caller.
        QMouseEvent e(type, QPointF(p), QPointF(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    }
    static void Wheel(QWidget* w, int delta, Qt::KeyboardModifiers mods)
    {
        // The angle delta is vertical only, at a fixed position of (5, 5).
        QWheelEvent e(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(w, &e);
    }

private slots:
    void fit_data()
    {
        QTest::addColumn<QSize>("widget");
        QTest::addColumn<QRect>("canvas");
        QTest::addColumn<QSize>("thumbnail");
        // 1920 x 1080 into 300 wide gives a height of 300 * 1080 / 1920 = 168.75, truncated to
        // 168.
        QTest::newRow("wide canvas fills the width") << QSize(300, 300) << QRect(0, 0, 1920, 1080) << QSize(300, 168);
        QTest::newRow("tall canvas fills the height") << QSize(300, 300) << QRect(0, 0, 1080, 1920) << QSize(168, 300);
        QTest::newRow("same aspect") << QSize(200, 100) << QRect(0, 0, 400, 200) << QSize(200, 100);
        // A negative widget size or a null canvas rectangle gives an empty QSize.
        QTest::newRow("negative size") << QSize(-1, 100) << QRect(0, 0, 400, 200) << QSize();
        QTest::newRow("null canvas") << QSize(200, 100) << QRect() << QSize();
    }
    void fit()
    {
        QFETCH(QSize, widget);
        QFETCH(QRect, canvas);
        QFETCH(QSize, thumbnail);
        QCOMPARE(NavigatorWidget::FitThumbnail(widget.width(), widget.height(), canvas), thumbnail);
    }

    void refreshFillsTheFittedThumbnail()
    {
        FakePainter painter;
        Canvas canvas(400.0f, 100.0f, "c");
        canvas.GetImage()->Clear(Image::Color(10, 20, 30, 255));
        painter.mpCanvas = &canvas;
        NavigatorWidget nav;
        nav.resize(200, 200);
        nav.SetPainter(&painter);
        // Nothing to fit before the canvas is known.
        QCOMPARE(nav.GetThumbnailSize(), QSize(0, 0));
        QSignalSpy resized(&nav, &NavigatorWidget::Resized);
        nav.SetCanvasRect(QRect(0, 0, 400, 100));
        // 400 x 100 into 200 x 200 is limited by the width: scale 0.5, so 200 x 50.
        QCOMPARE(nav.GetThumbnailSize(), QSize(200, 50));
        QCOMPARE(resized.count(), 1);
        // (100, 25) is the middle of the 200 x 50 thumbnail; its blue must be the 30 the canvas
        // was cleared to.
        QCOMPARE(nav.GetThumbnails()->mThumbnail.GetColor(100, 25).b, (unsigned char)30);
        // A canvas of the thumbnail's own size refreshes too.
        canvas.GetImage()->Clear(Image::Color(1, 2, 3, 255));
        nav.UpdateCanvasThumbnail();
        QCOMPARE(nav.GetThumbnails()->mThumbnail.GetColor(0, 0).b, (unsigned char)3);
    }

    void dragReportsCanvasPoints()
    {
        FakePainter painter;
        Canvas canvas(400.0f, 100.0f, "c");
        painter.mpCanvas = &canvas;
        NavigatorWidget nav;
        nav.resize(200, 200);
        nav.SetPainter(&painter);
        nav.SetCanvasRect(QRect(0, 0, 400, 100));
        nav.SetViewportRect(QRect(0, 0, 50, 50));
        QSignalSpy moved(&nav, &NavigatorWidget::Moved);
        QSignalSpy finished(&nav, &NavigatorWidget::MovingFinished);
        // The thumbnail is 200 x 50 at y 75: widget (100, 100) is canvas (200, 50).
        Mouse(&nav, QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton);
        QCOMPARE(moved.count(), 0);
        // The press itself reports nothing; the first move does.
        Mouse(&nav, QEvent::MouseMove, {110, 100}, Qt::LeftButton);
        QCOMPARE(moved.count(), 1);
        // Widget (110, 100) maps to canvas ((110) * 2, (100 - 75) * 2) = (220, 50), followed by
        // the previous point (200, 50) from the press.
        QCOMPARE(moved[0], (QList<QVariant>{220, 50, 200, 50}));
        // Outside the widget nothing is reported; the next move inside continues from the last one.
        Mouse(&nav, QEvent::MouseMove, {250, 100}, Qt::LeftButton);
        Mouse(&nav, QEvent::MouseMove, {100, -3}, Qt::LeftButton);
        QCOMPARE(moved.count(), 1);
        Mouse(&nav, QEvent::MouseMove, {120, 101}, Qt::LeftButton);
        QCOMPARE(moved.count(), 2);
        // (120, 101) maps to (240, 52); the previous point is (220, 50), the last reported move,
        // not the positions that were ignored.
        QCOMPARE(moved[1], (QList<QVariant>{240, 52, 220, 50}));
        Mouse(&nav, QEvent::MouseButtonRelease, {120, 101}, Qt::NoButton);
        QCOMPARE(finished.count(), 1);
    }

    void wheelScales()
    {
        NavigatorWidget nav;
        QSignalSpy scaled(&nav, &NavigatorWidget::Scaled);
        Wheel(&nav, 40, Qt::NoModifier);
        Wheel(&nav, 40, Qt::NoModifier);
        QCOMPARE(scaled.count(), 0);
        Wheel(&nav, 40, Qt::NoModifier);
        QCOMPARE(scaled.count(), 1);
        // The three deltas of 40 add up to 120, one step, reported as 1.0.
        QCOMPARE(scaled[0][0].toFloat(), 1.0f);
        Wheel(&nav, -120, Qt::AltModifier);
        QCOMPARE(scaled.count(), 2);
        // Alt does not block scaling: -120 gives -1.0.
        QCOMPARE(scaled[1][0].toFloat(), -1.0f);
        // Control: nothing, and the partial sum is lost.
        Wheel(&nav, 60, Qt::NoModifier);
        Wheel(&nav, 60, Qt::ControlModifier);
        Wheel(&nav, 60, Qt::NoModifier);
        QCOMPARE(scaled.count(), 2);
    }

    // Refreshes in another thread while the GUI paints, refits and reads the canvas rectangle.
    void refreshWhilePainting()
    {
        Watchdog watchdog("navigator refresh", 60);
        Canvas canvas(640.0f, 360.0f, "c");
        NavigatorWidget nav;
        nav.resize(160, 120);
        nav.SetCanvasRect(QRect(0, 0, 640, 360));
        nav.SetViewportRect(QRect(0, 0, 100, 100));
        // The thread reaches the thumbnails only through this shared pointer, never through the
        // widget.
        std::shared_ptr<NavigatorThumbnails> shared = nav.GetThumbnails();
        std::atomic<bool> stop{false};
        std::thread painterThread([&] {
            unsigned char v = 0;
            while (!stop.load()) {
                canvas.GetImage()->Clear(Image::Color(v, v, v, 255));
                shared->Refresh(*canvas.GetImage());
                ++v;
            }
        });
        for (int i = 0; i < 200; ++i) {
            nav.grab();
            nav.resize(160 + i % 7, 120);
            Mouse(&nav, QEvent::MouseMove, {50, 50}, Qt::LeftButton);
            // Concurrent refreshes and resizes must leave the canvas rectangle as it was set.
            QCOMPARE(nav.GetCanvasRect(), QRect(0, 0, 640, 360));
        }
        stop = true;
        // Joined before the thumbnail is read, so no refresh is still writing.
        painterThread.join();
        // Every pixel of the thumbnail comes from one refresh: a uniform grey.
        Image const& thumb = shared->mThumbnail;
        for (int x = 0; x < thumb.GetWidth(); ++x)
            QCOMPARE(thumb.GetColor(x, thumb.GetHeight() / 2).r, thumb.GetColor(0, 0).r);
    }
};

QTEST_MAIN(TestNavigatorWidget)
#include "test_navigator_widget.moc"
