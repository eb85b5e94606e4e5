/*
 * Exercises the two-finger transform gesture and its recognizer, first by feeding touch events
 * straight to recognize and then through Qt's own gesture delivery. The recognizer keeps on the
 * gesture object a start line from the first two-finger update and a current line that is the mean
 * of the latest samples in an eight-sample window. On a lifted finger or an early end it clears
 * the samples and waits for a new start. initTestCase registers the gesture type before any test
 * runs, and all the tests share it.
 */
#include "common/qt/canvas/two_finger_transform_gesture.h"
#include "common/qt/canvas/two_finger_transform_gesture_recognizer.h"

#include <QGestureEvent>
#include <QTouchDevice>
#include <QTouchEvent>
#include <QWidget>
#include <QtTest>
#include <memory>

namespace
{
QTouchDevice* touch_device()
{
    // Created once on first use and shared by every event of every test.
    static QTouchDevice* device = QTest::createTouchDevice(QTouchDevice::TouchScreen);
    return device;
}

// A touch event with the given finger positions.
std::unique_ptr<QTouchEvent> touch(QEvent::Type type, QList<QPointF> const& fingers)
{
    QList<QTouchEvent::TouchPoint> points;
    for (int i = 0; i < fingers.size(); ++i) {
        // Each finger's id is its index, so the first two listed are fingers 0 and 1.
        QTouchEvent::TouchPoint p(i);
        p.setPos(fingers[i]);
        p.setState(type == QEvent::TouchBegin ? Qt::TouchPointPressed
                   : type == QEvent::TouchEnd ? Qt::TouchPointReleased
                                              : Qt::TouchPointMoved);
        points.append(p);
    }
    return std::make_unique<QTouchEvent>(type, touch_device(), Qt::NoModifier, Qt::TouchPointStates(),
                                         points);
}

bool near(QLineF const& a, QLineF const& b)
{
    // Window means are floating-point, so the four coordinates are compared within 1e-9 rather
    // than exactly.
    return qAbs(a.x1() - b.x1()) < 1e-9 && qAbs(a.y1() - b.y1()) < 1e-9 && qAbs(a.x2() - b.x2()) < 1e-9 &&
           qAbs(a.y2() - b.y2()) < 1e-9;
}

// Drives one gesture object through the recognizer directly.
struct Driver
{
    // Members are built in declaration order, so the widget and recognizer exist before create
    // runs on them; the gesture, declared last, is destroyed first.
    Driver()
        : gesture(static_cast<TwoFingerTransformGesture*>(recognizer.create(&widget)))
    {}
    // Calls recognize directly, so no gesture manager ever changes the gesture's state.
    QGestureRecognizer::Result Send(QEvent::Type type, QList<QPointF> const& fingers)
    {
        auto e = touch(type, fingers);
        return recognizer.recognize(gesture.get(), &widget, e.get());
    }

    QWidget widget;
    TwoFingerTransformGestureRecognizer recognizer;
    std::unique_ptr<TwoFingerTransformGesture> gesture;
};

// Records the gestures Qt delivers.
class GestureWidget : public QWidget
{
public:
    struct Seen
    {
        Qt::GestureState state;
        QLineF start;
        QLineF current;
        bool startPending;
    };

    // Records each delivery of the registered gesture and accepts it; touch events are accepted
    // too, since Qt sends the rest of a touch sequence only to a widget that accepted its
    // TouchBegin.
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::Gesture) {
            auto* ge = static_cast<QGestureEvent*>(e);
            if (auto* g = static_cast<TwoFingerTransformGesture*>(
                    ge->gesture(TwoFingerTransformGestureRecognizer::GetGestureType()))) {
                seen.push_back({g->state(), g->mStartLine, g->mCurrentLine, g->mStartPending});
                ge->accept(g);
            }
            return true;
        }
        if (e->type() == QEvent::TouchBegin || e->type() == QEvent::TouchUpdate ||
            e->type() == QEvent::TouchEnd) {
            e->accept();
            return true;
        }
        return QWidget::event(e);
    }

    QVector<Seen> seen;
};
} // namespace

class TestTwoFingerTransformGesture : public QObject
{
    Q_OBJECT
private slots:
    // Before registering, the type reads as Qt::CustomGesture; Register returns a new id above it,
    // which GetGestureType then reports.
    void initTestCase()
    {
        QCOMPARE(TwoFingerTransformGestureRecognizer::GetGestureType(), Qt::CustomGesture);
        const Qt::GestureType type = TwoFingerTransformGestureRecognizer::Register();
        QVERIFY(type > Qt::CustomGesture);
        QCOMPARE(TwoFingerTransformGestureRecognizer::GetGestureType(), type);
    }

