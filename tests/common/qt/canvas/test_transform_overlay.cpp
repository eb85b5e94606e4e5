#include "common/qt/canvas/transform_behaviour.h"
#include "common/qt/canvas/transform_overlay.h"

#include <QMouseEvent>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest>

// Content of 100 x 50 whose box and the edit's end are recorded.
class TestBehaviour : public TransformBehaviour
{
public:
    // The counters belong to the caller, here the Fixture, and must outlive this behaviour.
    TestBehaviour(float w, float h, int* confirms, int* cancels)
        : mW(w)
        , mH(h)
        , mpConfirms(confirms)
        , mpCancels(cancels)
    {}
    float GetWidth() override { return mW; }
    float GetHeight() override { return mH; }
    // The box includes its last pixel, so a 100 x 50 content gives (0, 0, 99, 49).
    BoundingBox<int> GetBoundingBox() override { return BoundingBox<int>(0, 0, int(mW) - 1, int(mH) - 1); }
    void Confirm(AffineTransformMapper const&) override { ++*mpConfirms; }
    void Cancel() override { ++*mpCancels; }

private:
    float mW, mH;
    int* mpConfirms;
    int* mpCancels;
};

// A canvas stand-in that counts the input it gets.
class HostWidget : public QWidget
{
public:
    // Bumped by each of the four handlers below, so it stays 0 as long as these events are held
    // back from the canvas.
    int mInput = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++mInput; }
    void mouseMoveEvent(QMouseEvent*) override { ++mInput; }
    void wheelEvent(QWheelEvent*) override { ++mInput; }
    void keyPressEvent(QKeyEvent*) override { ++mInput; }
};

// The transform overlay over a canvas: hits, drags, gestures, OK and Cancel, and its event filter.
class TestTransformOverlay : public QObject
{
    Q_OBJECT

    struct Fixture
    {
        HostWidget canvas;
        TransformOverlay* overlay;
        int confirms = 0;
        int cancels = 0;
        // The overlay is created with the canvas as its parent, and the two mappers are opposite
        // shifts of 100 in x and y, so a 100 x 50 content spans overlay (100, 100) to (200, 150).
        explicit Fixture(float w = 100, float h = 50)
        {
            canvas.resize(400, 300);
            overlay = new TransformOverlay(&canvas);
            // The content's corner sits at overlay pixel (100, 100).
            AffineTransformMapper toWidget;
            toWidget.dx = 100;
            toWidget.dy = 100;
            AffineTransformMapper toCanvas;
            toCanvas.dx = -100;
            toCanvas.dy = -100;
            canvas.show();
            overlay->Start(new TestBehaviour(w, h, &confirms, &cancels), toWidget, toCanvas);
        }
        void Mouse(QEvent::Type type, QPoint p, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = {})
        {
            // Moves carry no single button, presses and releases report the left one, local and
            // window positions are the same point, and sendEvent hands the event to the overlay at
            // once.
            QMouseEvent e(type, QPointF(p), QPointF(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, mods);
            QCoreApplication::sendEvent(overlay, &e);
        }
        // No release follows, so the hit stays active and later moves keep dragging; the modifiers
        // go only on the move.
        void DragFromTo(QPoint from, QPoint to, Qt::KeyboardModifiers mods = {})
        {
            Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
            Mouse(QEvent::MouseMove, to, Qt::LeftButton, mods);
        }
    };

private slots:
    // Kinds as seen here: 1 for the top-left and bottom-right corners, 2 for the other two, 3 for
    // the left and right middles, 4 for the top and bottom middles, 5 for rotating, 6 for moving.
    // Pivots are in content coordinates: the opposite corner or edge middle for a handle, the
    // centre (50, 25) for a rotation, and the pressed point for a move, e.g. (130, 120) minus
    // (100, 100) gives (30, 20).
    void hitOrder_data()
    {
        QTest::addColumn<float>("w");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QPointF>("pivot");
        QTest::newRow("top-left") << 100.f << QPoint(100, 100) << 1 << QPointF(100, 50);
        QTest::newRow("top-right") << 100.f << QPoint(200, 100) << 2 << QPointF(0, 50);
        QTest::newRow("bottom-left") << 100.f << QPoint(100, 150) << 2 << QPointF(100, 0);
        QTest::newRow("bottom-right") << 100.f << QPoint(200, 150) << 1 << QPointF(0, 0);
        QTest::newRow("top middle") << 100.f << QPoint(150, 100) << 4 << QPointF(50, 50);
        QTest::newRow("bottom middle") << 100.f << QPoint(150, 150) << 4 << QPointF(50, 0);
        QTest::newRow("left middle") << 100.f << QPoint(100, 125) << 3 << QPointF(100, 25);
        QTest::newRow("right middle") << 100.f << QPoint(200, 125) << 3 << QPointF(0, 25);
        // The corner handle reaches 14 px but not 15; past that the border rotates about the
        // centre.
        QTest::newRow("14 px from a corner") << 100.f << QPoint(114, 100) << 1 << QPointF(100, 50);
        QTest::newRow("15 px: on the border, rotates") << 100.f << QPoint(115, 100) << 5 << QPointF(50, 25);
        QTest::newRow("inside moves") << 100.f << QPoint(130, 120) << 6 << QPointF(30, 20);
        QTest::newRow("outside rotates") << 100.f << QPoint(300, 290) << 5 << QPointF(50, 25);
        // A tiny content: the first handle in the order wins.
        QTest::newRow("tiny") << 10.f << QPoint(106, 106) << 1 << QPointF(10, 50);
    }
    void hitOrder()
    {
        QFETCH(float, w);
        QFETCH(QPoint, point);
        QFETCH(int, kind);
        QFETCH(QPointF, pivot);
        Fixture f(w, w == 10.f ? 50.f : 50.f);
        f.Mouse(QEvent::MouseButtonPress, point, Qt::LeftButton);
        QCOMPARE(f.overlay->GetHit().mKind, kind);
        QCOMPARE(f.overlay->GetHit().mPivotX, float(pivot.x()));
        QCOMPARE(f.overlay->GetHit().mPivotY, float(pivot.y()));
    }

