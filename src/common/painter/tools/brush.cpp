/*
 * Implements the stroke cycle every brush shares with the painter. BeginStroke arms a stroke and
 * fires the stroke-began callbacks. Each Update copies the pending pen pressure into mPressure
 * through the owned ParameterFloat, then hands off to the subclass's UpdateInternal. FinishStroke
 * and StopStroke clear the drawing flag and the pressure. The generic cursor draws whatever
 * outline GetCursorOutline returns as single dots that contrast with the view, and the destructor
 * writes any recorded timings to stderr.
 */
#include "common/painter/tools/brush.h"

#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/timer_statistics.h"
#include "common/painter/image/image_one_frame.h"

#include <QPainter>
#include <QPen>
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

namespace
{
// The timings a brush recorded, sorted by name, one line each.
void print_brush_timings(std::ostream& os, TimerStatistics const& stats)
{
    // The names are gathered and sorted so the report always comes out in alphabetical order.
    std::vector<std::string> names;
    for (auto const& entry : stats.GetEntries())
        names.push_back(entry.first);
    std::sort(names.begin(), names.end());
    for (std::string const& name : names) {
        // Every name here came from GetEntries, so this lookup finds an entry.
        TimerStatistics::Entry const& e = *stats.GetEntry(name);
        os << name << ": count " << e.count << " average " << e.average << " min " << e.min << " max "
           << e.max << " sum " << e.sum << '\n';
    }
}
} // namespace

Brush::Brush(ToolId::Enum id, Mouse const* mouse, int width, int height)
    : Tool(id)
    , mpMouse(mouse)
    , mWacomPressure(
          std::make_unique<ParameterFloat>(&mPressure, 0, "Brush::mWacomPressure", 0.0f, 1.0f, 0.0f))
    , mWidth(width)
    , mHeight(height)
    , mpTimerStatistics(std::make_unique<TimerStatistics>())
{}

Brush::~Brush()
{
    // Only a brush that recorded at least one timing prints a report.
    if (!mpTimerStatistics->GetEntries().empty()) {
        print_brush_timings(std::cerr, *mpTimerStatistics);
        std::cerr << std::endl;
    }
}

void Brush::FinishStroke()
{
    ResetStroke();
}

void Brush::StopStroke()
{
    ResetStroke();
}

// The parameter was built with the address of mPressure. SetValue followed by UpdateTargetVar
// therefore zeroes the live pressure at once, not at the next Update.
void Brush::ResetStroke()
{
    mDrawing = false;
    mWacomPressure->SetValue(0.0f);
    mWacomPressure->UpdateTargetVar();
    mPrevPressure = 0.0f;
}

bool Brush::IsDrawing() const
{
    return mDrawing;
}

void Brush::ApplyEngineStep() {}

void Brush::IncreaseSize() {}

void Brush::DecreaseSize() {}

void Brush::SetWacomPressure(float pressure)
{
    mPressureReceived = true;
    mWacomPressure->SetValue(pressure); // clamps to 0..1; a NaN gives 0
}

CursorOutline* Brush::GetCursorOutline(float x, float y, float scale)
{
    return nullptr;
}

void Brush::BeginStrokeInternal(AffineTransformMapper const& toCanvas) {}

void Brush::BeginStroke()
{
    mDirtyBox.Reset();
    mDrawing = true;
    mStepCount = 0;
    mPressureReceived = false;
    mStrokeBeganCallbacks.Process("");
}

void Brush::Update(AffineTransformMapper const& toCanvas)
{
    ++mStepCount;
    // The order matters: the previous pressure is saved before UpdateTargetVar copies the newest
    // pen value into mPressure. For example, 0.3 on the last step and a SetWacomPressure(0.6)
    // since then give a previous pressure of 0.3 and a current one of 0.6.
    mPrevPressure = mPressure;
    mWacomPressure->UpdateTargetVar();
    // A brush stepped before it was given a target keeps the size it was made with.
    if (mpImage) {
        mWidth = mpImage->GetWidth();
        mHeight = mpImage->GetHeight();
    }
    UpdateInternal(toCanvas);
    // This is checked after the subclass step. A brush that ends its own stroke inside
    // UpdateInternal, as the fill brush does, therefore fires the idle callbacks in that same
    // pass.
    if (!mDrawing)
        mIdleUpdateCallbacks.Process("");
}

void Brush::SetImage(Image* image)
{
    mpImage = image;
    // A null image leaves the last known width and height in place.
    if (image) {
        mWidth = image->GetWidth();
        mHeight = image->GetHeight();
    }
}

void Brush::SetImageOneFrame(ImageOneFrame* image)
{
    mpImageOneFrame = image;
    if (image) {
        mWidth = image->mWidth;
        mHeight = image->mHeight;
    }
}

void Brush::AddStrokeBeganCallback(QThread* thread, std::function<void()> const& callback, bool callNow)
{
    // The immediate call is requested only while a stroke is in progress.
    mStrokeBeganCallbacks.AddAndExecute("", thread, callback, callNow && mDrawing);
}

void Brush::AddIdleUpdateCallback(QThread* thread, std::function<void()> const& callback, bool callNow)
{
    // The immediate call is requested only while no stroke is in progress.
    mIdleUpdateCallbacks.AddAndExecute("", thread, callback, callNow && !mDrawing);
}

BoundingBox<int> Brush::DrawCursor(QPainter* painter, float x, float y, AffineTransformMapper const& toView,
                                   Image const* viewImage, Image::Color background)
{
    CursorOutline const* outline = GetCursorOutline(x, y, toView.scaleX);
    if (!outline)
        return BoundingBox<int>();
    // With no view image the size is zero, so every bounds test below fails and each dot is drawn
    // white without reading any pixels.
    int const width = viewImage ? viewImage->GetWidth() : 0;
    int const height = viewImage ? viewImage->GetHeight() : 0;
    QPen pen;
    pen.setWidth(1);
    // The count is limited to the number of stored points, so a larger mCount cannot index past
    // the vector.
    int const count = std::min<int>(outline->mCount, int(outline->mPoints.size()));
    for (int i = 0; i < count; ++i) {
        float const px = outline->mPoints[size_t(i)].x;
        float const py = outline->mPoints[size_t(i)].y;
        // Black shows on light pixels, white everywhere else (also off the image).
        bool light = false;
        if (px > 0.0f && py > 0.0f && px < float(width) && py < float(height)) {
            // Each pixel is four bytes. A sum of the first three bytes above 500 counts as light:
            // 200+200+150 = 550 draws black, while 150+150+150 = 450 draws white.
            unsigned char const* p = viewImage->GetPixels() + (int64_t(int(py)) * width + int(px)) * 4;
            light = int(p[0]) + int(p[1]) + int(p[2]) > 500;
        }
        pen.setColor(light ? QColor(0, 0, 0, 255) : QColor(255, 255, 255, 255));
        painter->setPen(pen);
        painter->drawPoint(int(px), int(py));
    }
    // The outline's own box is returned so the caller knows which view area the cursor covered.
    return outline->mBox;
}