    // A new gesture turns on touch events for its widget and waits for a start, with an empty
    // start line, a window of 8 and no samples.
    void createdIdle()
    {
        Driver d;
        QVERIFY(d.widget.testAttribute(Qt::WA_AcceptTouchEvents));
        QVERIFY(d.gesture->mStartPending);
        QVERIFY(d.gesture->mStartLine.isNull());
        QCOMPARE(d.gesture->GetWindowSize(), 8);
        QCOMPARE(d.gesture->GetSampleCount1(), 0);
    }

    void startThenRunning()
    {
        Driver d;
        QCOMPARE(d.Send(QEvent::TouchBegin, {{10, 10}}), QGestureRecognizer::Ignore);
        // The first two-finger update takes the raw positions as the start line.
        QCOMPARE(d.Send(QEvent::TouchUpdate, {{10, 10}, {50, 10}}), QGestureRecognizer::MayBeGesture);
        QVERIFY(!d.gesture->mStartPending);
        QCOMPARE(d.gesture->mStartLine, QLineF(10, 10, 50, 10));
        QVERIFY(d.gesture->mCurrentLine.isNull());
        // Further updates trigger, with the window's mean.
        QCOMPARE(d.Send(QEvent::TouchUpdate, {{20, 10}, {50, 30}}), QGestureRecognizer::TriggerGesture);
        QVERIFY(near(d.gesture->mCurrentLine, QLineF(15, 10, 50, 20)));
        QCOMPARE(d.gesture->mStartLine, QLineF(10, 10, 50, 10));
    }

    void eightSampleWindow()
    {
        Driver d;
        d.Send(QEvent::TouchBegin, {{0, 0}});
        d.Send(QEvent::TouchUpdate, {{0, 0}, {100, 0}});
        for (int i = 0; i < 20; ++i)
            d.Send(QEvent::TouchUpdate, {{0, 0}, {100, 0}});
        // Twenty-one identical samples fill the window to its cap of 8 and no further.
        QCOMPARE(d.gesture->GetSampleCount1(), 8);
        QVERIFY(near(d.gesture->mCurrentLine, QLineF(0, 0, 100, 0)));
        // A jump of the first finger by 80 moves the line by 80 / 8 per update until the window holds
        // only new samples.
        for (int i = 1; i <= 8; ++i) {
            d.Send(QEvent::TouchUpdate, {{80, 0}, {100, 0}});
            QVERIFY2(qAbs(d.gesture->mCurrentLine.x1() - 10.0 * i) < 1e-9,
                     qPrintable(QString::number(d.gesture->mCurrentLine.x1())));
        }
        // Once the window holds only new samples, a further identical update keeps the line at 80.
        d.Send(QEvent::TouchUpdate, {{80, 0}, {100, 0}});
        QCOMPARE(d.gesture->mCurrentLine.x1(), 80.0);
    }

    // Both drivers get the same first two fingers, one with an extra finger placed differently
    // each time; equal lines show that fingers past the second enter neither the start nor the
    // mean.
    void thirdFingerIsIgnored()
    {
        Driver a, b;
        for (Driver* d : {&a, &b})
            d->Send(QEvent::TouchBegin, {{0, 0}});
        a.Send(QEvent::TouchUpdate, {{1, 2}, {30, 4}});
        b.Send(QEvent::TouchUpdate, {{1, 2}, {30, 4}, {99, 99}});
        a.Send(QEvent::TouchUpdate, {{5, 6}, {40, 8}});
        b.Send(QEvent::TouchUpdate, {{5, 6}, {40, 8}, {-50, 7}});
        QCOMPARE(a.gesture->mStartLine, b.gesture->mStartLine);
        QCOMPARE(a.gesture->mCurrentLine, b.gesture->mCurrentLine);
    }

