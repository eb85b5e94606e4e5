#pragma once

#include "common/painter/view/two_finger_transform.h"

#include <QGesture>
#include <QLineF>
#include <QPointF>

// Two fingers that move, turn and pinch together, as two lines from the first finger to the second:
// where the fingers were when the gesture started and where they are now. Each finger's position is
// the mean of its latest samples, which steadies shaky touch input.
class TwoFingerTransformGesture : public QGesture
{
    Q_OBJECT
public:
    static constexpr int kCapacity = 16;

    explicit TwoFingerTransformGesture(QObject* parent = nullptr);

    // Forgets the samples and waits for a new start line.
    void ResetSamples();
    void AddSamples(QPointF const& finger1, QPointF const& finger2);
    QPointF GetAverage1() const { return Average(mSamples1, mCount1); }
    QPointF GetAverage2() const { return Average(mSamples2, mCount2); }
    int GetSampleCount1() const { return mCount1; }
    int GetSampleCount2() const { return mCount2; }
    int GetWindowSize() const { return mWindowSize; }
    // The lines and the end flag, as the viewport takes them.
    TwoFingerTransformValues GetValues() const { return {mStartLine, mCurrentLine, mStartPending}; }

    QLineF mStartLine;
    QLineF mCurrentLine;
    // True while no start line is held; users read it as the end of the gesture.
    bool mStartPending = true;

private:
    void Add(QPointF* samples, int* count, int* next, QPointF const& p) const;
    static QPointF Average(QPointF const* samples, int count);

    QPointF mSamples1[kCapacity];
    int mCount1 = 0;
    int mNext1 = 0;
    QPointF mSamples2[kCapacity];
    int mCount2 = 0;
    int mNext2 = 0;
    int mWindowSize = 8;
};
