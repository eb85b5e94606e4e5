/*
 * Tests TiltView, a dial that sets the tilt of a Fluid reached through the painter. WetPainter
 * hands out a chosen Fluid, and ActionTilt::ReadTilt and WriteTilt read and set that tilt
 * directly. The tests check the dial's centre and radius for a given size, and the tilt a drag
 * gives for the pointer's offset from the centre. They also check that press to release makes one
 * undo step in the painter's action list, that a change from another thread brings a repaint, and
 * that deleted dials receive nothing from later changes.
 */
#include "common/painter/actions/actions.h"
#include "common/painter/fluid/fluid.h"
#include "common/painter/wetbrush/action_tilt.h"
#include "common/qt/widgets/tilt_view.h"
#include "support/fake_painter.h"
#include "support/worker_thread.h"

#include <QApplication>
#include <QMouseEvent>
#include <QtTest>
#include <cmath>

namespace {
// GetFluid returns mpFluid, which is null until a test sets it before SetPainter.
struct WetPainter : FakePainter
{
    Fluid* mpFluid = nullptr;
    Fluid* GetFluid() override { return mpFluid; }
};

// Counts paint events, so that a test can see a repaint happen.
class CountingTiltView : public TiltView
{
public:
    using TiltView::TiltView;
    int mPaints = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ++mPaints;
        TiltView::paintEvent(event);
    }
};

void send(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(p), w->mapToGlobal(p), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void tilt(Fluid& fluid, float& x, float& y)
{
    ActionTilt::ReadTilt(&fluid, x, y);
}
} // namespace

