/*
 * Drives an on-canvas editing frame for one BoundingBoxEditableObject. The frame has up to nine
 * handles (four corners, the centre and four edge midpoints) plus a rotation ring, all kept in
 * canvas coordinates in mHandles. While the button is up, MouseMove only hit-tests. Once a drag
 * moves, it dispatches to Transform, Move or ScaleEdge, which move the handles about mAnchor and
 * apply the same step to the object. Pointer positions are mapped from the mouse through the
 * viewport, and drawing maps the handles back to the screen. mSnapOffset holds motion withheld by
 * snapping between drag steps, and mAngle, mScaleX, mScaleY and mFlipSign accumulate until
 * ResetTransform.
 */
#include "common/painter/tools/bounding_box_editor.h"

#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/base/dpi_factor.h"
#include "common/painter/core/mouse.h"
#include "common/painter/tools/bounding_box_editable_object.h"
#include "common/painter/view/canvas.h"
#include "common/painter/view/viewport.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>
#include <cmath>

namespace
{

float distance(Coord2d<float> const& a, Coord2d<float> const& b)
{
    float const dx = a.x - b.x, dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Squared distance, so nearest-handle and radius tests can compare against r * r without a square
// root.
float squared(Coord2d<float> const& a, Coord2d<float> const& b)
{
    float const dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// Distance from p to the infinite line through a and b (to a when they coincide).
float line_distance(Coord2d<float> const& p, Coord2d<float> const& a, Coord2d<float> const& b)
{
    float const lx = b.x - a.x, ly = b.y - a.y;
    float const len = std::sqrt(lx * lx + ly * ly);
    if (len == 0.0f)
        return distance(p, a);
    // The 2D cross product of (p - a) and (b - a), divided by |b - a|, is the perpendicular
    // distance.
    return std::fabs((p.x - a.x) * ly - (p.y - a.y) * lx) / len;
}

// Which side of the line through a and b p lies on: -1, 0 or 1.
int line_side(Coord2d<float> const& p, Coord2d<float> const& a, Coord2d<float> const& b)
{
    // Only the sign matters: ScaleEdge compares the sides before and after a step to detect the
    // pointer crossing a line.
    float const c = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    return c > 0.0f ? 1 : (c < 0.0f ? -1 : 0);
}

} // namespace

BoundingBoxEditor::BoundingBoxEditor(Mouse* mouse, Viewport* viewport)
    : mpMouse(mouse)
    , mpViewport(viewport)
{}

BoundingBoxEditor::~BoundingBoxEditor() = default;

float BoundingBoxEditor::Zoom() const
{
    // The absolute value handles mirrored views, and the fallback of 1 keeps HitTest and Snap from
    // dividing by zero when there is no viewport or the scale is zero.
    float const zoom = mpViewport ? std::fabs(mpViewport->GetTransform().mScaleX) : 1.0f;
    return zoom > 0.0f ? zoom : 1.0f;
}

Coord2d<float> BoundingBoxEditor::Pointer() const
{
    // mpMouse must be non-null; the mouse position is in viewport coordinates and is mapped into
    // canvas coordinates, where the handles live.
    AffineTransformMapper const m = mpViewport ? mpViewport->GetViewportToCanvas() : AffineTransformMapper();
    return m.Map(mpMouse->mX, mpMouse->mY);
}

Coord2d<float> BoundingBoxEditor::PreviousPointer() const
{
    AffineTransformMapper const m = mpViewport ? mpViewport->GetViewportToCanvas() : AffineTransformMapper();
    return m.Map(mpMouse->mPrevX, mpMouse->mPrevY);
}

Coord2d<float> BoundingBoxEditor::ToScreen(Coord2d<float> const& p) const
{
    AffineTransformMapper const m = mpViewport ? mpViewport->GetCanvasToViewport() : AffineTransformMapper();
    return m.Map(p);
}

void BoundingBoxEditor::SetBoundingBox(float x0, float y0, float x1, float y1)
{
    // An inverted box stands for "use the object's own box"; without an object it is kept as
    // given.
    if ((x1 < x0 || y1 < y0) && mpObject) {
        BoundingBox<float> const b = mpObject->GetBoundingBox();
        x0 = b.x0;
        y0 = b.y0;
        x1 = b.x1;
        y1 = b.y1;
    }
    // The margin is given at the base DPI and grows with the effective DPI, so the frame keeps its
    // apparent gap from the object.
    float const m = float(DpiFactor::GetEffectiveDpi()) / float(DpiFactor::kBaseDpi) * mMargin;
    x0 -= m;
    y0 -= m;
    x1 += m;
    y1 += m;
    float const cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
    // Handle layout: 0 to 3 are the corners (x0,y0), (x1,y0), (x0,y1), (x1,y1); 4 is the centre; 5
    // to 8 are the top, right, bottom and left edge midpoints. The other methods rely on these
    // indices.
    mHandles.clear();
    mHandles.emplace_back(x0, y0);
    mHandles.emplace_back(x1, y0);
    mHandles.emplace_back(x0, y1);
    mHandles.emplace_back(x1, y1);
    mHandles.emplace_back(cx, cy);
    mAnchor = mHandles[4];
    // With mNoEdgeHandles only five handles exist, which is why ScaleEdge and GetCursor check the
    // size before indexing 5 to 8.
    if (!mNoEdgeHandles) {
        mHandles.emplace_back(cx, y0);
        mHandles.emplace_back(x1, cy);
        mHandles.emplace_back(cx, y1);
        mHandles.emplace_back(x0, cy);
    }
}

void BoundingBoxEditor::FitToObject(float cx, float cy, float pad)
{
    if (!mpObject)
        return;
    // This uncentred box, turned back by -mAngle, is used only for the automatic padding below.
    BoundingBox<float> const b = mpObject->GetRotatedBoundingBox(-mAngle, int(cx), int(cy), false);
    float padding = pad;
    // A pad of 0.01 or less, or NaN, selects automatic padding: the length of the uncentred box's
    // midpoint vector.
    if (!(pad > 0.01f)) {
        float const mx = (b.x0 + b.x1) * 0.5f, my = (b.y0 + b.y1) * 0.5f;
        padding = std::sqrt(mx * mx + my * my);
    }
    BoundingBox<float> const c = mpObject->GetRotatedBoundingBox(-mAngle, int(cx), int(cy), true);
    SetBoundingBox(c.x0 - padding, c.y0 - padding, c.x1 + padding, c.y1 + padding);
    // The handles are built from the centred box as offsets from the pivot, then turned by mAngle
    // and shifted onto (cx, cy), so the frame follows the object's current rotation.
    double const cs = std::cos(double(mAngle)), sn = std::sin(double(mAngle));
    for (auto& h : mHandles) {
        double const x = h.x, y = h.y;
        h = Coord2d<float>(float(x * cs - y * sn + cx), float(x * sn + y * cs + cy));
    }
    // This overrides the centre anchor that SetBoundingBox set, because the rotation moved the
    // handles after it.
    mAnchor = Coord2d<float>(cx, cy);
}

void BoundingBoxEditor::UpdateFromObject()
{
    if (!mpObject)
        return;
    SetBoundingBox(mpObject->GetBoundingBox());
    // Refits around the current centre handle with automatic padding, so the frame keeps its
    // accumulated angle instead of staying axis-aligned.
    if (mHandles.size() > 4)
        FitToObject(mHandles[4].x, mHandles[4].y, 0.0f);
}

void BoundingBoxEditor::Reset()
{
    SetBoundingBox(GetObjectBoundingBox());
    ResetTransform();
}

void BoundingBoxEditor::ResetTransform()
{
    mAngle = 0.0f;
    mFlipSign = 1;
    mAreaScale = mScaleX = mScaleY = 1.0f;
}

BoundingBox<float> BoundingBoxEditor::GetObjectBoundingBox()
{
    return mpObject ? mpObject->GetBoundingBox() : BoundingBox<float>();
}

bool BoundingBoxEditor::Contains(Coord2d<float> const& p) const
{
    if (mHandles.size() < 4)
        return false;
    // The corners are taken in perimeter order (x0,y1), (x0,y0), (x1,y0), (x1,y1), so the test
    // also holds for a turned frame.
    Coord2d<float> const quad[4] = {mHandles[2], mHandles[0], mHandles[1], mHandles[3]};
    bool inside = false;
    for (int k = 0; k < 4; ++k) {
        Coord2d<float> const& a = quad[k];
        Coord2d<float> const& b = quad[(k + 1) % 4];
        // Even-odd ray cast to the right of p; the division runs only when a and b straddle p.y,
        // so b.y - a.y is never zero there.
        if ((a.y >= p.y) != (b.y >= p.y) && p.x <= a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y))
            inside = !inside;
    }
    return inside;
}

int BoundingBoxEditor::HitTest(int hitRadius)
{
    if (mHandles.size() < 5)
        return -1;
    float const zoom = Zoom();
    // The hit radius is DPI-scaled in screen pixels and converted to canvas units; for example, a
    // scaled radius of 4 at zoom 2 gives r = 2.
    float const r = float(DpiFactor::Scale(hitRadius)) / zoom;
    Coord2d<float> const p = Pointer();
    int nearest = -1;
    float best = FLT_MAX;
    for (size_t i = 0; i < mHandles.size(); ++i) {
        float const d = squared(p, mHandles[i]);
        if (d < best) {
            best = d;
            nearest = int(i);
        }
    }
    // The ring band matches the 50-pixel ring drawn on screen. At zoom 1 with r = 4, t = 50 and o
    // = 20, so a hit needs the squared distance to lie in 2100..2900, about 45.8 to 53.9 units
    // from the centre.
    int const t = int(50.0f / zoom);
    int const o = int(5.0f * r);
    float const c = squared(p, mHandles[4]);
    bool const ring = float(t * t - o * o) <= c && c <= float(t * t + o * o);
    // In pivot mode the anchor wins over every handle, and the inside of the box is not a move
    // target.
    if (mPivotMode) {
        if (squared(p, mAnchor) < r * r)
            return 4;
        if (best < r * r)
            return nearest;
        if (ring && !mNoRotationHandle)
            return 9;
        return -1;
    }
    if (best < r * r)
        return nearest;
    if (ring && !mNoRotationHandle)
        return 9;
    // Returns 4 (move) for any point inside the frame that is not on a handle or the ring.
    if (Contains(p))
        return 4;
    return -1;
}

int BoundingBoxEditor::MouseMove(int hitRadius)
{
    if (mHandles.size() < 5)
        return -1;
    mLeftButtonDown = mpMouse->mButton == 1;
    // Hovering re-evaluates the active handle and drops any withheld snap motion, so each drag
    // starts unsnapped.
    if (!mLeftButtonDown) {
        mActiveHandle = HitTest(hitRadius);
        mTransforming = false;
        mSnapOffset = Coord2d<float>(0.0f, 0.0f);
        return mActiveHandle;
    }
    // A press that has not moved, or that began off every handle, changes nothing.
    if (mActiveHandle < 0 || !mpMouse->mMoved)
        return mActiveHandle;
    mTransforming = true;
    mAnchor = mHandles[4];
    if (!mScaleAboutCentre) {
        // This table maps each handle to its opposite: corners 0↔3 and 1↔2, edges 5↔7 and 6↔8,
        // with the centre mapping to itself. Index 9 (the ring) is out of range, so it keeps the
        // centre anchor.
        static int const opposite[9] = {3, 2, 1, 0, 4, 7, 8, 5, 6};
        if (mActiveHandle < 9 && size_t(opposite[mActiveHandle]) < mHandles.size())
            mAnchor = mHandles[size_t(opposite[mActiveHandle])];
    }
    if (mActiveHandle <= 3) {
        // Corner modes: 0 rotates and scales, 1 only rotates, 2 only scales. Any other value
        // leaves corner drags inert.
        if (mCornerMode == 0)
            Transform(true, true, true);
        else if (mCornerMode == 1)
            Transform(true, true, false);
        else if (mCornerMode == 2)
            Transform(true, false, true);
    } else if (mActiveHandle == 4) {
        Move();
    } else if (mActiveHandle <= 8) {
        ScaleEdge();
    } else if (mActiveHandle == 9) {
        // The ring turns only the frame; Transform then refits it to the unchanged object around
        // the anchor.
        Transform(false, true, false);
        mTransforming = false;
    }
    return mActiveHandle;
}

void BoundingBoxEditor::UpdateScales(float oldW, float oldH)
{
    float const w = distance(mHandles[0], mHandles[1]);
    float const h = distance(mHandles[1], mHandles[3]);
    // Zero old extents are skipped to avoid dividing by zero. Because distances are unsigned,
    // mirroring does not change the sign of these scales.
    if (oldW > 0.0f)
        mScaleX *= w / oldW;
    if (oldH > 0.0f)
        mScaleY *= h / oldH;
    mAreaScale = mScaleX * mScaleY;
}

void BoundingBoxEditor::Transform(bool applyToObject, bool rotate, bool scale)
{
    Coord2d<float> const a = mAnchor;
    Coord2d<float> const p = PreviousPointer();
    Coord2d<float> const c = Pointer();
    float delta = 0.0f;
    if (rotate) {
        // The angle the pointer sweeps about the anchor between the previous and current
        // positions.
        delta = float(std::atan2(a.y - c.y, a.x - c.x)) - float(std::atan2(a.y - p.y, a.x - p.x));
        mAngle += delta;
    }
    float s = 1.0f;
    if (scale) {
        // s is the previous over the current distance from the anchor, floored at 0.1, and handles
        // are divided by it. Going from 10 to 20 units gives s = 0.5, so a handle 10 units out
        // moves to 20.
        s = float(std::max(double(distance(a, p)), 0.1) / std::max(double(distance(a, c)), 0.1));
        if (!rotate) {
            // For scale-only drags, crossing the anchor's vertical line negates s, which mirrors
            // the frame and the object.
            bool const crossed = (p.x - a.x < 0.0f && c.x - a.x >= 0.0f) || (p.x - a.x >= 0.0f && c.x - a.x < 0.0f);
            if (crossed)
                s = -s;
        }
    }
    float const oldW = distance(mHandles[0], mHandles[1]);
    float const oldH = distance(mHandles[1], mHandles[3]);
    double const cs = std::cos(double(delta)), sn = std::sin(double(delta));
    for (auto& q : mHandles) {
        // Each handle is scaled about the anchor first, then rotated by delta about it.
        double const x = (double(q.x) - a.x) / s, y = (double(q.y) - a.y) / s;
        q = Coord2d<float>(float(a.x + x * cs - y * sn), float(a.y + x * sn + y * cs));
    }
    UpdateScales(oldW, oldH);
    if (!mpObject)
        return;
    if (applyToObject)
        mpObject->RotateScale(s, delta, a.x, a.y);
    else
        FitToObject(a.x, a.y, 0.0f);
}

void BoundingBoxEditor::Move()
{
    Coord2d<float> const& p0 = mHandles[0];
    Coord2d<float> const& p3 = mHandles[3];
    // The step is mapped through the view: a turned or mirrored view moves the box the way the
    // pointer went on the screen.
    Coord2d<float> const c = Pointer();
    Coord2d<float> const p = PreviousPointer();
    // Snapping runs on the box extents spanned by corners 0 and 3, so either edge can lock to a
    // canvas guide.
    Coord2d<float> const d = Snap(std::min(p0.x, p3.x), std::min(p0.y, p3.y), std::max(p0.x, p3.x),
                                  std::max(p0.y, p3.y), c.x - p.x, c.y - p.y);
    Translate(d.x, d.y);
}

void BoundingBoxEditor::ScaleEdge()
{
    int const h = mActiveHandle;
    if (h < 5 || size_t(h) >= mHandles.size())
        return;
    Coord2d<float> const a = mAnchor;
    Coord2d<float> const prev = PreviousPointer();
    Coord2d<float> const cur = Pointer();
    Coord2d<float> const P = mHandles[size_t(h)];
    // Here the snapped point is the dragged edge handle itself, and q is where the pointer counts
    // as having moved to.
    Coord2d<float> const d = Snap(P.x, P.y, P.x, P.y, cur.x - prev.x, cur.y - prev.y);
    Coord2d<float> const q(prev.x + d.x, prev.y + d.y);
    // Top and bottom handles (5, 7) scale the frame's second axis; left and right handles scale
    // the first.
    int const axis = (h == 5 || h == 7) ? 1 : 0;
    int la, lb;
    if (mScaleAboutCentre) {
        la = axis == 1 ? 6 : 5;
        lb = axis == 1 ? 8 : 7;
    } else {
        // Without centre scaling, distance is measured from the opposite edge: top uses the bottom
        // edge {2,3}, right uses the left {2,0}, bottom uses the top {0,1} and left uses the right
        // {3,1}.
        static int const lines[4][2] = {{2, 3}, {2, 0}, {0, 1}, {3, 1}};
        la = lines[h - 5][0];
        lb = lines[h - 5][1];
    }
    Coord2d<float> const A = mHandles[size_t(la)], B = mHandles[size_t(lb)];
    // Both distances are floored at 0.01 so s stays finite when the pointer sits on the line.
    float const dq = std::max(line_distance(q, A, B), 0.01f);
    float const dp = std::max(line_distance(prev, A, B), 0.01f);
    int const sq = line_side(q, A, B), sp = line_side(prev, A, B);
    int sign = 1;
    // Passing through the reference line mirrors the axis, and mFlipSign records each flip.
    if (sq != 0 && sp != 0 && sq != sp) {
        sign = -1;
        mFlipSign = -mFlipSign;
    }
    // For example, dp = 10 and dq = 15 give s ≈ 0.667, and the chosen extent grows by a factor of
    // 1.5.
    float const s = float(sign) * dp / dq;
    float const oldW = distance(mHandles[0], mHandles[1]);
    float const oldH = distance(mHandles[1], mHandles[3]);
    double const cs = std::cos(double(mAngle)), sn = std::sin(double(mAngle));
    for (auto& hp : mHandles) {
        double const x = double(hp.x) - a.x, y = double(hp.y) - a.y;
        // Each handle is rotated into the frame's own axes by -mAngle, one axis is divided by s,
        // and the handle is rotated back.
        double u = x * cs + y * sn, v = -x * sn + y * cs;
        if (axis == 0)
            u /= s;
        else
            v /= s;
        hp = Coord2d<float>(float(a.x + u * cs - v * sn), float(a.y + u * sn + v * cs));
    }
    UpdateScales(oldW, oldH);
    if (mpObject)
        mpObject->ScaleAxis(s, axis, mAngle, a.x, a.y);
}

Coord2d<float> BoundingBoxEditor::Snap(float x0, float y0, float x1, float y1, float dx, float dy)
{
    // The snap band is 5 screen pixels, expressed in canvas units.
    float const sigma = 5.0f / Zoom();
    float W = 0.0f, H = 0.0f, g = 0.0f;
    // Without a canvas, W, H and g stay 0, so every guide lies at 0.
    if (Canvas* canvas = mpViewport ? mpViewport->GetCanvas() : nullptr) {
        float const s = canvas->GetSampleFactor();
        W = float(canvas->GetWidth()) * s;
        H = float(canvas->GetHeight()) * s;
        g = float(canvas->GetSafeMargin());
    }
    // Snapping is sticky. While an edge plus its withheld offset lies within sigma of a guide, the
    // edge is pinned there and the step is stored in offset. Once the edge leaves the band, the
    // whole withheld amount is released at once.
    auto axis = [sigma, g](float e0, float e1, float size, float d, float& offset) {
        float const guides[4] = {0.0f, g, size, size - g};
        for (float e : {e0, e1}) {
            for (float G : guides) {
                float const v = e + offset;
                if (G - sigma < v && v < G + sigma) {
                    offset += d;
                    return G - e;
                }
            }
        }
        // Worked example: with sigma 5, an edge at guide 100 and steps of 2, the first three steps
        // return 0 and withhold 6. The fourth step returns 8, so the edge catches up with the
        // pointer.
        float const result = d + offset;
        offset = 0.0f;
        return result;
    };
    float const rx = axis(x0, x1, W, dx, mSnapOffset.x);
    float const ry = axis(y0, y1, H, dy, mSnapOffset.y);
    return Coord2d<float>(rx, ry);
}

void BoundingBoxEditor::Translate(float dx, float dy)
{
    for (auto& h : mHandles) {
        h.x += dx;
        h.y += dy;
    }
    // The handles and the object move by the same amount, so the frame stays in register.
    if (mpObject)
        mpObject->Translate(dx, dy);
}

int BoundingBoxEditor::GetCursor()
{
    // During a drag, the cursor stays fixed unless SetModifierMode asked for a refresh.
    if (mLeftButtonDown && !mRefreshCursor)
        return mCursor;
    int result = mCursor;
    int const h = mActiveHandle;
    if (h < 0) {
        result = 3;
    } else if (h <= 3) {
        if (mCornerMode == 0)
            result = 13;
        else if (mCornerMode == 1)
            result = 18;
        else if (mCornerMode == 2)
            result = (h == 0 || h == 3) ? 16 : 17;
    } else if (h == 4) {
        result = 12;
    } else if (h == 9) {
        result = 13;
    } else if (size_t(h) < mHandles.size() && mHandles.size() >= 9) {
        float lo = FLT_MAX, hi = -FLT_MAX;
        for (int i = 5; i <= 8; ++i) {
            lo = std::min(lo, mHandles[size_t(i)].y);
            hi = std::max(hi, mHandles[size_t(i)].y);
        }
        float const y = mHandles[size_t(h)].y;
        result = (y == lo || y == hi) ? 14 : 15;
    }
    mCursor = result;
    mRefreshCursor = false;
    return result;
}

void BoundingBoxEditor::SetModifierMode(int mode)
{
    // Unknown modes fall back to 0. The refresh lets the cursor change even in the middle of a
    // drag.
    mCornerMode = (mode == 1 || mode == 2) ? mode : 0;
    mRefreshCursor = true;
}

void BoundingBoxEditor::Draw(QPainter* painter)
{
    // The handles are drawn last so they sit over the outline and the ring.
    DrawOutline(painter);
    if (!mNoRotationHandle)
        DrawRotationHandle(painter, 50);
    DrawHandles(painter);
}

void BoundingBoxEditor::DrawOutline(QPainter* painter)
{
    if (mHandles.size() < 4)
        return;
    painter->save();
    QPen pen = painter->pen();
    pen.setColor(mColor);
    painter->setPen(pen);
    QPainterPath path;
    // This order walks the perimeter and returns to corner 0, closing the outline.
    int const order[5] = {0, 1, 3, 2, 0};
    for (int k = 0; k < 5; ++k) {
        Coord2d<float> const s = ToScreen(mHandles[size_t(order[k])]);
        if (k == 0)
            path.moveTo(double(s.x), double(s.y));
        else
            path.lineTo(double(s.x), double(s.y));
    }
    painter->drawPath(path);
    painter->restore();
}

void BoundingBoxEditor::DrawRotationHandle(QPainter* painter, int radius)
{
    if (mHandles.size() < 5)
        return;
    Coord2d<float> const c = ToScreen(mHandles[4]);
    QPixmap const key(":/cursors/snap_key.png");
    float u = 0.0f;
    // The ring is drawn in screen pixels around the screen-mapped centre, using 42 dots 0.15 rad
    // apart. HitTest divides its 50-pixel radius by the zoom to match.
    for (int k = 0; k < 42; ++k, u += 0.15f) {
        int const sx = int(std::sin(u - mAngle) * float(radius));
        int const sy = int(std::cos(u - mAngle) * float(radius));
        // Only the step u ≈ 3.15 falls in this band. There the offset is about (radius·sin mAngle,
        // -radius·cos mAngle), which puts the key image straight above the centre at angle 0.
        if (3.0715928f <= u && u < 3.2215927f)
            painter->drawPixmap(QRect(int(c.x - 4.0f + float(sx)) + 1, int(c.y - 4.0f + float(sy)) + 1, 8, 8), key);
        else
            painter->drawPoint(int(c.x + float(sx)), int(c.y + float(sy)));
    }
}

void BoundingBoxEditor::DrawHandles(QPainter* painter)
{
    if (mHandles.size() < 5)
        return;
    QPixmap const key(":/cursors/snap_key.png");
    QPixmap const centre(":/cursors/snap_center.png");
    for (size_t i = 0; i < mHandles.size(); ++i) {
        Coord2d<float> const s = ToScreen(mHandles[i]);
        // The centre handle uses its own image; all the other handles use the key image.
        if (i == 4)
            painter->drawPixmap(QPointF(double(s.x) - 6.0, double(s.y) - 6.0), centre);
        else
            painter->drawPixmap(int(s.x - 3.0f), int(s.y - 3.0f), key);
    }
}
