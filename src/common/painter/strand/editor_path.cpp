/*
 * Holds an editable stroke as a list of points, together with the first-frame string and mouse
 * that travel with it, and notifies registered callbacks when any of these change.
 * ComputeKeyPoints marks snap (key) points from angles and accumulated lengths. BuildSpline
 * samples a curve through the points, optionally through key points alone. For dragging,
 * ComputeDragWeights measures distances from the grabbed point out to the nearest key points on
 * each side, and MovePointWithFalloff turns those distances into cosine-weighted offsets, so the
 * weights must be computed before the move. Translate, RotateScale and ScaleAxis move the points
 * and the string alike.
 */
#include "common/painter/strand/editor_path.h"

#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/core/mouse.h"
#include "common/painter/view/viewport.h"

#include <algorithm>
#include <cmath>
#include <ostream>

// The string and mouse live behind pointers created here, so assignment and comparison work on
// their contents and never on the pointers.
EditorPath::EditorPath(NoLink)
    : mpFirstFrameString(new StringVec())
    , mpFirstFrameMouse(new Mouse())
{}

EditorPath::EditorPath()
    : EditorPath(NoLink())
{
    // Every change of the paint parameters is a change of the path.
    mPaintParams.AddCallback(
        any_thread(), [this]() { Notify(); }, false);
}

// Starts from the NoLink state, so it registers no paint-parameter callback of its own, then takes
// every value through operator=.
EditorPath::EditorPath(EditorPath const& other)
    : EditorPath(NoLink())
{
    *this = other;
}

EditorPath::~EditorPath() = default;

EditorPath& EditorPath::operator=(EditorPath const& other)
{
    if (&other == this)
        return *this;
    // Taken before any member is overwritten, so an assignment that changes nothing sends no
    // notification.
    const bool wasEqual = (*this == other);
    mPoints = other.mPoints;
    mSpline = other.mSpline;
    mSegmentLengths = other.mSegmentLengths;
    *mpFirstFrameString = *other.mpFirstFrameString;
    *mpFirstFrameMouse = *other.mpFirstFrameMouse;
    mSuppressRepaint = other.mSuppressRepaint;
    mStringSeed = other.mStringSeed;
    mViewportScale = other.mViewportScale;
    // The paint parameters' own callbacks reach ours: hold them back, this assignment notifies once.
    mCallbacks.SetBlocked(true);
    mPaintParams = other.mPaintParams;
    mCallbacks.SetBlocked(false);
    if (!wasEqual)
        Notify();
    return *this;
}

// Points are compared by x and y only, so pressure, type, mbut and isSnap are ignored. The spline,
// the segment lengths and mSuppressRepaint are not compared either.
bool EditorPath::operator==(EditorPath const& other) const
{
    if (&other == this)
        return true;
    if (mPoints.size() != other.mPoints.size())
        return false;
    for (size_t i = 0; i < mPoints.size(); ++i) {
        if (mPoints[i].x != other.mPoints[i].x || mPoints[i].y != other.mPoints[i].y)
            return false;
    }
    return *mpFirstFrameString == *other.mpFirstFrameString && *mpFirstFrameMouse == *other.mpFirstFrameMouse &&
           mStringSeed == other.mStringSeed && mViewportScale == other.mViewportScale &&
           mPaintParams == other.mPaintParams;
}

void EditorPath::AddCallback(QThread* thread, std::function<void()> const& fn, bool runNow)
{
    mCallbacks.AddAndExecute("", thread, fn, runNow);
}

void EditorPath::AppendPoint(EditorPathPoint const& p)
{
    mPoints.push_back(p);
    Notify();
}

void EditorPath::AddPoint(float x, float y, float pressure, int type, int mbut)
{
    EditorPathPoint p;
    p.x = x;
    p.y = y;
    p.pressure = pressure;
    p.type = type;
    p.mbut = mbut;
    mPoints.push_back(p);
    Notify();
}