class TestTiltView : public QObject
{
    Q_OBJECT
private slots:
    void geometry_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<QPoint>("centre");
        QTest::addColumn<float>("radius");
        // The rows fit centre ((w - 1) / 2, (h - 1) / 2) and radius min(w, h) / 2 - 5 in whole
        // numbers. For example, 100 x 80 gives (49, 39) and 40 - 5 = 35, and 10 x 30 leaves radius
        // 0.
        QTest::newRow("100 x 100") << 100 << 100 << QPoint(49, 49) << 45.0f;
        QTest::newRow("100 x 80") << 100 << 80 << QPoint(49, 39) << 35.0f;
        QTest::newRow("tiny") << 10 << 30 << QPoint(4, 14) << 0.0f;
    }
    void geometry()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(QPoint, centre);
        QFETCH(float, radius);
        TiltView v(nullptr);
        v.resize(w, h);
        QCOMPARE(v.Centre(), centre);
        QCOMPARE(v.Radius(), radius);
    }

    void drag_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<float>("tx");
        QTest::addColumn<float>("ty");
        float const half = float(double(22.0f / 45.0f) * double(0.005f));
        float const diag = float(0.005 / std::sqrt(2.0));
        // At the rim, 45 px right of the centre of a 100 x 100 dial, the tilt is 0.005. An offset
        // of 22 px gives 22 / 45 of that, and 1 px falls in the dead zone and gives 0.
        QTest::newRow("to the rim") << 100 << 100 << QPoint(94, 49) << int(Qt::LeftButton) << 0.005f << 0.0f;
        QTest::newRow("half way") << 100 << 100 << QPoint(71, 49) << int(Qt::LeftButton) << half << 0.0f;
        QTest::newRow("dead zone") << 100 << 100 << QPoint(50, 49) << int(Qt::LeftButton) << 0.0f << 0.0f;
        QTest::newRow("centre") << 100 << 100 << QPoint(49, 49) << int(Qt::LeftButton) << 0.0f << 0.0f;
        // Past the rim the tilt keeps magnitude 0.005, split at 45 degrees as 0.005 / sqrt(2) on
        // each axis. Pointing 35 px up on a 100 x 80 dial gives -0.005 in y.
        QTest::newRow("outside at 45 degrees") << 100 << 100 << QPoint(149, 149) << int(Qt::LeftButton) << diag << diag;
        QTest::newRow("up") << 100 << 80 << QPoint(49, 4) << int(Qt::LeftButton) << 0.0f << -0.005f;
        QTest::newRow("100 x 80 half") << 100 << 80 << QPoint(49 + 14, 39) << int(Qt::LeftButton)
                                       << float(double(14.0f / 35.0f) * double(0.005f)) << 0.0f;
        // A move with no button held, or with both left and right held, leaves the tilt at 0.
        QTest::newRow("no button") << 100 << 100 << QPoint(94, 49) << 0 << 0.0f << 0.0f;
        QTest::newRow("left and right") << 100 << 100 << QPoint(94, 49) << int(Qt::LeftButton | Qt::RightButton)
                                        << 0.0f << 0.0f;
    }
    void drag()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(QPoint, to);
        QFETCH(int, buttons);
        QFETCH(float, tx);
        QFETCH(float, ty);
        Fluid fluid;
        WetPainter painter;
        painter.mpFluid = &fluid;
        TiltView v(nullptr);
        v.resize(w, h);
        v.SetPainter(&painter);
        send(&v, QEvent::MouseMove, to, Qt::NoButton, Qt::MouseButtons(buttons));
        float x, y;
        tilt(fluid, x, y);
        // Adding 1 to both sides turns the fuzzy relative comparison into an absolute one near
        // zero, where many of the expected values lie.
        QCOMPARE(x + 1.0f, tx + 1.0f);
        QCOMPARE(y + 1.0f, ty + 1.0f);
    }

    // Press to release is one undo step, also for a click or a right button.
    void gestureUndoRedo()
    {
        Fluid fluid;
        WetPainter painter;
        painter.mpFluid = &fluid;
        TiltView v(nullptr);
        v.resize(100, 100);
        v.SetPainter(&painter);
        ActionTilt::WriteTilt(&fluid, 0.001f, 0.0f);
        send(&v, QEvent::MouseButtonPress, QPoint(49, 49), Qt::LeftButton, Qt::LeftButton);
        // 18 px below the centre at radius 45 gives y = 18 / 45 × 0.005 = 0.002. x goes from 0.001
        // to 0, because the pointer is level with the centre.
        send(&v, QEvent::MouseMove, QPoint(49, 67), Qt::NoButton, Qt::LeftButton);
        send(&v, QEvent::MouseButtonRelease, QPoint(49, 67), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(painter.mActions.GetCount(), 1);
        float x, y;
        tilt(fluid, x, y);
        QCOMPARE(y, 0.002f);
        painter.mActions.Undo();
        tilt(fluid, x, y);
        QCOMPARE(x, 0.001f);
        QCOMPARE(y, 0.0f);
        painter.mActions.Redo();
        tilt(fluid, x, y);
        QCOMPARE(x, 0.0f);
        QCOMPARE(y, 0.002f);
        // A right-button click with no move still adds an undo step. ResetTilt below zeroes the
        // tilt without adding one.
        send(&v, QEvent::MouseButtonPress, QPoint(10, 10), Qt::RightButton, Qt::RightButton);
        send(&v, QEvent::MouseButtonRelease, QPoint(10, 10), Qt::RightButton, Qt::NoButton);
        QCOMPARE(painter.mActions.GetCount(), 2);
        v.ResetTilt();
        tilt(fluid, x, y);
        QCOMPARE(x, 0.0f);
        QCOMPARE(painter.mActions.GetCount(), 2);
    }

    // A change made in another thread (the painter's) reaches the dial as a repaint.
    void repaintsAfterChangeInOtherThread()
    {
        Fluid fluid;
        WetPainter painter;
        painter.mpFluid = &fluid;
        CountingTiltView v(nullptr);
        v.resize(100, 100);
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        v.SetPainter(&painter);
        // Waits for the first paint after SetPainter, so that the count taken next can only rise
        // through the change.
        QTRY_VERIFY(v.mPaints > 0);
        int const before = v.mPaints;
        WorkerThread worker;
        QSemaphore done;
        exec_in_thread(
            &worker.thread,
            [&] {
                ActionTilt::WriteTilt(&fluid, 0.003f, 0.001f);
                done.release();
            },
            false, "tilt");
        // Once acquire returns, the write has happened. QTRY_VERIFY then runs the event loop until
        // the repaint reaches the GUI thread.
        done.acquire();
        QTRY_VERIFY(v.mPaints > before);
    }

    // The dial goes before the simulation's parameters: later changes, in this thread or in
    // another, must not reach it.
    void dialGoneBeforeParameters()
    {
        Fluid fluid;
        WetPainter painter;
        painter.mpFluid = &fluid;
        WorkerThread worker;
        // Each dial binds to the painter and is deleted again before any tilt change is made.
        for (int i = 0; i < 3; ++i) {
            auto* v = new TiltView(nullptr);
            v->resize(100, 100);
            v->SetPainter(&painter);
            delete v;
        }
        ActionTilt::WriteTilt(&fluid, 0.002f, 0.002f);
        QSemaphore done;
        exec_in_thread(
            &worker.thread,
            [&] {
                ActionTilt::WriteTilt(&fluid, -0.002f, 0.001f);
                done.release();
            },
            false, "tilt");
        done.acquire();
        // Delivers any notifications posted by the two writes, with no dial left to receive them.
        // The worker's write is the one read back.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        float x, y;
        tilt(fluid, x, y);
        QCOMPARE(x, -0.002f);
    }
};

QTEST_MAIN(TestTiltView)
#include "test_tilt_view.moc"