    void liftingOneFingerCancels()
    {
        Driver d;
        d.Send(QEvent::TouchBegin, {{0, 0}});
        d.Send(QEvent::TouchUpdate, {{0, 0}, {10, 0}});
        d.Send(QEvent::TouchUpdate, {{2, 0}, {10, 4}});
        // A single finger during a gesture cancels it and clears the start, the current line and
        // the samples.
        QCOMPARE(d.Send(QEvent::TouchUpdate, {{2, 0}}), QGestureRecognizer::CancelGesture);
        QVERIFY(d.gesture->mStartPending);
        QCOMPARE(d.gesture->mStartLine, QLineF());
        QCOMPARE(d.gesture->mCurrentLine, QLineF());
        QCOMPARE(d.gesture->GetSampleCount2(), 0);
        // It starts afresh from the next two-finger update.
        QCOMPARE(d.Send(QEvent::TouchUpdate, {{7, 7}, {9, 9}}), QGestureRecognizer::MayBeGesture);
        QCOMPARE(d.gesture->mStartLine, QLineF(7, 7, 9, 9));
    }

    void endWithoutAGestureCancels()
    {
        Driver d;
        d.Send(QEvent::TouchBegin, {{0, 0}});
        d.Send(QEvent::TouchUpdate, {{0, 0}, {10, 0}});
        d.Send(QEvent::TouchUpdate, {{0, 0}, {20, 0}});
        const QLineF current = d.gesture->mCurrentLine;
        // Qt never started this gesture object, so its state is still NoGesture.
        QCOMPARE(d.Send(QEvent::TouchEnd, {{0, 0}, {20, 0}}), QGestureRecognizer::CancelGesture);
        // The start is pending again and the samples are cleared, but unlike a cancel by lifting
        // one finger, the current line is kept.
        QVERIFY(d.gesture->mStartPending);
        QCOMPARE(d.gesture->mCurrentLine, current); // the lines stay
        QCOMPARE(d.gesture->GetSampleCount1(), 0);
        QEvent other(QEvent::MouseMove);
        QCOMPARE(d.recognizer.recognize(d.gesture.get(), &d.widget, &other), QGestureRecognizer::Ignore);
    }

    // The whole way through Qt: the widget sees the gesture start from the fingers' first positions,
    // and a last event with the start pending and the final lines when the fingers lift. (Qt hands
    // each touch event of a widget to the recognizer more than once, so the exact means depend on Qt.)
    void deliveredByQt()
    {
        // Touch events must be enabled and the type grabbed for Qt to deliver this gesture here.
        GestureWidget widget;
        widget.setAttribute(Qt::WA_AcceptTouchEvents);
        widget.grabGesture(TwoFingerTransformGestureRecognizer::GetGestureType());
        widget.resize(200, 200);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));

        // Each QTest touch sequence is sent when its temporary ends; this one presses both fingers
        // and the next repeats their places, giving the press positions as the start line.
        QTest::touchEvent(&widget, touch_device())
            .press(0, QPoint(20, 20), &widget)
            .press(1, QPoint(120, 20), &widget);
        QTest::touchEvent(&widget, touch_device())
            .move(0, QPoint(20, 20), &widget)
            .move(1, QPoint(120, 20), &widget);
        QTest::touchEvent(&widget, touch_device())
            .move(0, QPoint(28, 20), &widget)
            .move(1, QPoint(120, 36), &widget);
        QVERIFY(!widget.seen.isEmpty());
        QCOMPARE(widget.seen[0].state, Qt::GestureStarted);
        QCOMPARE(widget.seen[0].start, QLineF(20, 20, 120, 20));
        QVERIFY(!widget.seen[0].startPending);
        // Deliveries so far, so the next identical move can be seen to add updates.
        const int running = widget.seen.size();
        QTest::touchEvent(&widget, touch_device())
            .move(0, QPoint(28, 20), &widget)
            .move(1, QPoint(120, 36), &widget);
        QVERIFY(widget.seen.size() > running);
        QCOMPARE(widget.seen.last().state, Qt::GestureUpdated);
        const QLineF last = widget.seen.last().current;
        // The mean mixes old and new samples, so each moved coordinate lies strictly between its
        // old and new value.
        QVERIFY(last.x1() > 20 && last.x1() < 28 && last.y2() > 20 && last.y2() < 36);
        QTest::touchEvent(&widget, touch_device())
            .release(0, QPoint(28, 20), &widget)
            .release(1, QPoint(120, 36), &widget);
        // Lifting both fingers finishes the gesture with the start pending again, while the last
        // current line and the start line are kept.
        QCOMPARE(widget.seen.last().state, Qt::GestureFinished);
        QVERIFY(widget.seen.last().startPending);
        QCOMPARE(widget.seen.last().current, last);
        QCOMPARE(widget.seen.last().start, QLineF(20, 20, 120, 20));
    }
};

QTEST_MAIN(TestTwoFingerTransformGesture)
#include "test_two_finger_transform_gesture.moc"
