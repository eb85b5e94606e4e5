/*
 * A 2D transform kept as an angle in degrees, a scale, flip signs and an offset, mapping p to
 * offset + R(angle)·(scale·flip·p). Mapping and unmapping use that formula directly, and
 * ToQTransform builds the same matrix for Qt. The edits that turn, flip or scale about a pivot
 * compare QTransform matrices built about that point and fold the difference into the offset, so
 * the pivot keeps its place. Gestures rebuild the fields from two lines, composition and inversion
 * work on the fields, and Write and Read keep the fields as text.
 */
#include "common/painter/view/transform2d.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <ostream>

namespace
{
// translate(p) . rotate(angle) . scale(sx, sy) . translate(-p), as QTransform builds it.
QTransform about_point(float px, float py, float angle, float sx, float sy)
{
    // Because p maps to itself, the translation part is p − R·S·p, the offset this turn and scale
    // need to keep p fixed.
    QTransform t;
    t.translate(px, py);
    t.rotate(angle);
    t.scale(sx, sy);
    t.translate(-px, -py);
    return t;
}
} // namespace

bool Transform2D::IsIdentity() const
{
    // Flips are judged by sign only: any flip not below zero counts as unflipped.
    return mOffsetX == 0.0f && mOffsetY == 0.0f && mAngle == 0.0f && mScaleX == 1.0f && mScaleY == 1.0f &&
           !(mFlipX < 0.0f) && !(mFlipY < 0.0f);
}

bool Transform2D::IsFinite() const
{
    // An infinity or NaN in any of the seven fields makes the result false.
    for (float v : {mAngle, mScaleX, mScaleY, mFlipX, mFlipY, mOffsetX, mOffsetY})
        if (!std::isfinite(v))
            return false;
    return true;
}

void Transform2D::MapVector(float x, float y, float* outX, float* outY) const
{
    // The vector is scaled and flipped before it is turned: (1,0) with scale 2 and angle 90
    // becomes (0,2).
    const float a = mAngle * kDegToRad;
    const float c = std::cos(a);
    const float s = std::sin(a);
    const float sx = x * mScaleX * mFlipX;
    const float sy = y * mScaleY * mFlipY;
    *outX = sx * c - sy * s;
    *outY = sx * s + sy * c;
}

void Transform2D::MapPoint(float x, float y, float* outX, float* outY) const
{
    // The offset is added after the linear part, so the turn, scale and flip act about the origin.
    MapVector(x, y, outX, outY);
    *outX += mOffsetX;
    *outY += mOffsetY;
}

void Transform2D::UnmapVector(float x, float y, float* outX, float* outY) const
{
    const float a = mAngle * kDegToRad;
    const float c = std::cos(a);
    const float s = std::sin(a);
    // The transposed rotation undoes the turn, then scale times flip is divided out; a zero scale
    // divides by zero.
    const float rx = x * c + y * s;
    const float ry = -x * s + y * c;
    *outX = rx / (mScaleX * mFlipX);
    *outY = ry / (mScaleY * mFlipY);
}

void Transform2D::UnmapPoint(float x, float y, float* outX, float* outY) const
{
    // The offset is taken off before the linear part is undone, reversing the order MapPoint uses.
    UnmapVector(x - mOffsetX, y - mOffsetY, outX, outY);
}

QTransform Transform2D::ToQTransform(int flags) const
{
    // Translate, rotate, then scale matches MapPoint, so with no flags the matrix maps points as
    // MapPoint does; each flag drops one part.
    QTransform t;
    if (!(flags & NO_TRANSLATION))
        t.translate(mOffsetX, mOffsetY);
    if (!(flags & NO_ROTATION))
        t.rotate(mAngle);
    const bool noScale = flags & NO_SCALE;
    const bool noFlip = flags & NO_FLIP;
    // With both NO_SCALE and NO_FLIP set, no scaling is applied at all.
    if (!noScale && !noFlip)
        t.scale(mScaleX * mFlipX, mScaleY * mFlipY);
    else if (noScale && !noFlip)
        t.scale(mFlipX, mFlipY);
    else if (!noScale && noFlip)
        t.scale(mScaleX, mScaleY);
    return t;
}

