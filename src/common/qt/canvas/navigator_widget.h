#pragma once

#include "common/painter/base/named_mutex.h"
#include "common/painter/image/image.h"

#include <QRect>
#include <QSize>
#include <QTransform>
#include <QWidget>
#include <memory>

class PainterInterface;

// The two thumbnails and the canvas rectangle, shared with refresh jobs in the painter thread; a job
// keeps them alive after the widget is gone.
struct NavigatorThumbnails
{
    NamedMutex mTempMutex{"CanvasThumbnailTempMutex"};
    Image mTemp;
    NamedMutex mThumbnailMutex{"CanvasThumbnailMutex"};
    Image mThumbnail;
    // Written by refreshes in the painter thread and by the GUI thread; always under mTempMutex.
    QRect mCanvasRect;

    // Takes the temp lock, then the thumbnail lock by try-lock, backing off until both are held.
    void LockBoth();
    void UnlockBoth();
    QRect CanvasRect();
    // Resamples the canvas image into the temp thumbnail and swaps it in. Any thread.
    void Refresh(Image const& canvas);
};

// The small picture of the whole canvas with the outline of the visible area. Dragging on it reports
// canvas positions; the wheel reports zoom steps.
class NavigatorWidget : public QWidget
{
    Q_OBJECT
public:
    explicit NavigatorWidget(QWidget* parent = nullptr);
    ~NavigatorWidget() override;

    void SetPainter(PainterInterface* painter);
    void ResizeThumbnail(int width, int height);
    // The thumbnail size for a widget of w x h and a canvas rectangle: the canvas's aspect ratio,
    // fitted inside. Invalid for a negative size or an invalid rectangle.
    static QSize FitThumbnail(int w, int h, QRect const& canvas);
    // A copy of the canvas rectangle, taken under the lock the painter thread writes it with.
    QRect GetCanvasRect() { return mpShared->CanvasRect(); }
    QSize GetThumbnailSize();
    std::shared_ptr<NavigatorThumbnails> GetThumbnails() const { return mpShared; }

signals:
    void Resized(int width, int height);
    void Moved(int x, int y, int previousX, int previousY);
    void MovingFinished();
    void Scaled(float steps);

public slots:
    void Redraw();
    void SetTransform(QTransform transform);
    void SetViewportRect(QRect rect);
    void SetCanvasRect(QRect rect);
    void UpdateCanvasThumbnail();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointF ToCanvas(QPointF widgetPoint, QRect const& canvas);
    void RepaintInGuiThread();

    PainterInterface* mpPainter = nullptr;
    std::shared_ptr<NavigatorThumbnails> mpShared;
    QTransform mViewTransformInverse;
    QRect mViewportRect;
    QPointF mLastCanvasPoint;
};
