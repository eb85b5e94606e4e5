/*
 * Drives the strokes of the dab brushes. BeginStrokeInternal seeds four recent canvas points with
 * the start point. Each Update with pointer motion pushes the new point and samples the
 * Catmull-Rom segment between the middle two points, asking the subclass's spacing at each sample
 * whether a dab goes there. The bounds of the step's dabs are clamped to the image and reported as
 * dirty. FinishStroke draws the last pending segment, and the size keys and the circle cursor work
 * on the subclass's size parameter.
 */
#include "common/painter/tools/brush_dab_stroke.h"

#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/core/mouse.h"
#include "common/painter/image/image.h"
#include "common/painter/tools/dab_kernels.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
// DrawSegment reads exactly four points, and PushRecentPoint keeps the deque at this length.
constexpr int kRecentPoints = 4;
// The curve is sampled at s = 0, 0.001 … 0.999. s = 1 is left out because the next segment starts
// at that point.
constexpr int kSamplesPerSegment = 1000;

// Every point of the cursor circle, 2 pi and a little more so the circle closes.
constexpr double kFullTurn = 6.333185482025146;
} // namespace

BrushDabStroke::BrushDabStroke(ToolId::Enum id, Mouse const* mouse, int width, int height, float maskFill,
                               OutlineProduct outlineProduct)
    : Brush(id, mouse, width, height)
    , mDabMask(size_t(kDabMaskSide) * kDabMaskSide, maskFill)
    , mpRecentPoints(std::make_unique<std::deque<Coord2d<float>>>(kRecentPoints, Coord2d<float>()))
    , mOutlineProduct(outlineProduct)
{}

BrushDabStroke::~BrushDabStroke() = default;

void BrushDabStroke::FinishStroke()
{
    // Each step draws up to the second newest point; the segment to the newest is drawn here,
    // or the stroke would end one pointer sample short.
    if (IsDrawing() && !mFirstStep && mpImage) {
        // Repeating the newest point shifts the window so the final segment ends at the newest
        // point. For example, [a,b,c,d] becomes [b,c,d,d] and the segment from c to d is drawn.
        PushRecentPoint(mpRecentPoints->back());
        DrawSegment(false);
    }
    Brush::FinishStroke();
    mStrokeFinished = true;
}

bool BrushDabStroke::IsStrokeFinished() const
{
    return mStrokeFinished;
}

void BrushDabStroke::IncreaseSize()
{
    ParameterFloat* size = GetSizeParameter();
    // The size grows by 10 percent plus one, so 30 becomes 34.
    size->SetValue(static_cast<float>(double(size->GetValue()) * 1.1 + 1.0));
}

void BrushDabStroke::DecreaseSize()
{
    ParameterFloat* size = GetSizeParameter();
    // The factor is 1/1.1. Because of the minus one, 34 comes back to about 29.9, not exactly 30.
    size->SetValue(static_cast<float>(double(size->GetValue()) * 0.9090909090909091 - 1.0));
}

CursorOutline* BrushDabStroke::GetCursorOutline(float x, float y, float scale)
{
    CursorOutline& outline = mCursorOutline;
    outline.mPoints.clear();
    outline.mColors.clear();
    outline.mCount = 0;
    // The box starts inverted so the first point sets all four sides.
    outline.mBox = BoundingBox<int>(INT_MAX, INT_MAX, INT_MIN, INT_MIN);
    // The centre is truncated to whole pixels so the circle sits on the pixel grid.
    const float cx = float(int(x));
    const float cy = float(int(y));
    // An angle step of pi over the radius keeps neighbouring dots about pi times scale apart at
    // any size. At size 30.5 the loop yields about 62 points.
    const float step = 3.1415927f / mSize;
    const bool trigFirst = mOutlineProduct == OutlineProduct::TRIG_RADIUS_SCALE;
    for (float angle = 0.0f; double(angle) <= kFullTurn; angle += step) {
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        const Coord2d<float> p = trigFirst ? Coord2d<float>(cx + c * mSize * scale, cy + s * mSize * scale)
                                           : Coord2d<float>(cx + mSize * scale * c, cy + mSize * scale * s);
        outline.mPoints.push_back(p);
        // Four colour bytes are added per point, which keeps mColors in step with mPoints.
        outline.mColors.insert(outline.mColors.end(), {0, 0, 0, 255});
        ++outline.mCount;
        outline.mBox.x0 = std::min(outline.mBox.x0, int(p.x));
        outline.mBox.y0 = std::min(outline.mBox.y0, int(p.y));
        outline.mBox.x1 = std::max(outline.mBox.x1, int(p.x));
        outline.mBox.y1 = std::max(outline.mBox.y1, int(p.y));
    }
    return &outline;
}