void EditorPath::InsertPoint(int index, EditorPathPoint const& p)
{
    // The index is not checked; it must lie in 0..size().
    mPoints.insert(mPoints.begin() + index, p);
    Rebuild();
    Notify();
}

void EditorPath::RemovePoint(int index)
{
    // Taken before the erase, so it still names the old last index and shows whether the removed
    // point was an endpoint.
    const int last = int(mPoints.size()) - 1;
    mPoints.erase(mPoints.begin() + index);
    if (!mPoints.empty()) {
        // Whichever point becomes the new first or last is marked as a key point, so both ends
        // stay key points.
        if (index == 0)
            mPoints.front().isSnap = true;
        if (index == last)
            mPoints.back().isSnap = true;
    }
    Rebuild();
    Notify();
}

void EditorPath::MovePoint(int index, Coord2d<float> const& delta)
{
    if (index < 0 || size_t(index) >= mPoints.size())
        return;
    mPoints[size_t(index)].x += delta.x;
    mPoints[size_t(index)].y += delta.y;
    Notify();
}

// Only the snap flag is set; the path is neither rebuilt nor notified.
void EditorPath::SetPointType(int index, int value)
{
    if (index < 0 || size_t(index) >= mPoints.size())
        return;
    mPoints[size_t(index)].isSnap = value != 0;
}

void EditorPath::Clear()
{
    mPoints.clear();
    mSpline.clear();
    mSegmentLengths.clear();
    Notify();
}

namespace
{
// Returns the angle at p between the rays to a and b, in degrees, since acos gives radians. For
// a=(0,0), p=(1,0), b=(2,0) the vectors are (-1,0) and (1,0), q=-1 and the result is 180, so a
// straight run reads 180 and a right angle reads 90.
float angle_at(EditorPathPoint const& a, EditorPathPoint const& p, EditorPathPoint const& b)
{
    const float ax = a.x - p.x;
    const float ay = a.y - p.y;
    const float bx = b.x - p.x;
    const float by = b.y - p.y;
    const float dot = ax * bx + ay * by;
    const float la = ax * ax + ay * ay;
    const float lb = bx * bx + by * by;
    const double q = double(dot) / std::sqrt(double(la * lb));
    return float(std::acos(q) * 57.2957763671875);
}
} // namespace

void EditorPath::ComputePointAngles()
{
    const int n = int(mPoints.size());
    if (n < 3)
        return;
    // Endpoints have only one neighbour and are given the value of a straight line.
    mPoints.front().angle = 180.0f;
    mPoints.back().angle = 180.0f;
    for (int i = 1; i <= n - 2; ++i)
        mPoints[size_t(i)].angle = angle_at(mPoints[size_t(i - 1)], mPoints[size_t(i)], mPoints[size_t(i + 1)]);
}

void EditorPath::ComputeCornerAngles()
{
    const int n = int(mPoints.size());
    if (n < 3)
        return;
    mPoints.front().angle = 180.0f;
    mPoints.back().angle = 180.0f;
    // Index i-2 and i+2 are read, but the loop keeps four points away from each end, the same
    // range in which ComputeKeyPoints looks for corners.
    for (int i = 4; i <= n - 5; ++i) {
        const float nearAngle = angle_at(mPoints[size_t(i - 1)], mPoints[size_t(i)], mPoints[size_t(i + 1)]);
        const float wideAngle = angle_at(mPoints[size_t(i - 2)], mPoints[size_t(i)], mPoints[size_t(i + 2)]);
        // The sharper of the two angles is kept, so a bend shows up whether it spans one neighbour
        // or two.
        mPoints[size_t(i)].cornerAngle = std::min(180.0f, std::min(nearAngle, wideAngle));
    }
}

void EditorPath::FillSegmentLengths(float scale)
{
    mSegmentLengths.clear();
    for (size_t k = 0; k + 1 < mPoints.size(); ++k) {
        const float dx = mPoints[k + 1].x - mPoints[k].x;
        const float dy = mPoints[k + 1].y - mPoints[k].y;
        // Element k is the length of the segment from point k to k+1, so there are size()-1
        // entries.
        mSegmentLengths.push_back(std::sqrt(dx * dx + dy * dy) * scale);
    }
}

