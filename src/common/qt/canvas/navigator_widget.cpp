/*
 * Shows a thumbnail of the whole canvas with the outline of the visible area, and turns drags and
 * wheel turns on it into canvas positions and zoom steps. The images live in a NavigatorThumbnails
 * shared with painter-thread jobs. A refresh resamples the canvas into the temp image under the
 * temp mutex alone, then swaps it with the shown thumbnail while holding both mutexes, so painting
 * waits only for the swap. Resizing the widget or changing the canvas rectangle refits both images
 * to the canvas's aspect ratio and queues a refresh, and repaints are always posted to the GUI
 * thread.
 */
#include "common/qt/canvas/navigator_widget.h"

#include "common/painter/base/functor_call.h"
#include "common/painter/core/painter_interface.h"
#include "common/painter/image/image_conversions.h"
#include "common/painter/view/canvas.h"
#include "common/qt/canvas/canvas_input_routing.h"

#include <QImage>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QThread>
#include <QWheelEvent>

namespace
{
// One for all navigators of the process.
WheelAccumulator gNavigatorWheel;

// Null here only when both sides are zero; a 0 x 5 rectangle does not count.
bool is_null(QRect const& r)
{
    return r.width() == 0 && r.height() == 0;
}
} // namespace

void NavigatorThumbnails::LockBoth()
{
    // The thumbnail lock is only tried, never waited for, while the temp lock is held; on failure
    // the temp lock is dropped and the thread yields before retrying, so the two locks are never
    // held crosswise by two waiting threads.
    for (;;) {
        mTempMutex.Lock();
        if (mThumbnailMutex.TryLock())
            return;
        mTempMutex.Unlock();
        QThread::yieldCurrentThread();
    }
}

void NavigatorThumbnails::UnlockBoth()
{
    // Released in the reverse order of LockBoth.
    mThumbnailMutex.Unlock();
    mTempMutex.Unlock();
}

QRect NavigatorThumbnails::CanvasRect()
{
    QMutexLocker lock(mTempMutex.GetMutex());
    return mCanvasRect;
}

void NavigatorThumbnails::Refresh(Image const& canvas)
{
    {
        QMutexLocker lock(mTempMutex.GetMutex());
        mCanvasRect = QRect(0, 0, canvas.GetWidth(), canvas.GetHeight());
        // Resampling is skipped while the images have no size yet or the canvas has no pixels, but
        // the rectangle is still recorded so the next resize can fit to it.
        if (mTemp.GetWidth() > 0 && mTemp.GetHeight() > 0 && canvas.GetPixels())
            resample_bilinear<unsigned char>(canvas.GetPixels(), mTemp.GetPixels(), canvas.GetWidth(),
                                             canvas.GetHeight(), mTemp.GetWidth(), mTemp.GetHeight(), 0, 0, 0,
                                             0, false, false);
    }
    LockBoth();
    // Both images are always resized together, so after the swap mTemp holds the previous
    // thumbnail at the same size, ready for the next resample.
    mThumbnail.Swap(mTemp);
    if (mThumbnail.GetWidth() > 0 && mThumbnail.GetHeight() > 0)
        mThumbnail.AddDirtyRect(0, 0, mThumbnail.GetWidth() - 1, mThumbnail.GetHeight() - 1);
    UnlockBoth();
}

NavigatorWidget::NavigatorWidget(QWidget* parent)
    : QWidget(parent)
    , mpShared(std::make_shared<NavigatorThumbnails>())
{
    setObjectName("NavigatorWidget");
    resize(311, 265);
    setWindowTitle(QCoreApplication::translate("NavigatorWidget", "Form"));
}

NavigatorWidget::~NavigatorWidget() = default;

void NavigatorWidget::SetPainter(PainterInterface* painter)
{
    mpPainter = painter;
    // Sizes the images now that a painter can fill them, which also queues the first refresh.
    ResizeThumbnail(width(), height());
}