QTransform Transform2D::ToInvertedQTransform(int flags) const
{
    // QTransform::inverted gives the identity when the matrix cannot be inverted, as with a zero
    // scale.
    return ToQTransform(flags).inverted();
}

void Transform2D::AdjustOffsetFor(float angle, float scaleX, float scaleY, float flipX, float flipY, float px,
                                  float py)
{
    // Both matrices hold the pivot, in untransformed coordinates, fixed; subtracting the
    // difference of their translations keeps the pivot's mapped position. Example: scale 1 to 2
    // about (10,0) with no turn gives t1.dx 0 and t2.dx −10, so the offset gains −10 and the pivot
    // maps to 20 − 10 = 10, as before.
    const QTransform t1 = about_point(px, py, mAngle, mScaleX * mFlipX, mScaleY * mFlipY);
    const QTransform t2 = about_point(px, py, angle, scaleX * flipX, scaleY * flipY);
    mOffsetX = float(double(mOffsetX) - (t1.dx() - t2.dx()));
    mOffsetY = float(double(mOffsetY) - (t1.dy() - t2.dy()));
}

void Transform2D::SetRotation(float angle, float px, float py)
{
    AdjustOffsetFor(angle, mScaleX, mScaleY, mFlipX, mFlipY, px, py);
    // The offset is adjusted first, because AdjustOffsetFor reads the old angle from the fields.
    mAngle = angle;
}

void Transform2D::ResetRotation(float px, float py)
{
    // S.F.p, then turned by the old angle.
    const float sx = px * mScaleX * mFlipX;
    const float sy = py * mScaleY * mFlipY;
    const float a = mAngle * kDegToRad;
    const float c = std::cos(a);
    const float s = std::sin(a);
    // The offset gains R·S·F·p − S·F·p, so p keeps its mapped position once the angle is 0.
    mOffsetX += (sx * c - sy * s) - sx;
    mOffsetY += (sx * s + sy * c) - sy;
    mAngle = 0.0f;
}

void Transform2D::Flip(float px, float py, int flags)
{
    // Bit 1 flips x and bit 2 flips y, and both may be set; the pivot keeps its place as in
    // SetRotation.
    const float fx = (flags & 1) ? -mFlipX : mFlipX;
    const float fy = (flags & 2) ? -mFlipY : mFlipY;
    AdjustOffsetFor(mAngle, mScaleX, mScaleY, fx, fy, px, py);
    mFlipX = fx;
    mFlipY = fy;
}

void Transform2D::SetScale(float s)
{
    // The offset is not adjusted, so the content origin is the point that stays put; the sign of s
    // is dropped because the flips carry it.
    mScaleX = mScaleY = std::fabs(s);
}

void Transform2D::SetScale(float sx, float sy, float px, float py)
{
    // Scales are kept as magnitudes; the direction lives in the flips.
    sx = std::fabs(sx);
    sy = std::fabs(sy);
    AdjustOffsetFor(mAngle, sx, sy, mFlipX, mFlipY, px, py);
    mScaleX = sx;
    mScaleY = sy;
}

void Transform2D::ResetScale(float px, float py)
{
    // Back to scale 1 with the pivot p kept in place.
    SetScale(1.0f, 1.0f, px, py);
}

void Transform2D::CenterIn(float viewW, float viewH, float contentW, float contentH)
{
    // v is the mapped far corner of the content, so the content's centre maps to offset + v/2, and
    // the offset puts that at the view's centre. Example: no turn, scale 2, content 100x50 in an
    // 800x600 view gives v (200,100) and offset (300,250).
    QTransform t;
    t.rotate(mAngle);
    t.scale(mScaleX * mFlipX, mScaleY * mFlipY);
    const QPointF v = t.map(QPointF(contentW, contentH));
    mOffsetX = float((viewW - v.x()) / 2.0);
    mOffsetY = float((viewH - v.y()) / 2.0);
}

