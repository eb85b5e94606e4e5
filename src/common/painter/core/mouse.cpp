/*
 * Keeps one pointer state as a plain value: the current, previous, press and release points, the
 * held button, and a fixed-length history of recent positions. Every move goes through
 * SetPosition. It shifts the current point into the previous one, sets mMoved, and passes the new
 * point to AppendToHistory, which adds one entry and drops the oldest beyond mHistoryLimit. The
 * mapping constructor and Translate carry every stored point into other coordinates, the first
 * through an affine mapper and the second by a plain shift.
 */
#include "common/painter/core/mouse.h"

#include "common/painter/base/affine_transform_mapper.h"

#include <cstdint>
#include <ostream>

Mouse::Mouse()
{
    // The history starts full of zero points, so with an unchanged limit each append pushes one
    // point in and one out, and the size stays at 4.
    mHistory.assign(size_t(mHistoryLimit), Coord2d<float>());
}

Mouse::Mouse(Mouse const& other, AffineTransformMapper const& mapper)
    : Mouse()
{
    const Coord2d<float> current = mapper.Map(other.mX, other.mY);
    const Coord2d<float> previous = mapper.Map(other.mPrevX, other.mPrevY);
    const Coord2d<float> press = mapper.Map(other.mPressX, other.mPressY);
    const Coord2d<float> release = mapper.Map(other.mReleaseX, other.mReleaseY);
    mX = current.x;
    mY = current.y;
    mPrevX = previous.x;
    mPrevY = previous.y;
    mPressX = press.x;
    mPressY = press.y;
    mReleaseX = release.x;
    mReleaseY = release.y;
    mMoved = other.mMoved;
    mButton = other.mButton;
    // Appending, not copying, keeps this object's own limit. The zero history from the delegated
    // constructor is pushed out point by point, so with equal limits of 4 the result holds the
    // other's four points, mapped.
    for (Coord2d<float> const& p : other.mHistory)
        AppendToHistory(mapper.Map(p));
}

void Mouse::SetPosition(float x, float y)
{
    mPrevX = mX;
    mPrevY = mY;
    mX = x;
    mY = y;
    // The test compares against the point just saved as previous, so RepeatPosition gives false
    // yet still adds a history entry.
    mMoved = x != mPrevX || y != mPrevY;
    AppendToHistory(Coord2d<float>(x, y));
}

void Mouse::SetPosition(Coord2d<float> const& p)
{
    SetPosition(p.x, p.y);
}

void Mouse::RepeatPosition()
{
    SetPosition(mX, mY);
}

void Mouse::SetPressPosition(int x, int y)
{
    // Moving first means the previous point and the history also record the press.
    SetPosition(float(x), float(y));
    mPressX = float(x);
    mPressY = float(y);
}

void Mouse::SetReleasePosition(int x, int y)
{
    mReleaseX = float(x);
    mReleaseY = float(y);
}

void Mouse::SetButton(int code)
{
    mButton = code;
}

void Mouse::UpdateFrom(Mouse const& other)
{
    // SetPosition is used rather than a field copy, so the previous point, mMoved and the history
    // follow this object's own movement; the other's history and mMoved are not taken.
    SetPosition(other.mX, other.mY);
    mPressX = other.mPressX;
    mPressY = other.mPressY;
    mReleaseX = other.mReleaseX;
    mReleaseY = other.mReleaseY;
    mButton = other.mButton;
}

void Mouse::Translate(float dx, float dy)
{
    mX += dx;
    mY += dy;
    mPrevX += dx;
    mPrevY += dy;
    mPressX += dx;
    mPressY += dy;
    mReleaseX += dx;
    mReleaseY += dy;
    for (Coord2d<float>& p : mHistory) {
        p.x += dx;
        p.y += dy;
    }
}

bool Mouse::operator==(Mouse const& other) const
{
    // The history is compared too, so two states at the same point with different recent paths are
    // unequal.
    return mX == other.mX && mY == other.mY && mPrevX == other.mPrevX && mPrevY == other.mPrevY &&
           mPressX == other.mPressX && mPressY == other.mPressY && mReleaseX == other.mReleaseX &&
           mReleaseY == other.mReleaseY && mMoved == other.mMoved && mButton == other.mButton &&
           mHistory == other.mHistory && mHistoryLimit == other.mHistoryLimit;
}

void Mouse::AppendToHistory(Coord2d<float> const& p)
{
    mHistory.push_back(p);
    // The empty check ends the loop when the limit is zero or negative; each appended point is
    // then popped again at once.
    while (!mHistory.empty() && int64_t(mHistory.size()) > mHistoryLimit)
        mHistory.pop_front();
}

std::ostream& operator<<(std::ostream& out, Mouse const& mouse)
{
    return out << "[" << mouse.mX << ", " << mouse.mY << ", b" << mouse.mButton << "]";
}
