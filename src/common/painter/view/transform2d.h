#pragma once

#include <QLineF>
#include <QTransform>
#include <iosfwd>

// A 2-D similarity with flips in parametric form: scale and flip first, then rotate by mAngle
// (degrees; clockwise on a y-down screen), then offset. The view transform, the running gesture
// and pointer recordings use it.
//
// Two degree-to-radian conversions are part of its behaviour: the point, vector and composition
// formulas use the single-precision factor 3.14 / 180, so files and recordings made with them map
// the same; everything built on QTransform rotates exactly.
struct Transform2D
{
    // Flags of ToQTransform: which parts to leave out.
    enum Flag
    {
        NO_TRANSLATION = 1,
        NO_ROTATION = 2,
        NO_SCALE = 4,
        NO_FLIP = 8,
    };

    static constexpr float kDegToRad = 0.017444445f; // 3.14 / 180

    float mAngle = 0.0f;
    float mScaleX = 1.0f;
    float mScaleY = 1.0f;
    float mFlipX = 1.0f;
    float mFlipY = 1.0f;
    float mOffsetX = 0.0f;
    float mOffsetY = 0.0f;

    static Transform2D Identity() { return Transform2D(); }
    // Offsets 0, angle 0, scales 1 and no negative flip.
    bool IsIdentity() const;
    // All seven values are finite.
    bool IsFinite() const;

    void MapPoint(float x, float y, float* outX, float* outY) const;
    void UnmapPoint(float x, float y, float* outX, float* outY) const;
    void MapVector(float x, float y, float* outX, float* outY) const;
    void UnmapVector(float x, float y, float* outX, float* outY) const;

    QTransform ToQTransform(int flags) const;
    QTransform ToInvertedQTransform(int flags) const;

    // The operations that take a point (px, py) keep its target point where it was.
    void SetRotation(float angle, float px, float py);
    void ResetRotation(float px, float py);
    // Bit 0 flips x, bit 1 flips y.
    void Flip(float px, float py, int flags);
    void SetScale(float s);
    void SetScale(float sx, float sy, float px, float py);
    void ResetScale(float px, float py);
    // Moves the offset so that the content's centre lands on the view's centre.
    void CenterIn(float viewW, float viewH, float contentW, float contentH);
    // Angle 0, the largest uniform scale that leaves the given margins (per cent of the view), centred.
    void FitIn(float viewW, float viewH, float contentW, float contentH, float marginXPercent,
               float marginYPercent);
    // Applies the move, turn and pinch from one finger line to another on top of this transform.
    void ApplyTwoLineGesture(QLineF const& from, QLineF const& to);
    // Makes this the change a two-finger gesture applies on top of a base transform: the absolute
    // angle snaps to multiples of 45 degrees within 2 degrees, the absolute scale stays between the
    // two limits. The last two arguments are not read.
    void SetFromGesture(QLineF const& start, QLineF const& current, float baseScaleX, float baseScaleY,
                        float baseAngle, float scaleLimitA, float scaleLimitB, float, float);
    // This transform followed by other. Exact when other has the same scale times flip on both axes.
    void ComposeWith(Transform2D const& other);
    void Compose(Transform2D const& first, Transform2D const& second);
    void Inverse(Transform2D const& t);
    // Moves only the offset, as changing to these values about (px, py) would.
    void AdjustOffsetFor(float angle, float scaleX, float scaleY, float flipX, float flipY, float px,
                         float py);

    // Text form: "0" and the seven values, blank-separated, with the stream's formatting.
    void Write(std::ostream& out) const;
    // A marker character (ignored) and seven values; on a failed read nothing changes.
    void Read(std::istream& in);

    bool operator==(Transform2D const& o) const;
    bool operator!=(Transform2D const& o) const { return !(*this == o); }
};