void Transform2D::FitIn(float viewW, float viewH, float contentW, float contentH, float marginXPercent,
                        float marginYPercent)
{
    // The angle is reset to 0, but the flips are kept.
    mAngle = 0.0f;
    const float mx = marginXPercent * 0.01f;
    const float my = marginYPercent * 0.01f;
    const float availableW = (1.0f - mx) * viewW;
    const float availableH = (1.0f - my) * viewH;
    // The smaller ratio keeps the whole content inside the area the margins leave.
    const float s = std::min(availableH / contentH, availableW / contentW);
    mScaleX = mScaleY = s;
    // This centres the content in the available area, then shifts it by half the margin. Example:
    // view 1000x800, content 500x500, margins 10%: available 900x720, s 1.44, offset (90 + 50, 0 +
    // 40) = (140,40).
    mOffsetX = (availableW - contentW * mFlipX * s) * 0.5f + mx * viewW * 0.5f;
    mOffsetY = (availableH - contentH * mFlipY * s) * 0.5f + my * viewH * 0.5f;
}

void Transform2D::ApplyTwoLineGesture(QLineF const& from, QLineF const& to)
{
    // A zero-length line has no angle or length ratio, so the gesture is ignored.
    if (from.isNull() || to.isNull())
        return;
    const float a = float(from.angleTo(to));
    const float r = float(to.length() / from.length());
    const QPointF c1 = from.center();
    const QPointF c2 = to.center();
    // g maps the first line's centre to the second's, turned by −a and scaled by the length ratio
    // r.
    QTransform g;
    g.translate(c2.x(), c2.y());
    g.rotate(-a);
    g.scale(r, r);
    g.translate(-c1.x(), -c1.y());

    // The current transform is put after g: the scale grows by r, the angle drops by a, and the
    // offset goes through g's linear part plus g's translation. Example: a pinch doubling the line
    // about centre (100,100) with offset (0,0) gives scale ×2 and offset (−100,−100).
    mScaleX *= r;
    mScaleY *= r;
    const float ox = r * mOffsetX;
    const float oy = r * mOffsetY;
    const float ra = -a * kDegToRad;
    const float c = std::cos(ra);
    const float s = std::sin(ra);
    mOffsetX = float((ox * c - oy * s) + g.dx());
    mOffsetY = float((ox * s + oy * c) + g.dy());
    mAngle = mAngle - a;
}

// The last two arguments are unused; the result depends only on the two lines, the bases, the
// limits and the current flips.
void Transform2D::SetFromGesture(QLineF const& start, QLineF const& current, float baseScaleX,
                                 float baseScaleY, float baseAngle, float scaleLimitA, float scaleLimitB,
                                 float, float)
{
    if (start.isNull() || current.isNull())
        return;
    // v is the turn from the start line to the current one; d is the absolute angle the gesture
    // asks for.
    const float v = float(start.angleTo(current));
    const float d = baseAngle - v;

    // d snaps to the nearest multiple of 45 when it is within 2 degrees of it. Example: d 88.5
    // gives lower 45, upper 90 and nearest 90, and 1.5 < 2, so it snaps to 90; d 85 stays 85.
    const float q = d * 0.022222223f; // 1 / 45
    const float lower = std::floor(q) * 45.0f;
    const float upper = std::ceil(q) * 45.0f;
    const float nearest = (d - lower < upper - d) ? lower : upper;
    const float absolute = std::fabs(nearest - d) < 2.0f ? nearest : d;
    // The stored angle is relative to baseAngle, so without a snap it is just −v.
    mAngle = absolute - baseAngle;

    // The absolute scale, base times ratio, is clamped between the two limits (in either order)
    // and divided by the base again. Example: base 2, ratio 3, limits 0.5 and 4: 6 clamps to 4, so
    // the stored scale is 2.
    const float r = float(current.length() / start.length());
    const float lo = std::min(scaleLimitA, scaleLimitB);
    const float hi = std::max(scaleLimitA, scaleLimitB);
    mScaleX = std::clamp(std::fabs(baseScaleX * r), lo, hi) / baseScaleX;
    mScaleY = std::clamp(std::fabs(baseScaleY * r), lo, hi) / baseScaleY;

    const QPointF c1 = start.center();
    const QPointF c2 = current.center();
    // The offset is rebuilt from scratch so that the start line's centre maps onto the current
    // line's; the previous offset is discarded.
    QTransform t;
    t.translate(c2.x(), c2.y());
    t.rotate(mAngle);
    t.scale(mScaleX * mFlipX, mScaleY * mFlipY);
    t.translate(-c1.x(), -c1.y());
    mOffsetX = float(t.dx());
    mOffsetY = float(t.dy());
}

