#include "common/painter/view/viewport.h"

#include "common/painter/app/settings.h"
#include "common/painter/base/callback_connection.h"
#include "common/painter/base/dbg.h"
#include "common/painter/base/float_to_int.h"
#include "common/painter/base/static_block.h"
#include "common/painter/base/timer_statistics.h"
#include "common/painter/image/image.h"
#include "common/painter/image/qcolor_conversions.h"
#include "common/painter/view/canvas.h"
#include "common/painter/view/renderer.h"
#include "common/painter/view/two_finger_transform.h"

#include <QImage>
#include <QMutexLocker>
#include <QPainter>
#include <QRegion>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <omp.h>
#include <sstream>

namespace
{
constexpr float kMinScale = 0.01f;
constexpr float kMaxScale = 20.0f;
// Below this many pixels the view transform runs in one thread: the band of a stroke (a few
// hundred rows of a large view) is done sooner than a team wakes on a busy machine.
constexpr int64_t kMinTeamPixels = int64_t(1) << 19;

QPixmap make_checker_pixmap()
{
    QImage image(20, 20, QImage::Format_ARGB32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            image.setPixel(x, y, ((x / 10 + y / 10) & 1) ? 0xff999999u : 0xff666666u);
    return QPixmap::fromImage(std::move(image));
}

float seconds_since(std::chrono::steady_clock::time_point start)
{
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
            .count();
    return float(double(ns) * 1e-9);
}

QRectF to_rect(BoundingBox<int> const& box)
{
    if (box.IsEmpty())
        return QRectF();
    return QRectF(box.x0, box.y0, double(box.x1) - box.x0 + 1.0, double(box.y1) - box.y0 + 1.0);
}

// A view that maps the canvas somewhere on the screen and back: finite, with scales whose
// reciprocals are finite too.
bool is_sound_view(Transform2D const& t)
{
    return t.IsFinite() && t.mScaleX > 0.0f && t.mScaleY > 0.0f && std::isfinite(1.0f / t.mScaleX) &&
           std::isfinite(1.0f / t.mScaleY);
}

bool is_finite_line(QLineF const& line)
{
    return std::isfinite(line.x1()) && std::isfinite(line.y1()) && std::isfinite(line.x2()) &&
           std::isfinite(line.y2());
}

void fill_mapper(AffineTransformMapper& m, QTransform const& q, int flags)
{
    m.m11 = float(q.m11());
    m.m12 = float(q.m12());
    m.m21 = float(q.m21());
    m.m22 = float(q.m22());
    m.dx = float(q.dx());
    m.dy = float(q.dy());
    m.flags = flags;
}
} // namespace

Viewport::BothLocks::BothLocks(Viewport& viewport)
    : mViewport(viewport)
{
    NamedMutex& canvasLock = mViewport.mpCanvas->GetMutex();
    for (;;) {
        mViewport.mMutex.Lock();
        if (canvasLock.TryLock())
            return;
        mViewport.mMutex.Unlock();
        QThread::yieldCurrentThread();
    }
}

Viewport::BothLocks::~BothLocks()
{
    mViewport.mpCanvas->GetMutex().Unlock();
    mViewport.mMutex.Unlock();
}

std::vector<float> Viewport::GetZoomLevels()
{
    return {0.01f, 0.02f, 0.03f, 0.04f, 0.05f, 0.06f, 0.07f, 0.08f, 0.09f, 0.1f,  0.12f, 0.14f, 0.16f, 0.18f,
            0.2f,  0.25f, 0.3f,  0.35f, 0.4f,  0.45f, 0.5f,  0.6f,  0.7f,  0.8f,  0.9f,  1.0f,  1.25f, 1.5f,
            1.75f, 2.0f,  2.5f,  3.0f,  3.5f,  4.0f,  5.0f,  6.0f,  7.0f,  8.0f,  9.0f,  10.0f, 12.5f, 15.0f,
            17.5f, 20.0f, 25.0f, 30.0f, 35.0f, 40.0f, 50.0f, 60.0f, 70.0f, 80.0f, 90.0f, 100.0f};
}

Viewport::Viewport(Canvas* canvas, Renderer* renderer)
    : QObject(nullptr)
    , mpCanvas(canvas)
    , mpRenderer(renderer)
    , mCheckerPixmap(make_checker_pixmap())
    , mZoomLevels(GetZoomLevels())
    , mMutex("ViewportMutex", QMutex::Recursive)
    , mDelayedEvents("")
    , mpTimerStatistics(std::make_unique<TimerStatistics>())
    , mAlive(std::make_shared<char>())
{
    mBackgroundColor = ColorAucPremultiplied(85, 85, 85, 255);
    {
        BothLocks lock(*this);
        mCanvasSize =
            QSize(mpCanvas->GetImage()->GetAllocatedWidth(), mpCanvas->GetImage()->GetAllocatedHeight());
        mCanvasSafeMargin = mpCanvas->GetSafeMargin();
    }
    UpdateImageSize();
    {
        QMutexLocker lock(mMutex.GetMutex());
        SetScaleAtCenter(1.0f);
    }
    PreferencesChanged();

    // Registered with callNow, so the whole canvas is pending at once.
    Image* image = mpCanvas->GetImage();
    auto& list = image->GetChangedCallbacks();
    std::weak_ptr<char> alive = mAlive;
    auto listener = [this, alive](BoundingBox<int> box) {
        if (alive.lock())
            OnCanvasChanged(box);
    };
    mpCanvasListener = std::make_unique<CallbackConnection<Image::ChangedCallbacks>>(
        list.AddAndExecute("", thread(), listener, true, image->GetBox()), &list);
}

Viewport::~Viewport()
{
    mAlive.reset();
    // The registration may sit in copies of the canvas listener list: blocking reaches them all.
    mpCanvasListener->Block();
    mpCanvasListener->Disconnect();

    DBG_LOG(std::string(58, '='));
    std::ostringstream table;
    table << "Viewport statistics:\n" << *mpTimerStatistics << "\n";
    DBG_LOG(table.str());

    delete mpRenderImage;
}

void Viewport::Enqueue(std::function<void()>&& change)
{
    // Never at once, even while an update is applying the queue: the caller may be in another thread,
    // and the change must run under the locks that the update holds.
    mDelayedEvents.Add(change, false);
    mWorkQueued = true;
}

void Viewport::UpdateMappers()
{
    Transform2D t = mTransform;
    if (!mGestureTransform.IsIdentity())
        t.Compose(mTransform, mGestureTransform);

    int flags = 0;
    if (t.mOffsetX != 0.0f || t.mOffsetY != 0.0f)
        flags |= AffineTransformMapper::TRANSLATION;
    if (t.mAngle != 0.0f)
        flags |= AffineTransformMapper::ROTATION;
    if (t.mScaleX != 1.0f || t.mScaleY != 1.0f)
        flags |= AffineTransformMapper::SCALE;
    if (t.mFlipX < 0.0f || t.mFlipY < 0.0f)
        flags |= AffineTransformMapper::FLIP;

    fill_mapper(mCanvasToViewport, t.ToQTransform(0), flags);
    mCanvasToViewport.angle = t.mAngle;
    mCanvasToViewport.scaleX = t.mScaleX;
    mCanvasToViewport.scaleY = t.mScaleY;
    mCanvasToViewport.flipX = t.mFlipX;
    mCanvasToViewport.flipY = t.mFlipY;

    fill_mapper(mViewportToCanvas, t.ToInvertedQTransform(0), flags);
    mViewportToCanvas.angle = -t.mAngle;
    mViewportToCanvas.scaleX = 1.0f / t.mScaleX;
    mViewportToCanvas.scaleY = 1.0f / t.mScaleY;
    mViewportToCanvas.flipX = t.mFlipX;
    mViewportToCanvas.flipY = t.mFlipY;
}

void Viewport::InvalidateAll()
{
    mPendingBox.Add(BoundingBox<int>(0, 0, mpCanvas->GetWidth() - 1, mpCanvas->GetHeight() - 1));
    mRedrawAll = true;
    mClearBackground = true;
    ++mRevision;
    mWorkQueued = true;
}

void Viewport::NotifyChanged()
{
    mChangedCallbacks.Process("");
}

bool Viewport::CommitTransform(Transform2D const& t)
{
    // Degenerate input (an empty canvas or view, values beyond float) leaves the view as it was:
    // once not-a-number is in the transform no later change can bring it back.
    if (!is_sound_view(t))
        return false;
    mTransform = t;
    mFitted = false;
    UpdateMappers();
    InvalidateAll();
    NotifyChanged();
    return true;
}

void Viewport::ClipViewToImage()
{
    mViewportWidth = std::min(mViewportWidth, mImageWidth);
    mViewportHeight = std::min(mViewportHeight, mImageHeight);
}

void Viewport::OnCanvasChanged(BoundingBox<int> box)
{
    if (box.IsEmpty())
        return;
    // Usually called while the layer manager holds the canvas lock; a posted call takes it here.
    QMutexLocker lock(mpCanvas->GetMutex().GetMutex());
    mPendingBox.Add(box);
    mWorkQueued = true;
}

// ---- Queued view changes ----

Coord2d<float> Viewport::CanvasPointAtViewportCentre() const
{
    return mViewportToCanvas.Map(0.5f * float(mViewportWidth), 0.5f * float(mViewportHeight));
}

void Viewport::SetScaleAt(float scale, float canvasX, float canvasY)
{
    if (!std::isfinite(scale))
        return;
    const float s = std::max(std::min(scale, kMaxScale), kMinScale);
    if (s == mCanvasToViewport.scaleX)
        return;
    Transform2D t = mTransform;
    t.SetScale(s, s, canvasX, canvasY);
    CommitTransform(t);
}

void Viewport::SetScaleAtViewportPoint(float scale, float x, float y)
{
    if (mZoomAtCenter == 1) {
        x = 0.5f * float(mViewportWidth);
        y = 0.5f * float(mViewportHeight);
    }
    const Coord2d<float> p = mViewportToCanvas.Map(x, y);
    SetScaleAt(scale, p.x, p.y);
}

void Viewport::SetScaleAtCenter(float scale)
{
    const Coord2d<float> p = CanvasPointAtViewportCentre();
    SetScaleAt(scale, p.x, p.y);
}

void Viewport::SetRotationAtCenter(float angle)
{
    if (!std::isfinite(angle))
        return;
    const Coord2d<float> p = CanvasPointAtViewportCentre();
    Transform2D t = mTransform;
    t.SetRotation(angle, p.x, p.y);
    CommitTransform(t);
}

bool Viewport::FindZoomLevel(int steps, float* level) const
{
    const float current = mCanvasToViewport.scaleX;
    if (steps > 0) {
        auto it = std::upper_bound(mZoomLevels.begin(), mZoomLevels.end(), current);
        const auto left = mZoomLevels.end() - it;
        if (left < steps)
            return false;
        *level = *(it + (steps - 1));
        return true;
    }
    if (steps < 0) {
        auto it = std::lower_bound(mZoomLevels.begin(), mZoomLevels.end(), current); // first >= current
        const auto below = it - mZoomLevels.begin();
        // below + steps, not -steps: the most negative int has no positive counterpart.
        if (below + steps < 0)
            return false;
        *level = *(it + steps);
        return true;
    }
    return false;
}

void Viewport::ZoomIn()
{
    AddScale(1);
}

void Viewport::ZoomOut()
{
    AddScale(-1);
}

void Viewport::AddScale(int steps)
{
    Enqueue([this, steps] {
        float level = 0.0f;
        if (FindZoomLevel(steps, &level))
            SetScaleAtCenter(level);
    });
}

void Viewport::AddScale(int steps, Coord2d<float> point)
{
    if (!std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    Enqueue([this, steps, point] {
        float level = 0.0f;
        if (FindZoomLevel(steps, &level))
            SetScaleAtViewportPoint(level, point.x, point.y);
    });
}

void Viewport::SetScale(float scale)
{
    Enqueue([this, scale] { SetScaleAtCenter(scale); });
}

void Viewport::SetScale(float scale, Coord2d<float> point)
{
    if (!std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    Enqueue([this, scale, point] { SetScaleAtViewportPoint(scale, point.x, point.y); });
}

void Viewport::AddRotation(int steps)
{
    Enqueue([this, steps] { SetRotationAtCenter(float(steps) * 10.0f + mCanvasToViewport.angle); });
}

void Viewport::SetRotation(float angle)
{
    Enqueue([this, angle] { SetRotationAtCenter(angle); });
}

void Viewport::Flip()
{
    Enqueue([this] {
        // About the canvas centre in the view's own units (artwork pixels), so the canvas keeps its
        // place on the screen at any sample factor.
        mTransform.Flip(0.5f * float(mCanvasSize.width()), 0.5f * float(mCanvasSize.height()), 1);
        mFitted = false;
        UpdateMappers();
        InvalidateAll();
        NotifyChanged();
    });
}

void Viewport::Move(int x, int y, int previousX, int previousY)
{
    Enqueue([this, x, y, previousX, previousY] {
        // In double: the difference of two ints need not be one.
        mTransform.mOffsetX += float(double(x) - double(previousX));
        mTransform.mOffsetY += float(double(y) - double(previousY));
        mFitted = false;
        UpdateMappers();
        InvalidateAll();
        NotifyChanged();
    });
}

void Viewport::MovingStart()
{
    Enqueue([this] {
        mGestureTransform = Transform2D::Identity();
        mMoving = true;
        UpdateMappers();
        NotifyChanged();
    });
}

void Viewport::MovingEnd()
{
    Enqueue([this] {
        mMoving = false;
        UpdateMappers();
        InvalidateAll();
        NotifyChanged();
    });
}

void Viewport::FitToWindow()
{
    Enqueue([this] {
        // An empty canvas or view has no fit; the view stays as it was.
        if (CommitTransform(FittedTransform()))
            mFitted = true;
    });
}

Transform2D Viewport::FittedTransform() const
{
    Transform2D t = mTransform;
    t.FitIn(float(mViewportWidth), float(mViewportHeight), float(mCanvasSize.width()), float(mCanvasSize.height()),
            4.0f, 4.0f);
    return t;
}

void Viewport::FitToCenter()
{
    Enqueue([this] {
        Transform2D t = mTransform;
        t.CenterIn(float(mViewportWidth), float(mViewportHeight), float(mCanvasSize.width()),
                   float(mCanvasSize.height()));
        CommitTransform(t);
    });
}

void Viewport::OnResize(int width, int height, int dx, int dy)
{
    Enqueue([this, width, height, dx, dy] {
        mViewportWidth = width;
        mViewportHeight = height;
        ClipViewToImage();
        // A fitted view stays fitted to the new size; any other keeps its zoom and moves by dx, dy.
        if (!mFitted) {
            mTransform.mOffsetX += float(dx);
            mTransform.mOffsetY += float(dy);
        } else {
            const Transform2D fitted = FittedTransform();
            if (is_sound_view(fitted))
                mTransform = fitted;
        }
        UpdateMappers();
        InvalidateAll();
        NotifyChanged();
        mResizedCallbacks.Process("");
    });
}

void Viewport::GestureTransform(TwoFingerTransformValues const& gesture)
{
    GestureTransform(gesture.mStartLine, gesture.mCurrentLine, gesture.mStartPending);
}

void Viewport::GestureTransform(QLineF const& startLine, QLineF const& currentLine, bool finished)
{
    Enqueue([this, startLine, currentLine, finished] {
        // Lines off the plane count as null lines: the step changes nothing, but a finish still ends
        // the gesture. A step whose view would leave the float range changes nothing either.
        if (is_finite_line(startLine) && is_finite_line(currentLine)) {
            Transform2D gesture = mGestureTransform;
            gesture.SetFromGesture(startLine, currentLine, mTransform.mScaleX, mTransform.mScaleY,
                                   mTransform.mAngle, kMinScale, kMaxScale, -180.0f, 180.0f);
            Transform2D view;
            view.Compose(mTransform, gesture);
            if (is_sound_view(gesture) && is_sound_view(view))
                mGestureTransform = gesture;
        }
        if (finished) {
            Transform2D view = mTransform;
            view.ComposeWith(mGestureTransform);
            if (is_sound_view(view))
                mTransform = view;
            mGestureTransform = Transform2D::Identity();
            mGestureActive = false;
            mFitted = false;
        } else {
            mGestureActive = true;
        }
        UpdateMappers();
        InvalidateAll();
        NotifyChanged();
    });
}

// ---- Settings, callbacks, render image ----

void Viewport::SetSafeBoundaryVisible(bool visible)
{
    if (mSafeBoundaryVisible.exchange(visible) == visible)
        return;
    ++mRevision;
    mSafeBoundaryVisibleCallbacks.Process("", visible);
}

void Viewport::AddTransformChangedCallback(QThread* thread, std::function<void()> const& callback,
                                           bool callNow)
{
    mChangedCallbacks.AddAndExecute("", thread, callback, callNow);
}

void Viewport::AddResizedCallback(QThread* thread, std::function<void()> const& callback, bool callNow)
{
    mResizedCallbacks.AddAndExecute("", thread, callback, callNow);
}

void Viewport::AddSafeBoundaryVisibleCallback(QThread* thread, std::function<void(bool)> const& callback,
                                              bool callNow)
{
    mSafeBoundaryVisibleCallbacks.AddAndExecute("", thread, callback, callNow, bool(mSafeBoundaryVisible));
}

void Viewport::PreferencesChanged()
{
    Settings settings;
    settings.beginGroup("safe_boundary");
    QColor color;
    color.setNamedColor(settings.value("color", "#666666").toString());
    const double opacity = settings.value("opacity", "20").toDouble();
    color.setAlphaF(std::max(0.0, std::min(1.0, 1.0 - opacity * 0.01)));
    const bool visible = settings.value("visible", "1").toBool();
    settings.endGroup();
    settings.beginGroup("general");
    const bool zoomAtCursor = settings.value("zoom_at_cursor", "0").toBool();
    settings.endGroup();

    {
        QMutexLocker lock(mMutex.GetMutex());
        mSafeBoundaryColor = color;
        mZoomAtCenter = zoomAtCursor ? 0 : 1;
    }
    ++mRevision;
    SetSafeBoundaryVisible(visible);
}

void Viewport::UpdateImageSize()
{
    // An update or a widget copy may be using the render image: replace it only under the locks.
    BothLocks lock(*this);
    const int desktopWidth = mpRenderer->GetDesktopWidth();
    const int desktopHeight = mpRenderer->GetDesktopHeight();
    if (mImageWidth >= desktopWidth && mImageHeight >= desktopHeight)
        return;
    mViewportWidth = mpRenderer->mWidth;
    mViewportHeight = mpRenderer->mHeight;

    const int maxTexture = mpRenderer->GetMaxTextureSize();
    auto grow = [maxTexture](int desktop, int current) {
        // In 64 bits: the next multiple of 256 above a desktop near INT_MAX is no int.
        int64_t size = (int64_t(desktop) / 256 + 1) * 256;
        size = std::max<int64_t>(size, current);
        size = std::max<int64_t>(size, 1024);
        return int(std::min<int64_t>(size, maxTexture));
    };
    const int width = grow(desktopWidth, mImageWidth);
    const int height = grow(desktopHeight, mImageHeight);
    mViewportWidth = std::min(mViewportWidth, width);
    mViewportHeight = std::min(mViewportHeight, height);

    auto image = std::make_unique<Image>(width, height);
    image->Clear(mBackgroundColor);
    image->AddDirtyRect(0, 0, width - 1, height - 1);
    delete mpRenderImage;
    mpRenderImage = image.release();
    mImageWidth = width;
    mImageHeight = height;
    InvalidateAll();
}

QColor Viewport::GetBackgroundColor() const
{
    return premultiplied_to_qcolor(mBackgroundColor);
}

// ---- Locked copies ----

AffineTransformMapper Viewport::GetCanvasToViewport()
{
    QMutexLocker lock(mMutex.GetMutex());
    return mCanvasToViewport;
}

AffineTransformMapper Viewport::GetViewportToCanvas()
{
    QMutexLocker lock(mMutex.GetMutex());
    return mViewportToCanvas;
}

bool Viewport::IsFitted()
{
    QMutexLocker lock(mMutex.GetMutex());
    return mFitted;
}

Transform2D Viewport::GetTransform()
{
    QMutexLocker lock(mMutex.GetMutex());
    return mTransform;
}

QSize Viewport::GetViewportSize()
{
    QMutexLocker lock(mMutex.GetMutex());
    return QSize(mViewportWidth, mViewportHeight);
}

QSize Viewport::GetImageSize()
{
    QMutexLocker lock(mMutex.GetMutex());
    return QSize(mImageWidth, mImageHeight);
}

BoundingBox<int> Viewport::GetPendingBox()
{
    BothLocks lock(*this);
    return mPendingBox;
}

QRectF Viewport::GetUpdatedRect()
{
    QMutexLocker lock(mMutex.GetMutex());
    return mUpdatedRect;
}

QColor Viewport::GetSafeBoundaryColor()
{
    QMutexLocker lock(mMutex.GetMutex());
    return mSafeBoundaryColor;
}

TimerStatistics Viewport::GetTimerStatistics()
{
    QMutexLocker lock(mMutex.GetMutex());
    return *mpTimerStatistics;
}

// ---- Update and copies to the widget ----

QRectF Viewport::MappedCanvasRect() const
{
    const QTransform m(mCanvasToViewport.m11, mCanvasToViewport.m12, mCanvasToViewport.m21,
                       mCanvasToViewport.m22, mCanvasToViewport.dx, mCanvasToViewport.dy);
    return m.mapRect(QRectF(0.0, 0.0, mCanvasSize.width(), mCanvasSize.height()));
}

void Viewport::Update()
{
    BothLocks lock(*this);
    // Cleared before the work is taken: whatever arrives from now on asks for another Update.
    mWorkQueued = false;
    Image* canvasImage = mpCanvas->GetImage();
    mCanvasSize = QSize(canvasImage->GetAllocatedWidth(), canvasImage->GetAllocatedHeight());
    if (mpCanvas->GetSafeMargin() != mCanvasSafeMargin) {
        mCanvasSafeMargin = mpCanvas->GetSafeMargin();
        ++mRevision;
    }

    // A widget larger than the render image shows the image's size: that is no change of size.
    const int rendererWidth = std::min(mpRenderer->mWidth.load(), mImageWidth);
    const int rendererHeight = std::min(mpRenderer->mHeight.load(), mImageHeight);
    if (rendererWidth != mViewportWidth || rendererHeight != mViewportHeight) {
        mViewportWidth = rendererWidth;
        mViewportHeight = rendererHeight;
        mPendingBox.Add(BoundingBox<int>(0, 0, mpCanvas->GetWidth() - 1, mpCanvas->GetHeight() - 1));
    }

    // The changes see the view as it will be drawn: a fit or a zoom about the centre must not use a
    // widget larger than the render image.
    ClipViewToImage();
    mDelayedEvents.Process();

    if (!mPendingBox.IsEmpty() && mpRenderImage && canvasImage->GetPixels() && mViewportWidth > 0 &&
        mViewportHeight > 0) {
        const auto start = std::chrono::steady_clock::now();
        mCanvasClearColor = canvasImage->GetClearColor();

        // The frame: the part of the canvas that the view shows (the band outside the safe boundary
        // is left out while it is hidden). A box reported before a change of the sample factor may
        // reach beyond the working size.
        BoundingBox<int> frame = mpCanvas->GetBoundingBox();
        frame = BoundingBox<int>(std::max(frame.x0, 0), std::max(frame.y0, 0), frame.x1, frame.y1);
        if (!mSafeBoundaryVisible) {
            const BoundingBox<int> safe = mpCanvas->GetSafeBoundingBox();
            frame = BoundingBox<int>(std::max(frame.x0, safe.x0), std::max(frame.y0, safe.y0),
                                     std::min(frame.x1, safe.x1), std::min(frame.y1, safe.y1));
        }
        const BoundingBox<int> box(std::max(mPendingBox.x0, frame.x0), std::max(mPendingBox.y0, frame.y0),
                                   std::min(mPendingBox.x1, frame.x1), std::min(mPendingBox.y1, frame.y1));

        if (!box.IsEmpty()) {
            const int activeWidth = mpCanvas->GetWidth();
            const int activeHeight = mpCanvas->GetHeight();
            const bool rotated = mCanvasToViewport.flags & AffineTransformMapper::ROTATION;
            const bool smooth =
                !mMoving && !mGestureActive && 2.0f / mpCanvas->GetSampleFactor() > mCanvasToViewport.scaleX;
            const bool clearFirst = mRedrawAll && rotated;

            const QTransform sampled =
                QTransform::fromScale(double(canvasImage->GetAllocatedWidth()) / activeWidth,
                                      double(canvasImage->GetAllocatedHeight()) / activeHeight);
            const QTransform view(mCanvasToViewport.m11, mCanvasToViewport.m12, 0.0, mCanvasToViewport.m21,
                                  mCanvasToViewport.m22, 0.0, mCanvasToViewport.dx, mCanvasToViewport.dy,
                                  1.0);
            const QTransform t = sampled * view;

            // The whole frame is drawn, clipped to the rows that the box reaches: a pixel of the view
            // reads the canvas pixels around its centre (one further under smoothing), and a drawing
            // clipped to whole rows gives each pixel the bytes that a drawing of everything gives it.
            // Narrower source rectangles or column clips would change the filtering at their edges.
            const QRectF frameRect = to_rect(frame);
            const QRectF reach = t.mapRect(QRectF(box.x0 - 1.0, box.y0 - 1.0, double(box.x1) - box.x0 + 3.0,
                                                  double(box.y1) - box.y0 + 3.0));
            // A view moved far away maps the box beyond any int: rows are taken within the view.
            auto row = [this](double y) { return truncate_to_int(std::min(std::max(y, 0.0), double(mViewportHeight))); };
            const int rowFirst = row(std::floor(reach.top()) - 1.0);
            const int rowEnd = row(std::ceil(reach.bottom()) + 1.0);
            const QRect all(0, 0, mViewportWidth, mViewportHeight);
            QRect rows(0, rowFirst, mViewportWidth, std::max(rowEnd - rowFirst, 0));
            // Under a turned view the canvas edges are smoothed, and a clip changes their smoothing:
            // rows that an edge crosses are drawn with everything else.
            if (clearFirst) {
                rows = all;
            } else if (rotated && !rows.isEmpty() && rows != all) {
                bool invertible = false;
                const QTransform back = t.inverted(&invertible);
                const QRectF inner = frameRect.adjusted(2.0, 2.0, -2.0, -2.0);
                const QPointF corners[4] = {QPointF(rows.left(), rows.top()),
                                            QPointF(rows.left() + rows.width(), rows.top()),
                                            QPointF(rows.left(), rows.top() + rows.height()),
                                            QPointF(rows.left() + rows.width(), rows.top() + rows.height())};
                bool inside = invertible;
                for (QPointF const& corner : corners)
                    inside = inside && inner.contains(back.map(corner));
                if (!inside)
                    rows = all;
            }

            const QRectF visible(0.0, 0.0, mViewportWidth, mViewportHeight);
            // Draws the frame into the render image, clipped to a band of whole rows when asked.
            unsigned char* const canvasPixels = canvasImage->GetPixels();
            unsigned char* const renderPixels = mpRenderImage->GetPixels();
            const int viewWidth = mViewportWidth;
            const int viewHeight = mViewportHeight;
            const int imageWidth = mImageWidth;
            auto draw = [=](QRect const* band) {
                // Each thread reads through its own image headers over the shared pixels. The canvas as
                // what it is, premultiplied: an RGB32 view would promise Qt alpha bytes of 255 that a
                // canvas with transparency does not have, and Qt's copy paths then disagree on them.
                const QImage from(canvasPixels, activeWidth, activeHeight, 4 * activeWidth,
                                  Image::GetQImageFormat());
                QImage to(renderPixels, viewWidth, viewHeight, 4 * imageWidth, Image::GetQImageFormat());
                QPainter painter(&to);
                if (band)
                    painter.setClipRect(*band);
                painter.setTransform(t);
                if (smooth)
                    painter.setRenderHint(QPainter::SmoothPixmapTransform);
                if (rotated)
                    painter.setRenderHint(QPainter::Antialiasing);
                painter.setBrush(Qt::NoBrush);
                painter.setPen(Qt::NoPen);
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                painter.drawImage(frameRect, from, frameRect);
            };

            // The turned edges blend with what lies under them: the background, as after a view change.
            if (clearFirst || (rotated && rows == all)) {
                QImage to(renderPixels, viewWidth, viewHeight, 4 * imageWidth, Image::GetQImageFormat());
                QPainter painter(&to);
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                painter.fillRect(visible, GetBackgroundColor());
            }
            const QRectF changed = QRectF(rows) & t.mapRect(frameRect) & visible;
            if (rotated && rows == all) {
                draw(nullptr);
            } else if (!rows.isEmpty()) {
                // Large areas are split into bands of rows over a team: row clips keep the bytes.
                const int64_t pixels = int64_t(rows.width()) * rows.height();
                const int team = pixels < kMinTeamPixels
                                     ? 1
                                     : std::max(1, std::min(omp_get_max_threads(), rows.height() / 16));
#pragma omp parallel num_threads(team)
                {
                    const StaticBlock block =
                        static_block(rows.height(), omp_get_num_threads(), omp_get_thread_num());
                    if (block.end > block.begin) {
                        const QRect band(rows.left(), rows.top() + int(block.begin), rows.width(),
                                         int(block.end - block.begin));
                        draw(band == all ? nullptr : &band);
                    }
                }
            }

            mUpdatedRect = mUpdatedRect | changed;
            if (!changed.isEmpty())
                ++mRevision;
            if (clearFirst)
                mRedrawAll = false;
        }
        mpTimerStatistics->Add("viewport_transform", seconds_since(start));
    }
    mPendingBox.Reset();
}

void Viewport::CopyToWidget(QPainter* painter, QRectF const& rect, bool checkerboard)
{
    QMutexLocker lock(mMutex.GetMutex());
    const auto start = std::chrono::steady_clock::now();
    DrawToWidget(painter, MappedCanvasRect() & rect, rect, checkerboard);
    mpTimerStatistics->Add("timer_copy_vp_to_widget", seconds_since(start));
}

void Viewport::ClearRegion(QPainter* painter, BoundingBox<int> const& box, bool checkerboard)
{
    QMutexLocker lock(mMutex.GetMutex());
    const auto start = std::chrono::steady_clock::now();
    const QRectF rect = to_rect(box);
    DrawToWidget(painter, MappedCanvasRect() & rect, rect, checkerboard);
    mpTimerStatistics->Add("timer_cursor_clear", seconds_since(start));
}

void Viewport::CopyUpdatedToWidget(QPainter* painter, QRectF const& clearRect, bool checkerboard)
{
    QMutexLocker lock(mMutex.GetMutex());
    const auto start = std::chrono::steady_clock::now();
    if (mClearBackground) {
        DrawToWidget(painter, mUpdatedRect, clearRect, checkerboard);
        mClearBackground = false;
    } else {
        DrawToWidget(painter, mUpdatedRect, QRectF(), checkerboard);
    }
    mUpdatedRect = QRectF(0.0, 0.0, 0.0, 0.0);
    mpTimerStatistics->Add("timer_copy_vp_to_widget", seconds_since(start));
}

void Viewport::DrawToWidget(QPainter* painter, QRectF const& imageRect, QRectF const& clearRect,
                            bool checkerboard)
{
    QMutexLocker lock(mMutex.GetMutex());
    if (!painter || !mpRenderImage)
        return;
    const QRectF c = MappedCanvasRect();
    const QRectF v(0.0, 0.0, mViewportWidth, mViewportHeight);
    const QRectF r = imageRect & v & c;
    const int x0 = std::max(qRound(r.left()), 0);
    const int y0 = std::max(qRound(r.top()), 0);
    const int x1 = std::min(mViewportWidth, qRound(r.left() + r.width()));
    const int y1 = std::min(mViewportHeight, qRound(r.top() + r.height()));

    const QTransform savedTransform = painter->transform();
    const QPainter::CompositionMode savedMode = painter->compositionMode();
    const QPen savedPen = painter->pen();
    const QBrush savedBrush = painter->brush();

    painter->setTransform(QTransform());
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    const QRect region(x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0));
    const QRectF clear = clearRect & v;
    if (!clear.isEmpty()) {
        // The picture region below is drawn over in Source mode: fill only around it. A clear
        // rectangle off the pixel grid is filled whole, as its edges blend.
        const QRect whole = clear.toRect();
        if (QRectF(whole) == clear && !region.isEmpty()) {
            for (QRect const& band : QRegion(whole).subtracted(QRegion(region)))
                painter->fillRect(band, GetBackgroundColor());
        } else {
            painter->fillRect(clear, GetBackgroundColor());
        }
    }

    if (checkerboard && mCanvasClearColor.a != 255 && !region.isEmpty()) {
        painter->drawImage(region.topLeft(), CheckerUnder(region));
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    }

    if (!region.isEmpty()) {
        const QImage view(mpRenderImage->GetPixels() + (int64_t(y0) * mImageWidth + x0) * 4, x1 - x0, y1 - y0,
                          4 * mImageWidth, Image::GetQImageFormat());
        painter->drawImage(QPoint(x0, y0), view);
    }

    painter->setBrush(savedBrush);
    painter->setPen(savedPen);
    painter->setCompositionMode(savedMode);
    painter->setTransform(savedTransform);
}

QImage Viewport::CheckerUnder(QRect const& region)
{
    // The pattern anchored at the canvas origin and turned with the view, as a brush would tile it
    // over the region; drawn again only when the view or the region changes.
    const QPointF origin(mCanvasToViewport.dx, mCanvasToViewport.dy);
    const float angle = mCanvasToViewport.angle;
    if (mCheckerImage.isNull() || region != mCheckerRegion || origin != mCheckerOrigin ||
        angle != mCheckerAngle || mCheckerImage.width() < region.right() + 1 ||
        mCheckerImage.height() < region.bottom() + 1) {
        if (mCheckerImage.width() < region.right() + 1 || mCheckerImage.height() < region.bottom() + 1)
            mCheckerImage = QImage(std::max(mCheckerImage.width(), region.right() + 1),
                                   std::max(mCheckerImage.height(), region.bottom() + 1),
                                   QImage::Format_ARGB32_Premultiplied);
        QBrush brush(mCheckerPixmap);
        QTransform pattern;
        pattern.translate(origin.x(), origin.y());
        pattern.rotate(angle);
        brush.setTransform(pattern);
        QPainter p(&mCheckerImage);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.setBrush(brush);
        p.setPen(Qt::NoPen);
        p.drawRect(QRect(region.topLeft(), QPoint(region.right(), region.bottom())));
        p.end();
        mCheckerRegion = region;
        mCheckerOrigin = origin;
        mCheckerAngle = angle;
    }
    return QImage(mCheckerImage.constBits() + int64_t(region.y()) * mCheckerImage.bytesPerLine() +
                      int64_t(region.x()) * 4,
                  region.width(), region.height(), mCheckerImage.bytesPerLine(), mCheckerImage.format());
}

void Viewport::DrawSafeBoundary(Image* target)
{
    QMutexLocker lock(mMutex.GetMutex());
    if (!target || !target->GetPixels())
        return;
    QImage view(target->GetPixels(), target->GetWidth(), target->GetHeight(), 4 * target->GetWidth(),
                Image::GetQImageFormat());
    QPainter painter(&view);
    painter.setTransform(QTransform(mCanvasToViewport.m11, mCanvasToViewport.m12, mCanvasToViewport.m21,
                                    mCanvasToViewport.m22, mCanvasToViewport.dx, mCanvasToViewport.dy));
    // The canvas's own margin: the picture is drawn for what the canvas holds now.
    PaintSafeBoundary(painter, float(mpCanvas->GetSafeMargin()), mSafeBoundaryVisible, to_rect(mPendingBox));
}

bool Viewport::DrawSafeBoundary(QPainter* painter)
{
    QMutexLocker lock(mMutex.GetMutex());
    if (!painter || mCanvasSafeMargin <= 0 || !mSafeBoundaryVisible)
        return false;
    painter->save();
    painter->setTransform(QTransform(mCanvasToViewport.m11, mCanvasToViewport.m12, mCanvasToViewport.m21,
                                     mCanvasToViewport.m22, mCanvasToViewport.dx, mCanvasToViewport.dy),
                          true);
    PaintSafeBoundary(*painter, float(mCanvasSafeMargin), true,
                      QRectF(0.0, 0.0, mCanvasSize.width(), mCanvasSize.height()));
    painter->restore();
    return true;
}

void Viewport::PaintSafeBoundary(QPainter& painter, float m, bool band, QRectF const& bandClip)
{
    const float w = float(mCanvasSize.width());
    const float h = float(mCanvasSize.height());
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (band) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QBrush(mSafeBoundaryColor));
        const QRectF bands[4] = {QRectF(0, 0, w, m), QRectF(0, m, m, h - 2 * m),
                                 QRectF(w - m, m, m, h - 2 * m), QRectF(0, h - m, w, m)};
        for (QRectF const& part : bands) {
            const QRectF r = part & bandClip;
            if (!r.isEmpty())
                painter.drawConvexPolygon(QPolygonF(r));
        }
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(QColor(120, 120, 120, 255));
    pen.setWidthF(2.5);
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(QPointF(m, m), QPointF(w - m, m));
    painter.drawLine(QPointF(w - m, m), QPointF(w - m, h - m));
    painter.drawLine(QPointF(w - m, h - m), QPointF(m, h - m));
    painter.drawLine(QPointF(m, h - m), QPointF(m, m));
}