    // Dragging the bottom-right corner from (200, 150) to (300, 175) about the pivot at overlay
    // (100, 100) stretches the offsets from (100, 50) to (200, 75), ratios 2 and 1.5; with Shift
    // both axes take the smaller, 1.5.
    void cornerScalesAndShiftTakesTheSmallerRatio_data()
    {
        QTest::addColumn<bool>("shift");
        QTest::addColumn<float>("sx");
        QTest::addColumn<float>("sy");
        QTest::newRow("free") << false << 2.0f << 1.5f;
        QTest::newRow("shift") << true << 1.5f << 1.5f;
    }
    void cornerScalesAndShiftTakesTheSmallerRatio()
    {
        QFETCH(bool, shift);
        QFETCH(float, sx);
        QFETCH(float, sy);
        Fixture f;
        f.DragFromTo({200, 150}, {300, 175}, shift ? Qt::ShiftModifier : Qt::NoModifier);
        QCOMPARE(f.overlay->GetTransform().mScaleX, sx);
        QCOMPARE(f.overlay->GetTransform().mScaleY, sy);
        // The pivot corner stays.
        float x = -1, y = -1;
        // Content (0, 0) is the pivot, so it must map to itself whatever the scale.
        f.overlay->GetTransform().MapPoint(0, 0, &x, &y);
        QCOMPARE(x, 0.0f);
        QCOMPARE(y, 0.0f);
    }

    // The right-middle handle pivots on overlay x = 100; dragging to x = 50 gives a ratio of -50 /
    // 100, read as flip -1 with scale 0.5, going further left must not flip again, and returning
    // to x = 200 restores flip 1 and scale 1.
    void mirrorsPastThePivotAndBack()
    {
        Fixture f;
        f.DragFromTo({200, 125}, {50, 125});
        QCOMPARE(f.overlay->GetTransform().mFlipX, -1.0f);
        QCOMPARE(f.overlay->GetTransform().mScaleX, 0.5f);
        f.Mouse(QEvent::MouseMove, {40, 125}, Qt::LeftButton);
        QCOMPARE(f.overlay->GetTransform().mFlipX, -1.0f); // once only
        f.Mouse(QEvent::MouseMove, {200, 125}, Qt::LeftButton);
        QCOMPARE(f.overlay->GetTransform().mFlipX, 1.0f);
        QCOMPARE(f.overlay->GetTransform().mScaleX, 1.0f);
    }

    // Dragging the right middle onto the pivot's x gives a ratio of 0, held at 0.01; to x = 100000
    // it gives (100000 - 100) / 100 = 999, held at 100.
    void ratioClamped_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<float>("scale");
        QTest::newRow("on the pivot line") << 100 << 0.01f;
        QTest::newRow("far out") << 100000 << 100.0f;
    }
    void ratioClamped()
    {
        QFETCH(int, x);
        QFETCH(float, scale);
        Fixture f;
        f.DragFromTo({200, 125}, {x, 125});
        QCOMPARE(f.overlay->GetTransform().mScaleX, scale);
    }