void EditorPath::ComputeKeyPoints(int, float scale)
{
    const int n = int(mPoints.size());
    if (n < 3)
        return;
    ComputePointAngles();
    ComputeCornerAngles();
    FillSegmentLengths(scale);
    // Interior snap flags are cleared so that only the rules below decide which points become key
    // points.
    for (int i = 1; i <= n - 2; ++i)
        mPoints[size_t(i)].isSnap = false;
    if (n > 7) {
        for (int i = 4; i <= n - 5; ++i) {
            // Corners sharper than 130 degrees become key points. This happens only when there are
            // more than seven points; with exactly eight the range 4..3 is empty.
            if (std::fabs(mPoints[size_t(i)].cornerAngle) < 130.0f)
                mPoints[size_t(i)].isSnap = true;
        }
    }
    float acc = 0.0f;
    // Length is summed from the last key point, and a key point is added once it reaches 150. With
    // segments of 60, acc is 60, 120 and then 180 at j=3, so point 3 becomes a key point and the
    // sum restarts.
    for (int j = 1; j <= n - 2; ++j) {
        if (mPoints[size_t(j)].isSnap) {
            acc = 0.0f;
        } else {
            // Entry j-1 is the segment that ends at point j.
            acc += mSegmentLengths[size_t(j - 1)];
            if (acc >= 150.0f) {
                mPoints[size_t(j)].isSnap = true;
                acc = 0.0f;
            }
        }
    }
    // Both ends of any segment of length 1 or less become key points, so very short steps stay
    // pinned.
    for (int j = 0; j <= n - 3; ++j) {
        if (mSegmentLengths[size_t(j)] <= 1.0f) {
            mPoints[size_t(j)].isSnap = true;
            mPoints[size_t(j + 1)].isSnap = true;
        }
    }
    mPoints.front().isSnap = true;
    mPoints.back().isSnap = true;
    Rebuild();
}

void EditorPath::ComputeDragWeights(int index, Weights* out, float scale)
{
    const int n = int(mPoints.size());
    FillSegmentLengths(scale);
    out->clear();
    if (index < 0 || index >= n)
        return;
    // If no key point lies before index, prev stays -1 and the backward walk below runs on to
    // point 0.
    int prev = -1;
    if (index == 0) {
        prev = 0;
    } else {
        for (int j = index - 1; j >= 0; --j) {
            if (mPoints[size_t(j)].isSnap) {
                prev = j;
                break;
            }
        }
    }
    int next = -1;
    if (index == n - 1) {
        next = index;
    } else {
        for (int j = index + 1; j < n; ++j) {
            if (mPoints[size_t(j)].isSnap) {
                next = j;
                break;
            }
        }
    }
    // Builds (point index, distance along the path) pairs sorted by index, running from the
    // previous key point through index at distance 0 to the next key point. With index 3, key
    // points 1 and 5, and segments of 2, out is (1,4),(2,2),(3,0),(4,2),(5,4).
    Weights back;
    int k = index;
    float acc = 0.0f;
    while (k > prev && k >= 1) {
        k = k - 1;
        acc += mSegmentLengths[size_t(k)];
        back.emplace_back(k, acc);
    }
    // The backward walk collects points nearest first; reversing it puts them in ascending index
    // order ahead of index.
    std::reverse(back.begin(), back.end());
    *out = back;
    out->emplace_back(index, 0.0f);
    k = index;
    acc = 0.0f;
    while (k < n - 1 && k < next) {
        acc += mSegmentLengths[size_t(k)];
        k = k + 1;
        out->emplace_back(k, acc);
    }
}

