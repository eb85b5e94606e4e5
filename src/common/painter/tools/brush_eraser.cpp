#include "common/painter/tools/brush_eraser.h"

#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/random.h"
#include "common/painter/base/scoped_guard.h"
#include "common/painter/core/mouse.h"
#include "common/painter/image/image.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace
{
constexpr int kRecentPoints = 4;
constexpr int kSamplesPerSegment = 1000;
constexpr double kFullTurn = 6.333185482025146;

// The dither moves a factor by r - 16384 steps of about 0.004 / 32768, r uniform in 0..32767.
constexpr float kDitherStep = 1.2207032e-7f;
constexpr int kDitherCentre = 16384;
constexpr float kFarAway = 1.0e9f;
} // namespace

BrushEraser::BrushEraser(Mouse const* mouse, int width, int height)
    : Brush(ToolId::ERASER, mouse, width, height)
    , mDabMask(size_t(kDabMaskSide) * kDabMaskSide, 1.0f)
    , mpRecentPoints(std::make_unique<std::deque<Coord2d<float>>>(kRecentPoints, Coord2d<float>()))
{
    mParameters.Add(BrushEraserParameterIds::SIZE,
                    new ParameterFloat(&mSize, BrushEraserParameterIds::SIZE, "BrushEraserParameterIds::SIZE",
                                       2.0f, 100.0f, 30.5f));
    mParameters.Add(BrushEraserParameterIds::OPACITY,
                    new ParameterFloat(&mOpacity, BrushEraserParameterIds::OPACITY,
                                       "BrushEraserParameterIds::OPACITY", 0.0f, 1.0f, 0.5f));
    mParameters.Add(BrushEraserParameterIds::HARDNESS,
                    new ParameterFloat(&mHardness, BrushEraserParameterIds::HARDNESS,
                                       "BrushEraserParameterIds::HARDNESS", 0.0f, 5.0f, 0.0f));
    mParameters.Add(BrushEraserParameterIds::STEP,
                    new ParameterFloat(&mStep, BrushEraserParameterIds::STEP, "BrushEraserParameterIds::STEP",
                                       1.0f, 100.0f, 20.0f));
    UpdateDabMask();
}

BrushEraser::~BrushEraser() = default;

void BrushEraser::FinishStroke()
{
    // Each step erases up to the second newest point; the segment to the newest is erased here,
    // or the stroke would end one pointer sample short.
    if (IsDrawing() && !mFirstStep && mpImage) {
        PushRecentPoint(mpRecentPoints->back());
        DrawSegment(false);
    }
    Brush::FinishStroke();
    mStrokeFinished = true;
}

bool BrushEraser::IsStrokeFinished() const
{
    return mStrokeFinished;
}

void BrushEraser::IncreaseSize()
{
    ParameterFloat* size = mParameters.GetFloat(BrushEraserParameterIds::SIZE);
    size->SetValue(static_cast<float>(double(size->GetValue()) * 1.1 + 1.0));
}

void BrushEraser::DecreaseSize()
{
    ParameterFloat* size = mParameters.GetFloat(BrushEraserParameterIds::SIZE);
    size->SetValue(static_cast<float>(double(size->GetValue()) * 0.9090909090909091 - 1.0));
}

CursorOutline* BrushEraser::GetCursorOutline(float x, float y, float scale)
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
        const Coord2d<float> p(cx + std::cos(angle) * mSize * scale, cy + std::sin(angle) * mSize * scale);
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

void BrushEraser::BeginStrokeInternal(AffineTransformMapper const& toCanvas)
{
    mFirstStep = true;
    mStrokeFinished = false;
    UpdateDabMask();
    const Coord2d<float> start = toCanvas.Map(mpMouse->mX, mpMouse->mY);
    mPosition = start;
    mLastDabPosition = start;
    std::fill(mpRecentPoints->begin(), mpRecentPoints->end(), start);
}

void BrushEraser::ApplyParameters()
{
    bool maskChanged = false;
    {
        NamedMutex& mutex = mParameters.GetMutex();
        mutex.Lock();
        ScopedGuard unlock([&mutex] { mutex.Unlock(); });
        for (BrushEraserParameterIds::Enum id :
             {BrushEraserParameterIds::SIZE, BrushEraserParameterIds::OPACITY,
              BrushEraserParameterIds::HARDNESS}) {
            Parameter* p = mParameters.Get(id);
            if (p && p->Changed()) {
                maskChanged = true;
                break;
            }
        }
        mParameters.ForEach([](BrushEraserParameterIds::Enum, Parameter* p) { p->UpdateTargetVar(); });
    }
    if (maskChanged)
        UpdateDabMask();
}

