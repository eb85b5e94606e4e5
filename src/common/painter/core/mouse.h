#pragma once

#include "common/painter/base/coord2d.h"

#include <deque>
#include <iosfwd>

struct AffineTransformMapper;

// The pointer state passed around the painting framework: where the pointer is and was, where
// the button last went down and came up, which button is held, and the last few positions.
// A plain value; every holder keeps its own copy.
class Mouse
{
public:
    Mouse();
    Mouse(Mouse const& other) = default;
    Mouse& operator=(Mouse const& other) = default;
    // A copy with every point mapped; the copy keeps its own history limit.
    Mouse(Mouse const& other, AffineTransformMapper const& mapper);

    // Moves the pointer: the current position becomes the previous one, and the new one joins
    // the history.
    void SetPosition(float x, float y);
    void SetPosition(Coord2d<float> const& p);
    // A position update that does not move: the current point joins the history again.
    void RepeatPosition();
    // The pointer moves to the press point, which is then kept.
    void SetPressPosition(int x, int y);
    void SetReleasePosition(int x, int y);
    void SetButton(int code);
    // Moves to the other's position and takes its press and release points and button.
    void UpdateFrom(Mouse const& other);
    // Shifts every stored point.
    void Translate(float dx, float dy);

    bool operator==(Mouse const& other) const;
    bool operator!=(Mouse const& other) const { return !(*this == other); }

    float mX = 0.0f;
    float mY = 0.0f;
    float mPrevX = 0.0f;
    float mPrevY = 0.0f;
    float mPressX = 0.0f;
    float mPressY = 0.0f;
    float mReleaseX = 0.0f;
    float mReleaseY = 0.0f;
    bool mMoved = false;
    int mButton = 0; // 0 none, 1 left, 2 right, 3 middle
    // The most recent positions, oldest first; always mHistoryLimit of them.
    std::deque<Coord2d<float>> mHistory;
    int mHistoryLimit = 4;

private:
    void AppendToHistory(Coord2d<float> const& p);
};

// "[x, y, b<button>]", for logs and test output.
std::ostream& operator<<(std::ostream& out, Mouse const& mouse);