void EditorPath::MovePointWithFalloff(Weights const& w, float dx, float dy, int index)
{
    // The first and last entries are the bounding key points, so the loop leaves them still. A
    // list shorter than three entries moves no point inside it.
    if (w.size() >= 3) {
        const float d1 = w.front().second;
        const float d2 = w.back().second;
        for (size_t r = 1; r + 1 < w.size(); ++r) {
            const int i = w[r].first;
            const float d = w[r].second;
            float t;
            // Distances after the grabbed point are divided by the total forward distance and
            // those before by the total backward distance, so t runs from 0 at the grabbed point
            // to 1 at each key point. In the example, point 2 has t=2/4=0.5 and weight 0.5, and
            // point 3 has t=0 and moves the full delta.
            if (index < i)
                t = d2 != 0.0f ? d * (1.0f / d2) : 0.0f;
            else
                t = d1 != 0.0f ? d * (1.0f / d1) : 0.0f;
            const Coord2d<float> m = FalloffCosine(dx, dy, t);
            mPoints[size_t(i)].x += m.x;
            mPoints[size_t(i)].y += m.y;
        }
    }
    // A grabbed endpoint is the first or last weight entry, which the loop skips, so it is moved
    // here directly.
    if (!mPoints.empty() && (index == 0 || index == int(mPoints.size()) - 1)) {
        mPoints[size_t(index)].x += dx;
        mPoints[size_t(index)].y += dy;
    }
    Rebuild();
    Notify();
}

void EditorPath::BuildSpline(int, std::vector<EditorPathPoint> const& points, std::vector<Coord2d<float>>* spline,
                             unsigned char minFlag)
{
    spline->clear();
    std::vector<Coord2d<float>> q;
    for (EditorPathPoint const& p : points) {
        // With minFlag 0 every point passes; with 1 only key points pass.
        if ((p.isSnap ? 1 : 0) >= int(minFlag))
            q.emplace_back(p.x, p.y);
    }
    const int n = int(q.size());
    if (n < 2)
        return;
    // Each of the n-1 spans gets 10 samples, plus the final point; three input points give 21
    // samples.
    spline->reserve(size_t(10 * (n - 1) + 1));
    // Catmull-Rom evaluation on one axis: t=0 gives p1 and t=1 would give p2.
    auto eval = [](float p0, float p1, float p2, float p3, float t) {
        const float t2 = t * t;
        const float t3 = t2 * t;
        return 0.5f * ((p2 - p0) * t + 2.0f * p1 + (3.0f * p1 - p0 - 3.0f * p2 + p3) * t3 +
                       (2.0f * p0 + 4.0f * p2 - 5.0f * p1 - p3) * t2);
    };
    for (int j = 0; j <= n - 2; ++j) {
        // The end points are repeated as outer control points, so the first and last spans still
        // have four controls.
        Coord2d<float> const& p0 = q[size_t(std::max(j - 1, 0))];
        Coord2d<float> const& p1 = q[size_t(j)];
        Coord2d<float> const& p2 = q[size_t(j + 1)];
        Coord2d<float> const& p3 = q[size_t(std::min(j + 2, n - 1))];
        for (int s = 0; s < 10; ++s) {
            const float t = float(s) * 0.1f;
            spline->emplace_back(eval(p0.x, p1.x, p2.x, p3.x, t), eval(p0.y, p1.y, p2.y, p3.y, t));
        }
    }
    // Samples stop at t=0.9, so the last point is appended to end the curve on it exactly.
    spline->push_back(q.back());
}

void EditorPath::FindPointsInRadius(int radius, float x, float y, unsigned char minFlag,
                                    std::vector<EditorPathPoint> const& points, std::vector<int>* out)
{
    out->clear();
    const float r2 = float(radius * radius);
    for (size_t i = 0; i < points.size(); ++i) {
        const float dx = x - points[i].x;
        const float dy = y - points[i].y;
        // The distance test is strict, so a point exactly radius away is left out.
        if (dx * dx + dy * dy < r2 && (points[i].isSnap ? 1 : 0) >= int(minFlag))
            out->push_back(int(i));
    }
}

