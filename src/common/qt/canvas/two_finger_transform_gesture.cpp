/*
 * Keeps a ring of recent positions for each finger and averages it; ResetSamples empties both
 * rings and waits for a new start line, and AddSamples feeds one position per finger.
 */
#include "common/qt/canvas/two_finger_transform_gesture.h"

TwoFingerTransformGesture::TwoFingerTransformGesture(QObject* parent)
    : QGesture(parent)
{}

void TwoFingerTransformGesture::ResetSamples()
{
    mCount1 = mNext1 = 0;
    mCount2 = mNext2 = 0;
    mStartPending = true;
}

void TwoFingerTransformGesture::AddSamples(QPointF const& finger1, QPointF const& finger2)
{
    Add(mSamples1, &mCount1, &mNext1, finger1);
    Add(mSamples2, &mCount2, &mNext2, finger2);
}

void TwoFingerTransformGesture::Add(QPointF* samples, int* count, int* next, QPointF const& p) const
{
    // Once the window is full this writes over the oldest sample; count stops at mWindowSize, so
    // Average reads only filled slots.
    samples[*next] = p;
    *next = (*next + 1) % mWindowSize;
    if (*count < mWindowSize)
        ++*count;
}

QPointF TwoFingerTransformGesture::Average(QPointF const* samples, int count)
{
    if (count <= 0)
        return QPointF();
    QPointF sum;
    for (int i = 0; i < count; ++i)
        sum += samples[i];
    return sum / count;
}
