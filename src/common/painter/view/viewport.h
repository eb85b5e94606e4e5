#pragma once

#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/base/bounding_box.h"
#include "common/painter/base/callbacks.h"
#include "common/painter/base/coord2d.h"
#include "common/painter/base/delayed_events.h"
#include "common/painter/base/named_mutex.h"
#include "common/painter/image/color_a.h"
#include "common/painter/view/transform2d.h"

#include <QColor>
#include <QImage>
#include <QLineF>
#include <QObject>
#include <QPixmap>
#include <QRectF>
#include <QSize>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class Canvas;
class Image;
class QPainter;
class Renderer;
class TimerStatistics;
struct TwoFingerTransformValues;
class CallbackConnectionInterface;

// The view of the canvas on the screen: the view transform (canvas to viewport, in artwork
// pixels), its matrix forms, and the render image that holds the transformed canvas in viewport
// pixels. View changes are queued from any thread and take effect, in order, inside the next
// Update, which also transforms the changed part of the canvas into the render image.
//
// Locks: mMutex ("ViewportMutex") before the canvas lock. The view state changes only under both.
class Viewport : public QObject
{
    Q_OBJECT
public:
    Viewport(Canvas* canvas, Renderer* renderer);
    ~Viewport() override;

    // The zoom levels, increasing; scales are clamped to [0.01, 20] whatever the table holds.
    static std::vector<float> GetZoomLevels();

    // Queued view changes: each runs inside the next Update.
    void ZoomIn();
    void ZoomOut();
    void AddScale(int steps);
    void AddScale(int steps, Coord2d<float> point);
    void SetScale(float scale);
    void SetScale(float scale, Coord2d<float> point);
    void AddRotation(int steps);
    void SetRotation(float angle);
    void Flip();
    void Move(int x, int y, int previousX, int previousY);
    void MovingStart();
    void MovingEnd();
    void FitToWindow();
    void FitToCenter();
    // The view's new size. A view fitted to the window (FitToWindow and no view change since) is
    // fitted again; any other keeps its zoom and moves by dx, dy (the canvas widget passes the
    // change of its centre, so the picture keeps its place in the middle).
    void OnResize(int width, int height, int dx, int dy);
    // Whether the view is as FitToWindow left it.
    bool IsFitted();
    void GestureTransform(TwoFingerTransformValues const& gesture);
    // The same from the gesture's lines; finished ends the gesture and keeps its change.
    void GestureTransform(QLineF const& startLine, QLineF const& currentLine, bool finished);
    void Zoom100() { SetScale(1.0f); }
    void IncreaseRotation() { AddRotation(1); }
    void DecreaseRotation() { AddRotation(-1); }
    void ResetRotation() { SetRotation(0.0f); }

    void SetSafeBoundaryVisible(bool visible);
    bool IsSafeBoundaryVisible() const { return mSafeBoundaryVisible; }
    void AddTransformChangedCallback(QThread* thread, std::function<void()> const& callback, bool callNow);
    void AddResizedCallback(QThread* thread, std::function<void()> const& callback, bool callNow);
    void AddSafeBoundaryVisibleCallback(QThread* thread, std::function<void(bool)> const& callback,
                                        bool callNow);

    // Replaces the render image when the desktop has grown.
    void UpdateImageSize();
    QColor GetBackgroundColor() const;

    // The canvas-change listener: a changed box of the canvas Image (canvas Image pixels) waits for
    // the next Update. The constructor registers it on the canvas Image.
    void OnCanvasChanged(BoundingBox<int> box);

    // Copies from the render image onto a widget painter; see the source for the steps.
    void CopyToWidget(QPainter* painter, QRectF const& rect, bool checkerboard);
    void ClearRegion(QPainter* painter, BoundingBox<int> const& box, bool checkerboard);
    void CopyUpdatedToWidget(QPainter* painter, QRectF const& clearRect, bool checkerboard);
    // The caller holds mMutex.
    void DrawToWidget(QPainter* painter, QRectF const& imageRect, QRectF const& clearRect, bool checkerboard);
    void DrawSafeBoundary(Image* target);
    // The safe-boundary guide over a widget in viewport pixels (the painter's own transform is
    // kept): the band and the lines around the artwork, when the canvas has a margin and the guide
    // is asked for. False when nothing was drawn.
    bool DrawSafeBoundary(QPainter* painter);

