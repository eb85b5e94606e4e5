/*
 * Turns Qt touch events into a two-finger gesture. Register hands one recognizer to Qt and stores
 * the type Qt returns, which GetGestureType reads. In each touch sequence the gesture fixes its
 * start line on the first two-finger update and triggers with the current line on later ones. It
 * finishes or cancels on TouchEnd.
 */
#include "common/qt/canvas/two_finger_transform_gesture_recognizer.h"

#include "common/qt/canvas/two_finger_transform_gesture.h"

#include <QTouchEvent>
#include <QWidget>
#include <atomic>

namespace
{
// Holds Qt::CustomGesture until Register stores the real type; the atomic keeps reads and writes
// whole across threads.
std::atomic<int> gGestureType{int(Qt::CustomGesture)};
} // namespace

Qt::GestureType TwoFingerTransformGestureRecognizer::Register()
{
    const Qt::GestureType type =
        QGestureRecognizer::registerRecognizer(new TwoFingerTransformGestureRecognizer);
    gGestureType = int(type);
    return type;
}

Qt::GestureType TwoFingerTransformGestureRecognizer::GetGestureType()
{
    return Qt::GestureType(gGestureType.load());
}

QGesture* TwoFingerTransformGestureRecognizer::create(QObject* target)
{
    // Qt delivers touch events only to widgets that accept them, so the gesture's target widget is
    // switched on here.
    if (target && target->isWidgetType())
        static_cast<QWidget*>(target)->setAttribute(Qt::WA_AcceptTouchEvents);
    return new TwoFingerTransformGesture();
}

QGestureRecognizer::Result TwoFingerTransformGestureRecognizer::recognize(QGesture* state, QObject*,
                                                                          QEvent* event)
{
    auto* gesture = static_cast<TwoFingerTransformGesture*>(state);
    switch (event->type()) {
    case QEvent::TouchBegin:
        gesture->ResetSamples();
        gesture->mStartLine = QLineF();
        gesture->mCurrentLine = QLineF();
        return QGestureRecognizer::Ignore;
    case QEvent::TouchUpdate: {
        const auto* touch = static_cast<QTouchEvent*>(event);
        const QList<QTouchEvent::TouchPoint>& points = touch->touchPoints();
        // Going down to one finger cancels and waits for a new start line, so a second finger
        // added later starts fresh instead of measuring from the old start.
        if (points.size() < 2) {
            gesture->ResetSamples();
            gesture->mStartLine = QLineF();
            gesture->mCurrentLine = QLineF();
            return QGestureRecognizer::CancelGesture;
        }
        gesture->AddSamples(points.at(0).pos(), points.at(1).pos());
        const QLineF line(gesture->GetAverage1(), gesture->GetAverage2());
        if (gesture->mStartPending) {
            gesture->mStartLine = line;
            gesture->mStartPending = false;
            return QGestureRecognizer::MayBeGesture;
        }
        gesture->mCurrentLine = line;
        return QGestureRecognizer::TriggerGesture;
    }
    case QEvent::TouchEnd:
        gesture->ResetSamples();
        // ResetSamples has set mStartPending, which users read as the gesture's end; a sequence
        // that never triggered is cancelled, not finished.
        return gesture->state() != Qt::NoGesture ? QGestureRecognizer::FinishGesture
                                                 : QGestureRecognizer::CancelGesture;
    default:
        return QGestureRecognizer::Ignore;
    }
}