QSize NavigatorWidget::FitThumbnail(int w, int h, QRect const& canvas)
{
    // A rectangle with right < left or bottom < top gives an invalid size, and ResizeThumbnail
    // then does nothing.
    if (w < 0 || h < 0 || canvas.right() < canvas.left() || canvas.bottom() < canvas.top())
        return QSize();
    const float cw = float(canvas.width());
    const float ch = float(canvas.height());
    const int fullHeightWidth = int(cw / ch * float(h));
    const int fullWidthHeight = int(float(w) * (ch / cw));
    // Example: a 300 x 200 widget and a 1000 x 500 canvas give a full-height width of 400 > 300,
    // so the result is 300 x 150; a 500 x 1000 canvas gives 100 x 200.
    if (fullHeightWidth > w)
        return QSize(w, fullWidthHeight);
    return QSize(fullHeightWidth, h);
}

QSize NavigatorWidget::GetThumbnailSize()
{
    QMutexLocker lock(mpShared->mThumbnailMutex.GetMutex());
    return QSize(mpShared->mThumbnail.GetWidth(), mpShared->mThumbnail.GetHeight());
}

void NavigatorWidget::ResizeThumbnail(int w, int h)
{
    const QSize size = FitThumbnail(w, h, mpShared->CanvasRect());
    if (!size.isValid())
        return;
    // Both images change size under both locks, so no refresh can swap in an image of the other
    // size.
    mpShared->LockBoth();
    mpShared->mTemp.Resize(size.width(), size.height());
    mpShared->mThumbnail.Resize(size.width(), size.height());
    mpShared->UnlockBoth();
    UpdateCanvasThumbnail();
    emit Resized(w, h);
}

void NavigatorWidget::RepaintInGuiThread()
{
    // A job that runs after the widget is deleted finds the pointer null and does nothing.
    QPointer<NavigatorWidget> self(this);
    exec_in_gui_thread(
        [self] {
            if (self)
                self->update();
        },
        "");
}

void NavigatorWidget::Redraw()
{
    RepaintInGuiThread();
}

void NavigatorWidget::SetTransform(QTransform transform)
{
    // Kept inverted because paintEvent maps the viewport rectangle through the inverse.
    mViewTransformInverse = transform.inverted();
    RepaintInGuiThread();
}

void NavigatorWidget::SetViewportRect(QRect rect)
{
    mViewportRect = rect;
    RepaintInGuiThread();
}

void NavigatorWidget::SetCanvasRect(QRect rect)
{
    {
        QMutexLocker lock(mpShared->mTempMutex.GetMutex());
        // Written under the temp lock, the same lock refreshes write it under.
        mpShared->mCanvasRect = rect;
    }
    ResizeThumbnail(width(), height());
    RepaintInGuiThread();
}

void NavigatorWidget::UpdateCanvasThumbnail()
{
    if (!mpPainter)
        return;
    PainterInterface* painter = mpPainter;
    std::shared_ptr<NavigatorThumbnails> shared = mpShared;
    // Made here, in the GUI thread; the job only copies it back to this thread.
    QPointer<NavigatorWidget> self(this);
    painter->ExecKeepState(
        [painter, shared, self] {
            Canvas* canvas = painter->GetCanvas();
            if (!canvas || !canvas->GetImage())
                return;
            // Refresh also records this canvas's rectangle, so the thumbnail follows the size of
            // the canvas the painter actually has.
            shared->Refresh(*canvas->GetImage());
            exec_in_gui_thread(
                [self] {
                    if (self)
                        self->update();
                },
                "");
        },
        "");
}