    NamedMutex& GetMutex() { return mMutex; }
    Canvas* GetCanvas() const { return mpCanvas; }
    // Copies taken under mMutex, for readers in other threads.
    AffineTransformMapper GetCanvasToViewport();
    AffineTransformMapper GetViewportToCanvas();
    Transform2D GetTransform();
    QSize GetViewportSize();
    QSize GetImageSize();
    BoundingBox<int> GetPendingBox();
    QRectF GetUpdatedRect();
    QColor GetSafeBoundaryColor();
    // A copy of the update timings.
    TimerStatistics GetTimerStatistics();
    // Grows whenever what the view shows may have changed: the render image was drawn into, or the
    // view (its transform, size, image or safe boundary) changed. Any thread; a reader compares it
    // with the value it last showed.
    uint64_t GetRevision() const { return mRevision.load(); }
    // Whether an Update would have something to do: a view change queued, a part of the canvas
    // changed, or the render image replaced since the last Update began. Any thread; the viewport
    // thread's tick is not posted without it.
    bool HasQueuedWork() const { return mWorkQueued.load(); }

public slots:
    void PreferencesChanged();
    void Update();

public:
    // Read directly by tools and widgets (the matrices, the render image and the sizes under mMutex
    // when another thread may update them).
    Image* mpRenderImage = nullptr;
    int mViewportWidth = 0;
    int mViewportHeight = 0;
    Transform2D mTransform;
    AffineTransformMapper mCanvasToViewport;
    AffineTransformMapper mViewportToCanvas;
    std::atomic<bool> mMoving{false};
    std::atomic<bool> mGestureActive{false};
    std::atomic<int> mZoomAtCenter{1};
    ColorAucPremultiplied mBackgroundColor;

private:
    // Takes mMutex and the canvas lock in that order, backing off while the canvas is busy.
    class BothLocks
    {
    public:
        explicit BothLocks(Viewport& viewport);
        ~BothLocks();
        BothLocks(BothLocks const&) = delete;
        BothLocks& operator=(BothLocks const&) = delete;

    private:
        Viewport& mViewport;
    };

    void Enqueue(std::function<void()>&& change);
    void UpdateMappers();
    void InvalidateAll();
    void NotifyChanged();
    // Makes t the view transform and announces it, unless t is not a usable view (not finite, or a
    // scale that is not positive); false then, and nothing changed.
    bool CommitTransform(Transform2D const& t);
    // The view transform that fits the canvas into the view with FitToWindow's margins.
    Transform2D FittedTransform() const;
    // The view never reaches beyond the render image.
    void ClipViewToImage();
    void SetScaleAt(float scale, float canvasX, float canvasY);
    void SetScaleAtViewportPoint(float scale, float x, float y);
    void SetScaleAtCenter(float scale);
    void SetRotationAtCenter(float angle);
    // The zoom level |steps| levels above or below the current scale; false when the table runs out.
    bool FindZoomLevel(int steps, float* level) const;
    Coord2d<float> CanvasPointAtViewportCentre() const;
    // The canvas rectangle in viewport pixels.
    QRectF MappedCanvasRect() const;
    // The band (within bandClip, canvas pixels; the band is left out when bandClip is empty) and the
    // lines of the safe boundary in canvas coordinates, onto a painter whose transform maps them to
    // viewport pixels. The caller holds mMutex.
    void PaintSafeBoundary(QPainter& painter, float margin, bool band, QRectF const& bandClip);

    Canvas* mpCanvas = nullptr;
    Renderer* mpRenderer = nullptr;
    int mImageWidth = 0;
    int mImageHeight = 0;
    BoundingBox<int> mPendingBox;
    QRectF mUpdatedRect;
    bool mRedrawAll = false;
    bool mClearBackground = false;
    QPixmap mCheckerPixmap;
    // The checkerboard as last tiled over a widget region, with the view it was tiled for.
    QImage CheckerUnder(QRect const& region);
    QImage mCheckerImage;
    QRect mCheckerRegion;
    QPointF mCheckerOrigin;
    float mCheckerAngle = 0.0f;
    Transform2D mGestureTransform;
    std::vector<float> mZoomLevels;
    Callbacks_Impl<CALLBACKS_THREAD_AWARE> mChangedCallbacks;
    Callbacks_Impl<CALLBACKS_THREAD_AWARE> mResizedCallbacks;
    Callbacks_Impl<CALLBACKS_THREAD_AWARE, bool> mSafeBoundaryVisibleCallbacks;
    std::atomic<bool> mSafeBoundaryVisible{false};
    std::atomic<uint64_t> mRevision{0};
    // Set after each change that an Update applies; cleared as an Update begins.
    std::atomic<bool> mWorkQueued{true};
    // The view is as the last FitToWindow left it; changed under both locks.
    bool mFitted = false;
    QColor mSafeBoundaryColor;
    ColorAucPremultiplied mCanvasClearColor;
    // The canvas Image's allocated size and safe margin, copied under both locks for readers that
    // hold only mMutex.
    QSize mCanvasSize;
    int mCanvasSafeMargin = 0;
    NamedMutex mMutex;
    DelayedEvents mDelayedEvents;
    std::unique_ptr<TimerStatistics> mpTimerStatistics;
    // Calls of the canvas listener that were posted before the viewport went check it first.
    std::shared_ptr<char> mAlive;
    std::unique_ptr<CallbackConnectionInterface> mpCanvasListener;
};