void EditorPath::GetKeyNeighbours(int index, std::vector<int>* before, std::vector<int>* after) const
{
    before->clear();
    after->clear();
    const int n = int(mPoints.size());
    // The two endpoints always count as key points, whatever their snap flag.
    auto isKey = [&](int j) { return j == 0 || j == n - 1 || mPoints[size_t(j)].isSnap; };
    int lo = index - 1;
    while (lo > 0 && !isKey(lo))
        --lo;
    // Collects the non-key indices strictly between the previous key point and index, and below
    // the same for the indices after it.
    for (int j = lo + 1; j < index; ++j)
        before->push_back(j);
    int hi = index + 1;
    while (hi < n - 1 && !isKey(hi))
        ++hi;
    for (int j = index + 1; j < hi && j < n; ++j)
        after->push_back(j);
}

Coord2d<float> EditorPath::FalloffCosine(float dx, float dy, float t)
{
    // The weight is (cos(pi*t)+1)/2, which is 1 at t=0, 0.5 at t=0.5 and 0 at t=1, so movement
    // fades smoothly to nothing at the key points.
    const float w = (std::cos(3.1415927f * t) - 1.0f) * 0.5f + 1.0f;
    return Coord2d<float>(dx * w, dy * w);
}

Coord2d<float> EditorPath::FalloffGaussian(float dx, float dy, float t, float s, float e)
{
    // The weight is e raised to -(10^-s * t^e), so a larger s widens the falloff and e shapes how
    // quickly it drops.
    float w = std::pow(2.7182817f, -(std::pow(10.0f, -s) * std::pow(t, e)));
    // Weights below 0.01 are cut to zero so that distant points do not drift by tiny amounts.
    if (w < 0.01f)
        w = 0.0f;
    return Coord2d<float>(dx * w, dy * w);
}

void EditorPath::SetStringVec(StringVec const& s)
{
    *mpFirstFrameString = s;
    Notify();
}

void EditorPath::ResetStringVec(StringVec const& s, Viewport& viewport)
{
    *mpFirstFrameString = StringVec(s, viewport.GetViewportToCanvas());
    Notify();
}

// Only the string and mouse move; the points stay put and no notification is sent.
void EditorPath::MoveStrandsAndMouse(float dx, float dy)
{
    mpFirstFrameString->Translate(dx, dy);
    mpFirstFrameMouse->Translate(dx, dy);
}

void EditorPath::MoveMouse(float dx, float dy)
{
    mpFirstFrameMouse->Translate(dx, dy);
    Notify();
}

void EditorPath::SetMouse(Mouse const& m)
{
    *mpFirstFrameMouse = m;
    Notify();
}

void EditorPath::SetMouseMapped(Mouse const& m, Viewport& viewport)
{
    *mpFirstFrameMouse = Mouse(m, viewport.GetViewportToCanvas());
    Notify();
}

void EditorPath::ScaleToCanvas(int oldWidth, int oldHeight, int newWidth, int newHeight, bool scaleContent,
                               int oldBorder, int newBorder)
{
    if (scaleContent) {
        // ScaleAxis divides by its factor, so passing 1/sx scales by sx. An old width of 1000 with
        // no border and a new width of 500 gives sx=0.5, which halves the path on x.
        const float sx = float(newWidth) / float(oldWidth - 2 * oldBorder);
        const float sy = float(newHeight) / float(oldHeight - 2 * oldBorder);
        ScaleAxis(1.0f / sx, 0, 0.0f, 0.0f, 0.0f);
        ScaleAxis(1.0f / sy, 1, 0.0f, 0.0f, 0.0f);
        // The viewport scale is multiplied by the mean of the two inverse factors.
        mViewportScale = (1.0f / sx + 1.0f / sy) * (0.5f * mViewportScale);
        Translate(float(std::trunc(float(newBorder) - sx * float(oldBorder))),
                  float(std::trunc(float(newBorder) - sy * float(oldBorder))));
    } else {
        // Without content scaling the path is only re-centred, shifted by half of the size change
        // on each axis.
        Translate(float(newWidth - oldWidth) * 0.5f, float(newHeight - oldHeight) * 0.5f);
    }
    Rebuild();
    Notify();
}