    // Move offsets count from the press, not from the previous move: (145, 127) minus (130, 120)
    // is (15, 7). Releasing clears the hit to kind 0.
    void moveAndRotate()
    {
        Fixture f;
        f.DragFromTo({130, 120}, {140, 125});
        f.Mouse(QEvent::MouseMove, {145, 127}, Qt::LeftButton);
        QCOMPARE(f.overlay->GetTransform().mOffsetX, 15.0f);
        QCOMPARE(f.overlay->GetTransform().mOffsetY, 7.0f);
        f.Mouse(QEvent::MouseButtonRelease, {145, 127}, Qt::NoButton);
        QCOMPARE(f.overlay->GetHit().mKind, 0);
    }

    // While a gesture runs, GetTransform stays the identity and a mouse drag gets no hit; after
    // ApplyGesture with the end flag the 10 px shift is in the transform, CurrentTransform agrees,
    // and a later 5 px move drag adds to it for 15.
    void gestureBlocksTheMouseUntilItEnds()
    {
        Fixture f;
        const QLineF start(150, 200, 250, 200);
        const QLineF moved = start.translated(10, 0);
        f.overlay->ApplyGesture(start, moved, false);
        QVERIFY(f.overlay->IsGestureActive());
        QCOMPARE(f.overlay->GetTransform(), Transform2D());
        f.DragFromTo({130, 120}, {160, 120});
        QCOMPARE(f.overlay->GetHit().mKind, 0);
        QCOMPARE(f.overlay->GetTransform(), Transform2D());
        f.overlay->ApplyGesture(start, moved, true);
        QVERIFY(!f.overlay->IsGestureActive());
        QCOMPARE(f.overlay->GetTransform().mOffsetX, 10.0f);
        QCOMPARE(f.overlay->CurrentTransform(), f.overlay->GetTransform());
        f.DragFromTo({140, 120}, {145, 120});
        QCOMPARE(f.overlay->GetHit().mKind, 6);
        QCOMPARE(f.overlay->GetTransform().mOffsetX, 15.0f);
    }

    // Return confirms through both the behaviour and the Confirmed signal and hides the overlay;
    // Start then reopens it with a new behaviour and default mappers so that Escape can cancel the
    // same way.
    void returnConfirmsEscapeCancels()
    {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowActive(&f.canvas) || true);
        QSignalSpy confirmed(f.overlay, &TransformOverlay::Confirmed);
        QSignalSpy canceled(f.overlay, &TransformOverlay::Canceled);
        f.canvas.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.canvas));
        QTest::keyClick(f.overlay, Qt::Key_Return);
        QCOMPARE(confirmed.count(), 1);
        QCOMPARE(f.confirms, 1);
        QVERIFY(f.overlay->isHidden());
        // The new behaviour shares the fixture's counters, so the cancel count below comes from
        // it.
        f.overlay->Start(new TestBehaviour(10, 10, &f.confirms, &f.cancels), {}, {});
        QTest::keyClick(f.overlay, Qt::Key_Escape);
        QCOMPARE(canceled.count(), 1);
        QCOMPARE(f.cancels, 1);
        QVERIFY(f.overlay->isHidden());
    }

    void followsTheCanvasSize()
    {
        Fixture f;
        f.canvas.resize(333, 222);
        QCOMPARE(f.overlay->size(), QSize(333, 222));
    }

    // While the overlay is shown, a wheel, a press and a key press sent to the canvas reach none
    // of its handlers; after HideOverlay all three get through.
    void filterTakesCanvasInputOnlyWhileShown()
    {
        Fixture f;
        QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
        for (QEvent* e : std::initializer_list<QEvent*>{&wheel, &press, &key})
            QCoreApplication::sendEvent(&f.canvas, e);
        QCOMPARE(f.canvas.mInput, 0);
        f.overlay->HideOverlay();
        for (QEvent* e : std::initializer_list<QEvent*>{&wheel, &press, &key})
            QCoreApplication::sendEvent(&f.canvas, e);
        QCOMPARE(f.canvas.mInput, 3);
    }
};

QTEST_MAIN(TestTransformOverlay)
#include "test_transform_overlay.moc"
