/*
 * A drag sets the fluid's tilt. The stroke start keeps the old tilt, and each update while button
 * 1 is held writes a tilt from the drag since the press. FinishStroke then records one undo action
 * from the old tilt to the new one. The cursor is a dotted line from the press point toward the
 * pointer, capped at mFullTiltDistance; its ends persist between calls, so the line stays while
 * button 1 is up.
 */
#include "common/painter/wetbrush/brush_osmel_tilt.h"

#include "common/painter/actions/actions.h"
#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/core/mouse.h"
#include "common/painter/wetbrush/action_tilt.h"

#include <QPainter>
#include <QPen>
#include <cmath>

BrushOsmelTilt::BrushOsmelTilt(Mouse const* mouse, int width, int height, Palette* palette, Fluid* fluid,
                               Actions* actions)
    : BrushOsmel(ToolId::TILT, mouse, width, height, palette)
    , mpFluid(fluid)
    , mpActions(actions)
    , mOutlineStart(0, 0)
    , mOutlineEnd(0, 0)
{}

void BrushOsmelTilt::BeginStrokeInternal(AffineTransformMapper const&)
{
    ActionTilt::ReadTilt(mpFluid, mTiltBeforeX, mTiltBeforeY);
}

void BrushOsmelTilt::SetWacomPressure(float pressure)
{
    if (!IsDrawing())
        return;
    Brush::SetWacomPressure(pressure);
}

void BrushOsmelTilt::UpdateInternal(AffineTransformMapper const& m)
{
    float const dx = mpMouse->mX - mpMouse->mPressX;
    float const dy = mpMouse->mY - mpMouse->mPressY;
    float const s = m.scaleX;
    // With a plain scale matrix the zoom cancels: at scale 2 (m11 = m22 = 2) a 100-pixel drag
    // gives vx = 100.
    float const vx = (m.m11 * dx + m.m21 * dy) / s;
    float const vy = (m.m12 * dx + m.m22 * dy) / s;
    // A drag of mFullTiltDistance pixels gives 0.00495, and nothing caps it, so at the default 350
    // a 700-pixel drag gives 0.0099.
    float tx = float(double(vx) * 0.00495 / double(mFullTiltDistance));
    float ty = float(double(vy) * 0.00495 / double(mFullTiltDistance));
    // Tilts under 0.0002 snap to none, which at the default 350 means drags shorter than about 14
    // pixels.
    if (std::sqrt(tx * tx + ty * ty) < 0.0002f) {
        tx = 0.0f;
        ty = 0.0f;
    }
    if (mpMouse->mButton == 1)
        ActionTilt::WriteTilt(mpFluid, tx, ty);
}

void BrushOsmelTilt::FinishStroke()
{
    BrushOsmel::FinishStroke();
    mDrawing = false;
    float x, y;
    // Read back from the fluid, so the action holds what UpdateInternal last wrote; with no
    // Actions the tilt stays but nothing records it.
    ActionTilt::ReadTilt(mpFluid, x, y);
    if (mpActions)
        mpActions->AddAction(std::make_unique<ActionTilt>(mTiltBeforeX, mTiltBeforeY, x, y, mpFluid));
}

CursorOutline* BrushOsmelTilt::GetCursorOutline(float x, float y, float)
{
    CursorOutline& out = mCursorOutline;
    out.mPoints.clear();
    out.mColors.clear();
    out.mCount = 0;
    out.mBox.Reset();
    if (!IsDrawing())
        return &out;
    if (mpMouse->mButton == 1) {
        mOutlineStart = Coord2d<int>(int(mpMouse->mPressX), int(mpMouse->mPressY));
        mOutlineEnd = Coord2d<int>(int(x), int(y));
    }
    float dx = float(mOutlineEnd.x - mOutlineStart.x);
    float dy = float(mOutlineEnd.y - mOutlineStart.y);
    float const L = std::sqrt(dx * dx + dy * dy);
    // Capped to the full-tilt length: at 350, a 700-pixel drag draws 350 pixels of line.
    if (L > mFullTiltDistance) {
        dx = dx / L * mFullTiltDistance;
        dy = dy / L * mFullTiltDistance;
    }
    // Tested on the uncapped length: under 14 pixels at 350 there is no outline.
    if (L < 0.04f * mFullTiltDistance)
        return &out;
    // About one dot every 3 pixels: 350 pixels give 116 dots, the last one step short of the end.
    int const n = int(std::sqrt(dx * dx + dy * dy) * 0.33333334f);
    for (int i = 0; i < n; ++i) {
        int const px = int(float(mOutlineStart.x) + float(i) * dx / float(n));
        int const py = int(float(mOutlineStart.y) + float(i) * dy / float(n));
        out.mPoints.emplace_back(float(px), float(py));
        out.mColors.insert(out.mColors.end(), {0, 0, 0, 255});
        ++out.mCount;
        out.mBox.Add(BoundingBox<int>(px, py, px, py));
    }
    return &out;
}

BoundingBox<int> BrushOsmelTilt::DrawCursor(QPainter* painter, float x, float y, AffineTransformMapper const& toView,
                                            Image const* paper, Image::Color background)
{
    CursorOutline const* outline = GetCursorOutline(x, y, toView.scaleX);
    // Each segment takes the cursor colour under its start dot; the returned box covers the dots
    // only.
    if (!outline || outline->mCount < 2)
        return BoundingBox<int>();
    for (int i = 0; i + 1 < outline->mCount; ++i) {
        Coord2d<float> const& p = outline->mPoints[size_t(i)];
        Coord2d<float> const& q = outline->mPoints[size_t(i + 1)];
        QPen pen(GetCursorColor(p.x, p.y, paper, background));
        pen.setWidth(2);
        painter->setPen(pen);
        painter->drawLine(QPointF(p.x, p.y), QPointF(q.x, q.y));
    }
    return outline->mBox;
}
