#pragma once

#include <QMetaType>
#include <QPoint>
#include <QRect>
#include <QVariant>
#include <vector>

// One frame of the Leap Motion service, as far as this program reads it.
namespace Leap
{
struct Vector
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

struct InteractionBox
{
    Vector center;
    Vector size;
};

struct Hand
{
    Vector direction;
    Vector palmNormal;
    Vector palmPosition;
    Vector stabilizedPalmPosition;
    Vector palmVelocity;
    Vector sphereCenter;
    float sphereRadius = 0.0f;
    int id = 0;
    // How many of the frame's pointables name this hand.
    int pointableCount = 0;
};

struct Pointable
{
    Vector stabilizedTipPosition;
    Vector tipPosition;
    Vector tipVelocity;
    Vector direction;
    float length = 0.0f;
    int id = 0;
    // Negative: no hand.
    int handId = 0;
};

struct Frame
{
    InteractionBox interactionBox;
    std::vector<Pointable> pointables;
    // The pointable with the smallest stabilized tip z (the earlier one on a tie); -1: none.
    int minZPointable = -1;
    std::vector<Hand> hands;
    // 1 when the frame has exactly two pointables, else 0.
    int twoPointables = 0;

    // Center (0, 0, 0), size (1, 1, 1), nothing tracked.
    void Clear();
    // The frame that the decoded message describes; keys other than "interactionBox", "hands" and
    // "pointables" are ignored, missing ones read as zero or empty.
    static Frame FromVariant(QVariant const& message);
};

// (0, 0, 0) for null; else the value as a list whose elements 0, 1, 2 are x, y, z. A missing or
// non-numeric element reads 0.
Vector VectorFromVariant(QVariant const& value);

// The point in box coordinates: 0..1 inside the box on each axis, y growing downward as on
// screen; not clamped, and not finite for a box with a side of 0.
Vector NormalizePoint(InteractionBox const& box, Vector const& point);

// Where a normalised point puts the cursor on a screen with the given geometry, clamped to the
// screen; false (and no position) when the point is not finite.
bool CursorPosition(QRect const& screen, Vector const& normalized, QPoint* position);
} // namespace Leap

Q_DECLARE_METATYPE(Leap::Frame)