void BrushDabStroke::BeginStrokeInternal(AffineTransformMapper const& toCanvas)
{
    mFirstStep = true;
    mStrokeFinished = false;
    // The mask is rebuilt before the first dab so that it matches the current size, opacity and
    // hardness.
    UpdateDabMask();
    const Coord2d<float> start = toCanvas.Map(mpMouse->mX, mpMouse->mY);
    mPosition = start;
    BeginSpacing(start);
    // With all four points set to the start, the first segment begins and ends at the start point.
    // The first step therefore only lays dabs around the point where the pen went down.
    std::fill(mpRecentPoints->begin(), mpRecentPoints->end(), start);
}

void BrushDabStroke::ApplyParameters()
{
    // The mask is rebuilt after the table's lock is let go.
    if (UpdateParameterVariables())
        UpdateDabMask();
}

void BrushDabStroke::PushRecentPoint(Coord2d<float> const& p)
{
    mpRecentPoints->push_back(p);
    while (mpRecentPoints->size() > size_t(kRecentPoints))
        mpRecentPoints->pop_front();
}

void BrushDabStroke::UpdateInternal(AffineTransformMapper const& toCanvas)
{
    // This runs even between strokes, so parameter edits rebuild the mask while the brush is idle.
    ApplyParameters();
    if (!IsDrawing())
        return;
    // After the first step, a pass without pointer motion adds no point and draws nothing.
    if (!mFirstStep && !mpMouse->mMoved)
        return;
    // The flag is cleared when this scope ends, after the segment is drawn. Only the stroke's
    // first segment therefore forces a dab.
    ScopedGuard firstStepDone([this] { mFirstStep = false; });
    PushRecentPoint(toCanvas.Map(mpMouse->mX, mpMouse->mY));
    DrawSegment(mFirstStep);
}

void BrushDabStroke::DrawSegment(bool firstStep)
{
    // The box starts inverted, with the minimum at the far corner and the maximum at zero, so the
    // first dab replaces it. For example, width 100 and one dab at x 50 with size 10 give x0 39
    // and x1 61.
    mDirtyBox = BoundingBox<int>(mWidth - 1, mHeight - 1, 0, 0);
    std::deque<Coord2d<float>> const& points = *mpRecentPoints;
    const Coord2d<float> p0 = points[0];
    const Coord2d<float> p1 = points[1];
    const Coord2d<float> p2 = points[2];
    const Coord2d<float> p3 = points[3];
    // STEP percent of the dab's diameter.
    const float spacing = mSize * mStep * 0.02f;

    // The spacing is size times step times 0.02. With the eraser's defaults of 30.5 and 20, that
    // is 12.2 canvas units.
    for (int i = 0; i < kSamplesPerSegment; ++i) {
        const float s = 0.001f * float(i);
        const float s2 = s * s;
        const float s3 = s2 * s;
        auto catmullRom = [s, s2, s3](float a, float b, float c, float d) {
            return 0.5f * (2.0f * b + (c - a) * s + (2.0f * a - 5.0f * b + 4.0f * c - d) * s2 +
                           (3.0f * b - a - 3.0f * c + d) * s3);
        };
        // At s = 0 this gives exactly p1, and it tends to p2 as s approaches 1, so the samples run
        // between the middle two recent points.
        mPosition = Coord2d<float>(catmullRom(p0.x, p1.x, p2.x, p3.x), catmullRom(p0.y, p1.y, p2.y, p3.y));
        // The stroke's first sample always gets a dab.
        if (AdvanceSpacing(spacing, i == 0 && firstStep)) {
            mDirtyBox.x0 = std::min(mDirtyBox.x0, int(mPosition.x - mSize - 1.0f));
            mDirtyBox.y0 = std::min(mDirtyBox.y0, int(mPosition.y - mSize - 1.0f));
            mDirtyBox.x1 = std::max(mDirtyBox.x1, int(mPosition.x + mSize + 1.0f));
            mDirtyBox.y1 = std::max(mDirtyBox.y1, int(mPosition.y + mSize + 1.0f));
            PlaceDab();
        }
    }
    // Clamping keeps the reported rectangle inside the pixel bounds when a dab overhangs an edge.
    mDirtyBox.x0 = std::max(mDirtyBox.x0, 0);
    mDirtyBox.y0 = std::max(mDirtyBox.y0, 0);
    mDirtyBox.x1 = std::min(mDirtyBox.x1, mWidth - 1);
    mDirtyBox.y1 = std::min(mDirtyBox.y1, mHeight - 1);
    // Without a target image the box is still kept in mDirtyBox, but nothing is reported.
    if (mpImage)
        mpImage->AddDirtyRect(mDirtyBox.x0, mDirtyBox.y0, mDirtyBox.x1, mDirtyBox.y1);
}
