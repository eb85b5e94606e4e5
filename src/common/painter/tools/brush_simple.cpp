#include "common/painter/tools/brush_simple.h"

#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/base/parameter_enum.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/scoped_guard.h"
#include "common/painter/core/mouse.h"
#include "common/painter/image/image.h"
#include "common/painter/image/palette.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
constexpr int kRecentPoints = 4;
constexpr int kSamplesPerSegment = 1000;

// Every point of the cursor circle, 2 pi and a little more so the circle closes.
constexpr double kFullTurn = 6.333185482025146;
} // namespace

BrushSimple::BrushSimple(Mouse const* mouse, int width, int height, Palette* palette)
    : Brush(ToolId::SIMPLE_BRUSH, mouse, width, height)
    , mpPalette(palette)
    , mDabMask(size_t(kDabMaskSide) * kDabMaskSide, 0.0f)
    , mpRecentPoints(std::make_unique<std::deque<Coord2d<float>>>(kRecentPoints, Coord2d<float>()))
{
    mParameters.Add(BrushSimpleParameterIds::SIZE,
                    new ParameterFloat(&mSize, BrushSimpleParameterIds::SIZE, "BrushSimpleParameterIds::SIZE",
                                       1.0f, 100.0f, 25.0f));
    mParameters.Add(BrushSimpleParameterIds::OPACITY,
                    new ParameterFloat(&mOpacity, BrushSimpleParameterIds::OPACITY,
                                       "BrushSimpleParameterIds::OPACITY", 0.0f, 1.0f, 0.5f));
    mParameters.Add(BrushSimpleParameterIds::HARDNESS,
                    new ParameterFloat(&mHardness, BrushSimpleParameterIds::HARDNESS,
                                       "BrushSimpleParameterIds::HARDNESS", 0.0f, 5.0f, 0.0f));
    mParameters.Add(BrushSimpleParameterIds::STEP,
                    new ParameterFloat(&mStep, BrushSimpleParameterIds::STEP, "BrushSimpleParameterIds::STEP",
                                       1.0f, 100.0f, 20.0f));
    mParameters.Add(BrushSimpleParameterIds::BLENDING_MODE,
                    new ParameterEnumTarget<ColorMixMode::Enum>(
                        &mMixMode, BrushSimpleParameterIds::BLENDING_MODE,
                        "BrushSimpleParameterIds::BLENDING_MODE", ColorMixMode::NORMAL, ColorMixMode::NORMAL,
                        ColorMixMode::LUMINOSITY));
    UpdateDabMask();
}

BrushSimple::~BrushSimple() = default;

void BrushSimple::FinishStroke()
{
    // Each step draws up to the second newest point; the segment to the newest is drawn here,
    // or the stroke would end one pointer sample short.
    if (IsDrawing() && !mFirstStep && mpImage) {
        PushRecentPoint(mpRecentPoints->back());
        DrawSegment(false);
    }
    Brush::FinishStroke();
    mStrokeFinished = true;
}

bool BrushSimple::IsStrokeFinished() const
{
    return mStrokeFinished;
}

void BrushSimple::IncreaseSize()
{
    ParameterFloat* size = mParameters.GetFloat(BrushSimpleParameterIds::SIZE);
    size->SetValue(static_cast<float>(double(size->GetValue()) * 1.1 + 1.0));
}

void BrushSimple::DecreaseSize()
{
    ParameterFloat* size = mParameters.GetFloat(BrushSimpleParameterIds::SIZE);
    size->SetValue(static_cast<float>(double(size->GetValue()) * 0.9090909090909091 - 1.0));
}

CursorOutline* BrushSimple::GetCursorOutline(float x, float y, float scale)
{
    CursorOutline& outline = mCursorOutline;
    outline.mPoints.clear();
    outline.mColors.clear();
    outline.mCount = 0;
    outline.mBox = BoundingBox<int>(INT_MAX, INT_MAX, INT_MIN, INT_MIN);
    const float cx = float(int(x));
    const float cy = float(int(y));
    const float step = 3.1415927f / mSize;
    for (float angle = 0.0f; double(angle) <= kFullTurn; angle += step) {
        const Coord2d<float> p(cx + mSize * scale * std::cos(angle), cy + mSize * scale * std::sin(angle));
        outline.mPoints.push_back(p);
        outline.mColors.insert(outline.mColors.end(), {0, 0, 0, 255});
        ++outline.mCount;
        outline.mBox.x0 = std::min(outline.mBox.x0, int(p.x));
        outline.mBox.y0 = std::min(outline.mBox.y0, int(p.y));
        outline.mBox.x1 = std::max(outline.mBox.x1, int(p.x));
        outline.mBox.y1 = std::max(outline.mBox.y1, int(p.y));
    }
    return &outline;
}

void BrushSimple::BeginStrokeInternal(AffineTransformMapper const& toCanvas)
{
    mDistance = 0.0f;
    mFirstStep = true;
    mStrokeFinished = false;
    UpdateDabMask();
    const Coord2d<float> start = toCanvas.Map(mpMouse->mX, mpMouse->mY);
    mPosition = start;
    mPrevPosition = start;
    std::fill(mpRecentPoints->begin(), mpRecentPoints->end(), start);
}

