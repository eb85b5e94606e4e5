#pragma once

#include <QLineF>

// What the viewport reads of a two-finger gesture: the line from the first finger to the second
// where the fingers were when the gesture started and where they are now. startPending is true
// while no start line is held, which ends the gesture.
struct TwoFingerTransformValues
{
    QLineF mStartLine;
    QLineF mCurrentLine;
    bool mStartPending = true;
};