QPointF NavigatorWidget::ToCanvas(QPointF widgetPoint, QRect const& canvas)
{
    const QSize thumb = GetThumbnailSize();
    if (thumb.width() <= 0 || thumb.height() <= 0)
        return QPointF();
    const QPoint p = widgetPoint.toPoint();
    QTransform t;
    // The translation is applied before the scale: the point is shifted back by the thumbnail's
    // centring offset, then scaled from thumbnail pixels to canvas units. Example: widget 300 x
    // 200, thumbnail 300 x 150, canvas 1000 x 500; the point (150, 100) becomes (150, 75), then
    // (500, 250), the canvas centre.
    t.scale(float(canvas.width()) / float(thumb.width()), float(canvas.height()) / float(thumb.height()));
    t.translate(float(thumb.width() - width()) * 0.5f, float(thumb.height() - height()) * 0.5f);
    return t.map(QPointF(p));
}

void NavigatorWidget::mousePressEvent(QMouseEvent* event)
{
    const QRect canvas = mpShared->CanvasRect();
    if (!is_null(mViewportRect) && !is_null(canvas))
        mLastCanvasPoint = ToCanvas(event->localPos(), canvas);
}

void NavigatorWidget::mouseMoveEvent(QMouseEvent* event)
{
    const QRect canvas = mpShared->CanvasRect();
    // Moves outside the widget are dropped and the previous point is kept until the pointer comes
    // back.
    if (is_null(mViewportRect) || is_null(canvas) || !rect().contains(event->localPos().toPoint()))
        return;
    const QPointF p = ToCanvas(event->localPos(), canvas);
    // Sends the new and previous canvas points, truncated to whole units, then makes the new point
    // the previous one for the next move.
    emit Moved(int(p.x()), int(p.y()), int(mLastCanvasPoint.x()), int(mLastCanvasPoint.y()));
    mLastCanvasPoint = p;
}

void NavigatorWidget::mouseReleaseEvent(QMouseEvent*)
{
    emit MovingFinished();
}

void NavigatorWidget::wheelEvent(QWheelEvent* event)
{
    float steps = 0.0f;
    // Emits only when Add returns true, with the step count it wrote.
    if (gNavigatorWheel.Add(event->angleDelta().y(), event->modifiers(), &steps))
        emit Scaled(steps);
}

void NavigatorWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    int tw = 0;
    int th = 0;
    {
        QMutexLocker lock(mpShared->mThumbnailMutex.GetMutex());
        Image& thumb = mpShared->mThumbnail;
        tw = thumb.GetWidth();
        th = thumb.GetHeight();
        const int ox = int(float(width() - tw) * 0.5f);
        const int oy = int(float(height() - th) * 0.5f);
        if (tw > 0 && th > 0 && thumb.GetPixels()) {
            // The QImage wraps the thumbnail's pixels without copying, at 4 bytes per pixel, so it
            // must be drawn before the lock is released.
            const QImage view(thumb.GetPixels(), tw, th, tw * 4, QImage::Format_ARGB32_Premultiplied);
            painter.drawImage(ox, oy, view);
        }
    }
    const QRect canvas = mpShared->CanvasRect();
    if (is_null(mViewportRect) || is_null(canvas) || tw <= 0 || th <= 0)
        return;
    const int ox = int(float(width() - tw) * 0.5f);
    const int oy = int(float(height() - th) * 0.5f);
    QPen pen;
    pen.setWidthF(1.0);
    // A cosmetic pen stays one pixel wide whatever the scale of the transform set below.
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Keeps the outline inside the thumbnail when the visible area reaches past the canvas.
    painter.setClipRect(QRect(ox, oy, tw, th), Qt::ReplaceClip);
    QTransform t;
    t.translate(ox, oy);
    t.scale(double(tw) / double(canvas.width()), double(th) / double(canvas.height()));
    // The product applies the inverse view transform first, then the canvas-to-thumbnail scale and
    // the centring offset.
    painter.setTransform(mViewTransformInverse * t);
    painter.drawRect(mViewportRect);
}

void NavigatorWidget::resizeEvent(QResizeEvent* event)
{
    // Refits the images to the new size before the base class handles the event.
    ResizeThumbnail(event->size().width(), event->size().height());
    QWidget::resizeEvent(event);
}