void BrushEraser::UpdateDabMask()
{
    const float r = mSize;
    mMaskStrength = 0.3f * std::min(std::max(mOpacity, 0.0f), 1.0f);
    mMaskHardness = std::min(r / 2.0f, std::max(mHardness, 1.0f));
    const float h2 = mMaskHardness * mMaskHardness;
    const int r2Max = int(r * r);
    const int e = std::min(int(r + 1.0f), kDabMaskCentre);
    for (int j = -e; j <= e; ++j) {
        float* row = mDabMask.data() + (j + kDabMaskCentre) * kDabMaskSide + kDabMaskCentre;
        for (int i = -e; i <= e; ++i) {
            const int d2 = i * i + j * j;
            if (d2 > r2Max) {
                row[i] = 1.0f;
                continue;
            }
            const float d = std::sqrt(float(d2));
            const float t = h2 * (r - d) / r;
            const float f = t < 1.0f ? t * t * (3.0f - 2.0f * t) : std::min(r, 1.0f);
            row[i] = 1.0f - mMaskStrength * f;
        }
    }
}

void BrushEraser::StampDab(float x, float y, Random15Fill random)
{
    if (!mpImage || !(std::fabs(x) < kFarAway && std::fabs(y) < kFarAway))
        return;
    if (!random)
        random = &rand15_fill;
    const int n = std::min(int(mSize), kDabMaskCentre);
    const int bx = int(std::floor(x));
    const int by = int(std::floor(y));
    const int ox0 = std::max(-n, -bx);
    const int ox1 = std::min(n, mWidth - 1 - bx);
    if (ox0 > ox1)
        return;
    const int count = ox1 - ox0 + 1;
    unsigned char* pixels = mpImage->GetPixels();
    int draws[kDabMaskSide];
    for (int oy = -n; oy <= n; ++oy) {
        const int py = by + oy;
        if (py < 0 || py >= mHeight)
            continue;
        float const* mask = mDabMask.data() + (oy + kDabMaskCentre) * kDabMaskSide + kDabMaskCentre + ox0;
        int erased = 0;
        for (int i = 0; i < count; ++i)
            erased += mask[i] < 1.0f ? 1 : 0;
        if (erased == 0)
            continue;
        random(draws, erased);
        unsigned char* p = pixels + (int64_t(py) * mWidth + (bx + ox0)) * 4;
        int k = 0;
        for (int i = 0; i < count; ++i, p += 4) {
            const float v = mask[i];
            if (!(v < 1.0f))
                continue;
            const float f = v + float(draws[k++] - kDitherCentre) * kDitherStep;
            if (f < 0.0f) {
                p[0] = p[1] = p[2] = p[3] = 0;
                continue;
            }
            const float f1 = std::min(f, 1.0f);
            const int alpha = std::min(255, int(float(p[3]) * f1));
            p[3] = static_cast<unsigned char>(alpha);
            p[2] = static_cast<unsigned char>(std::min(alpha, int(float(p[2]) * f1)));
            p[1] = static_cast<unsigned char>(std::min(alpha, int(float(p[1]) * f1)));
            p[0] = static_cast<unsigned char>(std::min(alpha, int(float(p[0]) * f1)));
        }
    }
}

void BrushEraser::PushRecentPoint(Coord2d<float> const& p)
{
    mpRecentPoints->push_back(p);
    while (mpRecentPoints->size() > size_t(kRecentPoints))
        mpRecentPoints->pop_front();
}

void BrushEraser::UpdateInternal(AffineTransformMapper const& toCanvas)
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

void BrushEraser::DrawSegment(bool firstStep)
{
    BoundingBox<int> box(mWidth - 1, mHeight - 1, 0, 0);
    std::deque<Coord2d<float>> const& points = *mpRecentPoints;
    const Coord2d<float> p0 = points[0];
    const Coord2d<float> p1 = points[1];
    const Coord2d<float> p2 = points[2];
    const Coord2d<float> p3 = points[3];
    const float r = mSize;
    const float threshold = mStep * r * 0.02f;
    for (int k = 0; k < kSamplesPerSegment; ++k) {
        const float t = 0.001f * float(k);
        const float t2 = t * t;
        const float t3 = t2 * t;
        auto catmullRom = [t, t2, t3](float a, float b, float c, float d) {
            return 0.5f * (2.0f * b + (c - a) * t + (2.0f * a - 5.0f * b + 4.0f * c - d) * t2 +
                           (-a + 3.0f * b - 3.0f * c + d) * t3);
        };
        mPosition = Coord2d<float>(catmullRom(p0.x, p1.x, p2.x, p3.x), catmullRom(p0.y, p1.y, p2.y, p3.y));
        const float dx = mPosition.x - mLastDabPosition.x;
        const float dy = mPosition.y - mLastDabPosition.y;
        if (std::sqrt(dx * dx + dy * dy) >= threshold || (k == 0 && firstStep)) {
            mLastDabPosition = mPosition;
            box.x0 = std::min(box.x0, int(mPosition.x - r - 1.0f));
            box.x1 = std::max(box.x1, int(mPosition.x + r + 1.0f));
            box.y0 = std::min(box.y0, int(mPosition.y - r - 1.0f));
            box.y1 = std::max(box.y1, int(mPosition.y + r + 1.0f));
            StampDab(mPosition.x, mPosition.y);
        }
    }
    box.x0 = std::max(box.x0, 0);
    box.y0 = std::max(box.y0, 0);
    box.x1 = std::min(box.x1, mWidth - 1);
    box.y1 = std::min(box.y1, mHeight - 1);
    mDirtyBox = box;
    if (mpImage)
        mpImage->AddDirtyRect(box.x0, box.y0, box.x1, box.y1);
}