void BrushSimple::ApplyParameters()
{
    bool maskChanged = false;
    {
        NamedMutex& mutex = mParameters.GetMutex();
        mutex.Lock();
        ScopedGuard unlock([&mutex] { mutex.Unlock(); });
        for (BrushSimpleParameterIds::Enum id :
             {BrushSimpleParameterIds::SIZE, BrushSimpleParameterIds::OPACITY,
              BrushSimpleParameterIds::HARDNESS}) {
            Parameter* p = mParameters.Get(id);
            if (p && p->Changed()) {
                maskChanged = true;
                break;
            }
        }
        mParameters.ForEach([](BrushSimpleParameterIds::Enum, Parameter* p) { p->UpdateTargetVar(); });
    }
    if (maskChanged)
        UpdateDabMask();
}

void BrushSimple::UpdateDabMask()
{
    mOpacity = std::min(std::max(mOpacity, 0.0f), 1.0f);
    // Hardness below 1 gives the softest profile; small dabs cannot be fully hard.
    const float hardness = std::min(std::max(mHardness, 1.0f), mSize / 2.0f);
    const float k = hardness * hardness;
    const int r2Max = int(mSize * mSize);
    const int n = std::min(int(mSize + 1.0f), kDabMaskCentre);
    for (int dy = -n; dy <= n; ++dy) {
        float* row = mDabMask.data() + (dy + kDabMaskCentre) * kDabMaskSide + kDabMaskCentre;
        for (int dx = -n; dx <= n; ++dx) {
            const int r2 = dx * dx + dy * dy;
            if (r2 > r2Max) {
                row[dx] = 0.0f;
                continue;
            }
            const float t = (mSize - std::sqrt(float(r2))) * k / mSize;
            const float coverage = t < 1.0f ? (3.0f - 2.0f * t) * (t * t) : 1.0f;
            row[dx] = coverage * mOpacity;
        }
    }
}

DabStamp BrushSimple::GetDabStamp() const
{
    DabStamp dab;
    dab.mpImage = mpImage;
    dab.mWidth = mWidth;
    dab.mHeight = mHeight;
    dab.mpMask = mDabMask.data();
    dab.mSize = mSize;
    dab.mPosition = mPosition;
    if (mpPalette)
        dab.mColor = mpPalette->mBasicColor;
    return dab;
}

void BrushSimple::PushRecentPoint(Coord2d<float> const& p)
{
    mpRecentPoints->push_back(p);
    while (mpRecentPoints->size() > size_t(kRecentPoints))
        mpRecentPoints->pop_front();
}

void BrushSimple::UpdateInternal(AffineTransformMapper const& toCanvas)
{
    ApplyParameters();
    if (!IsDrawing())
        return;
    if (!mFirstStep && !mpMouse->mMoved)
        return;
    ScopedGuard firstStepDone([this] { mFirstStep = false; });
    PushRecentPoint(toCanvas.Map(mpMouse->mX, mpMouse->mY));
    DrawSegment(mFirstStep);
}

void BrushSimple::DrawSegment(bool firstStep)
{
    mDirtyBox = BoundingBox<int>(mWidth - 1, mHeight - 1, 0, 0);
    std::deque<Coord2d<float>> const& points = *mpRecentPoints;
    const Coord2d<float> p0 = points[0];
    const Coord2d<float> p1 = points[1];
    const Coord2d<float> p2 = points[2];
    const Coord2d<float> p3 = points[3];
    const float spacing = mSize * mStep * 0.02f;
    const DrawDabFunction drawDab =
        GetDrawDabTable()[size_t(std::min(std::max(int(mMixMode), 0), ColorMixMode::COUNT - 1))];

    for (int i = 0; i < kSamplesPerSegment; ++i) {
        const float s = 0.001f * float(i);
        const float s2 = s * s;
        const float s3 = s2 * s;
        auto catmullRom = [s, s2, s3](float a, float b, float c, float d) {
            return 0.5f * (2.0f * b + (c - a) * s + (2.0f * a - 5.0f * b + 4.0f * c - d) * s2 +
                           (3.0f * b - a - 3.0f * c + d) * s3);
        };
        const Coord2d<float> q(catmullRom(p0.x, p1.x, p2.x, p3.x), catmullRom(p0.y, p1.y, p2.y, p3.y));
        mPosition = q;
        const double dx = double(q.x) - double(mPrevPosition.x);
        const double dy = double(q.y) - double(mPrevPosition.y);
        mDistance += float(std::sqrt(dx * dx + dy * dy));
        mPrevPosition = q;
        if (mDistance >= spacing || (i == 0 && firstStep)) {
            mDistance = 0.0f;
            mDirtyBox.x0 = std::min(mDirtyBox.x0, int(q.x - mSize - 1.0f));
            mDirtyBox.y0 = std::min(mDirtyBox.y0, int(q.y - mSize - 1.0f));
            mDirtyBox.x1 = std::max(mDirtyBox.x1, int(q.x + mSize + 1.0f));
            mDirtyBox.y1 = std::max(mDirtyBox.y1, int(q.y + mSize + 1.0f));
            drawDab(*this);
        }
    }
    mDirtyBox.x0 = std::max(mDirtyBox.x0, 0);
    mDirtyBox.y0 = std::max(mDirtyBox.y0, 0);
    mDirtyBox.x1 = std::min(mDirtyBox.x1, mWidth - 1);
    mDirtyBox.y1 = std::min(mDirtyBox.y1, mHeight - 1);
    if (mpImage)
        mpImage->AddDirtyRect(mDirtyBox.x0, mDirtyBox.y0, mDirtyBox.x1, mDirtyBox.y1);
}
