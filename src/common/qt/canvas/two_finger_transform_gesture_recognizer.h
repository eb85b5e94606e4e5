#pragma once

#include <QGestureRecognizer>

// Turns touch events into TwoFingerTransformGesture. Registered once at start-up; the gesture type
// it gets is what widgets grab.
class TwoFingerTransformGestureRecognizer : public QGestureRecognizer
{
public:
    // Registers one recognizer with Qt (which owns it) and keeps the gesture type for all users.
    static Qt::GestureType Register();
    // Qt::CustomGesture until Register has run.
    static Qt::GestureType GetGestureType();

    QGesture* create(QObject* target) override;
    QGestureRecognizer::Result recognize(QGesture* gesture, QObject* watched, QEvent* event) override;
};