void Transform2D::ComposeWith(Transform2D const& other)
{
    // The offset becomes other's turn, scale and flip applied to this offset, plus other's offset,
    // as for other applied after this. Angles add, and scales and flips multiply.
    const float ox = other.mScaleX * other.mFlipX * mOffsetX;
    const float oy = other.mScaleY * other.mFlipY * mOffsetY;
    const float a = other.mAngle * kDegToRad;
    const float c = std::cos(a);
    const float s = std::sin(a);
    mAngle = other.mAngle + mAngle;
    mScaleX *= other.mScaleX;
    mScaleY *= other.mScaleY;
    mFlipX *= other.mFlipX;
    mFlipY *= other.mFlipY;
    mOffsetX = (ox * c - oy * s) + other.mOffsetX;
    mOffsetY = (ox * s + oy * c) + other.mOffsetY;
}

// Leaves this transform as second applied after first.
void Transform2D::Compose(Transform2D const& first, Transform2D const& second)
{
    const Transform2D copy = second; // second may be this transform
    *this = first;
    ComposeWith(copy);
}

void Transform2D::Inverse(Transform2D const& t)
{
    const Transform2D src = t; // t may be this transform
    const float a = src.mAngle * kDegToRad;
    const float c = std::cos(a);
    const float s = std::sin(a);
    // Each flip is its own inverse, so the flips are kept.
    mAngle = -src.mAngle;
    mScaleX = 1.0f / src.mScaleX;
    mScaleY = 1.0f / src.mScaleY;
    mFlipX = src.mFlipX;
    mFlipY = src.mFlipY;
    // The original offset is turned back by the angle, divided by scale times flip, and negated.
    mOffsetX = -(c * src.mOffsetX + s * src.mOffsetY) / (src.mScaleX * src.mFlipX);
    mOffsetY = -(-s * src.mOffsetX + c * src.mOffsetY) / (src.mScaleY * src.mFlipY);
}

void Transform2D::Write(std::ostream& out) const
{
    // The first field is a literal 0, followed by the seven fields as doubles separated by spaces;
    // Read takes that first field as one character.
    out << "0";
    for (float v : {mAngle, mScaleX, mScaleY, mFlipX, mFlipY, mOffsetX, mOffsetY})
        out << " " << double(v);
}

void Transform2D::Read(std::istream& in)
{
    // Recordings come from files: a damaged text leaves the transform as it was (the stream tells).
    char marker = 0;
    // Parsing into a fresh transform leaves this one unchanged unless all eight fields read.
    Transform2D t;
    in >> marker >> t.mAngle >> t.mScaleX >> t.mScaleY >> t.mFlipX >> t.mFlipY >> t.mOffsetX >> t.mOffsetY;
    if (in)
        *this = t;
}

bool Transform2D::operator==(Transform2D const& o) const
{
    // Floats are compared exactly, so 0 equals −0, and a NaN field makes a transform unequal to
    // itself.
    return mAngle == o.mAngle && mScaleX == o.mScaleX && mScaleY == o.mScaleY && mFlipX == o.mFlipX &&
           mFlipY == o.mFlipY && mOffsetX == o.mOffsetX && mOffsetY == o.mOffsetY;
}