BoundingBox<float> EditorPath::GetBoundingBox()
{
    BoundingBox<float> box;
    for (EditorPathPoint const& p : mPoints) {
        box.x0 = std::min(box.x0, p.x);
        box.y0 = std::min(box.y0, p.y);
        box.x1 = std::max(box.x1, p.x);
        box.y1 = std::max(box.y1, p.y);
    }
    return box;
}

// Points are rotated by angle about the pivot and boxed in that rotated frame. An empty path
// returns the default box.
BoundingBox<float> EditorPath::GetRotatedBoundingBox(float angle, int pivotX, int pivotY, bool centred)
{
    BoundingBox<float> box;
    if (mPoints.empty())
        return box;
    const float c = std::cos(angle);
    const float sn = std::sin(angle);
    const float px = float(pivotX);
    const float py = float(pivotY);
    for (EditorPathPoint const& p : mPoints) {
        const float u = c * (p.x - px) - sn * (p.y - py);
        const float v = sn * (p.x - px) + c * (p.y - py);
        box.x0 = std::min(box.x0, u);
        box.y0 = std::min(box.y0, v);
        box.x1 = std::max(box.x1, u);
        box.y1 = std::max(box.y1, v);
    }
    // Shifts the box so its centre lies on the origin, which leaves only its extents.
    if (centred) {
        const float cx = (box.x0 + box.x1) * 0.5f;
        const float cy = (box.y0 + box.y1) * 0.5f;
        box.x0 -= cx;
        box.x1 -= cx;
        box.y0 -= cy;
        box.y1 -= cy;
    }
    return box;
}

void EditorPath::Translate(float dx, float dy)
{
    for (EditorPathPoint& p : mPoints) {
        p.x += dx;
        p.y += dy;
    }
    mpFirstFrameString->Translate(dx, dy);
    mpFirstFrameMouse->Translate(dx, dy);
    Rebuild();
    Notify();
}

void EditorPath::RotateScale(float s, float angle, float pivotX, float pivotY)
{
    const float c = std::cos(angle);
    const float sn = std::sin(angle);
    // The offset from the pivot is divided by s and then rotated by angle, so s greater than 1
    // shrinks the path toward the pivot.
    const float inv = 1.0f / s;
    for (EditorPathPoint& p : mPoints) {
        const float a = (p.x - pivotX) * inv;
        const float b = (p.y - pivotY) * inv;
        p.x = a * c + pivotX - b * sn;
        p.y = a * sn + b * c + pivotY;
    }
    mpFirstFrameString->RotateScale(s, angle, pivotX, pivotY);
    Rebuild();
    Notify();
}

void EditorPath::ScaleAxis(float s, int mode, float angle, float pivotX, float pivotY)
{
    const float c = std::cos(angle);
    const float sn = std::sin(angle);
    for (EditorPathPoint& p : mPoints) {
        // Coordinates are rotated into the frame of angle, divided along u for mode 0, along v for
        // mode 1 or along both for mode -1, and then rotated back.
        float u = c * (p.x - pivotX) + sn * (p.y - pivotY);
        float v = c * (p.y - pivotY) - sn * (p.x - pivotX);
        if (mode == 0 || mode == -1)
            u = u / s;
        if (mode == 1 || mode == -1)
            v = v / s;
        p.x = u * c - v * sn + pivotX;
        p.y = u * sn + v * c + pivotY;
    }
    mpFirstFrameString->ScaleAxis(s, mode, angle, pivotX, pivotY);
    Rebuild();
    Notify();
}

// Only the point count, seed and paint parameters are written, not the point coordinates.
std::ostream& operator<<(std::ostream& os, EditorPath const& path)
{
    os << "points count:" << path.mPoints.size() << " string seed:" << path.mStringSeed
       << " paint params:" << path.mPaintParams;
    return os;
}
